#include "platform/dbf/field_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace platform::dbf {

namespace {

std::string_view trim_field(std::string_view raw) {
  // Some writers pad numbers and dates with NULs: the value ends at the first one.
  if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  return raw;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberRead read_number(std::string_view raw) {
  {
    // The common field: blanks, a sign, up to 19 digits and a point, blanks to its end.
    std::size_t i = leading_blanks(raw), n = raw.size();
    if (i == n) return {Decimal(), Stored::Blank};
    bool negative = false, point = false;
    if (raw[i] == '-' || raw[i] == '+') negative = raw[i++] == '-';
    std::uint64_t m = 0;
    int digits = 0, decimals = 0;
    for (; i < n; ++i) {
      auto d = static_cast<unsigned>(raw[i] - '0');
      if (d <= 9 && digits < 19) {
        m = m * 10 + d;
        ++digits;
        decimals += point;
      } else if (raw[i] == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (digits > 0 && all_blanks(raw.substr(i))) return {Decimal::of(negative, m, -decimals), Stored::Value};
  }
  std::string_view s = trim_field(raw);
  if (s.empty()) return {Decimal(), Stored::Blank};
  std::optional<Decimal> v = number_text::read_exact(s);
  if (!v) return {Decimal(), Stored::Garbage};
  return {*v, Stored::Value};
}

bool write_number(Decimal v, int decimals, std::span<char> out) { return number_text::write_fixed(v, decimals, out); }

DateRead read_date(std::string_view raw) {
  if (raw.size() == 8 && all_digits(raw)) {  // the common field: eight digits
    std::uint64_t x = detail::load8(raw.data());
    if (x == detail::eight('0')) return {Date{}, Stored::Blank};
    auto num = [&](std::size_t p, std::size_t n) {
      int v = 0;
      for (std::size_t i = p; i < p + n; ++i) v = v * 10 + (raw[i] - '0');
      return v;
    };
    auto d = date_from_ymd(num(0, 4), num(4, 2), num(6, 2));
    if (!d) return {Date{}, Stored::Garbage};
    return {*d, Stored::Value};
  }
  // Blank dates come as blanks, NULs, zeros or a mix ("       0").
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '\0' || c == '0'; }))
    return {Date{}, Stored::Blank};
  return {Date{}, Stored::Garbage};  // a date is eight digits
}

bool write_date(Date d, std::span<char> out) {
  std::fill(out.begin(), out.end(), ' ');
  if (d.empty()) return true;
  Ymd y = ymd_of(d);
  // Eight digits hold the years 1 to 9999; any other date would come out as another one.
  if (y.year < 1 || y.year > 9999) return false;
  char text[8];
  int parts[3] = {y.year, y.month, y.day};
  int widths[3] = {4, 2, 2};
  char* p = text;
  for (int k = 0; k < 3; ++k) {
    int v = parts[k];
    for (int i = widths[k] - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += widths[k];
  }
  std::copy_n(text, std::min<std::size_t>(8, out.size()), out.begin());
  return true;
}

LogicalRead read_logical(std::string_view raw) {
  char c = raw.empty() ? ' ' : raw.front();
  switch (c) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return {true, Stored::Value};
    case 'F':
    case 'f':
    case 'N':
    case 'n': return {false, Stored::Value};
    case ' ':
    case '\0':
    case '?': return {false, Stored::Blank};
    default: return {false, Stored::Garbage};
  }
}

void write_logical(bool b, std::span<char> out) {
  std::fill(out.begin(), out.end(), ' ');
  if (!out.empty()) out[0] = b ? 'T' : 'F';
}

bool write_text(std::string_view text, std::span<char> out) {
  std::size_t n = std::min(text.size(), out.size());
  std::copy_n(text.data(), n, out.data());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), ' ');
  for (std::size_t i = n; i < text.size(); ++i)
    if (text[i] != ' ') return false;
  return true;
}

