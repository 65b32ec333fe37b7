#include "driver/rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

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

// Copies every old record, deleted ones included, in stored order.
std::int64_t copy_records(Table& old_table, Table& new_table, FillPlan& plan, const RebuildRequest& r) {
  EarlyWriteback writeback(new_table.path());
  using Clock = std::chrono::steady_clock;
  auto& areas = platform::rt().areas;
  std::int64_t total = old_table.reccount(), done = 0;
  auto last = Clock::now();
  auto interval = std::chrono::milliseconds(r.progress_interval_ms);
  if (r.progress) r.progress(0, total);
  old_table.go_top();
  while (!old_table.eof()) {
    new_table.append_blank();
    if (plan.has_expressions()) areas.select(kOldArea);
    plan.fill(old_table, new_table);
    if (old_table.deleted()) new_table.set_deleted(true);
    old_table.skip(1);
    ++done;
    if ((done & 1023) == 0) {
      (void)probe_step("record");
      if ((done & 16383) == 0) writeback.start();
      auto now = Clock::now();
      if (r.progress && now - last >= interval) {
        r.progress(done, total);
        last = now;
      }
    }
  }
  if (r.progress) r.progress(done, total);
  return done;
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
    out.records = copy_records(old_table, new_table, plan, r);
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
