#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/console/keys.h"
#include "platform/runtime/memfile.h"
#include "platform/text/cp437.h"
#include "screen/dbox.h"
#include "toolkit_fixture.h"

using namespace toolkit_test;
namespace key = platform::key;
using platform::Value;
using screen::DBOX;

namespace {

// The directories box opens on rows 12 to 18, columns 55 to 73, before any entry is processed.
const std::string kDirKey = "DRV" + std::to_string(1 + 36 * 135 + 25 * 42 * 152);
Value directories_box() { return DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, {}, cp437<"DIRETóRIOS">); }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BoxMove : public Toolkit {
 protected:
  BoxMove() : dir("dbox-move"), conf(dir.str() + "KOV_temp.sys") {
    rt.vars.set("ARQCONF", conf);
    rt.vars.set("DRVCORGET", "W+/BG");
    rt.vars.set("MOLD", cp437<"┌─┐│┘─└│├─┤">);
  }
  testing_support::ScratchDir dir;
  std::string conf;
};

}  // namespace

TEST_F(BoxMove, MovedBoxIsRememberedInThisRunAndAfterARestart) {
  keys({key::kDown, key::kAltF8, key::kRight, key::kRight, key::kDown, key::kEnter});
  at_wait([&] {
    // Drawn afresh at the new place, on the option that was highlighted.
    EXPECT_EQ(cell(13, 57).ch, 0xDA);
    EXPECT_EQ(cell(17, 59).ch, 'C');
    EXPECT_EQ(cell(17, 59).attr, kBar);
    EXPECT_EQ(cell(12, 55).ch, 'm');  // the old place shows the background again
    keys({key::kEnter});
  });
  fill_background();
  EXPECT_EQ(directories_box().number(), 2);
  EXPECT_EQ(rt.vars.text(kDirKey), "1357");

  // The settings file holds the drv settings, the new position among them, and nothing else.
  auto saved = platform::decode_settings(read_file(conf));
  bool found = false;
  for (const auto& [name, value] : saved) {
    EXPECT_EQ(name.substr(0, 3), "DRV");
    if (name == kDirKey) found = value.text_or() == "1357";
  }
  EXPECT_TRUE(found);

  keys({key::kEnter});
  at_wait([&] {});
  DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, false, cp437<"DIRETóRIOS">);
  EXPECT_EQ(cell(13, 57).ch, 0xDA);

  // A later run reads the file back and opens the box at the remembered place.
  testing_support::HeadlessRuntime next;
  platform::MRESTORE(Value(conf), Value(true));
  next.term->push(key::kEsc);
  DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, false, cp437<"DIRETóRIOS">);
  EXPECT_EQ(next.rt->screen.at(13, 57).ch, 0xDA);
  EXPECT_EQ(next.rt->screen.at(14, 58).ch, ' ');
  EXPECT_EQ(next.rt->screen.at(14, 61).ch, 'D');
}

TEST_F(BoxMove, BoxNotMovedWritesNothing) {
  keys({key::kEnter});
  directories_box();
  keys({'S'});
  DBOX("Mensagem");
  EXPECT_FALSE(std::filesystem::exists(conf));
  EXPECT_FALSE(rt.vars.exists(kDirKey));
}

TEST_F(BoxMove, AnotherCatalogueEntryHasItsOwnPlace) {
  keys({key::kAltF8, key::kUp, key::kEnter, key::kEnter});
  directories_box();
  rt.vars.set("OP_SIS", 6);
  keys({key::kEsc});
  DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, false, cp437<"DIRETóRIOS">);
  EXPECT_EQ(cell(12, 55).ch, 0xDA);
}

TEST_F(BoxMove, TimedMessageWaitsItsFullTimeAgainAfterAMove) {
  at_wait([&] { keys({key::kAltF8, key::kLeft, key::kEnter}); });
  long long start = h.term->now_ms();
  DBOX(cp437<"OK! Operaçäo terminada">, 13, 40, 4);
  EXPECT_EQ(h.term->now_ms() - start, 4000);
  EXPECT_TRUE(rt.vars.exists("DRV" + std::to_string(1 + (13 + 24) * 120 + 25 * (13 + 24 + 2) * (120 + 24))));
}

