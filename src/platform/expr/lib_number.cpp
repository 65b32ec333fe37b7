// Number functions of the library. Results keep the width and decimals the runtime would
// show them with: ABS keeps its argument's, INT has no decimals, ROUND the asked ones, and
// the others the runtime's two decimals. All of them work on the exact decimal.
#include <algorithm>

#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/text/cp437.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

constexpr int kDecimals = 2;  // decimals of computed results that carry none

void f_abs(const Args& a, Value& out) {
  const Number& n = a[0].num();
  set_number(out, n.value.abs(), n.width, n.decimals);
}

void f_int(const Args& a, Value& out) { set_number(out, a.num(0).truncated(), -1, 0); }

void f_round(const Args& a, Value& out) {
  long long d = a.whole(1, 0);
  if (d > 30) d = 30;
  if (d < -30) d = -30;
  set_number(out, a.num(0).rounded(static_cast<int>(d)), -1, d > 0 ? static_cast<int>(d) : 0);
}

void pick(const Args& a, Value& out, bool want_max) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (x.kind() != y.kind()) fail(kErrTypeMismatch, cp437<"Tipos incompatíveis">, want_max ? "MAX" : "MIN");
  int c = x.is_number() ? (x.number() > y.number()) - (x.number() < y.number())
                        : (x.date().jd > y.date().jd) - (x.date().jd < y.date().jd);
  bool first = want_max ? c >= 0 : c <= 0;
  out = first ? x : y;
}
void f_max(const Args& a, Value& out) { pick(a, out, true); }
void f_min(const Args& a, Value& out) { pick(a, out, false); }

// MOD as the dBASE function: the result takes the divisor's sign.
void f_mod(const Args& a, Value& out) {
  Decimal x = a.num(0), y = a.num(1);
  if (y.is_zero()) fail(kErrZeroDivisor, cp437<"Divisäo por zero">, "MOD");
  Decimal r = x.remainder(y);
  if (!r.is_zero() && r.negative() != y.negative()) r += y;
  int dec = std::max(number_text::shown_decimals(a[0].num()), number_text::shown_decimals(a[1].num()));
  set_number(out, r, -1, dec);
}

void f_sqrt(const Args& a, Value& out) {
  Decimal x = a.num(0);
  set_number(out, x <= 0 ? Decimal() : x.square_root(), -1, kDecimals);
}

void f_exp(const Args& a, Value& out) { set_number(out, a.num(0).natural_exp(), -1, kDecimals); }

void f_log(const Args& a, Value& out) {
  Decimal x = a.num(0);
  if (x <= 0) fail(kErrArgument, cp437<"Argumento inválido">, "LOG");
  set_number(out, x.natural_log(), -1, kDecimals);
}

constexpr FuncDef kNumber[] = {
    {"ABS", "N", 'N', f_abs},   {"INT", "N", 'N', f_int},  {"ROUND", "NN", 'N', f_round},
    {"MAX", "KK", '=', f_max},  {"MIN", "KK", '=', f_min}, {"MOD", "NN", 'N', f_mod},
    {"SQRT", "N", 'N', f_sqrt}, {"EXP", "N", 'N', f_exp},  {"LOG", "N", 'N', f_log},
};

}  // namespace

std::span<const FuncDef> number_functions() { return kNumber; }

}  // namespace platform::expr
