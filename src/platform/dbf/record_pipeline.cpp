#include "platform/dbf/record_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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
  std::vector<char> old_records, new_records;
  std::vector<std::vector<int>> rest;
  // Counted where the chunk is made, so that the storing thread touches only the records it
  // must complete.
  std::int64_t deleted = 0;
  std::vector<std::size_t> listed;  // records with something left to the value path
  bool ahead = false;               // made on another thread
  enum class State { Idle, Queued, Made, Unread } state = State::Idle;

  void size_for(const Shape& s) {
    old_records.resize(static_cast<std::size_t>(s.chunk_records) * s.old_len);
    new_records.resize(static_cast<std::size_t>(s.chunk_records) * s.new_len);
    rest.resize(static_cast<std::size_t>(s.chunk_records));
  }
  const char* old_record(const Shape& s, std::int64_t r) const {
    return old_records.data() + static_cast<std::size_t>(r - first) * s.old_len;
  }
  char* new_record(const Shape& s, std::int64_t r) {
    return new_records.data() + static_cast<std::size_t>(r - first) * s.new_len;
  }
};

// Makes the chunk's new records from its old ones, read already.
void make_chunk(Chunk& c, const Shape& s, const RecordStep& step, RecordStep::Local* local) {
  c.deleted = 0;
  c.listed.clear();
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.count); ++i) {
    const char* old_record = c.old_records.data() + i * s.old_len;
    char* new_record = c.new_records.data() + i * s.new_len;
    std::memset(new_record, ' ', s.new_len);
    bool deleted = old_record[0] == kDeletedMark;
    new_record[0] = deleted ? kDeletedMark : kLiveMark;
    step.make(old_record, deleted, new_record, c.rest[i], local, c.first + static_cast<std::int64_t>(i));
    c.deleted += deleted;
    if (!c.rest[i].empty()) c.listed.push_back(i);
  }
}

// The chunks ahead, read and made on other threads while the table's thread stores the ones
// before them: one slot for each worker and the one being stored.
class Ahead {
 public:
  Ahead(const Table& old_table, const Shape& shape, const RecordStep& step, int workers)
      : old_(old_table), shape_(shape), step_(step), total_(old_table.reccount()) {
    ring_.resize(static_cast<std::size_t>(workers) + 1);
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

  std::int64_t depth() const { return static_cast<std::int64_t>(ring_.size()) - 1; }

  void start(std::int64_t first) {
    Chunk& c = slot(first);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c.first = first;
      c.count = std::min(shape_.chunk_records, total_ - first + 1);
      c.state = Chunk::State::Queued;
      queue_.push_back(&c);
    }
    queued_.notify_one();
  }
  // The chunk that begins with record `first`, made or (when its bytes could not be read or
  // made there) left Unread for the table's thread.
  Chunk& wait(std::int64_t first) {
    Chunk& c = slot(first);
    std::unique_lock<std::mutex> lock(mutex_);
    made_.wait(lock, [&] { return c.state == Chunk::State::Made || c.state == Chunk::State::Unread; });
    return c;
  }

