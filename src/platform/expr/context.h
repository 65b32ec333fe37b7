// What an expression may see of the runtime: the work areas with their tables, and the
// process-wide settings. Reads only, apart from selecting an area for alias->(expression),
// which is put back before the expression goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/values/value.h"

namespace platform::dbf {
class Table;
}

namespace platform::expr::ctx {

int current_area();              // 0 without a runtime
dbf::Table* table_in(int area);  // nullptr when the area is empty
inline dbf::Table* current_table() { return table_in(current_area()); }
// The area of an alias, or of a letter A to J; 0 when none is open under it.
int find_alias(std::string_view upper_alias);
std::string alias_of(int area);
void select_area(int area);

// The setting of that name, or nullptr.
const Value* setting(std::string_view name);

// Position of a field by name in a table (case ignored, at most ten characters
// significant), or -1.
int find_field(const dbf::Table& t, std::string_view name);

// While it lives, the expressions evaluated on this thread see only these tables, by area
// number and alias, and no settings: for evaluations on other threads over records held
// apart from the work areas.
class RecordsScope {
 public:
  struct Area {
    int number;
    std::string alias;  // upper case
    dbf::Table* table;
  };
  RecordsScope(std::vector<Area> areas, int current);
  ~RecordsScope();
  RecordsScope(const RecordsScope&) = delete;
  RecordsScope& operator=(const RecordsScope&) = delete;

 private:
  friend int current_area();
  friend dbf::Table* table_in(int);
  friend int find_alias(std::string_view);
  friend std::string alias_of(int);
  friend void select_area(int);
  std::vector<Area> areas_;
  int current_;
  RecordsScope* outer_ = nullptr;
};

// Selects an area for as long as it lives.
class AreaScope {
 public:
  explicit AreaScope(int area) : saved_(current_area()) { select_area(area); }
  ~AreaScope() { select_area(saved_); }
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  int saved_;
};

}  // namespace platform::expr::ctx
