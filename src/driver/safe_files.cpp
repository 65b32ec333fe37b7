#include "driver/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"

namespace driver {

namespace fs = std::filesystem;

namespace {

StepProbe& probe() {
  static StepProbe p;
  return p;
}

FileStep failure(std::string_view what, const fs::path& p, int err) {
  FileStep s;
  s.ok = false;
  s.err = err;
  s.reason = std::string(what) + " " + platform::from_native(p.filename()) + ": " + platform::os_reason(err);
  return s;
}

// Retries a system call interrupted by a signal.
template <class F>
auto no_eintr(F f) {
  for (;;) {
    auto r = f();
    if (r >= 0 || errno != EINTR) return r;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close(2) reports late write errors of some file systems, so its result counts.
  int close_checked() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

FileStep durable_copy(const fs::path& from, const fs::path& to) {
  const char* kCopy = "N\x84o foi poss\xA1vel copiar para";
  FileAccess access = read_access(from);
  Fd in(no_eintr([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (in.get() < 0) return failure("N\x84o foi poss\xA1vel ler", from, errno);
  int out_fd;
  {
    PrivateCreation private_mode;
    out_fd = no_eintr([&] { return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
  }
  Fd out(out_fd);
  if (out.get() < 0) return failure(kCopy, to, errno);
  auto undo = [&](int err) {
    ::unlink(to.c_str());
    return failure(kCopy, to, err);
  };
  if (access.known) {
    if (FileStep s = apply_access(out.get(), to, access); !s) return undo(s.err);
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = no_eintr([&] { return ::read(in.get(), buf.data(), buf.size()); });
    if (n < 0) return undo(errno);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = no_eintr([&] { return ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done)); });
      if (w < 0) return undo(errno);
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) return undo(errno);
  if (out.close_checked() != 0) return undo(errno);
  return sync_directory(to.parent_path());
}

bool no_links_here(int err) { return err == EPERM || err == EXDEV || err == ENOTSUP || err == EMLINK || err == ENOSYS; }

}  // namespace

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
  struct stat st{};
  if (::stat(p.c_str(), &st) == 0) {
    a.mode = st.st_mode & 07777;
    a.gid = st.st_gid;
    a.known = true;
  }
  return a;
}

FileStep apply_access(int fd, const fs::path& p, const FileAccess& a) {
  if (!a.known) return {};
  mode_t mode = a.mode;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return failure("N\x84o foi poss\xA1vel ler os atributos de", p, errno);
  if (st.st_gid != a.gid && ::fchown(fd, static_cast<uid_t>(-1), a.gid) != 0) mode &= ~mode_t{0070};
  if (::fchmod(fd, mode) != 0) return failure("N\x84o foi poss\xA1vel ajustar as permiss\x94" "es de", p, errno);
  return {};
}

PrivateCreation::PrivateCreation() : saved_(::umask(077)) {}
PrivateCreation::~PrivateCreation() { ::umask(saved_); }

FileStep sync_file(const fs::path& p) {
  if (int e = probe_step("sync")) return failure("N\x84o foi poss\xA1vel gravar no disco", p, e);
  Fd fd(no_eintr([&] { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) return failure("N\x84o foi poss\xA1vel abrir", p, errno);
  if (::fsync(fd.get()) != 0) return failure("N\x84o foi poss\xA1vel gravar no disco", p, errno);
  return {};
}

FileStep sync_directory(const fs::path& dir) {
  fs::path d = dir.empty() ? fs::path(".") : dir;
  Fd fd(no_eintr([&] { return ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd.get() < 0) return failure("N\x84o foi poss\xA1vel abrir o diret\xA2rio", d, errno);
  // Some file systems cannot sync a directory; the rename itself has happened then.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
    return failure("N\x84o foi poss\xA1vel gravar no disco o diret\xA2rio", d, errno);
  return {};
}

FileStep rename_file(const fs::path& from, const fs::path& to) {
  const char* kRename = "N\x84o foi poss\xA1vel renomear";
  if (int e = probe_step("rename")) return failure(kRename, from, e);
  if (::rename(from.c_str(), to.c_str()) != 0) return failure(kRename, from, errno);
  return sync_directory(to.parent_path());
}

FileStep remove_file(const fs::path& p) {
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return failure("N\x84o foi poss\xA1vel apagar", p, errno);
  return {};
}

FileStep link_or_copy(const fs::path& from, const fs::path& to) {
  int e = probe_step("link");
  if (e == 0 && ::link(from.c_str(), to.c_str()) == 0) return sync_directory(to.parent_path());
  if (e == 0) e = errno;
  if (!no_links_here(e)) return failure("N\x84o foi poss\xA1vel criar", to, e);
  return durable_copy(from, to);
}

FileStep prepare_backup(const fs::path& table, const fs::path& backup) {
  fs::path staging = backup_staging_path(backup);
  if (FileStep s = remove_file(staging); !s) return s;
  return link_or_copy(table, staging);
}

FileStep finish_backup(const fs::path& backup) {
  fs::path staging = backup_staging_path(backup);
  if (int e = probe_step("backup")) return failure("N\x84o foi poss\xA1vel renomear", staging, e);
  if (::rename(staging.c_str(), backup.c_str()) != 0) return failure("N\x84o foi poss\xA1vel renomear", staging, errno);
  return sync_directory(backup.parent_path());
}

void set_step_probe(StepProbe p) { probe() = std::move(p); }

int probe_step(std::string_view step) { return probe() ? probe()(step) : 0; }

}  // namespace driver
