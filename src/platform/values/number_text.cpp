#include "platform/values/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace platform::number_text {

namespace {

using u128 = Coefficient;

constexpr int kMaxDigits = 34;  // significant digits of a number
constexpr std::uint64_t kTen19 = 10000000000000000000ULL;
constexpr u128 kTen34 = static_cast<u128>(kTen19) * 1000000000000000ULL;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of m, without leading zeros ("0" for zero); returns their count. out
// must hold 40 bytes.
std::size_t coefficient_digits(u128 m, char* out) {
  if (m <= UINT64_MAX) {
    auto r = std::to_chars(out, out + 40, static_cast<std::uint64_t>(m));
    return static_cast<std::size_t>(r.ptr - out);
  }
  u128 high = m / kTen19;
  auto low = static_cast<std::uint64_t>(m % kTen19);
  std::size_t n = coefficient_digits(high, out);
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, low);
  auto len = static_cast<std::size_t>(r.ptr - tmp);
  std::fill_n(out + n, 19 - len, '0');
  std::copy(tmp, r.ptr, out + n + 19 - len);
  return n + 19;
}

}  // namespace

bool units_of(std::uint64_t c, int e, int decimals, std::uint64_t& units) {
  if (e < -decimals) {
    int k = -decimals - e;
    std::uint64_t unit = k > 19 ? 0 : Decimal::kTens[k];
    std::uint64_t q = unit ? c / unit : 0, r = unit ? c % unit : c;
    if (unit && r >= unit - r) ++q;  // half away from zero
    c = q;
    e = -decimals;
  }
  int up = e + decimals;
  return up <= 19 && !__builtin_mul_overflow(c, Decimal::kTens[up], &units);
}

namespace {

// Blanks over p[0, n), a word at a time: the fields are a few words wide at most.
void fill_blanks(char* p, std::size_t n) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) std::memcpy(p + i, &kBlanks, 8);
    std::memcpy(p + n - 8, &kBlanks, 8);
    return;
  }
  if (n & 4) std::memcpy(p + (n & 3), &kBlanks, 4);
  if (n & 2) std::memcpy(p + (n & 1), &kBlanks, 2);
  if (n & 1) *p = ' ';
}

