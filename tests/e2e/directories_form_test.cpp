// The working-directories form in a real terminal: directories accepted and refused, upper
// case shown, the help of the form, "Corrigir", "Retornar ao DOS", and the "DIRETóRIOS" box
// moved with Alt-F8 and found at its new place after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "driver/help.h"
#include "e2e/tmux_harness.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::TmuxOptions;
using e2e::TmuxSession;

const char* const kTitle = "DIRETóRIOS DE TRABALHO";
const char* const kIllegal = "Diretório ilegal!";

std::string upper(std::string s) {
  for (auto& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

// The whole bottom row as the form lays out a path and its reason, in the terminal's UTF-8: too
// long for the row's 80 columns, the path loses its beginning to "...", never the reason. The
// scratch register's path is as long as the checkout's, so the expectation is laid out alike.
std::string bottom_row(const std::string& utf8) {
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() > 80) return " ..." + utf8.substr(starts[starts.size() - 76]);
  return utf8 + std::string(80 - starts.size(), ' ');
}

// A scratch register: the program in bin/, started in work/, a data directory with capitals.
struct Register {
  testing_support::ScratchDir dir;
  explicit Register(const std::string& name) : dir(name) {
    fs::create_directories(dir.path / "work");
    fs::create_directories(dir.path / "Prefeitura" / "Dados");
  }
  TmuxOptions options() const {
    TmuxOptions o;
    o.copy_to = dir.path / "bin";
    return o;
  }
  fs::path work() const { return dir.path / "work"; }
};

int cursor_row(const TmuxSession& t) { return std::stoi(t.pane_format("#{cursor_y}")); }
int cursor_col(const TmuxSession& t) { return std::stoi(t.pane_format("#{cursor_x}")); }

// Waits until the cursor stands on the row (the form moved to that field).
bool wait_for_cursor_row(const TmuxSession& t, int row) {
  for (int i = 0; i < 200; ++i) {
    if (cursor_row(t) == row) return true;
    ::usleep(25000);
  }
  return false;
}

void leave_program(TmuxSession& t) {
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Retornar ao DOS")) << t.screen_dump();
  t.send_keys({"r", "Enter"});
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
}

TEST(E2eDirectoriesForm, ShowsTheCurrentDirectoryInUpperCaseRefusesAMissingOneAndAcceptsAnExistingOne) {
  Register reg("e2e-dirs-check");
  TmuxSession t(reg.work(), reg.options());
  ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
  EXPECT_EQ(t.text_at(11, 18, 20), "Arquivos de dados..:");
  EXPECT_EQ(t.text_at(14, 18, 20), "Arquivo de senha...:");
  // The three directories of the current directory, in upper case, 23 columns of each.
  std::string here = upper(fs::canonical(reg.work()).string() + "/");
  for (int row = 11; row <= 13; ++row) EXPECT_EQ(t.text_at(row, 39, 23), here.substr(0, 23)) << row;
  EXPECT_EQ(cursor_row(t), 11);
  EXPECT_EQ(cursor_col(t), 39);
  // The bottom row tells the whole directory the input under the cursor stands for.
  EXPECT_TRUE(t.wait_for_text_at(24, 0, bottom_row(" " + reg.work().string() + "/"))) << t.screen_dump();

  // A missing directory typed in lower case: shown in upper case, refused, the field kept.
  // The bottom row says so as it is typed, with the part that exists in its case on disk.
  const std::string missing = reg.dir.path.string() + "/prefeitura/nada";
  t.send_keys({"C-y"});
  t.send_text(missing);
  ASSERT_TRUE(t.wait_for_text(upper(missing).substr(upper(missing).size() - 10))) << t.screen_dump();
  EXPECT_TRUE(t.wait_for_text_at(24, 0, bottom_row(" " + reg.dir.path.string() + "/Prefeitura/NADA: näo existe")))
      << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text(kIllegal)) << t.screen_dump();
  EXPECT_TRUE(t.wait_for_text("ATENÇÄO!")) << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_gone(kIllegal)) << t.screen_dump();
  EXPECT_EQ(t.text_at(11, 39, 23), upper(missing).substr(0, 23));
  EXPECT_EQ(cursor_row(t), 11);

  // The existing directory, typed with a backslash at the end and in lower case, is found
  // although its name on disk has capitals: the form goes on to the next field.
  t.send_keys({"C-y"});
  t.send_text(reg.dir.path.string() + "/prefeitura/dados\\");
  EXPECT_TRUE(t.wait_for_text_at(24, 0, bottom_row(" " + reg.dir.path.string() + "/Prefeitura/Dados/"))) << t.screen_dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_for_cursor_row(t, 12)) << t.screen_dump();
  EXPECT_TRUE(t.wait_for_text_at(24, 0, bottom_row(" " + reg.work().string() + "/"))) << t.screen_dump();
  EXPECT_FALSE(t.wait_for_text(kIllegal, std::chrono::milliseconds(300)));
  t.send_keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Prosseguir")) << t.screen_dump();
  t.send_keys({"Enter"});  // "Prosseguir": with no run stage yet the program ends regularly
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
  EXPECT_EQ(t.stderr_text(), "");
}

