// Hourly times of a series: text to a count of local hours and back.
//
// A time is a date and an hour, "2023-07-14T15:00", "2023-07-14 15",
// "2023/07/14 15:00:00" (the form GDAL gives date-time fields), optionally
// followed by a time-zone label: "Z", "+01:00", "+0100", "+01", or a name
// after a space ("2023-07-14 15:00 CET").  Minutes and seconds must be zero.
// The label is kept as written and not interpreted: every time of a series
// must carry the same label, so the local hours of one series are evenly
// spaced and its days are calendar days of that local time.
#ifndef VORNEL_STUDY_TIME_SERIES_TIME_H
#define VORNEL_STUDY_TIME_SERIES_TIME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::study::time_series {

struct HourTime {
  int64_t hour = 0;           // local hours since 1970-01-01T00:00, the hour that starts then
  std::string zone;           // the label as written, with its leading space if any
  std::optional<int> offset;  // minutes east of UTC when the label is a number (Z, +01:00)
};

// How a row's time names its hour: by its start (00 to 23, the default) or
// by its end (01 to 24, 24:00 the last hour of the day; 00:00 is accepted as
// the end of the day before).
enum class HourLabel { start, end };

// Parses `text`; on failure returns false with `error` saying what is allowed.
bool parse_hour(std::string_view text, HourTime &out, std::string &error,
                HourLabel label = HourLabel::start);

// Brings `t` to the label `zone` (with offset `offset`): a time with another
// numeric offset is moved by the difference, so the rows on both sides of a
// clock change fall on one even run of hours.
enum class ZoneFit { same, moved, label_differs, part_hour };
ZoneFit to_zone(HourTime &t, const std::string &zone, std::optional<int> offset);

// The time of an hour as a label of `label` kind: "2023-07-14T15:00+01:00",
// or by its end, "2023-07-14T24:00" for the last hour of the 14th.
std::string format_hour(int64_t hour, const std::string &zone, HourLabel label);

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

}  // namespace vornel::study::time_series

#endif
