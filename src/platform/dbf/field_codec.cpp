#include "platform/dbf/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/date.h"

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

// Sign, digits, one point, optional exponent, with at least one mantissa digit.
bool number_shape(std::string_view s) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == n;
}

bool overflow(std::span<char> out) {
  std::fill(out.begin(), out.end(), '*');
  return false;
}

// The rounded digits of a * 10^decimals when no shortest-text subtlety can arise: below
// 2^40 the scaled value is within 2^-12 of the scaled shortest text, so unless its fraction
// lies near one half, rounding either gives the same digits. False: take the slow path.
bool fast_scaled(double a, int decimals, char* digits, std::size_t& nd) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double x = a * kPow10[decimals];
  if (!(x < 1099511627776.0)) return false;
  double whole = std::floor(x);
  double frac = x - whole;
  if (std::fabs(frac - 0.5) < 1e-3) return false;
  auto m = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, m);
  auto len = static_cast<std::size_t>(r.ptr - tmp);
  std::size_t want = static_cast<std::size_t>(decimals) + 1;  // at least "0" before the point
  nd = 0;
  for (std::size_t i = len; i < want; ++i) digits[nd++] = '0';
  for (std::size_t i = 0; i < len; ++i) digits[nd++] = tmp[i];
  return true;
}

}  // namespace

NumberRead read_number(std::string_view raw) {
  std::string_view s = trim_field(raw);
  if (s.empty()) return {0, Stored::Blank};
  if (!number_shape(s)) return {0, Stored::Garbage};
  bool plus = s.front() == '+';
  if (plus) s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return {0, Stored::Garbage};
  return {v, Stored::Value};
}

bool write_number(double v, int decimals, std::span<char> out) {
  if (!std::isfinite(v)) return overflow(out);
  decimals = std::clamp(decimals, 0, 255);
  bool negative = std::signbit(v);
  double a = std::fabs(v);

  // The digits of the rounded magnitude, integer part then `decimals` fraction digits.
  char digits[720];
  std::size_t nd = 0;
  if (a < 1e15 && a == std::floor(a)) {
    // Whole numbers below 10^15 are exact in a double: no decimal text to round.
    auto r = std::to_chars(digits, digits + 32, static_cast<std::int64_t>(a));
    nd = static_cast<std::size_t>(r.ptr - digits);
    std::fill_n(digits + nd, decimals, '0');
    nd += static_cast<std::size_t>(decimals);
  } else if (decimals <= 15 && fast_scaled(a, decimals, digits, nd)) {
  } else {
    // The shortest text that reads back as v is the number as the operator sees it, so
    // 2.675 rounds to 2.68 although its binary value lies just below.
    char text[400];
    auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::fixed);
    if (r.ec != std::errc()) return overflow(out);
    std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
    std::size_t dot = s.find('.');
    std::string_view ip = dot == std::string_view::npos ? s : s.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    for (char c : ip) digits[nd++] = c;
    for (int k = 0; k < decimals; ++k) digits[nd++] = static_cast<std::size_t>(k) < fp.size() ? fp[k] : '0';
    if (fp.size() > static_cast<std::size_t>(decimals) && fp[decimals] >= '5') {
      std::size_t i = nd;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        std::copy_backward(digits, digits + nd, digits + nd + 1);
        digits[0] = '1';
        ++nd;
      } else {
        ++digits[i - 1];
      }
    }
  }

  std::size_t int_len = nd - static_cast<std::size_t>(decimals);
  std::size_t lead = 0;
  while (int_len - lead > 1 && digits[lead] == '0') ++lead;
  int_len -= lead;
  const char* d = digits + lead;
  std::size_t len = nd - lead;
  if (std::all_of(d, d + len, [](char c) { return c == '0'; })) negative = false;

  std::size_t total = (negative ? 1 : 0) + int_len + (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  bool drop_zero = false;
  if (total > out.size()) {
    // "0.50" in three places is ".50": the same number without its leading zero.
    if (decimals > 0 && int_len == 1 && d[0] == '0' && total - 1 <= out.size()) drop_zero = true;
    else return overflow(out);
  }
  if (drop_zero) {
    --total;
    ++d;
    --int_len;
  }
  char* p = out.data();
  std::fill(p, p + (out.size() - total), ' ');
  p += out.size() - total;
  if (negative) *p++ = '-';
  p = std::copy(d, d + int_len, p);
  if (decimals > 0) {
    *p++ = '.';
    std::copy(d + int_len, d + int_len + decimals, p);
  }
  return true;
}

DateRead read_date(std::string_view raw) {
  // Blank dates come as blanks, NULs, zeros or a mix ("       0").
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '\0' || c == '0'; })) return {Date{}, Stored::Blank};
  if (raw.size() != 8 || !std::all_of(raw.begin(), raw.end(), is_digit)) return {Date{}, Stored::Garbage};
  auto num = [&](std::size_t p, std::size_t n) {
    int v = 0;
    for (std::size_t i = p; i < p + n; ++i) v = v * 10 + (raw[i] - '0');
    return v;
  };
  auto d = date_from_ymd(num(0, 4), num(4, 2), num(6, 2));
  if (!d) return {Date{}, Stored::Garbage};
  return {*d, Stored::Value};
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
    case 'T': case 't': case 'Y': case 'y': return {true, Stored::Value};
    case 'F': case 'f': case 'N': case 'n': return {false, Stored::Value};
    case ' ': case '\0': case '?': return {false, Stored::Blank};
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

}  // namespace platform::dbf
