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
#include "platform/text/cp437.h"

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

enum class Mode { Check, Unlock, Lock };

const char* const kCannotWrite = cp437<"Näo foi possível gravar">;

// Opens the table file for reading and writing and reads its first 14 bytes: false when it
// is no regular file or shorter than that; a failure of the system is kept in *failed.
bool open_and_read(const std::filesystem::path& p, platform::Fd& fd, Header& h, platform::FileStep* failed) {
  platform::FileStep s = platform::open_for_write(p, O_RDWR, fd);
  if (!s) {
    if (s.err) *failed = s;
    return false;
  }
  return read_whole(fd.get(), h);
}

// The 14 bytes written and made durable, and the file closed: each step checked, as a
// header the system could not flush is not known to be on the disk.
platform::FileStep write_header(platform::Fd& fd, const std::filesystem::path& p, const Header& bytes) {
  int err = platform::pwrite_all(fd.get(), bytes.data(), bytes.size(), 0);
  if (err == 0) err = fd.sync();
  if (int closed = fd.close(); err == 0) err = closed;
  return err ? platform::file_failure(kCannotWrite, p, err) : platform::FileStep{};
}

// Writes the new 14 bytes over the old ones. When that fails the old bytes go back, written
// and flushed anew through a fresh descriptor, so the file keeps the header it had; the
// failure is told either way.
platform::FileStep rewrite_header(platform::Fd& fd, const std::filesystem::path& p, const Header& old_bytes,
                                  const Header& new_bytes) {
  platform::FileStep s = write_header(fd, p, new_bytes);
  if (s) return s;
  platform::Fd again;
  if (platform::open_for_write(p, O_RDWR, again)) (void)write_header(again, p, old_bytes);  // s tells the failure
  return s;
}

void make_read_only(const std::string& table, const std::string& memo, bool has_memo) {
  (void)platform::RONLY(table);
  if (has_memo) (void)platform::RONLY(memo);
}

GuardOutcome guard(std::string_view name, Mode mode) {
  GuardOutcome out;
  if (name.empty()) return out;
  const std::string table = guard_table_name(name);
  const std::string memo = guard_memo_name(table);
  const TableFile before = look_up(table);
  if (before.exists && !before.regular) return out;  // a link, a directory or a device
  const TableFile memo_before = look_up(memo);
  if (memo_before.exists && !memo_before.regular) return out;
  const bool memo_was_writable = memo_before.writable;
  // A permission this user lacks is no failure of the disk: the run tells such a table as
  // one it may not write.
  auto failure = [&](const platform::FileStep& s) {
    if (s.err && s.err != EACCES && s.err != EPERM && s.err != EROFS) out.failure = s.reason;
    return out;
  };

  if (!before.exists) return out;
  if (platform::FileStep s = platform::set_write_bits(table, true); !s) return failure(s);
  const bool has_memo = memo_present(memo);
  if (has_memo) {
    if (platform::FileStep s = platform::set_write_bits(memo, true); !s) {
      if (!before.writable) (void)platform::RONLY(table);
      return failure(s);
    }
  }

  Header h{};
  platform::Fd fd;
  platform::FileStep failed;
  const bool readable = open_and_read(before.path, fd, h, &failed);

  if (mode == Mode::Check) {
    fd.reset();  // only read
    out.done = readable && platform::dbf::in_open_form(h);
    if (!out.done) make_read_only(table, memo, has_memo);
    return out;
  }

  const Header changed = mode == Mode::Unlock ? platform::dbf::unguarded(h) : platform::dbf::guarded(h);
  if (readable) failed = rewrite_header(fd, before.path, h, changed);
  if (!readable || !failed) {
    fd.reset();
    // The header is as it was: give back the read-only state the files had.
    if (!before.writable) (void)platform::RONLY(table);
    if (has_memo && !memo_was_writable && memo != table) (void)platform::RONLY(memo);
    return failure(failed);
  }
  if (mode == Mode::Lock) make_read_only(table, memo, has_memo);
  out.done = true;
  return out;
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

bool EDBF(std::string_view name) { return guard(name, Mode::Check).done; }

bool EDBF(std::string_view name, bool unlock) { return guard_table(name, unlock).done; }

GuardOutcome guard_table(std::string_view name, bool unlock) { return guard(name, unlock ? Mode::Unlock : Mode::Lock); }

platform::Value EDBF_routine(std::vector<platform::Value>& args) {
  if (args.empty() || !args[0].is_text()) return false;
  if (args.size() < 2 || args[1].is_nil()) return EDBF(args[0].text());
  if (!args[1].is_logical()) return false;
  return EDBF(args[0].text(), args[1].logical());
}

void register_edbf(platform::Routines& routines) { routines.add("EDBF", EDBF_routine); }

}  // namespace driver
