/*
 * Takes flock locks without waiting, and shares one lock among the runtime's opens of a table
 * file. lock_table_file looks the file up by device and inode in the current registry, then joins
 * the live FileLock or makes a new one. Each FileLockUse keeps that lock alive; when the last
 * goes, the descriptor is closed and the entry removed. A LockRegistry must exist before
 * lock_table_file or locked_here is called; registries nest, each putting the previous one back
 * when destroyed.
 */
#include "platform/dbf/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <map>
#include <utility>

#include "platform/dbf/faults.h"
#include "platform/files/safe_entries.h"

namespace platform::dbf {

namespace {

using Key = LockRegistry::Key;

}  // namespace

struct FileLock {
  platform::Fd fd;  // a duplicate of the first open's descriptor; it holds the flock
  bool exclusive = false;
  int writers = 0;
  Key key;
  std::weak_ptr<LockRegistry::Table> registry;
  ~FileLock();
};

FileLock::~FileLock() {
  fd.reset();
  // The map may already be gone if the runtime ended first. Only an expired entry is erased, so a
  // live lock entered under the same key stays.
  if (auto r = registry.lock())
    if (auto it = r->find(key); it != r->end() && it->second.expired()) r->erase(it);
}

namespace {

LockRegistry* g_current_locks = nullptr;

LockRegistry::Table& registry() { return *LockRegistry::current().table; }

// Only an interrupted call is tried again. On false, errno still holds the reason, which
// try_lock_directory reads.
bool flock_nb(int fd, int how) {
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

LockRegistry::LockRegistry() : previous_(g_current_locks) { g_current_locks = this; }
LockRegistry::~LockRegistry() { g_current_locks = previous_; }
LockRegistry& LockRegistry::current() {
  assert(g_current_locks && "no runtime");
  return *g_current_locks;
}

class FileLockUse {
 public:
  FileLockUse(std::shared_ptr<FileLock> l, bool writer) : lock_(std::move(l)), writer_(writer) {
    if (writer_) ++lock_->writers;
  }
  ~FileLockUse() {
    if (writer_) --lock_->writers;
  }
  FileLockUse(const FileLockUse&) = delete;
  FileLockUse& operator=(const FileLockUse&) = delete;

 private:
  std::shared_ptr<FileLock> lock_;
  bool writer_;
};

std::shared_ptr<FileLockUse> lock_table_file(int fd, bool exclusive, bool writer) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  Key key{st.st_dev, st.st_ino};
  auto& r = registry();
  if (auto it = r.find(key); it != r.end()) {
    if (auto l = it->second.lock()) {
      if (writer && l->writers > 0) return nullptr;
      // A shared lock is raised when an exclusive one is asked for, and is not lowered while any
      // use remains; a later shared open simply joins it.
      if (exclusive && !l->exclusive) {
        if (!flock_nb(l->fd.get(), LOCK_EX)) return nullptr;
        l->exclusive = true;
      }
      return std::make_shared<FileLockUse>(l, writer);
    }
  }
  // The duplicate shares the caller's open file description, so the flock taken through it lasts
  // after the caller closes fd.
  platform::Fd dup(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!dup.valid() || !flock_nb(dup.get(), exclusive ? LOCK_EX : LOCK_SH)) return nullptr;
  auto l = std::make_shared<FileLock>();
  l->fd = std::move(dup);
  l->exclusive = exclusive;
  l->key = key;
  l->registry = LockRegistry::current().table;
  r[key] = l;
  return std::make_shared<FileLockUse>(l, writer);
}

bool locked_here(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  auto& r = registry();
  auto it = r.find(Key{st.st_dev, st.st_ino});
  return it != r.end() && !it->second.expired();
}

bool file_is_free(const std::filesystem::path& p, int* err) {
  platform::Fd fd;
  if (platform::FileStep s = platform::open_entry_for_read(p, fd); !s) {
    // Nothing there to hold, or nothing this user may open: the replace decides about it.
    if (s.err == 0 || s.err == ENOENT || s.err == EACCES || s.err == EPERM) return true;
    if (err) *err = s.err;
    return false;
  }
  // This only probes: the lock goes with fd on return. A lock this runtime holds on the file also
  // gives false, since a separate open conflicts with it.
  return flock_nb(fd.get(), LOCK_EX);
}

DirectoryLock::DirectoryLock(const std::filesystem::path& dir) {
  const std::filesystem::path& d = dir.empty() ? std::filesystem::path(".") : dir;
  if (platform::FileStep s = platform::open_directory(d, fd_); !s) fail_os(kOpenFault, "DIRLOCK", d, s.err);
  if (!flock_nb(fd_.get(), LOCK_EX)) {
    fd_.reset();
    fail_in_use("DIRLOCK", d);
  }
}

DirectoryLockAttempt try_lock_directory(const std::filesystem::path& dir) {
  DirectoryLockAttempt a;
  const std::filesystem::path& d = dir.empty() ? std::filesystem::path(".") : dir;
  platform::Fd fd;
  if (platform::FileStep s = platform::open_directory(d, fd); !s) {
    a.err = s.err;
    a.state = a.err == ENOENT ? LockState::Missing : LockState::Failed;
    return a;
  }
  if (flock_nb(fd.get(), LOCK_EX)) {
    a.state = LockState::Held;
    // The flock belongs to the open descriptor, so moving fd into the result hands the lock to the
    // caller.
    a.lock.fd_ = std::move(fd);
    return a;
  }
  a.err = errno;
  if (a.err == EWOULDBLOCK) a.state = LockState::InUse;
  else if (a.err == ENOLCK || a.err == EOPNOTSUPP || a.err == ENOSYS) a.state = LockState::Unsupported;
  else a.state = LockState::Failed;
  return a;
}

}  // namespace platform::dbf
