// Numbers as the runtime shows them: rounding half away from zero on the decimal digits a
// user sees, STR's right-aligned form with asterisks when it does not fit, and VAL.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace platform::expr {

// Width STR gives a number that carries none: ten places for the whole part, then the
// point and the decimals.
inline int default_width(int decimals) { return decimals > 0 ? 11 + decimals : 10; }

// Appends |x| (with a leading "-" when negative and not rounded to zero) with exactly
// `decimals` decimals (0..30), rounded half away from zero on its shortest decimal form.
// x must be finite.
void append_fixed(std::string& out, double x, int decimals);

// x rounded to `decimals` decimals (negative: to tens, hundreds, ...).
double round_to(double x, int decimals);

// STR(n, width, decimals) into out (replacing its contents); width < 0 or decimals < 0
// take the number's own.
void format_str(std::string& out, const Number& n, int width, int decimals);

// The decimals STR uses for a number that carries none.
int shown_decimals(const Number& n);

// VAL: leading blanks, a sign, digits, a point and digits; stops at anything else.
Number parse_val(std::string_view s);

}  // namespace platform::expr
