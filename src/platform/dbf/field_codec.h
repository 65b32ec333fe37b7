// How values sit in the bytes of a record field, as dBASE readers expect them: texts filled
// with blanks, numbers right-aligned with the field's decimals, dates as YYYYMMDD, logicals
// T/F. Pure functions over a field's bytes, no allocation and no C locale; every one says
// whether the value survived exactly, so the table can count what did not.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

namespace detail {
inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
constexpr std::uint64_t eight(unsigned char b) { return 0x0101010101010101ULL * b; }
constexpr bool digit(char c) { return c >= '0' && c <= '9'; }
// The place, in bytes from the lowest address, of the first byte of a word read by load8
// that is not zero.
inline std::size_t first_set_byte(std::uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(x)) / 8;
  else return static_cast<std::size_t>(std::countl_zero(x)) / 8;
}
// True when every byte of a word read by load8 is a decimal digit.
inline bool eight_digits(std::uint64_t x) {
  // Every byte 0x30 to 0x3F, and still below 0x40 with 6 added (no carry can cross bytes).
  return (x & eight(0xF0)) == eight(0x30) && ((x + eight(0x06)) & eight(0xF0)) == eight(0x30);
}
}  // namespace detail

// How many bytes from the start of a field are blanks. A word at a time, the last one read
// overlapping the one before: the rebuild's copies ask it of every field of every record.
inline std::size_t leading_blanks(std::string_view raw) {
  const char* p = raw.data();
  std::size_t i = 0, n = raw.size();
  if (n < 8) {
    while (i < n && p[i] == ' ') ++i;
    return i;
  }
  for (; i + 8 <= n; i += 8)
    if (std::uint64_t x = detail::load8(p + i) ^ detail::eight(' ')) return i + detail::first_set_byte(x);
  if (i == n) return n;
  // The bytes before i in this word are blanks already seen.
  std::uint64_t x = detail::load8(p + n - 8) ^ detail::eight(' ');
  return x ? n - 8 + detail::first_set_byte(x) : n;
}
inline bool all_blanks(std::string_view raw) { return leading_blanks(raw) == raw.size(); }
inline bool all_digits(std::string_view raw) {
  const char* p = raw.data();
  std::size_t i = 0, n = raw.size();
  if (n < 8) {
    for (; i < n; ++i)
      if (!detail::digit(p[i])) return false;
    return true;
  }
  for (; i + 8 <= n; i += 8)
    if (!detail::eight_digits(detail::load8(p + i))) return false;
  return i == n || detail::eight_digits(detail::load8(p + n - 8));
}

// Copies text into out, filled with blanks; false when non-blank bytes had to be cut.
bool write_text(std::string_view text, std::span<char> out);

}  // namespace platform::dbf
