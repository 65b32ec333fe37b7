// The plain-file services: names found without regard to case, failures as results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/dbf_builder.h"
#include "platform/runtime/file_functions.h"
#include "support/test_support.h"

using namespace platform;
using testing_support::read_file;

namespace {

// Every test runs on a newly built fixture, so files made in one test do not carry over through
// these members to the next.
struct FileServicesTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"file_services"};
  // Joins by plain concatenation, so it relies on dir.str() ending in a separator.
  std::string at(const char* name) const { return dir.str() + name; }
  // The temporary stream is destroyed at the end of the statement, which closes the file and puts
  // the bytes on disk before the test goes on.
  void make(const char* name, const std::string& bytes) { std::ofstream(dir.path / name, std::ios::binary) << bytes; }
};

}  // namespace

TEST_F(FileServicesTest, FileFindsNamesWithoutRegardToCase) {
  make("DIVATI.DBF", "x");
  make("DIVATI1.NTX", "x");
  std::filesystem::create_directory(dir.path / "SUB");
  struct Case {
    const char* name;
    bool found;
  };
  // No extension is supplied for a bare "DIVATI", wildcards need at least one match, and a
  // directory counts as found.
  const Case cases[] = {
      {"DIVATI.DBF", true}, {"divati.dbf", true},       {"DiVaTi.Dbf", true}, {"DIVATI", false}, {"divati1.ntx", true},
      {"*.ntx", true},      {"DIVAT?.DBF", true},       {"*.cdx", false},     {"sub", true},     {"sub/../DIVATI.dbf", true},
      {"nada.dbf", false},  {"nada/divati.dbf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::file_exists(at(c.name)), c.found) << c.name;
  EXPECT_TRUE(platform::file_exists((dir.str() + "SUB\\..\\divati.dbf").c_str()));  // backslash separators
}

TEST_F(FileServicesTest, EraseAndRenameActOnTheNameOnDisk) {
  make("KOVPW.SYS", "senhas");
  make("KOVPW.BAK", "antigo");
  EXPECT_EQ(FERASE(at("kovpw.bak")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "KOVPW.BAK"));
  // The first call removed the only match, so the same name now fails with error 2.
  EXPECT_EQ(FERASE(at("kovpw.bak")), -1);
  EXPECT_EQ(FERROR(), 2);

  EXPECT_EQ(FRENAME(at("kovpw.sys"), at("KOVPW.bak")), 0);
  EXPECT_EQ(read_file(dir.path / "KOVPW.bak"), "senhas");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "KOVPW.SYS"));

  // An existing name is never replaced by a rename; a change of case of the same file is fine.
  make("OUTRO.DBF", "outro");
  EXPECT_EQ(FRENAME(at("kovpw.bak"), at("outro.dbf")), -1);
  EXPECT_EQ(FERROR(), 5);
  EXPECT_EQ(read_file(dir.path / "OUTRO.DBF"), "outro");
  EXPECT_EQ(read_file(dir.path / "KOVPW.bak"), "senhas");
  // Both arguments are spelled alike, but the source resolves to OUTRO.DBF on disk while the
  // target keeps its given spelling, so the file ends up in lower case.
  EXPECT_EQ(FRENAME(at("outro.dbf"), at("outro.dbf")), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "outro.dbf"));
  EXPECT_EQ(FRENAME(at("nada"), at("x")), -1);
  EXPECT_EQ(FRENAME(at("kovpw.bak"), at("nodir/x")), -1);
}

TEST_F(FileServicesTest, LowLevelReadWriteSeekClose) {
  make("CADDIV.dbf", "0123456789ABCDEFGH");
  int hnd = FOPEN(at("caddiv.DBF"), 2);
  ASSERT_GE(hnd, 0);
  std::string buf(14, ' ');
  EXPECT_EQ(FREAD(hnd, buf, 14), 14);
  EXPECT_EQ(buf, "0123456789ABCD");
  EXPECT_EQ(FSEEK(hnd, 0, 0), 0);
  // The count of 1 limits the write to "a", which replaces the "0" at offset 0; "1" must survive.
  EXPECT_EQ(FWRITE(hnd, "ab", 1), 1);
  // The file holds 18 bytes, so two back from the end is offset 16, leaving only "GH" to read.
  EXPECT_EQ(FSEEK(hnd, -2, 2), 16);
  std::string small;
  EXPECT_EQ(FREAD(hnd, small, 10), 2);  // the end of the file
  EXPECT_EQ(small.substr(0, 2), "GH");
  EXPECT_TRUE(FCLOSE(hnd));
  EXPECT_EQ(read_file(dir.path / "CADDIV.dbf"), "a123456789ABCDEFGH");

  EXPECT_FALSE(FCLOSE(hnd));
  EXPECT_EQ(FERROR(), 6);
  EXPECT_EQ(FREAD(hnd, buf, 1), 0);
  EXPECT_EQ(FWRITE(0, "x"), 0);  // not a handle of ours, even if the process has it
  EXPECT_EQ(FERROR(), 6);
  EXPECT_EQ(FOPEN(at("nada"), 2), -1);
  EXPECT_EQ(FERROR(), 2);
  // A directory matches the name but cannot be opened as a file, hence error 5 and not 2.
  std::filesystem::create_directory(dir.path / "d.dbf");
  EXPECT_EQ(FOPEN(at("d.dbf"), 0), -1);
  EXPECT_EQ(FERROR(), 5);
}

TEST_F(FileServicesTest, CurdirHasNoLeadingSeparator) {
  auto before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked.
  std::filesystem::current_path(dir.path);
  std::string here = CURDIR();
  std::filesystem::current_path(before);
  // canonical() resolves symbolic links, as the system does when it reports the current directory.
  EXPECT_EQ("/" + here, std::filesystem::canonical(dir.path).string());
}
