// Routines found by name at run time: the F1 handler calls "HELP", the run calls the layout
// builder named by a table's prefix, the field reader looks for "INFOSIS", "IMP_FORM" and
// "CRIT". The layers above register theirs at start-up; an absent name is the runtime's
// undefined-function error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/values/value.h"

namespace platform {

using Routine = std::function<Value(std::vector<Value>& args)>;

class Routines {
 public:
  void add(std::string_view name, Routine r);
  bool has(std::string_view name) const;
  const Routine* find(std::string_view name) const;
  // Calls by name; an absent routine raises BASE 1001 through the standard handler.
  Value call(std::string_view name, std::vector<Value> args = {});

 private:
  std::unordered_map<std::string, Routine> table_;
};

}  // namespace platform