 private:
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
    for (;;) {
      Chunk* c = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        c = queue_.front();
        queue_.pop_front();
      }
      bool made = false;
      try {
        if (old_.read_stored_quietly(c->first, c->count, c->old_records.data())) {
          make_chunk(*c, shape_, step_, local.get());
          made = true;
        }
      } catch (...) {
        made = false;  // the table's thread reads and makes this chunk itself
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        c->ahead = made;
        c->state = made ? Chunk::State::Made : Chunk::State::Unread;
      }
      made_.notify_all();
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
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Appends the chunk's records in order: those the step completed in pieces, the others one by
// one through the value path.
void store_chunk(Table& old_table, Table& new_table, Chunk& c, const Shape& s, const CompleteRecord& complete,
                 const PipelineSettings& settings, PipelineCounts& counts) {
  std::int64_t end = c.first + c.count, from = c.first;
  // The records before `to` are told to the progress once; those made in the chunk's bytes go
  // out with it.
  std::int64_t told = c.first;
  auto tell = [&](std::int64_t to) {
    if (to > told && settings.tick) settings.tick(to - told);
    told = std::max(told, to);
  };
  auto append_whole = [&](std::int64_t to) {
    if (to == from) return;
    new_table.append_records(std::string_view(c.new_record(s, from), static_cast<std::size_t>(to - from) * s.new_len));
    tell(to);
  };
  counts.deleted += c.deleted;
  for (std::size_t k = 0; k < c.listed.size(); ++k) {
    std::size_t i = c.listed[k];
    std::int64_t r = c.first + static_cast<std::int64_t>(i);
    const char* old_record = c.old_record(s, r);
    // The next record to complete was written on another thread: ask for its lines now, so
    // that storing into them does not wait.
    if (k + 1 < c.listed.size()) {
      const char* next = c.new_records.data() + c.listed[k + 1] * s.new_len;
      for (std::size_t b = 0; b < s.new_len; b += 64) __builtin_prefetch(next + b, 1);
    }
    const std::vector<int>& rest = c.rest[i];
    old_table.show_stored(r, std::string_view(old_record, s.old_len));
    // In the chunk's own bytes where the new table can: the chunk then goes out whole.
    if (from == c.first && new_table.begin_made_record(r, c.new_record(s, r))) {
      {
        struct End {
          Table& t;
          ~End() { t.end_made_record(); }
        } end_made{new_table};
        // Those before it are told done, as they would be if each went out on its own.
        tell(r);
        MadeRecord made(c.new_record(s, r), new_table, true);
        complete(made, rest);
      }
      tell(r + 1);
      continue;
    }
    append_whole(r);
    new_table.append_blank();
    MadeRecord made(c.new_record(s, r), new_table);
    complete(made, rest);
    if (old_record[0] == kDeletedMark) new_table.set_deleted(true);
    tell(r + 1);
    from = r + 1;
  }
  append_whole(end);
  if (c.ahead) counts.made_ahead += c.count;
}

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

PipelineCounts run_records(Table& old_table, Table& new_table, const RecordStep& step, const CompleteRecord& complete,
                           const PipelineSettings& settings) {
  PipelineCounts counts;
  std::int64_t total = old_table.reccount();
  Shape shape(old_table, new_table);
  std::unique_ptr<Ahead> ahead;
  if (settings.workers > 0 && total >= settings.parallel_min_records && total > 0)
    ahead = std::make_unique<Ahead>(old_table, shape, step, settings.workers);
  std::int64_t step_records = shape.chunk_records, next = 1;
  auto ask_ahead = [&](std::int64_t upto) {
    for (; ahead && next <= total && next <= upto; next += step_records) ahead->start(next);
  };
  if (ahead) ask_ahead(1 + (ahead->depth() - 1) * step_records);
  Chunk own;  // the chunks this thread reads and makes itself
  for (std::int64_t first = 1; first <= total; first += step_records) {
    Chunk* c = nullptr;
    if (ahead) {
      c = &ahead->wait(first);
      if (c->state == Chunk::State::Unread) {
        // Read through the engine here, which tells the operator why it cannot.
        old_table.read_stored(c->first, c->count, c->old_records.data());
        make_chunk(*c, shape, step, nullptr);
      }
      // The slot of the chunk stored last is free again.
      ask_ahead(first + ahead->depth() * step_records);
    } else {
      if (own.old_records.empty()) own.size_for(shape);
      own.first = first;
      own.count = std::min(step_records, total - first + 1);
      old_table.read_stored(own.first, own.count, own.old_records.data());
      make_chunk(own, shape, step, nullptr);
      c = &own;
    }
    store_chunk(old_table, new_table, *c, shape, complete, settings, counts);
    counts.records += c->count;
  }
  return counts;
}

}  // namespace platform::dbf
