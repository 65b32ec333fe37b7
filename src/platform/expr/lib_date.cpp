// Date functions of the library. Texts of dates follow the runtime's date format
// ("dd/mm/yyyy" once start-up has set it); the empty date reads as zeros and blank names.
#include "platform/date.h"
#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/runtime.h"

namespace platform::expr {

namespace {

std::string format() { return rt().switches.date_format(); }

void f_date(const Args&, Value& out) { out = Value(today()); }

// A text that names no date gives the empty date, as the runtime's CTOD does.
void f_ctod(const Args& a, Value& out) { out = Value(date_from_text(a.text(0), format()).value_or(Date{})); }
void f_dtoc(const Args& a, Value& out) { set_text(out, date_to_text(a[0].date(), format())); }
void f_dtos(const Args& a, Value& out) { set_text(out, date_to_dtos(a[0].date())); }
void f_stod(const Args& a, Value& out) { out = Value(date_from_dtos(a.text(0)).value_or(Date{})); }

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
    {"DATE", "", 'D', f_date},     {"CTOD", "C", 'D', f_ctod},    {"DTOC", "D", 'C', f_dtoc},
    {"DTOS", "D", 'C', f_dtos},    {"STOD", "C", 'D', f_stod},    {"DAY", "D", 'N', f_day},
    {"MONTH", "D", 'N', f_month},  {"YEAR", "D", 'N', f_year},    {"DOW", "D", 'N', f_dow},
    {"CDOW", "D", 'C', f_cdow},    {"CMONTH", "D", 'C', f_cmonth},
};

}  // namespace

std::span<const FuncDef> date_functions() { return kDate; }

}  // namespace platform::expr
