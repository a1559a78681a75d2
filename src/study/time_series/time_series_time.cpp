// Hourly times: a small strict parser (the ISO 8601 subset of hourly data
// files) and the civil-calendar conversions.
#include "study/time_series/time_series_time.h"

#include <cctype>

#include <fmt/format.h>

#include "vornel/study/time_series.h"

namespace vornel::study::time_series {

// Converts written hourly times to a count of local hours since 1970 and back. parse_hour reads
// the text piece by piece with digits and zone_label, checks it against the calendar and gets its
// hour through days_from_civil; the formatters split an hour with day_of_hour and return through
// civil_from_days. to_zone shifts a parsed time onto another numeric offset, so that times can
// then be compared by hour alone. The functions at the end take hours and days counted from a
// plan's start and add that origin before formatting.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February count with the year before and a leap day
  // falls at the year's end. For 2024-03-01, era is 5, yoe 24, doy 0 and doe 8766, which gives
  // 730485 + 8766 - 719468 = 19783.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t &year, unsigned &month, unsigned &day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out before dividing by 365. Without that, doe 1460, the leap day that
  // closes year 3, would already give year 4; with it, 1459 / 365 is 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 0 to 9 are March to December, and 10 and 11 are January and
  // February of the next civil year.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

namespace {

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Reads exactly `width` digits.
bool digits(std::string_view &s, int width, int &value) {
  // On failure the view is left where it was, but `value` may already hold a partial number.
  if (static_cast<int>(s.size()) < width) return false;
  value = 0;
  for (int k = 0; k < width; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    value = value * 10 + (s[k] - '0');
  }
  s.remove_prefix(width);
  return true;
}

// Checks a time-zone label; sets `offset` for a numeric one.
bool zone_label(std::string_view z, std::optional<int> &offset) {
  offset.reset();
  if (z.empty()) return true;
  if (z == "Z") return offset = 0, true;
  if (z[0] == '+' || z[0] == '-') {
    std::string_view s = z.substr(1);
    int hours, minutes = 0;
    if (!digits(s, 2, hours) || hours > 14) return false;
    if (!s.empty()) {
      if (s[0] == ':') s.remove_prefix(1);
      if (!digits(s, 2, minutes) || minutes >= 60 || !s.empty()) return false;
    }
    // The sign covers the minutes too: "-05:30" gives -(5 * 60 + 30) = -330.
    offset = (z[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    return true;
  }
  // A named zone passes with `offset` left empty, so to_zone cannot shift it.
  if (z[0] != ' ' || z.size() < 2) return false;
  for (char c : z.substr(1))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '+' &&
        c != '-')
      return false;
  return true;
}

}  // namespace

bool parse_hour(std::string_view text, HourTime &out, std::string &error, HourLabel label) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  // Set before any parsing, so the early returns on malformed text report it; the later range
  // checks replace it.
  error =
      "a time must be a date and an hour such as 2023-07-14T15:00, optionally with a "
      "time-zone label (Z, +01:00 or a name after a space)";
  std::string_view s = text;
  int year, month, day, hour, minute = 0, second = 0;
  if (!digits(s, 4, year) || s.empty() || (s[0] != '-' && s[0] != '/')) return false;
  const char separator = s[0];
  s.remove_prefix(1);
  if (!digits(s, 2, month) || s.empty() || s[0] != separator) return false;
  s.remove_prefix(1);
  if (!digits(s, 2, day) || s.empty() || (s[0] != 'T' && s[0] != ' ')) return false;
  s.remove_prefix(1);
  if (!digits(s, 2, hour)) return false;
  if (!s.empty() && s[0] == ':') {
    s.remove_prefix(1);
    if (!digits(s, 2, minute)) return false;
    if (!s.empty() && s[0] == ':') {
      s.remove_prefix(1);
      if (!digits(s, 2, second)) return false;
    }
  }
  std::optional<int> offset;
  if (!zone_label(s, offset)) return false;
  // The month is tested first because days_in_month uses it as an array index.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > days_in_month(year, month)) {
    error = "the date does not exist";
    return false;
  }
  if (hour > (label == HourLabel::end ? 24 : 23)) {
    error = label == HourLabel::end ? "the hour must be 00 to 24 (hours named by their end)"
                                    : "the hour must be 00 to 23 (hours named by their start; "
                                      "hour_label = \"end\" reads 01 to 24)";
    return false;
  }
  if (minute != 0 || second != 0) {
    error = "times must be on the hour (minutes and seconds 00)";
    return false;
  }
  // With end labels, 01 becomes the hour starting at 00:00, 24 the one starting at 23:00, and 00
  // gives -1, the last hour of the day before.
  out.hour = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 24 +
             hour - (label == HourLabel::end);
  out.zone = std::string(s);
  out.offset = offset;
  error.clear();
  return true;
}

std::string format_day(int64_t day) {
  int64_t y;
  unsigned m, d;
  civil_from_days(day, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string format_hour(int64_t hour, const std::string &zone) {
  // day_of_hour rounds down, so the hour of day is 0 to 23 before 1970 as well: hour -1 is
  // 1969-12-31T23:00.
  return fmt::format("{}T{:02}:00{}", format_day(day_of_hour(hour)), hour - day_of_hour(hour) * 24,
                     zone);
}

std::string format_hour(int64_t hour, const std::string &zone, HourLabel label) {
  if (label == HourLabel::start) return format_hour(hour, zone);
  const int64_t day = day_of_hour(hour);  // the end of the day's last hour is its 24:00
  return fmt::format("{}T{:02}:00{}", format_day(day), hour - day * 24 + 1, zone);
}

ZoneFit to_zone(HourTime &t, const std::string &zone, std::optional<int> offset) {
  if (t.zone == zone) return ZoneFit::same;
  if (!t.offset || !offset) return ZoneFit::label_differs;
  // From +02:00 to +01:00 the shift is 120 - 60 = 60 minutes, so the hour goes back by one. A
  // shift that is not whole hours leaves `t` unchanged.
  const int shift = *t.offset - *offset;
  if (shift % 60 != 0) return ZoneFit::part_hour;
  t.hour -= shift / 60, t.zone = zone, t.offset = offset;
  return ZoneFit::moved;
}

}  // namespace vornel::study::time_series

namespace vornel::study {

std::string time_series_hour_text(const TimeSeriesPlan &plan, int64_t hour) {
  return time_series::format_hour(
      plan.first_hour + hour, plan.zone,
      plan.hour_ending ? time_series::HourLabel::end : time_series::HourLabel::start);
}

std::string time_series_day_text(const TimeSeriesPlan &plan, int64_t day) {
  // Day 0 is the calendar day that holds the first hour, even when the period starts in the middle
  // of it.
  return time_series::format_day(time_series::day_of_hour(plan.first_hour) + day);
}

std::string time_series_when_text(const TimeSeriesPlan &plan, const StatisticColumn &c,
                                  int64_t when) {
  if (when < 0 || c.time == StatisticColumn::Time::none) return {};
  return c.time == StatisticColumn::Time::day ? time_series_day_text(plan, when)
                                              : time_series_hour_text(plan, when);
}

}  // namespace vornel::study
