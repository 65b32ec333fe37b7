// Start-up on the headless terminal: directory texts, the values it sets, the settings file
// of earlier runs, the title screen, the Ins key and the regular end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "driver/kov_adap.h"
#include "driver/startup.h"
#include "platform/console/keys.h"
#include "platform/dos/dos_services.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/memfile.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"

using namespace platform;
using driver::Environment;
using driver::Session;

namespace {

Date wednesday() { return *date_from_ymd(2026, 12, 23); }

Environment env_of(std::string program, std::string cwd, Date today = wednesday()) {
  return Environment{[program] { return program; }, [cwd] { return cwd; }, [today] { return today; }};
}

std::string text_at(const TextScreen& s, int r, int c, int len) {
  return s.row_text(r).substr(static_cast<std::size_t>(c), static_cast<std::size_t>(len));
}

TEST(TRATADIR, TrimsAndEndsWithOneSeparator) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"/dados", "/dados/"},
      {"  /dados  ", "/dados/"},
      {"/dados/", "/dados/"},
      {"/", "/"},
      {"dados", "dados/"},
      {"/meus dados ", "/meus dados/"},  // a blank inside a name stays
      {"   ", ""},
      {"", ""},
      {"C:\\DADOS\\", "C:\\DADOS\\"},  // a backslash already ends a directory
  };
  for (const auto& c : cases) EXPECT_EQ(driver::TRATADIR(c.in), c.out) << "[" << c.in << "]";
}

struct StartUp : ::testing::Test {
  testing_support::HeadlessRuntime h;
  Session session;
  Runtime& r() { return *h.rt; }
  void start(const Environment& env) { driver::start_up(session, env); }
};

TEST_F(StartUp, DirectoriesAndTheSettingsFilePath) {
  struct Case {
    std::string program, cwd, exe, drvexe, arqconf, here;
  };
  const Case cases[] = {
      // The path keeps its case: names on Linux are case-sensitive.
      {"/opt/Adapta/kov_adap", "/home/dados", "/opt/Adapta/kov_adap", "/opt/Adapta/", "/opt/Adapta/KOV_temp.sys", "/home/dados/"},
      {"/kov_adap", "/", "/kov_adap", "/", "/KOV_temp.sys", "/"},
      // No program path: the settings file is looked for in the current directory.
      {"", "/srv/x y", "", "", "KOV_temp.sys", "/srv/x y/"},
  };
  for (const auto& c : cases) {
    testing_support::HeadlessRuntime fresh;
    Session s;
    driver::start_up(s, env_of(c.program, c.cwd));
    auto& v = fresh.rt->vars;
    EXPECT_EQ(v.text("EXE"), c.exe);
    EXPECT_EQ(v.text("DRVEXE"), c.drvexe);
    EXPECT_EQ(v.text("ARQCONF"), c.arqconf);
    EXPECT_EQ(v.text("DRVDBF"), c.here);
    EXPECT_EQ(v.text("DRVNTX"), c.here);
    EXPECT_EQ(v.text("DRVERR"), c.here);
  }
}

