#include "driver/safe_files.h"

#include "platform/files/name_lookup.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace driver {

namespace fs = std::filesystem;

namespace {

// The probe lives with the runtime, so a test's probe ends with the test's runtime.
struct StepProbeSlot {
  StepProbe probe;
};

const char* const kCannot = cp437<"Näo foi possível ">;

std::string cannot(const char* verb) { return kCannot + std::string(verb); }

bool no_links_here(int err) { return err == EPERM || err == EXDEV || err == ENOTSUP || err == EMLINK || err == ENOSYS; }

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

FileAccess read_access(const fs::path& p) {
  FileAccess a;
  platform::Entry e = platform::inspect_entry(p);
  if (e.regular()) {
    a.st = e.st;
    a.known = true;
  }
  return a;
}

FileStep apply_access(int fd, const fs::path& p, const FileAccess& a) {
  if (!a.known) return {};
  return platform::adopt_access(fd, p, a.st);
}

FileStep sync_file(const fs::path& p) {
  if (int e = probe_step("sync")) return platform::file_failure(cannot("gravar no disco"), p, e);
  return platform::sync_entry(p);
}

FileStep sync_directory(const fs::path& dir) { return platform::sync_directory(dir); }

FileStep rename_file(const fs::path& from, const fs::path& to) {
  if (int e = probe_step("rename")) return platform::file_failure(cannot("renomear"), from, e);
  return platform::rename_entry(from, to, true);
}

FileStep remove_file(const fs::path& p) { return platform::remove_entry(p); }

FileStep link_or_copy(const fs::path& from, const fs::path& to) {
  int e = probe_step("link");
  if (e == 0) {
    FileStep s = platform::link_entry(from, to);
    if (s || !no_links_here(s.err)) return s;
  } else if (!no_links_here(e)) {
    return platform::file_failure(cannot("criar"), to, e);
  }
  return platform::copy_entry(from, to);
}

FileStep prepare_backup(const fs::path& table, const fs::path& backup) {
  fs::path staging = backup_staging_path(backup);
  if (FileStep s = remove_file(staging); !s) return s;
  return link_or_copy(table, staging);
}

FileStep finish_backup(const fs::path& backup, fs::path* taken, const fs::path& preferred) {
  fs::path staging = backup_staging_path(backup);
  if (int e = probe_step("backup")) return platform::file_failure(cannot("renomear"), staging, e);
  if (!preferred.empty()) {
    FileStep s = platform::rename_entry(staging, preferred, false);
    if (s && taken) *taken = preferred;
    if (s || s.err != EEXIST) return s;
  }
  // The first free name: an earlier backup, or any file of the operator's under one of
  // these names, is never replaced. A name taken meanwhile sends it to the next one.
  for (;;) {
    fs::path name = platform::free_backup_name(backup);
    if (name.empty()) return platform::file_failure(cannot("renomear"), staging, EEXIST);
    FileStep s = platform::rename_entry(staging, name, false);
    if (!s && s.err == EEXIST) continue;
    if (s && taken) *taken = name;
    return s;
  }
}

void set_step_probe(StepProbe p) { platform::rt().layers.get<StepProbeSlot>().probe = std::move(p); }

int probe_step(std::string_view step) {
  platform::Runtime* rt = platform::Runtime::current_or_null();
  if (!rt) return 0;
  const StepProbeSlot* slot = rt->layers.find<StepProbeSlot>();
  return slot && slot->probe ? slot->probe(step) : 0;
}

}  // namespace driver
