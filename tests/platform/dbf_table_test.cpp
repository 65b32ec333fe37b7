// The table engine: what it writes on disk, what it reads back, how it moves, what it counts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "platform/dbf/header.h"
#include "platform/dbf/table.h"
#include "platform/dbf/work_areas.h"
#include "platform/dbf_builder.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

using namespace platform::number_text::literals;

namespace dbf = platform::dbf;
using platform::Value;
using testing_support::read_file;

namespace {

dbf::Structure sample_layout() {
  return {{"nome", 'C', 10, 0}, {"valor", 'N', 8, 2}, {"data", 'D', 8, 0}, {"pago", 'L', 1, 0}, {"obs", 'M', 10, 0}};
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

struct TableTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"dbf_table"};
  std::filesystem::path file = dir.path / "CADDIV.dbf";
};

}  // namespace

TEST_F(TableTest, NewTableHasTheDbaseIIIFormOnDisk) {
  dbf::create_table(file, {{"nome", 'C', 10, 0}, {"valor", 'N', 8, 2}}, {.language_id = 1, .permissions = -1});
  std::string b = read_file(file);
  ASSERT_EQ(b.size(), 32u + 64 + 1 + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x03);
  platform::Ymd today = platform::ymd_of(platform::today());
  EXPECT_EQ(static_cast<unsigned char>(b[1]), today.year - 1900);
  EXPECT_EQ(b[2], today.month);
  EXPECT_EQ(b[3], today.day);
  EXPECT_EQ(u32(b, 4), 0u);
  EXPECT_EQ(u16(b, 8), 97);
  EXPECT_EQ(u16(b, 10), 19);
  EXPECT_EQ(b[29], 1);
  EXPECT_EQ(b.substr(32, 5), std::string("NOME\0", 5));  // upper case on disk
  EXPECT_EQ(b[32 + 11], 'C');
  EXPECT_EQ(b[32 + 16], 10);
  EXPECT_EQ(b[64 + 17], 2);
  EXPECT_EQ(b[96], '\x0D');
  EXPECT_EQ(b[97], '\x1A');
}

TEST_F(TableTest, WrittenRecordsReadBackWithTheirTypes) {
  dbf::create_table(file, sample_layout());
  EXPECT_TRUE(std::filesystem::exists(dir.path / "CADDIV.dbt"));  // a memo field gets its memo file
  auto d = *platform::date_from_ymd(2023, 12, 31);
  {
    auto t = dbf::open_table(file);
    EXPECT_TRUE(t->eof());
    EXPECT_TRUE(t->bof());
    t->append_blank();
    t->put(0, Value(cp437<"Joäo">));
    t->put(1, Value(1234.567_dec));
    t->put(2, Value(d));
    t->put(3, Value(true));
    t->put(4, Value("         7"));
    t->append_blank();  // a blank record stays blank
    t->append_blank();
    t->put(1, Value(-0.5_dec));
    t->set_deleted(true);
    t->close();
  }
  std::string b = read_file(file);
  std::size_t hl = 32 + 5 * 32 + 1, rl = 1 + 10 + 8 + 8 + 1 + 10;
  ASSERT_EQ(b.size(), hl + 3 * rl + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x83);
  EXPECT_EQ(u32(b, 4), 3u);
  EXPECT_EQ(b.substr(hl, rl), cp437<" Joäo       1234.5720231231T         7">);
  EXPECT_EQ(b.substr(hl + rl, rl), std::string(rl, ' '));
  EXPECT_EQ(b.substr(hl + 2 * rl, rl), "*             -0.50                   ");
  EXPECT_EQ(b.back(), '\x1A');

  auto t = dbf::open_table(file, dbf::OpenMode::ReadOnly);
  EXPECT_EQ(t->reccount(), 3);
  EXPECT_EQ(t->get(0).text(), cp437<"Joäo      ">);
  EXPECT_EQ(t->get(1).number(), 1234.57_dec);
  EXPECT_EQ(t->get(1).num().width, 8);
  EXPECT_EQ(t->get(1).num().decimals, 2);
  EXPECT_EQ(t->get(2).date(), d);
  EXPECT_TRUE(t->get(3).logical());
  EXPECT_EQ(t->get(4).text(), "         7");
  EXPECT_FALSE(t->deleted());
  t->skip(1);
  EXPECT_EQ(t->get(0).text(), std::string(10, ' '));
  EXPECT_EQ(t->get(1).number(), 0);
  EXPECT_TRUE(t->get(2).date().empty());
  EXPECT_FALSE(t->get(3).logical());
  t->skip(1);
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->get_number(1), -0.5_dec);
  for (const auto& l : t->losses()) EXPECT_EQ(l.cut + l.overflow + l.unreadable, 0);
}

