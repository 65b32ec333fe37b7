#include "platform/dbf/record_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/dbf/header.h"

namespace platform::dbf {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

// The lengths of the records of both tables, and how many of them a chunk holds.
struct Shape {
  std::size_t old_len = 0, new_len = 0;  // whole records
  std::int64_t chunk_records = 1;

  Shape(const Table& old_table, const Table& new_table) : old_len(old_table.record_length()), new_len(new_table.record_length()) {
    chunk_records = static_cast<std::int64_t>(
        std::max<std::size_t>(1, kChunkBytes / std::max<std::size_t>(1, std::max(old_len, new_len))));
  }
};

struct Chunk {
  std::int64_t first = 0, count = 0;
  // Not cleared when made: each record is read or made whole before it is used, and so the
  // memory is taken on the thread that first fills it.
  std::unique_ptr<char[]> old_records, new_records;
  std::vector<std::vector<int>> rest;
  // Counted where the chunk is made, so that the storing thread touches only the records it
  // must complete.
  std::int64_t deleted = 0;
  std::vector<std::size_t> listed;  // records with something left to the value path
  bool ahead = false;               // made on another thread
  std::int64_t ahead_records = 0;   // how many of its first records were
  enum class State { Idle, Queued, Made, Unread } state = State::Idle;
  // Those still reading the chunk's bytes after the table's thread went past it (the writes
  // behind, a digest): the slot takes another chunk only once they have let go.
  std::unique_ptr<platform::Holds> holds = std::make_unique<platform::Holds>();

  void size_for(const Shape& s) {
    old_records = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(s.chunk_records) * s.old_len);
    new_records = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(s.chunk_records) * s.new_len);
    rest.resize(static_cast<std::size_t>(s.chunk_records));
  }
  const char* old_record(const Shape& s, std::int64_t r) const {
    return old_records.get() + static_cast<std::size_t>(r - first) * s.old_len;
  }
  char* new_record(const Shape& s, std::int64_t r) { return new_records.get() + static_cast<std::size_t>(r - first) * s.new_len; }
};

// Makes the chunk's new records from its old ones, read already, from its record `from` on
// (those before it and their list stay as they are): how many of them carry the deletion mark.
std::int64_t make_records(Chunk& c, const Shape& s, const RecordStep& step, RecordStep::Local* local, std::size_t from = 0) {
  std::int64_t deleted_here = 0;
  std::erase_if(c.listed, [&](std::size_t i) { return i >= from; });
  for (std::size_t i = from; i < static_cast<std::size_t>(c.count); ++i) {
    const char* old_record = c.old_records.get() + i * s.old_len;
    char* new_record = c.new_records.get() + i * s.new_len;
    std::memset(new_record, ' ', s.new_len);
    bool deleted = old_record[0] == kDeletedMark;
    new_record[0] = deleted ? kDeletedMark : kLiveMark;
    step.make(old_record, deleted, new_record, c.rest[i], local, c.first + static_cast<std::int64_t>(i));
    deleted_here += deleted;
    if (!c.rest[i].empty()) c.listed.push_back(i);
  }
  return deleted_here;
}

void make_chunk(Chunk& c, const Shape& s, const RecordStep& step, RecordStep::Local* local) {
  c.deleted = make_records(c, s, step, local);
}

// The chunks ahead, read and made on other threads while the table's thread stores the ones
// before them: one slot for each worker, the one being stored, and a few for the chunks behind
// it that are still being written or digested (a slot is reused once they let go). Waking a sleeping thread
// costs the waker a good part of a millisecond on a busy machine, about what storing a chunk
// costs, so the table's thread wakes a worker only when more chunks are queued than the
// workers up will soon take (each makes chunks faster than the table's thread stores them),
// or when it is about to wait for one not made yet; a worker takes every chunk queued before
// it sleeps.
class Ahead {
 public:
  Ahead(const Table& old_table, const Shape& shape, const RecordStep& step, int workers)
      : old_(old_table), shape_(shape), step_(step), total_(old_table.reccount()), workers_(workers), up_(workers) {
    ring_.resize(static_cast<std::size_t>(workers) + 1 + kBehind);
    for (auto& c : ring_) c.size_for(shape_);
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Ahead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    queued_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Chunks that may be asked for beyond the one being stored.
  std::int64_t depth() const { return static_cast<std::int64_t>(ring_.size()) - 1; }
  // Whether the slot of the chunk that begins with record `first` is let go of by all that
  // read its last chunk; and until it is.
  bool free(std::int64_t first) { return slot(first).holds->free(); }
  void wait_free(std::int64_t first) { slot(first).holds->wait(); }

  void start(std::int64_t first) {
    Chunk& c = slot(first);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c.first = first;
      c.count = std::min(shape_.chunk_records, total_ - first + 1);
      c.state = Chunk::State::Queued;
      queue_.push_back(&c);
      // Each worker up takes one queued chunk soon; beyond that, a few may wait for the next.
      wake = up_ < workers_ && queue_.size() >= kChunksPerWake + static_cast<std::size_t>(up_);
    }
    if (wake) queued_.notify_one();
  }
  // The chunk that begins with record `first`, made or (when its bytes could not be read or
  // made there) left Unread for the table's thread.
  Chunk& wait(std::int64_t first) {
    Chunk& c = slot(first);
    std::unique_lock<std::mutex> lock(mutex_);
    if (c.state == Chunk::State::Queued && up_ < workers_) {
      lock.unlock();
      queued_.notify_one();
      lock.lock();
    }
    made_.wait(lock, [&] { return c.state == Chunk::State::Made || c.state == Chunk::State::Unread; });
    return c;
  }