// "00" to "99".
constexpr std::array<char, 200> kPairs = [] {
  std::array<char, 200> a{};
  for (int i = 0; i < 100; ++i) {
    a[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    a[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return a;
}();

// The n lowest decimal digits of x, ending before `end`; returns where they begin.
char* put_digits(char* end, std::uint64_t x, int n) {
  for (; n >= 2; n -= 2) {
    std::uint64_t q = x / 100;
    end -= 2;
    std::memcpy(end, kPairs.data() + 2 * (x - q * 100), 2);
    x = q;
  }
  if (n > 0) *--end = static_cast<char>('0' + x % 10);
  return end;
}

// Decimal digits of x, at least one: from its bits, log10(2) being about 1233/4096.
int digit_count(std::uint64_t x) {
  int t = ((64 - std::countl_zero(x | 1)) * 1233) >> 12;
  return std::max(1, t + (x >= Decimal::kTens[t] ? 1 : 0));
}

// The digits of |x| rounded to `decimals` places: at least one whole digit (no leading
// zeros but that one), then exactly `decimals` digits; returns their count. x must be in the
// runtime's range; out must hold 350 + decimals bytes.
std::size_t rounded_digits(Decimal x, int decimals, char* out) {
  std::uint64_t c = 0;
  int e = 0;
  std::uint64_t units = 0;
  if (x.small(c, e) && decimals <= 19 && units_of(c, e, decimals, units)) {
    auto r = std::to_chars(out, out + 24, units);
    auto n = static_cast<std::size_t>(r.ptr - out);
    auto want = static_cast<std::size_t>(decimals) + 1;
    if (n < want) {
      std::copy_backward(out, out + n, out + want);
      std::fill_n(out, want - n, '0');
      n = want;
    }
    return n;
  }
  Decimal r = x.abs().rounded(decimals);
  std::uint64_t small = 0;
  std::size_t n = 0;
  if (r.small(small, e)) {
    n = coefficient_digits(small, out);
  } else {
    e = r.exponent();
    n = coefficient_digits(r.coefficient(), out);
  }
  // r has no digit beyond `decimals` places: e >= -decimals.
  if (e > 0) {
    if (!(n == 1 && out[0] == '0')) std::fill_n(out + n, e, '0'), n += static_cast<std::size_t>(e);
    e = 0;
  }
  std::size_t frac_have = static_cast<std::size_t>(-e);
  std::size_t want = frac_have + 1;
  if (n < want) {
    std::copy_backward(out, out + n, out + want);
    std::fill_n(out, want - n, '0');
    n = want;
  }
  std::fill_n(out + n, static_cast<std::size_t>(decimals) - frac_have, '0');
  return n + static_cast<std::size_t>(decimals) - frac_have;
}

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// The significant digits of a text of digits with at most one point, as a coefficient of up
// to kMaxDigits digits (the first digit dropped decides the rounding, half away from zero)
// and the power of ten of its last digit.
struct Digits {
  u128 m = 0;
  int kept = 0;
  long power = 0;
  int decimals = 0;  // digits after the point
  int count = 0;     // digits seen
  bool round_up = false, dropped = false;
  void take(char c, bool fraction) {
    ++count;
    if (fraction) ++decimals;
    if (kept == 0 && c == '0') {
      if (fraction) --power;
      return;
    }
    if (kept < kMaxDigits) {
      m = m * 10 + static_cast<unsigned>(c - '0');
      ++kept;
      if (fraction) --power;
    } else {
      if (!dropped) round_up = c >= '5';
      dropped = true;
      if (!fraction) ++power;
    }
  }
  // Reads digits, a point and digits from s at i; returns the position after them.
  std::size_t scan(std::string_view s, std::size_t i) {
    for (; i < s.size() && is_digit(s[i]); ++i) take(s[i], false);
    if (i < s.size() && s[i] == '.')
      for (++i; i < s.size() && is_digit(s[i]); ++i) take(s[i], true);
    return i;
  }
  // The number; beyond the encoding's exponents, nothing.
  std::optional<Decimal> value(bool negative, long extra_power) const {
    u128 c = m;
    long p = power + extra_power;
    if (round_up) ++c;
    if (c == kTen34) {
      c /= 10;  // 99...9 rounded up is 10^34: one digit fewer
      ++p;
    }
    if (c == 0) p = 0;
    if (p < -6176) return Decimal::of(negative, 0, 0);  // below the smallest there is: zero
    if (p > 6111) return std::nullopt;
    return Decimal::of_wide(negative, c, static_cast<int>(p));
  }
};

}  // namespace

void append_fixed(std::string& out, Decimal x, int decimals) {
  decimals = std::clamp(decimals, 0, 30);
  char d[400];
  std::size_t total = rounded_digits(x, decimals, d);
  bool zero = std::all_of(d, d + total, [](char c) { return c == '0'; });
  if (x.negative() && !zero) out.push_back('-');
  std::size_t whole = total - static_cast<std::size_t>(decimals);
  out.append(d, whole);
  if (decimals > 0) {
    out.push_back('.');
    out.append(d + whole, static_cast<std::size_t>(decimals));
  }
}

bool write_fixed(Decimal v, int decimals, std::span<char> out) {
  // The common amount: its digits counted in units of the last place in 64 bits.
  std::uint64_t c = 0, units = 0;
  int e = 0;
  if (decimals >= 0 && decimals <= 19 && v.small(c, e) && units_of(c, e, decimals, units))
    return place_units(v.negative(), units, decimals, out);
  if (!v.in_range()) {
    std::fill(out.begin(), out.end(), '*');
    return false;
  }
  decimals = std::clamp(decimals, 0, 255);
  char digits[640];
  std::size_t nd = rounded_digits(v, decimals, digits);
  return place_digits(v.negative(), digits, nd, decimals, out);
}

bool place_units(bool negative, std::uint64_t units, int decimals, std::span<char> out) {
  const std::uint64_t scale = Decimal::kTens[decimals];
  // The places the fields mostly have divide by a constant, without a division instruction.
  std::uint64_t whole = decimals == 2 ? units / 100 : decimals == 0 ? units : decimals == 4 ? units / 10000 : units / scale;
  if (units == 0) negative = false;
  int whole_len = digit_count(whole);
  std::size_t total = (negative ? 1 : 0) + static_cast<std::size_t>(whole_len) +
                      (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  if (total > out.size()) {
    // "0.50" in three places is ".50": the same number without its leading zero.
    if (!(decimals > 0 && whole == 0 && total - 1 <= out.size())) {
      std::fill(out.begin(), out.end(), '*');
      return false;
    }
    whole_len = 0;
  }
  char* p = out.data() + out.size();
  if (decimals > 0) {
    p = put_digits(p, units - whole * scale, decimals);
    *--p = '.';
  }
  p = put_digits(p, whole, whole_len);
  if (negative) *--p = '-';
  fill_blanks(out.data(), static_cast<std::size_t>(p - out.data()));
  return true;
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
  return n.value.whole() ? 0 : 2;
}

int shown_width(const Number& n) { return n.width >= 0 ? n.width : default_width(shown_decimals(n)); }

void format_str(std::string& out, const Number& n, int width, int decimals) {
  out.clear();
  bool own_width = width < 0;
  if (decimals < 0) decimals = own_width ? shown_decimals(n) : 0;
  if (decimals > 30) decimals = 30;
  if (!n.value.in_range()) {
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

void in_template(std::string& out, Decimal x, std::string_view t, bool european) {
  if (!x.in_range()) {
    out.assign(t);
    for (char& c : out)
      if (c != '.') c = '*';
    return;
  }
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
  {
    // The common text: up to 19 digits in all, read in 64 bits. Zero has no places, as the
    // general reading gives it.
    std::uint64_t m = 0;
    int digits = 0, decimals = 0;
    std::size_t j = i, n = s.size();
    for (; j < n && is_digit(s[j]) && digits < 19; ++j, ++digits) m = m * 10 + static_cast<unsigned>(s[j] - '0');
    if (j < n && s[j] == '.')
      for (++j; j < n && is_digit(s[j]) && digits < 19; ++j, ++digits, ++decimals) m = m * 10 + static_cast<unsigned>(s[j] - '0');
    if (j == n || !is_digit(s[j])) return Number{Decimal::of(neg, m, m == 0 ? 0 : -decimals), -1, decimals};
  }
  Digits d;
  d.scan(s, i);
  // A text of more digits than the runtime's range holds reads as the largest it would show.
  Decimal v = d.value(neg, 0).value_or(Decimal());
  if (!v.in_range()) v = Decimal();
  return Number{v, -1, d.decimals};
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

std::optional<Decimal> read_exact(std::string_view s) {
  // The common text of a field or a literal: a sign, up to 19 digits and a point.
  {
    const char* p = s.data();
    const char* end = p + s.size();
    bool negative = false, point = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint64_t m = 0;
    int digits = 0, decimals = 0;
    for (; p < end; ++p) {
      auto d = static_cast<unsigned>(*p - '0');
      if (d <= 9 && digits < 19) {
        m = m * 10 + d;
        ++digits;
        decimals += point;
      } else if (*p == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (p == end && digits > 0) return Decimal::of(negative, m, -decimals);
  }
  std::size_t i = 0, n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  Digits d;
  i = d.scan(s, i);
  if (d.count == 0) return std::nullopt;
  long exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t start = i;
    for (; i < n && is_digit(s[i]); ++i)
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    if (i == start) return std::nullopt;
    if (exp_negative) exp = -exp;
  }
  if (i != n) return std::nullopt;
  std::optional<Decimal> v = d.value(negative, exp);
  if (!v || !v->in_range()) return std::nullopt;
  return v;
}

std::string exact_text(Decimal x) {
  std::string out;
  if (!x.finite()) return "*";
  char digits[40];
  std::size_t n = coefficient_digits(x.coefficient(), digits);
  long e = x.exponent();
  if (n == 1 && digits[0] == '0') return "0";
  if (x.negative()) out.push_back('-');
  if (e >= 0) {
    out.append(digits, n);
    out.append(static_cast<std::size_t>(e), '0');
    return out;
  }
  // Trailing zeros after the point say nothing about the value.
  while (e < 0 && digits[n - 1] == '0') --n, ++e;
  if (e >= 0) {
    out.append(digits, n);
    return out;
  }
  auto frac = static_cast<std::size_t>(-e);
  if (n <= frac) {
    out.append("0.").append(frac - n, '0').append(digits, n);
  } else {
    out.append(digits, n - frac).append(".").append(digits + n - frac, frac);
  }
  return out;
}

}  // namespace platform::number_text
