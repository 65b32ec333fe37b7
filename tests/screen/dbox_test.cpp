/*
 * Drives DBOX on a simulated terminal and reads back the cells it leaves, and checks the splitting
 * done by PARSE. Because DBOX blocks until it is answered, a test queues its keys and its at_wait
 * block before making the call. The block runs while the box waits for input, checks the screen
 * and queues the keys that let the call end. What the box must hand back (screen, colour, cursor,
 * key handler, working variables) is checked after the return.
 */
#include <gtest/gtest.h>

#include "platform/console/keys.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "screen/parse.h"
#include "toolkit_fixture.h"

using namespace toolkit_test;
namespace key = platform::key;
using platform::Value;
using screen::DBOX;

namespace {

constexpr unsigned char kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;

class Box : public Toolkit {
 protected:
  // Looks at the four corners only; `what` names the table case in a failure message. All bounds
  // are inclusive screen cells.
  void expect_frame(int top, int left, int bottom, int right, const std::string& what) {
    EXPECT_EQ(cell(top, left).ch, kTopLeft) << what;
    EXPECT_EQ(cell(top, right).ch, kTopRight) << what;
    EXPECT_EQ(cell(bottom, left).ch, kBottomLeft) << what;
    EXPECT_EQ(cell(bottom, right).ch, kBottomRight) << what;
  }
};

// Builds DBOX's bar-separated text: lines(3, "L") gives "L1|L2|L3", with no bar at the end, so n
// is also the number of lines.
std::string lines(int n, const char* prefix) {
  std::string t;
  for (int i = 1; i <= n; ++i) t += (i > 1 ? "|" : "") + std::string(prefix) + std::to_string(i);
  return t;
}

}  // namespace

TEST(Parse, TakesThePieceInFrontOfTheSeparator) {
  struct Case {
    std::string text;
    const char* sep;
    std::string piece, rest;
  };
  const Case cases[] = {
      {"a|b|c", "|", "a", "b|c"}, {"abc", "|", "abc", ""},        {"|b", "|", "", "b"},
      {"a,b", ",", "a", "b"},     {"a<>b<>c", "<>", "a", "b<>c"}, {"", "|", "", ""},
  };
  for (auto c : cases) {
    // PARSE cuts the piece and its separator out of its argument, so it works on a copy and c.text
    // stays whole for the failure message.
    std::string t = c.text;
    EXPECT_EQ(screen::PARSE(t, c.sep), c.piece) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
  }
  // Without a second argument the separator is the comma.
  std::string t = "x,y";
  EXPECT_EQ(screen::PARSE(t), "x");
}

// The frame adds a blank and a border on each side: 18 characters make 22 columns. From left 60
// the right border would fall on column 81, so the box moves back to 58; centred, it starts at (80
// - 22) / 2 = 29.
TEST_F(Box, SizeAndPlaceOfBoxesLeftOnTheScreen) {
  const std::string w18(18, 'x');  // interior width 20
  struct Case {
    const char* what;
    Value text, top, left, title;
    int t, l, b, r;
  };
  const Case cases[] = {
      {"left 60 is pulled back", w18, 5, 60, {}, 5, 58, 7, 79},
      {"left 50 stays", w18, 5, 50, {}, 5, 50, 7, 71},
      {"left 0 centres", w18, 5, 0, {}, 5, 29, 7, 50},
      {"top 0 is a row", w18, 0, 50, {}, 0, 50, 2, 71},
      {"two bars give an empty line", "ab||cd", 3, 3, {}, 3, 3, 7, 8},
      {"a bar at the end adds nothing", "ab|cd|", 3, 3, {}, 3, 3, 6, 8},
      {"title block only", "", 3, 3, "TITULO", 3, 3, 6, 12},
      {"30 lines fill the screen", lines(30, "L"), {}, {}, {}, 0, 36, 23, 42},
  };
  for (const auto& c : cases) {
    // Wipes the previous case's box, whose corners could otherwise satisfy the next check.
    rt.screen.clear();
    EXPECT_EQ(DBOX(c.text, c.top, c.left, {}, false, c.title).number(), 1) << c.what;
    expect_frame(c.t, c.l, c.b, c.r, c.what);
  }
  // The last box shows lines 1 to 22; line 23 would be on the bottom border.
  EXPECT_EQ(text(1, 37, 5), " L1  ");
  EXPECT_EQ(text(22, 37, 5), " L22 ");
  EXPECT_EQ(cell(22, 38).attr, kBoxText);
}

TEST_F(Box, MessageLeftOnTheScreenIsShownAtOnce) {
  int before = h.term->presents();
  DBOX("Um momento!", {}, {}, {}, false);
  EXPECT_EQ(h.term->presents(), before + 1);
}

