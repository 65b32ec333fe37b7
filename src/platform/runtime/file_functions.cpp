/*
 * Gives programs file services by path and by numeric handle. Path services resolve the name with
 * find_file, turn down an ambiguous or absent one and then act on the path found; handle services
 * look the number up in the current runtime's table before touching a descriptor. Failures travel
 * as errno values and are stored as DOS codes in last_error, where FERROR reads them until another
 * service overwrites them.
 */
#include "platform/runtime/file_functions.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/files/whole_io.h"
#include "platform/runtime/runtime.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

FileHandles& handles() { return rt().files; }

void set_error(int code) { handles().last_error = code; }

// Returns -1 so that a service can pass it straight on; those that answer a count or a bool drop
// it with a comma expression.
int fail_with(int err) {
  set_error(dos_error(err));
  return -1;
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

FileHandles::~FileHandles() { close_all(); }

int FileHandles::add(Fd fd) {
  // The handle is the descriptor's own number, taken before fd is moved from.
  int h = fd.get();
  fds_[h] = std::move(fd);
  return h;
}

int FileHandles::fd(int handle) const {
  auto it = fds_.find(handle);
  return it == fds_.end() ? -1 : it->second.get();
}

bool FileHandles::close(int handle) {
  auto it = fds_.find(handle);
  if (it == fds_.end()) return false;
  // The entry goes even when closing fails, so the handle cannot be used again. errno is set after
  // the erase because destroying the entry may change it, and FCLOSE reads it next.
  int err = it->second.close();
  fds_.erase(it);
  errno = err;
  return err == 0;
}

void FileHandles::close_all() { fds_.clear(); }

// Several errnos share a code, and one not listed gives 31. EEXIST becomes 5, so an ambiguous name
// and a taken rename target both read as access denied.
int dos_error(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EROFS:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case EXDEV: return 17;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return 29;
    case EIO: return 30;
    case EBUSY: return 32;
    case EWOULDBLOCK: return 33;
    default: return 31;
  }
}

bool file_exists(std::string_view path) {
  set_error(0);
  std::string text(path);
  auto cut = text.find_last_of("/\\");
  std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
  if (!has_wildcard(last)) return find_file(text).exists;
  std::string dir_text = cut == std::string::npos ? std::string(".") : text.substr(0, cut + 1);
  FoundFile dir = find_file(dir_text);
  if (!dir.exists) return false;
  std::string pattern = to_native(last).string();
  std::error_code ec;
  // An error while opening or walking the directory ends the loop and answers false. FNM_PERIOD
  // keeps "*" from matching a name that begins with a dot.
  for (fs::directory_iterator d(dir.path, ec), end; !ec && d != end; d.increment(ec)) {
    if (::fnmatch(pattern.c_str(), d->path().filename().c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  }
  return false;
}

// A refused entry (a link, a directory) answers "access denied", as DOS does for a name it
// will not touch.
int fail_step(const FileStep& s) { return fail_with(s.err ? s.err : EACCES); }

int FERASE(std::string_view path) {
  FoundFile f = find_file(path);
  if (f.ambiguous) return fail_with(EEXIST);
  if (!f.exists) return fail_with(ENOENT);
  if (FileStep s = remove_entry(f.path); !s) return fail_step(s);
  set_error(0);
  return 0;
}

int FRENAME(std::string_view old_path, std::string_view new_path) {
  FoundFile from = find_file(old_path);
  if (from.ambiguous) return fail_with(EEXIST);
  if (!from.exists) return fail_with(ENOENT);
  FoundFile to = find_file(new_path);
  if (to.ambiguous) return fail_with(EEXIST);
  fs::path target = to.path;
  bool replace = false;
  if (to.exists) {
    // Only a change of case of the same file may land on an existing name.
    Entry a = inspect_entry(from.path), b = inspect_entry(to.path);
    bool same = a.regular() && b.regular() && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
    if (!same) return fail_with(EEXIST);
    // The directory comes from the entry found, the last part from the caller's spelling. For
    // "a.txt" to "A.TXT" the lookup finds the old file itself, so its path alone would keep the
    // old case.
    target = to.path.parent_path() / to_native(new_path).filename();
    replace = true;
  }
  if (FileStep s = rename_entry(from.path, target, replace); !s) return fail_step(s);
  set_error(0);
  return 0;
}

int FOPEN(std::string_view path, int mode) {
  FoundFile f = find_file(path);
  if (f.ambiguous) return fail_with(EEXIST);
  if (!f.exists) return fail_with(ENOENT);
  // Only the low two bits count: 66 & 3 is 2, which opens for both. A value of 3 falls to reading,
  // like 0.
  int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
  Fd fd;
  FileStep s = access == O_RDONLY ? open_for_read(f.path, fd) : open_for_write(f.path, access, fd);
  if (!s) return fail_step(s);
  set_error(0);
  return handles().add(std::move(fd));
}

int FREAD(int handle, std::string& buffer, int n) {
  int fd = handles().fd(handle);
  if (fd < 0) return fail_with(EBADF), 0;
  if (n <= 0) return 0;
  // The buffer grows with spaces and is never cut: after 3 bytes read with n = 10, it still holds
  // at least 10 characters, and only the returned count tells which are new.
  if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n), ' ');
  std::size_t done = 0;
  set_error(0);
  while (done < static_cast<std::size_t>(n)) {
    ssize_t r = ::read(fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error still count. A short count with FERROR() at 0 therefore means
      // the end of the file.
      set_error(dos_error(errno));
      break;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<int>(done);
}

int FWRITE(int handle, std::string_view text, int n) {
  int fd = handles().fd(handle);
  if (fd < 0) return fail_with(EBADF), 0;
  // Never more than text holds: n = 100 with 5 characters writes 5.
  std::size_t want = n < 0 ? text.size() : std::min(text.size(), static_cast<std::size_t>(n));
  std::size_t done = 0;
  set_error(dos_error(write_all(fd, text.data(), want, &done)));
  return static_cast<int>(done);
}

std::int64_t FSEEK(int handle, std::int64_t offset, int origin) {
  int fd = handles().fd(handle);
  if (fd < 0) return fail_with(EBADF);
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return fail_with(errno);
  set_error(0);
  return static_cast<std::int64_t>(r);
}

bool FCLOSE(int handle) {
  if (handles().fd(handle) < 0) return fail_with(EBADF), false;
  bool ok = handles().close(handle);
  // errno is the one FileHandles::close left, so no other call may come between.
  set_error(ok ? 0 : dos_error(errno));
  return ok;
}

int FERROR() { return handles().last_error; }

std::string CURDIR() {
  std::error_code ec;
  std::string s = from_native(fs::current_path(ec));
  while (!s.empty() && s.front() == '/') s.erase(s.begin());
  return s;
}

}  // namespace platform
