// Numbers and their texts, for every part of the program: the record fields, STR, TRANSFORM,
// VAL, the edit buffer of an input field, LPAD and the widths of boxes. Nothing here reads
// the locale: the point is always ".", digits are always ASCII.
//
// The register's amounts are decimal while the arithmetic is binary, so a computed value
// such as 1234.50 * 0.15 lands a hair below the 185.175 it stands for. Before a number is
// rounded, cut to a whole number, compared, shown or stored it is therefore taken to the
// decimal it stands for: its shortest text, taken to 15 significant digits. Only then is it
// rounded to the places asked, half away from zero. Literals and stored values are read
// with their exact digits.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace platform::number_text {

// Significant digits a number keeps when it is taken to the decimal it stands for.
inline constexpr int kDigits = 15;

// The decimal a number stands for: 0.d1 d2 ... dn times ten to `exponent`, with at most
// kDigits digits and no trailing zeros; no digits for zero.
struct Decimal {
  bool negative = false;
  int count = 0;
  int exponent = 0;
  char digits[24] = {};
};
// x must be finite.
Decimal decimal_of(double x);

// The decimal a number stands for, as the nearest binary number.
double decimal_value(double x);

// x rounded to `decimals` places (negative: to tens, hundreds, ...), half away from zero.
double round_to(double x, int decimals);
// The whole part of x, as INT gives it.
double whole_part(double x);
// The remainder of x divided by y (not 0), with the sign of x, worked out on the decimals
// they stand for.
double remainder_of(double x, double y);
// -1, 0 or 1 as the decimal of a is below, equal to or above that of b.
int compare(double a, double b);

// Appends |x| with exactly `decimals` places (0..30) and a leading "-" when x is negative
// and does not round to zero. x must be finite.
void append_fixed(std::string& out, double x, int decimals);

// The bytes of a record field: x right-aligned in out with `decimals` places, a leading zero
// dropped when that makes it fit ("0.50" in three places is ".50"). When it does not fit,
// out is filled with asterisks and the result is false.
bool write_fixed(double x, int decimals, std::span<char> out);
// The layout write_fixed gives rounded digits (nd of them: the whole part, then `decimals`
// fraction digits), for a caller that found the digits from a stored text: the byte-level
// copy of a number field.
bool place_digits(bool negative, const char* digits, std::size_t nd, int decimals, std::span<char> out);

// Width STR gives a number that carries none: ten places for the whole part, then the
// point and the decimals.
inline int default_width(int decimals) { return decimals > 0 ? 11 + decimals : 10; }
// The decimals shown for a number that carries none: two unless its decimal is whole.
int shown_decimals(const Number& n);
// The width of a number's own text: its width, or the default one for its decimals.
int shown_width(const Number& n);

// STR(n, width, decimals) into out (replacing its contents); width < 0 or decimals < 0
// take the number's own. Asterisks when it does not fit.
void format_str(std::string& out, const Number& n, int width, int decimals);

// A number in a picture template ("999.99", "9,999.99", "@E" swaps point and comma):
// digits at "9", "#", "*" and "$", right-aligned; separators only between digits; "*"
// slots fill with asterisks where no digit falls; asterisks (the point kept) when it does
// not fit. x must be finite.
void in_template(std::string& out, double x, std::string_view tmpl, bool european);
// The decimals a template holds: digit slots after its point.
int template_decimals(std::string_view tmpl);

// VAL: leading blanks, a sign, digits, a point and digits; stops at anything else. The
// value keeps the decimals typed and is the decimal the digits give, taken to kDigits.
Number parse_val(std::string_view s);
// The leading number of a text as VAL reads it, for the program's own texts (box
// positions, widths).
inline double text_value(std::string_view s) { return parse_val(s).value; }

// How much of a text VAL reads: nothing but blanks there (VAL gives zero), the whole of it
// (blanks and the NULs of a padded field aside), or only a part ("12/2019" is 12, "ABC" 0).
enum class ValReading { Blank, Whole, Part };
ValReading val_reading(std::string_view s);

// A whole text as a number: an optional sign, digits with at most one point, an optional
// exponent, nothing else; exactly the value its digits give.
std::optional<double> read_exact(std::string_view s);

}  // namespace platform::number_text
