// A table's layout: an ordered list of field rows {name, type, width, decimals}, type "C",
// "N", "D", "L" or "M"; the form handed to table creation and returned by the structure query.
#pragma once

#include <string>
#include <vector>

#include "platform/values/value.h"

namespace platform::dbf {

struct FieldDef {
  std::string name;  // upper case in a stored table; the layouts write them in lower case
  char type = 'C';
  int width = 0;
  int decimals = 0;
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};
using Structure = std::vector<FieldDef>;

// DBSTRUCT()'s form: an array of {name, type, width, decimals} arrays; and back.
Value structure_to_value(const Structure& s);
Structure structure_from_value(const Value& v);

}  // namespace platform::dbf
