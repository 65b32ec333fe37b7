// The demo register tool: made again over an earlier demo, it keeps the program's settings file
// (a box the operator moved stays where it was put) and makes every table anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/tmux_harness.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so callers must rule out emptiness
// themselves.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file; the temporary stream closes at the semicolon, so the bytes are written
// before the next make_demo starts.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Returns the raw status of std::system, 0 only when the tool ran and succeeded; its stderr stays
// visible.
int make_demo(const fs::path& dir) {
  const std::string cmd = std::string(KOV_BINARY_DIR) + "/make_demo " + e2e::shell_quote(dir.string()) + " >/dev/null";
  return std::system(cmd.c_str());
}

}  // namespace

TEST(DemoRegister, MadeAgainKeepsTheSettingsFileAndMakesTheTablesAnew) {
  testing_support::ScratchDir dir{"demo-again"};
  const fs::path demo = dir.path / "demo";
  ASSERT_EQ(make_demo(demo), 0);
  const std::string fresh_table = contents(demo / "TABDIV.dbf");
  // Without this, a table missing after both runs would compare equal below.
  ASSERT_FALSE(fresh_table.empty());
  // The explicit length carries the bytes past the embedded zero: 33 of text, three escapes and
  // the literal's terminating zero make 37.
  const std::string settings("settings as the program left them\0\x01\xFF", 37);  // any bytes
  write(demo / "KOV_temp.sys", settings);
  write(demo / "TABDIV.dbf", "changed by a run");
  write(demo / "TABDIV.bak", "a backup of a run");
  fs::create_directory(demo / "left");

  ASSERT_EQ(make_demo(demo), 0);
  EXPECT_EQ(contents(demo / "KOV_temp.sys"), settings);
  EXPECT_EQ(contents(demo / "TABDIV.dbf"), fresh_table);
  EXPECT_FALSE(fs::exists(demo / "TABDIV.bak"));
  EXPECT_FALSE(fs::exists(demo / "left"));
}

TEST(DemoRegister, MadeWhereNothingWasCreatesTheDirectory) {
  testing_support::ScratchDir dir{"demo-new"};
  ASSERT_EQ(make_demo(dir.path / "a" / "demo"), 0);
  EXPECT_TRUE(fs::exists(dir.path / "a" / "demo" / "KOVPW.SYS"));
  // The tool makes no settings file itself, which is why the test above writes one.
  EXPECT_FALSE(fs::exists(dir.path / "a" / "demo" / "KOV_temp.sys"));
}