// With left 3 and the bottom border on row 6, the shadow lies one column left of the frame and one
// row below it.
TEST_F(Box, TitleBlockAndSeparator) {
  DBOX("", 3, 3, {}, false, "TITULO");
  EXPECT_EQ(text(4, 4, 8), " TITULO ");
  EXPECT_EQ(cell(4, 4).attr, 0x1E);  // GR+/B
  EXPECT_EQ(text(5, 3, 10), cp437<"├────────┤">);
  EXPECT_EQ(cell(4, 2).attr, kShadow);
  EXPECT_EQ(cell(7, 3).attr, kShadow);
}

// End moves the 22-row window to options 9 to 30, which puts O30 on row 22, directly above the
// bottom border.
TEST_F(Box, ThirtyOptionListScrollsInTwentyTwoRows) {
  fill_background();
  const std::string before = rt.screen.save();
  keys({key::kEnd});
  at_wait([&] {
    // Rows 0 to 23; the options from row 1, the scroll bar in the right border.
    expect_frame(0, 36, 23, 42, "list");
    EXPECT_EQ(text(22, 37, 5), " O30 ");
    EXPECT_EQ(cell(22, 37).attr, kBar);
    EXPECT_EQ(cell(1, 42).ch, 0x18);
    EXPECT_EQ(cell(22, 42).ch, 0x19);
    keys({key::kEnter});
  });
  EXPECT_EQ(DBOX(lines(30, "O"), {}, {}, true).number(), 30);
  EXPECT_EQ(rt.screen.save(), before);  // transient: the screen comes back
}

// The fifth argument, false, keeps the box on the screen after the call; Esc still returns 0, and
// the highlight stays drawn.
TEST_F(Box, ChoiceListLeftWithEscStaysWhenNotTransient) {
  keys({key::kEsc});
  EXPECT_EQ(DBOX("um|dois", 2, 2, true, false).number(), 0);
  EXPECT_EQ(text(3, 3, 4), " um ");
  EXPECT_EQ(cell(3, 3).attr, kBar);
}

TEST_F(Box, OptionsAreCentredWhenTheSwitchSaysSo) {
  rt.vars.set("DRVMENUCEN", true);
  keys({key::kEsc});
  DBOX("um|quatro", 2, 2, true, false);
  EXPECT_EQ(text(3, 3, 8), "   um   ");
  EXPECT_EQ(text(4, 3, 8), " quatro ");
}

// The first Enter ends the move, not the message. The box then waits again one row lower, and the
// S that closes it remains readable by the caller.
TEST_F(Box, AltF8InAWaitingMessageMovesItAndItWaitsAgain) {
  keys({key::kAltF8, key::kDown, key::kEnter});
  at_wait([&] {
    expect_frame(10, 32, 14, 47, "moved down one row");
    keys({'S'});
  });
  DBOX("Mensagem");
  EXPECT_EQ(rt.keyboard.inkey(), 'S');
}

TEST_F(Box, WaitingMessageLayoutAndColours) {
  fill_background();
  const std::string before = rt.screen.save();
  at_wait([&] {
    expect_frame(8, 29, 14, 49, "message");
    EXPECT_EQ(text(9, 30, 19), cp437<"     ATENÇÄO!      ">);
    EXPECT_EQ(cell(9, 36).attr, kEnfFrame);
    EXPECT_EQ(text(11, 30, 19), cp437<" Diretório ilegal! ">);
    EXPECT_EQ(cell(11, 31).attr, kEnfText);
    EXPECT_EQ(text(12, 30, 19), cp437<"        «»         ">);
    EXPECT_EQ(text(13, 30, 19), cp437<"   Pressione \x11┘    ">);
    EXPECT_EQ(cell(13, 33).attr, kEnfFrame);
    keys({'S'});
  });
  EXPECT_EQ(DBOX(cp437<"Diretório ilegal!">, {}, {}, {}, {}, cp437<"ATENÇÄO!">).number(), 1);
  EXPECT_EQ(rt.screen.save(), before);
  EXPECT_EQ(rt.vars.text("GCR"), cp437<"\x11┘">);
}

// A key that only closes the message is swallowed, so the next inkey finds nothing and gives 0; S
// and F10 go on to the caller.
TEST_F(Box, TheClosingKeyIsPassedOnUnlessItOnlyCloses) {
  struct Case {
    int closing;
    int next;
  };
  const Case cases[] = {{'S', 'S'}, {key::kF10, key::kF10}, {key::kEsc, 0}, {key::kEnter, 0}, {' ', 0}, {key::kTab, 0}, {'.', 0}};
  for (const auto& c : cases) {
    keys({c.closing});
    DBOX("Mensagem");
    EXPECT_EQ(rt.keyboard.inkey(), c.next) << c.closing;
  }
}

