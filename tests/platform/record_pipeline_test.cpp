// The record pipeline as its caller pulls it: what each pull stores and hands over, and what
// is left when the caller leaves it mid-table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/dbf/header.h"
#include "platform/dbf/record_pipeline.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/files/holds.h"
#include "platform/runtime/runtime.h"
#include "support/test_support.h"

namespace dbf = platform::dbf;

namespace {

// Old records of one field K (6 bytes), every seventh deleted: 7 bytes each, so that the
// records span three chunks of the new layout (8 bytes: K and a mark M).
constexpr std::int64_t kRecords = 300000;
constexpr std::int64_t kEvery = 50000;  // every such record is left to the value path

std::string k_of(std::int64_t r) {
  std::string k = std::to_string(r);
  return std::string(6 - k.size(), ' ') + k;
}

// K copied, M set to "s"; M left to the value path on every kEvery-th record.
struct CopyStep : dbf::RecordStep {
  mutable std::atomic<std::int64_t> made{0};
  void make(const char* old_record, bool, char* new_record, std::vector<int>& rest, Local*, std::int64_t recno) const override {
    ++made;
    std::memcpy(new_record + 1, old_record + 1, 6);
    rest.clear();
    if (recno % kEvery == 0) rest.push_back(1);
    else new_record[7] = 's';
  }
};

struct RecordPipelineTest : ::testing::Test {
  testing_support::HeadlessRuntime h;
  testing_support::ScratchDir dir{"record_pipeline"};
  std::filesystem::path old_file = dir.path / "VELHO.dbf", new_file = dir.path / "NOVO.dbf";

  void SetUp() override {
    dbf::create_table(old_file, {{"K", 'N', 6, 0}});
    auto t = dbf::open_table(old_file);
    std::string records;
    for (std::int64_t r = 1; r <= kRecords; ++r) records += (r % 7 == 0 ? "*" : " ") + k_of(r);
    t->append_records(records);
    t->close();
  }
  // The old table, and the new one made empty.
  std::pair<std::unique_ptr<dbf::Table>, std::unique_ptr<dbf::Table>> open_tables() {
    std::filesystem::remove(new_file);
    dbf::create_table(new_file, {{"K", 'N', 6, 0}, {"M", 'C', 1, 0}});
    return {dbf::open_table(old_file, dbf::OpenMode::ReadOnly), dbf::open_table(new_file)};
  }
};

}  // namespace

// Each record left to the value path comes with the records before it told stored, the old
// table showing it and the new table's current record being it; every stretch stored is told
// at least once a chunk; the new table holds every record, as made and as completed.
TEST_F(RecordPipelineTest, EachPullStoresUpToTheRecordItHandsOver) {
  // One worker too: it sleeps between chunks and the table's thread wakes it when it waits.
  for (int workers : {0, 1, 3}) {
    SCOPED_TRACE(workers);
    auto [old_table, new_table] = open_tables();
    CopyStep step;
    dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1});
    std::int64_t told = 0, stretches = 0;
    std::vector<std::int64_t> handed;
    for (;;) {
      dbf::Pulled p = pipeline.next();
      told += p.stored;
      if (p.kind == dbf::Pulled::Kind::Done) break;
      if (p.kind == dbf::Pulled::Kind::Stored) {
        EXPECT_GT(p.stored, 0);
        ++stretches;
        continue;
      }
      std::int64_t r = old_table->recno();
      handed.push_back(r);
      EXPECT_EQ(told, r - 1);
      EXPECT_EQ(old_table->raw(0), k_of(r));
      EXPECT_EQ(new_table->recno(), r);
      EXPECT_EQ(new_table->raw(0), k_of(r));
      EXPECT_EQ(*p.rest, std::vector<int>{1});
      new_table->put_text(1, "v");
    }
    EXPECT_EQ(told, kRecords);
    EXPECT_GE(stretches, 3);
    EXPECT_EQ(handed, (std::vector<std::int64_t>{50000, 100000, 150000, 200000, 250000, 300000}));
    EXPECT_EQ(pipeline.counts().records, kRecords);
    EXPECT_EQ(pipeline.counts().deleted, kRecords / 7);
    EXPECT_EQ(pipeline.counts().made_ahead, workers ? kRecords : 0);
    EXPECT_EQ(dbf::Pulled::Kind::Done, pipeline.next().kind);
    new_table->close();

    auto t = dbf::open_table(new_file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), kRecords);
    for (std::int64_t r : {std::int64_t{1}, std::int64_t{7}, kEvery - 1, kEvery, std::int64_t{131072}, std::int64_t{131073},
                           std::int64_t{262145}, kRecords}) {
      SCOPED_TRACE(r);
      t->go_to(r);
      EXPECT_EQ(t->raw(0), k_of(r));
      EXPECT_EQ(t->raw(1), r % kEvery == 0 ? "v" : "s");
      EXPECT_EQ(t->deleted(), r % 7 == 0);
    }
  }
}

