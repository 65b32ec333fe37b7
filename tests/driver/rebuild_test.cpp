// The rebuild of a table: values carried, the old file kept under its second names, and
// the table's own name whole (old or new) whatever stops the rebuild.
#include "driver/rebuild.h"
#include "platform/text/cp437.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "../../tools/sample_tables.h"
#include "driver/safe_files.h"
#include "platform/dbf/header.h"
#include "platform/expr/expr.h"
#include "platform/files/file_digests.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using driver::LeftoverReport;
using platform::dbf::Structure;
using testing_support::HeadlessRuntime;
using testing_support::ScratchDir;

using testing_support::bytes_of;

const Structure kOld = {{"CODIGO", 'N', 5, 0}, {"NOME", 'C', 20, 0}, {"VALOR", 'N', 10, 2}, {"VENC", 'D', 8, 0}};
const Structure kNew = {
    {"codigo", 'N', 6, 0}, {"nome", 'C', 12, 0}, {"valor", 'N', 12, 3}, {"venc", 'D', 8, 0}, {"obs", 'C', 10, 0}};

void write_old(const fs::path& p, int n, unsigned char language = 0x02) {
  sample::TableWriter w(p, kOld, language);
  for (int i = 1; i <= n; ++i) {
    w.number(0, i);
    w.text(1, "CONTRIBUINTE " + std::to_string(i));
    w.number(2, i * 1.25);
    w.date(3, 2020, 1 + i % 12, 1 + i % 28);
    w.add(i % 7 == 0);
  }
}

driver::RebuildRequest request_for(const fs::path& dir, bool fast = true) {
  driver::RebuildRequest r;
  r.table = dir / "CADDIV.dbf";
  r.old_copy = dir / "temp9.dbf";
  r.backup = dir / "CADDIV.bak";
  r.layout = kNew;
  r.fills = driver::fills_of_texts({"CODIGO", "nome", "VELHO->VALOR", "venc", ""});
  r.fast = fast;
  return r;
}

// What the next run does with what a killed rebuild of the table left: the files it deleted
// go to `removed`; the name a backup made before the swap took is returned.
fs::path clear_leftovers(const fs::path& table, const fs::path& backup, std::vector<fs::path>* removed = nullptr) {
  fs::path taken;
  for (LeftoverReport& l : driver::rebuild_leftovers(table, backup)) {
    driver::carry_out(l);
    if (!l.done) continue;
    if (l.kind == LeftoverReport::Kind::Backup) taken = table.parent_path() / platform::to_native(l.named);
    else if (removed) removed->push_back(l.path.path());
  }
  return taken;
}

// The rebuild of `table` into `layout` on one of the paths the tests compare: 0 the value path
// alone, 1 the byte recipe too, 2 the workers too.
driver::RebuildOutcome rebuild_on_path(const fs::path& table, const Structure& layout, std::vector<driver::Fill> fills,
                                       int path) {
  driver::RebuildRequest r;
  r.table = table;
  r.layout = layout;
  r.fills = std::move(fills);
  r.fast = path > 0;
  r.prefill_workers = path == 2 ? 3 : 0;
  r.parallel_min_records = 0;
  return driver::rebuild_table(r);
}

// A table of n records in a directory made anew: CODIGO i, NOME "N" and i times `factor`, every
// fifth record deleted.
fs::path numbered_table(const fs::path& sub, const Structure& layout, int n, int factor) {
  fs::remove_all(sub);
  fs::create_directories(sub);
  sample::TableWriter w(sub / "CADDIV.dbf", layout);
  for (int i = 1; i <= n; ++i) {
    w.number(0, i);
    w.text(1, "N" + std::to_string(i * factor));
    w.add(i % 5 == 0);
  }
  return sub / "CADDIV.dbf";
}

struct Rebuild : ::testing::Test {
  HeadlessRuntime h;
  ScratchDir dir{"rebuild"};
  fs::path table = dir.path / "CADDIV.dbf";
};

TEST_F(Rebuild, CarriesEveryRecordAndKeepsTheOldFileUnderItsSecondNames) {
  write_old(table, 30);
  ::chmod(table.c_str(), 0640);
  std::string old_bytes = bytes_of(table);

  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(o.records, 30);
  EXPECT_EQ(bytes_of(dir.path / "temp9.dbf"), old_bytes);
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.bak"), old_bytes);
  EXPECT_FALSE(fs::exists(driver::staging_path(table)));

  struct stat st {};
  ASSERT_EQ(::stat(table.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::string now = bytes_of(table);
  EXPECT_EQ(static_cast<unsigned char>(now[29]), 0x02) << "code-page mark kept";

  auto t = platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->reccount(), 30);
  EXPECT_EQ(t->structure().size(), 5u);
  t->go_to(7);
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->raw(0), "     7");
  EXPECT_EQ(t->raw(1), "CONTRIBUINTE");  // cut: counted below
  EXPECT_EQ(t->raw(2), "       8.750");
  EXPECT_EQ(t->raw(4), "          ");
  t->go_to(8);
  EXPECT_FALSE(t->deleted());
  ASSERT_EQ(o.losses.size(), 1u);
  EXPECT_EQ(o.losses[0].field, "NOME");
  EXPECT_EQ(o.losses[0].loss.cut, 30);
  EXPECT_EQ(driver::describe_losses(o.losses), std::vector<std::string>{"NOME: 30 cortados"});
}

TEST_F(Rebuild, EmptyOldTableGivesEmptyNewTable) {
  write_old(table, 0);
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  ASSERT_TRUE(o.done) << o.reason;
  auto t = platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly);
  EXPECT_EQ(t->reccount(), 0);
  EXPECT_EQ(t->structure().size(), 5u);
}

