// Logic and type functions: IIF (evaluated lazily by the evaluator), EMPTY, TYPE, VALTYPE.
#include "platform/expr/expr.h"
#include "platform/expr/library.h"

namespace platform::expr {

namespace {

// Texts are empty when they hold only blanks, tabs and line ends.
bool is_empty(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return true;
    case Value::Kind::Text:
      for (char c : v.text())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case Value::Kind::Number: return v.number() == 0;
    case Value::Kind::Date: return v.date().empty();
    case Value::Kind::Logical: return !v.logical();
    case Value::Kind::Array: return v.array()->empty();
    case Value::Kind::Block: return false;
  }
  return true;
}

void f_empty(const Args& a, Value& out) { out = Value(is_empty(a[0])); }
void f_type(const Args& a, Value& out) { set_text(out, TYPE(a.text(0))); }
void f_valtype(const Args& a, Value& out) { set_text(out, std::string(1, VALTYPE(a[0]))); }

constexpr FuncDef kMisc[] = {
    {"IIF", "L**", '?', nullptr},  {"IF", "L**", '?', nullptr}, {"EMPTY", "*", 'L', f_empty},
    {"TYPE", "C", 'C', f_type},    {"VALTYPE", "*", 'C', f_valtype},
};

}  // namespace

std::span<const FuncDef> misc_functions() { return kMisc; }

}  // namespace platform::expr