TEST_F(TableTest, MovesLikeTheRuntime) {
  dbf::create_table(file, {{"n", 'N', 5, 0}});
  auto t = dbf::open_table(file);
  for (int i = 1; i <= 3; ++i) {
    t->append_blank();
    t->put_number(0, i);
  }
  t->go_top();
  EXPECT_EQ(t->recno(), 1);
  EXPECT_FALSE(t->bof());
  t->skip(-1);  // before the first: bof, on record 1
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recno(), 1);
  t->skip(5);  // past the end: eof, a blank record
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 4);
  EXPECT_EQ(t->get_number(0), 0);
  t->skip(1);
  EXPECT_EQ(t->recno(), 4);
  t->skip(-1);  // from the end back to the last record
  EXPECT_EQ(t->recno(), 3);
  EXPECT_EQ(t->get_number(0), 3);
  t->go_to(2);
  EXPECT_EQ(t->get_number(0), 2);
  t->go_to(99);
  EXPECT_TRUE(t->eof());
}

TEST_F(TableTest, ManyRecordsStreamThroughBlocksBothWays) {
  // 4000 records of 101 bytes cross the read and write blocks several times.
  dbf::create_table(file, {{"k", 'N', 10, 0}, {"t", 'C', 90, 0}});
  const int n = 4000;
  {
    auto t = dbf::open_table(file);
    for (int i = 1; i <= n; ++i) {
      t->append_blank();
      t->put_number(0, i);
      t->put_text(1, "r" + std::to_string(i));
      if (i % 100 == 0) t->set_deleted(true);
    }
    // Change records already written and some still in the block.
    t->go_to(10);
    t->put_text(1, "changed 10");
    t->go_to(n - 1);
    t->put_text(1, "changed last but one");
    t->close();
  }
  auto t = dbf::open_table(file);
  ASSERT_EQ(t->reccount(), n);
  int i = 0, deleted = 0;
  for (t->go_top(); !t->eof(); t->skip(1)) {
    ++i;
    ASSERT_EQ(t->get_number(0), i);
    deleted += t->deleted();
  }
  EXPECT_EQ(i, n);
  EXPECT_EQ(deleted, n / 100);
  t->go_to(n);
  for (int k = n; k >= 1; --k, t->skip(-1)) ASSERT_EQ(t->get_number(0), k);
  t->go_to(10);
  EXPECT_EQ(t->get(1).text().substr(0, 10), "changed 10");
  t->go_to(n - 1);
  EXPECT_EQ(t->get(1).text().substr(0, 20), "changed last but one");
  // Appending to a table that already has records goes after them.
  t->append_blank();
  t->put_number(0, n + 1);
  t->close();
  EXPECT_EQ(read_file(file).size(), 32u + 64 + 1 + (n + 1) * 101u + 1);
}

