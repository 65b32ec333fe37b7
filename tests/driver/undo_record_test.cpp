// The journal's lines of what an undo needs: written as plain ASCII whatever a name holds,
// read back as written, and a journal edited by hand or cut short read without harm.
#include "driver/undo_record.h"

#include <gtest/gtest.h>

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