TEST_F(BoxMove, InputBoxRunsItsFieldThroughTheReader) {
  struct Call {
    int row, col;
    std::string var, picture;
    Value held;
  };
  std::vector<Call> calls;
  rt.field_reader = [&](int row, int col, const std::string& var, const std::string& picture) {
    calls.push_back({row, col, var, picture, rt.vars.get(var)});
    if (calls.size() == 1) {
      // Alt-F8 while the field is active: the box's handler asks for a move and ends the
      // input as Enter would, keeping what was typed.
      rt.keyboard.handler(key::kAltF8)("", 0, var);
      EXPECT_EQ(rt.keyboard.inkey(), key::kEnter);
      rt.vars.set(var, "meio");
    } else {
      rt.vars.set(var, "fim");
    }
  };
  const std::string value(250, ' ');
  at_wait([&] {
    // Moving: the hint is up. One to the right.
    keys({key::kRight, key::kEnter});
  });
  fill_background();
  at_wait([&] {});
  Value got = DBOX(cp437<"Entre com a expressaäo para preencher o campo">, {}, {}, {}, false, {}, value, "@S50");
  EXPECT_EQ(got.text_or(), "fim");
  ASSERT_EQ(calls.size(), 2u);
  // 54 columns inside: left 12, top 9; the field row between the triangles.
  EXPECT_EQ(calls[0].row, 12);
  EXPECT_EQ(calls[0].col, 15);
  EXPECT_EQ(calls[0].var, "CA_M");
  EXPECT_EQ(calls[0].picture, "@S50");
  EXPECT_EQ(calls[0].held.text_or(), value);
  EXPECT_EQ(calls[1].col, 16);
  EXPECT_EQ(calls[1].held.text_or(), "meio");
  EXPECT_EQ(cell(9, 13).ch, 0xDA);
  EXPECT_EQ(cell(9, 68).ch, 0xBF);
  EXPECT_EQ(cell(12, 15).ch, 0x10);
  EXPECT_EQ(cell(12, 66).ch, 0x11);
  EXPECT_EQ(cell(12, 16).attr, kMsgText);
  EXPECT_FALSE(rt.keyboard.handler(key::kAltF8));
  EXPECT_FALSE(rt.vars.exists("CA_M"));
}

// The directories box is 19 columns wide and 7 rows high; a remembered place is taken only
// when the whole box stands on the 80x25 screen, as a move could have put it.
TEST_F(BoxMove, RememberedPlaceOffTheScreenIsIgnored) {
  struct Case {
    std::string saved;
    int top, left;
  };
  const Case cases[] = {{"9999", 12, 55}, {"-5-5", 12, 55}, {"2480", 12, 55}, {"1862", 12, 55}, {"1961", 12, 55},
                        {"-1 5", 12, 55}, {"1861", 18, 61}, {" 0 0", 0, 0},   {" 3 7", 3, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    rt.vars.set(kDirKey, c.saved);
    rt.screen.clear();
    int seen_top = -1, seen_left = -1;
    at_wait([&] {
      for (int r = 0; r <= rt.screen.maxrow() && seen_top < 0; ++r)
        for (int col = 0; col < 80; ++col)
          if (cell(r, col).ch == 0xDA) {
            seen_top = r;
            seen_left = col;
            break;
          }
      // The box takes keys where the operator sees it.
      keys({key::kDown, key::kEnter});
    });
    EXPECT_EQ(DBOX("Prosseguir|Corrigir|Retornar ao DOS", 12, 55, true, false, cp437<"DIRETóRIOS">).number(), 2);
    EXPECT_EQ(seen_top, c.top);
    EXPECT_EQ(seen_left, c.left);
    EXPECT_EQ(text(c.top + 3, c.left + 1, 11), " Prosseguir");
  }
  // Nothing was moved, so the settings file was not written.
  EXPECT_FALSE(std::filesystem::exists(conf));
}