 private:
  static constexpr std::size_t kChunksPerWake = 2;
  static constexpr std::size_t kBehind = 3;

  Chunk& slot(std::int64_t r) {
    return ring_[static_cast<std::size_t>((r - 1) / shape_.chunk_records % static_cast<std::int64_t>(ring_.size()))];
  }

  void work() {
    std::unique_ptr<RecordStep::Local> local;
    try {
      local = step_.local();
    } catch (...) {
      local.reset();  // what would run here is left to the value path
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (queue_.empty() && !stop_) {
        --up_;
        queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        ++up_;
      }
      if (stop_) return;
      Chunk* c = queue_.front();
      queue_.pop_front();
      lock.unlock();
      bool made = false;
      try {
        if (old_.read_stored_quietly(c->first, c->count, c->old_records.get())) {
          make_chunk(*c, shape_, step_, local.get());
          made = true;
        }
      } catch (...) {
        made = false;  // the table's thread reads and makes this chunk itself
      }
      lock.lock();
      c->ahead = made;
      c->ahead_records = made ? c->count : 0;
      c->state = made ? Chunk::State::Made : Chunk::State::Unread;
      lock.unlock();
      made_.notify_all();
      lock.lock();
    }
  }

  const Table& old_;
  const Shape& shape_;
  const RecordStep& step_;
  std::int64_t total_;
  std::vector<Chunk> ring_;
  std::mutex mutex_;
  std::condition_variable queued_, made_;
  std::deque<Chunk*> queue_;
  int workers_;
  int up_;  // workers not asleep
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::string_view MadeRecord::fields(int count) const {
  if (count <= 0) return {};
  const FieldLayout& last = fields_[static_cast<std::size_t>(count - 1)];
  std::size_t from = fields_.front().offset;
  return std::string_view(record_ + from, last.offset + static_cast<std::size_t>(last.def.width) - from);
}

std::span<char> MadeRecord::span(int first, int end) const {
  if (end <= first) return {};
  const FieldLayout& a = fields_[static_cast<std::size_t>(first)];
  const FieldLayout& b = fields_[static_cast<std::size_t>(end - 1)];
  return std::span<char>(record_ + a.offset, b.offset + static_cast<std::size_t>(b.def.width) - a.offset);
}

void MadeRecord::begin_field(Table& new_table, int field, bool shown) {
  auto count = static_cast<int>(fields_.size());
  if (!in_place_) {
    if (shown && field > 0) new_table.put_raw_span(0, field, fields(field));
    return;
  }
  // The record is the table's current one: what it shows of the fields is these bytes.
  std::span<char> own = span(field, field + 1);
  std::memset(own.data(), ' ', own.size());
  std::span<char> after = span(field + 1, count);
  if (shown && !after.empty()) {
    after_.assign(after.data(), after.size());
    std::memset(after.data(), ' ', after.size());
  }
}

void MadeRecord::end_field(const Table& new_table, int field) {
  if (in_place_) {
    if (!after_.empty()) {
      std::span<char> after = span(field + 1, static_cast<int>(fields_.size()));
      std::memcpy(after.data(), after_.data(), after.size());
      after_.clear();
    }
    return;
  }
  std::string_view b = new_table.raw(field);
  std::memcpy(record_ + fields_[static_cast<std::size_t>(field)].offset, b.data(), b.size());
}

void MadeRecord::store(Table& new_table) const {
  if (in_place_) return;  // the table's current record is these bytes
  int count = static_cast<int>(fields_.size());
  if (count > 0) new_table.put_raw_span(0, count, fields(count));
}

// The pull loop's state: the chunk being stored, where in it the storing stands, and the
// record handed over for the value path.
struct RecordPipeline::Run {
  Table& old_table;
  Table& new_table;
  const RecordStep& step;
  OldRecordsSeen old_records;
  Shape shape;
  std::int64_t total;
  std::unique_ptr<Ahead> ahead;  // after `shape`, which its threads read until they stop
  Chunk own;                     // the chunks this thread reads and makes itself, without workers
  PipelineCounts counts;
  std::int64_t first = 1;  // the first record of the chunk to take next
  std::int64_t asked = 1;  // the first record of the next chunk to ask the workers for
  Chunk* chunk = nullptr;  // the chunk being stored
  std::size_t listed = 0;  // its next record left to the value path, in its list
  // Its records before `from` are appended; those before `told` are counted as stored, and
  // `stored` of them not given to the caller yet.
  std::int64_t from = 0, told = 0, stored = 0;
  std::optional<MadeRecord> made;  // the record handed over
  std::int64_t made_recno = 0;
  bool made_in_place = false;

