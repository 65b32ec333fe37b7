#include "platform/values/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::number_text {

namespace {

constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactTens = 22;

// Two numbers this close (relative to the larger) may stand for the same decimal; further
// apart, their decimals are ordered as they are. Taking a number to kDigits digits moves it
// by at most 5.2e-15 of itself.
constexpr double kNear = 2e-14;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// m times ten to k, correctly rounded: m has at most 17 digits.
double scaled(std::uint64_t m, int k) {
  if (m == 0) return 0;
  if (m < (std::uint64_t{1} << 53)) {
    if (k >= 0 && k <= kExactTens) return static_cast<double>(m) * kTens[k];
    if (k < 0 && -k <= kExactTens) return static_cast<double>(m) / kTens[-k];
  }
  char text[48];
  auto r = std::to_chars(text, text + 24, m);
  *r.ptr++ = 'e';
  r = std::to_chars(r.ptr, text + sizeof text, k);
  double v = 0;
  std::from_chars(text, r.ptr, v);
  return v;
}

// Adds one at the last of n digits; true when the carry runs off the front (all were 9,
// and are now 0).
bool increment(char* d, int n) {
  for (int i = n; i-- > 0;) {
    if (d[i] < '9') {
      ++d[i];
      return false;
    }
    d[i] = '0';
  }
  return true;
}

// Rounds the decimal to its first `keep` digits, half away from zero; keep may be 0 or
// below (nothing kept: the number rounds to zero or to one unit at the first dropped place).
// Trailing zeros stay so that the digits keep their places; `count` is then the number of
// digits up to the rounding place (or zero).
void round_digits(Decimal& d, int keep) {
  if (keep >= d.count) return;
  bool up = keep >= 0 && d.digits[keep] >= '5';
  if (keep < 0) keep = 0;
  d.count = keep;
  if (!up) return;
  if (keep == 0 || increment(d.digits, keep)) {
    // 0.995 to two places is 1.00: one more digit in front.
    d.digits[0] = '1';
    for (int i = 1; i <= keep; ++i) d.digits[i] = '0';
    ++d.exponent;
    d.count = keep + 1;
  }
}

void strip_zeros(Decimal& d) {
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  if (d.count == 0) d.exponent = 0;
}

// The digits of |x| rounded to `decimals` places into out, through its decimal: at least
// one whole digit, then exactly `decimals` digits; returns their count. out must hold
// 310 + decimals bytes.
std::size_t fixed_digits(double x, int decimals, char* out) {
  Decimal d = decimal_of(x);
  round_digits(d, d.exponent + decimals);
  std::size_t n = 0;
  if (d.exponent <= 0) {
    out[n++] = '0';
  } else {
    for (int i = 0; i < d.exponent; ++i) out[n++] = i < d.count ? d.digits[i] : '0';
  }
  for (int j = 0; j < decimals; ++j) {
    int i = d.exponent + j;
    out[n++] = i >= 0 && i < d.count ? d.digits[i] : '0';
  }
  return n;
}

// The rounded digits of a * 10^decimals when the decimal of a cannot round another way:
// below 2^40 the scaled value is within 2^-12 plus 2e-14 of itself of the scaled decimal,
// so unless its fraction lies near one half, rounding either gives the same digits.
inline bool fast_scaled(double a, int decimals, char* digits, std::size_t& nd) {
  if (decimals < 0 || decimals > 15) return false;
  double x = a * kTens[decimals];
  if (!(x < 1099511627776.0)) return false;
  double whole = std::floor(x);
  double frac = x - whole;
  // An exact half (the product without rounding error, 2.5 or 0.125 to two places) has at
  // most 14 digits here and is its own decimal: it goes up.
  bool half = frac == 0.5 && std::fma(a, kTens[decimals], -x) == 0;
  if (!half && std::fabs(frac - 0.5) < 1e-3 + x * kNear) return false;
  auto m = static_cast<std::uint64_t>(whole) + (frac >= 0.5 ? 1 : 0);
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, m);
  auto len = static_cast<std::size_t>(r.ptr - tmp);
  std::size_t want = static_cast<std::size_t>(decimals) + 1;  // at least "0" before the point
  nd = 0;
  for (std::size_t i = len; i < want && nd < 16; ++i) digits[nd++] = '0';
  for (std::size_t i = 0; i < len; ++i) digits[nd++] = tmp[i];
  return true;
}

