/*
 * Carries out the program's file operations with Linux system calls and reports most of them as a
 * FileStep holding the errno or the refused kind, with a readable reason. Operations on an entry
 * mostly run in one order: open_parent opens the directory, entry_at or fstat tells what the entry
 * is, the fault probe is asked, and the system call then works relative to that open directory.
 * Opened files are handed over in an Fd, filled only on success. Operations that give a file a new
 * name end by flushing the directory. Process-wide state is the fault probe, the umask and a
 * serial number for temporary names.
 */
#include "platform/files/safe_entries.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/files/name_lookup.h"
#include "platform/files/whole_io.h"
#include "platform/text/cp437.h"
#include "platform/text/text_kinds.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
// Built on first use, so a call made during static initialisation finds a constructed, empty
// probe. No lock guards it: it must not be replaced while another thread is in a file operation.
FileFaultProbe& fault_probe() {
  static FileFaultProbe probe;
  return probe;
}

// The errno of an injected fault for an operation that is no write.
int fault_errno(int f) { return f == kShortWrite ? ENOSPC : f; }
}  // namespace

void set_file_fault_probe(FileFaultProbe probe) { fault_probe() = std::move(probe); }

int injected_fault(FileOp op, const fs::path& p) {
  const FileFaultProbe& probe = fault_probe();
  return probe ? probe(op, p) : 0;
}

// Callers hold only a descriptor here, so the path is read back from the link the kernel keeps
// under /proc/self/fd. Without a probe it returns before that lookup, which keeps ordinary flushes
// and closes cheap. If the link cannot be read, the probe is asked with an empty path.
int injected_fault(FileOp op, int fd) {
  const FileFaultProbe& probe = fault_probe();
  if (!probe) return 0;
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return probe(op, p);
}

void Fd::reset(int fd) noexcept {
  // Handing in the descriptor already held must not close it, or the object would keep a dead
  // number. The result of this close is dropped; a writer that needs to know of late errors calls
  // close() first.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int Fd::close() noexcept {
  if (fd_ < 0) return 0;
  // Asked while the descriptor is still open, because the probe's path is looked up through it.
  int fault = fault_errno(injected_fault(FileOp::Close, fd_));
  // The member becomes -1 whatever close returns: Linux frees the number even on an error, so a
  // second close could hit a file another thread has just opened. The real close also happens
  // under an injected fault, so no descriptor leaks.
  int r = ::close(std::exchange(fd_, -1));
  if (fault) return fault;
  return r == 0 ? 0 : errno;
}

int Fd::sync() const noexcept {
  if (int f = fault_errno(injected_fault(FileOp::Flush, fd_))) return f;
  return ::fsync(fd_) == 0 ? 0 : errno;
}

// fdatasync leaves out metadata that is not needed to read the data back, such as the modification
// time, and so can cost less than sync().
int Fd::sync_data() const noexcept {
  if (int f = fault_errno(injected_fault(FileOp::Flush, fd_))) return f;
  return ::fdatasync(fd_) == 0 ? 0 : errno;
}

WritebackBehind::WritebackBehind(int fd) : fd_(fd) {
  // Started in the body, when the mutex, the condition variable and the flags that run() uses are
  // all constructed.
  thread_ = std::thread([this] { run(); });
}

