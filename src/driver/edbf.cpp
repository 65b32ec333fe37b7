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

#include "platform/dos/dos_services.h"
#include "platform/fd_io.h"
#include "platform/file_layer.h"
#include "platform/files.h"

namespace driver {

namespace {

// The part of the table header the guard reads and writes, offsets from the start of the file.
inline constexpr std::size_t kGuardedBytes = 14;
inline constexpr std::size_t kVersion = 0;       // 03h / 83h open (83h: with memo file), 04h / 84h guarded
inline constexpr std::size_t kRecordLength = 10; // uint16 record length in the open form, zero when guarded
inline constexpr std::size_t kReserved = 12;     // zero in the open form, the record length when guarded

using Header = std::array<unsigned char, kGuardedBytes>;

bool open_version(unsigned char v) { return v == 0x03 || v == 0x83; }
bool guarded_version(unsigned char v) { return v == 0x04 || v == 0x84; }
bool zero_pair(const Header& h, std::size_t at) { return h[at] == 0 && h[at + 1] == 0; }

void move_pair(Header& h, std::size_t from, std::size_t to) {
  h[to] = h[from];
  h[to + 1] = h[from + 1];
  h[from] = 0;
  h[from + 1] = 0;
}

Header unlocked(Header h) {
  const unsigned char v = h[kVersion];
  if (open_version(v) && zero_pair(h, kRecordLength)) move_pair(h, kReserved, kRecordLength);  // half-way
  if (guarded_version(v)) {
    h[kVersion] = static_cast<unsigned char>(v - 1);
    // A zero at 12-13 over a record length still in its place would wipe the length out:
    // such a file was not guarded by us, and its length stays where it is.
    if (!(zero_pair(h, kReserved) && !zero_pair(h, kRecordLength))) move_pair(h, kReserved, kRecordLength);
  }
  return h;
}

Header locked(Header h) {
  const unsigned char v = h[kVersion];
  if (open_version(v)) {
    h[kVersion] = static_cast<unsigned char>(v + 1);
    if (!zero_pair(h, kRecordLength)) move_pair(h, kRecordLength, kReserved);  // half-way: already moved
  }
  return h;
}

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
  if (!write_whole(fd.get(), new_bytes) || ::fsync(fd.get()) != 0) {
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
    const bool open = readable && open_version(h[kVersion]) && zero_pair(h, kReserved);
    if (!open) make_read_only(table, memo, has_memo);
    return open;
  }

  const Header changed = mode == Mode::Unlock ? unlocked(h) : locked(h);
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

namespace {

// Both names look at the file name only: a directory such as "/home/ana.lima/" holds a full
// stop, and its table "CADDIV" still means "CADDIV.dbf".
std::size_t file_name_start(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

}  // namespace

std::string guard_table_name(std::string_view name) {
  std::string t(name);
  if (t.find('.', file_name_start(t)) == std::string::npos) t += ".dbf";
  return t;
}

std::string guard_memo_name(std::string_view table_name) {
  std::string m(table_name);
  for (std::size_t at = m.find(".dbf", file_name_start(m)); at != std::string::npos; at = m.find(".dbf", at + 4))
    m.replace(at, 4, ".dbt");
  return m;
}

void unlock_in_memory(std::span<unsigned char> first_bytes) {
  if (first_bytes.size() < kGuardedBytes) return;  // the guard would leave such a file as it is
  Header h{};
  std::copy_n(first_bytes.begin(), kGuardedBytes, h.begin());
  h = unlocked(h);
  std::copy(h.begin(), h.end(), first_bytes.begin());
}

bool in_open_form(std::span<const unsigned char> first_bytes) {
  return first_bytes.size() >= kGuardedBytes && open_version(first_bytes[kVersion]) && first_bytes[kReserved] == 0 &&
         first_bytes[kReserved + 1] == 0;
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
