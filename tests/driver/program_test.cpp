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

// Quit on an error in the middle of the run: the shell is still told what the run had done
// and where its journal is, and the journal's block says how the run ended.
TEST(ProgramEnd, QuitDuringTheRunStillSaysWhatItDid) {
  testing_support::ScratchDir dir("end-quit-run");
  { std::ofstream(dir.path / "TABDIV.dbf") << "x"; }
  // Another program holds the table.
  int fd = ::open((dir.path / "TABDIV.dbf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Ending e;
  int status = e.run(env_in(dir.path), [](platform::HeadlessTerminal& t, int wait) {
    if (wait == 1) t.push(key::kEsc);    // leaves the directories form's fields
    if (wait == 2) t.push(key::kEnter);  // "Prosseguir"
    if (wait == 3) {
      t.push('q');
      t.push(key::kEnter);
    }  // "Quit" in the error box
  });
  ::close(fd);
  EXPECT_EQ(status, 1);
  EXPECT_NE(e.err.find("TABDIV"), std::string::npos) << e.err;
  const std::string journal = (dir.path / "KOV_ADAP.LOG").string();
  EXPECT_NE(e.out.find("kov_adap: adaptaçäo interrompida por erro.\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("kov_adap: diário da adaptaçäo: " + journal + "\n"), std::string::npos) << e.out;
  std::ifstream in(journal);
  std::string last, l;
  while (std::getline(in, l))
    if (!l.empty()) last = l;
  EXPECT_NE(last.find("(interrompida por erro)"), std::string::npos) << last;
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