// The fast path over raw bytes gives what reading and assigning each value gives, for the
// values real files hold: plain numbers, blanks, odd texts, garbage, overflow, bad dates.
// With an expression in the plan, the copies made ahead are completed record by record by
// the engine; with only copies and VAL, whole records made ahead go to the new table as
// they are, around those the engine must complete. The table spans several chunks.
TEST_F(Rebuild, FastCopiesEqualTheValuePath) {
  // F to I keep their definitions: they are moved as one run and checked one by one.
  const Structure old_s = {{"A", 'N', 8, 2}, {"B", 'N', 6, 0},  {"C", 'C', 10, 0}, {"D", 'D', 8, 0}, {"E", 'N', 12, 4},
                           {"F", 'N', 8, 2}, {"G", 'C', 10, 0}, {"H", 'D', 8, 0},  {"I", 'N', 6, 0}};
  const Structure new_s = {{"A", 'N', 6, 1},  {"B", 'N', 4, 0}, {"C", 'C', 6, 0},  {"D", 'D', 8, 0},
                           {"E", 'N', 10, 2}, {"F", 'N', 8, 2}, {"G", 'C', 10, 0}, {"H", 'D', 8, 0},
                           {"I", 'N', 6, 0},  {"J", 'N', 8, 0}, {"K", 'N', 6, 0}};
  const char* numbers8[] = {"    1.25", "   -1.25", "    0.05", "   -0.05", "99999.99", "    0.00", "        ",
                            "   1.2  ", "  01.25 ", "****.**",  "   -0.00", "  12.345", "12345.67", "   9.95 ",
                            "    9.95", "   -9.95", "  999.95", "1.5E+2  ", "  .5    ", "  -.    ", "\0\0\0\0\0\0\0\0"};
  const char* numbers6[] = {"    12", "  -123", "123456", "     0", "      ", " 12 34", "   -0 ", "*****", "  0012"};
  const char* texts[] = {"ABC", "ABCDEFGHIJ", "ABCDEF    ", "A\0B", "      ", "\x80\x87\xA2"};
  const char* dates[] = {"20240229", "20230229", "        ", "00000000", "2024131 ", "19991231", "17991231", "abcdefgh"};
  const char* numbers12[] = {"      1.2345", "     -1.2355", "  123456.789", "1234567.8901", "      0.0050", "     -0.0049"};
  const char marks[] = {' ', '*', ' ', '?'};  // a mark other than the deletion mark reads as live
  auto fill = [&](const fs::path& p) {
    sample::TableWriter w(p, old_s);
    int n = 0;
    // Mostly plain records, so that whole runs of them go in one piece, with every odd value
    // among them; the last chunk is a short one.
    for (int round = 0; round < 70; ++round)
      for (const char* a : numbers8)
        for (const char* b : numbers6) {
          bool odd = round % 4 == 0;
          w.raw(0, odd ? std::string_view(a, 8) : "    1.25");
          w.raw(1, odd ? b : "    12");
          w.raw(2, std::string_view(texts[n % 6], std::strlen(texts[n % 6]) + (n % 6 == 3 ? 2 : 0)));
          w.raw(3, odd ? dates[n % 8] : "20240229");
          w.raw(4, numbers12[n % 6]);
          w.raw(5, odd ? std::string_view(a, 8) : "   -1.25");
          w.raw(6, std::string_view(texts[(n / 3) % 6], std::strlen(texts[(n / 3) % 6]) + ((n / 3) % 6 == 3 ? 2 : 0)));
          w.raw(7, odd ? dates[(n / 2) % 8] : "19991231");
          w.raw(8, odd ? b : "     0");
          w.add_marked(n % 5 == 0 ? '*' : marks[n % 4]);
          ++n;
        }
  };
  // J reads B, filled before it, and K, filled after it (still blank then).
  const std::vector<std::string> with_expression = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "ATUAL->B + ATUAL->K", "I"};
  const std::vector<std::string> copies_only = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "VAL(G)", "I"};
  // TYPE() stays on the table's thread: A before it and K, which reads the old record alone,
  // are made on the workers; J, which reads what it made of the new record, is made here.
  const std::vector<std::string> mixed = {
      "A * 2", "B", "TYPE('C') + C", "D", "E", "F", "G", "H", "I", "ATUAL->B + LEN(TRIM(ATUAL->C)) + ATUAL->K", "I * 2"};
  for (const auto* slots : {&with_expression, &copies_only, &mixed}) {
    SCOPED_TRACE(slots == &copies_only ? "copies only" : slots == &mixed ? "mixed" : "with an expression");
    // The value path, the fast path, and the fast path made ahead on other threads.
    std::string results[3];
    for (int mode = 0; mode < 3; ++mode) {
      bool fast = mode > 0;
      fs::path sub = dir.path / std::to_string(mode);
      fs::remove_all(sub);
      fs::create_directories(sub);
      fill(sub / "CADDIV.dbf");
      driver::RebuildRequest r;
      r.table = sub / "CADDIV.dbf";
      r.layout = new_s;
      r.fills = driver::fills_of_texts(*slots);
      r.fast = fast;
      r.prefill_workers = mode == 2 ? 3 : 0;
      r.parallel_min_records = 0;
      driver::RebuildOutcome o = driver::rebuild_table(r);
      ASSERT_TRUE(o.done) << o.reason;
      ASSERT_GT(o.records, 3 * 4096);
      EXPECT_EQ(o.prefilled, mode == 2 ? o.records : 0);
      results[mode] = bytes_of(r.table);
      for (const auto& l : driver::describe_losses(o.losses)) results[mode] += "\n" + l;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_NE(results[0].find("cortados"), std::string::npos);
  }
}

