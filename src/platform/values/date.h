// Calendar dates as Julian day numbers, and their text forms under a date format such as
// "dd/mm/yyyy" (the format start-up sets) or "mm/dd/yy" (the runtime's own default).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace platform {

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Julian day number of a proleptic Gregorian date; nullopt when the date does not exist.
std::optional<Date> date_from_ymd(int year, int month, int day);
Ymd ymd_of(Date d);       // the empty date gives {0, 0, 0}
int day_of_week(Date d);  // 1 Sunday .. 7 Saturday; 0 for the empty date
Date today();

// Text under a format: "dd", "mm", "yy" or "yyyy" groups, any other character is literal.
// The empty date gives the format with its letters blanked ("  /  /    ").
std::string date_to_text(Date d, std::string_view format);
// Reads a text under a format; blanks or an empty text give the empty date; a text that
// names no date gives nullopt. A year of one or two digits falls in the hundred years that end
// twenty years after the current year (in 2026: 1947 to 2046); longer years are kept.
std::optional<Date> date_from_text(std::string_view text, std::string_view format);
std::optional<Date> date_from_text(std::string_view text, std::string_view format, int current_year);
// The full year of a year written with one or two digits, in that window.
int windowed_year(int short_year, int current_year);

// "YYYYMMDD", eight blanks for the empty date; and back (blanks give the empty date).
std::string date_to_dtos(Date d);
std::optional<Date> date_from_dtos(std::string_view text);

}  // namespace platform
