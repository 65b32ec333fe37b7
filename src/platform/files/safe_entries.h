// The one file layer of the program. Every write, rename, change of permissions and delete
// of a file goes through here, under the program's safety rules:
// - only regular files that are entries of the directory named are written, renamed,
//   re-permissioned or deleted, never through a symbolic link (the entry is opened with
//   O_NOFOLLOW, relative to its directory, and checked with lstat); reading may follow a link;
// - a file is replaced by one atomic replace: a unique temporary beside it, created
//   exclusively and readable by the owner only until it is renamed, flushed, renamed over
//   the old name, and the directory flushed;
// - a directory that is written is held with a lock (platform/dbf/locks.h);
// - every failure names what was being done and on which file.
// Paths are given as they are on disk (the case-insensitive lookup of name_lookup.h comes first).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// Where a test makes the disk say no. Every operation of this layer that opens (Read: to read
// only), creates, writes, flushes, closes, renames, links, deletes or re-permissions a file
// asks the probe first, with the operation and the file; an answer other than 0 is the errno the operation
// then fails with, as if the system had said it. kShortWrite makes a write move half of its
// bytes and then fail with ENOSPC, as a disk that fills up does. The program never sets it;
// it is set only while no other thread writes files.
enum class FileOp { Read, Open, Create, Write, Flush, Close, Rename, Link, Remove, Permissions };
inline constexpr int kShortWrite = -1;
using FileFaultProbe = std::function<int(FileOp op, const std::filesystem::path& p)>;
void set_file_fault_probe(FileFaultProbe probe);
// What the probe answers for the operation (0 without a probe). The fd form names the file
// by its descriptor.
int injected_fault(FileOp op, const std::filesystem::path& p);
int injected_fault(FileOp op, int fd);

// An owning file descriptor: closed when it goes, unless released.
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept;
  // close(2) with its result: 0, or the errno (some file systems report late write errors
  // only here).
  int close() noexcept;
  // Makes what was written durable (fsync; sync_data: the data and the size only); 0 or the
  // errno.
  int sync() const noexcept;
  int sync_data() const noexcept;

 private:
  int fd_ = -1;
};

// Writes back, on a thread of its own, what a file being appended to gains, so that its
// writer never waits for the disk's queue while more comes, and the flush that makes the file
// durable finds little left to do. Advice only: it fails nothing and names no file, the flush
// is what is checked. It must go before the descriptor is closed. Constructing it may throw
// std::system_error when no thread can be had.
class WritebackBehind {
 public:
  explicit WritebackBehind(int fd);
  ~WritebackBehind();
  WritebackBehind(const WritebackBehind&) = delete;
  WritebackBehind& operator=(const WritebackBehind&) = delete;
  // The file's bytes before `end` are written. Wakes nobody: the thread looks every few
  // milliseconds while the file grows, so the writer pays one store.
  void wrote_up_to(std::uint64_t end) noexcept { end_.store(end, std::memory_order_relaxed); }

 private:
  void run();

  int fd_;
  std::atomic<std::uint64_t> end_{0};
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stop_ = false;
  std::thread thread_;
};

// What a directory entry is, the entry itself (a symbolic link is not followed).
// HardLinked is never what an entry is, only why a write in place was refused: a regular
// file with other names, whose other names would change with it.
enum class EntryKind { Missing, Regular, Symlink, Directory, Other, HardLinked };

struct Entry {
  EntryKind kind = EntryKind::Missing;
  struct stat st {};
  int err = 0;  // why lstat failed, when it failed otherwise than by a missing name
  bool regular() const { return kind == EntryKind::Regular; }
  bool missing() const { return kind == EntryKind::Missing; }
};

Entry inspect_entry(const std::filesystem::path& p);
// Why a file that is not a regular file is left alone, in the program's Portuguese:
// "é um link simbólico", "é um diretório", "não é um arquivo comum"; empty for a regular file.
std::string refusal_reason(EntryKind k);
// True when the running user may write the file in place: a regular entry whose permissions
// let this user write it (a table the user cannot write is not replaced behind its back).
// Otherwise *why, when given, is the errno (EACCES, EROFS, ...), or 0 for no regular file.
bool writable_in_place(const std::filesystem::path& p, int* why = nullptr);

// True when the running user may make, rename and delete entries of the directory (a table
// is rebuilt beside itself and its backup is named there). Otherwise *why is the errno.
bool entries_can_change(const std::filesystem::path& dir, int* why = nullptr);