WritebackBehind::~WritebackBehind() {
  {
    // Setting the flag under the mutex means the thread either sees it when it next tests the
    // predicate or is already waiting and gets the notify; the wake-up cannot fall between the
    // two. The join then ensures the descriptor is no longer used once the destructor returns.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_asked_.notify_one();
  thread_.join();
}

// Loops until stop_ is set, each time asking the kernel to start writing the bytes between the
// last end seen and the current one. If the writer reports 3 MB and later 5 MB, the calls cover 0
// to 3 MB and then 3 to 5 MB. What is reported after the last look is left to the file's own
// flush.
void WritebackBehind::run() {
  using namespace std::chrono_literals;
  // Often enough that each range is a few megabytes at a disk's speed; less often while the
  // file does not grow, so a table left open costs next to nothing.
  constexpr auto kGrowing = 4ms, kIdle = 250ms;
  std::uint64_t from = 0;
  auto pause = kGrowing;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_asked_.wait_for(lock, pause, [&] { return stop_; })) {
    // Relaxed order is enough: the number is only a hint for the range, and no other memory is
    // read on the strength of it.
    std::uint64_t end = end_.load(std::memory_order_relaxed);
    // An empty range must not reach sync_file_range, where a length of 0 means everything up to
    // the end of the file.
    if (end <= from) {
      // The pause doubles while nothing is added: 4, 8, 16, 32, 64, 128 ms, then 250 instead of
      // 256. The first growth seen puts it back to 4.
      pause = std::min<std::chrono::milliseconds>(pause * 2, kIdle);
      continue;
    }
    pause = kGrowing;
    // The mutex is let go during the system call, so the destructor can set stop_ without waiting
    // for the disk. wait_for tests the predicate before it sleeps, so a notify sent meanwhile is
    // not lost.
    lock.unlock();
    // The call may wait for room in the disk's queue: here, not in the writer.
    (void)::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(end - from), SYNC_FILE_RANGE_WRITE);
    from = end;
    lock.lock();
  }
}

// With mask 077 a file asked for with 0666 is created as 0600. The umask belongs to the whole
// process, so other threads' files are affected too, and nested objects must end in reverse order
// to restore the right value.
PrivateCreation::PrivateCreation() : saved_(::umask(077)) {}
PrivateCreation::~PrivateCreation() { ::umask(saved_); }

