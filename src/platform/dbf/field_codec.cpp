#include "platform/dbf/field_codec.h"

#include <algorithm>
#include <optional>

#include "platform/date.h"
#include "platform/number_text.h"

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
  std::string_view s = trim_field(raw);
  if (s.empty()) return {0, Stored::Blank};
  std::optional<double> v = number_text::read_exact(s);
  if (!v) return {0, Stored::Garbage};
  return {*v, Stored::Value};
}

bool write_number(double v, int decimals, std::span<char> out) { return number_text::write_fixed(v, decimals, out); }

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
