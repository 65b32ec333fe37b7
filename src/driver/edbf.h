// The header guard `EDBF`: a register table can lie at rest in a guarded form that a plain
// table reader refuses (version byte raised by one, record length moved out of its place,
// table and memo file read-only). EDBF tells which form a table is in (check), turns it back
// into the open form the table services read and write (unlock), or guards it (lock). It
// touches only the first 14 bytes of the table file and the write permission of the table
// file and of its memo file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/file_names.h"
#include "platform/runtime/routines.h"
#include "platform/values/value.h"

namespace driver {

// The names the guard acts on: those of the table engine.
inline std::string guard_table_name(std::string_view name) { return platform::dbf::table_file_name(name); }
inline std::string guard_memo_name(std::string_view table_name) { return platform::dbf::memo_file_name(table_name); }

// Check: true when the table is in the open form. A table found not open is made read-only
// again; an open one is left writable.
bool EDBF(std::string_view name);
// Unlock (true) or lock (false): true when the 14 header bytes were processed. False, with
// the header untouched, for a missing file, permissions that cannot be changed, or a file
// that cannot be opened, read or written whole (shorter than 14 bytes, a directory, ...).
bool EDBF(std::string_view name, bool unlock);

// Unlock or lock with what became of it: done as EDBF(name, unlock) tells it; failure, when
// the system failed a step (the change of permissions, the open, the write, the flush or the
// close of the header) otherwise than by a permission this user lacks, names it, and the
// header is then as it was.
struct GuardOutcome {
  bool done = false;
  std::string failure;  // CP437, empty unless a file operation failed
};
GuardOutcome guard_table(std::string_view name, bool unlock);

// The unlock done on the first bytes of a table file in memory (nothing is written): what the
// table services would read after EDBF(name, true). Fewer than 14 bytes stay as they are.
void unlock_in_memory(std::span<unsigned char> first_bytes);
// What the check tells from those bytes: true in the open form.
bool in_open_form(std::span<const unsigned char> first_bytes);

// The routine as the register calls it by name: EDBF(name) (or a NIL second argument)
// checks, EDBF(name, logical) unlocks or locks; without a name, or with a second argument
// of another kind, the result is false and nothing is done.
platform::Value EDBF_routine(std::vector<platform::Value>& args);
void register_edbf(platform::Routines& routines);

}  // namespace driver
