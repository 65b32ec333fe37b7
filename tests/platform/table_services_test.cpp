// The runtime's table services over work areas, as the run and the conversion use them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dbf/table.h"
#include "platform/dbf_builder.h"
#include "platform/errors/errors.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;
using namespace platform;
using testing_support::read_file;

namespace {

// Builds the layout array that DBCREATE takes: one inner array per field, in the order name, type,
// width, decimals. DBSTRUCT is read back by the same positions, counted from 1.
Value rows(std::initializer_list<std::tuple<const char*, const char*, int, int>> list) {
  Array a;
  for (auto [n, t, w, d] : list) a.push_back(Value::make_array({Value(n), Value(t), Value(w), Value(d)}));
  return Value::make_array(std::move(a));
}

// Googletest makes a new fixture for each test, so the runtime, the scratch directory and the
// error list start fresh every time.
struct ServicesTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"table_services"};
  std::vector<RuntimeError> errors;
  // Answers every error with `answer` and keeps what it was shown.
  void answer_with(ErrorChoice answer) {
    // A later call replaces the handler but leaves `errors` as it is, so tests that switch answers
    // go on counting from the earlier entries.
    h.rt->error_handler = [this, answer](const RuntimeError& e) {
      errors.push_back(e);
      return answer;
    };
  }
  // No separator is added here: the directory string has to end in one, or the files would land
  // beside the directory instead of in it.
  std::string at(const char* name) const { return dir.str() + name; }
};

}  // namespace

TEST_F(ServicesTest, CreateOpenStructureAppendAndRead) {
  // The name has no extension, and the check below expects ".dbf" to be added. Lower-case names
  // and types come back from DBSTRUCT in upper case, and the date field declared with width 0
  // comes back as 8 wide.
  DBCREATE(at("temp9"), rows({{"nome", "C", 20, 0}, {"valor", "n", 10, 2}, {"venc", "D", 0, 0}}));
  ASSERT_TRUE(std::filesystem::exists(dir.path / "temp9.dbf"));
  // The leading false opens the table in the current area; true takes a free one. With an empty
  // alias the area is called after the file, in upper case.
  DBUSEAREA(false, "", at("temp9"), "", false, false);
  EXPECT_EQ(ALIAS(), "TEMP9");
  Value s = DBSTRUCT();
  ASSERT_EQ(s.array()->size(), 3u);
  EXPECT_EQ(s.at(1).at(1).text(), "NOME");
  EXPECT_EQ(s.at(2).at(2).text(), "N");
  EXPECT_EQ(s.at(2).at(3).number(), 10);
  EXPECT_EQ(s.at(2).at(4).number(), 2);
  EXPECT_EQ(s.at(3).at(3).number(), 8);
  // A table without records is at its end as soon as it is opened.
  EXPECT_TRUE(EOF_());
  DBAPPEND();
  field_put("nome", Value("Maria"));
  // The digits 105 with exponent -1 make 10.5.
  field_put("VALOR", Value(Decimal::of(false, 105, -1)));
  // The new record becomes the current one, so the name and the deletion mark below go to record 2
  // and leave Maria's record untouched.
  DBAPPEND();
  field_put("Nome", Value(cp437<"José">));
  DBDELETE();
  EXPECT_TRUE(DELETED());
  DBCLOSEARE();
  EXPECT_TRUE(EOF_());  // no table in the area

  DBUSEAREA(false, "", at("TEMP9.DBF"), "velho", false, false);  // found without regard to case
  EXPECT_EQ(ALIAS(), "VELHO");
  // A record marked as deleted still counts: one live and one marked give 2.
  EXPECT_EQ(RECCOUNT(), 2);
  // Character fields come back padded to their width: 5 letters and 15 blanks for a width of 20.
  EXPECT_EQ(field_get("nome").text(), "Maria               ");
  EXPECT_FALSE(DELETED());
  DBSKIP(1);
  EXPECT_TRUE(DELETED());
  DBSKIP(1);
  EXPECT_TRUE(EOF_());
  DBCLOSEALL();
}