// The digits of a (not negative) rounded to `decimals` places: at least one whole digit
// (no leading zeros but that one), then exactly `decimals` digits; returns their count.
// out must hold 310 + decimals bytes.
inline std::size_t rounded_digits(double a, int decimals, char* out) {
  std::size_t nd = 0;
  if (a < 1e15 && a == std::floor(a)) {
    // Whole numbers below 10^15 are exact in a double and their own decimal.
    auto r = std::to_chars(out, out + 32, static_cast<std::uint64_t>(a));
    nd = static_cast<std::size_t>(r.ptr - out);
    std::fill_n(out + nd, decimals, '0');
    return nd + static_cast<std::size_t>(decimals);
  }
  if (fast_scaled(a, decimals, out, nd)) return nd;
  return fixed_digits(a, decimals, out);
}

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

}  // namespace

Decimal decimal_of(double x) {
  Decimal d;
  d.negative = std::signbit(x);
  double a = std::fabs(x);
  if (a == 0) return d;
  if (a < 1e15 && a == std::floor(a)) {
    // A whole number below 10^15 is its own decimal.
    auto r = std::to_chars(d.digits, d.digits + sizeof d.digits, static_cast<std::uint64_t>(a));
    d.count = d.exponent = static_cast<int>(r.ptr - d.digits);
    strip_zeros(d);
    return d;
  }
  // The shortest text that reads back as the number: "1.8517499999999998e+02".
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
  const char* p = text;
  const char* end = r.ptr;
  int n = 0;
  char all[24];
  for (; p < end && *p != 'e'; ++p)
    if (is_digit(*p)) all[n++] = *p;
  int e = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, e);
  std::memcpy(d.digits, all, static_cast<std::size_t>(n));
  d.count = n;
  d.exponent = e + 1;
  round_digits(d, kDigits);
  strip_zeros(d);
  return d;
}

double decimal_value(double x) {
  if (!std::isfinite(x) || x == 0) return x;
  // A whole number below 10^15 is its own decimal.
  double a = std::fabs(x);
  if (a < 1e15 && a == std::floor(a)) return x;
  Decimal d = decimal_of(x);
  std::uint64_t m = 0;
  for (int i = 0; i < d.count; ++i) m = m * 10 + static_cast<unsigned>(d.digits[i] - '0');
  double v = scaled(m, d.exponent - d.count);
  return d.negative ? -v : v;
}

double round_to(double x, int decimals) {
  if (!std::isfinite(x) || x == 0) return x;
  Decimal d = decimal_of(x);
  round_digits(d, d.exponent + decimals);
  std::uint64_t m = 0;
  for (int i = 0; i < d.count; ++i) m = m * 10 + static_cast<unsigned>(d.digits[i] - '0');
  double v = scaled(m, d.exponent - d.count);
  return d.negative ? -v : v;
}

double whole_part(double x) {
  double t = std::trunc(x);
  if (t == x || !std::isfinite(x)) return t;
  // Only a number next to a whole one can stand for it.
  if (std::fabs(x - std::round(x)) > std::fabs(x) * kNear) return t;
  return std::trunc(decimal_value(x));
}

double remainder_of(double x, double y) {
  if (std::isfinite(x) && std::isfinite(y)) {
    Decimal dx = decimal_of(x), dy = decimal_of(y);
    // Both as whole numbers of the smaller unit they use, when they fit in 18 digits.
    int places = std::max({0, dx.count - dx.exponent, dy.count - dy.exponent});
    if (dx.count == 0) return x;
    if (dx.exponent + places <= 18 && dy.exponent + places <= 18 && dy.count > 0) {
      auto whole = [places](const Decimal& d) {
        std::uint64_t m = 0;
        for (int i = 0; i < d.exponent + places; ++i) m = m * 10 + (i < d.count ? static_cast<unsigned>(d.digits[i] - '0') : 0);
        return m;
      };
      std::uint64_t r = whole(dx) % whole(dy);
      double v = scaled(r, -places);
      return dx.negative ? -v : v;
    }
  }
  return std::fmod(x, y);
}