// The outcome of one file operation; reason is empty on success.
struct FileStep {
  bool ok = true;
  int err = 0;                             // errno of the failure, 0 for a refused entry
  EntryKind refused = EntryKind::Regular;  // the kind of entry that was refused, if one was
  std::filesystem::path path;              // the file concerned
  std::string reason;                      // what failed, on which file, and why (program's Portuguese, CP437)
  explicit operator bool() const { return ok; }
};

// A failure of the operation `what` ("Não foi possível renomear") on p, from errno.
FileStep file_failure(std::string_view what, const std::filesystem::path& p, int err);
// The operation `what` refused on p, which is no regular file.
FileStep file_refused(std::string_view what, const std::filesystem::path& p, EntryKind kind);

// Opens an existing regular entry for writing (flags: O_WRONLY or O_RDWR, plus O_APPEND and
// the like), never through a symbolic link.
FileStep open_for_write(const std::filesystem::path& p, int flags, Fd& out);
// Opens a regular entry for appending, created with `mode` (under the umask) when missing,
// never through a symbolic link.
FileStep open_for_append(const std::filesystem::path& p, mode_t mode, Fd& out);
// Opens a file for reading; a link is followed, but what is opened must be a regular file.
FileStep open_for_read(const std::filesystem::path& p, Fd& out);
// Opens a regular entry for reading, never through a symbolic link (a file about to be
// replaced is asked this way whether another program holds it).
FileStep open_entry_for_read(const std::filesystem::path& p, Fd& out);
// Opens a directory (the current one for an empty path) to read its entries, ask for its
// locks or lock it; a link to a directory is followed, as for the directory of every entry
// this layer opens.
FileStep open_directory(const std::filesystem::path& dir, Fd& out);

// Deletes a regular entry; a missing one is success. A link or anything else is refused.
FileStep remove_entry(const std::filesystem::path& p);
// Makes a directory (its bits: 0777 under the umask), or removes an empty one; the system's
// errno on failure (EEXIST, ENOTEMPTY, ...).
FileStep make_directory(const std::filesystem::path& p);
FileStep remove_directory(const std::filesystem::path& p);
// Renames a regular entry. Without `replace` an existing name is never replaced (and a name
// taken meanwhile fails with EEXIST); with it, only a regular file may be replaced. The
// directories are flushed afterwards.
FileStep rename_entry(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
// A second name (hard link) for a regular entry; `to` must not exist. EXDEV, EPERM and the
// like tell that the file system has no links here.
FileStep link_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// A durable copy of a regular file under a new name, created exclusively, with the access
// (owner where permitted, group, permission bits) of the original.
FileStep copy_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Sets the permission bits of a regular entry, never through a link.
FileStep set_permissions(const std::filesystem::path& p, mode_t mode);
// Gives an open file the owner (when the process may set it), group and every permission
// bit of `old`. When the group cannot be kept, the group bits are dropped rather than given
// to a group that had no access.
FileStep adopt_access(int fd, const std::filesystem::path& p, const struct stat& old);

FileStep sync_entry(const std::filesystem::path& p);
FileStep sync_directory(const std::filesystem::path& dir);

// The process's file-creation mask, read without changing it.
mode_t current_umask();

// While it lives, files are created readable and writable by their owner only (the umask),
// so a new file is never, not even empty, more open than the one it replaces.
class PrivateCreation {
 public:
  PrivateCreation();
  ~PrivateCreation();
  PrivateCreation(const PrivateCreation&) = delete;
  PrivateCreation& operator=(const PrivateCreation&) = delete;

 private:
  mode_t saved_;
};

struct ReplaceOptions {
  // Permission bits of the new file; -1: the access of the file replaced, or for a new name
  // the usual bits under the umask.
  int permissions = -1;
};
// The atomic replace: `target` (a regular file, or a name not taken) holds `bytes` afterwards,
// and at every instant either its old content whole or the new one. A link at the name is
// refused.
FileStep replace_file(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options = {});

// The first n bytes of a file (fewer when it is shorter).
FileStep read_head(const std::filesystem::path& p, std::size_t n, std::string& out);
// The whole file.
FileStep read_file(const std::filesystem::path& p, std::string& out);

// The first free name among base + ".bak", base + ".b01" ... base + ".b99" (no file of that
// name in any case, and none `promised` says is given away already); empty when all are taken.
std::filesystem::path free_backup_name(const std::filesystem::path& base,
                                       const std::function<bool(const std::filesystem::path&)>& promised = {});
// The k-th name of that series (0: base + ".bak", 1: base + ".b01" ...), of kBackupNames.
inline constexpr int kBackupNames = 100;
std::filesystem::path backup_name_at(const std::filesystem::path& first, int k);

}  // namespace platform
