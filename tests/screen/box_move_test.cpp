/*
 * Drives the moving of a framed box with queued keys and checks where it ends and what the screen
 * shows on the way. The fixture saves the background before it draws the box, and MUDA_PJ takes
 * that image to restore what the box uncovers. Checks that must run in the middle of a move sit in
 * at_wait callbacks, which queue the keys that end it. The last test covers the pointer read
 * instead.
 */
#include <gtest/gtest.h>

#include "platform/console/keys.h"
#include "platform/dos/dos_services.h"
#include "platform/text/cp437.h"
#include "screen/box_move.h"
#include "screen/look.h"
#include "screen/primitives.h"
#include "toolkit_fixture.h"

using namespace toolkit_test;
namespace key = platform::key;

namespace {

constexpr unsigned char kCorner = 0xDA;

class Move : public Toolkit {
 protected:
  // A framed box over the lettered background; the background is what the move restores.
  void draw_box(int top, int left, int bottom, int right) {
    // The order matters: the background is saved before the frame is drawn, or the image would
    // contain the box itself.
    fill_background();
    background_ = rt.screen.save();
    rt.screen.set_colour("GR+/B");
    screen::CAIXA(screen::look_text("MOLD"), top, left, bottom, right);
  }
  // top and left come back holding the final place; bottom and right are passed by value and still
  // describe the start.
  void move(int& top, int& left, int bottom, int right) { screen::MUDA_PJ(top, left, bottom, right, background_, true); }
  // Counts top-left frame corners over the whole screen: 1 means one box in view, 0 a bare
  // background, 2 a leftover copy.
  int corners() const {
    int n = 0;
    for (int r = 0; r <= rt.screen.maxrow(); ++r)
      for (int c = 0; c < 80; ++c) n += cell(r, c).ch == kCorner;
    return n;
  }
  std::string background_;
};

const std::string kHint = cp437<"Utilize as setas para posicionar a janela. (\x11┘ aceita posiçäo)">;

}  // namespace

TEST_F(Move, ArrowsStopAtTheScreenEdges) {
  struct Case {
    const char* what;
    int top, left, bottom, right;
    std::initializer_list<int> keys;
    int end_top, end_left;
  };
  // The last row is 24. The box on rows 20 to 23 can go down once, to 21 to 24, and the second
  // Down changes nothing.
  const Case cases[] = {
      {"column 0 is the leftmost", 5, 0, 8, 10, {key::kLeft, key::kLeft}, 5, 0},
      {"right border on 79 goes no further", 5, 69, 8, 79, {key::kRight}, 5, 69},
      {"row 0 is the highest", 0, 5, 3, 15, {key::kUp}, 0, 5},
      {"down to the last row and no further", 20, 5, 23, 15, {key::kDown, key::kDown}, 21, 5},
      {"one cell per key", 5, 5, 8, 15, {key::kRight, key::kRight, key::kDown, key::kUp, key::kLeft}, 5, 6},
      {"other keys do nothing", 5, 5, 8, 15, {'x', key::kPgDn}, 5, 5},
  };
  for (const auto& c : cases) {
    draw_box(c.top, c.left, c.bottom, c.right);
    // All keys are queued before the move starts, and the Enter after them ends it.
    keys(c.keys);
    keys({key::kEnter});
    int top = c.top, left = c.left;
    move(top, left, c.bottom, c.right);
    EXPECT_EQ(top, c.end_top) << c.what;
    EXPECT_EQ(left, c.end_left) << c.what;
    EXPECT_EQ(cell(top, left).ch, kCorner) << c.what;
  }
}

TEST_F(Move, HintLineWhileMovingAndNoShadowOnTheLastRow) {
  draw_box(20, 5, 23, 15);
  keys({key::kDown});
  at_wait([&] {
    EXPECT_EQ(rt.screen.row_text(24), screen::centred(kHint, 80));
    EXPECT_EQ(cell(24, 0).attr, kEnfText);
    // Columns 3 and 4, left of the box, would otherwise be shaded.
    EXPECT_EQ(cell(21, 4).attr, 0x17);  // on the last row the box casts no shadow
    EXPECT_EQ(cell(21, 3).attr, 0x17);
    keys({key::kEsc});  // Esc accepts the place like Enter
  });
  int top = 20, left = 5;
  move(top, left, 23, 15);
  EXPECT_EQ(top, 21);
  EXPECT_EQ(cell(24, 5).ch, 0xC0);  // the hint is gone: the box's bottom row shows
}

