// How values sit in the bytes of a record field, as dBASE readers expect them: texts filled
// with blanks, numbers right-aligned with the field's decimals, dates as YYYYMMDD, logicals
// T/F. Pure functions over a field's bytes, no allocation and no C locale; every one says
// whether the value survived exactly, so the table can count what did not.
#pragma once

#include <span>
#include <string_view>

#include "platform/values/value.h"

namespace platform::dbf {

// What a stored field holds.
enum class Stored {
  Value,    // a proper value
  Blank,    // blanks or NULs only: the type's empty value
  Garbage,  // bytes that are not a value of the type (asterisks included)
};

struct NumberRead {
  Decimal value;
  Stored stored = Stored::Blank;
};
// Sign, digits, one decimal point, an optional exponent; blanks around; the first NUL ends
// the field (some writers pad with NULs).
NumberRead read_number(std::string_view raw);

// Writes v right-aligned in out with the given decimals, rounded half away from zero
// (number_text.h). When it does not fit, out is filled with asterisks
// and the result is false.
bool write_number(Decimal v, int decimals, std::span<char> out);

// Byte-level copies for the fast paths of a rebuild, each giving exactly the bytes that
// reading the value and writing it again gives, or false when the value path must decide.
// A stored number copied into a number field of other decimals or width (out), from its text
// alone: for a plainly written number of at most 34 significant digits that fits; blanks,
// odd texts, a rounding to a signed zero and an overflow are left to the value path.
bool copy_number(std::string_view raw, int source_decimals, int target_decimals, std::span<char> out);
// True when a stored number writes back as the same bytes in a field of its own width and
// decimals: a plainly written number of at most 34 significant digits.
bool canonical_number(std::string_view raw, int decimals);
// True when a stored date is a plain YYYYMMDD of an existing day of the years 1800 to 2999.
bool plain_date(std::string_view raw);

struct DateRead {
  Date value;
  Stored stored = Stored::Blank;
};
// YYYYMMDD of an existing calendar date; blanks, NULs and "00000000" are the empty date.
DateRead read_date(std::string_view raw);
// Writes YYYYMMDD, blanks for the empty date. A date outside the years 1 to 9999 leaves the
// field empty and the result is false.
bool write_date(Date d, std::span<char> out);

struct LogicalRead {
  bool value = false;
  Stored stored = Stored::Blank;
};
// T t Y y true, F f N n false; blank, NUL and "?" (never set) false.
LogicalRead read_logical(std::string_view raw);
void write_logical(bool b, std::span<char> out);

// Copies text into out, filled with blanks; false when non-blank bytes had to be cut.
bool write_text(std::string_view text, std::span<char> out);

}  // namespace platform::dbf
