#include "platform/files/file_probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/files/safe_entries.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

bool in_group(gid_t gid) {
  if (gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// The permission bits that apply to the running user: owner, group or others, shifted down.
mode_t bits_for_me(const struct stat& st) {
  if (st.st_uid == ::geteuid()) return (st.st_mode >> 6) & 7;
  if (in_group(st.st_gid)) return (st.st_mode >> 3) & 7;
  return st.st_mode & 7;
}

// A record lock that conflicts with one of `type`: F_RDLCK finds someone holding the file,
// or a part of it, for writing; F_WRLCK finds any record lock at all. The open-file-
// description form sees this process's own record locks too.
bool record_locked(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
  fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
#endif
  if (::fcntl(fd, F_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
  return false;
}

LockHolder holder_of(int fd, short record_type) {
  // A shared whole-file lock is refused only by an exclusive one (an adapter's directory, a
  // table open for writing); when it is granted it is given back at once.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockHolder::Flock;
  } else {
    (void)::flock(fd, LOCK_UN);
  }
  return record_locked(fd, record_type) ? LockHolder::Fcntl : LockHolder::None;
}

}  // namespace

DirectoryProbe probe_directory(const fs::path& dir, bool probe_lock) {
  DirectoryProbe p;
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  Fd fd;
  if (FileStep s = open_directory(d, fd); !s) {
    p.enter_err = s.err;
    return p;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    p.enter_err = errno;
    return p;
  }
  if (::faccessat(AT_FDCWD, d.c_str(), X_OK, AT_EACCESS) != 0) {
    p.enter_err = errno;
    return p;
  }
  p.dev = st.st_dev;
  p.ino = st.st_ino;
  constexpr mode_t kWx = 3;
  if (::geteuid() == 0 || (bits_for_me(st) & kWx) == kWx) p.takes_entries = true;
  else p.takes_err = EACCES;
  // A directory can carry only read record locks (it is never open for writing): any at all
  // is another program's hold on it.
  if (probe_lock) p.held = holder_of(fd.get(), F_WRLCK);
  else if (record_locked(fd.get(), F_WRLCK)) p.held = LockHolder::Fcntl;
  return p;
}

LockHolder file_held_elsewhere(const fs::path& p, int* err) {
  Fd fd;
  if (FileStep s = open_for_read(p, fd); !s) {
    if (err) *err = s.err;
    return LockHolder::None;
  }
  return holder_of(fd.get(), F_RDLCK);
}

bool writable_after_unlock(const fs::path& p, int* why) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    if (why) *why = errno;
    return false;
  }
  uid_t me = ::geteuid();
  if (me == 0 || st.st_uid == me || (bits_for_me(st) & 2)) return true;
  if (why) *why = EACCES;
  return false;
}

bool entry_removable(const fs::path& p, int* why) {
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  DirectoryProbe d = probe_directory(dir, false);
  int err = d.enter_err ? d.enter_err : d.takes_err;
  struct stat ds {
  }, es{};
  if (err == 0 && ::stat(dir.c_str(), &ds) == 0 && (ds.st_mode & S_ISVTX) && ::lstat(p.c_str(), &es) == 0) {
    uid_t me = ::geteuid();
    if (me != 0 && es.st_uid != me && ds.st_uid != me) err = EPERM;
  }
  if (err && why) *why = err;
  return err == 0;
}

std::vector<std::string> entry_names(const fs::path& dir, int* err) {
  std::vector<std::string> names;
  Fd fd;
  if (FileStep s = open_directory(dir, fd); !s) {
    if (err) *err = s.err;
    return names;
  }
  DIR* d = ::fdopendir(fd.get());
  if (!d) {
    if (err) *err = errno;
    return names;
  }
  fd.release();  // the listing owns it now
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return names;
}

std::string temporary_of(std::string_view entry) {
  // The form of file_layer's temporaries: a full stop, the name, a full stop, 8 letters.
  constexpr std::size_t kLetters = 8;
  if (entry.size() < 1 + 1 + 1 + kLetters || entry.front() != '.') return {};
  std::string_view tail = entry.substr(entry.size() - kLetters);
  if (!std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) return {};
  if (entry[entry.size() - kLetters - 1] != '.') return {};
  return std::string(entry.substr(1, entry.size() - kLetters - 2));
}

fs::path full_path(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal();
}

std::string running_user() {
  uid_t uid = ::geteuid();
  std::string name;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) name = found->pw_name;
  std::string id = "uid " + std::to_string(uid);
  return name.empty() ? id : name + " (" + id + ")";
}

}  // namespace platform
