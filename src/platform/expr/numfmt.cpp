#include "platform/expr/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::expr {

namespace {
// Adds one unit at the last digit of d[0..n) (digits and at most one point); returns the new
// length, which grows by one when a carry runs off the front.
std::size_t increment(char* d, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) {
    if (d[i] == '.') continue;
    if (d[i] < '9') {
      ++d[i];
      return n;
    }
    d[i] = '0';
  }
  std::memmove(d + 1, d, n);
  d[0] = '1';
  return n + 1;
}
}  // namespace

void append_fixed(std::string& out, double x, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
  if (ec != std::errc()) end = buf;  // cannot happen for finite doubles
  std::string_view shortest(buf, static_cast<std::size_t>(end - buf));
  std::size_t dot = shortest.find('.');
  std::string_view whole = shortest.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : shortest.substr(dot + 1);
  auto dec = static_cast<std::size_t>(decimals);
  char d[400];  // whole part, point, decimals, and room for a carry
  std::size_t n = whole.size();
  std::memcpy(d, whole.data(), n);
  if (dec > 0) {
    d[n++] = '.';
    for (std::size_t k = 0; k < dec; ++k) d[n++] = k < frac.size() ? frac[k] : '0';
  }
  if (frac.size() > dec && frac[dec] >= '5') n = increment(d, n);
  bool zero = true;
  for (std::size_t k = 0; k < n && zero; ++k) zero = d[k] == '0' || d[k] == '.';
  if (x < 0 && !zero) out.push_back('-');
  out.append(d, n);
}

double round_to(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals < 0) {
    double scale = std::pow(10.0, -decimals);
    return round_to(x / scale, 0) * scale;
  }
  std::string s;
  append_fixed(s, x, decimals);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

int shown_decimals(const Number& n) {
  if (n.decimals >= 0) return n.decimals;
  return n.value == std::trunc(n.value) ? 0 : 2;
}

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

Number parse_val(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::size_t start = i;
  std::uint64_t m = 0;  // wraps past 19 digits, where it is not used
  int whole = 0, decimals = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++whole) m = m * 10 + static_cast<unsigned>(s[i] - '0');
  bool point = i < s.size() && s[i] == '.';
  if (point) {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++decimals) m = m * 10 + static_cast<unsigned>(s[i] - '0');
  }
  double v = 0;
  if (whole + decimals <= 15) {
    // Up to 15 digits the digits as a whole number and the power of ten are both exact, so
    // one division gives the correctly rounded value, the same as reading the text.
    static constexpr double kTens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    v = static_cast<double>(m) / kTens[decimals];
  } else {
    // Read in place: "5." and ".5" read as they are.
    std::from_chars(s.data() + start, s.data() + i, v);
  }
  return Number{neg ? -v : v, -1, decimals};
}

}  // namespace platform::expr