// Whole records made elsewhere go in order with the ones added one by one, in small pieces
// through the write block and in large ones straight to the file.
TEST_F(TableTest, WholeRecordsAppendInOrderWithThoseAddedOneByOne) {
  dbf::create_table(file, {{"k", 'N', 10, 0}, {"t", 'C', 90, 0}});
  auto image = [](int k, bool deleted) {
    std::string r(1, deleted ? '*' : ' ');
    std::string key = std::to_string(k);
    r += std::string(10 - key.size(), ' ') + key;
    std::string text = "img" + key;
    return r + text + std::string(90 - text.size(), ' ');
  };
  auto images = [&](int from, int to) {
    std::string s;
    for (int k = from; k <= to; ++k) s += image(k, k % 7 == 0);
    return s;
  };
  const int big_to = 3004;  // 3000 records of 101 bytes: more than a write block
  {
    auto t = dbf::open_table(file);
    t->append_blank();
    t->put_number(0, 1);
    t->append_records(images(2, 4));
    EXPECT_EQ(t->recno(), 4);
    EXPECT_EQ(t->get_number(0), 4);
    t->append_blank();
    t->put_number(0, 5);
    t->append_records(images(6, big_to - 1));
    t->append_records(images(big_to, big_to));
    t->go_to(2000);
    t->put_text(1, "changed");
    t->append_blank();
    t->put_number(0, big_to + 1);
    EXPECT_THROW(t->append_records(std::string(100, ' ')), platform::RuntimeFault);
    t->close();
  }
  auto t = dbf::open_table(file);
  ASSERT_EQ(t->reccount(), big_to + 1);
  for (int k = 1; k <= big_to + 1; ++k) {
    t->go_to(k);
    ASSERT_EQ(t->get_number(0), k);
    bool from_image = k != 1 && k != 5 && k != big_to + 1;
    ASSERT_EQ(t->deleted(), from_image && k % 7 == 0) << k;
    if (from_image && k != 2000) {
      ASSERT_EQ(t->raw(1), image(k, false).substr(11)) << k;
    }
  }
  t->go_to(2000);
  EXPECT_EQ(t->get(1).text().substr(0, 7), "changed");
  EXPECT_EQ(read_file(file).size(), 32u + 64 + 1 + (big_to + 1) * 101u + 1);
}

