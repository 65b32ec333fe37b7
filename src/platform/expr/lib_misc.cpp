// Logic and type functions: IIF (evaluated lazily by the evaluator), EMPTY, TYPE, VALTYPE.
#include "platform/expr/expr.h"
#include "platform/expr/library.h"

namespace platform::expr {

namespace {

void f_empty(const Args& a, Value& out) { out = Value(is_empty(a[0])); }
void f_type(const Args& a, Value& out) { set_text(out, TYPE(a.text(0))); }
void f_valtype(const Args& a, Value& out) { set_text(out, std::string(1, VALTYPE(a[0]))); }

constexpr FuncDef kMisc[] = {
    {"IIF", "L**", '?', nullptr}, {"IF", "L**", '?', nullptr},      {"EMPTY", "*", 'L', f_empty},
    {"TYPE", "C", 'C', f_type},   {"VALTYPE", "*", 'C', f_valtype},
};

}  // namespace

std::span<const FuncDef> misc_functions() { return kMisc; }

}  // namespace platform::expr
