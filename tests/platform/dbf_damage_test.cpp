// Damaged tables: each is refused with the file and the reason, and nothing is written to
// it; the small oddities of real files are read through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dbf/table.h"
#include "platform/dbf_builder.h"
#include "platform/errors/errors.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;
using testing_support::DbfBuilder;
using testing_support::read_file;

namespace {

// A sound table with a 97-byte header and 10-byte records. It is returned by value, so each case
// spoils its own copy. The record body "abcde 1.5" used throughout fills both fields exactly:
// "abcde" and " 1.5".
DbfBuilder two_fields() { return DbfBuilder().field("NOME", 'C', 5).field("VALOR", 'N', 4, 1); }

// The bytes with a 16-bit value put at an offset of the fixed header.
std::string patched16(std::string b, std::size_t at, unsigned v) {
  // Edits finished bytes instead of using header_len(), because the builder would pad the file up
  // to a larger length and the header would then be telling the truth.
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
  return b;
}

struct DamageTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"dbf_damage"};
  // Built from dir, so it must stay declared after it.
  std::filesystem::path file = dir.path / "DIVATI.dbf";
};

}  // namespace

TEST_F(DamageTest, DamagedFilesAreRefusedWithTheirReasonAndLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // Each row breaks one thing in an otherwise sound table. Cutting at 70 bytes leaves the first
  // descriptor whole (32 + 32 = 64) and six bytes of the second. The count 0xFFFFFFFF times 10
  // wraps to -10 in 32 bits, so a size check done in that width would compare against a small
  // number. The "xyz" tail is shorter than a 10-byte record, so it cannot be one.
  const Case cases[] = {
      {"zero-length", "", "arquivo vazio"},
      {"shorter than a header", two_fields().bytes().substr(0, 20), "truncado"},
      {"cut inside the descriptors", two_fields().bytes().substr(0, 70), "truncado"},
      {"another version", two_fields().version(0x13).bytes(), cp437<"versäo">},
      // Sound tables of another dBASE family are told as such, not as damaged.
      {"Visual FoxPro", two_fields().version(0x30).bytes(), cp437<"näo é uma tabela dBASE III (Visual FoxPro)">},
      {"FoxPro with memo", two_fields().version(0xF5).bytes(), cp437<"näo é uma tabela dBASE III (FoxPro)">},
      {"dBASE IV with memo", two_fields().version(0x8B).bytes(), cp437<"näo é uma tabela dBASE III (dBASE IV com memo)">},
      {"guarded version", two_fields().version(0x04).bytes(), cp437<"versäo">},
      {"count above the records", two_fields().record("abcde 1.5").record_count(2).bytes(), cp437<"número de registros">},
      {"records beyond the count", two_fields().record("abcde 1.5").record("fghij 2.5").record_count(1).bytes(),
       cp437<"número de registros">},
      {"count so large it wraps", two_fields().record("abcde 1.5").record_count(0xFFFFFFFF).bytes(),
       cp437<"número de registros">},
      {"header length too small", two_fields().header_len(40).bytes(), "fora dos limites"},
      {"header length past the end", patched16(two_fields().bytes(), 8, 4000), "truncado"},
      {"descriptors without 0Dh", two_fields().no_terminator().bytes(), "terminador 0Dh"},
      {"widths do not add up", two_fields().record_len(12).bytes(), "larguras"},
      {"record length zero", two_fields().record_len(0).bytes(), "registro"},
      {"unknown type", DbfBuilder().field("A", 'X', 3).bytes(), "tipo desconhecido"},
      {"zero width", DbfBuilder().field("A", 'C', 0).field("B", 'C', 2).bytes(), "largura zero"},
      {"field without a name", DbfBuilder().field("", 'C', 2).bytes(), "sem nome"},
      {"a fragment after the last record", two_fields().record("abcde 1.5").no_end_mark().tail("xyz").bytes(), "fragmento"},
  };
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes; }
    try {
      // Returning normally is the failure here. The lines below it run only when open_table
      // throws.
      dbf::open_table(file);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const platform::RuntimeFault& f) {
      EXPECT_NE(f.error.description.find(c.reason), std::string::npos) << c.what << ": " << f.error.description;
      EXPECT_NE(f.error.filename.bytes().find("DIVATI.dbf"), std::string::npos) << c.what;
      EXPECT_EQ(f.error.operation, "DBUSEAREA");
    }
    // A refused open must leave every byte alone, header included.
    EXPECT_EQ(read_file(file), c.bytes) << c.what << ": the file was changed";
  }
}

