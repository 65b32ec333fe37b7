// Exclusive use of the register's data: an advisory lock (flock) on the data directory for
// the whole run, and one on every table while it is open, exclusive for writing and shared
// for reading. A second adapter on the same data finds them held and gets the runtime error
// with Retry. Within the runtime a file is locked once and the lock shared by every open of
// it; only one of those may write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "platform/files/safe_entries.h"

namespace platform::dbf {

class FileLockUse;  // one open table's share of a file's lock
struct FileLock;    // one file's lock, shared by the opens of it

// The files the runtime's tables hold locked, by device and inode. A second flock of the
// same file on another descriptor would conflict with the first, so every open of a file
// joins the one lock; the runtime keeps this table, and the runtime's table is the current one
// while it lives.
class LockRegistry {
 public:
  LockRegistry();
  ~LockRegistry();
  LockRegistry(const LockRegistry&) = delete;
  LockRegistry& operator=(const LockRegistry&) = delete;
  static LockRegistry& current();

  using Key = std::pair<dev_t, ino_t>;
  using Table = std::map<Key, std::weak_ptr<FileLock>>;
  // Shared with the locks themselves, which leave it when the last open lets go, also
  // after the runtime has gone.
  std::shared_ptr<Table> table = std::make_shared<Table>();

 private:
  LockRegistry* previous_;
};

// Locks the file that fd refers to, or joins the runtime's lock on it. nullptr when
// another program holds a conflicting lock or, for a writer, when another open of this
// runtime already writes the file.
std::shared_ptr<FileLockUse> lock_table_file(int fd, bool exclusive, bool writer);

// True when some open of the runtime holds the file (by device and inode).
bool locked_here(const std::filesystem::path& p);

// Tries an exclusive lock on a file that is about to be replaced: false when another
// program holds it, or when the file cannot be read to ask (*err the errno then, EIO say). A
// name that holds no regular file, a link, or a file this user may not open counts as free:
// the replace decides about it.
bool file_is_free(const std::filesystem::path& p, int* err = nullptr);

class DirectoryLock {
 public:
  DirectoryLock() noexcept = default;  // holds nothing
  // Takes the exclusive lock on the directory; RuntimeFault (in use, Retry) when another
  // program holds it, or when the directory cannot be opened.
  explicit DirectoryLock(const std::filesystem::path& dir);
  bool held() const { return fd_.valid(); }

 private:
  friend struct DirectoryLockAttempt try_lock_directory(const std::filesystem::path& dir);
  platform::Fd fd_;
};

// The answer of one try at a directory's lock, without raising.
enum class LockState {
  Held,         // this process holds it now
  InUse,        // another program holds it
  Missing,      // no such directory: nothing there to write
  Unsupported,  // the file system has no locks (ENOLCK, EOPNOTSUPP, ENOSYS)
  Failed,       // the directory could not be opened (err says why)
};

struct DirectoryLockAttempt {
  LockState state = LockState::Failed;
  int err = 0;
  DirectoryLock lock;  // held when state is Held
};

DirectoryLockAttempt try_lock_directory(const std::filesystem::path& dir);

}  // namespace platform::dbf
