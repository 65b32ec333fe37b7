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
  if (int a = r->areas.find_alias(alias)) return a;
  if (alias.size() == 1 && alias[0] >= 'A' && alias[0] <= 'J' && r->areas.table(alias[0] - 'A' + 1)) return alias[0] - 'A' + 1;
  return 0;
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

int find_field(const dbf::Table& t, std::string_view name) {
  if (name.size() > 10) name = name.substr(0, 10);
  const auto& fields = t.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].def.name;
    if (f.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < f.size() && same; ++k) {
      char a = f[k], b = name[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform::expr::ctx
