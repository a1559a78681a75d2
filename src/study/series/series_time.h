// Hourly times of a series: text to a count of local hours and back.
//
// A time is a date and an hour, "2023-07-14T15:00", "2023-07-14 15",
// "2023/07/14 15:00:00" (the form GDAL gives date-time fields), optionally
// followed by a time-zone label: "Z", "+01:00", "+0100", "+01", or a name
// after a space ("2023-07-14 15:00 CET").  Minutes and seconds must be zero.
// The label is kept as written and not interpreted: every time of a series
// must carry the same label, so the local hours of one series are evenly
// spaced and its days are calendar days of that local time.
#ifndef VORNEL_STUDY_SERIES_TIME_H
#define VORNEL_STUDY_SERIES_TIME_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vornel::study::series {

struct HourTime {
  int64_t hour = 0;  // local hours since 1970-01-01T00:00
  std::string zone;  // the label as written, with its leading space if any
};

// Parses `text`; on failure returns false with `error` saying what is allowed.
bool parse_hour(std::string_view text, HourTime &out, std::string &error);

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian
// calendar; H. Hinnant, "chrono-compatible low-level date algorithms").
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
void civil_from_days(int64_t days, int64_t &year, unsigned &month, unsigned &day);

// Floor division by 24, and the hour's day of the week (0 Monday ... 6 Sunday).
inline int64_t day_of_hour(int64_t hour) { return hour >= 0 ? hour / 24 : -((-hour + 23) / 24); }
inline unsigned weekday_of_day(int64_t day) {
  return static_cast<unsigned>(((day % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
}

std::string format_hour(int64_t hour, const std::string &zone);  // "2023-07-14T15:00+01:00"
std::string format_day(int64_t day);                             // "2023-07-14"

}  // namespace vornel::study::series

#endif
