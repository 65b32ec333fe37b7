/*
 * Decides which tables, aliases and settings an expression sees: those of the current runtime, or
 * those of a RecordsScope living on the thread. context() chooses at each call through a
 * thread-local pointer. Scopes nest by saving the pointer they replace, so they must end in
 * reverse order, on the thread that made them.
 */
#include "platform/expr/context.h"

#include <algorithm>

#include "platform/dbf/table.h"
#include "platform/dbf/work_areas.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

namespace platform::expr::ctx {

namespace {

// The runtime's work areas, as the current runtime holds them.
class WorkAreasContext final : public Context {
 public:
  int current_area() const override {
    Runtime* r = Runtime::current_or_null();
    return r ? r->areas.current() : 0;
  }
  dbf::Table* table_in(int area) const override {
    Runtime* r = Runtime::current_or_null();
    return r ? r->areas.table(area) : nullptr;
  }
  int area_named(std::string_view alias) const override {
    Runtime* r = Runtime::current_or_null();
    return r ? r->areas.area_of(alias) : 0;
  }
  std::string alias_of(int area) const override {
    Runtime* r = Runtime::current_or_null();
    return r ? r->areas.alias(area) : std::string();
  }
  void select_area(int area) override {
    // Area 0 is ignored: an AreaScope that saved 0 because there was no runtime restores nothing.
    if (Runtime* r = Runtime::current_or_null(); r && area > 0) r->areas.select(area);
  }
  const Value* setting(std::string_view name) const override {
    Runtime* r = Runtime::current_or_null();
    return r ? r->vars.find(name) : nullptr;
  }
};

WorkAreasContext g_work_areas;
// The context of this thread's evaluations, while a RecordsScope lives on it.
thread_local Context* t_context = nullptr;

}  // namespace

Context& context() { return t_context ? *t_context : g_work_areas; }

// The names an evaluation on this thread sees are others while the scope lives: for this
// thread alone.
RecordsScope::RecordsScope(std::vector<Area> areas, int current) : areas_(std::move(areas)), current_(current) {
  outer_ = t_context;
  t_context = this;
  // Announced only after the pointer is switched, since macro() reuses a setting it found for as
  // long as the names stamp stands.
  dbf::names_changed_here();
}

RecordsScope::~RecordsScope() {
  t_context = outer_;
  dbf::names_changed_here();
}

const RecordsScope::Area* RecordsScope::find(int area) const {
  // With a duplicate number the first entry wins.
  for (const auto& a : areas_)
    if (a.number == area) return &a;
  return nullptr;
}

dbf::Table* RecordsScope::table_in(int area) const {
  const Area* a = find(area);
  return a ? a->table : nullptr;
}

int RecordsScope::area_named(std::string_view alias) const {
  int last = 0;
  // Area numbers may have gaps, so the highest one bounds the search: areas 2 and 5 give 5, and
  // the callback answers nullptr for 3. Without areas it stays 0.
  for (const auto& a : areas_) last = std::max(last, a.number);
  return dbf::area_named(alias, last, [this](int n) -> const std::string* {
    const Area* a = find(n);
    return a && a->table ? &a->alias : nullptr;
  });
}

std::string RecordsScope::alias_of(int area) const {
  const Area* a = find(area);
  return a ? a->alias : std::string();
}

int find_field(const dbf::Table& t, std::string_view name) { return t.field_index(name); }

}  // namespace platform::expr::ctx
