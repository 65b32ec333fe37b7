#include <gtest/gtest.h>

#include <cstdio>

#include "platform/console/keys.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "screen/menuv.h"
#include "toolkit_fixture.h"

using namespace toolkit_test;
namespace key = platform::key;
using platform::Value;

namespace {

// "Opcao 01" .. "Opcao NN", each 12 wide as a box gives them.
std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " Opcao %02d   ", i);
    v.emplace_back(buf);
  }
  return v;
}

// The directories choice: options on rows 15 to 17 from column 56.
const char* const kDirOptions = "Prosseguir|Corrigir|Retornar ao DOS";
Value directories_box() { return screen::DBOX(kDirOptions, 12, 55, true, {}, cp437<"DIRETóRIOS">); }

class Menu : public Toolkit {
 protected:
  // The option number shown on a row of a numbered list at column 10.
  int shown(int row) { return std::stoi(text(row, 17, 2)); }
};

}  // namespace

TEST_F(Menu, TypedLettersFindOptions) {
  struct Case {
    const char* typed;
    int chosen;
  };
  const Case cases[] = {
      {"r", 3},  {"co", 2}, {"xr", 3}, {"p", 1}, {"C", 2}, {"retornar a", 3},  // the blank is part of the search text
      {"x", 1},   // a letter that matches nothing leaves the highlight
      {"pz", 1},  // nothing starts with z: the search restarts from z and finds nothing
  };
  for (const auto& c : cases) {
    type(c.typed);
    keys({key::kEnter});
    EXPECT_EQ(directories_box().number(), c.chosen) << c.typed;
  }
}

TEST_F(Menu, MatchedLettersStandOutInTheHighlight) {
  type("co");
  at_wait([&] {
    // " Corrigir" on row 16: the blank, then C and o in the search colour, the rest in the bar.
    EXPECT_EQ(cell(16, 56).attr, kBar);
    EXPECT_EQ(cell(16, 57).ch, 'C');
    EXPECT_EQ(cell(16, 57).attr, kEnfText);
    EXPECT_EQ(cell(16, 58).attr, kEnfText);
    EXPECT_EQ(cell(16, 59).attr, kBar);
    EXPECT_EQ(cell(15, 57).attr, kGetText);
    keys({key::kDown});
  });
  at_wait([&] {
    // Any other key ends the search: Retornar is highlighted without search letters.
    EXPECT_EQ(cell(17, 57).attr, kBar);
    EXPECT_EQ(cell(16, 57).attr, kGetText);
    keys({key::kEnter});
  });
  EXPECT_EQ(directories_box().number(), 3);
}

TEST_F(Menu, EscLeavesWithZeroDelTakesTheHighlight) {
  keys({key::kDown, key::kEsc});
  EXPECT_EQ(directories_box().number(), 0);
  keys({key::kDown, key::kDel});
  EXPECT_EQ(directories_box().number(), 2);
}

TEST_F(Menu, FirstChoiceIsClamped) {
  struct Case {
    Value choice;
    int start;
  };
  const Case cases[] = {{0, 1}, {Value(), 1}, {1, 1}, {99, 3}, {Value(platform::Decimal::of(false, 27, -1)), 2}, {-4, 1}};
  for (const auto& c : cases) {
    keys({key::kEnter});
    EXPECT_EQ(screen::MENUV({"a", "b", "c"}, c.choice, 3, 1, 1), c.start);
  }
}

TEST_F(Menu, WrapsAroundBothEnds) {
  auto opts = numbered(30);
  keys({key::kUp});  // on the first option: to the last, window at the end
  at_wait([&] {
    EXPECT_EQ(shown(1), 9);
    EXPECT_EQ(shown(22), 30);
    EXPECT_EQ(cell(22, 10).attr, kBar);
    keys({key::kDown});  // on the last: back to the first, window from the top
  });
  at_wait([&] {
    EXPECT_EQ(shown(1), 1);
    EXPECT_EQ(shown(22), 22);
    EXPECT_EQ(cell(1, 10).attr, kBar);
    keys({key::kEnter});
  });
  EXPECT_EQ(screen::MENUV(opts, 1, 22, 1, 10), 1);
}

