#include "driver/safe_files.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "platform/files/file_probes.h"
#include "platform/files/name_lookup.h"
#include "platform/text/cp437.h"

namespace driver {

namespace fs = std::filesystem;

namespace {

const char* const kCannot = cp437<"Näo foi possível ">;

std::string cannot(const char* verb) { return kCannot + std::string(verb); }

bool no_links_here(int err) { return err == EPERM || err == EXDEV || err == ENOTSUP || err == EMLINK || err == ENOSYS; }

// A second name for the file: a hard link; where the file system has none, a durable copy
// with the same access. `to` must not exist.
FileStep link_or_copy(const fs::path& from, const fs::path& to) {
  FileStep s = platform::link_entry(from, to);
  if (s || !no_links_here(s.err)) return s;
  return platform::copy_entry(from, to);
}

FileStep refused_step(std::string reason) {
  FileStep s;
  s.ok = false;
  s.reason = std::move(reason);
  return s;
}

// A file's name in the report's texts, as the screen shows it.
std::string name_of(const fs::path& p) { return platform::screen_text_of(platform::DiskName::of(p.filename())).bytes(); }

}  // namespace

std::string step_reason(const platform::RuntimeError& e) {
  std::string s = e.description;
  if (!e.filename.empty()) s += " " + platform::screen_text_of(platform::DiskName::of(e.filename.path().filename())).bytes();
  if (!e.os_reason.empty()) s += ": " + e.os_reason;
  return s;
}

fs::path staging_path(const fs::path& table) {
  fs::path p = table;
  p += std::string(kStagingSuffix);
  return p;
}

fs::path backup_staging_path(const fs::path& backup) {
  fs::path p = backup;
  p += std::string(kBackupStagingSuffix);
  return p;
}

TableSwap::TableSwap(Names names) : names_(std::move(names)), staging_(staging_path(names_.table)) {
  // Beside the series' first name as on disk ("CADDIV.BAK" when an earlier backup is spelled
  // so), where the next run looks for a backup in the making (rebuild_leftovers).
  if (!names_.backup_series.empty())
    half_backup_ = backup_staging_path(platform::find_file(platform::from_native(names_.backup_series)).path);
}

TableSwap::~TableSwap() {
  if (!armed_ || swapped_) return;
  // The backup in the making goes before the staging table: what rebuild_leftovers() finds
  // of the two tells whether the swap happened.
  if (backup_started_) (void)platform::remove_entry(half_backup_);
  (void)platform::remove_entry(staging_);
}

FileStep TableSwap::stage() {
  platform::Entry e = platform::inspect_entry(names_.table);
  if (!e.regular()) return platform::file_refused(cp437<"Näo foi possível gravar">, names_.table, e.kind);
  access_ = e.st;
  if (FileStep s = platform::remove_entry(staging_); !s) return s;
  // The backup's name, before anything is touched: a table is never replaced without one.
  if (!names_.backup_series.empty()) {
    const fs::path& chosen = names_.backup_name;
    // A name chosen beforehand and taken meanwhile sends it on to the first free one.
    preferred_ = !chosen.empty() && platform::inspect_entry(chosen).missing() ? chosen
                                                                              : platform::free_backup_name(names_.backup_series);
    if (preferred_.empty()) return refused_step(cp437<"nenhum nome livre para a cópia de segurança (.bak, .b01 ... .b99)">);
  }
  armed_ = true;
  return {};
}

FileStep TableSwap::stage_copy_of(const fs::path& from) {
  if (FileStep s = platform::remove_entry(staging_); !s) return s;
  armed_ = true;
  return link_or_copy(from, staging_);
}

FileStep TableSwap::take_access() {
  platform::Fd fd;
  if (FileStep s = platform::open_for_write(staging_, O_RDWR, fd); !s) return s;
  if (FileStep s = platform::adopt_access(fd.get(), staging_, access_); !s) return s;
  if (int err = fd.close()) return platform::file_failure(cp437<"Näo foi possível gravar">, staging_, err);
  return {};
}

FileStep TableSwap::flush_new_table() { return platform::sync_entry(staging_); }

FileStep TableSwap::prepare_backup() {
  if (!names_.old_copy.empty()) {
    if (FileStep s = platform::remove_entry(names_.old_copy); !s) return s;
    if (FileStep s = link_or_copy(names_.table, names_.old_copy); !s) return s;
  }
  if (half_backup_.empty()) return {};
  backup_started_ = true;
  if (FileStep s = platform::remove_entry(half_backup_); !s) return s;
  return link_or_copy(names_.table, half_backup_);
}

FileStep TableSwap::swap() {
  FileStep s = platform::rename_entry(staging_, names_.table, true);
  // rename_entry flushes the directory after a rename that happened: the new table is in
  // place then, and only its durability is in doubt.
  swapped_ = s || platform::inspect_entry(staging_).missing();
  return s;
}

FileStep TableSwap::finish_backup() {
  if (half_backup_.empty()) return {};
  // The name is the backup's once the staging name is gone, also when only the flush of
  // the directory after the rename failed.
  auto rename_to = [&](const fs::path& name) {
    FileStep s = platform::rename_entry(half_backup_, name, false);
    if (s || (platform::inspect_entry(half_backup_).missing() && platform::inspect_entry(name).regular())) taken_ = name;
    return s;
  };
  if (!preferred_.empty()) {
    FileStep s = rename_to(preferred_);
    if (s || s.err != EEXIST) return s;
  }
  // The first free name: an earlier backup, or any file of the operator's under one of
  // these names, is never replaced. A name taken meanwhile sends it to the next one.
  for (;;) {
    fs::path name = platform::free_backup_name(names_.backup_series);
    if (name.empty()) return platform::file_failure(cannot("renomear"), half_backup_, EEXIST);
    FileStep s = rename_to(name);
    if (!s && s.err == EEXIST) continue;
    return s;
  }
}

FileStep TableSwap::flush_directory() { return platform::sync_directory(names_.table.parent_path()); }

LeftoverReport leftover_report(LeftoverReport::Kind kind, const fs::path& p, const fs::path& named) {
  LeftoverReport l;
  l.kind = kind;
  l.name = name_of(p);
  l.path = platform::DiskName::of(platform::full_path(p));
  if (!named.empty()) l.named = name_of(named);
  return l;
}

std::vector<LeftoverReport> rebuild_leftovers(const fs::path& table, const fs::path& backup,
                                              const std::function<bool(const fs::path&)>& promised) {
  std::vector<LeftoverReport> out;
  platform::Entry t = platform::inspect_entry(table);
  if (t.missing()) return out;
  fs::path staging = staging_path(table);
  platform::Entry se = platform::inspect_entry(staging);
  if (se.regular()) out.push_back(leftover_report(LeftoverReport::Kind::Staging, staging));
  if (backup.empty()) return out;
  // A backup name that is a second name of the table itself is no backup: the table's writes
  // would change it. An undo stopped right after putting that backup back leaves one.
  if (t.regular() && t.st.st_nlink > 1) {
    for (int k = 0; k < platform::kBackupNames; ++k) {
      platform::FoundFile f = platform::find_file(platform::from_native(platform::backup_name_at(backup, k)));
      if (!f.exists || f.ambiguous) continue;
      platform::Entry e = platform::inspect_entry(f.path);
      if (e.regular() && e.st.st_dev == t.st.st_dev && e.st.st_ino == t.st.st_ino)
        out.push_back(leftover_report(LeftoverReport::Kind::SecondName, f.path));
    }
  }
  fs::path half = backup_staging_path(backup);
  if (!platform::inspect_entry(half).regular()) return out;
  // A backup in the making without its staging table is complete: the rebuild was stopped
  // after the swap, and the backup holds the only lasting copy of the old records.
  if (se.missing())
    out.push_back(leftover_report(LeftoverReport::Kind::Backup, half, platform::free_backup_name(backup, promised)));
  else out.push_back(leftover_report(LeftoverReport::Kind::HalfBackup, half));
  return out;
}

void carry_out(LeftoverReport& l) {
  fs::path p = l.path.path();
  FileStep s;
  if (l.kind == LeftoverReport::Kind::Backup) {
    fs::path to = p.parent_path() / platform::to_native(l.named);
    s = platform::rename_entry(p, to, false);
  } else {
    s = platform::remove_entry(p);
  }
  l.done = s.ok;
  if (!s) l.reason = s.reason;
}

}  // namespace driver
