#include "platform/expr/context.h"

#include "platform/dbf/table.h"
#include "platform/runtime.h"

namespace platform::expr::ctx {

// The work areas reach the engine here only, so that nothing else depends on how the
// runtime holds them.
int current_area() {
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.current() : 0;
}

dbf::Table* table_in(int area) {
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.table(area) : nullptr;
}

int find_alias(std::string_view alias) {
  Runtime* r = Runtime::current_or_null();
  if (!r) return 0;
  return r->areas.area_of(alias);
}

std::string alias_of(int area) {
  Runtime* r = Runtime::current_or_null();
  return r ? r->areas.alias(area) : std::string();
}

void select_area(int area) {
  if (Runtime* r = Runtime::current_or_null(); r && area > 0) r->areas.select(area);
}

const Value* setting(std::string_view name) {
  Runtime* r = Runtime::current_or_null();
  return r ? r->vars.find(name) : nullptr;
}

int find_field(const dbf::Table& t, std::string_view name) { return t.field_index(name); }

}  // namespace platform::expr::ctx
