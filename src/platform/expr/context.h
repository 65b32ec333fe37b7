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

// What an evaluation sees: the tables by area and alias, the current area, the settings. Two
// kinds: the runtime's work areas, and the views of records held apart from them that an
// evaluation on another thread sees (RecordsScope). Each thread evaluates in one at a time.
class Context {
 public:
  virtual ~Context() = default;
  virtual int current_area() const = 0;              // 0 without a runtime
  virtual dbf::Table* table_in(int area) const = 0;  // nullptr when the area is empty
  // The area of an alias, or of a letter A to J; 0 when none is open under it.
  virtual int area_named(std::string_view alias) const = 0;
  virtual std::string alias_of(int area) const = 0;
  virtual void select_area(int area) = 0;
  virtual const Value* setting(std::string_view name) const = 0;  // nullptr: none
};

// The context of the evaluations on this thread: the innermost RecordsScope, else the work
// areas of the current runtime.
Context& context();

inline int current_area() { return context().current_area(); }
inline dbf::Table* table_in(int area) { return context().table_in(area); }
inline dbf::Table* current_table() { return table_in(current_area()); }
inline int find_alias(std::string_view alias) { return context().area_named(alias); }
inline std::string alias_of(int area) { return context().alias_of(area); }
inline void select_area(int area) { context().select_area(area); }
inline const Value* setting(std::string_view name) { return context().setting(name); }

// Position of a field by name in a table (case ignored, at most ten characters
// significant), or -1.
int find_field(const dbf::Table& t, std::string_view name);

// While it lives, the expressions evaluated on this thread see only these tables, by area
// number and alias, and no settings: for evaluations on other threads over records held
// apart from the work areas.
class RecordsScope final : public Context {
 public:
  struct Area {
    int number;
    std::string alias;  // upper case
    dbf::Table* table;
  };
  RecordsScope(std::vector<Area> areas, int current);
  ~RecordsScope() override;
  RecordsScope(const RecordsScope&) = delete;
  RecordsScope& operator=(const RecordsScope&) = delete;

  int current_area() const override { return current_; }
  dbf::Table* table_in(int area) const override;
  int area_named(std::string_view alias) const override;
  std::string alias_of(int area) const override;
  void select_area(int area) override {
    if (area > 0) current_ = area;
  }
  const Value* setting(std::string_view) const override { return nullptr; }

 private:
  const Area* find(int area) const;
  std::vector<Area> areas_;
  int current_;
  Context* outer_ = nullptr;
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
