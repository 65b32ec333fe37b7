// The options that need no terminal, on the built program with standard input, output and
// error not a terminal.
#include <gtest/gtest.h>

#include <string>

#include "e2e/subprocess.h"

namespace {

using e2e::run_without_terminal;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(E2eCommandLine, HelpInBothSpellingsPrintsTheUsageAndEndsWell) {
  for (const char* option : {"--help", "-h"}) {
    e2e::Finished f = run_without_terminal({option});
    EXPECT_EQ(f.status, 0) << option;
    EXPECT_TRUE(f.err.empty()) << f.err;
    for (const char* part : {"Uso: kov_adap", "KOVPW.SYS", "KOV_temp.sys", "diretório corrente", "F1", "Alt-F8", "F10", "Saída:"})
      EXPECT_TRUE(has(f.out, part)) << option << " lacks " << part << "\n" << f.out;
  }
}

TEST(E2eCommandLine, VersionPrintsOneLine) {
  e2e::Finished f = run_without_terminal({"--version"});
  EXPECT_EQ(f.status, 0);
  // Has to end the test here: on empty output find gives npos and size() - 1 wraps round to the
  // same value, so the one-line check below would pass.
  ASSERT_FALSE(f.out.empty());
  EXPECT_TRUE(f.out.starts_with("kov_adap ")) << f.out;
  // The first newline must be the last character: in 12 characters, at index 11. A second line or
  // a missing final newline fails.
  EXPECT_EQ(f.out.find('\n'), f.out.size() - 1) << f.out;
}

TEST(E2eCommandLine, AnUnknownOptionIsNamedOnOneLineWithTheHintAndExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  // An unknown option ahead of a valid --help still wins, and a bare word is refused as an option
  // is.
  for (const Case& c : {Case{{"--ajuda"}, "--ajuda"}, Case{{"-x", "--help"}, "-x"}, Case{{"dados"}, "dados"}}) {
    e2e::Finished f = run_without_terminal(c.args);
    // With --verificar first, a usage error ends with 3 instead.
    EXPECT_EQ(f.status, 2) << c.named;
    EXPECT_TRUE(f.out.empty()) << f.out;
    // One line naming the option, then the hint.
    auto first_line = f.err.substr(0, f.err.find('\n'));
    EXPECT_TRUE(has(first_line, c.named)) << f.err;
    EXPECT_TRUE(has(f.err, "kov_adap --help")) << f.err;
    EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 2) << f.err;
  }
}

TEST(E2eCommandLine, WithoutArgumentsItIsTheFullScreenProgramAndAsksForATerminal) {
  e2e::Finished f = run_without_terminal({});
  // Status 1 tells a missing terminal from a refused argument, which gives 2.
  EXPECT_EQ(f.status, 1);
  EXPECT_TRUE(has(f.err, "terminal")) << f.err;
  EXPECT_TRUE(f.out.empty());
}

}  // namespace
