// Date and clock functions of the library. Texts of dates follow the runtime's date format
// ("dd/mm/yyyy" once start-up has set it); the empty date reads as zeros and blank names.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/runtime/runtime.h"
#include "platform/values/date.h"

namespace platform::expr {

namespace {

std::string format() { return rt().switches.date_format(); }

void f_date(const Args&, Value& out) { out = Value(today()); }

// A text that names no date gives the empty date, as the runtime's CTOD does.
void f_ctod(const Args& a, Value& out) { out = Value(date_from_text(a.text(0), format()).value_or(Date{})); }
void f_dtoc(const Args& a, Value& out) { set_text(out, date_to_text(a[0].date(), format())); }
void f_dtos(const Args& a, Value& out) { set_text(out, date_to_dtos(a[0].date())); }
void f_stod(const Args& a, Value& out) { out = Value(date_from_dtos(a.text(0)).value_or(Date{})); }

// The local time of day: whole seconds and hundredths since midnight.
struct TimeOfDay {
  int hour, minute, second, hundredths;
};

TimeOfDay time_of_day() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms / 10)};
}

// TIME(): "hh:mm:ss".
void f_time(const Args&, Value& out) {
  TimeOfDay t = time_of_day();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  set_text(out, buf);
}

// SECONDS(): the seconds since midnight, in hundredths.
void f_seconds(const Args&, Value& out) {
  TimeOfDay t = time_of_day();
  long long hundredths = ((t.hour * 3600LL + t.minute * 60 + t.second) * 100) + t.hundredths;
  set_number(out, Decimal::of(false, static_cast<std::uint64_t>(hundredths), -2), -1, 2);
}

void f_day(const Args& a, Value& out) { out = Value(ymd_of(a[0].date()).day); }
void f_month(const Args& a, Value& out) { out = Value(ymd_of(a[0].date()).month); }
void f_year(const Args& a, Value& out) { out = Value(ymd_of(a[0].date()).year); }
void f_dow(const Args& a, Value& out) { out = Value(day_of_week(a[0].date())); }

void f_cdow(const Args& a, Value& out) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int d = day_of_week(a[0].date());
  set_text(out, d == 0 ? "" : kDays[d - 1]);
}

void f_cmonth(const Args& a, Value& out) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  int m = ymd_of(a[0].date()).month;
  set_text(out, m == 0 ? "" : kMonths[m - 1]);
}

constexpr FuncDef kDate[] = {
    {"DATE", "", 'D', f_date},       {"CTOD", "C", 'D', f_ctod}, {"DTOC", "D", 'C', f_dtoc},     {"DTOS", "D", 'C', f_dtos},
    {"STOD", "C", 'D', f_stod},      {"DAY", "D", 'N', f_day},   {"MONTH", "D", 'N', f_month},   {"YEAR", "D", 'N', f_year},
    {"DOW", "D", 'N', f_dow},        {"CDOW", "D", 'C', f_cdow}, {"CMONTH", "D", 'C', f_cmonth}, {"TIME", "", 'C', f_time},
    {"SECONDS", "", 'N', f_seconds},
};

}  // namespace

std::span<const FuncDef> date_functions() { return kDate; }

bool reads_the_clock(const FuncDef& f) { return f.eval == f_date || f.eval == f_time || f.eval == f_seconds; }

}  // namespace platform::expr