// VAL of an old text field is stored without the engine when copies take the fast path, on
// this thread or ahead on others: the bytes and the counted losses are those of evaluating
// it and assigning the value, for odd texts, blanks, many digits and numbers too wide for the
// field.
TEST_F(Rebuild, ValOfATextFieldEqualsTheEngine) {
  const Structure old_s = {{"PROCESSO", 'C', 24, 0}, {"N", 'N', 4, 0}};
  const Structure new_s = {{"A", 'N', 12, 2}, {"B", 'N', 4, 0}, {"C", 'N', 3, 1}, {"D", 'N', 19, 5}, {"E", 'N', 4, 0}};
  const char* texts[] = {"123",
                         "  -45.678",
                         "1,5",
                         "abc",
                         "",
                         "   ",
                         "\t7",
                         ".5",
                         "5.",
                         "-.",
                         "+3.25",
                         "-0",
                         "-0.004",
                         "2.675",
                         "9999",
                         "99999",
                         "0.05",
                         "-0.05",
                         "123456789012345678901234",
                         "1234567890.123456789",
                         "00012.50",
                         "12 34",
                         "1e5",
                         "\x80#9",
                         "99.95",
                         "-999.5"};
  const std::vector<std::string> with_expression = {"VAL(PROCESSO)", "val( processo )", "VAL(VELHO->PROCESSO)", "VAL(PROCESSO)",
                                                    "VAL(PROCESSO) + 0"};
  const std::vector<std::string> val_only = {"VAL(PROCESSO)", "val( processo )", "VAL(VELHO->PROCESSO)", "VAL(PROCESSO)", "N"};
  for (const auto* slots : {&with_expression, &val_only}) {
    std::string results[3];
    for (int mode = 0; mode < 3; ++mode) {
      fs::path sub = dir.path / ("val" + std::to_string(mode));
      fs::remove_all(sub);
      fs::create_directories(sub);
      {
        sample::TableWriter w(sub / "CADDIV.dbf", old_s);
        for (const char* t : texts) {
          w.raw(0, t);
          w.raw(1, "   1");
          w.add(false);
        }
      }
      driver::RebuildRequest r;
      r.table = sub / "CADDIV.dbf";
      r.layout = new_s;
      bool fast = mode > 0;
      r.fills = driver::fills_of_texts(*slots);
      r.fast = fast;
      r.prefill_workers = mode == 2 ? 2 : 0;
      r.parallel_min_records = 0;
      driver::RebuildOutcome o = driver::rebuild_table(r);
      ASSERT_TRUE(o.done) << o.reason;
      results[mode] = bytes_of(r.table);
      for (const auto& l : driver::describe_losses(o.losses)) results[mode] += "\n" + l;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_NE(results[0].find("*"), std::string::npos);  // some did overflow
  }
}

// Computed amounts go into the new table as the exact decimals they are: PRINC * 0.15 of
// 1234.50 is 185.175, stored as 185.18; INT of 19.99 * 100 is 1999; an IIF on a computed
// amount takes the branch its decimal says. The fast paths and the records made ahead store
// the same bytes.
TEST_F(Rebuild, ComputedAmountsAreStoredAsTheDecimalsTheyStandFor) {
  const Structure old_s = {{"PRINC", 'N', 12, 2}, {"VR_ORIG", 'N', 12, 2}};
  const Structure new_s = {{"princ", 'N', 12, 2},    {"juros", 'N', 12, 2}, {"arred", 'N', 12, 3},
                           {"centavos", 'N', 10, 0}, {"faixa", 'C', 1, 0},  {"igual", 'C', 1, 0}};
  const std::vector<std::string> slots = {"PRINC",
                                          "PRINC*0.15",
                                          "ROUND(PRINC*0.15, 2)",
                                          "INT(VR_ORIG*100)",
                                          "IIF(PRINC*0.15 >= 185.175, 'A', 'B')",
                                          "IIF(VR_ORIG*3 = 0.3, 'S', 'N')"};
  struct Row {
    const char* princ;
    const char* vr_orig;
    const char* juros;
    const char* arred;
    const char* centavos;
    const char* faixa;
    const char* igual;
  };
  const Row rows[] = {
      {"     1234.50", "       19.99", "      185.18", "     185.180", "      1999", "A", "N"},
      {"    -1234.50", "        0.57", "     -185.18", "    -185.180", "        57", "B", "N"},
      {"     1234.40", "        0.10", "      185.16", "     185.160", "        10", "B", "S"},
      {"     1234.60", "        0.29", "      185.19", "     185.190", "        29", "A", "N"},
      {"        1.50", "       -0.57", "        0.23", "       0.230", "       -57", "B", "N"},
  };
  std::string results[3];
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    fs::path sub = dir.path / ("amounts" + std::to_string(mode));
    fs::create_directories(sub);
    {
      sample::TableWriter w(sub / "CADDIV.dbf", old_s);
      for (const Row& r : rows) {
        w.raw(0, r.princ);
        w.raw(1, r.vr_orig);
        w.add(false);
      }
    }
    driver::RebuildRequest r;
    r.table = sub / "CADDIV.dbf";
    r.layout = new_s;
    bool fast = mode > 0;
    r.fills = driver::fills_of_texts(slots);
    r.fast = fast;
    r.prefill_workers = mode == 2 ? 2 : 0;
    r.parallel_min_records = 0;
    driver::RebuildOutcome o = driver::rebuild_table(r);
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_TRUE(o.losses.empty());
    auto t = platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), 5);
    for (int i = 0; i < 5; ++i) {
      const Row& want = rows[i];
      t->go_to(i + 1);
      EXPECT_EQ(t->raw(0), want.princ) << i;
      EXPECT_EQ(t->raw(1), want.juros) << i;
      EXPECT_EQ(t->raw(2), want.arred) << i;
      EXPECT_EQ(t->raw(3), want.centavos) << i;
      EXPECT_EQ(t->raw(4), want.faixa) << i;
      EXPECT_EQ(t->raw(5), want.igual) << i;
    }
    t.reset();
    results[mode] = bytes_of(r.table).substr(32);  // past the header's date of last update
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// Balances are differences of exact decimals: (PRINC - PAGO) * 0.15 of 10.10 and 10.00 is
// 0.015, stored as 0.02; INT of the difference in cents and a comparison of a difference with
// zero are exact. Amounts of 16 to 19 digits in N(17,4), N(17,0) and N(19,4) keep every digit,
// copied plainly or through an expression, on one thread and on the workers.
TEST_F(Rebuild, DifferencesAndWideAmountsAreStoredDigitForDigit) {
  const Structure old_s = {
      {"PRINC", 'N', 12, 2}, {"PAGO", 'N', 12, 2}, {"VRPAR", 'N', 17, 4}, {"VRTOT", 'N', 17, 0}, {"UFPAG", 'N', 19, 4}};
  const Structure new_s = {{"juros", 'N', 12, 2},  {"centavos", 'N', 10, 0}, {"quitado", 'L', 1, 0}, {"faixa", 'C', 1, 0},
                           {"vrpar", 'N', 17, 4},  {"vrtot", 'N', 17, 0},    {"ufpag", 'N', 19, 4},  {"vrpar2", 'N', 17, 4},
                           {"vrtot2", 'N', 17, 0}, {"ufpag2", 'N', 19, 4},   {"saldo", 'N', 19, 4}};
  const std::vector<std::string> slots = {"(PRINC - PAGO) * 0.15",
                                          "INT((PRINC - PAGO) * 100)",
                                          "PRINC - PAGO - 0.01 = 0",
                                          "IIF(PRINC - PAGO > 0.1, 'A', 'B')",
                                          "VRPAR",
                                          "VRTOT",
                                          "UFPAG",
                                          "VRPAR + 0",
                                          "VRTOT * 1",
                                          "UFPAG - PRINC + PRINC",
                                          "UFPAG - VRPAR"};
  struct Row {
    const char *princ, *pago, *vrpar, *vrtot, *ufpag;        // the old record
    const char *juros, *centavos, *quitado, *faixa, *saldo;  // what the fills give
  };
  const Row rows[] = {
      {"       10.10", "       10.00", "999999999999.9999", " 1234567890123456", "99999999999999.9999", "        0.02",
       "        10", "F", "B", "99000000000000.0000"},
      {"       10.01", "       10.00", "123456789012.3456", "99999999999999999", " 1234567890123.4567", "        0.00",
       "         1", "T", "B", " 1111111101111.1111"},
      {"     5363.82", "     5089.72", "-99999999999.9999", "-9999999999999999", "-9999999999999.9999", "       41.12",
       "     27410", "F", "A", "-9900000000000.0000"},
      {"      100.30", "      100.10", "           0.0001", "                0", "12345678901234.5678", "        0.03",
       "        20", "F", "A", "12345678901234.5677"},
  };
  std::string results[3];
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    fs::path sub = dir.path / ("wide" + std::to_string(mode));
    fs::create_directories(sub);
    {
      sample::TableWriter w(sub / "CADPAR.dbf", old_s);
      for (const Row& r : rows) {
        for (int f = 0; f < 5; ++f) w.raw(f, (&r.princ)[f]);
        w.add(false);
      }
    }
    driver::RebuildRequest r;
    r.table = sub / "CADPAR.dbf";
    r.layout = new_s;
    bool fast = mode > 0;
    r.fills = driver::fills_of_texts(slots);
    r.fast = fast;
    r.prefill_workers = mode == 2 ? 2 : 0;
    r.parallel_min_records = 0;
    driver::RebuildOutcome o = driver::rebuild_table(r);
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_TRUE(o.losses.empty()) << "no digit of any width is lost";
    auto t = platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), 4);
    for (int i = 0; i < 4; ++i) {
      const Row& want = rows[i];
      SCOPED_TRACE(want.princ);
      t->go_to(i + 1);
      EXPECT_EQ(t->raw(0), want.juros);
      EXPECT_EQ(t->raw(1), want.centavos);
      EXPECT_EQ(t->raw(2), want.quitado);
      EXPECT_EQ(t->raw(3), want.faixa);
      for (int f : {4, 7}) EXPECT_EQ(t->raw(f), want.vrpar) << f;
      for (int f : {5, 8}) EXPECT_EQ(t->raw(f), want.vrtot) << f;
      for (int f : {6, 9}) EXPECT_EQ(t->raw(f), want.ufpag) << f;
      EXPECT_EQ(t->raw(10), want.saldo);
    }
    t.reset();
    results[mode] = bytes_of(r.table).substr(32);  // past the header's date of last update
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// A rebuild stopped at any step leaves the table's name holding the whole old table or the
// whole new one, and an earlier backup as it was until the new table is in place; the next
// run clears what was left (or completes the backup) and can rebuild again.
TEST_F(Rebuild, KilledAtAnyStepLeavesTheTableWhole) {
  using platform::FileOp;
  struct Stop {
    FileOp op;
    const char* file;
    int nth;  // stop at the nth time the operation reaches the file
    bool new_table_expected;
    bool ahead = false;  // records made ahead on other threads
  };
  const char* const staging = "CADDIV.dbf.kovnew";
  const char* const half_backup = "CADDIV.bak.kovbak";
  const Stop stops[] = {{FileOp::Write, staging, 2, false},       {FileOp::Write, staging, 3, false},
                        {FileOp::Write, staging, 2, false, true}, {FileOp::Flush, staging, 1, false},
                        {FileOp::Flush, staging, 2, false},       {FileOp::Link, "temp9.dbf", 1, false},
                        {FileOp::Link, half_backup, 1, false},    {FileOp::Rename, staging, 1, false},
                        {FileOp::Rename, half_backup, 1, true},   {FileOp::Rename, half_backup, 1, true, true}};
  const fs::path bak = dir.path / "CADDIV.bak";
  for (const Stop& s : stops) {
    SCOPED_TRACE(std::string(s.file) + " op " + std::to_string(static_cast<int>(s.op)) + " " + std::to_string(s.nth) +
                 (s.ahead ? " ahead" : ""));
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_old(table, 5000);
    std::ofstream(bak) << "an earlier backup";
    std::string old_bytes = bytes_of(table);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::set_file_fault_probe(testing_support::fault_at(s.op, s.file, s.nth, testing_support::kStopHere));
      driver::RebuildRequest r = request_for(dir.path);
      if (s.ahead) {
        r.prefill_workers = 2;
        r.parallel_min_records = 0;
      }
      (void)driver::rebuild_table(r);
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(bytes_of(bak), "an earlier backup");
    if (s.new_table_expected) {
      EXPECT_NE(bytes_of(table), old_bytes);
      EXPECT_EQ(platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly)->reccount(), 5000);
    } else {
      EXPECT_EQ(bytes_of(table), old_bytes);
    }

    // What is deleted is told, for the journal; a backup named is not a file deleted.
    std::vector<fs::path> expected_removed;
    if (fs::exists(driver::staging_path(table))) expected_removed.push_back(driver::staging_path(table));
    if (!s.new_table_expected && fs::exists(driver::backup_staging_path(bak)))
      expected_removed.push_back(driver::backup_staging_path(bak));
    std::vector<fs::path> removed;
    clear_leftovers(table, bak, &removed);
    EXPECT_EQ(removed, expected_removed);
    EXPECT_FALSE(fs::exists(driver::staging_path(table)));
    EXPECT_FALSE(fs::exists(driver::backup_staging_path(bak)));
    EXPECT_EQ(bytes_of(bak), "an earlier backup") << "a backup never replaces a file";
    if (s.new_table_expected) {
      EXPECT_EQ(bytes_of(dir.path / "CADDIV.b01"), old_bytes) << "the backup the killed rebuild had made";
      continue;
    }
    EXPECT_FALSE(fs::exists(dir.path / "CADDIV.b01"));
    driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_EQ(bytes_of(bak), "an earlier backup");
    EXPECT_EQ(bytes_of(dir.path / "CADDIV.b01"), old_bytes);
  }
}

