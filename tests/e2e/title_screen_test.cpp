// The built program in a real terminal (tmux): the title screen, its end on a key, the
// terminal given back at every end, and the terminal sizes.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/tmux_harness.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "screen/primitives.h"
#include "support/test_support.h"

namespace {

using e2e::TmuxOptions;
using e2e::TmuxSession;

// Today's date and weekday as the title shows them (two candidates around midnight).
std::vector<std::pair<std::string, std::string>> todays_titles() {
  std::vector<std::pair<std::string, std::string>> out;
  platform::Date d = platform::today();
  for (int delta : {0, 1}) {
    platform::Date x{d.jd + delta};
    out.emplace_back(platform::date_to_text(x, "dd/mm/yyyy"), screen::NSEM(platform::Value(x)));
  }
  return out;
}

// The directories form follows the title: Esc leaves its fields, "Retornar ao DOS" ends.
void leave_through_directories_form(TmuxSession& t, const char* leave_fields = "Escape") {
  t.send_keys({leave_fields});
  ASSERT_TRUE(t.wait_for_text("Retornar ao DOS")) << t.screen_dump();
  t.send_keys({"r", "Enter"});
}

TEST(E2eTitleScreen, ShowsTheTitleAndEndsOnAKeyGivingTheTerminalBack) {
  testing_support::ScratchDir dir("e2e-title");
  TmuxOptions o;
  o.copy_to = dir.path / "bin";  // the program runs from wherever it is copied
  TmuxSession t(dir.path / "work", o);
  ASSERT_TRUE(t.wait_for_text_at(4, 5, "ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump() << t.stderr_text();

  EXPECT_EQ(t.text_at(2, 5, 7), "Orbelux");
  EXPECT_EQ(t.text_at(3, 5, 7), "Tarvoni");
  bool today_shown = false;
  for (const auto& [date, weekday] : todays_titles())
    today_shown |= t.text_at(2, 66, 10) == date && t.text_at(2, 57, 7) == weekday;
  EXPECT_TRUE(today_shown) << t.row(2);
  // The frame of the title box, the background fill, and the shadow keeping its characters.
  EXPECT_EQ(t.text_at(1, 3, 3), "┌──");
  EXPECT_EQ(t.text_at(1, 77, 1), "┐");
  EXPECT_EQ(t.text_at(5, 3, 1), "└");
  EXPECT_EQ(t.text_at(5, 77, 1), "┘");
  EXPECT_EQ(t.text_at(2, 3, 1), "│");
  EXPECT_EQ(t.text_at(0, 0, 3), "▓▓▓");
  EXPECT_EQ(t.text_at(23, 77, 3), "▓▓▓");  // the bottom row tells the directory of the form
  EXPECT_EQ(t.text_at(6, 1, 3), "▓▓▓");    // under the shadow: the fill stays
  // Colours: bright white on magenta for the background, the shadow light grey on black.
  auto coloured = t.capture_with_colours();
  ASSERT_GT(coloured.size(), 6u);
  EXPECT_NE(coloured[0].find("\x1b[45m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[0].find("\x1b[97m"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[6].find("\x1b[40m"), std::string::npos) << coloured[6];

  leave_through_directories_form(t);
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
  EXPECT_EQ(t.stderr_text(), "");
}

TEST(E2eTerminal, TooSmallTerminalSaysWhatItNeedsUntilItGrows) {
  testing_support::ScratchDir dir("e2e-small");
  TmuxOptions o;
  o.rows = 24;  // what most terminals open with
  TmuxSession t(dir.path, o);
  ASSERT_TRUE(t.wait_for_text("80 colunas por 25 linhas")) << t.screen_dump();
  EXPECT_TRUE(t.wait_for_text("tem 80 colunas por 24 linhas")) << t.screen_dump();
  // A key typed while the screen cannot be shown is not taken: the program goes on waiting.
  t.send_keys({"Enter"});
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text_at(4, 5, "ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump();
  leave_through_directories_form(t);
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
}

// Esc leaves the wait for a larger window: the program ends with status 1, the terminal
// given back, nothing written.
TEST(E2eTerminal, EscLeavesTheWaitForALargerTerminal) {
  testing_support::ScratchDir dir("e2e-small-esc");
  TmuxOptions o;
  o.rows = 24;
  TmuxSession t(dir.path, o);
  ASSERT_TRUE(t.wait_for_text("tecle Esc para sair")) << t.screen_dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 1);
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "KOV_ADAP.LOG"));
}

TEST(E2eTerminal, LargerTerminalShowsTheScreenAtTheTopLeftAndRedrawsOnResize) {
  testing_support::ScratchDir dir("e2e-large");
  TmuxOptions o;
  o.cols = 100;
  o.rows = 30;
  TmuxSession t(dir.path, o);
  ASSERT_TRUE(t.wait_for_text_at(4, 5, "ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump();
  EXPECT_EQ(t.text_at(23, 79, 1), "▓");
  EXPECT_EQ(t.text_at(23, 80, 20), std::string(20, ' '));
  EXPECT_EQ(t.text_at(25, 0, 80), std::string(80, ' '));
  t.resize(90, 26);
  t.resize(120, 40);
  ASSERT_TRUE(t.wait_for_text_at(3, 5, "Tarvoni")) << t.screen_dump();
  EXPECT_EQ(t.text_at(23, 0, 3), "▓▓▓");
  leave_through_directories_form(t);
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
}

TEST(E2eTerminal, SignalsFromOutsideGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    testing_support::ScratchDir dir("e2e-signal");
    TmuxSession t(dir.path);
    ASSERT_TRUE(t.wait_for_text("ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump();
    ASSERT_GT(t.program_pid(), 0);
    ASSERT_EQ(::kill(t.program_pid(), sig), 0);
    ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
    EXPECT_EQ(t.exit_status(), 128 + sig);
    std::string why;
    EXPECT_TRUE(t.terminal_is_back(&why)) << why;
  }
}

TEST(E2eTerminal, CtrlCIsAKeyNotASignal) {
  testing_support::ScratchDir dir("e2e-ctrlc");
  TmuxSession t(dir.path);
  ASSERT_TRUE(t.wait_for_text("ADAPTADOR DE ARQUIVOS DBF")) << t.screen_dump();
  // Ctrl-C reaches the form as its key (PgDn's code): the fields end, the choice follows.
  leave_through_directories_form(t, "C-c");
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 0);
}

TEST(E2eQuit, QuitInTheErrorBoxEndsWithTheErrorAndTheCallTraceOnStandardError) {
  testing_support::ScratchDir dir("e2e-quit");
  // A settings file that cannot be read: a directory of that name beside the program.
  std::filesystem::create_directories(dir.path / "bin" / "KOV_temp.sys");
  TmuxOptions o;
  o.copy_to = dir.path / "bin";
  TmuxSession t(dir.path / "work", o);
  ASSERT_TRUE(t.wait_for_text("ERRO BASE/2005")) << t.screen_dump() << t.stderr_text();
  EXPECT_TRUE(t.wait_for_text("KOV_temp.sys")) << t.screen_dump();
  t.send_keys({"q"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_exit()) << t.screen_dump();
  EXPECT_EQ(t.exit_status(), 1);
  std::string err = t.stderr_text();
  EXPECT_NE(err.find("BASE/2005"), std::string::npos) << err;
  EXPECT_NE(err.find("__MRESTORE"), std::string::npos) << err;
  EXPECT_NE(err.find("chamado de KOV_ADAP("), std::string::npos) << err;
  std::string why;
  EXPECT_TRUE(t.terminal_is_back(&why)) << why;
}

}  // namespace
