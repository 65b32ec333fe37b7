/*
 * Emulates the small part of DOS that the register's programs use, on top of Linux. A program
 * loads registers through the VAL_ functions, runs CALLINT, and reads the answers back from the
 * same block in dos_state(). The segment that CALLINT can put in BX leads PEEK into a sparse
 * memory image. Directory and permission services that fail leave a code in last_error, which a
 * later success does not clear: it stays until another failure replaces it or DOSERROR or
 * CLEARDOSERROR resets it.
 */
#include "platform/dos/dos_services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>

#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

namespace platform {

DosState& dos_state() { return rt().layers.get<DosState>(); }

namespace {

// Where the emulated memory puts the program segment prefix and the environment block.
constexpr std::uint16_t kPspSegment = 0x0F00;
constexpr std::uint16_t kEnvSegment = 0x1000;

// The bytes the program reads through PEEK: the environment segment word of the program
// segment prefix, the environment block with the program's path after it, and the low byte
// of the video controller port (D4h: a colour adapter).
const std::map<std::uint32_t, std::uint8_t>& memory() {
  // Built once, at the first PEEK that reaches it, and kept for the later ones. Only the addresses
  // set here have an entry.
  static const auto mem = [] {
    std::map<std::uint32_t, std::uint8_t> m;
    std::uint32_t psp = std::uint32_t{kPspSegment} * 16;
    // The segment word is stored low byte first: 1000h gives 00h at F02Ch and 10h at F02Dh.
    m[psp + 0x2C] = kEnvSegment & 0xFF;
    m[psp + 0x2D] = kEnvSegment >> 8;
    std::string block("KOV=1", 5);
    // The first zero ends the variable and the second ends the list. The next two bytes are a word
    // of 1, low byte first, and the path begins right after it, at offset 9 of the block.
    block += '\0';
    block += '\0';
    block += '\x01';
    block += '\0';
    // The cut keeps the whole block, at most 9 + 60000 + 1 bytes, within the 65536 offsets that
    // one segment can reach.
    std::string path = program_path().substr(0, 60000);
    block += path;
    block += '\0';
    std::uint32_t env = std::uint32_t{kEnvSegment} * 16;
    for (std::size_t i = 0; i < block.size(); ++i) m[env + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(block[i]);
    m[0x463] = 0xD4;
    return m;
  }();
  return mem;
}

std::uint8_t peek_linear(std::uint32_t addr) {
  const auto& m = memory();
  auto it = m.find(addr);
  return it == m.end() ? 0 : it->second;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Zero means "no error" to ISDOSERROR, so a failure without a code is kept as 1.
void record_error(int err) { dos_state().last_error = err ? err : 1; }

// An argument that number_argument refuses leaves the register as it was, and the answer is still
// NIL.
Value word_register(std::uint16_t& reg, const Value& v) {
  if (v.is_nil()) return Value(static_cast<int>(reg));
  std::uint16_t n;
  if (number_argument(v, n)) reg = n;
  return {};
}

Value low_byte(std::uint16_t& reg, const Value& v) {
  if (v.is_nil()) return Value(static_cast<int>(reg & 0xFF));
  std::uint16_t n;
  // Only the low 8 bits of the argument count, and the other half of the register stays: with AX =
  // 1A00h, 300 (12Ch) gives 1A2Ch.
  if (number_argument(v, n)) reg = static_cast<std::uint16_t>((reg & 0xFF00) | (n & 0xFF));
  return {};
}

Value high_byte(std::uint16_t& reg, const Value& v) {
  if (v.is_nil()) return Value(static_cast<int>(reg >> 8));
  std::uint16_t n;
  if (number_argument(v, n)) reg = static_cast<std::uint16_t>((reg & 0x00FF) | ((n & 0xFF) << 8));
  return {};
}

}  // namespace

bool number_argument(const Value& v, std::uint16_t& out) {
  if (v.is_number()) {
    Decimal d = v.number();
    if (!d.finite()) return false;
    // The low 16 bits of the whole part, also for numbers beyond any integer type.
    long long low = d.truncated().remainder(65536).to_integer();
    // A negative remainder is brought into 0 to 65535, as a 16-bit register holds it: -1 becomes
    // 65535.
    if (low < 0) low += 65536;
    out = static_cast<std::uint16_t>(low);
    return true;
  }
  if (!v.is_text() || v.text().empty()) return false;
  const std::string& s = v.text();
  std::uint16_t value = 0;
  std::size_t count = 0;
  // The last character is the lowest digit and each step shifts 4 bits further: "1F3" adds 3, F0h
  // and 100h, 499 in all. Characters before the last four are not looked at, so "12345" reads as
  // 2345h.
  for (std::size_t i = s.size(); i > 0 && count < 4; --i, ++count) {
    int d = hex_digit(s[i - 1]);
    if (d < 0) return false;
    value = static_cast<std::uint16_t>(value | (d << (4 * count)));
  }
  out = value;
  return true;
}

std::string QUALDIR(const Value&) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) {
    record_error(ec.value());
    return {};
  }
  return from_native(cwd);
}

bool CHDIR(std::string_view path) {
  std::string p(trim_right_blanks(path));
  if (p.empty()) {
    record_error(ENOENT);
    return false;
  }
  FoundFile f = find_file(p);
  // An ambiguous name stops before chdir runs, so errno is read only when chdir itself has failed;
  // EEXIST stands for the ambiguity.
  if (f.ambiguous || ::chdir(f.path.c_str()) != 0) {
    record_error(f.ambiguous ? EEXIST : errno);
    return false;
  }
  return true;
}

bool MKDIR(std::string_view path) {
  if (FileStep s = make_directory(to_native(trim_right_blanks(path))); !s) {
    record_error(s.err);
    return false;
  }
  return true;
}

bool RMDIR(std::string_view path) {
  FoundFile f = find_file(trim_right_blanks(path));
  // For an ambiguous name nothing is removed. The empty step only fills the variable, and the
  // tests below look at the ambiguity first.
  FileStep s = f.ambiguous ? FileStep{} : remove_directory(f.path);
  if (f.ambiguous || !s) {
    record_error(f.ambiguous ? EEXIST : s.err);
    return false;
  }
  return true;
}

void CALLINT(const Value& number) {
  std::uint16_t n;
  if (!number_argument(number, n)) return;
  // The size of a number is checked on the original value, because the 16-bit cut would hide it:
  // 65569 would pass as 21h. A text is hexadecimal, so "21" and the number 33 name the same
  // interrupt.
  if (number.is_number() && (number.number() < 1 || number.number() >= 256)) return;
  if (n == 0 || n >= 256) return;
  RegisterBlock& r = dos_state().regs;
  std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  // From here on carry and flags come out as 0, also for an interrupt or function without a case
  // below, which leaves the other registers alone.
  r.carry = 0;
  switch (n) {
    case 0x21:
      // The word at offset 2Ch of this segment gives PEEK the environment segment, and through it
      // the program's path.
      if (ah == 0x62) r.bx = kPspSegment;
      else if (ah == 0x19) r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 2);  // drive C:
      else if (ah == 0x30) r.ax = 0x0005;                                           // version 5.0
      break;
    case 0x10:
      if (r.ax == 0x1A00) {
        r.ax = 0x001A;  // function supported: a VGA with a colour display
        r.bx = 0x0008;
      } else if (r.ax == 0x1200 && (r.bx & 0xFF) == 0x10) {
        r.bx = 0x0003;  // EGA present, 256 KiB
      } else if (r.ax == 0x1003 && (r.bx & 0xFF) == 0) {
        if (Runtime* rt = Runtime::current_or_null()) rt->screen.set_blink_off(true);
      }
      break;
    case 0x33:
      if (r.ax == 0x0003) {  // no pointer driver: no button, position 0
        r.bx = 0;
        r.cx = 0;
        r.dx = 0;
      }
      break;
    default: break;
  }
  r.flags = r.carry ? 1 : 0;
}