// Covers what can sit at the path instead of a readable and writable table: a directory, a pipe,
// nothing, and a file without write permission.
TEST_F(DamageTest, SomethingElseWhereATableShouldBe) {
  std::filesystem::create_directory(file);
  EXPECT_THROW(dbf::open_table(file), platform::RuntimeFault);
  EXPECT_THROW(dbf::open_table(file, dbf::OpenMode::ReadOnly), platform::RuntimeFault);
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // A plain blocking open of a pipe for reading waits until some process opens it for writing, and
  // none does here, so a wrong open would stall the whole run.
  EXPECT_THROW(dbf::open_table(file, dbf::OpenMode::ReadOnly), platform::RuntimeFault);  // and no hang
  std::filesystem::remove(file);
  EXPECT_THROW(dbf::open_table(file), platform::RuntimeFault);  // missing
  two_fields().write(file);
  ::chmod(file.c_str(), 0400);
  // Mode 0400 lets only the owner read, and root is not bound by mode bits. The file therefore
  // changes hands, and the opens run without privileges.
  testing_support::give_to_unprivileged(file);
  // Bit 0: the open for writing was refused with a reason and Retry; bit 1: it opens for reading.
  const int result = testing_support::as_unprivileged([&] {
    int bits = 0;
    try {
      dbf::open_table(file);
    } catch (const platform::RuntimeFault& f) {
      // Opening for writing must fail in a way the user can act on: Retry is offered and the
      // system's reason is given.
      if (f.error.can_retry && !f.error.os_reason.empty()) bits |= 1;
    }
    try {
      dbf::open_table(file, dbf::OpenMode::ReadOnly);
      bits |= 2;
    } catch (const platform::RuntimeFault&) {
    }
    return bits;
  });
  // Both bits, 1 + 2: writing refused properly and reading allowed.
  EXPECT_EQ(result, 3);
}

TEST_F(DamageTest, OdditiesOfRealFilesAreReadThrough) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string bad_date = two_fields().record("abcde 1.5").bytes();
  // Zeroes the three bytes of the last-update date, giving a month and a day of 0.
  bad_date[1] = bad_date[2] = bad_date[3] = 0;
  // States 99 bytes instead of 97. The 0Dh stays at offset 96, two NULs follow it, and the records
  // start where the header says, not right after the terminator.
  std::string early_terminator = two_fields().header_len(32 + 64 + 1 + 2).record("abcde 1.5").bytes();
  const Case cases[] = {
      {"no end mark", two_fields().record("abcde 1.5").no_end_mark().bytes()},
      {"another byte for the end mark", two_fields().record("abcde 1.5").no_end_mark().tail("\x0F").bytes()},
      {"padding after the end mark", two_fields().record("abcde 1.5").tail(std::string("\0\0", 2)).bytes()},
      {"garbage after the NUL of a name",
       DbfBuilder().field_raw_name(std::string("NOME\0ILE", 8), 'C', 5).field("VALOR", 'N', 4, 1).record("abcde 1.5").bytes()},
      {"0Dh before the header length", early_terminator},
      {"lower-case names", DbfBuilder().field("nome", 'C', 5).field("valor", 'N', 4, 1).record("abcde 1.5").bytes()},
      {"an invalid date of last update", bad_date},
      {"a memo table", DbfBuilder().version(0x83).field("NOME", 'C', 5).field("VALOR", 'N', 4, 1).record("abcde 1.5").bytes()},
  };
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes; }
    try {
      auto t = dbf::open_table(file);
      EXPECT_EQ(t->reccount(), 1) << c.what;
      EXPECT_EQ(t->field_index("nome"), 0) << c.what;
      // Names come out in capitals and end at the first NUL, whatever the file holds.
      EXPECT_EQ(t->fields()[0].def.name, "NOME") << c.what;
      EXPECT_EQ(t->get(0).text(), "abcde") << c.what;
      EXPECT_EQ(t->get_number(1), platform::Decimal::of(false, 15, -1)) << c.what;
      // Appending goes after the last counted record, whatever followed it.
      t->append_blank();
      t->put_text(0, "novo");
      t->close();
      // Opening again is the real check on the append: a count that disagreed with the records on
      // disk would be refused, as in the damage cases.
      auto again = dbf::open_table(file);
      EXPECT_EQ(again->reccount(), 2) << c.what;
      // Records are numbered from 1, fields from 0.
      again->go_to(2);
      EXPECT_EQ(again->get(0).text(), "novo ") << c.what;
    } catch (const platform::RuntimeFault& f) {
      ADD_FAILURE() << c.what << ": " << f.error.message();
    }
  }
}

// With no record to stand on, both ends are reported at once, and reading a field gives blanks of
// its full width instead of failing.
TEST_F(DamageTest, AnEmptyTableIsNormal) {
  two_fields().write(file);
  auto t = dbf::open_table(file);
  EXPECT_EQ(t->reccount(), 0);
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->get(0).text(), "     ");
}
