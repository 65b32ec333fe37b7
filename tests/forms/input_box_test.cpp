// The message box's one-line input through the real form engine.
#include <gtest/gtest.h>

#include "forms/install.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "support/test_support.h"

namespace key = platform::key;
using platform::Value;

namespace {

class InputBox : public ::testing::Test {
 protected:
  InputBox() { forms::install(rt); }
  testing_support::HeadlessRuntime h;
  platform::Runtime& rt = *h.rt;
};

}  // namespace

TEST_F(InputBox, TypedTextComesBackAndSurvivesAMove) {
  // The box is centred: 15 wide inside, left 31 and top 9.
  h.term->push_text("ab");
  h.term->push(key::kAltF8);
  h.term->push(key::kRight);
  h.term->push(key::kEnter);  // accepts the place; the field comes back holding "ab"
  h.term->push_text("c");     // and is edited again from its start
  h.term->push(key::kEnter);
  Value got = screen::DBOX("Nome do campo", {}, {}, {}, false, {}, std::string(6, ' '));
  EXPECT_EQ(got.text_or(), "cb    ");
  EXPECT_EQ(rt.screen.at(9, 32).ch, 0xDA);  // drawn at the new place, one column right
  EXPECT_EQ(rt.keyboard.lastkey(), key::kEnter);
}

TEST_F(InputBox, EscIsSeenThroughTheLastKey) {
  h.term->push_text("z");
  h.term->push(key::kEsc);
  Value got = screen::DBOX("Nome do campo", {}, {}, {}, false, {}, std::string("ab    "));
  EXPECT_EQ(got.text_or(), "ab    ");
  EXPECT_EQ(rt.keyboard.lastkey(), key::kEsc);
}

TEST_F(InputBox, EditsA250CharacterValueShownFiftyAtATime) {
  rt.vars.set("DRVCORMSG", Value("W+/W"));
  rt.vars.set("DRVTITMSG", Value("GR+/W"));
  std::string start = "CAMPO";
  start.resize(250, ' ');
  bool seen = false;
  h.term->on_wait([&](platform::HeadlessTerminal& t) {
    seen = true;
    auto& s = rt.screen;
    int row = s.row(), col = s.col();
    // The field sits between the two triangles, 50 columns, in the enhanced colour.
    EXPECT_EQ(s.at(row, col - 1).ch, 0x10);
    EXPECT_EQ(s.at(row, col + 50).ch, 0x11);
    EXPECT_EQ(s.at(row, col).attr, 0x7E);
    EXPECT_EQ(s.row_text(row).substr(static_cast<std::size_t>(col), 5), "CAMPO");
    t.on_wait({});
    t.push(key::kEnd);
    t.push_text("_NOVO");
    t.push(key::kEnter);
  });
  Value v = screen::DBOX(Value(cp437<"Expressäo">), Value(), Value(), Value(), Value(), Value(), Value(start), Value("@S50"));
  EXPECT_TRUE(seen);
  ASSERT_TRUE(v.is_text());
  EXPECT_EQ(v.text().size(), 250u);
  EXPECT_EQ(v.text().substr(0, 10), "CAMPO_NOVO");
}