Value VAL_AX(const Value& v) { return word_register(dos_state().regs.ax, v); }
Value VAL_BX(const Value& v) { return word_register(dos_state().regs.bx, v); }
Value VAL_CX(const Value& v) { return word_register(dos_state().regs.cx, v); }
Value VAL_DX(const Value& v) { return word_register(dos_state().regs.dx, v); }
Value VAL_DI(const Value& v) { return word_register(dos_state().regs.di, v); }
Value VAL_SI(const Value& v) { return word_register(dos_state().regs.si, v); }
Value VAL_DS(const Value& v) { return word_register(dos_state().regs.ds, v); }
Value VAL_ES(const Value& v) { return word_register(dos_state().regs.es, v); }
// The byte forms work on halves of the same words: after VAL_AH(25) and CALLINT(33), VAL_AL()
// gives 2 and VAL_AX() gives 1902h.
Value VAL_AL(const Value& v) { return low_byte(dos_state().regs.ax, v); }
Value VAL_BL(const Value& v) { return low_byte(dos_state().regs.bx, v); }
Value VAL_CL(const Value& v) { return low_byte(dos_state().regs.cx, v); }
Value VAL_DL(const Value& v) { return low_byte(dos_state().regs.dx, v); }
Value VAL_AH(const Value& v) { return high_byte(dos_state().regs.ax, v); }
Value VAL_BH(const Value& v) { return high_byte(dos_state().regs.bx, v); }
Value VAL_CH(const Value& v) { return high_byte(dos_state().regs.cx, v); }
Value VAL_DH(const Value& v) { return high_byte(dos_state().regs.dx, v); }
Value VAL_FLAGS() { return Value(static_cast<int>(dos_state().regs.flags)); }
bool VAL_CARRY() { return dos_state().regs.carry != 0; }