bool copy_number(std::string_view raw, int source_decimals, int target_decimals, std::span<char> out) {
  std::size_t i = leading_blanks(raw);
  if (i == raw.size()) return false;  // blank: the value path decides
  bool negative = raw[i] == '-';
  if (negative) ++i;
  std::size_t int_start = i;
  while (i < raw.size() && is_digit(raw[i])) ++i;
  std::size_t int_len = i - int_start;
  if (int_len == 0) return false;
  if (int_len > 1 && raw[int_start] == '0') return false;  // leading zeros
  std::size_t frac_start = i, frac_len = 0;
  if (source_decimals > 0) {
    if (i == raw.size() || raw[i] != '.') return false;
    frac_start = ++i;
    while (i < raw.size() && is_digit(raw[i])) ++i;
    frac_len = i - frac_start;
    if (frac_len != static_cast<std::size_t>(source_decimals)) return false;
  }
  if (i != raw.size()) return false;
  // Up to 34 significant digits a stored text is its exact value, so rounding the text is
  // rounding the value it reads as.
  std::size_t significant = int_len + frac_len;
  if (raw[int_start] == '0') {
    significant = frac_len;
    std::size_t k = frac_start;
    while (k < frac_start + frac_len && raw[k] == '0') {
      ++k;
      --significant;
    }
  }
  if (significant > 34 || target_decimals < 0) return false;

  // More decimals: the same digits with zeros after them, as writing the exact value gives.
  if (target_decimals >= source_decimals) {
    if (negative && std::all_of(raw.data() + int_start, raw.data() + i, [](char c) { return c == '0' || c == '.'; }))
      return false;  // a signed zero: the value path decides
    auto td = static_cast<std::size_t>(target_decimals);
    std::size_t len = (negative ? 1 : 0) + int_len + (td > 0 ? 1 + td : 0);
    if (len > out.size()) return false;  // an overflow is the table's to count
    char* o = out.data();
    std::size_t lead = out.size() - len;
    std::memset(o, ' ', lead);
    o += lead;
    if (negative) *o++ = '-';
    std::memcpy(o, raw.data() + int_start, int_len);
    o += int_len;
    if (td > 0) {
      *o++ = '.';
      std::memcpy(o, raw.data() + frac_start, frac_len);
      std::memset(o + frac_len, '0', td - frac_len);
    }
    return true;
  }

  // Up to 19 digits the text is a 64-bit coefficient, rounded and placed by the number-text
  // module as writing the value does.
  if (int_len + frac_len <= 19 && target_decimals <= 19) {
    std::uint64_t c = 0, units = 0;
    for (std::size_t k = int_start; k < int_start + int_len; ++k) c = c * 10 + static_cast<unsigned>(raw[k] - '0');
    for (std::size_t k = frac_start; k < frac_start + frac_len; ++k) c = c * 10 + static_cast<unsigned>(raw[k] - '0');
    if (number_text::units_of(c, -static_cast<int>(frac_len), target_decimals, units)) {
      if (negative && units == 0) return false;  // a signed zero: the value path decides
      // A number below one too wide for the field is the table's to count too.
      auto d = static_cast<std::size_t>(target_decimals);
      if (units < Decimal::kTens[d] && (negative ? 1 : 0) + 1 + (d > 0 ? 1 + d : 0) > out.size()) return false;
      return number_text::place_units(negative, units, target_decimals, out);
    }
  }

  // Digits of the result: the integer part, then target_decimals fraction digits, rounded
  // half away from zero.
  char digits[48];
  if (int_len + static_cast<std::size_t>(target_decimals) + 1 > sizeof digits) return false;
  std::memcpy(digits, raw.data() + int_start, int_len);
  std::size_t n = int_len;
  std::size_t keep = std::min(frac_len, static_cast<std::size_t>(target_decimals));
  std::memcpy(digits + n, raw.data() + frac_start, keep);
  n += keep;
  for (std::size_t k = keep; k < static_cast<std::size_t>(target_decimals); ++k) digits[n++] = '0';
  if (frac_len > keep && raw[frac_start + keep] >= '5') {
    std::size_t k = n;
    bool carry = true;
    while (carry && k > 0) {
      --k;
      carry = digits[k] == '9';
      digits[k] = carry ? '0' : static_cast<char>(digits[k] + 1);
    }
    if (carry) {  // 9.95 -> 10.0: one more integer digit
      std::memmove(digits + 1, digits, n);
      digits[0] = '1';
      ++n;
    }
  }
  bool zero = std::all_of(digits, digits + n, [](char c) { return c == '0'; });
  if (negative && zero) return false;  // a signed zero: the value path decides
  std::size_t int_digits = n - static_cast<std::size_t>(target_decimals);
  std::size_t len = (negative ? 1 : 0) + int_digits + (target_decimals > 0 ? 1 + static_cast<std::size_t>(target_decimals) : 0);
  if (len > out.size()) return false;  // an overflow is the table's to count
  return number_text::place_digits(negative, digits, n, target_decimals, out);
}

bool canonical_number(std::string_view raw, int decimals) {
  const char* p = raw.data();
  std::size_t n = raw.size(), d = static_cast<std::size_t>(decimals);
  // It ends in a digit: a blank field is told at once.
  if (n == 0 || !detail::digit(p[n - 1]) || decimals < 0 || (d > 0 && n < d + 2)) return false;
  if (d == 0 && n <= 3) {
    // The short whole numbers of a register (codes, counts), byte by byte.
    std::size_t i = 0;
    while (p[i] == ' ') ++i;  // the last byte is a digit
    bool negative = p[i] == '-';
    if (negative) ++i;
    for (std::size_t k = i; k < n; ++k)
      if (!detail::digit(p[k])) return false;
    return p[i] != '0' || (n - i == 1 && !negative);  // no leading zeros, no signed zero
  }
  // Blanks, a minus, the integer digits, and the point and exactly `decimals` digits.
  std::size_t int_end = d > 0 ? n - d - 1 : n;
  if (d > 0 && (p[int_end] != '.' || !all_digits(std::string_view(p + int_end + 1, d)))) return false;
  std::size_t i = leading_blanks(std::string_view(p, int_end));
  bool negative = i < int_end && p[i] == '-';
  if (negative) ++i;
  std::size_t int_start = i, int_len = int_end - i;
  if (int_len == 0 || !all_digits(std::string_view(p + int_start, int_len)) || (int_len > 1 && p[int_start] == '0')) return false;
  if (int_len + d <= 34 && !negative) return true;
  // Leading zeros of a number below one are not significant; a signed zero is left to the
  // value path.
  std::size_t significant = int_len + d;
  bool nonzero = p[int_start] != '0';
  if (!nonzero) {
    significant = d;
    for (std::size_t k = int_end + 1; k < n && p[k] == '0'; ++k) --significant;
    nonzero = significant > 0;
  }
  if (negative && !nonzero) return false;
  return significant <= 34;
}

bool plain_date(std::string_view raw) {
  if (raw.size() != 8 || !all_digits(raw.substr(0, 8))) return false;
  int y = (raw[0] - '0') * 1000 + (raw[1] - '0') * 100 + (raw[2] - '0') * 10 + (raw[3] - '0');
  int m = (raw[4] - '0') * 10 + (raw[5] - '0');
  int d = (raw[6] - '0') * 10 + (raw[7] - '0');
  // Years the register holds; any other date goes through the value path.
  if (y < 1800 || y > 2999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= (m == 2 && leap ? 29 : kDays[m - 1]);
}

}  // namespace platform::dbf
