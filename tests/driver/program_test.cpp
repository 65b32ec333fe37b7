// The program's ends: the exit status, the terminal given back every time, and what goes to
// standard error after an error the operator quits on.
#include "driver/program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "support/test_support.h"

namespace {

namespace key = platform::key;

// The scripted terminal, counting how often it is given back.
struct CountingTerminal : platform::HeadlessTerminal {
  int* shutdowns;
  explicit CountingTerminal(int* n) : shutdowns(n) {}
  void shutdown() override { ++*shutdowns; }
};

using platform::dbf::Structure;

using testing_support::bytes_of;

std::string read_all(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

struct Ending {
  int shutdowns = 0;
  std::string err, out;

  int run(const driver::Environment& env, std::function<void(platform::HeadlessTerminal&, int)> script) {
    auto t = std::make_unique<CountingTerminal>(&shutdowns);
    int waits = 0;
    t->on_wait([&waits, script](platform::HeadlessTerminal& term) { script(term, ++waits); });
    std::FILE* f = std::tmpfile();
    std::FILE* o = std::tmpfile();
    int status = driver::run_program(std::move(t), f, env, o);
    err = read_all(f);
    out = read_all(o);
    return status;
  }
};

driver::Environment env_in(const std::filesystem::path& dir) {
  return {[dir] { return (dir / "kov_adap").string(); }, [dir] { return dir.string(); }, [] { return platform::Date{2461000}; }};
}

TEST(ProgramEnd, RegularEndExitsZeroWithTheTerminalBack) {
  testing_support::ScratchDir dir("end-regular");
  Ending e;
  int status = e.run(env_in(dir.path), [](platform::HeadlessTerminal& t, int wait) {
    if (wait == 1) t.push(key::kEsc);  // leaves the directories form's fields
    if (wait == 2) {
      t.push('r');
      t.push(key::kEnter);
    }  // "Retornar ao DOS"
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(e.shutdowns, 1);
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.out, "");  // no run, nothing to say
}

// Quit on an error in the middle of the run (a fill that divides by zero, at the rebuild):
// the shell is still told what the run had done and where its journal is, and the journal's
// block says at which table and on what error the run ended, the table as it was.
TEST(ProgramEnd, QuitDuringTheRunStillSaysWhatItDid) {
  testing_support::ScratchDir dir("end-quit-run");
  Structure s = *catalogue::layout_for_file("TABDIV");
  std::swap(s[1], s[2]);
  {
    sample::TableWriter w(dir.path / "TABDIV.dbf", s);
    w.number(0, 1);
    w.add();
  }
  const std::string before = bytes_of(dir.path / "TABDIV.dbf");
  // One key (or a few) at each wait: the directories form, "Prosseguir", CLANT's fill made
  // 100 / 0, "Prosseguir conversäo", then "Quit" in the error box.
  std::vector<std::vector<int>> script = {{key::kEsc},  {key::kEnter}, {key::kDown}, {key::kDown},
                                          {key::kDown}, {key::kEnter}, {key::kCtrlY}};
  script.push_back({});
  for (char c : std::string("100 / (CLANT - CLANT)")) script.back().push_back(c);
  script.back().push_back(key::kEnter);
  script.insert(script.end(), {{key::kEsc}, {key::kEnter}, {'q', key::kEnter}});
  Ending e;
  int status = e.run(env_in(dir.path), [&script](platform::HeadlessTerminal& t, int wait) {
    if (wait <= static_cast<int>(script.size()))
      for (int k : script[static_cast<std::size_t>(wait - 1)]) t.push(k);
  });
  EXPECT_EQ(status, 1) << e.err;
  EXPECT_NE(e.err.find("100 / (CLANT - CLANT)"), std::string::npos) << e.err;
  EXPECT_EQ(bytes_of(dir.path / "TABDIV.dbf"), before);
  const std::string journal = (dir.path / "KOV_ADAP.LOG").string();
  EXPECT_NE(e.out.find("kov_adap: adaptação interrompida por erro.\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("kov_adap: diário da adaptação: " + journal + "\n"), std::string::npos) << e.out;
  std::ifstream in(journal);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find("(interrompida por erro)"), std::string::npos) << lines.back();
  bool told = false;
  for (const std::string& l : lines) told |= l.starts_with("TABDIV: falhou - interrompido pelo operador (Quit) após o erro:");
  EXPECT_TRUE(told) << journal;
}

TEST(ProgramEnd, QuitAfterAnErrorGivesTheErrorAndTheCallTrace) {
  testing_support::ScratchDir dir("end-quit");
  std::filesystem::create_directories(dir.path / "KOV_temp.sys");  // a settings file that cannot be read
  Ending e;
  int status = e.run(env_in(dir.path), [](platform::HeadlessTerminal& t, int wait) {
    if (wait == 1) {
      t.push('q');
      t.push(key::kEnter);
    }  // "Quit" in the error box
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(e.shutdowns, 1);
  EXPECT_EQ(e.err.rfind("kov_adap: BASE/2005", 0), 0u) << e.err;
  EXPECT_NE(e.err.find("KOV_temp.sys"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("\n  chamado de KOV_ADAP("), std::string::npos) << e.err;
}

TEST(ProgramEnd, UnexpectedFailureStillGivesTheTerminalBack) {
  testing_support::ScratchDir dir("end-failure");
  Ending e;
  // No key ever comes: the scripted terminal gives up, as a failure deep in the program would.
  int status = e.run(env_in(dir.path), [](platform::HeadlessTerminal&, int) {});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(e.shutdowns, 1);
  EXPECT_NE(e.err.find("key script"), std::string::npos) << e.err;
}

}  // namespace