  Run(Table& o, Table& n, const RecordStep& s, const PipelineSettings& settings, OldRecordsSeen seen)
      : old_table(o), new_table(n), step(s), old_records(std::move(seen)), shape(o, n), total(o.reccount()) {
    if (settings.workers > 0 && total >= settings.parallel_min_records && total > 0) {
      ahead = std::make_unique<Ahead>(old_table, shape, step, settings.workers);
      ask_ahead(1 + (ahead->depth() - 1) * shape.chunk_records);
    }
  }
  // Left mid-table: the record handed over ends being made, and the records handed to the new
  // table are written (or it is unsound), before the threads stop and the chunks go.
  ~Run() {
    old_table.end_shown_in_place();
    if (made && made_in_place) new_table.end_made_record();
    new_table.let_go_of_writes();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // A chunk whose slot is still held is asked for at a later pull.
  void ask_ahead(std::int64_t upto) {
    for (; asked <= total && asked <= upto && ahead->free(asked); asked += shape.chunk_records) ahead->start(asked);
  }

  void take_chunk() {
    if (ahead) {
      if (asked <= first) {
        // What holds its slot is the new table's writes behind, or a digest soon done.
        new_table.wait_for_writes();
        ahead->wait_free(first);
        ask_ahead(first);
      }
      chunk = &ahead->wait(first);
      if (chunk->state == Chunk::State::Unread) {
        // Read through the engine here, which tells the operator why it cannot.
        old_table.read_stored(chunk->first, chunk->count, chunk->old_records.get());
        make_chunk(*chunk, shape, step, nullptr);
      } else if (!step.made_ahead_holds()) {
        make_here(*chunk, 0);
      }
      // Slots let go of since the last pull take the next chunks.
      ask_ahead(first + ahead->depth() * shape.chunk_records);
    } else {
      if (!own.old_records) own.size_for(shape);
      own.holds->wait();
      own.first = first;
      own.count = std::min(shape.chunk_records, total - first + 1);
      old_table.read_stored(own.first, own.count, own.old_records.get());
      make_chunk(own, shape, step, nullptr);
      chunk = &own;
    }
    if (old_records)
      old_records(chunk->first,
                  std::string_view(chunk->old_records.get(), static_cast<std::size_t>(chunk->count) * shape.old_len),
                  chunk->holds->hold());
    counts.deleted += chunk->deleted;
    listed = 0;
    from = told = chunk->first;
  }

  // What another thread made of the chunk from its record `from` on no longer holds: made
  // again here.
  void make_here(Chunk& c, std::size_t from) {
    std::int64_t deleted = make_records(c, shape, step, nullptr, from);
    if (from == 0) c.deleted = deleted;
    c.ahead = false;
    c.ahead_records = static_cast<std::int64_t>(from);
  }

  void tell(std::int64_t to) {
    if (to > told) stored += to - told;
    told = std::max(told, to);
  }
  void append_whole(std::int64_t to) {
    if (to == from) return;
    std::string_view records(chunk->new_record(shape, from), static_cast<std::size_t>(to - from) * shape.new_len);
    // With workers the chunk's slot waits for the writes, written on while this thread goes on.
    if (ahead) new_table.append_records_behind(records, chunk->holds->hold());
    else new_table.append_records(records);
    tell(to);
  }
  std::int64_t take_stored() { return std::exchange(stored, 0); }

  // The chunk's next listed record, shown in both tables for the value path.
  Pulled hand_over() {
    std::size_t i = chunk->listed[listed++];
    std::int64_t r = chunk->first + static_cast<std::int64_t>(i);
    // The next record to complete was written on another thread, and so was the old one it is
    // made from, which the value path may read where it lies: ask for their lines now, so that
    // storing into them and reading them do not wait.
    if (listed < chunk->listed.size()) {
      const char* next = chunk->new_records.get() + chunk->listed[listed] * shape.new_len;
      for (std::size_t b = 0; b < shape.new_len; b += 64) __builtin_prefetch(next + b, 1);
      const char* next_old = chunk->old_records.get() + chunk->listed[listed] * shape.old_len;
      for (std::size_t b = 0; b < shape.old_len; b += 64) __builtin_prefetch(next_old + b, 0);
    }
    if (step.reads_old(chunk->rest[i])) {
      const char* old_record = chunk->old_record(shape, r);
      if (!old_table.show_stored_in_place(r, old_record)) old_table.show_stored(r, std::string_view(old_record, shape.old_len));
    }
    char* record = chunk->new_record(shape, r);
    // In the chunk's own bytes where the new table can: the chunk then goes out whole.
    // While its fields are filled the record is not deleted yet, as a blank one appended is
    // not: the old record's mark goes back on once it is complete.
    record[0] = kLiveMark;
    if (from == chunk->first && new_table.begin_made_record(r, record)) {
      made_in_place = true;
      made.emplace(record, new_table, true);
      // Those before it are told stored, as they would be if each went out on its own.
      tell(r);
    } else {
      append_whole(r);
      new_table.append_blank();
      made_in_place = false;
      made.emplace(record, new_table);
    }
    made_recno = r;
    return {Pulled::Kind::Record, take_stored(), &*made, &chunk->rest[i]};
  }

  // The record handed over, as the caller completed it, is stored.
  void end_record() {
    if (!made) return;
    made.reset();
    std::int64_t r = made_recno;
    if (made_in_place) {
      new_table.end_made_record();
      chunk->new_record(shape, r)[0] = chunk->old_record(shape, r)[0] == kDeletedMark ? kDeletedMark : kLiveMark;
    } else {
      if (chunk->old_record(shape, r)[0] == kDeletedMark) new_table.set_deleted(true);
      from = r + 1;
    }
    tell(r + 1);
    // Completing it may have changed what the records made ahead after it hold.
    if (chunk->ahead && !step.made_ahead_holds()) make_here(*chunk, static_cast<std::size_t>(r + 1 - chunk->first));
  }

  Pulled next() {
    end_record();
    for (;;) {
      if (!chunk) {
        if (first > total) {
          new_table.wait_for_writes();
          return {Pulled::Kind::Done, take_stored()};
        }
        take_chunk();
      }
      if (listed < chunk->listed.size()) return hand_over();
      append_whole(chunk->first + chunk->count);
      counts.made_ahead += chunk->ahead_records;
      counts.records += chunk->count;
      first += shape.chunk_records;
      // The old table's current record may be in this chunk's bytes, which the next chunk
      // takes.
      old_table.end_shown_in_place();
      chunk = nullptr;
      if (stored > 0) return {Pulled::Kind::Stored, take_stored()};
    }
  }
};

RecordPipeline::RecordPipeline(Table& old_table, Table& new_table, const RecordStep& step, const PipelineSettings& settings,
                               OldRecordsSeen old_records)
    : run_(std::make_unique<Run>(old_table, new_table, step, settings, std::move(old_records))) {}

RecordPipeline::~RecordPipeline() = default;

Pulled RecordPipeline::next() { return run_->next(); }

const PipelineCounts& RecordPipeline::counts() const { return run_->counts; }

OldRecordsSeen hand_to_digest(const Table& old_table, BackgroundDigest& digest) {
  if (!digest.read_along(old_table.stored_file())) return {};
  return [&old_table, &digest](std::int64_t first, std::string_view records, platform::Hold hold) {
    auto count = static_cast<std::int64_t>(records.size() / old_table.record_length());
    // Records the engine made up rather than read are none of the file's bytes: the digest
    // reads those from the file.
    if (std::optional<std::uint64_t> at = old_table.stored_at(first, count))
      digest.hand(*at, records.data(), records.size(), std::move(hold));
  };
}

}  // namespace platform::dbf
