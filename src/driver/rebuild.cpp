#include "driver/rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "driver/safe_files.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace driver {

namespace fs = std::filesystem;
using platform::dbf::Table;

namespace {

constexpr int kNewArea = 1;
constexpr int kOldArea = 2;
constexpr std::size_t kLanguageId = 29;  // header byte: the code-page mark

// Header byte 29 of a table file, 0 when unreadable.
unsigned char read_language_id(const fs::path& p) {
  unsigned char b = 0;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (::pread(fd, &b, 1, kLanguageId) != 1) b = 0;
  ::close(fd);
  return b;
}

// The new file takes the old one's access and code-page mark before it holds any record.
FileStep adopt_old_marks(const fs::path& staging, const FileAccess& access, unsigned char language_id) {
  int fd = ::open(staging.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return {false, "N\x84o foi poss\xA1vel abrir " + platform::from_native(staging.filename()), errno};
  FileStep s = apply_access(fd, staging, access);
  if (s && ::pwrite(fd, &language_id, 1, kLanguageId) != 1)
    s = {false, "N\x84o foi poss\xA1vel gravar " + platform::from_native(staging.filename()) + ": " +
                    platform::os_reason(errno), errno};
  ::close(fd);
  return s;
}

void close_rebuild_areas() {
  auto& areas = platform::rt().areas;
  areas.close(kNewArea);
  areas.close(kOldArea);
  areas.select(kNewArea);
}

// While a rebuild runs: on any way out before the swap, the two tables are closed and the
// staging file removed, so the old table is all that remains.
class StagingGuard {
 public:
  explicit StagingGuard(fs::path staging) : staging_(std::move(staging)) {}
  ~StagingGuard() {
    if (!armed_) return;
    (void)remove_file(staging_);
    auto& areas = platform::rt().areas;
    areas.drop(kNewArea);
    areas.drop(kOldArea);
    areas.select(kNewArea);
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  void release() { armed_ = false; }

 private:
  fs::path staging_;
  bool armed_ = true;
};

RebuildOutcome failed(std::string reason) {
  RebuildOutcome o;
  o.reason = std::move(reason);
  return o;
}

std::vector<LossLine> collect_losses(const Table& old_table, const Table& new_table) {
  std::vector<LossLine> lines;
  const auto& nl = new_table.losses();
  for (std::size_t i = 0; i < nl.size() && i < new_table.fields().size(); ++i) {
    if (nl[i].cut || nl[i].overflow || nl[i].unreadable)
      lines.push_back({new_table.fields()[i].def.name, nl[i]});
  }
  const auto& ol = old_table.losses();
  for (std::size_t i = 0; i < ol.size() && i < old_table.fields().size(); ++i) {
    if (!ol[i].unreadable) continue;
    platform::dbf::FieldLoss l;
    l.unreadable = ol[i].unreadable;
    lines.push_back({old_table.fields()[i].def.name, l});
  }
  return lines;
}

// Starts the writing back of the new file while records are still being made, so that the
// flush before the swap finds little left to do.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~EarlyWriteback() {
    if (fd_ >= 0) ::close(fd_);
  }
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;
  void start() {
    if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

 private:
  int fd_;
};

// The records ahead, made on other threads from the old file's bytes while this thread
// stores the records before them: chunks of records, each read from the old file in one
// piece and split among the workers, one chunk being made while the one before is stored.
// Each old record becomes the image of its new record (deletion mark, then the fields) with
// every field copy whose value is plainly written, and the list of what is left to the
// table engine.
class Prefiller {
 public:
  static constexpr std::int64_t kChunk = 4096;

  struct Chunk {
    std::int64_t first = 0, count = 0;
    std::vector<char> src, dst;
    std::vector<std::vector<int>> slow;
    std::future<bool> pending;
  };

  Prefiller(const fs::path& old_path, const Table& old_table, const FillPlan& plan, int workers)
      : plan_(plan), workers_(workers), total_(old_table.reccount()), image_len_(1 + plan.new_fields_size()) {
    fd_ = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char h[12] = {};
    if (fd_ < 0 || ::pread(fd_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return;
    header_len_ = static_cast<std::uint64_t>(h[8] | (h[9] << 8));
    record_len_ = static_cast<std::size_t>(h[10] | (h[11] << 8));
    fields_off_ = old_table.fields().empty() ? 1 : old_table.fields().front().offset;
    fields_len_ = old_table.fields().empty() ? 0
                                             : old_table.fields().back().offset +
                                                   static_cast<std::size_t>(old_table.fields().back().def.width) - fields_off_;
    ok_ = record_len_ > 0 && fields_off_ + fields_len_ <= record_len_;
    for (auto& c : chunks_) {
      c.src.resize(static_cast<std::size_t>(kChunk) * record_len_);
      c.dst.resize(static_cast<std::size_t>(kChunk) * image_len_);
      c.slow.resize(static_cast<std::size_t>(kChunk));
    }
  }
  ~Prefiller() {
    for (auto& c : chunks_)
      if (c.pending.valid()) c.pending.wait();
    if (fd_ >= 0) ::close(fd_);
  }
  Prefiller(const Prefiller&) = delete;
  Prefiller& operator=(const Prefiller&) = delete;

  bool ok() const { return ok_; }
  // Starts making the chunk that begins with record `first` (1-based).
  void start(std::int64_t first) {
    Chunk& c = chunks_[static_cast<std::size_t>((first - 1) / kChunk % 2)];
    c.first = first;
    c.count = std::min(kChunk, total_ - first + 1);
    c.pending = std::async(std::launch::async, [this, &c] { return make(c); });
  }
  // The chunk holding record r, made; nullptr when its bytes could not be read.
  Chunk* wait(std::int64_t r) {
    Chunk& c = chunks_[static_cast<std::size_t>((r - 1) / kChunk % 2)];
    if (!c.pending.get()) return nullptr;
    return &c;
  }

  // The old record's fields as the chunk read them.
  std::string_view old_fields(const Chunk& c, std::int64_t r) const {
    return std::string_view(c.src.data() + static_cast<std::size_t>(r - c.first) * record_len_ + fields_off_, fields_len_);
  }
  // The new records from..to-1 as stored, side by side.
  std::string_view images(const Chunk& c, std::int64_t from, std::int64_t to) const {
    return std::string_view(c.dst.data() + static_cast<std::size_t>(from - c.first) * image_len_,
                            static_cast<std::size_t>(to - from) * image_len_);
  }
  const char* new_fields(const Chunk& c, std::int64_t r) const { return images(c, r, r).data() + 1; }
  const std::vector<int>& slow(const Chunk& c, std::int64_t r) const { return c.slow[static_cast<std::size_t>(r - c.first)]; }

 private:
  bool make(Chunk& c) {
    std::size_t bytes = static_cast<std::size_t>(c.count) * record_len_;
    std::uint64_t off = header_len_ + static_cast<std::uint64_t>(c.first - 1) * record_len_;
    for (std::size_t done = 0; done < bytes;) {
      ssize_t n = ::pread(fd_, c.src.data() + done, bytes - done, static_cast<off_t>(off + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    std::int64_t per = (c.count + workers_ - 1) / workers_;
    std::vector<std::future<void>> parts;
    for (std::int64_t from = 0; from < c.count; from += per) {
      std::int64_t to = std::min(c.count, from + per);
      parts.push_back(std::async(std::launch::async, [this, &c, from, to] {
        for (std::int64_t k = from; k < to; ++k) {
          auto i = static_cast<std::size_t>(k);
          const char* old_record = c.src.data() + i * record_len_;
          char* image = c.dst.data() + i * image_len_;
          image[0] = old_record[0] == '*' ? '*' : ' ';  // as the table reads and sets the mark
          plan_.prefill(old_record + fields_off_, image + 1, c.slow[i]);
        }
      }));
    }
    for (auto& p : parts) p.get();
    return true;
  }

  const FillPlan& plan_;
  int workers_;
  std::int64_t total_;
  std::size_t image_len_;
  int fd_ = -1;
  bool ok_ = false;
  std::uint64_t header_len_ = 0;
  std::size_t record_len_ = 0, fields_off_ = 1, fields_len_ = 0;
  Chunk chunks_[2];
};

int prefill_workers() {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 2u, 5u) - 1);
}

// Records done, the progress line and the step probe.
class Tally {
 public:
  Tally(const RebuildRequest& r, const Table& new_table, std::int64_t total)
      : r_(r), writeback_(new_table.path()), total_(total), interval_(r.progress_interval_ms), last_(Clock::now()) {
    if (r_.progress) r_.progress(0, total_);
  }
  void add(std::int64_t n) {
    std::int64_t before = done_;
    done_ += n;
    if (before / 1024 == done_ / 1024) return;
    (void)probe_step("record");
    if (before / 16384 != done_ / 16384) writeback_.start();
    auto now = Clock::now();
    if (r_.progress && now - last_ >= interval_) {
      r_.progress(done_, total_);
      last_ = now;
    }
  }
  std::int64_t finish() {
    if (r_.progress) r_.progress(done_, total_);
    return done_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const RebuildRequest& r_;
  EarlyWriteback writeback_;
  std::int64_t total_, done_ = 0;
  std::chrono::milliseconds interval_;
  Clock::time_point last_;
};

// One record through the table engine: the old one read by the engine, the new one filled
// and stored by it.
void fill_one(Table& old_table, Table& new_table, FillPlan& plan, const Prefiller* ahead,
              const Prefiller::Chunk* chunk, std::int64_t rec, std::int64_t& prefilled) {
  new_table.append_blank();
  if (plan.has_expressions()) platform::rt().areas.select(kOldArea);
  // The bytes made ahead are used only when they are the record the engine reads now.
  if (chunk && rec >= chunk->first && rec < chunk->first + chunk->count &&
      ahead->old_fields(*chunk, rec) == old_table.raw_span(0, static_cast<int>(old_table.fields().size()))) {
    plan.fill_prefilled(old_table, new_table, ahead->new_fields(*chunk, rec), ahead->slow(*chunk, rec));
    ++prefilled;
  } else {
    plan.fill(old_table, new_table);
  }
  if (old_table.deleted()) new_table.set_deleted(true);
}

// With nothing but field copies (and VAL) in the plan, a record made ahead whose list came
// back empty is complete: the chunk's records go to the new table as they are, in pieces
// between the few that the engine completes.
void store_chunk(Table& old_table, Table& new_table, FillPlan& plan, const Prefiller& ahead,
                 const Prefiller::Chunk& c, std::int64_t& prefilled) {
  std::int64_t end = c.first + c.count, from = c.first;
  for (std::int64_t rec = c.first; rec < end; ++rec) {
    if (ahead.slow(c, rec).empty()) continue;
    new_table.append_records(ahead.images(c, from, rec));
    prefilled += rec - from;
    old_table.go_to(rec);
    fill_one(old_table, new_table, plan, &ahead, &c, rec, prefilled);
    from = rec + 1;
  }
  new_table.append_records(ahead.images(c, from, end));
  prefilled += end - from;
}

// Copies every old record, deleted ones included, in stored order.
std::int64_t copy_records(Table& old_table, Table& new_table, FillPlan& plan, const RebuildRequest& r,
                          std::int64_t& prefilled) {
  std::int64_t total = old_table.reccount();
  int workers = r.prefill_workers < 0 ? prefill_workers() : r.prefill_workers;
  std::unique_ptr<Prefiller> ahead;
  if (workers > 0 && total >= r.parallel_min_records) {
    ahead = std::make_unique<Prefiller>(old_table.path(), old_table, plan, workers);
    if (!ahead->ok()) ahead.reset();
  }
  // The new record's image is its deletion mark and the fields the plan fills, side by side.
  const auto& nf = new_table.fields();
  bool whole_images = !plan.has_expressions() && !nf.empty() && nf.front().offset == 1;
  Tally tally(r, new_table, total);
  if (ahead) ahead->start(1);
  old_table.go_top();
  for (std::int64_t first = 1; first <= total; first += Prefiller::kChunk) {
    std::int64_t count = std::min(Prefiller::kChunk, total - first + 1);
    Prefiller::Chunk* chunk = nullptr;
    if (ahead) {
      chunk = ahead->wait(first);
      if (first + Prefiller::kChunk <= total) ahead->start(first + Prefiller::kChunk);
    }
    if (chunk && whole_images) {
      store_chunk(old_table, new_table, plan, *ahead, *chunk, prefilled);
      tally.add(count);
      continue;
    }
    old_table.go_to(first);
    for (std::int64_t rec = first; rec < first + count; ++rec) {
      fill_one(old_table, new_table, plan, ahead.get(), chunk, rec, prefilled);
      old_table.skip(1);
      tally.add(1);
    }
  }
  return tally.finish();
}

}  // namespace

RebuildOutcome rebuild_table(const RebuildRequest& r) {
  fs::path staging = staging_path(r.table);
  fs::path dir = r.table.parent_path();
  if (FileStep s = remove_file(staging); !s) return failed(s.reason);
  FileAccess access = read_access(r.table);
  unsigned char language_id = read_language_id(r.table);

  RebuildOutcome out;
  StagingGuard guard(staging);
  try {
    {
      PrivateCreation private_mode;
      r.create_empty(staging);
    }
    if (FileStep s = adopt_old_marks(staging, access, language_id); !s) return failed(s.reason);

    auto& areas = platform::rt().areas;
    areas.select(kNewArea);
    areas.attach(platform::dbf::open_table(staging, platform::dbf::OpenMode::ReadWrite), "ATUAL");
    areas.select(kOldArea);
    areas.attach(platform::dbf::open_table(r.table, platform::dbf::OpenMode::ReadOnly), "VELHO");
    Table& new_table = *areas.table(kNewArea);
    Table& old_table = *areas.table(kOldArea);

    FillPlan plan = r.plan(old_table, new_table);
    out.records = copy_records(old_table, new_table, plan, r, out.prefilled);
    new_table.flush();
    new_table.sync();
    if (new_table.reccount() != out.records)
      return failed("O arquivo novo ficou com " + std::to_string(new_table.reccount()) + " de " +
                    std::to_string(out.records) + " registros");
    out.losses = collect_losses(old_table, new_table);
    new_table.close();
    close_rebuild_areas();
  } catch (const platform::RuntimeFault& f) {
    return failed(f.error.message());
  }
  if (FileStep s = sync_file(staging); !s) return failed(s.reason);

  // The swap. Until the rename the table's name holds the old table.
  if (!r.old_copy.empty()) {
    if (FileStep s = remove_file(r.old_copy); !s) return failed(s.reason);
    if (FileStep s = link_or_copy(r.table, r.old_copy); !s) return failed(s.reason);
  }
  if (!r.backup.empty()) {
    if (FileStep s = keep_backup(r.table, r.backup); !s) return failed(s.reason);
  }
  if (FileStep s = rename_file(staging, r.table); !s) {
    // rename_file syncs the directory after a rename that happened: the new table is in
    // place then, and only its durability is in doubt.
    if (!fs::exists(staging)) {
      guard.release();
      out.done = true;
      out.reason = s.reason;
      return out;
    }
    return failed(s.reason);
  }
  guard.release();
  (void)sync_directory(dir);
  out.done = true;
  return out;
}

void recover_leftovers(const fs::path& table, const fs::path& backup) {
  std::error_code ec;
  fs::path staging = staging_path(table);
  // The staging file is only ever a copy in the making while the table is whole under its
  // own name; without the table it may be all there is, and it is left alone.
  if (fs::exists(staging, ec) && fs::exists(table, ec)) (void)remove_file(staging);
  if (!backup.empty()) (void)remove_file(backup_staging_path(backup));
}

std::vector<std::string> describe_losses(const std::vector<LossLine>& losses) {
  std::vector<std::string> lines;
  for (const LossLine& l : losses) {
    std::string s = l.field + ":";
    auto part = [&](std::int64_t n, const char* what) {
      if (n == 0) return;
      if (s.back() != ':') s += ",";
      s += " " + std::to_string(n) + " " + what;
    };
    part(l.loss.cut, "cortados");
    part(l.loss.overflow, "grandes demais");
    part(l.loss.unreadable, "ileg\xA1veis");
    lines.push_back(s);
  }
  return lines;
}

}  // namespace driver
