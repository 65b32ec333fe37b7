#include "platform/expr/context.h"

#include "platform/dbf/table.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

namespace platform::expr::ctx {

namespace {

// The tables an evaluation on another thread sees instead of the runtime's work areas.
thread_local RecordsScope* t_records = nullptr;

}  // namespace

RecordsScope::RecordsScope(std::vector<Area> areas, int current) : areas_(std::move(areas)), current_(current) {
  outer_ = t_records;
  t_records = this;
}

RecordsScope::~RecordsScope() { t_records = outer_; }

// The work areas reach the engine here only, so that nothing else depends on how the
// runtime holds them.
int current_area() {
  if (t_records) return t_records->current_;
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.current() : 0;
}

dbf::Table* table_in(int area) {
  if (t_records) {
    for (const auto& a : t_records->areas_)
      if (a.number == area) return a.table;
    return nullptr;
  }
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.table(area) : nullptr;
}

int find_alias(std::string_view alias) {
  if (t_records) {
    for (const auto& a : t_records->areas_)
      if (equal_ignoring_case(a.alias, alias) || (alias.size() == 1 && cp437_upper(alias[0]) == 'A' + a.number - 1))
        return a.number;
    return 0;
  }
  Runtime* r = Runtime::current_or_null();
  if (!r) return 0;
  return r->areas.area_of(alias);
}

std::string alias_of(int area) {
  if (t_records) {
    for (const auto& a : t_records->areas_)
      if (a.number == area) return a.alias;
    return {};
  }
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.alias(area) : std::string();
}

void select_area(int area) {
  if (t_records) {
    if (area > 0) t_records->current_ = area;
    return;
  }
  if (Runtime* r = Runtime::current_or_null(); r && area > 0) r->areas.select(area);
}

const Value* setting(std::string_view name) {
  if (t_records) return nullptr;
  Runtime* r = Runtime::current_or_null();
  return r ? r->vars.find(name) : nullptr;
}

int find_field(const dbf::Table& t, std::string_view name) { return t.field_index(name); }

}  // namespace platform::expr::ctx
