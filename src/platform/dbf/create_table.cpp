// Making a table anew. The new file is written beside the old name under a scratch name,
// made durable, and renamed over it: at every instant the name holds either the old file
// whole or the new one, and other names (links) of the old file keep it untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/dbf/faults.h"
#include "platform/dbf/header.h"
#include "platform/dbf/locks.h"
#include "platform/dbf/table.h"
#include "platform/fd_io.h"
#include "platform/files.h"

namespace platform::dbf {

namespace {

namespace fs = std::filesystem;

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The memo file beside a table: the one already there under any case of its name, else the
// table's name with the extension ".dbt" in the case of the table's own extension.
fs::path memo_name(const fs::path& table) {
  std::string ext = table.extension().string();
  bool upper = !ext.empty() && std::all_of(ext.begin() + 1, ext.end(), [](char c) { return !(c >= 'a' && c <= 'z'); });
  fs::path m = table;
  m.replace_extension(upper ? ".DBT" : ".dbt");
  FoundFile found = find_file(from_native(m));
  return found.exists ? found.path : m;
}

// Replaces `target` with a new file holding `bytes`.
void replace_file(const fs::path& target, const std::vector<unsigned char>& bytes, int permissions,
                  const std::string& op) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  struct stat st{};
  bool existed = ::lstat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode)) fail_os(kCreateFault, op, target, EISDIR);
    if (locked_here(target) || !file_is_free(target)) fail_in_use(op, target);
    if (permissions < 0 && S_ISREG(st.st_mode)) permissions = static_cast<int>(st.st_mode & 07777);
  }
  static std::atomic<unsigned> serial{0};
  fs::path temp = dir / ("." + target.filename().string() + ".new" + std::to_string(::getpid()) + "-" +
                         std::to_string(serial++));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail_os(kCreateFault, op, target, errno);
  int err = 0;
  if (permissions >= 0 && ::fchmod(fd, static_cast<mode_t>(permissions)) != 0) err = errno;
  if (!err) err = platform::write_all(fd, bytes.data(), bytes.size());
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    fail_os(kCreateFault, op, target, err);
  }
  sync_directory(dir);
}

}  // namespace

void create_table(const fs::path& p, const Structure& s, const CreateOptions& options, const std::string& op) {
  if (std::string why = check_structure(s); !why.empty())
    fail(kStructureFault, op, p, "Estrutura inv\xA0lida: " + why);
  std::vector<unsigned char> bytes = build_header(s, options.language_id, 0);
  bytes.push_back(kEndMark);
  bool memo = std::any_of(s.begin(), s.end(), [](const FieldDef& f) { return f.type == 'M'; });
  if (memo) {
    // An empty memo file: the next free block is 1, after the 512-byte header block.
    std::vector<unsigned char> m(512, 0);
    m[0] = 1;
    replace_file(memo_name(p), m, options.permissions, op);
  }
  replace_file(p, bytes, options.permissions, op);
}

}  // namespace platform::dbf
