// The header guard. Only bytes 0 to 13 of the table file change, and only when all 14 could
// be read; a file that cannot be opened, read or written whole keeps every byte, and gets
// back the read-only state it had.
#include "driver/edbf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/dbf/file_names.h"
#include "platform/dbf/guard_form.h"
#include "platform/dos/dos_services.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/files/whole_io.h"

namespace driver {

namespace {

using Header = platform::dbf::GuardedBytes;

// The table file on disk: only a regular file that is the entry named is acted on, never a
// symbolic link (whatever it points to is not the register's to change), a directory or a
// device.
struct TableFile {
  std::filesystem::path path;
  bool exists = false;
  bool regular = false;
  bool writable = false;  // had the owner's write permission before the guard touched it
};

TableFile look_up(std::string_view name) {
  TableFile t;
  platform::FoundFile f = platform::find_file(name);
  t.path = f.path;
  if (!f.exists || f.ambiguous) return t;
  platform::Entry e = platform::inspect_entry(f.path);
  if (e.missing()) return t;
  t.exists = true;
  t.regular = e.regular();
  t.writable = (e.st.st_mode & S_IWUSR) != 0;
  return t;
}

// A memo file named twice in one directory (case only) counts as present: its permission
// cannot be given back, so the guard stops rather than act on the table alone.
bool memo_present(std::string_view memo) {
  platform::FoundFile f = platform::find_file(memo);
  return f.exists || f.ambiguous;
}

bool read_whole(int fd, Header& h) {
  int err = 0;
  return platform::pread_all(fd, h.data(), h.size(), 0, err);
}

bool write_whole(int fd, const Header& h) { return platform::pwrite_all(fd, h.data(), h.size(), 0) == 0; }

enum class Mode { Check, Unlock, Lock };

// Opens the table file for reading and writing and reads its first 14 bytes; false when it is
// no regular file or shorter than that.
bool open_and_read(const std::filesystem::path& p, platform::Fd& fd, Header& h) {
  if (!platform::open_for_write(p, O_RDWR, fd)) return false;
  return read_whole(fd.get(), h);
}

// Writes the new 14 bytes over the old ones and makes them durable. On a failed or short
// write the old bytes go back, so the file keeps its header.
bool rewrite_header(platform::Fd& fd, const Header& old_bytes, const Header& new_bytes) {
  if (!write_whole(fd.get(), new_bytes) || fd.sync() != 0) {
    (void)write_whole(fd.get(), old_bytes);
    return false;
  }
  return fd.close() == 0;
}

void make_read_only(const std::string& table, const std::string& memo, bool has_memo) {
  (void)platform::RONLY(table);
  if (has_memo) (void)platform::RONLY(memo);
}

bool guard(std::string_view name, Mode mode) {
  if (name.empty()) return false;
  const std::string table = guard_table_name(name);
  const std::string memo = guard_memo_name(table);
  const TableFile before = look_up(table);
  if (before.exists && !before.regular) return false;  // a link, a directory or a device
  const TableFile memo_before = look_up(memo);
  if (memo_before.exists && !memo_before.regular) return false;
  const bool memo_was_writable = memo_before.writable;

  if (!platform::RWRITE(table)) return false;
  const bool has_memo = memo_present(memo);
  if (has_memo && !platform::RWRITE(memo)) {
    (void)platform::RONLY(table);
    return false;
  }

  Header h{};
  platform::Fd fd;
  const bool readable = open_and_read(before.path, fd, h);

  if (mode == Mode::Check) {
    fd.close();
    const bool open = readable && platform::dbf::in_open_form(h);
    if (!open) make_read_only(table, memo, has_memo);
    return open;
  }

  const Header changed = mode == Mode::Unlock ? platform::dbf::unguarded(h) : platform::dbf::guarded(h);
  if (!readable || !rewrite_header(fd, h, changed)) {
    fd.close();
    // Nothing was written: give back the read-only state the files had.
    if (!before.writable) (void)platform::RONLY(table);
    if (has_memo && !memo_was_writable && memo != table) (void)platform::RONLY(memo);
    return false;
  }
  if (mode == Mode::Lock) make_read_only(table, memo, has_memo);
  return true;
}

}  // namespace

void unlock_in_memory(std::span<unsigned char> first_bytes) {
  if (first_bytes.size() < platform::dbf::kGuardedBytes) return;  // the guard would leave such a file as it is
  Header h{};
  std::copy_n(first_bytes.begin(), platform::dbf::kGuardedBytes, h.begin());
  h = platform::dbf::unguarded(h);
  std::copy(h.begin(), h.end(), first_bytes.begin());
}

bool in_open_form(std::span<const unsigned char> first_bytes) {
  if (first_bytes.size() < platform::dbf::kGuardedBytes) return false;
  Header h{};
  std::copy_n(first_bytes.begin(), platform::dbf::kGuardedBytes, h.begin());
  return platform::dbf::in_open_form(h);
}

bool EDBF(std::string_view name) { return guard(name, Mode::Check); }

bool EDBF(std::string_view name, bool unlock) { return guard(name, unlock ? Mode::Unlock : Mode::Lock); }

platform::Value EDBF_routine(std::vector<platform::Value>& args) {
  if (args.empty() || !args[0].is_text()) return false;
  if (args.size() < 2 || args[1].is_nil()) return EDBF(args[0].text());
  if (!args[1].is_logical()) return false;
  return EDBF(args[0].text(), args[1].logical());
}

void register_edbf(platform::Routines& routines) { routines.add("EDBF", EDBF_routine); }

}  // namespace driver