// Waits until a format variable of the pane has the value.
bool wait_for_pane(const TmuxSession& t, const std::string& format, const std::string& value) {
  for (int i = 0; i < 200; ++i) {
    if (t.pane_format(format) == value) return true;
    ::usleep(25000);
  }
  return false;
}

// The cursor is seen only in the field that waits for typing: hidden under a waiting
// message, the choice box and the box-move hint, back in the field afterwards.
TEST(E2eDirectoriesForm, CursorIsHiddenWhileNoFieldWaitsForTyping) {
  Register reg("e2e-dirs-cursor");
  TmuxSession t(reg.work(), reg.options());
  ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
  EXPECT_TRUE(wait_for_pane(t, "#{cursor_flag} #{cursor_y} #{cursor_x}", "1 11 39"));
  t.send_keys({"C-y"});
  t.send_text(reg.dir.path.string() + "/nada");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text(kIllegal)) << t.screen_dump();
  EXPECT_TRUE(wait_for_pane(t, "#{cursor_flag}", "0")) << t.pane_format("#{cursor_flag} #{cursor_y} #{cursor_x}");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_gone(kIllegal)) << t.screen_dump();
  EXPECT_TRUE(wait_for_pane(t, "#{cursor_flag} #{cursor_y}", "1 11"));
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Retornar ao DOS")) << t.screen_dump();
  EXPECT_TRUE(wait_for_pane(t, "#{cursor_flag}", "0"));
  t.send_keys({"M-F8"});
  ASSERT_TRUE(t.wait_for_text("Utilize as setas para posicionar a janela.")) << t.screen_dump();
  EXPECT_TRUE(wait_for_pane(t, "#{cursor_flag}", "0"));
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_gone("Utilize as setas")) << t.screen_dump();
  t.send_keys({"r", "Enter"});
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;  // the shell gets its cursor back
}

TEST(E2eDirectoriesForm, F1ShowsTheHelpOfTheForm) {
  Register reg("e2e-dirs-help");
  TmuxSession t(reg.work(), reg.options());
  ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
  t.send_keys({"F1"});
  std::string first = platform::cp437_to_utf8(driver::help_text(4)[0]);
  ASSERT_TRUE(t.wait_for_text_at(3, 12, first)) << t.screen_dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_gone(first)) << t.screen_dump();
  EXPECT_EQ(t.text_at(9, 29, 22), kTitle);
  EXPECT_EQ(cursor_row(t), 11);
  leave_program(t);
}

