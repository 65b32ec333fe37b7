/*
 * Turns calendar days into day numbers and back, and reads and writes them as text. Writing splits
 * the number with ymd_of; reading ends in date_from_ymd, which refuses days that do not exist. One
 * walk over the format serves both directions: it gives the writer the places to fill and the
 * reader the order of the numbers. The empty date is written as blanks, and blanks read back as
 * the empty date.
 */
#include "platform/values/date.h"

#include <cctype>
#include <ctime>

namespace platform {

std::optional<Date> date_from_ymd(int year, int month, int day) {
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1 || year < 1 || year > 9999) return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > limit) return std::nullopt;
  // Fliegel and Van Flandern's conversion.
  int a = (14 - month) / 12;
  // Years run from March, so the leap day comes last: January and February count in the year
  // before (a = 1). 1 January 2000 has y = 6799, m = 10 and gives 2451545.
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  long jd = day + (153 * m + 2) / 5 + 365L * y + y / 4 - y / 100 + y / 400 - 32045;
  return Date{static_cast<std::int32_t>(jd)};
}

Ymd ymd_of(Date d) {
  if (d.empty()) return {};
  long a = static_cast<long>(d.jd) + 32044;  // in long: no day number overflows
  // b is the century and dd the year within it, both from March; m / 10 is 1 for January and
  // February and moves them to the next calendar year. 2451545 gives b = 67, dd = 99, m = 10.
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long dd = (4 * c + 3) / 1461;
  long e = c - 1461 * dd / 4;
  long m = (5 * e + 2) / 153;
  Ymd r;
  r.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  r.month = static_cast<int>(m + 3 - 12 * (m / 10));
  r.year = static_cast<int>(100 * b + dd - 4800 + m / 10);
  return r;
}

int day_of_week(Date d) {
  if (d.empty()) return 0;
  return static_cast<int>((d.jd + 1) % 7) + 1;  // JD 0 was a Monday; +1 makes Sunday 1
}

Date today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return *date_from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

namespace {
struct Group {
  char letter;
  std::size_t pos, len;
};

// Calls f for each run of one letter, in either case; a change of letter ends a group, so "ddmmyy"
// has three.
template <class F>
void walk_format(std::string_view fmt, F&& f) {
  for (std::size_t i = 0; i < fmt.size();) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    if (c == 'd' || c == 'm' || c == 'y') {
      std::size_t j = i;
      while (j < fmt.size() && std::tolower(static_cast<unsigned char>(fmt[j])) == c) ++j;
      f(Group{c, i, j - i});
      i = j;
    } else {
      ++i;
    }
  }
}

// Keeps the last len digits: 2026 in two places is "26", 5 is "05".
std::string digits(long v, std::size_t len) {
  std::string s = std::to_string(v);
  if (s.size() < len) s.insert(0, len - s.size(), '0');
  return s.substr(s.size() - len);
}
}  // namespace

std::string date_to_text(Date d, std::string_view format) {
  std::string out(format);
  Ymd ymd = ymd_of(d);
  walk_format(format, [&](Group g) {
    std::string part;
    if (d.empty()) part.assign(g.len, ' ');
    else if (g.letter == 'd') part = digits(ymd.day, g.len);
    else if (g.letter == 'm') part = digits(ymd.month, g.len);
    else part = digits(ymd.year, g.len);
    // Each part is as long as its group, so the positions found in format stay right in out.
    out.replace(g.pos, g.len, part);
  });
  return out;
}

int windowed_year(int short_year, int current_year) {
  int last = current_year + 20;
  // For 2026 last is 2046: 46 gives 2046, 47 gives 2046 - 99 = 1947. The second modulo keeps the
  // distance from going negative.
  int year = last - ((last - short_year) % 100 + 100) % 100;
  return year;
}

std::optional<Date> date_from_text(std::string_view text, std::string_view format) {
  return date_from_text(text, format, ymd_of(today()).year);
}

std::optional<Date> date_from_text(std::string_view text, std::string_view format, int current_year) {
  bool blank = true;
  for (char c : text)
    if (c != ' ' && c != '/' && c != '.' && c != '-') blank = false;
  if (blank) return Date{};
  // Numbers are read in the order of the format's groups, separated by any non-digit.
  std::vector<char> order;
  walk_format(format, [&](Group g) { order.push_back(g.letter); });
  std::vector<long> nums;
  std::vector<std::size_t> lens;
  for (std::size_t i = 0; i < text.size();) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      long v = 0;
      // A run stops at six digits; the rest of a longer one starts another number.
      std::size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - i < 6) v = v * 10 + (text[j++] - '0');
      nums.push_back(v);
      lens.push_back(j - i);
      i = j;
    } else {
      ++i;
    }
  }
  // "15032024" under "dd/mm/yyyy" splits into 150320 and 24, two numbers, and is refused.
  if (nums.size() != order.size() || order.size() != 3) return std::nullopt;
  int y = 0, m = 0, dd = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (order[k] == 'd') dd = static_cast<int>(nums[k]);
    else if (order[k] == 'm') m = static_cast<int>(nums[k]);
    else {
      y = static_cast<int>(nums[k]);
      // The digits written decide, not the value: "05" is windowed, "0005" is the year 5.
      if (lens[k] <= 2) y = windowed_year(y, current_year);
    }
  }
  return date_from_ymd(y, m, dd);
}

std::string date_to_dtos(Date d) {
  if (d.empty()) return std::string(8, ' ');
  Ymd ymd = ymd_of(d);
  return digits(ymd.year, 4) + digits(ymd.month, 2) + digits(ymd.day, 2);
}

std::optional<Date> date_from_dtos(std::string_view text) {
  bool blank = true;
  for (char c : text)
    if (c != ' ' && c != '\0') blank = false;
  // Tested before the length, so blanks of any length give the empty date.
  if (blank) return Date{};
  if (text.size() != 8) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  auto num = [&](std::size_t p, std::size_t n) { return std::stoi(std::string(text.substr(p, n))); };
  return date_from_ymd(num(0, 4), num(4, 2), num(6, 2));
}

}  // namespace platform
