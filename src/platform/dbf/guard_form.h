// The guarded form a register table can lie in at rest: the version byte raised by one and
// the record length moved from its place to the two reserved bytes after it, so that a
// plain table reader refuses the file. These are the byte rules only; the header guard of
// the program decides when to apply them and handles the files.
#pragma once

#include <array>
#include <cstddef>

#include "platform/dbf/header.h"

namespace platform::dbf {

// The part of the header the guarded form changes: bytes 0 to 13.
inline constexpr std::size_t kGuardedBytes = 14;
// Zero in the open form; the record length in the guarded form.
inline constexpr std::size_t kGuardReserved = 12;
inline constexpr unsigned char kGuardedPlainVersion = kPlainVersion + 1;
inline constexpr unsigned char kGuardedMemoVersion = kMemoVersion + 1;

using GuardedBytes = std::array<unsigned char, kGuardedBytes>;

// True when the bytes are those of the open form: an open version and zero reserved bytes.
bool in_open_form(const GuardedBytes& h);
// The open form of the bytes; a header left half-way (open version, length still moved) is
// completed, and one already open is given back as it is.
GuardedBytes unguarded(GuardedBytes h);
// The guarded form; a header left half-way (guarded version, length moved) is completed.
GuardedBytes guarded(GuardedBytes h);

}  // namespace platform::dbf
