// The system services the program needs beyond the runtime: current directory, changing
// directory, taking away and giving back write permission, counting a character, and the
// register block through which the register's programs ask the system and the display for
// what they need. On Linux the interrupt call gives the effects the program relies on: the
// program's own path, the display adapter (a colour terminal reports VGA), blinking off, and
// no pointer button held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/safe_entries.h"
#include "platform/values/value.h"

namespace platform {

// The register block: AX BX CX DX DI SI DS ES, the flags word and the carry result.
struct RegisterBlock {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0, si = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;
  std::uint8_t carry = 0;
};

// State of the services, one per runtime: the register block and the last error.
struct DosState {
  RegisterBlock regs;
  int last_error = 0;
};
// The current runtime's.
DosState& dos_state();

// Reads a number argument: a number, or a text of hexadecimal digits read from its end (at
// most four). False when the text is empty or not hexadecimal (the value is then untouched).
bool number_argument(const Value& v, std::uint16_t& out);

// QUALDIR(): the current directory as an absolute path, no trailing separator except the root.
std::string QUALDIR(const Value& drive = {});
// CHDIR(path): only trailing blanks are dropped (names may hold blanks). True on success.
bool CHDIR(std::string_view path);
bool MKDIR(std::string_view path);
bool RMDIR(std::string_view path);
void CALLINT(const Value& number);
// Register readers/setters: without an argument (NIL) the value; with one, set and NIL.
Value VAL_AX(const Value& v = {});
Value VAL_BX(const Value& v = {});
Value VAL_CX(const Value& v = {});
Value VAL_DX(const Value& v = {});
Value VAL_DI(const Value& v = {});
Value VAL_SI(const Value& v = {});
Value VAL_DS(const Value& v = {});
Value VAL_ES(const Value& v = {});
Value VAL_AL(const Value& v = {});
Value VAL_BL(const Value& v = {});
Value VAL_AH(const Value& v = {});
Value VAL_BH(const Value& v = {});
Value VAL_CH(const Value& v = {});
Value VAL_DH(const Value& v = {});
Value VAL_CL(const Value& v = {});
Value VAL_DL(const Value& v = {});
Value VAL_FLAGS();
bool VAL_CARRY();
// PEEK(segment, offset): two numbers or two hexadecimal texts; NIL for an invalid text.
Value PEEK(const Value& segment, const Value& offset);
// The read-only attribute is the write bits: RONLY takes away every write bit; RWRITE adds
// the write bits the process's umask allows (as `chmod +w` does). Both act only on a regular
// file that is the entry named, never through a symbolic link; false otherwise.
bool RONLY(std::string_view path);
bool RWRITE(std::string_view path);
// The same with what failed: the file layer's step (a missing file fails with ENOENT).
FileStep set_write_bits(std::string_view path, bool writable);
int CONTA(std::string_view character, std::string_view text);
// The last error: read and reset, test, clear.
int DOSERROR();
bool ISDOSERROR();
void CLEARDOSERROR();

// The running program's own path (the link /proc/self/exe), as a CP437 text.
std::string program_path();

}  // namespace platform