// The caller's completion fails in the second chunk: the record being made ends (the new
// table counts only the chunks stored whole before it), nothing after it is stored, the
// threads are stopped before the step goes, and the new table closes sound.
TEST_F(RecordPipelineTest, LeftMidTableItStoresNothingMoreAndStopsItsThreads) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    auto [old_table, new_table] = open_tables();
    std::int64_t made = 0;
    {
      CopyStep step;
      try {
        dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1});
        for (dbf::Pulled p = pipeline.next(); p.kind != dbf::Pulled::Kind::Done; p = pipeline.next()) {
          if (p.kind == dbf::Pulled::Kind::Record && old_table->recno() == 200000) throw std::runtime_error("quit");
        }
        ADD_FAILURE() << "the pipeline ran to its end";
      } catch (const std::runtime_error&) {
      }
      made = step.made;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(step.made, made);
    }
    EXPECT_GE(made, 200000);
    EXPECT_EQ(new_table->reccount(), 131072);
    new_table->close();
    auto t = dbf::open_table(new_file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), 131072);
    t->go_to(131072);
    EXPECT_EQ(t->raw(0), k_of(131072));
    EXPECT_EQ(t->raw(1), "s");
  }
}

// The old table shortened behind the engine's back, in the second chunk: a worker cannot read
// that chunk, the table's thread reads it through the engine, which tells why it cannot; the
// chunk before it is stored, nothing of that chunk or after it.
TEST_F(RecordPipelineTest, AChunkTheWorkersCannotReadIsReadThroughTheEngineWhichTellsWhy) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    auto [old_table, new_table] = open_tables();
    std::filesystem::resize_file(old_file, old_table->header_length() + 200000 * old_table->record_length());
    CopyStep step;
    std::string why;
    platform::rt().error_handler = [&](const platform::RuntimeError& e) {
      why = e.message();
      return platform::ErrorChoice::Quit;
    };
    try {
      dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1});
      while (pipeline.next().kind != dbf::Pulled::Kind::Done) {
      }
      ADD_FAILURE() << "the pipeline ran to its end";
    } catch (const platform::QuitProgram&) {
    }
    platform::rt().error_handler = nullptr;
    EXPECT_NE(why.find("encurtado"), std::string::npos) << why;
    EXPECT_EQ(new_table->reccount(), 131072);
    new_table->close();
    old_table.reset();
    // The records stored stand as made.
    auto t = dbf::open_table(new_file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), 131072);
    t->go_to(131072);
    EXPECT_EQ(t->raw(0), k_of(131072));
    // The old table whole again for the next pass.
    std::filesystem::remove(old_file);
    SetUp();
  }
}

