// Tables written by us, read back by readers no one here wrote; tables written by other
// writers, read by us.
#include <gtest/gtest.h>

#include "platform/dbf/table.h"
#include "platform/interop.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;
using platform::Value;
using namespace testing_support;

namespace {

// Gives each test a scratch directory and a sample table whose rows provoke rounding, cutting and
// overflow, so that our writer can be judged by dbfread and ogrinfo and our reader by tables from
// other programs.
struct InteropTest : ::testing::Test {
  HeadlessRuntime h;
  ScratchDir dir{"dbf_interop"};
  std::filesystem::path file = dir.path / "MISTO.DBF";

  // Every type, a cut text, an overflow, empty values, deleted records and a blank one.
  void write_sample() {
    dbf::create_table(file,
                      {{"nome", 'C', 10, 0}, {"valor", 'N', 8, 2}, {"qtd", 'N', 4, 0}, {"venc", 'D', 8, 0}, {"pago", 'L', 1, 0}},
                      {.language_id = 0x01});
    auto t = dbf::open_table(file);
    // Appends first, because the puts and the deletion mark then act on the new current record.
    auto row = [&](const char* nome, platform::Decimal valor, int qtd, platform::Date venc, bool pago, bool deleted) {
      t->append_blank();
      t->put(0, Value(nome));
      t->put_number(1, valor);
      t->put_number(2, qtd);
      t->put(3, Value(venc));
      t->put(4, Value(pago));
      t->set_deleted(deleted);
    };
    // Eleven characters go into a field of ten, so the final "o" is lost, and 1234.567 is stored
    // as 1234.57.
    row(cp437<"Joäo Sérgio">, platform::Decimal::of(false, 1234567, -3), 42, *platform::date_from_ymd(2023, 12, 31), true, false);
    row("abcdefghijKLM", platform::Decimal::of(true, 5, -1), -7, platform::Date{}, false, false);
    row("apagado", platform::Decimal::of(false, 2675, -3), 0, *platform::date_from_ymd(1999, 1, 2), true, true);
    t->append_blank();
    // 99999.994 rounds to 99999.99 and fills its eight columns exactly. 123456 cannot fit in four,
    // so qtd overflows and readers see no value.
    row("  recuo", platform::Decimal::of(false, 99999994, -3), 123456, *platform::date_from_ymd(2000, 2, 29), false, false);
    row("outro", platform::Decimal::of(false, 125, -3), 1, *platform::date_from_ymd(1987, 6, 5), false, true);
    t->close();
  }
};

}  // namespace

TEST_F(InteropTest, DbfreadReadsWhatWeWrite) {
  KOV_REQUIRE_TOOL(have_dbfread(), "python3-dbfread");
  write_sample();
  auto r = run_tool("/usr/bin/python3 " + fixtures_dir() + "dbfread_dump.py " + file.string());
  ASSERT_EQ(r.status, 0) << r.out;
  // Live records come first and deleted ones after them, so "apagado", third in the file, is
  // printed fifth. The first column is the deletion mark, which is why "  recuo" shows three
  // blanks. The record appended without values has None in each column after the name.
  EXPECT_EQ(r.out,
            " Jo\u00e4o S\u00e9rgi|1234.57|42|2023-12-31|True\n"
            " abcdefghij|-0.50|-7|None|False\n"
            " |None|None|None|None\n"
            "   recuo|99999.99|None|2000-02-29|False\n"
            "*apagado|2.68|0|1999-01-02|True\n"
            "*outro|0.13|1|1987-06-05|False\n");
  auto t = dbf::open_table(file, dbf::OpenMode::ReadOnly);
  // Our own reader must print the same text, so writer and reader cannot be wrong together
  // unnoticed.
  EXPECT_EQ(canonical_dump(*t), r.out);
}

TEST_F(InteropTest, OgrinfoReadsWhatWeWrite) {
  KOV_REQUIRE_TOOL(have_ogrinfo(), "gdal-bin (ogrinfo)");
  write_sample();
  auto r = run_tool("ogrinfo -ro -al -q " + file.string());
  ASSERT_EQ(r.status, 0) << r.out;
  // Complaints are searched for in the output as well, since a zero exit status alone does not
  // rule them out.
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
  std::string got = ogr_dump(r.out, {"NOME", "VALOR", "QTD", "VENC", "PAGO"});
  auto t = dbf::open_table(file, dbf::OpenMode::ReadOnly);
  EXPECT_EQ(got, ogr_expected(*t));
  // One line is spelled out by hand, so the test does not rest only on ogr_expected, which is fed
  // by our own reader.
  EXPECT_EQ(got.substr(0, got.find('\n')), "0|Jo\u00e4o S\u00e9rgi|1234.57|42|2023/12/31|T");
}

TEST_F(InteropTest, WeReadWhatOtherWritersWrote) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      // python3-dbf: every type, a deleted record, a record of empty values
      {"pydbf_types.dbf",
       " Jo\u00e4o Silva|1234.56|42|2023-12-31|True\n"
       " Ana|-0.50|-7|None|False\n"
       " |0.00|0|None|None\n"
       "*apagado|1.25|0|1999-01-02|None\n"},
      // GDAL's ogr2ogr from a CSV: wide numbers with 15 decimals
      {"gdal_csv.dbf",
       " Maria|10.750000000000000|3\n"
       " Pedro|-2.500000000000000|100\n"},
  };
  for (const auto& c : cases) {
    // Read-only, because these are shared fixtures and not scratch copies.
    auto t = dbf::open_table(fixtures_dir() + c.file, dbf::OpenMode::ReadOnly);
    EXPECT_EQ(canonical_dump(*t), c.expected) << c.file;
    // No stored value may have been unreadable, even where the dump happens to look right.
    for (const auto& l : t->losses()) EXPECT_EQ(l.unreadable, 0) << c.file;
  }
  // And the independent reader agrees with us on them.
  if (have_dbfread()) {
    // The same expected text is used for both readers. Without dbfread this half is left out and
    // the checks above still count.
    for (const auto& c : cases) {
      auto r = run_tool("/usr/bin/python3 " + fixtures_dir() + "dbfread_dump.py " + fixtures_dir() + c.file);
      EXPECT_EQ(r.out, c.expected) << c.file;
    }
  }
}