namespace {

// Code page 437 has no ã or õ; the Portuguese texts here use ä and ö in their place.
const char* const kCannot = cp437<"Näo foi possível ">;

std::string cannot(std::string_view verb) { return kCannot + std::string(verb); }

EntryKind kind_of(mode_t m) {
  if (S_ISREG(m)) return EntryKind::Regular;
  if (S_ISLNK(m)) return EntryKind::Symlink;
  if (S_ISDIR(m)) return EntryKind::Directory;
  return EntryKind::Other;
}

// The directory an entry lies in, open, and the entry's name in it.
struct Parent {
  Fd dir;
  std::string name;
  int err = 0;
};

// A directory opened to work in; a link to one is followed.
int open_dir_fd(const fs::path& dir) {
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  return no_eintr([&] { return ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

// Splits a path into an open directory and a name, so later calls stay in the same directory even
// if the path to it is renamed meanwhile. "a/b.dbf" gives directory "a" and name "b.dbf"; a bare
// "b.dbf" gives the current directory. A path ending in a slash, "." or ".." names no entry and
// yields EISDIR. Callers check err before using dir.
Parent open_parent(const fs::path& p) {
  Parent r;
  r.name = p.filename().string();
  if (r.name.empty() || r.name == "." || r.name == "..") {
    r.err = EISDIR;
    return r;
  }
  r.dir.reset(open_dir_fd(p.parent_path()));
  if (!r.dir.valid()) r.err = errno;
  return r;
}

// The entry itself, seen from its directory.
Entry entry_at(const Parent& at) {
  Entry e;
  if (::fstatat(at.dir.get(), at.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is an answer, not an error, so err stays 0. On other errors the kind is
    // Missing as well, so callers must test err before missing().
    if (errno != ENOENT) e.err = errno;
    e.kind = EntryKind::Missing;
    return e;
  }
  e.kind = kind_of(e.st.st_mode);
  return e;
}

// An inode number is unique only within its device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens a regular entry (never a link) with the flags given and checks that what was
// opened is the entry that was looked at.
FileStep open_regular_at(const Parent& at, const fs::path& p, int flags, std::string_view what, Fd& out) {
  Entry e = entry_at(at);
  if (e.err) return file_failure(what, p, e.err);
  if (e.missing()) return file_failure(what, p, ENOENT);
  if (!e.regular()) return file_refused(what, p, e.kind);
  const FileOp op = (flags & O_ACCMODE) == O_RDONLY ? FileOp::Read : FileOp::Open;
  if (int f = fault_errno(injected_fault(op, p))) return file_failure(what, p, f);
  Fd fd(
      no_eintr([&] { return ::openat(at.dir.get(), at.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd.valid()) {
    int err = errno;
    // With O_NOFOLLOW, ELOOP means the last part of the name is now a symbolic link, so it is
    // reported as a refusal and not as a system error.
    if (err == ELOOP) return file_refused(what, p, EntryKind::Symlink);
    return file_failure(what, p, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return file_failure(what, p, errno);
  if (!S_ISREG(st.st_mode)) return file_refused(what, p, kind_of(st.st_mode));
  // The name was given to another file between the look and the open. EAGAIN tells the caller that
  // a new attempt may succeed.
  if (!same_file(st, e.st)) return file_failure(what, p, EAGAIN);  // the entry changed meanwhile
  // A write in place would reach the file's other names, outside the register perhaps.
  if ((flags & O_ACCMODE) != O_RDONLY && st.st_nlink > 1) return file_refused(what, p, EntryKind::HardLinked);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out = std::move(fd);
  return {};
}

FileStep sync_dir_fd(int fd, const fs::path& dir) {
  const std::string what = cannot(cp437<"gravar no disco o diretório">);
  if (int f = fault_errno(injected_fault(FileOp::Flush, dir))) return file_failure(what, dir, f);
  // Some file systems cannot flush a directory; the rename itself has happened then.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return file_failure(what, dir, errno);
  return {};
}

fs::path dir_of(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

// A name for a temporary beside `name`, made unique by random letters.
std::string temporary_name(const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> serial{0};
  unsigned char r[8] = {};
  if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // Used when the kernel has no random bytes ready. The process id separates processes and the
    // serial separates calls within one; shifting by 3 before each byte gives the eight bytes
    // different parts of the number.
    unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + serial++;
    for (auto& b : r) b = static_cast<unsigned char>(v >>= 3);
  }
  std::string s = "." + name + ".";
  for (unsigned char b : r) s += kLetters[b % (sizeof kLetters - 1)];
  return s;
}

// Creates a new temporary beside the entry, exclusively and readable by the owner only.
FileStep create_temporary(const Parent& at, const fs::path& p, Fd& out, std::string& tmp_name) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = temporary_name(at.name);
    if (int f = fault_errno(injected_fault(FileOp::Create, dir_of(p) / name))) return file_failure(cannot("criar"), p, f);
    // O_EXCL makes the open fail if the name exists in any form, even as a link, so success proves
    // that the file is new and the caller may delete it when a later step fails.
    int fd = no_eintr(
        [&] { return ::openat(at.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (fd >= 0) {
      out.reset(fd);
      tmp_name = std::move(name);
      return {};
    }
    // Only a name collision is worth another attempt with new letters; other errors end the loop
    // at once. After 100 collisions EEXIST is reported.
    if (errno != EEXIST) return file_failure(cannot("criar"), p, errno);
  }
  return file_failure(cannot("criar"), p, EEXIST);
}

}  // namespace

Entry inspect_entry(const fs::path& p) {
  Entry e;
  if (::lstat(p.c_str(), &e.st) != 0) {
    // ENOTDIR means that a part of the path before the name is not a directory, so the entry
    // cannot exist and counts as missing.
    if (errno != ENOENT && errno != ENOTDIR) e.err = errno;
    return e;
  }
  e.kind = kind_of(e.st.st_mode);
  return e;
}

std::string refusal_reason(EntryKind k) {
  switch (k) {
    case EntryKind::Regular: return {};
    case EntryKind::Missing: return cp437<"näo existe">;
    case EntryKind::Symlink: return cp437<"é um link simbólico">;
    case EntryKind::Directory: return cp437<"é um diretório">;
    case EntryKind::HardLinked: return cp437<"tem outros nomes (links físicos)">;
    case EntryKind::Other: break;
  }
  return cp437<"näo é um arquivo comum">;
}

bool entries_can_change(const fs::path& dir, int* why) {
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  // Adding, renaming or removing names needs both write and search permission on the directory.
  // AT_EACCESS asks for the effective user, the one the later system calls are judged by.
  if (::faccessat(AT_FDCWD, d.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  if (why) *why = errno;
  return false;
}

bool writable_in_place(const fs::path& p, int* why) {
  int err = 0;
  Parent at = open_parent(p);
  if (at.err) {
    err = at.err;
  } else if (Entry e = entry_at(at); !e.regular()) {
    // A link, a directory or a missing name leaves err at 0, which lets the caller tell "not a
    // regular file" from "no permission".
    err = e.err;
  } else if (::faccessat(at.dir.get(), at.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  } else {
    err = errno;
  }
  if (why) *why = err;
  return false;
}

namespace {
// Builds the text shared by failures and refusals: operation, file name without its directory,
// colon, cause. The full path stays available in s.path.
FileStep failed_step(std::string_view what, const fs::path& p, std::string_view why) {
  FileStep s;
  s.ok = false;
  s.path = p;
  s.reason = std::string(what) + " " + screen_text_of(DiskName::of(p.filename())).bytes() + ": " + std::string(why);
  return s;
}
}  // namespace

// Callers usually pass errno as the argument, so it must be read before any clean-up call can
// overwrite it.
FileStep file_failure(std::string_view what, const fs::path& p, int err) {
  FileStep s = failed_step(what, p, os_reason(err));
  s.err = err;
  return s;
}

FileStep file_refused(std::string_view what, const fs::path& p, EntryKind kind) {
  FileStep s = failed_step(what, p, refusal_reason(kind));
  s.refused = kind;
  return s;
}

FileStep open_for_write(const fs::path& p, int flags, Fd& out) {
  const std::string what = cannot("gravar");
  Parent at = open_parent(p);
  if (at.err) return file_failure(what, p, at.err);
  return open_regular_at(at, p, flags, what, out);
}

// The file may not exist yet, so there is no look beforehand as in open_regular_at; the kind and
// the number of names are checked on the open descriptor instead. O_CREAT without O_EXCL accepts
// both an existing and a new file. Nothing has been written when a refusal is returned.
FileStep open_for_append(const fs::path& p, mode_t mode, Fd& out) {
  const std::string what = cannot("gravar");
  Parent at = open_parent(p);
  if (at.err) return file_failure(what, p, at.err);
  if (int f = fault_errno(injected_fault(FileOp::Open, p))) return file_failure(what, p, f);
  Fd fd(no_eintr([&] {
    return ::openat(at.dir.get(), at.name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    mode);
  }));
  if (!fd.valid()) {
    int err = errno;
    if (err == ELOOP) return file_refused(what, p, EntryKind::Symlink);
    if (err == EISDIR) return file_refused(what, p, EntryKind::Directory);
    return file_failure(what, p, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return file_failure(what, p, errno);
  if (!S_ISREG(st.st_mode)) return file_refused(what, p, kind_of(st.st_mode));
  if (st.st_nlink > 1) return file_refused(what, p, EntryKind::HardLinked);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out = std::move(fd);
  return {};
}

FileStep open_for_read(const fs::path& p, Fd& out) {
  const std::string what = cannot("ler");
  if (int f = fault_errno(injected_fault(FileOp::Read, p))) return file_failure(what, p, f);
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe, which the
  // type check below then refuses.
  Fd fd(no_eintr([&] { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd.valid()) return file_failure(what, p, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return file_failure(what, p, errno);
  if (!S_ISREG(st.st_mode)) return file_refused(what, p, kind_of(st.st_mode));
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out = std::move(fd);
  return {};
}

FileStep open_entry_for_read(const fs::path& p, Fd& out) {
  const std::string what = cannot("ler");
  Parent at = open_parent(p);
  if (at.err) return file_failure(what, p, at.err);
  return open_regular_at(at, p, O_RDONLY, what, out);
}

FileStep open_directory(const fs::path& dir, Fd& out) {
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  const std::string what = cannot(cp437<"abrir o diretório">);
  if (int f = fault_errno(injected_fault(FileOp::Read, d))) return file_failure(what, d, f);
  Fd fd(open_dir_fd(d));
  if (!fd.valid()) return file_failure(what, d, errno);
  out = std::move(fd);
  return {};
}

FileStep make_directory(const fs::path& p) {
  const std::string what = cannot(cp437<"criar o diretório">);
  if (int f = fault_errno(injected_fault(FileOp::Create, p))) return file_failure(what, p, f);
  if (::mkdir(p.c_str(), 0777) != 0) return file_failure(what, p, errno);
  return {};
}

FileStep remove_directory(const fs::path& p) {
  const std::string what = cannot(cp437<"apagar o diretório">);
  if (int f = fault_errno(injected_fault(FileOp::Remove, p))) return file_failure(what, p, f);
  if (::rmdir(p.c_str()) != 0) return file_failure(what, p, errno);
  return {};
}

// A missing directory, a missing entry and an entry that vanishes just before the unlink all count
// as success, so the call can be repeated. Files with several names are accepted, since only this
// name goes. The directory is not flushed; a caller that needs the removal to be durable calls
// sync_directory.
FileStep remove_entry(const fs::path& p) {
  const std::string what = cannot("apagar");
  Parent at = open_parent(p);
  if (at.err == ENOENT) return {};
  if (at.err) return file_failure(what, p, at.err);
  Entry e = entry_at(at);
  if (e.err) return file_failure(what, p, e.err);
  if (e.missing()) return {};
  if (!e.regular()) return file_refused(what, p, e.kind);
  if (int f = fault_errno(injected_fault(FileOp::Remove, p))) return file_failure(what, p, f);
  if (::unlinkat(at.dir.get(), at.name.c_str(), 0) != 0 && errno != ENOENT) return file_failure(what, p, errno);
  return {};
}

// Checks both entries first, then renames, then flushes. A failure from the final flushes comes
// after the rename has taken effect, so a failed step does not prove that the old name is still
// there.
FileStep rename_entry(const fs::path& from, const fs::path& to, bool replace) {
  const std::string what = cannot("renomear");
  Parent a = open_parent(from), b = open_parent(to);
  if (a.err) return file_failure(what, from, a.err);
  if (b.err) return file_failure(what, from, b.err);
  Entry src = entry_at(a);
  if (src.err) return file_failure(what, from, src.err);
  if (src.missing()) return file_failure(what, from, ENOENT);
  if (!src.regular()) return file_refused(what, from, src.kind);
  Entry dst = entry_at(b);
  if (dst.err) return file_failure(what, to, dst.err);
  if (!dst.missing()) {
    if (!replace) return file_failure(what, from, EEXIST);
    if (!dst.regular()) return file_refused(what, to, dst.kind);
  }
  if (int f = fault_errno(injected_fault(FileOp::Rename, from))) return file_failure(what, from, f);
  const char* n1 = a.name.c_str();
  const char* n2 = b.name.c_str();
  if (replace) {
    if (::renameat(a.dir.get(), n1, b.dir.get(), n2) != 0) return file_failure(what, from, errno);
  } else if (::renameat2(a.dir.get(), n1, b.dir.get(), n2, RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return file_failure(what, from, err);
    // A file system without the no-replace rename: a second name, then the first one goes.
    if (::linkat(a.dir.get(), n1, b.dir.get(), n2, 0) != 0) {
      err = errno;
      if (err != EPERM && err != EOPNOTSUPP) return file_failure(what, from, err);
      // Reached where hard links are not supported either: the target is looked at once more, then
      // a plain rename is used.
      if (!entry_at(b).missing()) return file_failure(what, from, EEXIST);
      if (::renameat(a.dir.get(), n1, b.dir.get(), n2) != 0) return file_failure(what, from, errno);
    } else if (::unlinkat(a.dir.get(), n1, 0) != 0) {
      // The errno is saved first, because taking the new name back may change it. The file is left
      // under its old name, as before the call.
      err = errno;
      ::unlinkat(b.dir.get(), n2, 0);
      return file_failure(what, from, err);
    }
  }
  // The new name is flushed before the loss of the old one. In the other order, a crash between
  // the two flushes could leave the file with no name on disk.
  if (FileStep s = sync_dir_fd(b.dir.get(), dir_of(to)); !s) return s;
  // Within one directory, that one flush holds both names.
  struct stat da {
  }, db{};
  // If either fstat fails, the source directory is simply flushed as well, which costs time but
  // loses nothing.
  if (::fstat(a.dir.get(), &da) == 0 && ::fstat(b.dir.get(), &db) == 0 && same_file(da, db)) return {};
  return sync_dir_fd(a.dir.get(), dir_of(from));
}

FileStep link_entry(const fs::path& from, const fs::path& to) {
  const std::string what = cannot("criar");
  Parent a = open_parent(from), b = open_parent(to);
  if (a.err) return file_failure(what, to, a.err);
  if (b.err) return file_failure(what, to, b.err);
  Entry src = entry_at(a);
  if (src.err || src.missing()) return file_failure(what, to, src.err ? src.err : ENOENT);
  if (!src.regular()) return file_refused(cannot("ler"), from, src.kind);
  if (int f = fault_errno(injected_fault(FileOp::Link, to))) return file_failure(what, to, f);
  if (::linkat(a.dir.get(), a.name.c_str(), b.dir.get(), b.name.c_str(), 0) != 0) return file_failure(what, to, errno);
  return sync_dir_fd(b.dir.get(), dir_of(to));
}

// Creates the target exclusively, gives it the original's access, copies the bytes and flushes
// file and directory. From the creation up to the close, a failure removes the target; a failed
// directory flush leaves the finished copy in place.
FileStep copy_entry(const fs::path& from, const fs::path& to) {
  const std::string what = cannot("copiar para");
  Parent a = open_parent(from), b = open_parent(to);
  if (a.err) return file_failure(cannot("ler"), from, a.err);
  if (b.err) return file_failure(what, to, b.err);
  Fd in;
  if (FileStep s = open_regular_at(a, from, O_RDONLY, cannot("ler"), in); !s) return s;
  struct stat old {};
  if (::fstat(in.get(), &old) != 0) return file_failure(cannot("ler"), from, errno);
  if (int f = fault_errno(injected_fault(FileOp::Create, to))) return file_failure(what, to, f);
  Fd out(no_eintr(
      [&] { return ::openat(b.dir.get(), b.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!out.valid()) return file_failure(what, to, errno);
  // May delete the target by name because O_EXCL proved that this call created it. The FileStep
  // argument is built before the body runs, so the errno in it is that of the failed step.
  auto undo = [&](FileStep s) {
    out.reset();
    ::unlinkat(b.dir.get(), b.name.c_str(), 0);
    return s;
  };
  if (FileStep s = adopt_access(out.get(), to, old); !s) return undo(s);
  // Up to 1 MiB at a time: 2,500,000 bytes take reads of 1,048,576, 1,048,576 and 402,848 when
  // each read is filled, and a last one returning 0 ends the loop.
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = no_eintr([&] { return ::read(in.get(), buf.data(), buf.size()); });
    if (n < 0) return undo(file_failure(cannot("ler"), from, errno));
    if (n == 0) break;
    if (int err = write_all(out.get(), buf.data(), static_cast<std::size_t>(n))) return undo(file_failure(what, to, err));
  }
  if (int err = out.sync()) return undo(file_failure(what, to, err));
  // Closed explicitly, because the destructor would drop an error that the file system reports
  // only at close.
  if (int err = out.close()) return undo(file_failure(what, to, err));
  return sync_dir_fd(b.dir.get(), dir_of(to));
}

FileStep set_permissions(const fs::path& p, mode_t mode) {
  const std::string what = cannot(cp437<"ajustar as permissöes de">);
  Parent at = open_parent(p);
  if (at.err) return file_failure(what, p, at.err);
  // A path descriptor of the entry itself: a link is seen as a link, and no read permission
  // is needed to change the bits of one's own file.
  Fd fd(no_eintr([&] { return ::openat(at.dir.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (!fd.valid()) return file_failure(what, p, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return file_failure(what, p, errno);
  if (!S_ISREG(st.st_mode)) return file_refused(what, p, kind_of(st.st_mode));
  if (st.st_nlink > 1) return file_refused(what, p, EntryKind::HardLinked);
  if (int f = fault_errno(injected_fault(FileOp::Permissions, p))) return file_failure(what, p, f);
  std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  // fchmod does not accept an O_PATH descriptor, so the change goes through its /proc link, which
  // leads to the very file checked above. The mask 07777 drops the type bits: a st_mode of 0100644
  // becomes 0644.
  if (::chmod(proc.c_str(), mode & 07777) == 0) return {};
  int err = errno;
  if (err != ENOENT) return file_failure(what, p, err);
  // Without /proc: by name, the entry just seen to be a regular file.
  if (::fchmodat(at.dir.get(), at.name.c_str(), mode & 07777, 0) != 0) return file_failure(what, p, errno);
  return {};
}

// The owner is set before the bits, since a chown can clear the set-user-ID and set-group-ID bits.
// If owner and group cannot be set together, the group alone is tried; -1 leaves the owner as it
// is. If that fails too, 0664 becomes 0604. A failed change of owner with the group already right
// is accepted and the group bits stay.
FileStep adopt_access(int fd, const fs::path& p, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return file_failure(cannot("ler os atributos de"), p, errno);
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // The owner only where the process may give it (the superuser); the group where the
    // owner belongs to it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
      mode &= ~mode_t{0070};
  }
  const std::string what = cannot(cp437<"ajustar as permissöes de">);
  if (int f = fault_errno(injected_fault(FileOp::Permissions, p))) return file_failure(what, p, f);
  if (::fchmod(fd, mode) != 0) return file_failure(what, p, errno);
  return {};
}

FileStep sync_entry(const fs::path& p) {
  const std::string what = cannot("gravar no disco");
  if (int f = fault_errno(injected_fault(FileOp::Open, p))) return file_failure(cannot("abrir"), p, f);
  // A read-only descriptor is enough: fsync flushes the file's pending data, whichever descriptor
  // wrote it.
  Fd fd(no_eintr([&] { return ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd.valid()) return file_failure(cannot("abrir"), p, errno);
  if (int err = fd.sync()) return file_failure(what, p, err);
  return {};
}

FileStep sync_directory(const fs::path& dir) {
  fs::path d = dir.empty() ? fs::path(".") : dir;
  Fd fd(open_dir_fd(d));
  if (!fd.valid()) return file_failure(cannot(cp437<"abrir o diretório">), d, errno);
  return sync_dir_fd(fd.get(), d);
}

mode_t current_umask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line looks like "Umask:", a tab and "0022". The number is read as octal from the sixth
    // character on, and sscanf skips the tab.
    if (line.rfind("Umask:", 0) != 0) continue;
    unsigned m = 0;
    if (std::sscanf(line.c_str() + 6, "%o", &m) == 1) return static_cast<mode_t>(m & 0777);
  }
  // The system call can report the mask only by setting a new one, so 022 is in force until the
  // next line puts the old mask back.
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// Writes and flushes the temporary, sets its access, closes it and only then renames it over the
// target, so a failure before the rename leaves the old file untouched. A target with several
// names is accepted: only this name moves to the new content. After the rename there is no
// temporary left to remove, so a failed directory flush is returned with the new content already
// in place.
FileStep replace_file(const fs::path& target, std::string_view bytes, const ReplaceOptions& options) {
  const std::string what = cannot("gravar");
  Parent at = open_parent(target);
  if (at.err) return file_failure(what, target, at.err);
  Entry old = entry_at(at);
  if (old.err) return file_failure(what, target, old.err);
  if (!old.missing() && !old.regular()) return file_refused(what, target, old.kind);
  Fd fd;
  std::string tmp;
  if (FileStep s = create_temporary(at, target, fd, tmp); !s) return s;
  auto undo = [&](FileStep s) {
    fd.reset();
    ::unlinkat(at.dir.get(), tmp.c_str(), 0);
    return s;
  };
  if (int err = write_all(fd.get(), bytes.data(), bytes.size())) return undo(file_failure(what, target, err));
  if (int err = fd.sync()) return undo(file_failure(what, target, err));
  // Owner-only until here; the lasting access just before the name is taken.
  if (options.permissions >= 0 || old.missing()) {
    // With a umask of 022 a new file gets 0666 & ~022 = 0644. While a PrivateCreation lives the
    // mask is 077, and the result is 0600.
    mode_t mode = options.permissions >= 0 ? static_cast<mode_t>(options.permissions) : (0666 & ~current_umask());
    const std::string chmod_what = cannot(cp437<"ajustar as permissöes de">);
    if (int f = fault_errno(injected_fault(FileOp::Permissions, target))) return undo(file_failure(chmod_what, target, f));
    if (::fchmod(fd.get(), mode & 07777) != 0) return undo(file_failure(chmod_what, target, errno));
  } else if (FileStep s = adopt_access(fd.get(), target, old.st); !s) {
    return undo(s);
  }
  if (int err = fd.close()) return undo(file_failure(what, target, err));
  if (int f = fault_errno(injected_fault(FileOp::Rename, dir_of(target) / tmp))) return undo(file_failure(what, target, f));
  if (::renameat(at.dir.get(), tmp.c_str(), at.dir.get(), at.name.c_str()) != 0) return undo(file_failure(what, target, errno));
  return sync_dir_fd(at.dir.get(), dir_of(target));
}

FileStep read_head(const fs::path& p, std::size_t n, std::string& out) {
  Fd fd;
  if (FileStep s = open_for_read(p, fd); !s) return s;
  out.assign(n, '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked before the end of the file, so it is repeated until n
  // bytes are there or it returns 0. With n = 0 the file is still opened and checked, and out is
  // empty.
  while (got < n) {
    ssize_t r = no_eintr([&] { return ::read(fd.get(), out.data() + got, n - got); });
    if (r < 0) return file_failure(cannot("ler"), p, errno);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return {};
}

// Reads until the end of the file and does not rely on its size, so a file that grows meanwhile is
// read as far as it goes. After a read error, out holds the part already read.
FileStep read_file(const fs::path& p, std::string& out) {
  Fd fd;
  if (FileStep s = open_for_read(p, fd); !s) return s;
  out.clear();
  char buf[1 << 16];
  for (;;) {
    ssize_t r = no_eintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (r < 0) return file_failure(cannot("ler"), p, errno);
    if (r == 0) return {};
    out.append(buf, static_cast<std::size_t>(r));
  }
}

// From "dados.bak", k = 0 gives the name unchanged and k = 7 gives "dados.b07". Only the last
// extension is replaced, so "a.b.bak" becomes "a.b.b07".
fs::path backup_name_at(const fs::path& first, int k) {
  fs::path name = first;
  if (k > 0) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".b%02d", k);
    name.replace_extension(ext);
  }
  return name;
}

// The name is only looked up, not reserved, so the caller should take it with an operation that
// refuses an existing target, such as rename_entry without `replace`. An ambiguous lookup counts
// as taken.
fs::path free_backup_name(const fs::path& first, const std::function<bool(const fs::path&)>& promised) {
  for (int k = 0; k < kBackupNames; ++k) {
    fs::path name = backup_name_at(first, k);
    FoundFile f = find_file(from_native(name));
    if (!f.exists && !f.ambiguous && !(promised && promised(name))) return name;
  }
  return {};
}

}  // namespace platform