// Each chunk of old records is told once read, in stored order, every record once; the bytes
// told stay as they were for as long as they are held, on another thread, however late it lets
// go (the chunk's memory waits for it), the new table's writes behind holding chunks as well.
TEST_F(RecordPipelineTest, TheOldRecordsAreToldInOrderAndStayAsTheyWereWhileHeld) {
  // Ten chunks: more than the slots one worker has, so that each slot takes another chunk.
  constexpr std::int64_t kMany = 1200000;
  std::filesystem::path many = dir.path / "MUITOS.dbf";
  dbf::create_table(many, {{"K", 'N', 6, 0}});
  {
    auto t = dbf::open_table(many);
    std::string records;
    for (std::int64_t r = 1; r <= kMany; ++r) records += (r % 7 == 0 ? "*" : " ") + k_of(r % 1000000);
    t->append_records(records);
    t->close();
  }
  for (int workers : {0, 1, 3}) {
    SCOPED_TRACE(workers);
    std::filesystem::remove(new_file);
    dbf::create_table(new_file, {{"K", 'N', 6, 0}, {"M", 'C', 1, 0}});
    auto old_table = dbf::open_table(many, dbf::OpenMode::ReadOnly);
    auto new_table = dbf::open_table(new_file);

    struct Told {
      std::string_view bytes;
      std::string as_told;
      platform::Hold hold;
    };
    std::mutex m;
    std::condition_variable more;
    std::deque<Told> told;
    bool last = false;
    std::int64_t next = 1, changed = 0;
    // Lets go of each chunk a while after it was told, once its bytes are seen unchanged.
    std::thread holder([&] {
      std::unique_lock<std::mutex> l(m);
      for (;;) {
        more.wait(l, [&] { return last || !told.empty(); });
        if (told.empty()) return;
        Told t = std::move(told.front());
        told.pop_front();
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        changed += t.bytes != t.as_told;
        t.hold.release();
        l.lock();
      }
    });
    auto seen = [&](std::int64_t first, std::string_view records, platform::Hold hold) {
      EXPECT_EQ(first, next);
      EXPECT_EQ(records.size() % 7, 0u);
      next += static_cast<std::int64_t>(records.size() / 7);
      std::lock_guard<std::mutex> l(m);
      told.push_back({records, std::string(records), std::move(hold)});
      more.notify_one();
    };
    {
      CopyStep step;
      dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1}, seen);
      for (dbf::Pulled p = pipeline.next(); p.kind != dbf::Pulled::Kind::Done; p = pipeline.next())
        if (p.kind == dbf::Pulled::Kind::Record) new_table->put_text(1, "v");
    }
    {
      std::lock_guard<std::mutex> l(m);
      last = true;
    }
    more.notify_one();
    holder.join();
    EXPECT_EQ(next, kMany + 1);
    EXPECT_EQ(changed, 0);
    new_table->close();
    auto t = dbf::open_table(new_file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), kMany);
    for (std::int64_t r : {std::int64_t{1}, std::int64_t{131073}, std::int64_t{917505}, kMany}) {
      t->go_to(r);
      EXPECT_EQ(t->raw(0), k_of(r % 1000000));
      EXPECT_EQ(t->deleted(), r % 7 == 0);
    }
  }
}

namespace {

// K copied as CopyStep does, but a worker cannot make the record `fails_at`: its chunk is made
// again on the table's thread.
struct FailsOnTheWorkers : CopyStep {
  std::int64_t fails_at = 0;
  struct Worker : Local {};
  std::unique_ptr<Local> local() const override { return std::make_unique<Worker>(); }
  void make(const char* old_record, bool deleted, char* new_record, std::vector<int>& rest, Local* local,
            std::int64_t recno) const override {
    if (local && recno == fails_at) throw std::runtime_error("not on a worker");
    CopyStep::make(old_record, deleted, new_record, rest, local, recno);
  }
};

}  // namespace

// The old table's digest taken from the records the pipeline reads is the file's own SHA-256,
// with every record handed to it, not read again: with workers and without, with a chunk made
// again on the table's thread, padding after the end mark, and no record at all.
TEST_F(RecordPipelineTest, TheOldTablesDigestFromTheRecordsItReadsIsTheFilesOwn) {
  struct Case {
    const char* what;
    int workers;
    std::int64_t fails_at = 0;  // a record no worker can make
    std::string after = "";     // bytes after the end mark: padding, as other programs leave
    bool empty = false;
  };
  const Case cases[] = {
      {"with workers", 3},
      {"without workers", 0},
      {"a chunk made again on the table's thread", 3, 140000},
      {"padding after the end mark", 3, 0, std::string(3, '\0') + "\x1a"},
      {"no record", 3, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path old = dir.path / "LIDO.dbf";
    std::filesystem::remove(old);
    if (c.empty) dbf::create_table(old, {{"K", 'N', 6, 0}});
    else std::filesystem::copy_file(old_file, old);
    std::ofstream(old, std::ios::binary | std::ios::app) << c.after;
    std::filesystem::remove(new_file);
    dbf::create_table(new_file, {{"K", 'N', 6, 0}, {"M", 'C', 1, 0}});
    auto old_table = dbf::open_table(old, dbf::OpenMode::ReadOnly);
    auto new_table = dbf::open_table(new_file);
    // Keeping every piece handed, however far behind it falls, so that each is seen handed.
    platform::BackgroundDigest digest(old, std::numeric_limits<std::size_t>::max());
    {
      FailsOnTheWorkers step;
      step.fails_at = c.fails_at;
      dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = c.workers, .parallel_min_records = 1},
                                   dbf::hand_to_digest(*old_table, digest));
      for (dbf::Pulled p = pipeline.next(); p.kind != dbf::Pulled::Kind::Done; p = pipeline.next())
        if (p.kind == dbf::Pulled::Kind::Record) new_table->put_text(1, "v");
      if (c.fails_at) {
        EXPECT_LT(pipeline.counts().made_ahead, pipeline.counts().records);
      }
    }
    std::optional<platform::FileDigest> d = digest.result().for_name(old);
    ASSERT_TRUE(d.has_value());
    platform::FileDigest whole = platform::digest_file(old);
    EXPECT_EQ(d->size, whole.size);
    EXPECT_EQ(d->sha256, whole.sha256);
    EXPECT_EQ(digest.bytes_handed(), static_cast<std::uint64_t>(old_table->reccount()) * old_table->record_length());
  }
}

