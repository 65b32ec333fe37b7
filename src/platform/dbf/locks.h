// Exclusive use of the register's data: an advisory lock (flock) on the data directory for
// the whole run, and one on every table while it is open, exclusive for writing and shared
// for reading. A second adapter on the same data finds them held and gets the runtime error
// with Retry. Within this process a file is locked once and the lock shared by every open
// of it; only one of those may write.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/file_layer.h"

namespace platform::dbf {

class FileLockUse;  // one open table's share of a file's lock

// Locks the file that fd refers to, or joins this process's lock on it. nullptr when
// another program holds a conflicting lock or, for a writer, when another open of this
// process already writes the file.
std::shared_ptr<FileLockUse> lock_table_file(int fd, bool exclusive, bool writer);

// True when some open of this process holds the file (by device and inode).
bool locked_here(const std::filesystem::path& p);

// Tries an exclusive lock on a file that is about to be replaced: false when another
// program holds it.
bool file_is_free(const std::filesystem::path& p);

class DirectoryLock {
 public:
  // Takes the exclusive lock on the directory; RuntimeFault (in use, Retry) when another
  // program holds it, or when the directory cannot be opened.
  explicit DirectoryLock(const std::filesystem::path& dir);

 private:
  platform::Fd fd_;
};

}  // namespace platform::dbf