// A table that grows by megabytes is written back behind its writes on a thread of its own:
// however the table ends, that thread is gone with its descriptor, and the records are whole.
TEST_F(TableTest, ATableThatGrewByMegabytesLeavesNoThreadBehindHoweverItEnds) {
  // A runtime that starts a helper thread of its own along with the first thread started does
  // it now, before the threads are counted.
  std::thread([] {}).join();
  // A thread joined may still be listed for a moment while the system reaps it.
  auto threads_back_to = [](std::ptrdiff_t n) {
    auto count = [] {
      return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    for (int i = 0; i < 200 && count() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count() == n;
  };
  auto image = [](int k) {
    std::string key = std::to_string(k);
    return " " + std::string(10 - key.size(), ' ') + key + std::string(90, static_cast<char>('a' + k % 26));
  };
  const int per_piece = 10000, pieces = 8;  // 101-byte records: about 8 MB in pieces of 1 MB
  enum class End { Close, Abandon, Destroy };
  for (End end : {End::Close, End::Abandon, End::Destroy}) {
    SCOPED_TRACE(static_cast<int>(end));
    std::filesystem::remove(file);
    dbf::create_table(file, {{"k", 'N', 10, 0}, {"t", 'C', 90, 0}});
    auto before = std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    {
      auto t = dbf::open_table(file);
      for (int p = 0; p < pieces; ++p) {
        std::string piece;
        for (int k = p * per_piece + 1; k <= (p + 1) * per_piece; ++k) piece += image(k);
        t->append_records(piece);
      }
      t->go_to(per_piece + 1);
      t->put_text(1, "changed");
      if (end == End::Close) t->close();
      if (end == End::Abandon) t->abandon();
      // The descriptor is gone: nothing may be left working on its number.
      if (end != End::Destroy) {
        EXPECT_TRUE(threads_back_to(before));
      }
    }
    EXPECT_TRUE(threads_back_to(before));
    if (end == End::Abandon) continue;
    auto t = dbf::open_table(file);
    ASSERT_EQ(t->reccount(), pieces * per_piece);
    for (int k : {1, per_piece, per_piece + 2, pieces * per_piece / 2, pieces * per_piece}) {
      t->go_to(k);
      ASSERT_EQ(t->get_number(0), k);
      ASSERT_EQ(t->raw(1), image(k).substr(11)) << k;
    }
    t->go_to(per_piece + 1);
    EXPECT_EQ(t->get(1).text().substr(0, 7), "changed");
    EXPECT_EQ(read_file(file).size(), 32u + 64 + 1 + pieces * per_piece * 101u + 1);
  }
}

TEST_F(TableTest, CountsEveryValueThatDidNotSurvive) {
  testing_support::DbfBuilder()
      .field("N", 'N', 5, 1)
      .field("D", 'D', 8)
      .field("L", 'L', 1)
      .field("C", 'C', 3)
      .record("  1.5        T abc")
      .record("***** 20231301Xabc")
      .record("  1,5        ?abc")
      .write(file);
  auto t = dbf::open_table(file);
  for (t->go_top(); !t->eof(); t->skip(1))
    for (int f = 0; f < 4; ++f) {
      t->get(f);
      t->get(f);  // read twice, counted once
    }
  EXPECT_EQ(t->losses()[0].unreadable, 2);  // asterisks and the comma
  EXPECT_EQ(t->losses()[1].unreadable, 1);  // month 13
  EXPECT_EQ(t->losses()[2].unreadable, 1);  // X
  EXPECT_EQ(t->losses()[3].unreadable, 0);

  t->go_top();
  t->put_number(0, 12345);  // too wide: asterisks
  t->put_text(3, "abcd");   // cut
  t->put_text(3, "ab");     // ... then fits: the record keeps only the last value
  t->skip(1);
  t->put_number(0, 999.94_dec);
  t->put_text(3, "wxyz");
  t->put(1, platform::Value(platform::Date{platform::date_from_ymd(9999, 12, 31)->jd + 1}));  // year 10000
  t->close();
  EXPECT_EQ(t->losses()[0].overflow, 1);
  EXPECT_EQ(t->losses()[1].overflow, 1);
  EXPECT_EQ(t->losses()[3].cut, 1);
  auto again = dbf::open_table(file);
  EXPECT_EQ(again->raw(0), "*****");
  again->skip(1);
  EXPECT_EQ(again->raw(0), "999.9");
  EXPECT_EQ(again->raw(3), "wxy");
  EXPECT_EQ(again->raw(1), "        ");
}

TEST_F(TableTest, WrongTypesAndMissingRecordsAreRuntimeErrors) {
  dbf::create_table(file, {{"n", 'N', 5, 0}, {"c", 'C', 5, 0}});
  auto t = dbf::open_table(file);
  EXPECT_THROW(t->put(0, Value(std::string("12"))), platform::RuntimeFault);  // at eof: no record
  t->append_blank();
  EXPECT_THROW(t->put(0, Value(std::string("12"))), platform::RuntimeFault);
  EXPECT_THROW(t->put(1, Value(12)), platform::RuntimeFault);
  EXPECT_THROW(t->get_number(1), platform::RuntimeFault);
  EXPECT_THROW(t->get(7), platform::RuntimeFault);
  t->close();
  auto ro = dbf::open_table(file, dbf::OpenMode::ReadOnly);
  EXPECT_THROW(ro->put_number(0, 1), platform::RuntimeFault);
  EXPECT_THROW(ro->append_blank(), platform::RuntimeFault);
}

// Each error names the service that was asked for, not one that happened to fail inside it.
TEST_F(TableTest, ErrorsNameTheServiceThatFailed) {
  dbf::create_table(file, {{"n", 'N', 5, 0}, {"c", 'C', 5, 0}});
  struct Case {
    const char* what;
    std::function<void(dbf::Table&)> op;
    bool close_first;
    const char* operation;
  };
  const Case cases[] = {
      {"a number read from a text field", [](dbf::Table& t) { t.get_number(1); }, false, "FIELDGET"},
      {"a text put into a number field", [](dbf::Table& t) { t.put(0, Value(std::string("1"))); }, false, "FIELDPUT"},
      {"a field that does not exist", [](dbf::Table& t) { t.get(7); }, false, "FIELDGET"},
      {"a put after close", [](dbf::Table& t) { t.put_number(0, 1); }, true, "FIELDPUT"},
      {"an append after close", [](dbf::Table& t) { t.append_blank(); }, true, "DBAPPEND"},
      {"a move after close", [](dbf::Table& t) { t.go_to(1); }, true, "DBGOTO"},
      {"a deletion after close", [](dbf::Table& t) { t.set_deleted(true); }, true, "DBDELETE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = dbf::open_table(file);
    t->append_blank();
    if (c.close_first) t->close();
    try {
      c.op(*t);
      ADD_FAILURE() << "no error";
    } catch (const platform::RuntimeFault& f) {
      EXPECT_EQ(f.error.operation, c.operation);
      EXPECT_EQ(f.error.subsystem, "DBF");
    }
  }
}

// A write that fails while records are appended is the append's error, not a commit's: the
// file-size limit of a child process stops the writes.
TEST_F(TableTest, AFailedWriteWhileAppendingNamesTheAppend) {
  dbf::create_table(file, {{"c", 'C', 200, 0}});
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::string op;
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      op = e.operation;
      return platform::ErrorChoice::Quit;
    };
    try {
      auto t = dbf::open_table(file);
      for (int i = 0; i < 100000; ++i) t->append_blank();
    } catch (const platform::QuitProgram&) {
      ::_exit(op == "DBAPPEND" ? 3 : 4);
    }
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(TableTest, KeepsTheCodePageMark) {
  testing_support::DbfBuilder().language(0x02).field("A", 'C', 1).record("x").write(file);
  auto t = dbf::open_table(file);
  EXPECT_EQ(t->language_id(), 0x02);
  t->put_text(0, "y");
  t->close();
  EXPECT_EQ(read_file(file)[29], 0x02);
}

TEST_F(TableTest, RowsOfAnyNumbersGiveAStructureThatIsCheckedNotGuessed) {
  using platform::Value;
  struct Case {
    platform::Decimal width;
    bool ok;
  };
  const Case cases[] = {
      {4.7_dec, true},           {10000000000_dec, false},
      {-10000000000_dec, false}, {platform::Decimal(1) / platform::Decimal(), false},
      {4294967301_dec, false},  // 2^32 + 5
  };
  for (const Case& c : cases) {
    Value rows = Value::make_array({Value::make_array({Value("nome"), Value("C"), Value(c.width), Value(0)})});
    dbf::Structure s = dbf::structure_from_value(rows);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(dbf::check_structure(s).empty(), c.ok) << c.width;
    if (c.ok) {
      EXPECT_EQ(s[0].width, 4);
    }
  }
}

TEST_F(TableTest, StructureChecksOnCreate) {
  struct Case {
    dbf::Structure s;
    bool ok;
  };
  const Case cases[] = {
      {{{"a", 'C', 254, 0}}, true},
      {{{"a", 'C', 255, 0}}, false},
      {{{"a", 'C', 0, 0}}, false},
      {{{"abcdefghij", 'N', 19, 18}}, false},
      {{{"abcdefghij", 'N', 19, 15}}, true},
      {{{"abcdefghij", 'N', 17, 15}}, true},
      {{{"abcdefghijk", 'N', 5, 0}}, false},
      {{{"1a", 'N', 5, 0}}, false},
      {{{"a b", 'N', 5, 0}}, false},
      {{{"a", 'D', 8, 0}, {"A", 'L', 1, 0}}, false},
      {{{"a", 'X', 8, 0}}, false},
      {{{"a", 'D', 9, 0}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    if (c.ok) EXPECT_NO_THROW(dbf::create_table(file, c.s));
    else EXPECT_THROW(dbf::create_table(file, c.s), platform::RuntimeFault);
  }
}

TEST_F(TableTest, TheDateOfLastUpdateIsWrittenOnChangeOnly) {
  testing_support::DbfBuilder().field("A", 'C', 1).record("x").write(file);  // updated 2024-05-17
  std::string before = read_file(file);
  dbf::open_table(file)->close();  // opened for writing, nothing changed
  {
    auto t = dbf::open_table(file);
    t->go_top();
    t->get(0);
    t->skip(1);
    t->close();
  }
  EXPECT_EQ(read_file(file), before);
  {
    auto t = dbf::open_table(file);
    t->set_deleted(true);
    t->close();
  }
  std::string after = read_file(file);
  platform::Ymd today = platform::ymd_of(platform::today());
  EXPECT_EQ(static_cast<unsigned char>(after[1]), today.year - 1900);
  EXPECT_EQ(after[2], today.month);
  EXPECT_EQ(after[3], today.day);
  EXPECT_EQ(after.substr(4), before.substr(4, after.size() - 4 - 1 - 2) + "*x\x1A");
}

TEST_F(TableTest, AMemoTableReplacesItsMemoFileUnderItsNameOnDisk) {
  std::ofstream(dir.path / "CADDIV.DBT") << "old memo";
  dbf::create_table(file, sample_layout());  // "CADDIV.dbf" with a memo field
  EXPECT_FALSE(std::filesystem::exists(dir.path / "CADDIV.dbt"));
  std::string memo = read_file(dir.path / "CADDIV.DBT");
  ASSERT_EQ(memo.size(), 512u);
  EXPECT_EQ(memo[0], 1);  // the next free block
}

// A flush or a close the disk refuses is a write error, and never offered again: after a
// failed flush the system may call the same file flushed, and a second try would report the
// records as on the disk. A write that fails is offered again, as it is written whole anew.
TEST_F(TableTest, AFailedFlushOrCloseIsAnErrorThatIsNotTriedAgain) {
  struct Case {
    platform::FileOp op;
    bool offered_again;
  };
  for (const Case c :
       {Case{platform::FileOp::Flush, false}, Case{platform::FileOp::Close, false}, Case{platform::FileOp::Write, true}}) {
    SCOPED_TRACE(static_cast<int>(c.op));
    std::filesystem::remove(file);
    dbf::create_table(file, {{"c", 'C', 4, 0}});
    auto t = dbf::open_table(file);
    t->append_blank();
    t->put_text(0, "ABCD");
    int asked = 0;
    bool retry_offered = false;
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      ++asked;
      retry_offered = e.can_retry;
      return e.can_retry ? platform::ErrorChoice::Retry : platform::ErrorChoice::Quit;
    };
    bool failed_once = false;
    platform::set_file_fault_probe([&](platform::FileOp op, const std::filesystem::path& p) {
      if (op != c.op || p.filename() != "CADDIV.dbf" || failed_once) return 0;
      failed_once = true;
      return EIO;
    });
    bool threw = false;
    try {
      t->sync();
      t->close();
    } catch (const platform::RuntimeFault& f) {
      threw = true;
      EXPECT_EQ(f.error.os_code, EIO);
      EXPECT_FALSE(f.error.can_retry);
    }
    platform::set_file_fault_probe(nullptr);
    platform::rt().error_handler = nullptr;
    EXPECT_TRUE(failed_once);
    EXPECT_EQ(threw, !c.offered_again);
    EXPECT_EQ(asked, c.offered_again ? 1 : 0);
    EXPECT_EQ(retry_offered, c.offered_again);
  }
}

// A record made in the caller's bytes: the table reads and stores its values there as in its
// current record, counts what a value lost once, and the bytes go in with append_records.
TEST_F(TableTest, ARecordMadeInTheCallersBytesIsItsCurrentRecordUntilItEnds) {
  dbf::create_table(file, {{"k", 'N', 3, 0}, {"t", 'C', 4, 0}});
  {
    auto t = dbf::open_table(file);
    t->append_blank();
    t->put_number(0, 1);
    std::string bytes = " " + std::string(3, ' ') + "made";
    ASSERT_TRUE(t->begin_made_record(2, bytes.data()));
    EXPECT_EQ(t->recno(), 2);
    EXPECT_EQ(t->reccount(), 2);
    EXPECT_FALSE(t->eof());
    EXPECT_EQ(t->raw(1), "made");
    t->put_number(0, 2);
    t->put_text(1, "longer");  // cut: counted when the record ends
    t->set_deleted(true);
    EXPECT_EQ(t->losses()[1].cut, 0);
    t->end_made_record();
    EXPECT_EQ(t->losses()[1].cut, 1);
    EXPECT_EQ(bytes, "*  2long");
    EXPECT_EQ(t->reccount(), 1);  // not in the table until added
    t->append_records(bytes);
    // A move ends a record being made as well, and counts it once.
    std::string more = "    more";
    ASSERT_TRUE(t->begin_made_record(3, more.data()));
    t->put_number(0, 1234);  // too wide
    t->go_to(1);
    EXPECT_EQ(t->get_number(0), 1);
    EXPECT_EQ(t->losses()[0].overflow, 1);
    t->end_made_record();
    EXPECT_EQ(t->losses()[0].overflow, 1);
    EXPECT_EQ(more, " ***more");
    t->append_records(more);
    t->close();
  }
  auto t = dbf::open_table(file);
  ASSERT_EQ(t->reccount(), 3);
  t->go_to(2);
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->raw(0), "  2");
  EXPECT_EQ(t->raw(1), "long");
  t->go_to(3);
  EXPECT_EQ(t->raw(0), "***");
}

// The digest that follows a table's writes is the file's own SHA-256 when the table is written
// as a rebuild writes it (records appended, deleted ones among them, then the header with the
// count it was promised), also when a write was cut short once and made again; when the file
// ends otherwise it vouches for nothing, so that the file is read whole instead.
TEST_F(TableTest, AFollowedTableHasItsFilesDigestOrNone) {
  struct Case {
    const char* what;
    int promised, appended;
    bool rewrite_first, cut_once, vouches;
  };
  const Case cases[] = {
      {"appended as promised", 3000, 3000, false, false, true},
      {"empty", 0, 0, false, false, true},
      {"a write cut short once and made again", 3000, 3000, false, true, true},
      {"another count", 3000, 3001, false, false, false},
      {"a record rewritten in place", 3000, 3000, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    dbf::create_table(file, {{"nome", 'C', 250, 0}, {"valor", 'N', 8, 2}});
    platform::AppendDigest digest(file);
    int cuts = 0;
    platform::rt().error_handler = [](const platform::RuntimeError& e) {
      return e.can_retry ? platform::ErrorChoice::Retry : platform::ErrorChoice::Quit;
    };
    {
      auto t = dbf::open_table(file);
      t->follow_writes(digest, c.promised);
      if (c.cut_once)
        platform::set_file_fault_probe([&](platform::FileOp op, const std::filesystem::path&) {
          return op == platform::FileOp::Write && cuts++ == 1 ? platform::kShortWrite : 0;
        });
      for (int i = 1; i <= c.appended; ++i) {
        t->append_blank();
        t->put_text(0, "CONTRIBUINTE " + std::to_string(i));
        t->set_deleted(i % 5 == 0);
      }
      if (c.rewrite_first) {
        t->go_to(1);
        t->put_text(0, "OUTRO");
      }
      t->flush();
      t->close();
      platform::set_file_fault_probe(nullptr);
    }
    if (c.cut_once) {
      EXPECT_GE(cuts, 2) << "no write was cut";
    }
    std::optional<platform::FileDigest> d = digest.finish().for_name(file);
    ASSERT_EQ(d.has_value(), c.vouches);
    if (!d) continue;
    platform::FileDigest whole = platform::digest_file(file);
    EXPECT_EQ(d->size, whole.size);
    EXPECT_EQ(d->sha256, whole.sha256);
  }
}

// Records appended behind go to the file in order on a thread of their own, a small append and
// a read of the table waiting for them; each piece is let go of once written and digested. A
// write that fails there reaches the operator as a failed write on the table's thread: Retry
// makes it again whole, and every record is there once. Quitting there leaves a table that is
// not sound: its close fails, and the digest vouches for nothing.
TEST_F(TableTest, RecordsAppendedBehindAreWrittenInOrderOrTheTableIsNotSound) {
  struct Case {
    const char* what;
    int failing_write;  // counted over the file's writes; 0: none
    int fault;
    platform::ErrorChoice answer;
    const char* told;  // the call the operator hears it in: the next that uses the file
  };
  const Case cases[] = {
      {"no write fails", 0, 0, platform::ErrorChoice::Retry, ""},
      {"the second piece's write cut short, retried", 2, platform::kShortWrite, platform::ErrorChoice::Retry, "DBAPPEND/1011"},
      {"the third piece's write failing, the operator quits", 4, EIO, platform::ErrorChoice::Quit, "DBGOTO/1011"},
  };
  constexpr int kPiece = 1100;  // records of 259 bytes: a piece that goes behind
  auto records = [](int first, int count) {
    std::string b;
    for (int r = first; r < first + count; ++r) {
      std::string name = "CONTRIBUINTE " + std::to_string(r);
      b += (r % 5 == 0 ? "*" : " ") + name + std::string(250 - name.size(), ' ') + "    1.00";
    }
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    dbf::create_table(file, {{"nome", 'C', 250, 0}, {"valor", 'N', 8, 2}});
    platform::AppendDigest digest(file);
    std::vector<std::string> asked;
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      asked.push_back(e.operation + "/" + std::to_string(e.code));
      return c.answer;
    };
    int writes = 0;
    platform::set_file_fault_probe([&](platform::FileOp op, const std::filesystem::path& p) {
      if (op != platform::FileOp::Write || p.filename() != file.filename()) return 0;
      return ++writes == c.failing_write ? c.fault : 0;
    });
    std::vector<std::string> pieces;
    for (int k = 0; k < 4; ++k) pieces.push_back(records(1 + k * kPiece, kPiece));
    platform::Holds holds[4];
    bool quit = false, closed = true;
    {
      auto t = dbf::open_table(file);
      t->follow_writes(digest, 4 * kPiece + 1);
      try {
        t->append_records_behind(pieces[0], holds[0].hold());
        t->append_records_behind(pieces[1], holds[1].hold());
        t->append_blank();
        t->put_text(0, "NO MEIO");
        t->append_records_behind(pieces[2], holds[2].hold());
        t->go_to(kPiece);
        EXPECT_EQ(t->raw(0).substr(0, 17), "CONTRIBUINTE 1100");
      } catch (const platform::QuitProgram&) {
        quit = true;
      }
      if (!quit) t->append_records_behind(pieces[3], holds[3].hold());
      try {
        t->close();
      } catch (const platform::RuntimeFault&) {
        closed = false;
      }
    }
    platform::set_file_fault_probe(nullptr);
    platform::rt().error_handler = nullptr;
    bool failing = c.failing_write != 0;
    EXPECT_EQ(asked, failing ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    EXPECT_EQ(quit, c.answer == platform::ErrorChoice::Quit && failing);
    EXPECT_EQ(closed, !quit);
    std::optional<platform::FileDigest> d = digest.finish().for_name(file);
    for (auto& h : holds) EXPECT_TRUE(h.free());
    ASSERT_EQ(d.has_value(), !quit);
    if (quit) continue;
    EXPECT_EQ(d->sha256, platform::digest_file(file).sha256);
    auto t = dbf::open_table(file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), 4 * kPiece + 1);
    std::string b = read_file(file);
    std::size_t at = t->header_length();
    EXPECT_EQ(b.substr(at, 2 * pieces[0].size()), pieces[0] + pieces[1]);
    at += 2 * pieces[0].size() + 259;
    EXPECT_EQ(b.substr(at, 2 * pieces[0].size()), pieces[2] + pieces[3]);
    t->go_to(2 * kPiece + 1);
    EXPECT_EQ(t->raw(0).substr(0, 7), "NO MEIO");
  }
}
