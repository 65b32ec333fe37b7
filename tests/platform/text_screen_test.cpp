/*
 * Checks the colour conversions and the screen's cell image, including what happens at its edges
 * and when it is presented.
 */
#include <gtest/gtest.h>

#include "platform/console/colour.h"
#include "platform/console/text_screen.h"
#include "support/test_support.h"

using namespace platform;

TEST(Colour, PairsToAttributesAndBack) {
  struct Case {
    const char* pair;
    unsigned char attr;
    const char* back;
  };
  // The background is the high half of the byte and the foreground the low half. In "BG/W*", W is
  // 7, the star adds 8 to it and BG is 3: F3h.
  const Case cases[] = {
      {"W+/B", 0x1F, "W+/B"}, {"GR+/RB", 0x5E, "GR+/RB"}, {"BG/W*", 0xF3, "BG/W*"},
      {"N/W", 0x70, "N/W"},   {"W/N", 0x07, "W/N"},       {"GR+/GR", 0x6E, "GR+/GR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colour_pair_to_attr(c.pair), c.attr) << c.pair;
    EXPECT_EQ(attr_to_colour_pair(c.attr), c.back) << c.pair;
  }
}

TEST(TextScreen, SaveRestoreIsByteImageAndClipsAtEdges) {
  TextScreen s;
  s.put(0, 78, "abc", 0x1F);  // 'c' falls off the right edge
  EXPECT_EQ(s.at(0, 78).ch, 'a');
  EXPECT_EQ(s.at(0, 79).ch, 'b');
  std::string img = s.save(0, 78, 0, 79);
  ASSERT_EQ(img.size(), 4u);
  EXPECT_EQ(img, std::string("a\x1f"
                             "b\x1f"));
  // Rows -1 to 1 by columns 70 to 85 are 3 x 16 cells of 2 bytes, 96 in all.
  std::string wide = s.save(-1, 70, 1, 85);  // partly outside: still the full size
  EXPECT_EQ(wide.size(), 3u * 16u * 2u);
  s.clear();
  s.restore(-1, 70, 1, 85, wide);
  EXPECT_EQ(s.at(0, 78).ch, 'a');
  EXPECT_EQ(s.at(0, 78).attr, 0x1F);
}

TEST(TextScreen, PresentsOnlyOutsideBatch) {
  testing_support::HeadlessRuntime h;
  auto& s = h.rt->screen;
  int before = h.term->presents();
  s.begin();
  s.put(1, 1, "x", 0x07);
  // Batches nest: the inner end() shows nothing and the outer one presents once.
  s.begin();
  s.end();
  EXPECT_EQ(h.term->presents(), before);
  s.end();
  EXPECT_EQ(h.term->presents(), before + 1);
}