TEST_F(Rebuild, FailedStepsLeaveTheOldTableAndSayWhy) {
  const fs::path bak = dir.path / "CADDIV.bak";
  using platform::FileOp;
  using Failing = testing_support::FailingStep;
  // The swap's rename, the old records' second name, the new table's last flush.
  for (const Failing& f : {Failing{FileOp::Rename, "CADDIV.dbf.kovnew", 1}, Failing{FileOp::Link, "temp9.dbf", 1},
                           Failing{FileOp::Link, "CADDIV.bak.kovbak", 1}, Failing{FileOp::Flush, "CADDIV.dbf.kovnew", 2}}) {
    SCOPED_TRACE(f.name());
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_old(table, 50);
    std::ofstream(bak) << "an earlier backup";
    std::string old_bytes = bytes_of(table);
    platform::set_file_fault_probe(f.probe(EIO));
    driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
    platform::set_file_fault_probe(nullptr);
    EXPECT_FALSE(o.done);
    EXPECT_NE(o.reason.find(cp437<"Näo foi possível">), std::string::npos) << o.reason;
    EXPECT_EQ(bytes_of(table), old_bytes);
    EXPECT_EQ(bytes_of(bak), "an earlier backup");
    EXPECT_FALSE(fs::exists(driver::staging_path(table)));
    EXPECT_FALSE(fs::exists(driver::backup_staging_path(bak)));
    EXPECT_EQ(platform::rt().areas.table(1), nullptr);
    EXPECT_EQ(platform::rt().areas.table(2), nullptr);
  }
}

// The backup takes its name after the swap: when that fails, the new table is in place, the
// operator is told, and the next run names the backup.
TEST_F(Rebuild, ABackupNotNamedAfterTheSwapIsNamedByTheNextRun) {
  const fs::path bak = dir.path / "CADDIV.bak";
  write_old(table, 50);
  std::ofstream(bak) << "an earlier backup";
  std::string old_bytes = bytes_of(table);
  platform::set_file_fault_probe(testing_support::fault_at(platform::FileOp::Rename, "CADDIV.bak.kovbak", 1, EIO));
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  platform::set_file_fault_probe(nullptr);
  EXPECT_TRUE(o.done);
  EXPECT_NE(o.reason.find(cp437<"Näo foi possível renomear">), std::string::npos) << o.reason;
  EXPECT_NE(bytes_of(table), old_bytes);
  EXPECT_EQ(bytes_of(driver::backup_staging_path(bak)), old_bytes);
  EXPECT_EQ(clear_leftovers(table, bak), dir.path / "CADDIV.b01");
  EXPECT_EQ(bytes_of(bak), "an earlier backup");
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b01"), old_bytes);
  EXPECT_FALSE(fs::exists(driver::backup_staging_path(bak)));
}

// The backup's rename happened but the directory could not be flushed after it: the
// operator is told, and the backup is known under the name it took (the undo finds it there).
TEST_F(Rebuild, ABackupRenamedWhoseDirectoryCannotBeFlushedKeepsItsName) {
  write_old(table, 50);
  std::string old_bytes = bytes_of(table);
  const fs::path half = driver::backup_staging_path(dir.path / "CADDIV.bak");
  platform::set_file_fault_probe([&](platform::FileOp op, const fs::path& p) {
    bool after_backup = !fs::exists(driver::staging_path(table)) && !fs::exists(half);
    return op == platform::FileOp::Flush && p == dir.path && after_backup ? EIO : 0;
  });
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  platform::set_file_fault_probe(nullptr);
  EXPECT_TRUE(o.done);
  EXPECT_NE(o.reason.find(cp437<"Näo foi possível gravar no disco o diretório">), std::string::npos) << o.reason;
  EXPECT_EQ(o.backup, dir.path / "CADDIV.bak");
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.bak"), old_bytes);
}

// An earlier backup spelled CADDIV.BAK: the backup in the making of a rebuild whose backup
// could not take its name after the swap is where the next run looks for it (beside the
// series' first name as on disk), and takes the name the plan had chosen.
TEST_F(Rebuild, ABackupInTheMakingIsFoundBesideTheSeriesAsSpelledOnDisk) {
  write_old(table, 50);
  std::ofstream(dir.path / "CADDIV.BAK") << "an earlier backup";
  std::string old_bytes = bytes_of(table);
  driver::RebuildRequest r = request_for(dir.path);
  r.backup = dir.path / "CADDIV.b01";  // as the run's plan chooses it
  r.backup_chosen = true;
  platform::set_file_fault_probe([](platform::FileOp op, const fs::path& p) {
    return op == platform::FileOp::Rename && p.extension() == ".kovbak" ? EIO : 0;
  });
  driver::RebuildOutcome o = driver::rebuild_table(r);
  platform::set_file_fault_probe(nullptr);
  ASSERT_TRUE(o.done) << o.reason;
  // The next run's plan names the series by its first name found on disk.
  const fs::path series = platform::find_file(platform::from_native(dir.path / "CADDIV.bak")).path;
  EXPECT_EQ(clear_leftovers(table, series), dir.path / "CADDIV.b01");
  EXPECT_TRUE(bytes_of(dir.path / "CADDIV.b01") == old_bytes);
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.BAK"), "an earlier backup");
  for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_NE(e.path().extension(), ".kovbak") << e.path();
}

// A backup takes the first free name of CADDIV.bak, CADDIV.b01, ...: the operator's own
// file under one of them, and every earlier backup, stay as they were.
TEST_F(Rebuild, ABackupNeverReplacesAFile) {
  std::ofstream(dir.path / "caddiv.BAK") << "the operator's own notes.";  // the same name in another case
  std::ofstream(dir.path / "CADDIV.b01") << "an earlier backup";
  write_old(table, 20);
  std::string first = bytes_of(table);
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(o.backup, dir.path / "CADDIV.b02");
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b02"), first);
  std::string second = bytes_of(table);
  o = driver::rebuild_table(request_for(dir.path));
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(o.backup, dir.path / "CADDIV.b03");
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b03"), second);
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b02"), first);
  EXPECT_EQ(bytes_of(dir.path / "caddiv.BAK"), "the operator's own notes.");
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.b01"), "an earlier backup");
  EXPECT_FALSE(fs::exists(dir.path / "CADDIV.bak"));
}

// The backup's name is taken before the table is touched: the name the plan chose, or, when
// that was taken meanwhile, the first free one; with every name of the series taken the table
// is not rebuilt at all, and every file stays as it was.
TEST_F(Rebuild, TheBackupTakesTheChosenNameOrTheFirstFreeOneOrTheTableStays) {
  struct Case {
    const char* chosen;    // nullptr: none chosen
    int taken;             // names of the series already taken, from CADDIV.bak on
    bool taken_chosen;     // the chosen name was taken meanwhile
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {{"CADDIV.b02", 0, false, "CADDIV.b02"},
                        {"CADDIV.b02", 0, true, "CADDIV.bak"},
                        {"CADDIV.b02", 2, true, "CADDIV.b03"},
                        {nullptr, platform::kBackupNames, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen ? c.chosen : "none") + " " + std::to_string(c.taken));
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_old(table, 20);
    const std::string old_bytes = bytes_of(table);
    for (int k = 0; k < c.taken; ++k) std::ofstream(platform::backup_name_at(dir.path / "CADDIV.bak", k)) << "taken";
    if (c.taken_chosen) std::ofstream(dir.path / c.chosen) << "taken";
    driver::RebuildRequest r = request_for(dir.path);
    if (c.chosen) {
      r.backup = dir.path / c.chosen;
      r.backup_chosen = true;
    }
    driver::RebuildOutcome o = driver::rebuild_table(r);
    if (!c.expected) {
      EXPECT_FALSE(o.done);
      EXPECT_NE(o.reason.find("nenhum nome livre"), std::string::npos) << o.reason;
      EXPECT_EQ(bytes_of(table), old_bytes);
      EXPECT_FALSE(fs::exists(driver::staging_path(table)));
      EXPECT_FALSE(fs::exists(dir.path / "temp9.dbf"));
      continue;
    }
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_EQ(o.backup, dir.path / c.expected);
    EXPECT_EQ(bytes_of(dir.path / c.expected), old_bytes);
    if (c.taken_chosen) {
      EXPECT_EQ(bytes_of(dir.path / c.chosen), "taken");
    }
  }
}