TEST_F(Menu, NoWrapWhenTheSwitchIsOff) {
  rt.switches.set(platform::kSetWrap, false);
  keys({key::kUp, key::kEnter});
  EXPECT_EQ(screen::MENUV({"a", "b", "c"}, 1, 3, 1, 1), 1);
  keys({key::kDown, key::kDown, key::kDown, key::kEnter});
  EXPECT_EQ(screen::MENUV({"a", "b", "c"}, 1, 3, 1, 1), 3);
}

TEST_F(Menu, PageDownAndUpOnThirtyOptions) {
  auto opts = numbered(30);
  keys({key::kPgDn});
  at_wait([&] {
    EXPECT_EQ(shown(1), 9);
    EXPECT_EQ(shown(22), 30);
    EXPECT_EQ(cell(22, 12).attr, kBar);
    keys({key::kPgUp});
  });
  at_wait([&] {
    EXPECT_EQ(shown(1), 1);
    EXPECT_EQ(shown(22), 22);
    EXPECT_EQ(cell(1, 12).attr, kBar);
    keys({key::kEnter});
  });
  EXPECT_EQ(screen::MENUV(opts, 1, 22, 1, 10), 1);
}

TEST_F(Menu, DownPastTheWindowScrollsOneRow) {
  auto opts = numbered(30);
  for (int i = 0; i < 22; ++i) keys({key::kDown});
  at_wait([&] {
    EXPECT_EQ(shown(1), 2);
    EXPECT_EQ(shown(22), 23);
    EXPECT_EQ(cell(22, 10).attr, kBar);
    EXPECT_EQ(cell(21, 10).attr, rt.screen.standard());
    keys({key::kHome});
  });
  at_wait([&] {
    EXPECT_EQ(shown(1), 1);
    keys({key::kEnd, key::kEnter});
  });
  EXPECT_EQ(screen::MENUV(opts, 1, 22, 1, 10), 30);
}

TEST_F(Menu, ScrollBarOnlyWhenTheOptionsDoNotFit) {
  keys({key::kEnter});
  rt.screen.put(1, 13, "|", 0x07);
  screen::MENUV({" a ", " b ", " c "}, 1, 5, 1, 10);
  EXPECT_EQ(cell(1, 13).ch, '|');

  auto opts = numbered(30);
  keys({key::kEnd});
  at_wait([&] {
    EXPECT_EQ(cell(1, 22).ch, 0x18);   // up arrow
    EXPECT_EQ(cell(22, 22).ch, 0x19);  // down arrow
    EXPECT_EQ(cell(2, 22).ch, 0xB1);   // track where the thumb left
    EXPECT_EQ(cell(21, 22).ch, 0xDB);  // thumb of the last option, above the down arrow
    keys({key::kEnter});
  });
  at_wait([&] {});
  screen::MENUV(opts, 1, 22, 1, 10);
}

TEST_F(Menu, AltF8EndsWithTheHighlightAndAMoveRequest) {
  keys({key::kDown, key::kAltF8});
  EXPECT_EQ(screen::MENUV({"a", "b", "c"}, 1, 3, 1, 1), 2);
  EXPECT_TRUE(rt.vars.logical("ROLA_CX"));
}

TEST_F(Menu, KeyHandlersRunAndAltF1FlipsAutomaticHelp) {
  int runs = 0;
  rt.keyboard.setkey(key::kF10, [&](const std::string&, int, const std::string&) { ++runs; });
  rt.vars.set("DRVAUTOHEL", false);
  keys({key::kF10, key::kAltF1, key::kEnter});
  EXPECT_EQ(screen::MENUV({"a", "b"}, 2, 2, 1, 1), 2);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(rt.vars.logical("DRVAUTOHEL"));
}