namespace {

// M tells which thread made the record: "w" a worker, "t" the table's thread; what the workers
// make holds until the caller says otherwise.
struct ThreadStep : CopyStep {
  std::atomic<bool> holds{true};
  std::unique_ptr<Local> local() const override { return std::make_unique<Local>(); }
  void make(const char* old_record, bool deleted, char* new_record, std::vector<int>& rest, Local* local,
            std::int64_t recno) const override {
    CopyStep::make(old_record, deleted, new_record, rest, local, recno);
    if (rest.empty()) new_record[7] = local ? 'w' : 't';
  }
  bool made_ahead_holds() const override { return holds; }
};

}  // namespace

// Completing record 100000 makes what the workers made stop holding: the records after it,
// in its chunk and in the chunks made ahead already, are made again on the table's thread.
TEST_F(RecordPipelineTest, RecordsMadeAheadThatNoLongerHoldAreMadeAgainHere) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    auto [old_table, new_table] = open_tables();
    ThreadStep step;
    {
      dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1});
      for (dbf::Pulled p = pipeline.next(); p.kind != dbf::Pulled::Kind::Done; p = pipeline.next()) {
        if (p.kind != dbf::Pulled::Kind::Record) continue;
        new_table->put_text(1, "v");
        if (old_table->recno() == 2 * kEvery) step.holds = false;
      }
      EXPECT_EQ(pipeline.counts().made_ahead, workers ? 2 * kEvery : 0);
    }
    new_table->close();
    auto t = dbf::open_table(new_file, dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->reccount(), kRecords);
    std::string wrong;
    for (std::int64_t r = 1; r <= kRecords; ++r) {
      t->go_to(r);
      char want = r % kEvery == 0 ? 'v' : workers && r < 2 * kEvery ? 'w' : 't';
      if (t->raw(1)[0] != want || t->raw(0) != k_of(r) || t->deleted() != (r % 7 == 0)) wrong += " " + std::to_string(r);
      if (wrong.size() > 60) break;
    }
    EXPECT_EQ(wrong, "");
  }
}

// The old table shows the record handed over last in the chunk's own bytes; once the chunk or
// the pipeline is gone, it still shows that record (a copy of it): at the end of the table and
// when the caller leaves mid-chunk.
TEST_F(RecordPipelineTest, TheOldTableStillShowsTheLastRecordHandedOverOnceThePipelineIsGone) {
  for (int workers : {0, 3}) {
    for (std::int64_t leave_at : {std::int64_t{0}, 3 * kEvery}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, leaving at " + std::to_string(leave_at));
      auto [old_table, new_table] = open_tables();
      std::int64_t last = 0;
      {
        CopyStep step;
        dbf::RecordPipeline pipeline(*old_table, *new_table, step, {.workers = workers, .parallel_min_records = 1});
        for (dbf::Pulled p = pipeline.next(); p.kind != dbf::Pulled::Kind::Done; p = pipeline.next()) {
          if (p.kind != dbf::Pulled::Kind::Record) continue;
          last = old_table->recno();
          EXPECT_EQ(old_table->raw(0), k_of(last));
          new_table->put_text(1, "v");
          if (last == leave_at) break;
        }
      }
      ASSERT_EQ(last, leave_at ? leave_at : kRecords);
      EXPECT_EQ(old_table->recno(), last);
      EXPECT_EQ(old_table->raw(0), k_of(last));
      EXPECT_EQ(old_table->deleted(), last % 7 == 0);
      old_table->skip(1);
      EXPECT_EQ(old_table->recno(), last + 1);
      if (last < kRecords) {
        EXPECT_EQ(old_table->raw(0), k_of(last + 1));
      }
      new_table->close();
    }
  }
}