// A table that is a symbolic link to a file outside the register is not rebuilt: the file it
// points to keeps its bytes and mode, the link stays, and no second name is made.
TEST_F(Rebuild, ATableThatIsALinkIsLeftAlone) {
  ScratchDir outside("rebuild-outside");
  const fs::path target = outside.path / "alheio.dbf";
  write_old(target, 10);
  ::chmod(target.c_str(), 0444);
  std::string old_bytes = bytes_of(target);
  fs::create_symlink(target, table);
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  EXPECT_FALSE(o.done);
  EXPECT_NE(o.reason.find(cp437<"é um link simbólico">), std::string::npos) << o.reason;
  EXPECT_EQ(bytes_of(target), old_bytes);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(table)));
  for (const char* name : {"temp9.dbf", "CADDIV.bak", "CADDIV.dbf.kovnew", "CADDIV.bak.kovbak"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / name))) << name;
}

// The rebuilt table, and a backup made as a copy, keep the owner (where the process may set
// it: the superuser), the group and every permission bit of the old table.
TEST_F(Rebuild, TheRebuiltTableKeepsOwnerGroupAndEveryPermissionBit) {
  const bool root = ::geteuid() == 0;
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "copies");
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_old(table, 30);
    struct stat old {};
    if (root) {
      ASSERT_EQ(::chown(table.c_str(), testing_support::kUnprivilegedId, testing_support::kUnprivilegedId), 0);
    }
    ASSERT_EQ(::chmod(table.c_str(), 02664), 0);
    ASSERT_EQ(::stat(table.c_str(), &old), 0);
    platform::set_file_fault_probe(
        [links](platform::FileOp op, const fs::path&) { return !links && op == platform::FileOp::Link ? EPERM : 0; });
    driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
    platform::set_file_fault_probe(nullptr);
    ASSERT_TRUE(o.done) << o.reason;
    for (const char* name : {"CADDIV.dbf", "CADDIV.bak", "temp9.dbf"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir.path / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07777, old.st_mode & 07777) << name;
      EXPECT_EQ(st.st_gid, old.st_gid) << name;
      if (root) {
        EXPECT_EQ(st.st_uid, testing_support::kUnprivilegedId) << name;
      }
    }
  }
}

// Where links are refused the second names are copies, with the old file's access.
TEST_F(Rebuild, CopiesWhereTheFileSystemHasNoLinks) {
  write_old(table, 40);
  ::chmod(table.c_str(), 0600);
  std::string old_bytes = bytes_of(table);
  platform::set_file_fault_probe([](platform::FileOp op, const fs::path&) { return op == platform::FileOp::Link ? EPERM : 0; });
  driver::RebuildOutcome o = driver::rebuild_table(request_for(dir.path));
  platform::set_file_fault_probe(nullptr);
  ASSERT_TRUE(o.done) << o.reason;
  for (const char* name : {"temp9.dbf", "CADDIV.bak", "CADDIV.dbf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(st.st_nlink, 1u) << name;
  }
  EXPECT_EQ(bytes_of(dir.path / "CADDIV.bak"), old_bytes);
}

// A full disk: the file-size limit of a child process stops the new table half-way. The
// standard handler's Quit ends the child; the old table is whole and no staging file stays.
TEST_F(Rebuild, FullDiskLeavesTheOldTable) {
  write_old(table, 20000);
  std::string old_bytes = bytes_of(table);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(old_bytes.size() / 2), static_cast<rlim_t>(old_bytes.size() / 2)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    platform::rt().error_handler = [](const platform::RuntimeError&) { return platform::ErrorChoice::Quit; };
    try {
      (void)driver::rebuild_table(request_for(dir.path));
    } catch (const platform::QuitProgram&) {
      ::_exit(7);
    }
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(bytes_of(table), old_bytes);
  EXPECT_FALSE(fs::exists(driver::staging_path(table)));
  EXPECT_FALSE(fs::exists(dir.path / "CADDIV.bak"));
}


// A fill whose evaluation fails on every second record: the operator is asked once. A Default
// holds for the same fill's later errors in this rebuild, which are counted and reported;
// Quit ends the program with the old table whole. Under each box the progress row tells the
// records done before the one that failed, not those of its last tick.
TEST_F(Rebuild, OneDefaultAnswersTheSameFillsLaterErrors) {
  for (platform::ErrorChoice answer : {platform::ErrorChoice::Default, platform::ErrorChoice::Quit}) {
    SCOPED_TRACE(static_cast<int>(answer));
    for (const char* f : {"CADDIV.dbf", "CADDIV.bak", "temp9.dbf"}) fs::remove(dir.path / f);
    write_old(table, 30);
    std::string old_bytes = bytes_of(table);
    int asked = 0;
    screen::ProgressRow row("CADDIV");
    std::vector<std::int64_t> shown_under_box;
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      ++asked;
      EXPECT_EQ(row.total(), 30);
      shown_under_box.push_back(row.done());
      EXPECT_TRUE(e.can_default);
      return answer;
    };
    driver::RebuildRequest r = request_for(dir.path);
    r.progress = &row;
    r.fills = driver::fills_of_texts({"CODIGO", "nome", "100 / (CODIGO % 2)", "venc", "\"X\" + STR(1 / (CODIGO % 3), 1)"});
    if (answer == platform::ErrorChoice::Quit) {
      EXPECT_THROW((void)driver::rebuild_table(r), platform::QuitProgram);
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(bytes_of(table), old_bytes);
      EXPECT_FALSE(fs::exists(driver::staging_path(table)));
      continue;
    }
    driver::RebuildOutcome o = driver::rebuild_table(r);
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_EQ(asked, 2);                                            // once for each of the two failing fills
    EXPECT_EQ(shown_under_box, (std::vector<std::int64_t>{1, 2}));  // records 2 and 3 failed
    EXPECT_EQ(driver::describe_losses(o.losses),
              (std::vector<std::string>{"NOME: 30 cortados", cp437<"VALOR: 15 com erro na expressäo (valor padräo)">,
                                        cp437<"OBS: 10 com erro na expressäo (valor padräo)">}));
    auto t = platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly);
    t->go_to(1);
    EXPECT_EQ(t->raw(2), "     100.000");
    t->go_to(2);
    EXPECT_EQ(t->raw(2), "       0.000");
    EXPECT_EQ(t->raw(0), "     2");
  }
}