int compare(double a, double b) {
  if (a == b) return 0;
  double m = std::max(std::fabs(a), std::fabs(b));
  if (!(std::fabs(a - b) <= m * kNear)) return a < b ? -1 : 1;
  double x = decimal_value(a), y = decimal_value(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void append_fixed(std::string& out, double x, int decimals) {
  decimals = std::clamp(decimals, 0, 30);
  char d[360];
  std::size_t total = rounded_digits(std::fabs(x), decimals, d);
  bool zero = std::all_of(d, d + total, [](char c) { return c == '0'; });
  if (x < 0 && !zero) out.push_back('-');
  std::size_t whole = total - static_cast<std::size_t>(decimals);
  out.append(d, whole);
  if (decimals > 0) {
    out.push_back('.');
    out.append(d + whole, static_cast<std::size_t>(decimals));
  }
}

bool write_fixed(double v, int decimals, std::span<char> out) {
  auto overflow = [&] {
    std::fill(out.begin(), out.end(), '*');
    return false;
  };
  if (!std::isfinite(v)) return overflow();
  decimals = std::clamp(decimals, 0, 255);
  bool negative = std::signbit(v);
  double a = std::fabs(v);

  // The digits of the rounded magnitude, whole part then `decimals` fraction digits.
  char digits[600];
  std::size_t nd = 0;
  if (a < 1e15 && a == std::floor(a)) {
    // The common whole number, written here without a call.
    auto r = std::to_chars(digits, digits + 32, static_cast<std::int64_t>(a));
    nd = static_cast<std::size_t>(r.ptr - digits);
    for (int k = 0; k < decimals; ++k) digits[nd++] = '0';
  } else {
    nd = rounded_digits(a, decimals, digits);
  }

  return place_digits(negative, digits, nd, decimals, out);
}

bool place_digits(bool negative, const char* digits, std::size_t nd, int decimals, std::span<char> out) {
  auto overflow = [&] {
    std::fill(out.begin(), out.end(), '*');
    return false;
  };
  std::size_t int_len = nd - static_cast<std::size_t>(decimals);
  std::size_t lead = 0;
  while (int_len - lead > 1 && digits[lead] == '0') ++lead;
  int_len -= lead;
  const char* d = digits + lead;
  std::size_t len = nd - lead;
  if (std::all_of(d, d + len, [](char c) { return c == '0'; })) negative = false;

  std::size_t total = (negative ? 1 : 0) + int_len + (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  if (total > out.size()) {
    // "0.50" in three places is ".50": the same number without its leading zero.
    if (!(decimals > 0 && int_len == 1 && d[0] == '0' && total - 1 <= out.size())) return overflow();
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

int shown_decimals(const Number& n) {
  if (n.decimals >= 0) return n.decimals;
  if (n.value == std::trunc(n.value)) return 0;
  // 0.3 / 0.1 stands for 3, which has no decimals to show.
  double d = decimal_value(n.value);
  return d == std::trunc(d) ? 0 : 2;
}

int shown_width(const Number& n) { return n.width >= 0 ? n.width : default_width(shown_decimals(n)); }

void format_str(std::string& out, const Number& n, int width, int decimals) {
  out.clear();
  bool own_width = width < 0;
  if (decimals < 0) decimals = own_width ? shown_decimals(n) : 0;
  if (decimals > 30) decimals = 30;
  if (!std::isfinite(n.value)) {
    out.assign(static_cast<std::size_t>(own_width ? default_width(decimals) : width), '*');
    return;
  }
  append_fixed(out, n.value, decimals);
  if (own_width) {
    if (n.width > 0) {
      width = n.width;
    } else {
      width = default_width(decimals);
      if (static_cast<int>(out.size()) > width) width = static_cast<int>(out.size());  // grows rather than hiding
    }
  }
  if (static_cast<int>(out.size()) > width) {
    out.assign(static_cast<std::size_t>(width), '*');
  } else {
    out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
  }
}

int template_decimals(std::string_view t) {
  std::size_t point = t.find('.');
  int decimals = 0;
  if (point != std::string_view::npos)
    for (std::size_t i = point + 1; i < t.size(); ++i) decimals += digit_slot(t[i]) ? 1 : 0;
  return decimals;
}

void in_template(std::string& out, double x, std::string_view t, bool european) {
  std::size_t point = t.find('.');
  std::string digits;
  append_fixed(digits, x, template_decimals(t));
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::size_t dot = digits.find('.');
  std::string_view whole = std::string_view(digits).substr(0, dot);
  std::string_view frac = dot == std::string::npos ? std::string_view() : std::string_view(digits).substr(dot + 1);
  std::size_t end = std::min(point, t.size());
  if (whole == "0") {
    bool any_whole_slot = false;
    for (std::size_t i = 0; i < end; ++i) any_whole_slot |= digit_slot(t[i]);
    if (!any_whole_slot) whole = {};
  }
  out.assign(t);
  std::size_t left = whole.size();  // digits still to place, right to left
  bool sign_pending = negative;
  for (std::size_t i = end; i-- > 0;) {
    char c = t[i];
    if (digit_slot(c)) {
      if (left > 0) out[i] = whole[--left];
      else if (sign_pending) out[i] = '-', sign_pending = false;
      else out[i] = c == '*' ? '*' : ' ';
    } else if (c == ',') {
      // Separators stand only between digits; the sign takes the place of one that follows
      // no digit, so that it stands right before the number.
      if (left > 0) out[i] = ',';
      else if (sign_pending) out[i] = '-', sign_pending = false;
      else out[i] = ' ';
    }
  }
  if (left > 0 || sign_pending) {  // does not fit: asterisks, the point stays
    for (char& c : out)
      if (c != '.') c = '*';
  } else {
    std::size_t f = 0;
    for (std::size_t i = end + 1; i < t.size() && point != std::string_view::npos; ++i)
      if (digit_slot(t[i])) out[i] = f < frac.size() ? frac[f++] : '0';
  }
  if (european)
    for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
}

Number parse_val(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // The significant digits as a whole number m, kept to kDigits (half away from zero),
  // and the power of ten of its last digit.
  std::uint64_t m = 0;
  int kept = 0, power = 0, decimals = 0;
  bool round_up = false, dropped = false;
  auto take = [&](char c, bool fraction) {
    if (fraction) ++decimals;
    if (kept == 0 && c == '0') {
      if (fraction) --power;
      return;
    }
    if (kept < kDigits) {
      m = m * 10 + static_cast<unsigned>(c - '0');
      ++kept;
      if (fraction) --power;
    } else {
      if (!dropped) round_up = c >= '5';
      dropped = true;
      if (!fraction) ++power;
    }
  };
  for (; i < s.size() && is_digit(s[i]); ++i) take(s[i], false);
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && is_digit(s[i]); ++i) take(s[i], true);
  if (round_up) ++m;  // 999...9 becomes 10^15, still exact
  double v = scaled(m, power);
  return Number{neg ? -v : v, -1, decimals};
}

ValReading val_reading(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  std::size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  for (; i < n && is_digit(s[i]); ++i) ++digits;
  if (i < n && s[i] == '.')
    for (++i; i < n && is_digit(s[i]); ++i) ++digits;
  std::size_t end = i;
  while (i < n && blank(s[i])) ++i;
  if (i < n) return ValReading::Part;
  if (digits > 0) return ValReading::Whole;
  // Nothing but blanks and NULs, or a lone sign or point.
  return end == start ? ValReading::Blank : ValReading::Part;
}

std::optional<double> read_exact(std::string_view s) {
  std::size_t i = 0, n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits = 0, decimals = 0;
  std::uint64_t m = 0;
  while (i < n && is_digit(s[i])) m = m * 10 + static_cast<unsigned>(s[i++] - '0'), ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) m = m * 10 + static_cast<unsigned>(s[i++] - '0'), ++digits, ++decimals;
  }
  if (digits == 0) return std::nullopt;
  if (i == n && digits <= static_cast<std::size_t>(kDigits)) {
    // Digits and power of ten both exact: one division gives the correctly rounded value.
    double v = scaled(m, -static_cast<int>(decimals));
    return negative ? -v : v;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace platform::number_text
