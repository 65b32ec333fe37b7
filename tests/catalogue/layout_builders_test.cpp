// The layout builders called by name as the run calls them: each creates at DBF an empty
// table with exactly its target layout, over whatever stood there; KOV_ESTR creates nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace catalogue;
using platform::dbf::Structure;

namespace {

struct Builders : ::testing::Test {
  Builders() {
    register_layout_builders(h.rt->routines);
    h.rt->error_handler = [this](const platform::RuntimeError& e) {
      errors.push_back(e);
      return answer;
    };
  }
  ~Builders() override { platform::DBCLOSEALL(); }

  // The stored layout as the structure query gives it, with the record count.
  Structure stored(const std::string& path, std::int64_t* records = nullptr) {
    platform::DBUSEAREA(false, {}, path);
    Structure s = platform::dbf::structure_from_value(platform::DBSTRUCT());
    if (records) *records = platform::RECCOUNT();
    platform::DBCLOSEALL();
    return s;
  }
  static Structure upper(Structure s) {
    for (auto& f : s)
      for (auto& c : f.name) c = platform::cp437_upper(c);
    return s;
  }
  static std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"builders"};
  std::vector<platform::RuntimeError> errors;
  platform::ErrorChoice answer = platform::ErrorChoice::Default;
};

}  // namespace

TEST_F(Builders, EachCreatesItsLayoutEmptyAtDbf) {
  for (int n = 1; n <= 12; ++n) {
    const LayoutBuilder& b = layout_builders()[static_cast<std::size_t>(n - 1)];
    SCOPED_TRACE(std::string(b.name));
    const std::string scratch = dir.str() + "temp9";
    h.rt->vars.set("DBF", scratch);
    std::string lower(b.name.substr(0, 3));
    h.rt->routines.call(lower + "_estr");  // found without regard to case
    ASSERT_TRUE(fs::exists(dir.path / "temp9.dbf"));
    std::int64_t records = -1;
    EXPECT_EQ(stored(scratch, &records), upper(*b.layout));
    EXPECT_EQ(records, 0);
    // The record length in the header is the deletion mark plus the widths.
    std::string file = bytes(dir.path / "temp9.dbf");
    ASSERT_GE(file.size(), 12u);
    int stored_length = static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8;
    EXPECT_EQ(stored_length, record_length(*b.layout));
    EXPECT_EQ(file[0], '\x03');  // no memo file
    EXPECT_FALSE(fs::exists(dir.path / "temp9.dbt"));
    EXPECT_EQ(h.rt->areas.current_table(), nullptr);  // the builder leaves no table open
  }
  EXPECT_TRUE(errors.empty());
}

// The scratch table of an earlier entry, with records, gives way to the next layout whole.
TEST_F(Builders, ScratchTableOverAnExistingOne) {
  const std::string scratch = dir.str() + "temp9";
  h.rt->vars.set("DBF", scratch);
  DIV_ESTR();
  platform::DBUSEAREA(false, {}, scratch);
  for (int i = 0; i < 3; ++i) {
    platform::DBAPPEND();
    platform::field_put("tributo", platform::Value(i + 1));
    platform::field_put("devedor", platform::Value("FULANO"));
  }
  platform::DBCLOSEALL();
  std::int64_t records = 0;
  ASSERT_EQ(stored(scratch, &records).size(), 65u);
  ASSERT_EQ(records, 3);

  h.rt->routines.call("CON_estr");
  EXPECT_EQ(stored(scratch, &records), upper(*layout_for_file("CONTROLE")));
  EXPECT_EQ(records, 0);
  EXPECT_EQ(bytes(dir.path / "temp9.dbf").size(), 32u + 32u * 24u + 1u + 1u);  // header, 0Dh, 1Ah
}

TEST_F(Builders, ReplacesAFileThatIsNoTableAndKeepsItsNameOnDisk) {
  { std::ofstream(dir.path / "TEMP9.DBF") << "not a table at all"; }
  h.rt->vars.set("DBF", dir.str() + "temp9");
  h.rt->routines.call("DAT_ESTR");
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(fs::exists(dir.path / "TEMP9.DBF"));
  EXPECT_FALSE(fs::exists(dir.path / "temp9.dbf"));
  EXPECT_EQ(stored(dir.str() + "temp9"), upper(*layout_for_file("DATRIB")));
}

TEST_F(Builders, PathWithExtensionAsTheConversionGivesIt) {
  h.rt->vars.set("DBF", dir.str() + "DIVATI.dbf");
  h.rt->routines.call("DIV_ESTR");
  EXPECT_TRUE(fs::exists(dir.path / "DIVATI.dbf"));
  EXPECT_EQ(stored(dir.str() + "DIVATI"), upper(*layout_for_file("DIVATI")));
}

TEST_F(Builders, PasswordBuilderCreatesNothing) {
  h.rt->vars.set("DBF", dir.str() + "temp9");
  h.rt->routines.call("kov_estr");
  EXPECT_TRUE(fs::is_empty(dir.path));
  { std::ofstream(dir.path / "temp9.dbf") << "whatever stood here"; }
  KOV_ESTR();
  EXPECT_EQ(bytes(dir.path / "temp9.dbf"), "whatever stood here");
}

// Without DBF there is no path to create: the error is reported and nothing is made.
TEST_F(Builders, WithoutDbfNothingIsCreated) {
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  h.rt->routines.call("TAB_ESTR");
  h.rt->vars.set("DBF", "");
  TAB_ESTR();
  fs::current_path(cwd);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 1003);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST_F(Builders, CreateFailureReachesTheErrorHandler) {
  h.rt->vars.set("DBF", dir.str() + "no/such/dir/temp9");
  answer = platform::ErrorChoice::Quit;
  EXPECT_THROW(h.rt->routines.call("IND_ESTR"), platform::QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "DBCREATE");
  EXPECT_FALSE(fs::exists(dir.path / "no"));
}

TEST_F(Builders, UnknownPrefixIsTheUndefinedRoutineError) {
  h.rt->routines.call("XYZ_ESTR");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1001);
}

// The run's road: entry n's builder, found by the name the catalogue gives.
TEST_F(Builders, CatalogueEntriesReachTheirOwnBuilder) {
  h.rt->vars.set("NTXPW", "KOVPW");
  KOV_ATRI();
  KOV_ATR1();
  for (int n = 1; n <= 12; ++n) {
    h.rt->vars.set("DBF", dir.str() + "temp9");
    h.rt->routines.call(builder_name(n));
    EXPECT_EQ(stored(dir.str() + "temp9"), upper(*target_layout(n))) << n;
  }
  EXPECT_TRUE(errors.empty());
}