// A write of the new table that fails while the rebuild's fills are answered (a Default given
// to one fill's error already) goes to the operator's box with Retry, not to that fill's
// answer, on the path where a fill must stay on the table's thread beside the workers: the
// half written records are written again, every record is in the table once, the fill's
// later errors still take the default without a box, and the handler is the operator's again
// when the rebuild is over.
TEST_F(Rebuild, AWriteFailingBesideAFillsDefaultIsAskedAndRedoneWhole) {
  const int n = 30000;  // two chunks of records, each written in one piece
  driver::RebuildRequest r = request_for(dir.path);
  r.fills = driver::fills_of_texts({"CODIGO", "nome", "100 / (CODIGO % 2)", "venc", "IIF(TYPE(\"NOME\") = \"C\", \"S\", \"N\")"});
  r.prefill_workers = 3;
  r.parallel_min_records = 0;
  std::vector<std::string> asked;
  platform::rt().error_handler = [&](const platform::RuntimeError& e) {
    asked.push_back(e.subsystem + "/" + std::to_string(e.code));
    return e.can_retry ? platform::ErrorChoice::Retry : platform::ErrorChoice::Default;
  };
  // The same rebuild without the fault first: what the table must hold.
  write_old(table, n);
  driver::RebuildOutcome plain = driver::rebuild_table(r);
  ASSERT_TRUE(plain.done) << plain.reason;
  const std::string expected = bytes_of(table);
  ASSERT_EQ(asked.size(), 1u);
  const std::string fill_error = asked[0];

  for (const char* f : {"CADDIV.dbf", "CADDIV.bak", "temp9.dbf"}) fs::remove(dir.path / f);
  write_old(table, n);
  asked.clear();
  const fs::path staging = driver::staging_path(table);
  bool fired = false;
  platform::set_file_fault_probe([&](platform::FileOp op, const fs::path& p) {
    // The first write into the new table after the fill's Default: the first chunk's records.
    if (fired || op != platform::FileOp::Write || asked.empty() || p.filename() != staging.filename()) return 0;
    fired = true;
    return platform::kShortWrite;
  });
  driver::RebuildOutcome o = driver::rebuild_table(r);
  platform::set_file_fault_probe(nullptr);
  ASSERT_TRUE(fired);
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(o.records, n);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], fill_error);
  EXPECT_EQ(asked[1], "DBF/1011");  // the write, with Retry
  EXPECT_EQ(bytes_of(table), expected);
  EXPECT_EQ(driver::describe_losses(o.losses), driver::describe_losses(plain.losses));
  EXPECT_EQ(driver::describe_losses(o.losses),
            (std::vector<std::string>{"NOME: 30000 cortados", cp437<"VALOR: 15000 com erro na expressäo (valor padräo)">}));

  // The handler is the operator's again.
  platform::RuntimeError e;
  e.can_default = true;
  EXPECT_EQ(platform::report_error(e), platform::ErrorChoice::Default);
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace

namespace {

// The records of a table file: the bytes after its header.
std::string records_of(const fs::path& p) {
  std::string b = bytes_of(p);
  std::size_t header = static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8);
  return b.substr(header);
}

}  // namespace

// A table refilled by field names (the password and printers tables) gets exactly what the
// append-from service gives: a stored number that is none ("****.**") stays asterisks in a
// wider field instead of becoming a zero nobody stored, a memo field stays blank, a
// namesake of another type stays blank, and the losses counted are the same.
TEST_F(Rebuild, RefillByNamesIsTheAppendFromCopy) {
  const Structure old_s = {
      {"PASS", 'C', 6, 0}, {"VALOR", 'N', 8, 2}, {"OBS", 'M', 10, 0}, {"NACE", 'N', 1, 0}, {"NOME", 'C', 8, 0}};
  const Structure new_s = {
      {"pass", 'C', 4, 0}, {"valor", 'N', 10, 2}, {"obs", 'M', 10, 0}, {"nace", 'C', 1, 0}, {"nome", 'C', 8, 0}};
  auto write = [&](const fs::path& p) {
    sample::TableWriter w(p, old_s);
    w.raw(0, "abc123");
    w.raw(1, " ****.**");
    w.raw(2, "         7");
    w.raw(3, "1");
    w.raw(4, "Ana     ");
    w.add(false);
    w.raw(0, "zz    ");
    w.raw(1, "   12.50");
    w.raw(2, "        12");
    w.raw(3, "2");
    w.raw(4, "        ");
    w.add(true);
  };
  write(table);
  driver::RebuildRequest r;
  r.table = table;
  r.layout = new_s;
  r.by_name = true;
  driver::RebuildOutcome o = driver::rebuild_table(r);
  ASSERT_TRUE(o.done) << o.reason;

  fs::path source = dir.path / "SOURCE.dbf", appended = dir.path / "APPENDED.dbf";
  write(source);
  platform::DBCREATE(platform::from_native(appended), new_s);
  platform::DBUSEAREA(false, {}, platform::from_native(appended));
  platform::AppendReport a = platform::DBAPP_(platform::from_native(source));
  platform::DBCLOSEALL();

  EXPECT_EQ(records_of(table), records_of(appended));
  EXPECT_NE(records_of(table).find("abc1**********          "), std::string::npos);
  EXPECT_EQ(driver::describe_losses(o.losses), (std::vector<std::string>{"PASS: 1 cortados", cp437<"VALOR: 1 ilegíveis">}));
  EXPECT_EQ(a.source_losses[1].unreadable, 1);
}

// Edited fills evaluated on this thread, on the workers over chunks of old records, and with
// one fill that must stay on this thread (a macro) beside the others, give the same table to
// the byte, the same losses and the same error boxes for the same records with the same
// answer: on a table with every field type, deleted records, unreadable stored values, values
// too large for their fields and a fill that fails on one record in the middle.
TEST_F(Rebuild, EditedFillsGiveTheSameTableOnEveryThread) {
  const Structure old_s = {{"CODIGO", 'N', 6, 0}, {"NOME", 'C', 20, 0}, {"VALOR", 'N', 10, 2}, {"VENC", 'D', 8, 0},
                           {"PAGO", 'L', 1, 0},   {"OBS", 'M', 10, 0},  {"PROC", 'C', 8, 0}};
  const Structure new_s = {{"CODIGO", 'N', 6, 0},  {"NOME", 'C', 12, 0}, {"ANO", 'N', 4, 0},  {"VENC", 'D', 8, 0},
                           {"APAGAR", 'C', 1, 0},  {"VALOR", 'N', 7, 2}, {"PROC", 'N', 8, 0}, {"PAGO", 'L', 1, 0},
                           {"RESUMO", 'C', 16, 0}, {"QUOTA", 'N', 8, 3}};
  const int n = 40000;
  auto fill = [&](const fs::path& p) {
    sample::TableWriter w(p, old_s);
    for (int i = 1; i <= n; ++i) {
      w.number(0, i);
      w.text(1, i % 11 == 0 ? "  ana maria de souza e silva" : "  jose " + std::to_string(i));
      if (i % 997 == 0) w.raw(2, "   ***.**");                // no number: unreadable
      else w.number(2, i % 13 == 0 ? 9999.5 + i : i * 1.25);  // some too large for N(7,2)
      if (i % 501 == 0) w.raw(3, "2023x101");
      else w.date(3, 1990 + i % 40, 1 + i % 12, 1 + i % 28);
      w.raw(4, i % 3 == 0 ? "T" : i % 3 == 1 ? "F" : " ");
      w.raw(5, "         " + std::to_string(i % 10));
      w.text(6, i % 17 == 0 ? "12a" : std::to_string(i * 7));
      w.add(i % 9 == 0);
    }
  };
  const std::vector<std::string> on_workers = {"CODIGO + 1",
                                               "UPPER(TRIM(NOME))",
                                               "YEAR(VENC)",
                                               "VENC + 30",
                                               "IIF(DELETED(), \"S\", \"N\")",
                                               "VALOR * 1.1",
                                               "VAL(PROC)",
                                               "PAGO",
                                               "LEFT(ATUAL->NOME, 4) + STR(ATUAL->ANO, 4) + DTOS(ATUAL->VENC)",
                                               "100 / (CODIGO - 20000)"};
  std::vector<std::string> mixed = on_workers;
  mixed[1] = "UPPER(TRIM(&CAMPO))";
  platform::rt().vars.set("CAMPO", platform::Value(std::string("NOME")));
  struct Result {
    std::string bytes;
    std::vector<std::string> errors;
    std::int64_t prefilled = 0;
  };
  Result results[3];
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    fs::path sub = dir.path / ("mode" + std::to_string(mode));
    fs::create_directories(sub);
    fill(sub / "CADDIV.dbf");
    Result& res = results[mode];
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      platform::dbf::Table* old_table = platform::rt().areas.table(2);
      res.errors.push_back(std::to_string(old_table ? old_table->recno() : -1) + " " + e.message());
      return platform::ErrorChoice::Default;
    };
    const std::vector<std::string>& slots = mode == 2 ? mixed : on_workers;
    driver::RebuildRequest r;
    r.table = sub / "CADDIV.dbf";
    r.layout = new_s;
    r.fills = driver::fills_of_texts(slots);
    r.prefill_workers = mode == 0 ? 0 : 3;
    r.parallel_min_records = 0;
    driver::RebuildOutcome o = driver::rebuild_table(r);
    ASSERT_TRUE(o.done) << o.reason;
    ASSERT_EQ(o.records, n);
    res.prefilled = o.prefilled;
    res.bytes = bytes_of(r.table);
    for (const auto& l : driver::describe_losses(o.losses)) res.bytes += "\n" + l;
  }
  EXPECT_EQ(results[0].bytes, results[1].bytes);
  EXPECT_EQ(results[0].bytes, results[2].bytes);
  EXPECT_EQ(results[0].errors, results[1].errors);
  EXPECT_EQ(results[0].errors, results[2].errors);
  ASSERT_EQ(results[0].errors.size(), 1u);  // one box; Default answers the fill's later errors
  EXPECT_EQ(results[0].errors[0].substr(0, 6), "20000 ");
  EXPECT_EQ(results[0].prefilled, 0);
  EXPECT_GT(results[1].prefilled, n * 9 / 10);  // the workers made nearly all of them whole
  for (const char* loss : {"VALOR: ", "grandes demais", cp437<"ilegíveis">, "NOME: "})
    EXPECT_NE(results[0].bytes.find(loss), std::string::npos) << loss;
}

