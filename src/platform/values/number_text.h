// Numbers and their texts, for every part of the program: the record fields, STR, TRANSFORM,
// VAL, the edit buffer of an input field, LPAD and the widths of boxes. Nothing here reads
// the locale: the point is always ".", digits are always ASCII.
//
// Numbers are exact decimals (decimal.h): a text of digits reads as the decimal it spells,
// and a number becomes text by rounding its exact value to the places asked, half away from
// zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace platform::number_text {

// Appends |x| with exactly `decimals` places (0..30) and a leading "-" when x is negative
// and does not round to zero. x must be in the runtime's range (Decimal::in_range).
void append_fixed(std::string& out, Decimal x, int decimals);

// The bytes of a record field: x right-aligned in out with `decimals` places, a leading zero
// dropped when that makes it fit ("0.50" in three places is ".50"). When it does not fit,
// out is filled with asterisks and the result is false.
bool write_fixed(Decimal x, int decimals, std::span<char> out);
// The layout write_fixed gives rounded digits (nd of them: the whole part, then `decimals`
// fraction digits), for a caller that found the digits from a stored text: the byte-level
// copy of a number field.
bool place_digits(bool negative, const char* digits, std::size_t nd, int decimals, std::span<char> out);

// The same for a number held as a whole count of its last place: `units` of 10^-decimals,
// decimals 0 to 19.
bool place_units(bool negative, std::uint64_t units, int decimals, std::span<char> out);
// coefficient * 10^exponent rounded to `decimals` places (0 to 19), half away from zero, as a
// whole count of units of its last place; false when that count needs more than 64 bits.
bool units_of(std::uint64_t coefficient, int exponent, int decimals, std::uint64_t& units);

// Width STR gives a number that carries none: ten places for the whole part, then the
// point and the decimals.
inline int default_width(int decimals) { return decimals > 0 ? 11 + decimals : 10; }
// The decimals shown for a number that carries none: two unless it is whole.
int shown_decimals(const Number& n);
// The width of a number's own text: its width, or the default one for its decimals.
int shown_width(const Number& n);

// STR(n, width, decimals) into out (replacing its contents); width < 0 or decimals < 0
// take the number's own. Asterisks when it does not fit.
void format_str(std::string& out, const Number& n, int width, int decimals);

// A number in a picture template ("999.99", "9,999.99", "@E" swaps point and comma):
// digits at "9", "#", "*" and "$", right-aligned; separators only between digits; "*"
// slots fill with asterisks where no digit falls; asterisks (the point kept) when it does
// not fit.
void in_template(std::string& out, Decimal x, std::string_view tmpl, bool european);
// The decimals a template holds: digit slots after its point.
int template_decimals(std::string_view tmpl);

// VAL: leading blanks, a sign, digits, a point and digits; stops at anything else. The
// value keeps the decimals typed and is the decimal the digits spell (beyond 34 significant
// digits, rounded half away from zero).
Number parse_val(std::string_view s);
// The leading whole number of a text as VAL reads it, for the program's own texts (box
// positions, widths).
inline long long text_value(std::string_view s) { return parse_val(s).value.to_integer(); }

// How much of a text VAL reads: nothing but blanks there (VAL gives zero), the whole of it
// (blanks and the NULs of a padded field aside), or only a part ("12/2019" is 12, "ABC" 0).
enum class ValReading { Blank, Whole, Part };
ValReading val_reading(std::string_view s);

// A whole text as a number: an optional sign, digits with at most one point, an optional
// exponent, nothing else; the decimal its digits spell. Nothing for any other text or a
// number beyond the runtime's range.
std::optional<Decimal> read_exact(std::string_view s);

// The exact decimal as plain digits, without exponent and without trailing zeros after the
// point ("-0.015", "1234567890123456", "0"): for listings and messages.
std::string exact_text(Decimal x);

namespace literals {
// 10.10_dec is the decimal 10.10, from the literal's own digits.
inline Decimal operator""_dec(const char* digits) { return read_exact(digits).value_or(Decimal()); }
}  // namespace literals

}  // namespace platform::number_text
