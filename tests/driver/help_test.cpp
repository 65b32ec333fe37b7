/*
 * Tests the F1 help window on a headless runtime. Keys are queued on the terminal, and functions
 * handed to `at_wait` run in turn once the code under test waits with the queue used up. Each one
 * checks the screen while the window or box is still open, then pushes the key that lets the
 * blocked call go on. The variable `COD_SOS` selects the text shown, so tests set it before
 * opening the help.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "driver/help.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "support/test_support.h"

namespace key = platform::key;

namespace {

class Help : public ::testing::Test {
 protected:
  Help() {
    rt.switches.set(platform::kSetWrap, true);
    driver::register_help(rt);
  }
  void at_wait(std::function<void()> f) { h.at_wait(std::move(f)); }
  void keys(std::initializer_list<int> ks) {
    for (int k : ks) h.term->push(k);
  }
  // One byte stands for one screen cell (CP437), so a column serves directly as an offset into the
  // row.
  std::string text(int r, int c, int n) const {
    return rt.screen.row_text(r).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(n));
  }
  const platform::Cell& cell(int r, int c) const { return rt.screen.at(r, c); }
  // The help window is up and shows the first line of the code.
  void expect_help(int code) { EXPECT_EQ(text(3, 12, 56), driver::help_text(code)[0]) << code; }

  // Must stay declared before `rt`: members are initialised in declaration order, and `rt` is
  // bound through `h`.
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
};

}  // namespace

TEST_F(Help, TextsKeepTheirLengths) {
  // Length of the sixth line of each text, indexed by code - 1.
  const std::size_t last[] = {56, 40, 27, 31};
  for (int code = 1; code <= 4; ++code) {
    const auto& t = driver::help_text(code);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)].size(), 56u) << code << " " << i;
    EXPECT_EQ(t[5].size(), last[code - 1]) << code;
  }
  // The padding counts: 48 characters and eight spaces make the 56 expected above.
  EXPECT_EQ(driver::help_text(1)[5].substr(48), std::string(8, ' '));
  EXPECT_EQ(driver::help_text(4)[3], cp437<"terminar com o caracter '\\'.   Informados os diretórios,">);
}

TEST_F(Help, WindowPlaceColoursAndTextAndEverythingBackAfter) {
  // A filled background makes any cell the window fails to put back show up in the comparison.
  for (int r = 0; r < 25; ++r) rt.screen.put(r, 0, std::string(80, '.'), 0x17);
  const std::string before = rt.screen.save();
  rt.screen.set_colour("W/N");
  const std::string colour = rt.screen.colour();
  rt.vars.set("COD_SOS", 4);
  int f10 = 0;
  rt.keyboard.setkey(key::kF10, [&](const std::string&, int, const std::string&) { ++f10; });
  at_wait([&] {
    EXPECT_EQ(cell(2, 10).ch, 0xDA);
    EXPECT_EQ(cell(9, 69).ch, 0xD9);
    EXPECT_EQ(cell(2, 10).attr, 0x4E);  // GR+/R
    EXPECT_EQ(text(9, 37, 5), " ESC ");
    EXPECT_EQ(cell(9, 38).attr, 0x4E);
    // The frame spans columns 10 to 69, so a 56-character line starting at 12 ends at 67, leaving
    // one blank on each side.
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(text(3 + i, 12, static_cast<int>(driver::help_text(4)[static_cast<std::size_t>(i)].size())),
                driver::help_text(4)[static_cast<std::size_t>(i)]);
    EXPECT_EQ(cell(3, 12).attr, 0x4F);   // W+/R
    EXPECT_EQ(cell(3, 11).attr, 0x4E);   // the blank interior keeps the frame colour
    EXPECT_EQ(cell(10, 11).attr, 0x07);  // shadow
    // Both handlers are off while the window is up, so F1 arrives as a plain key instead of
    // opening a second help.
    EXPECT_FALSE(rt.keyboard.handler(key::kF10));
    EXPECT_FALSE(rt.keyboard.handler(key::kF1));
    keys({key::kF1});  // F1 inside the help closes it like any key
  });
  rt.keyboard.handler(key::kF1)("", 0, "");
  EXPECT_EQ(rt.screen.save(), before);
  EXPECT_EQ(rt.screen.colour(), colour);
  rt.keyboard.handler(key::kF10)("", 0, "");
  EXPECT_EQ(f10, 1);
  ASSERT_TRUE(rt.keyboard.handler(key::kF1));
  EXPECT_EQ(h.term->pending(), 0u);
  EXPECT_EQ(rt.keyboard.inkey(), 0);  // the key that closed the help was consumed
}

TEST_F(Help, F1InAChoiceBoxShowsTheScreensCode) {
  rt.vars.set("COD_SOS", 4);
  keys({key::kDown, key::kF1});
  at_wait([&] {
    expect_help(4);
    keys({'x'});
  });
  at_wait([&] {
    EXPECT_EQ(text(3, 12, 5), std::string(5, ' '));  // the list is back, the help gone
    keys({key::kEnter});
  });
  // Result 2 shows that the Down pressed before F1 outlived the help.
  EXPECT_EQ(screen::DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, {}, cp437<"DIRETóRIOS">).number(), 2);
}

TEST_F(Help, F1DuringAMoveShowsCodeOneAndTheMoveGoesOn) {
  rt.vars.set("COD_SOS", 4);
  keys({key::kAltF8, key::kRight, key::kF1});
  at_wait([&] {
    expect_help(1);
    keys({key::kEsc});
  });
  at_wait([&] {
    // The box opened at column 55 and Right moved it by one.
    EXPECT_EQ(cell(12, 56).ch, 0xDA);  // the box where the move left it
    EXPECT_EQ(rt.vars.number("COD_SOS"), 1);
    // The first Enter ends the move, the second takes the first item.
    keys({key::kEnter, key::kEnter});
  });
  EXPECT_EQ(screen::DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, {}, cp437<"DIRETóRIOS">).number(), 1);
  EXPECT_EQ(rt.vars.number("COD_SOS"), 4);
}

TEST_F(Help, PutsBackTheF1HandlerItFound) {
  rt.vars.set("COD_SOS", 1);
  int own = 0;
  rt.keyboard.setkey(key::kF1, [&](const std::string&, int, const std::string&) { ++own; });
  // Queued beforehand because `HELP` returns only after a key.
  keys({'x'});
  driver::HELP();
  ASSERT_TRUE(rt.keyboard.handler(key::kF1));
  keys({'x'});  // closes a help the handler might open instead
  rt.keyboard.handler(key::kF1)("", 0, "");
  EXPECT_EQ(own, 1);

  // A screen that had no F1 handler when the help was called directly has none after it.
  rt.keyboard.setkey(key::kF1, {});
  keys({'x'});
  driver::HELP();
  EXPECT_FALSE(rt.keyboard.handler(key::kF1));
}
