// SET(n[, value]): the runtime's switches, by their numbers. The values at program start are
// the runtime's defaults; start-up changes some of them.
#pragma once

#include <array>

#include "platform/values/value.h"

namespace platform {

enum SetNumber {
  kSetExact = 1,
  kSetDateFormat = 4,
  kSetCancel = 12,
  kSetBell = 26,
  kSetConfirm = 27,
  kSetEscape = 28,
  kSetInsert = 29,
  kSetExit = 30,
  kSetScoreboard = 32,
  kSetWrap = 35,
};

class SetSwitches {
 public:
  SetSwitches();
  Value get(int n) const;
  // Sets and returns the old value; NIL leaves the switch as it is.
  Value set(int n, Value v);

  // Read in place: an expression asks SET EXACT at every comparison of texts.
  bool flag(int n) const {
    return n >= 0 && n < static_cast<int>(values_.size()) && values_[static_cast<std::size_t>(n)].logical_or();
  }
  std::string date_format() const { return get(kSetDateFormat).text_or("mm/dd/yy"); }
  // __SETCENTU: four-digit years turn the date format's "yy" into "yyyy" and back.
  void set_century(bool on);
  bool century() const { return century_; }

 private:
  std::array<Value, 64> values_;
  bool century_ = false;
};

}  // namespace platform