TEST(E2eDirectoriesForm, CorrigirShowsTheFieldsAgainAndRetornarAoDosEnds) {
  Register reg("e2e-dirs-again");
  TmuxSession t(reg.work(), reg.options());
  ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
  const std::string typed = upper(reg.dir.path.string() + "/prefeitura");
  t.send_keys({"Enter", "C-y"});
  t.send_text(typed);
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_for_cursor_row(t, 13)) << t.screen_dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Corrigir")) << t.screen_dump();
  t.send_keys({"Down", "Enter"});
  ASSERT_TRUE(t.wait_for_gone("Corrigir")) << t.screen_dump();
  ASSERT_TRUE(wait_for_cursor_row(t, 11)) << t.screen_dump();
  EXPECT_EQ(t.text_at(12, 39, 23), typed.substr(0, 23));
  leave_program(t);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
  EXPECT_EQ(t.stderr_text(), "");
}

TEST(E2eDirectoriesForm, TheChoiceBoxMovedWithAltF8IsFoundAtItsNewPlaceAfterARestart) {
  Register reg("e2e-dirs-move");
  {
    TmuxSession t(reg.work(), reg.options());
    ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
    t.send_keys({"Escape"});
    // The box at its own place: top 12, left 55; its first option on row 15 from column 57.
    ASSERT_TRUE(t.wait_for_text_at(15, 57, "Prosseguir")) << t.screen_dump();
    EXPECT_NE(t.row(13).find("DIRETóRIOS"), std::string::npos) << t.row(13);
    t.send_keys({"M-F8"});
    ASSERT_TRUE(t.wait_for_text("Utilize as setas")) << t.screen_dump();
    t.send_keys({"Left", "Left", "Left", "Left", "Left", "Up", "Up", "Enter"});
    ASSERT_TRUE(t.wait_for_gone("Utilize as setas")) << t.screen_dump();
    ASSERT_TRUE(t.wait_for_text_at(13, 52, "Prosseguir")) << t.screen_dump();
    t.send_keys({"r", "Enter"});
    ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
    EXPECT_EQ(t.exit_status(), 0);
  }
  EXPECT_TRUE(fs::exists(reg.dir.path / "bin" / "KOV_temp.sys"));
  TmuxSession t(reg.work(), reg.options());
  ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text_at(13, 52, "Prosseguir")) << t.screen_dump();
  EXPECT_NE(t.text_at(15, 57, 10), "Prosseguir");  // nothing left at the old place
  t.send_keys({"r", "Enter"});
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
}

// A remembered place that would put the box off the screen (a damaged or foreign settings
// file) is ignored: the box opens at its own place and takes the keys there.
TEST(E2eDirectoriesForm, ARememberedPlaceOffTheScreenIsIgnored) {
  Register reg("e2e-dirs-offscreen");
  {
    TmuxSession t(reg.work(), reg.options());
    ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text_at(15, 57, "Prosseguir")) << t.screen_dump();
    t.send_keys({"M-F8"});
    ASSERT_TRUE(t.wait_for_text("Utilize as setas")) << t.screen_dump();
    t.send_keys({"Left", "Left", "Left", "Left", "Left", "Up", "Up", "Enter"});
    ASSERT_TRUE(t.wait_for_text_at(13, 52, "Prosseguir")) << t.screen_dump();
    t.send_keys({"r", "Enter"});
    ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  }
  const fs::path conf = reg.dir.path / "bin" / "KOV_temp.sys";
  std::string saved;
  {
    std::ifstream in(conf, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t at = saved.find("1050");  // top 10, left 50
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(saved.find("1050", at + 1), std::string::npos);
  for (const char* place : {"9999", "-5-5", "2480"}) {
    SCOPED_TRACE(place);
    std::string damaged = saved;
    damaged.replace(at, 4, place);
    std::ofstream(conf, std::ios::binary | std::ios::trunc) << damaged;
    TmuxSession t(reg.work(), reg.options());
    ASSERT_TRUE(t.wait_for_text_at(9, 29, kTitle)) << t.screen_dump() << t.stderr_text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text_at(15, 57, "Prosseguir")) << t.screen_dump();
    t.send_keys({"Down"});  // the keys work the box that is seen
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("Prosseguir")) << t.screen_dump();  // "Corrigir": the fields again
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text_at(15, 57, "Prosseguir")) << t.screen_dump();
    t.send_keys({"r", "Enter"});
    ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
    EXPECT_EQ(t.exit_status(), 0);
  }
}

}  // namespace
