// The journal's lines of what an undo needs: written as plain ASCII whatever a name holds,
// read back as written, and a journal edited by hand or cut short read without harm.
#include "driver/undo_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/test_support.h"

namespace {

using driver::HeaderForm;
using driver::TableHome;
using driver::UndoBlock;
using driver::UndoRun;
using driver::UndoTable;

UndoTable odd_table() {
  UndoTable t;
  t.name = "CADDIV";
  t.home = TableHome::Password;
  t.file = std::string("caddiv 100%\x84\x1b\n.dbf");  // a blank, %, a CP437 letter, control bytes
  t.replaced = true;
  t.backup = "CADDIV.b07";
  t.left = {60420, std::string(64, 'a')};
  t.backup_digest = {58100, std::string(64, 'b')};
  t.records = 236;
  t.before = HeaderForm::Guarded;
  t.after = HeaderForm::Open;
  return t;
}

TEST(UndoRecord, LinesAreAsciiAndReadBackAsWritten) {
  UndoRun run;
  run.undo = true;
  run.started = "2026-12-20 19:40:01";
  for (std::string& d : run.dirs) d = "/srv/São João/dados/";
  const UndoTable t = odd_table();
  std::string journal = "==== kov_adap: início 2026-12-20 19:40:01\n" + driver::undo_run_line(run) + "\n" +
                        driver::undo_table_line(t) + "\n" + driver::undo_end_line() + "\n";
  for (unsigned char c : journal.substr(journal.find("desfazer:")))
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  std::vector<UndoBlock> blocks = driver::read_undo_blocks(journal);
  ASSERT_EQ(blocks.size(), 1u);
  const UndoBlock& b = blocks[0];
  EXPECT_TRUE(b.ended);
  EXPECT_TRUE(b.run.undo);
  EXPECT_EQ(b.run.started, run.started);
  EXPECT_EQ(b.run.dirs[2], run.dirs[2]);
  ASSERT_EQ(b.tables.size(), 1u);
  const UndoTable& r = b.tables[0];
  EXPECT_EQ(r.file, t.file);
  EXPECT_EQ(r.home, t.home);
  EXPECT_EQ(r.backup, t.backup);
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.left, t.left);
  EXPECT_EQ(r.backup_digest, t.backup_digest);
  EXPECT_EQ(r.records, 236);
  EXPECT_EQ(r.before, HeaderForm::Guarded);
  EXPECT_EQ(r.after, HeaderForm::Open);
}

// A later line of the same table stands for it (a table only opened, then rebuilt); lines
// outside a block, broken escapes and numbers, and a block cut short are no harm.
TEST(UndoRecord, AJournalEditedOrCutShortIsReadWithoutHarm) {
  UndoTable opened = odd_table();
  opened.replaced = false;
  opened.backup.clear();
  const std::string journal =
      "  desfazer: tabela nome=LOOSE arquivo=X\n"
      "desfazer: execucao tipo=adaptacao inicio=2026-12-20_19:40:01 dados=%ZZ%4 indices=%\n" +
      driver::undo_table_line(opened) + "\n" + driver::undo_table_line(odd_table()) +
      "\n"
      "  desfazer: tabela nome= arquivo=\n"
      "  desfazer: tabela nome=TABDIV arquivo=TABDIV.dbf registros=12x tamanho=-4 sha256\n"
      "desfazer: fim\n"
      "  desfazer: tabela nome=AFTER arquivo=Y\n"
      "desfazer: execucao tipo=desfazer inicio=2026-12-21_08:00:00\r\n"
      "  desfazer: tabela nome=CUT arquivo=CUT.dbf substituida=sim copia=CUT.bak tam";
  std::vector<UndoBlock> blocks = driver::read_undo_blocks(journal);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].run.dirs[0], "%ZZ%4");
  EXPECT_EQ(blocks[0].run.dirs[1], "%");
  ASSERT_EQ(blocks[0].tables.size(), 2u);
  EXPECT_TRUE(blocks[0].tables[0].replaced) << "the later line of CADDIV stands";
  EXPECT_EQ(blocks[0].tables[1].name, "TABDIV");
  EXPECT_EQ(blocks[0].tables[1].records, -1);
  EXPECT_FALSE(blocks[0].tables[1].left.known());
  EXPECT_FALSE(blocks[1].ended);
  ASSERT_EQ(blocks[1].tables.size(), 1u);
  EXPECT_FALSE(blocks[1].tables[0].left.known()) << "a line cut short carries no digest";
}

}  // namespace

namespace {

// The undo's record of a rebuilt table takes the digests the rebuild took while it ran only
// where the names hold those files unchanged; a file written since, or another file under the
// name, is read as it is now, and a digest of nothing is no digest at all.
TEST(UndoRecord, ADigestTakenEarlierStandsOnlyForTheFileItWasTakenOf) {
  testing_support::ScratchDir dir{"undo_record"};
  const std::filesystem::path table = dir.path / "CADDIV.dbf", backup = dir.path / "CADDIV.bak";
  auto write = [](const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  struct Case {
    const char* what;
    std::function<void()> after;  // what happens to the files after their digests are taken
    bool table_as_taken, backup_as_taken;
  };
  const Case cases[] = {
      {"unchanged", [] {}, true, true},
      {"the table written since", [&] { write(table, "new records, changed"); }, false, true},
      {"another file under the backup's name",
       [&] {
         write(dir.path / "other", "old records");
         std::filesystem::rename(dir.path / "other", backup);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(table, "new records");
    write(backup, "old records");
    // Digests whose values no read gives, so that the record shows which it took.
    platform::TakenDigest t{{{}, 11, std::string(64, 'a')}, platform::identity_at(table)};
    platform::TakenDigest b{{{}, 11, std::string(64, 'b')}, platform::identity_at(backup)};
    c.after();
    UndoTable u = driver::replaced_table("CADDIV", TableHome::Data, table, "CADDIV.bak", HeaderForm::Open, t, b);
    EXPECT_TRUE(u.unreadable.empty()) << u.unreadable;
    EXPECT_EQ(u.left.sha256 == std::string(64, 'a'), c.table_as_taken);
    EXPECT_EQ(u.backup_digest.sha256 == std::string(64, 'b'), c.backup_as_taken);
    EXPECT_TRUE(u.left == driver::digest_of(table) || c.table_as_taken);
    EXPECT_TRUE(u.backup_digest == driver::digest_of(backup) || c.backup_as_taken);
  }
  // Nothing taken: both read.
  UndoTable u = driver::replaced_table("CADDIV", TableHome::Data, table, "CADDIV.bak", HeaderForm::Open);
  EXPECT_TRUE(u.left == driver::digest_of(table));
  EXPECT_TRUE(u.backup_digest == driver::digest_of(backup));
}

}  // namespace
