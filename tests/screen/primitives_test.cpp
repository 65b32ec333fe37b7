/*
 * Draws frames with CAIXA on a headless runtime and reads the characters and attributes back from
 * its screen, while colour reversal, weekday names and padding are compared as plain strings.
 * CAIXA is given no screen, so each test that draws keeps a HeadlessRuntime alive around the
 * calls.
 */
#include <gtest/gtest.h>

#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "screen/primitives.h"
#include "support/test_support.h"

using namespace platform;
using screen::CAIXA;

namespace {
// Eight border characters, clockwise from the top left corner, then three more. The tests below
// cut it to the first eight to try other endings.
const std::string kMold = cp437<"┌─┐│┘─└│├─┤">;
}

TEST(Caixa, ShadowFollowsTheLeftColumnAndBottomRow) {
  struct Case {
    int top, left, bottom, right;
    std::vector<std::pair<int, int>> shaded, plain;
  };
  // In the first case left 5 puts the side shadow in columns 3 and 4, starting one row below the
  // top, and the strip on row 5 ends at column 8, two short of right 10. With left 1 only column 0
  // remains for the side; with left 0 even the bottom strip is absent.
  const Case cases[] = {
      {2, 5, 4, 10, {{3, 4}, {3, 3}, {5, 4}, {5, 3}, {5, 5}, {5, 8}}, {{2, 4}, {5, 9}, {3, 2}}},
      {2, 1, 4, 10, {{3, 0}, {5, 0}, {5, 1}}, {{2, 0}}},
      {2, 0, 4, 10, {}, {{5, 0}, {5, 1}, {3, 11}}},
      {20, 5, 24, 10, {}, {{21, 4}, {21, 3}}},  // bottom on the last row: no shadow
      {2, 5, 4, 7, {{5, 5}}, {{5, 6}}},         // right = left + 2: one bottom cell
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime h;
    auto& s = h.rt->screen;
    s.set_colour("W+/B");
    // Gives the whole screen an attribute that neither the box (0x1F) nor the shadow (0x07) uses,
    // so an untouched cell can be told apart.
    s.scroll(0, 0, 24, 79, 0, 0x5F);
    CAIXA(kMold, c.top, c.left, c.bottom, c.right);
    EXPECT_EQ(s.at(c.top, c.left).ch, 0xDA);
    EXPECT_EQ(s.at(c.top + 1, c.left + 1).ch, ' ') << "11-character frame draws a blank interior";
    EXPECT_EQ(s.at(c.top, c.left).attr, 0x1F);
    for (auto [r, col] : c.shaded) EXPECT_EQ(s.at(r, col).attr, 0x07) << c.left << ": " << r << "," << col;
    for (auto [r, col] : c.plain) EXPECT_EQ(s.at(r, col).attr, 0x5F) << c.left << ": " << r << "," << col;
  }
}

TEST(Caixa, ShadowKeepsTheCharactersAndFrameLengthsChooseTheFill) {
  testing_support::HeadlessRuntime h;
  auto& s = h.rt->screen;
  // Row 5, columns 3 and 4 lie just where the shadow of the next box falls.
  s.put(5, 3, "AB", 0x1F);
  CAIXA(kMold, 1, 5, 4, 20);
  EXPECT_EQ(s.at(5, 3).ch, 'A');
  EXPECT_EQ(s.at(5, 3).attr, 0x07);
  CAIXA(std::string(9, cp437_char(U'▓')), 0, 0, 24, 79);
  EXPECT_EQ(s.at(12, 40).ch, 0xB2);
  EXPECT_EQ(s.at(0, 0).ch, 0xB2);
  CAIXA(kMold.substr(0, 8) + "..*", 2, 2, 6, 6);  // 11 characters: blank interior
  EXPECT_EQ(s.at(4, 4).ch, ' ');
  CAIXA(kMold.substr(0, 8) + "..*.", 2, 2, 6, 6);  // 12: the last character fills
  EXPECT_EQ(s.at(4, 4).ch, '.');
}

TEST(Primitives, InvcorNsemLpad) {
  EXPECT_EQ(screen::INVCOR("W+/BG"), "BG/W*");
  EXPECT_EQ(screen::INVCOR("GR+/B"), "B/GR*");
  EXPECT_EQ(screen::INVCOR("N/W*"), "W+/N");
  EXPECT_EQ(screen::INVCOR("W/B"), "B/W");
  // A date and a weekday number are both accepted; 6 giving Friday means the count starts with
  // Sunday as 1.
  EXPECT_EQ(screen::NSEM(Value(*date_from_ymd(2026, 12, 20))), "Domingo");
  EXPECT_EQ(screen::NSEM(Value(*date_from_ymd(2026, 12, 23))), "Quarta ");
  EXPECT_EQ(screen::NSEM(Value(6)), "Sexta  ");
  // Without a width the text keeps its own length: five characters, trimmed to "12", are filled
  // back up to five.
  EXPECT_EQ(screen::LPAD(Value("  12 "), Value("0")), "00012");
  EXPECT_EQ(screen::LPAD(Value(" 7")), " 7");
  EXPECT_EQ(screen::LPAD(Value(" 7"), Value("0")), "07");
  EXPECT_EQ(screen::LPAD(Value(5), Value(4)), "   5");
  EXPECT_EQ(screen::LPAD(Value("ab"), Value(5), Value("*")), "***ab");
}

// LPAD of a number is its STR text trimmed: the point, whatever the locale, and the one
// rounding rule.
TEST(Primitives, LpadOfANumberUnderThePortugueseLocale) {
  testing_support::PortugueseLocale pt;
  ASSERT_TRUE(pt.active);
  using platform::Decimal;
  EXPECT_EQ(screen::LPAD(Value(Decimal::of(false, 125, -1))), "        12.50");
  // 2.675 has to round up to 2.68; as a binary double it lies slightly below the half and would
  // print as 2.67.
  EXPECT_EQ(screen::LPAD(Value::number(Decimal::of(false, 2675, -3), 6, 2), Value(8)), "    2.68");
  EXPECT_EQ(screen::LPAD(Value::number(Decimal::of(false, 12345, -1) * Decimal::of(false, 15, -2), 12, 2), Value(8)), "  185.18");
  EXPECT_EQ(screen::LPAD(Value(45), Value(4)), "  45");
}

TEST(Primitives, NaopiscaTurnsBlinkingOffOnAColourTerminal) {
  testing_support::HeadlessRuntime h;
  EXPECT_EQ(screen::CARDTYPE(), 3);
  screen::NAOPISCA();
  EXPECT_TRUE(h.rt->screen.blink_off());
}