TEST_F(Move, LeftOneShadesOneColumn) {
  draw_box(5, 3, 8, 13);
  keys({key::kLeft, key::kLeft, key::kEnter});
  int top = 5, left = 3;
  move(top, left, 8, 13);
  // From column 3 two steps lead to 1, which leaves only column 0 for a shadow that is otherwise
  // two columns wide.
  EXPECT_EQ(left, 1);
  EXPECT_EQ(cell(6, 0).attr, kShadow);
  EXPECT_EQ(cell(6, 0).ch, 'g');  // the character under the shadow stays
  EXPECT_EQ(cell(9, 1).attr, kShadow);
  // The box now covers columns 1 to 11, so two short of its border is column 9.
  EXPECT_EQ(cell(9, 9).attr, kShadow);  // the bottom strip ends two short of the right border
  EXPECT_EQ(cell(9, 10).attr, 0x17);
  EXPECT_EQ(cell(5, 0).attr, 0x17);
}

TEST_F(Move, TheTerminalNeverShowsTheBareBackground) {
  draw_box(5, 5, 8, 15);
  int shown = 0, bare = 0;
  rt.screen.set_presenter([&](const platform::TextScreen&) {
    ++shown;
    if (corners() != 1) ++bare;
  });
  keys({key::kRight, key::kDown, key::kLeft, key::kUp, key::kEnter});
  int top = 5, left = 5;
  move(top, left, 8, 15);
  // Without this the check below could pass because nothing was shown at all.
  EXPECT_GE(shown, 5);
  EXPECT_EQ(bare, 0);
}

TEST_F(Move, HelpCodeOneDuringTheMoveAndColourAndCodeBackAfter) {
  draw_box(5, 5, 8, 15);
  rt.vars.set("COD_SOS", 4);
  rt.screen.set_colour("W/N");
  const std::string colour = rt.screen.colour();
  double code_in_help = 0;
  int corner_in_help = 0;
  rt.routines.add("HELP", [&](std::vector<platform::Value>&) {
    code_in_help = rt.vars.number("COD_SOS");
    corner_in_help = cell(5, 6).ch;
    // This HELP paints over the screen, so it saves the image first and puts it back before
    // returning.
    std::string under = rt.screen.save();
    rt.screen.put(6, 0, std::string(80, 'H'), 0x4F);
    // The queued 'z' is taken here, so it never reaches the move.
    rt.keyboard.inkey(0);
    rt.screen.restore(under);
    return platform::Value();
  });
  keys({key::kRight, key::kF1, 'z'});
  at_wait([&] {
    // After the help the box is still one cell to the right and the move goes on.
    EXPECT_EQ(cell(5, 6).ch, kCorner);
    EXPECT_EQ(rt.screen.row_text(24), screen::centred(kHint, 80));
    keys({key::kRight, key::kEnter});
  });
  int top = 5, left = 5;
  move(top, left, 8, 15);
  EXPECT_EQ(code_in_help, 1);
  EXPECT_EQ(corner_in_help, kCorner);
  // One step before the help and one after it: 5 + 2 = 7.
  EXPECT_EQ(left, 7);
  EXPECT_EQ(rt.vars.number("COD_SOS"), 4);
  EXPECT_EQ(rt.screen.colour(), colour);
}

TEST_F(Move, PointerReadKeepsTheNotedRegisters) {
  auto& regs = platform::dos_state().regs;
  regs.ds = 0x1234;
  regs.si = 0x0042;
  // Starting at -1 shows that the zeros below were written by the call.
  int row = -1, col = -1;
  EXPECT_EQ(screen::MOUSEGET(row, col), 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(regs.ds, 0x1234);
  EXPECT_EQ(regs.si, 0x0042);
}
