#include "platform/dbf/guard_form.h"

namespace platform::dbf {

namespace {

bool open_version(unsigned char v) { return v == kPlainVersion || v == kMemoVersion; }
bool guarded_version(unsigned char v) { return v == kGuardedPlainVersion || v == kGuardedMemoVersion; }
bool zero_pair(const GuardedBytes& h, std::size_t at) { return h[at] == 0 && h[at + 1] == 0; }

void move_pair(GuardedBytes& h, std::size_t from, std::size_t to) {
  h[to] = h[from];
  h[to + 1] = h[from + 1];
  h[from] = 0;
  h[from + 1] = 0;
}

}  // namespace

bool in_open_form(const GuardedBytes& h) { return open_version(h[kVersion]) && zero_pair(h, kGuardReserved); }

GuardedBytes unguarded(GuardedBytes h) {
  const unsigned char v = h[kVersion];
  if (open_version(v) && zero_pair(h, kRecordLen)) move_pair(h, kGuardReserved, kRecordLen);  // half-way
  if (guarded_version(v)) {
    h[kVersion] = static_cast<unsigned char>(v - 1);
    // A zero at 12-13 over a record length still in its place would wipe the length out:
    // such a file was not guarded by us, and its length stays where it is.
    if (!(zero_pair(h, kGuardReserved) && !zero_pair(h, kRecordLen))) move_pair(h, kGuardReserved, kRecordLen);
  }
  return h;
}

GuardedBytes guarded(GuardedBytes h) {
  const unsigned char v = h[kVersion];
  if (open_version(v)) {
    h[kVersion] = static_cast<unsigned char>(v + 1);
    if (!zero_pair(h, kRecordLen)) move_pair(h, kRecordLen, kGuardReserved);  // half-way: already moved
  }
  return h;
}

}  // namespace platform::dbf