TEST_F(ServicesTest, WorkAreasByNumberLetterAndAlias) {
  DBCREATE(at("a"), rows({{"x", "C", 3, 0}}));
  DBCREATE(at("b"), rows({{"y", "C", 3, 0}}));
  DBUSEAREA(false, "", at("a"), "ATUAL");
  DBAPPEND();
  field_put("x", Value("um"));
  DBUSEAREA(true, "", at("b"), "");  // the first free area
  EXPECT_EQ(h.rt->areas.current(), 2);
  EXPECT_EQ(ALIAS(), "B");
  // Reading through an alias must not move the selection, which the next line checks.
  EXPECT_EQ(alias_get("atual", "x").text(), "um ");  // atual->x
  EXPECT_EQ(h.rt->areas.current(), 2);
  EXPECT_EQ(DBSELECTAR("atual"), 1);
  EXPECT_EQ(DBSELECTAR("B"), 2);  // an alias before a letter
  // No alias is called "c", so it is taken as an area letter: the third area.
  EXPECT_EQ(DBSELECTAR("c"), 3);
  EXPECT_EQ(DBSELECTAR(Value(1)), 1);
  // Zero asks for a free area. Areas 1 and 2 hold tables, so the answer is 3.
  EXPECT_EQ(DBSELECTAR(0), 3);
  {
    // The scope selects b's area for the block only; leaving it brings back area 3.
    AreaScope in_b("b");
    EXPECT_EQ(h.rt->areas.current(), 2);
  }
  EXPECT_EQ(h.rt->areas.current(), 3);

  answer_with(ErrorChoice::Default);
  EXPECT_EQ(DBSELECTAR("nada"), 3);  // unknown alias: an error; Default stays
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "DBSELECTAR");
  // The same alias twice is refused.
  DBSELECTAR(3);
  // Area 3 is empty and "B" is in use in area 2, so the alias alone causes the error. The answer
  // Quit surfaces as a QuitProgram exception.
  answer_with(ErrorChoice::Quit);
  EXPECT_THROW(DBUSEAREA(false, "", at("a"), "B"), QuitProgram);
  DBCLOSEALL();
  EXPECT_EQ(h.rt->areas.current(), 1);
  EXPECT_EQ(h.rt->areas.current_table(), nullptr);
}

TEST_F(ServicesTest, CreateReplacesAFileAnewUnderItsNameOnDisk) {
  DBCREATE(at("CADDIV.DBF"), rows({{"old", "C", 5, 0}}));
  DBUSEAREA(false, "", at("CADDIV"), "");
  DBAPPEND();
  field_put("old", Value("dados"));
  // The table is closed before its bytes are read below, so that the appended record is in the
  // file by then.
  DBCLOSEALL();
  // A second name of the old file must keep the old file.
  ASSERT_EQ(::link((dir.path / "CADDIV.DBF").c_str(), (dir.path / "keep.dbf").c_str()), 0);
  ::chmod((dir.path / "CADDIV.DBF").c_str(), 0640);
  std::string before = read_file(dir.path / "keep.dbf");

  // The name is asked for in lower case while the disk has it in upper case: the existing spelling
  // must stay, with no second file next to it.
  DBCREATE(at("caddiv.dbf"), rows({{"new", "N", 4, 0}}));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "CADDIV.DBF"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "caddiv.dbf"));
  // Both names led to one file. Truncating it in place would have changed keep.dbf too, so equal
  // bytes show that a new file took over the name.
  EXPECT_EQ(read_file(dir.path / "keep.dbf"), before);
  struct stat st {};
  ::stat((dir.path / "CADDIV.DBF").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) entries += (void(e), 1);
  EXPECT_EQ(entries, 2);  // no scratch file left behind
  DBUSEAREA(false, "", at("caddiv"), "");
  EXPECT_EQ(RECCOUNT(), 0);
  EXPECT_EQ(DBSTRUCT().at(1).at(1).text(), "NEW");
  DBCLOSEALL();
}