TEST_F(Box, TimedMessageClosesAfterItsTimeOrAtAKeyThatIsConsumed) {
  long long start = h.term->now_ms();
  EXPECT_EQ(DBOX(cp437<"OK! Operaçäo terminada">, 13, 40, 4).number(), 1);
  // The wait of 4 seconds is measured on the terminal's own clock, hence exactly 4000 ms.
  EXPECT_EQ(h.term->now_ms() - start, 4000);
  at_wait([&] {
    expect_frame(13, 40, 15, 65, "timed");
    EXPECT_EQ(text(14, 41, 24), cp437<" OK! Operaçäo terminada ">);
    keys({'x'});
  });
  DBOX(cp437<"OK! Operaçäo terminada">, 13, 40, 4);
  EXPECT_EQ(rt.keyboard.inkey(), 0);
}

// The number mixes entry, place and size: 12 + 24 = 36, 36 + 6 = 42, 55 + 80 = 135 and 135 + 17 =
// 152. For entry 1 that makes 1 + 4860 + 159600 = 164461. Saved positions are found under this
// name, so a changed formula would lose them.
TEST_F(Box, PositionKeyOfTheDirectoriesBox) {
  EXPECT_EQ(screen::box_position_key(1, 12, 55, 17, 6, 24), "drv" + std::to_string(1 + 36 * 135 + 25 * 42 * 152));
  EXPECT_EQ(screen::box_position_key(6, 12, 55, 17, 6, 24), "drv" + std::to_string(6 + 36 * 135 + 25 * 42 * 152));
}

TEST_F(Box, GivesBackColourCursorAlt8HandlerAndWorkingValues) {
  rt.screen.set_colour("W/N");
  const std::string colour = rt.screen.colour();
  rt.screen.set_pos(3, 4);
  int outer_alt8 = 0;
  rt.keyboard.setkey(key::kAltF8, [&](const std::string&, int, const std::string&) { ++outer_alt8; });
  // COR_OP is a variable the box itself uses. One that existed before must get its old value back,
  // while L_MSG and ROLA_CX, absent before, must be gone afterwards.
  rt.vars.set("COR_OP", "N/N");
  keys({key::kEnter});
  DBOX("um|dois", {}, {}, true);
  EXPECT_EQ(rt.screen.colour(), colour);
  EXPECT_EQ(rt.screen.row(), 3);
  EXPECT_EQ(rt.screen.col(), 4);
  // Calling the handler directly shows that the caller's Alt-F8 action is installed again in place
  // of the box's own.
  rt.keyboard.handler(key::kAltF8)("", 0, "");
  EXPECT_EQ(outer_alt8, 1);
  EXPECT_EQ(rt.vars.text("COR_OP"), "N/N");
  EXPECT_FALSE(rt.vars.exists("L_MSG"));
  EXPECT_FALSE(rt.vars.exists("ROLA_CX"));
}

// F2 runs its handler inside the outer list's key loop, so both boxes use the same working
// variables at once. The inner box must restore them before the outer one reads them again.
TEST_F(Box, BoxOpenedFromAKeyHandlerLeavesTheOuterBoxAsItWas) {
  fill_background();
  const std::string before = rt.screen.save();
  std::string inner_saw, outer_after;
  Value outer_lines;
  rt.keyboard.setkey(key::kF2, [&](const std::string&, int, const std::string&) {
    outer_lines = rt.vars.get("L_MSG");
    // Queued inside the handler, this Enter closes the inner box and never reaches the outer list.
    keys({key::kEnter});
    DBOX("dentro", {}, {}, {}, {}, {}, {}, {}, {}, "W/N");
    outer_after = rt.vars.text("COR_OP");
    EXPECT_EQ(rt.vars.get("L_MSG").array(), outer_lines.array());
  });
  keys({key::kF2});
  at_wait([&] {
    // Back in the outer list after the inner box: the list and its highlight are as before.
    EXPECT_EQ(text(6, 6, 6), " um   ");
    EXPECT_EQ(cell(6, 6).attr, kBar);
    EXPECT_EQ(cell(7, 6).attr, kGetText);
    keys({key::kDown, key::kEnter});
  });
  EXPECT_EQ(DBOX("um|dois", 5, 5, true).number(), 2);
  EXPECT_EQ(outer_after, "W+/BG");
  EXPECT_EQ(rt.screen.save(), before);
  // Proves that the at_wait block really ran; its checks would otherwise be skipped unnoticed.
  EXPECT_EQ(waits_left(), 0u);
}
