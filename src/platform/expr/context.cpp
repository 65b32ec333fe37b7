#include "platform/expr/context.h"

#include "platform/dbf/table.h"
#include "platform/runtime.h"

namespace platform::expr::ctx {

// The work areas reach the engine here only, so that nothing else depends on how the
// runtime holds them.
int current_area() { return 0; }
dbf::Table* table_in(int) { return nullptr; }
int find_alias(std::string_view) { return 0; }
std::string alias_of(int) { return {}; }
void select_area(int) {}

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