TEST_F(StartUp, TheRunningProgramsOwnPathAndTheCurrentDirectory) {
  start(driver::system_environment());
  std::string exe = from_native(std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(r().vars.text("EXE"), exe);
  EXPECT_EQ(r().vars.text("DRVEXE") + "test_driver", exe);
  EXPECT_EQ(r().vars.text("DRVDBF"), from_native(std::filesystem::current_path()) + "/");
  EXPECT_EQ(r().vars.text("ARQCONF"), r().vars.text("DRVEXE") + "KOV_temp.sys");
}

TEST_F(StartUp, RunWideSettingsAndFixedValues) {
  start(env_of("/p/kov_adap", "/d"));
  auto& switches = r().switches;
  EXPECT_FALSE(switches.flag(kSetCancel));
  EXPECT_FALSE(switches.flag(kSetScoreboard));
  EXPECT_TRUE(switches.century());
  EXPECT_EQ(switches.date_format(), "dd/mm/yyyy");
  EXPECT_TRUE(switches.flag(kSetWrap));
  // Those start-up leaves as the runtime has them.
  EXPECT_TRUE(switches.flag(kSetEscape));
  EXPECT_FALSE(switches.flag(kSetConfirm));
  EXPECT_FALSE(switches.flag(kSetBell));
  EXPECT_FALSE(switches.flag(kSetExit));
  EXPECT_FALSE(switches.flag(kSetInsert));
  auto& v = r().vars;
  EXPECT_EQ(v.number("NSS"), 12);
  EXPECT_EQ(v.text("MOLD"), cp437<"┌─┐│┘─└│├─┤">);
  EXPECT_EQ(v.text("DRVCARA"), cp437<"▓">);
  EXPECT_EQ(v.text("DRVCORGET"), "W+/BG");
  EXPECT_EQ(v.text("DRVTITHLP"), "W+/GR");
  EXPECT_FALSE(v.logical("DRVSOM"));
  EXPECT_FALSE(v.logical("DRVMOUSE"));
  EXPECT_FALSE(v.logical("DRVAUTOHEL"));
  EXPECT_TRUE(r().screen.blink_off());
}

// Odd files at the settings file's name: a FIFO is told (the error box's Default goes on
// without settings) and never waited on; a link to a file not there yet is no settings yet.
TEST_F(StartUp, AFifoOrADanglingLinkAtTheSettingsFileNeitherHangsNorStops) {
  testing_support::ScratchDir dir("startup-odd-conf");
  std::vector<std::string> told;
  r().error_handler = [&](const platform::RuntimeError& e) {
    told.push_back(e.os_reason);
    return platform::ErrorChoice::Default;
  };
  ASSERT_EQ(::mkfifo((dir.path / "KOV_temp.sys").c_str(), 0644), 0);
  start(env_of(dir.str() + "kov_adap", "/d"));
  EXPECT_EQ(told, std::vector<std::string>{cp437<"näo é um arquivo comum">});
  EXPECT_EQ(r().vars.text("DRVDBF"), "/d/");
  std::filesystem::remove(dir.path / "KOV_temp.sys");
  std::filesystem::create_symlink(dir.path / "ainda-nao.sys", dir.path / "KOV_temp.sys");
  told.clear();
  start(env_of(dir.str() + "kov_adap", "/e"));
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(r().vars.text("DRVDBF"), "/e/");
}

TEST_F(StartUp, SettingsFileGivesOnlyTheDrvSettingsAndTheThreeSwitchesStayOff) {
  testing_support::ScratchDir dir("startup-conf");
  std::vector<std::pair<std::string, Value>> saved = {
      {"DRVDBF", "/outros/dados/"}, {"DRVCORPAD", "W+/G"}, {"DRVSOM", true},      {"DRVMOUSE", true},
      {"DRVAUTOHEL", true},         {"DRV12", "0512"},     {"ARQCONF", "/etc/x"}, {"NSS", 99},
      {"MOLD", "12345678"},         {"EXE", "/bin/sh"},
  };
  {
    // Another program of the register wrote it with its own spelling of the name.
    std::ofstream out(dir.path / "kov_TEMP.SYS", std::ios::binary);
    out << encode_settings(saved);
  }
  start(env_of(dir.str() + "kov_adap", "/d"));
  auto& v = r().vars;
  EXPECT_EQ(v.text("DRVDBF"), "/outros/dados/");
  EXPECT_EQ(v.text("DRVNTX"), "/d/");
  EXPECT_EQ(v.text("DRVCORPAD"), "W+/G");
  EXPECT_EQ(v.text("DRV12"), "0512");
  EXPECT_FALSE(v.logical("DRVSOM"));
  EXPECT_FALSE(v.logical("DRVMOUSE"));
  EXPECT_FALSE(v.logical("DRVAUTOHEL"));
  EXPECT_EQ(v.text("ARQCONF"), dir.str() + "KOV_temp.sys");
  EXPECT_EQ(v.number("NSS"), 12);
  EXPECT_EQ(v.text("MOLD"), cp437<"┌─┐│┘─└│├─┤">);
  EXPECT_EQ(v.text("EXE"), dir.str() + "kov_adap");
  // The file's colour scheme draws the title screen.
  EXPECT_EQ(r().screen.at(0, 0).attr, 0x2F);
}

TEST_F(StartUp, TitleScreenOnAWednesday) {
  const std::string entry_marker = "entry screen";
  r().screen.put(10, 10, entry_marker, 0x4E);
  std::string entry = r().screen.save();
  start(env_of("/p/kov_adap", "/d", wednesday()));
  const TextScreen& s = r().screen;
  EXPECT_EQ(session.entry_screen, entry);
  EXPECT_EQ(session.title_screen, s.save());

  EXPECT_EQ(text_at(s, 2, 5, 7), "Orbelux");
  EXPECT_EQ(text_at(s, 2, 57, 7), "Quarta ");
  EXPECT_EQ(text_at(s, 2, 64, 2), "  ");
  EXPECT_EQ(text_at(s, 2, 66, 10), "23/12/2026");
  EXPECT_EQ(text_at(s, 3, 5, 7), "Tarvoni");
  EXPECT_EQ(text_at(s, 4, 5, 25), "ADAPTADOR DE ARQUIVOS DBF");
  EXPECT_EQ(s.at(2, 5).attr, 0x1F);  // DRVCORBOX
  EXPECT_EQ(s.at(2, 66).attr, 0x1F);
  // The title box: frame in DRVTITBOX, blank interior.
  EXPECT_EQ(s.at(1, 3), (Cell{0xDA, 0x1E}));
  EXPECT_EQ(s.at(1, 77), (Cell{0xBF, 0x1E}));
  EXPECT_EQ(s.at(5, 3), (Cell{0xC0, 0x1E}));
  EXPECT_EQ(s.at(5, 77), (Cell{0xD9, 0x1E}));
  EXPECT_EQ(s.at(3, 40), (Cell{' ', 0x1E}));
  // The background all fill character in DRVCORPAD, the shadow light grey keeping it.
  EXPECT_EQ(s.at(0, 0), (Cell{0xB2, 0x5F}));
  EXPECT_EQ(s.at(24, 79), (Cell{0xB2, 0x5F}));
  EXPECT_EQ(s.at(1, 2), (Cell{0xB2, 0x5F}));  // the shadow starts a row below the top
  EXPECT_EQ(s.at(2, 1), (Cell{0xB2, 0x07}));
  EXPECT_EQ(s.at(6, 2), (Cell{0xB2, 0x07}));
  EXPECT_EQ(s.at(6, 75), (Cell{0xB2, 0x07}));
  EXPECT_EQ(s.at(6, 76), (Cell{0xB2, 0x5F}));  // ends two columns short of the right border
  EXPECT_EQ(s.at(7, 2), (Cell{0xB2, 0x5F}));
}

TEST_F(StartUp, InsSwitchesInsertModeAndTheCursorShape) {
  start(env_of("/p/kov_adap", "/d"));
  auto handler = r().keyboard.handler(key::kIns);
  ASSERT_TRUE(handler);
  handler("GETREADER", 1, "X");
  EXPECT_TRUE(r().switches.flag(kSetInsert));
  EXPECT_EQ(r().screen.cursor(), kCursorFull);
  handler("GETREADER", 1, "X");
  EXPECT_FALSE(r().switches.flag(kSetInsert));
  EXPECT_EQ(r().screen.cursor(), kCursorNormal);
  EXPECT_EQ(r().screen.row_text(0).find("Ins"), std::string::npos);
}

TEST(KovAdap, LeavingFromTheDirectoriesFormGivesTheEntryScreenBack) {
  testing_support::HeadlessRuntime h;
  auto& s = h.rt->screen;
  s.put(3, 0, "what the operator had on the screen", 0x07);
  std::string entry = s.save();
  int waits = 0;
  bool choice_seen = false;
  h.term->on_wait([&](HeadlessTerminal& t) {
    ++waits;
    if (waits == 1) {
      t.push(key::kEsc);  // leaves the form's fields
    } else if (waits == 2) {
      for (int r = 0; r <= s.maxrow(); ++r) choice_seen |= s.row_text(r).find("Retornar ao DOS") != std::string::npos;
      t.push('r');
      t.push(key::kEnter);
    }
  });
  driver::KOV_ADAP(env_of("/p/kov_adap", "/d"));
  EXPECT_TRUE(choice_seen);
  EXPECT_EQ(s.save(), entry);
  EXPECT_EQ(s.row(), s.maxrow() - 1);
  EXPECT_EQ(s.col(), 1);
  // F1 calls the routine named HELP for the rest of the run.
  EXPECT_TRUE(h.rt->routines.has("HELP"));
  EXPECT_TRUE(h.rt->keyboard.handler(key::kF1));
}

}  // namespace