// A fill that must stay on the table's thread (TYPE() looks a name up) sees the old record it
// is completing in whatever way it reads it, beside fills made on the workers: the same bytes
// as the value path gives for every field. One that reads nothing of the old record too.
TEST_F(Rebuild, AFillLeftToTheTablesThreadSeesTheOldRecordItReads) {
  const Structure old_s = {{"CODIGO", 'N', 6, 0}, {"NOME", 'C', 10, 0}};
  const Structure new_s = {{"CODIGO", 'N', 6, 0}, {"RESUMO", 'C', 12, 0}};
  platform::rt().vars.set("M", platform::Value(std::string("LEFT(NOME, 5)")));
  const char* cases[] = {
      "TYPE('NOME') + STR(RECNO(), 6)",
      "TYPE('NOME') + LEFT(NOME, 5)",
      "TYPE('NOME') + LEFT(VELHO->NOME, 5)",
      "TYPE('NOME') + IIF(DELETED(), 'D', 'V')",
      "TYPE('NOME') + VELHO->(STR(RECNO(), 6))",
      "TYPE('NOME') + &M",
      "TYPE('NOME') + 'nada'",
  };
  const int n = 3000;
  for (const char* fill : cases) {
    SCOPED_TRACE(fill);
    std::string results[2];
    for (int mode = 0; mode < 2; ++mode) {
      fs::path table = numbered_table(dir.path / std::to_string(mode), old_s, n, 7);
      // The value path alone, or the workers too.
      driver::RebuildOutcome o = rebuild_on_path(table, new_s, driver::fills_of_texts({"CODIGO", fill}), mode == 1 ? 2 : 0);
      ASSERT_TRUE(o.done) << o.reason;
      results[mode] = bytes_of(table);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// A fill that reads no record (here TYPE() of a name) gives every record what it gives on the
// table's thread at that record's turn, on every path, also when what the name means changes
// in the middle of the table: the operator's box for another fill's error, at record 5000,
// makes XYZ a setting. The fill before the failing one still says "not yet" for record 5000,
// the one after it already says so. A change that leaves what the fills give as it was keeps
// the records made whole on the workers.
TEST_F(Rebuild, AFillThatReadsNoRecordFollowsAChangeOfNamesMidTable) {
  // Wide old records: a chunk holds a few thousand, so that the change comes with chunks made
  // ahead after the one it is met in.
  const Structure old_s = {{"CODIGO", 'N', 6, 0}, {"NOME", 'C', 250, 0}};
  const Structure new_s = {{"CODIGO", 'N', 6, 0}, {"ANTES", 'C', 1, 0}, {"VALOR", 'N', 8, 0}, {"DEPOIS", 'C', 1, 0}};
  const char* known = "IIF(TYPE('XYZ') = 'N', 'S', 'N')";
  const std::vector<driver::Fill> fills = driver::fills_of_texts({"CODIGO", known, "100 / (CODIGO - 5000)", known});
  const int n = 30000;
  struct Case {
    const char* set;  // the setting the box makes
    char after;       // what the fills give from then on
  };
  for (const Case& c : {Case{"XYZ", 'S'}, Case{"OUTRA", 'N'}}) {
    std::string results[3];
    for (int path = 0; path < 3; ++path) {
      SCOPED_TRACE(std::string(c.set) + " path " + std::to_string(path));
      platform::rt().vars.erase("XYZ");
      platform::rt().vars.erase("OUTRA");
      int asked = 0;
      platform::rt().error_handler = [&](const platform::RuntimeError&) {
        ++asked;
        platform::rt().vars.set(c.set, platform::Value(1));
        return platform::ErrorChoice::Default;
      };
      fs::path table = numbered_table(dir.path / std::to_string(path), old_s, n, 1);
      driver::RebuildOutcome o = rebuild_on_path(table, new_s, fills, path);
      ASSERT_TRUE(o.done) << o.reason;
      EXPECT_EQ(asked, 1);
      if (path == 2 && c.after == 'N') {
        EXPECT_EQ(o.prefilled, n);
      }
      auto t = platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly);
      ASSERT_EQ(t->reccount(), n);
      int wrong = 0;
      for (int i = 1; i <= n; ++i) {
        t->go_to(i);
        wrong += t->raw(1) != std::string(1, i > 5000 ? c.after : 'N');
        wrong += t->raw(3) != std::string(1, i >= 5000 ? c.after : 'N');
      }
      EXPECT_EQ(wrong, 0);
      results[path] = bytes_of(table);
    }
    EXPECT_TRUE(results[0] == results[1]);
    EXPECT_TRUE(results[0] == results[2]);
  }
  platform::rt().vars.erase("XYZ");
  platform::rt().vars.erase("OUTRA");
}

// While its fields are filled the new record is not deleted yet, on every path: the deletion
// mark is carried over from the old record once the record is complete.
TEST_F(Rebuild, TheNewRecordIsNotDeletedWhileItsFieldsAreFilled) {
  const Structure old_s = {{"CODIGO", 'N', 6, 0}, {"NOME", 'C', 10, 0}};
  const Structure new_s = {{"CODIGO", 'N', 6, 0}, {"MARCA", 'C', 2, 0}};
  const char* cases[] = {
      "IIF(ATUAL->(DELETED()), 'S', 'N')",                                     // made on the workers
      "IIF(TYPE('NOME') = 'C', '', '?') + IIF(ATUAL->(DELETED()), 'S', 'N')",  // on the table's thread
  };
  const int n = 3000;
  for (const char* fill : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(fill) + " mode " + std::to_string(mode));
      fs::path table = numbered_table(dir.path / std::to_string(mode), old_s, n, 1);
      driver::RebuildOutcome o = rebuild_on_path(table, new_s, driver::fills_of_texts({"CODIGO", fill}), mode);
      ASSERT_TRUE(o.done) << o.reason;
      auto t = platform::dbf::open_table(table, platform::dbf::OpenMode::ReadOnly);
      ASSERT_EQ(t->reccount(), n);
      int wrong = 0;
      for (int i = 1; i <= n; ++i) {
        t->go_to(i);
        wrong += t->deleted() != (i % 5 == 0) || t->raw(1) != "N ";
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// VAL of a text field counts, per field, the texts it did not read whole and the blank ones,
// with their first records, the same on every path: the value path, this thread, the workers
// (with only VAL and with an expression they evaluate beside it) and the dry pass.
TEST_F(Rebuild, TextsValReadsOnlyInPartAreCountedOnEveryPath) {
  const Structure old_s = {{"PROCESSO", 'C', 8, 0}, {"N", 'N', 4, 0}};
  const Structure new_s = {{"PROCESSO", 'N', 8, 0}, {"N", 'N', 5, 0}};
  const char* texts[] = {"12/2019", "ABC", "  15", "", "007"};
  const int rounds = 5000;  // enough records for several chunks on the workers
  auto write = [&](const fs::path& p) {
    sample::TableWriter w(p, old_s);
    for (int i = 0; i < rounds; ++i)
      for (const char* t : texts) {
        w.raw(0, t);
        w.number(1, i % 10);
        w.add(false);
      }
  };
  struct Mode {
    const char* name;
    bool fast;
    int workers;
    const char* second;
  };
  const Mode modes[] = {{"value path", false, 0, "N"},
                        {"this thread", true, 0, "N"},
                        {"workers", true, 2, "N"},
                        {"workers with an expression", true, 2, "N + 1"}};
  const std::string expected = cp437<
      "PROCESSO: 10000 textos lidos só em parte (registros 1, 2, 6 ...), "
      "5000 textos em branco lidos como zero (registros 4, 9, 14 ...)">;
  std::string first_bytes;
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    fs::path sub = dir.path / "texts";
    fs::remove_all(sub);
    fs::create_directories(sub);
    write(sub / "CADDIV.dbf");
    driver::RebuildRequest r;
    r.table = sub / "CADDIV.dbf";
    r.layout = new_s;
    r.fills = driver::fills_of_texts({"VAL(PROCESSO)", m.second});
    r.fast = m.fast;
    r.prefill_workers = m.workers;
    r.parallel_min_records = 0;
    auto dry_old = platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly);
    driver::RebuildOutcome dry = driver::dry_rebuild(r, std::move(dry_old), platform::dbf::discarding_table(new_s, "x"));
    ASSERT_TRUE(dry.done) << dry.reason;
    driver::RebuildOutcome o = driver::rebuild_table(r);
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_EQ(driver::describe_losses(o.losses), std::vector<std::string>{expected});
    EXPECT_EQ(driver::describe_losses(dry.losses), std::vector<std::string>{expected});
    if (m.workers > 0) {
      EXPECT_GT(o.prefilled, 0);
    }
    std::string records = records_of(r.table);
    if (std::string(m.second) == "N") {
      if (first_bytes.empty()) first_bytes = records;
      EXPECT_EQ(records, first_bytes);
    }
    // The values are what VAL gives: 12, 0, 15, 0, 7.
    auto t = platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly);
    std::string got;
    for (int i = 1; i <= 5; ++i) {
      t->go_to(i);
      got += std::string(t->raw(0)) + "|";
    }
    EXPECT_EQ(got, "      12|       0|      15|       0|       7|");
  }
}

// Fills compiled against the old table as one layout had it, laid over the table opened again
// with another (NOME moved to the end, a text field of its width where it was): every fill
// reads its field by name, on the value path, the fast path and the workers.
TEST_F(Rebuild, FillsCompiledAgainstAnotherLayoutReadTheirFieldsByName) {
  fs::path seen = dir.path / "VISTO.dbf";
  { sample::TableWriter w(seen, kOld); }
  auto& areas = h.rt->areas;
  areas.select(2);
  ASSERT_TRUE(platform::DBUSEAREA(false, {}, platform::from_native(seen), "VELHO"));
  const std::vector<driver::Fill> fills = driver::compile_fills({"CODIGO", "NOME", "VALOR", "VENC", "TRIM(NOME) + '*'"});
  areas.close_all();

  const Structure moved = {
      {"CODIGO", 'N', 5, 0}, {"OUTRO", 'C', 20, 0}, {"VALOR", 'N', 10, 2}, {"VENC", 'D', 8, 0}, {"NOME", 'C', 20, 0}};
  constexpr int kRecords = 5000;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode == 0 ? "value path" : mode == 1 ? "fast path" : "workers");
    fs::path sub = dir.path / std::to_string(mode);
    fs::create_directories(sub);
    {
      sample::TableWriter w(sub / "CADDIV.dbf", moved);
      for (int i = 1; i <= kRecords; ++i) {
        w.number(0, i);
        w.text(1, "ERRADO");
        w.date(3, 2020, 1, 1);
        w.text(4, "N" + std::to_string(i));
        w.add(false);
      }
    }
    driver::RebuildOutcome o = rebuild_on_path(sub / "CADDIV.dbf", kNew, fills, mode);
    ASSERT_TRUE(o.done) << o.reason;
    auto t = platform::dbf::open_table(sub / "CADDIV.dbf", platform::dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), kRecords);
    int wrong = 0;
    for (int i = 1; i <= kRecords; ++i) {
      t->go_to(i);
      std::string name = "N" + std::to_string(i);
      if (t->raw(1) != name + std::string(12 - name.size(), ' ') || t->raw(4) != name + "*" + std::string(9 - name.size(), ' '))
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

namespace {

// The digests the rebuild hands to the undo's record, taken while it ran, are those of the new
// table and of its backup as they lie on disk: with deleted records, records made ahead on
// other threads, records the value path completes, no record, the refill by names, a write of
// the new table cut short once and made again, no worker, and padding after the old table's
// end mark. The old table's digest is taken from the records the pass reads. A backup that is a copy (no links on
// the file system) is not the file the old table's digest was read from: that digest vouches
// for nothing there, and the undo's record reads the backup itself.
TEST_F(Rebuild, TheDigestsTakenWhileItRunsAreThoseOfTheNewTableAndItsBackup) {
  struct Case {
    const char* what;
    int records;
    std::vector<std::string> fills;  // empty: by names
    bool fast, cut_once, no_links;
    int workers = 3;
    std::string after = "";  // padding after the old table's end mark
  };
  const std::vector<std::string> copies = {"CODIGO", "nome", "VELHO->VALOR", "venc", ""};
  const std::vector<std::string> expression = {"CODIGO", "UPPER(NOME)", "VALOR * 2", "venc", "TYPE('NOME')"};
  const Case cases[] = {
      {"copies made ahead", 20000, copies, true, false, false},
      {"the value path", 500, copies, false, false, false},
      {"expressions among the copies", 20000, expression, true, false, false},
      {"no record", 0, copies, true, false, false},
      {"by names", 300, {}, true, false, false},
      {"a write cut short once", 20000, copies, true, true, false},
      {"no links", 300, copies, true, false, true},
      {"without workers", 20000, copies, true, false, false, 0},
      {"padding after the end mark", 20000, copies, true, false, false, 3, std::string(5, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    write_old(table, c.records);
    std::ofstream(table, std::ios::binary | std::ios::app) << c.after;
    driver::RebuildRequest r = request_for(dir.path, c.fast);
    r.old_copy.clear();
    if (c.fills.empty()) r.by_name = true;
    else r.fills = driver::fills_of_texts(c.fills);
    r.prefill_workers = c.workers;
    r.parallel_min_records = 0;
    int writes = 0;
    platform::rt().error_handler = [](const platform::RuntimeError& e) {
      return e.can_retry ? platform::ErrorChoice::Retry : platform::ErrorChoice::Quit;
    };
    platform::set_file_fault_probe([&](platform::FileOp op, const fs::path&) {
      if (op == platform::FileOp::Link && c.no_links) return EPERM;
      return op == platform::FileOp::Write && c.cut_once && ++writes == 3 ? platform::kShortWrite : 0;
    });
    driver::RebuildOutcome o = driver::rebuild_table(r);
    platform::set_file_fault_probe(nullptr);
    ASSERT_TRUE(o.done) << o.reason;
    if (c.cut_once) {
      EXPECT_GT(writes, 3);
    }
    const fs::path backup = dir.path / "CADDIV.bak";
    std::optional<platform::FileDigest> made = o.new_table_digest().for_name(table), kept = o.old_table_digest().for_name(backup);
    ASSERT_TRUE(made.has_value());
    platform::FileDigest table_now = platform::digest_file(table), backup_now = platform::digest_file(backup);
    EXPECT_EQ(made->size, table_now.size);
    EXPECT_EQ(made->sha256, table_now.sha256);
    ASSERT_EQ(kept.has_value(), !c.no_links);
    // The old table's records went to its digest as the pass read them (all but those it had
    // no room for while it was behind).
    std::uint64_t record_length = platform::dbf::open_table(backup, platform::dbf::OpenMode::ReadOnly)->record_length();
    EXPECT_LE(o.old_digest->bytes_handed(), static_cast<std::uint64_t>(c.records) * record_length);
    if (c.records > 0) {
      EXPECT_GT(o.old_digest->bytes_handed(), 0u);
    }
    if (!kept) continue;
    EXPECT_EQ(kept->size, backup_now.size);
    EXPECT_EQ(kept->sha256, backup_now.sha256);
  }
}

}  // namespace
