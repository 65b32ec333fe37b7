/*
 * Gives the switches their start values and reads and writes them by number; a number outside the
 * 64 slots reads as NIL, and a write to it is dropped. Turning the century on or off also rewrites
 * the year part of the date-format slot.
 */
#include "platform/runtime/set_switches.h"

namespace platform {

SetSwitches::SetSwitches() {
  values_[kSetExact] = false;
  values_[kSetDateFormat] = std::string("mm/dd/yy");
  values_[kSetCancel] = true;
  values_[kSetBell] = false;
  values_[kSetConfirm] = false;
  values_[kSetEscape] = true;
  values_[kSetInsert] = false;
  values_[kSetExit] = false;
  values_[kSetScoreboard] = true;
  values_[kSetWrap] = false;
}

Value SetSwitches::get(int n) const {
  if (n < 0 || n >= static_cast<int>(values_.size())) return {};
  return values_[static_cast<std::size_t>(n)];
}

Value SetSwitches::set(int n, Value v) {
  Value old = get(n);
  if (n >= 0 && n < static_cast<int>(values_.size()) && !v.is_nil()) values_[static_cast<std::size_t>(n)] = std::move(v);
  return old;
}

void SetSwitches::set_century(bool on) {
  century_ = on;
  std::string f = date_format();
  // The long form is sought first because "yy" also matches inside "yyyy": turning the century on
  // twice leaves "mm/dd/yyyy" alone.
  auto y = f.find("yyyy");
  if (on && y == std::string::npos) {
    auto p = f.find("yy");
    if (p != std::string::npos) f.replace(p, 2, "yyyy");
  } else if (!on && y != std::string::npos) {
    f.replace(y, 4, "yy");
  }
  values_[kSetDateFormat] = f;
}

}  // namespace platform