Value PEEK(const Value& segment, const Value& offset) {
  std::uint16_t seg = 0, off = 0;
  if (segment.is_text()) {
    if (!offset.is_text() || !number_argument(segment, seg) || !number_argument(offset, off)) return {};
  } else {
    if (!number_argument(segment, seg) || !number_argument(offset, off)) return {};
  }
  // The address is segment times 16 plus offset: "0040" and "0063" give 463h, which reads as 212.
  // The sum is not wrapped at 1 MiB, and an address without an entry reads as 0.
  return Value(static_cast<int>(peek_linear(std::uint32_t{seg} * 16 + off)));
}

namespace {

// On this system the read-only attribute is the write bits. Only a regular file that is the
// entry named changes; a link, a directory or a name in two cases is refused.
bool change_write_bits(std::string_view path, bool writable) {
  FileStep s = set_write_bits(path, writable);
  // A failed step that carries no errno is recorded as EACCES, not as the bare 1 that record_error
  // would store.
  if (!s) record_error(s.err ? s.err : EACCES);
  return s.ok;
}

}  // namespace

bool RONLY(std::string_view path) { return change_write_bits(path, false); }

bool RWRITE(std::string_view path) { return change_write_bits(path, true); }

FileStep set_write_bits(std::string_view path, bool writable) {
  const std::string what = cp437<"Näo foi possível ajustar as permissöes de">;
  FoundFile f = find_file(path);
  if (f.ambiguous) return file_failure(what, f.path, EEXIST);
  Entry e = inspect_entry(f.path);
  if (e.err) return file_failure(what, f.path, e.err);
  if (e.missing()) return file_failure(what, f.path, ENOENT);
  if (!e.regular()) return file_refused(what, f.path, e.kind);
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so that only
  // write bits change below. With umask 022, 0444 becomes 0644; read-only turns 0664 into 0444.
  mode_t mode = e.st.st_mode & 07777;
  // Writable as `chmod +w` makes a file: the write bits the umask allows (the owner's, and
  // the group's on a register shared under umask 002); read-only: no write bit at all.
  mode = writable ? mode | (0222 & ~current_umask()) : mode & ~mode_t{0222};
  return set_permissions(f.path, mode);
}

int CONTA(std::string_view character, std::string_view text) {
  if (character.empty()) return 0;
  int n = 0;
  // Only the first byte of `character` is compared; the rest of it is ignored.
  for (char c : text) n += c == character.front();
  return n;
}

int DOSERROR() {
  // Reading resets the code, so a caller that needs it twice must keep it.
  int e = dos_state().last_error;
  dos_state().last_error = 0;
  return e;
}
bool ISDOSERROR() { return dos_state().last_error != 0; }
void CLEARDOSERROR() { dos_state().last_error = 0; }

std::string program_path() {
  std::error_code ec;
  // With the error code argument a failed read of the link does not throw; it gives an empty path.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : from_native(p);
}

}  // namespace platform