TEST_F(ServicesTest, AppendFromTakesSameNamedFieldsAndKeepsTheDeletionMark) {
  // Each record string is the field widths run together: 6+20+1+6+3+10 = 46 characters. The second
  // one leaves out the memo column and is marked as deleted.
  testing_support::DbfBuilder()
      .field("PASS", 'C', 6)
      .field("NOME", 'C', 20)
      .field("NACE", 'N', 1)
      .field("VALOR", 'N', 6, 1)
      .field("EXTRA", 'C', 3)
      .field("OBS", 'M', 10)
      .record("abc123Ana                 1  12.3xyz         1")
      .record("zzz999Bruno Bernardes     2      xyz", true)
      .record("qqq000Carla Cristina Cost3 ***.*xyz         2")
      .write(dir.path / "KOVPW.bak");
  DBCREATE(at("KOVPW.SYS"), rows({{"pass", "C", 6, 0},
                                  {"nome", "C", 15, 0},
                                  {"nace", "C", 1, 0},
                                  {"valor", "N", 8, 2},
                                  {"novo", "C", 2, 0},
                                  {"obs", "M", 10, 0}}));
  DBUSEAREA(false, "", at("kovpw.sys"), "");
  AppendReport r = DBAPP_(at("KOVPW.BAK"));
  EXPECT_EQ(r.records, 3);
  // EXTRA exists only in the source and "novo" only in the target, so neither appears in any of
  // the three lists.
  EXPECT_EQ(r.copied, (std::vector<std::string>{"PASS", "NOME", "VALOR"}));
  EXPECT_EQ(r.type_mismatch, (std::vector<std::string>{"NACE"}));
  EXPECT_EQ(r.memo_not_copied, (std::vector<std::string>{"OBS"}));
  EXPECT_EQ(r.source_losses[3].unreadable, 1);  // "***.*"
  DBGOTOP();
  EXPECT_EQ(field_get("pass").text(), "abc123");
  EXPECT_EQ(field_get("nome").text(), "Ana            ");
  // Fields whose types differ stay blank; the number 1 is not turned into the text "1".
  EXPECT_EQ(field_get("nace").text(), " ");
  EXPECT_EQ(field_get("valor").number(), Decimal::of(false, 123, -1));
  EXPECT_FALSE(DELETED());
  DBSKIP(1);
  EXPECT_TRUE(DELETED());
  EXPECT_EQ(h.rt->areas.current_table()->raw(3), "        ");  // a blank number stays blank
  DBSKIP(1);
  // The 20 characters of the source are cut to the 15 of the target, which ends just after the
  // second blank.
  EXPECT_EQ(field_get("nome").text(), "Carla Cristina ");
  EXPECT_EQ(h.rt->areas.current_table()->raw(3), "********");  // no number: none is made up
  EXPECT_EQ(h.rt->areas.current_table()->losses()[1].cut, 1);  // "Bruno Bernardes" just fits
  DBCLOSEALL();
}

TEST_F(ServicesTest, MissingAndDamagedTablesAreRuntimeErrorsNamingTheFile) {
  answer_with(ErrorChoice::Quit);
  EXPECT_THROW(DBUSEAREA(false, "", at("nada"), ""), QuitProgram);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "DBUSEAREA");
  EXPECT_NE(errors[0].filename.bytes().find("nada.dbf"), std::string::npos);
  EXPECT_TRUE(errors[0].can_retry);

  // Retry after the operator put the file in place.
  h.rt->error_handler = [&](const RuntimeError& e) {
    // The file appears in upper case while the handler runs, so the retried open succeeds and
    // exactly one more error is recorded.
    errors.push_back(e);
    testing_support::DbfBuilder().field("A", 'C', 1).write(dir.path / "NADA.DBF");
    return ErrorChoice::Retry;
  };
  EXPECT_TRUE(DBUSEAREA(false, "", at("nada"), ""));
  EXPECT_EQ(errors.size(), 2u);
  DBCLOSEALL();
  h.rt->error_handler = [&](const RuntimeError& e) {
    errors.push_back(e);
    return ErrorChoice::Quit;
  };
  EXPECT_THROW(field_get("a"), QuitProgram);  // no table open: an error, not a crash
  EXPECT_THROW(DBAPPEND(), QuitProgram);

  // A directory that is not there.
  EXPECT_THROW(DBCREATE(at("nodir/temp9"), rows({{"a", "C", 1, 0}})), QuitProgram);
  EXPECT_EQ(errors.back().operation, "DBCREATE");
  EXPECT_TRUE(errors.back().can_retry);
  // Two names that differ only in case: neither is taken.
  testing_support::DbfBuilder().field("A", 'C', 1).write(dir.path / "dup.dbf");
  testing_support::DbfBuilder().field("A", 'C', 1).write(dir.path / "DUP.DBF");
  EXPECT_THROW(DBUSEAREA(false, "", at("Dup"), ""), QuitProgram);
  // "Dup" matches both files and spells neither exactly, so the open is refused instead of picking
  // one.
  EXPECT_NE(errors.back().description.find(cp437<"ambíguo">), std::string::npos);
  // A bad layout, with the field named.
  EXPECT_THROW(DBCREATE(at("x"), rows({{"valor", "N", 25, 0}})), QuitProgram);
  EXPECT_NE(errors.back().description.find("valor"), std::string::npos);
  // A refused layout must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.dbf"));
}
