// A plan's hour-by-hour link values, and its consistency with its scenario.
//
// For every computed hour and link:
//   value = the table's absolute value for that hour and link, if given;
//   else    the link's base value x (the table's scale for that hour and
//           link, if given, else the profile factor of the hour, else 1).
// A profile factor is hour_of_day[h] x day_of_week[d], in double; a scaled
// value is the double product of the float base and the factor, rounded
// once to float.  The library is then called with these values, so an hour
// is exactly a direct call with them: no concentration is ever scaled.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "study/domain.h"
#include "study/time_series/time_series_loading.h"
#include "vornel/study/time_series.h"

namespace vornel::study {

// Splits the hour into a day and an hour of that day. Hour 50 falls on day 2, leaving 50 - 48 = 2
// as the index into hour_of_day. With factors 1.5 for that hour and 0.8 for that weekday the
// result is 1.2.
double TrafficProfile::factor(int64_t local_hour) const {
  const int64_t d = time_series::day_of_hour(local_hour);
  return hour_of_day[static_cast<std::size_t>(local_hour - d * 24)] *
         day_of_week[time_series::weekday_of_day(d)];
}

namespace time_series {

// A product too large for a float comes out as not finite. check_time_series() looks for exactly
// that, so this function does not test for it.
float scaled(float base, double factor) {
  return static_cast<float>(static_cast<double>(base) * factor);
}

// Every kind other than value is treated as a scale, so callers must skip a quantity of kind none
// before asking.
float row_value(const TrafficRow &row, int quantity, float base) {
  return row.kind[quantity] == TrafficRow::Kind::value ? static_cast<float>(row.amount[quantity])
                                                       : scaled(base, row.amount[quantity]);
}

}  // namespace time_series

// Both arrays need room for one entry per link of s, and hour counts from the start of the period.
// The profile fills every entry first, then the table's rows for the hour overwrite the links they
// name.
void TimeSeriesPlan::link_values(const Scenario &s, std::size_t hour, float *traffic,
                                 float *emission_factor) const {
  // Profile factors go by local clock hour and weekday, so the index is turned back into an
  // absolute hour by adding first_hour.
  const double f = profile ? profile->factor(first_hour + static_cast<int64_t>(hour)) : 1.0;
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    const Link &l = s.links[i];
    // A profile may apply to one quantity and not the other. Without it the base value is copied
    // as it is, with no multiplication.
    traffic[i] = profile && profile->traffic ? time_series::scaled(l.traffic, f) : l.traffic;
    emission_factor[i] = profile && profile->emission_factor
                             ? time_series::scaled(l.emission_factor, f)
                             : l.emission_factor;
  }
  const auto h = static_cast<uint32_t>(hour);
  // The binary search relies on the rows being in hour order, which check_time_series() demands.
  // In an unordered list, rows of this hour could be missed without any sign.
  const auto first = std::lower_bound(traffic_rows.begin(), traffic_rows.end(), h,
                                      [](const TrafficRow &r, uint32_t x) { return r.hour < x; });
  // Several rows may share an hour. Where two of them name the same link and quantity, the later
  // one wins.
  for (auto row = first; row != traffic_rows.end() && row->hour == h; ++row)
    for (uint32_t i : link_sets[row->links]) {
      const Link &l = s.links[i];
      // The row works from the link's base value, not from the entry filled above, so a scale
      // replaces the profile factor. With a base of 1000, a profile factor of 1.2 and a table
      // scale of 2, the entry goes from 1200 to 2000, not to 2400.
      if (row->kind[0] != TrafficRow::Kind::none)
        traffic[i] = time_series::row_value(*row, 0, l.traffic);
      if (row->kind[1] != TrafficRow::Kind::none)
        emission_factor[i] = time_series::row_value(*row, 1, l.emission_factor);
    }
}

// Collects problems and returns them all, an empty list meaning that the plan fits. It checks the
// indices that link_values() follows without tests of its own.
std::vector<Problem> check_time_series(const Scenario &s, const TimeSeriesPlan &plan) {
  std::vector<Problem> out;
  auto add = [&](std::string place, std::string message) {
    // An empty message means no problem, so the results of check_value() can be passed straight
    // in.
    if (!message.empty()) out.push_back({"", std::move(place), std::move(message)});
  };
  const StatisticsOptions &o = plan.statistics;
  const char *stats = "[statistics]";
  // A rank matters only for a statistic that is computed, so a rank out of range is let pass while
  // its statistic is off. The thresholds and running_hours below are checked either way.
  if (o.hourly && (o.hourly_rank < 1 || o.hourly_rank > max_time_series_rank))
    add(stats,
        fmt::format("hourly_rank must be 1 to {}, got {}", max_time_series_rank, o.hourly_rank));
  if (o.running && (o.running_rank < 1 || o.running_rank > max_time_series_rank))
    add(stats,
        fmt::format("running_rank must be 1 to {}, got {}", max_time_series_rank, o.running_rank));
  if (o.daily && (o.daily_rank < 1 || o.daily_rank > max_time_series_rank))
    add(stats,
        fmt::format("daily_rank must be 1 to {}, got {}", max_time_series_rank, o.daily_rank));
  if (o.daily_max_running && (o.daily_max_rank < 1 || o.daily_max_rank > max_time_series_rank))
    add(stats, fmt::format("daily_max_rank must be 1 to {}, got {}", max_time_series_rank,
                           o.daily_max_rank));
  for (auto [key, value] : {std::pair{"hourly_threshold", o.hourly_threshold},
                            std::pair{"daily_threshold", o.daily_threshold},
                            std::pair{"daily_max_threshold", o.daily_max_threshold}})
    if (value) add(stats, check_value(Rule::non_negative, key, *value));
  if (o.running_hours < 2 || o.running_hours > 24)
    add(stats, fmt::format("running_hours must be 2 to 24, got {}", o.running_hours));
  // Written as the negation of the valid range so that NaN, which fails every comparison, is
  // reported too.
  if (!(o.daily_percentile > 0 && o.daily_percentile <= 100))
    add(stats, fmt::format("daily_percentile must be above 0 and at most 100, got {}",
                           o.daily_percentile));
  if (!(o.completeness > 0 && o.completeness <= 100))
    add(stats, fmt::format("completeness must be above 0 and at most 100, got {}", o.completeness));
  if (o.top > max_time_series_rank)
    add(stats, fmt::format("top must be 0 to {}, got {}", max_time_series_rank, o.top));

  const std::size_t n = plan.hour_count(), nl = s.links.size();
  if (n == 0) add("", "the series has no hours");
  if (plan.condition.size() != n)
    add("",
        fmt::format("the plan has {} condition indices for {} hours", plan.condition.size(), n));
  // Bounded by the shorter of the two lengths, since a wrong number of condition indices has just
  // been reported but does not stop the check.
  for (std::size_t p = 0; p < std::min(n, plan.condition.size()); ++p) {
    const bool has = plan.condition[p] >= 0;
    // The two must agree in both directions: a computed hour has an index and any other hour has a
    // negative one. With 3 conditions the valid indices are 0 to 2.
    if (has != (plan.state[p] == HourState::computed) ||
        (has && static_cast<std::size_t>(plan.condition[p]) >= s.conditions.size()))
      add(time_series_hour_text(plan, static_cast<int64_t>(p)),
          "condition index does not fit the hour");
  }

  // The profile: factors 0 or above, and the largest product on each link
  // within a float (rounding is monotonic, so the largest factor gives it).
  if (const auto &f = plan.profile) {
    for (double v : f->hour_of_day)
      add("profile", check_value(Rule::non_negative, "hour_of_day", v));
    for (double v : f->day_of_week)
      add("profile", check_value(Rule::non_negative, "day_of_week", v));
    // As factors are not negative, the largest product is that of the two maxima: 2.0 for an hour
    // and 1.5 for a day give 3.0. One test per link then covers every hour of the period.
    const double most = *std::max_element(f->hour_of_day.begin(), f->hour_of_day.end()) *
                        *std::max_element(f->day_of_week.begin(), f->day_of_week.end());
    // Runs only while nothing has been reported, because the product of the maxima means nothing
    // if a factor is itself wrong. It also ends the loop after the first link with a problem.
    for (std::size_t i = 0; i < nl && out.empty(); ++i)
      for (auto [on, base, name] :
           {std::tuple{f->traffic, s.links[i].traffic, "traffic"},
            std::tuple{f->emission_factor, s.links[i].emission_factor, "emission_factor"}})
        if (on && !std::isfinite(time_series::scaled(base, most)))
          add(fmt::format("link {}", i + 1),
              fmt::format("{} with the profile comes to more than a float holds", name));
        else if (on)
          add(fmt::format("link {}", i + 1),
              check_value(name[0] == 't' ? Rule::traffic : Rule::emission_factor,
                          fmt::format("{} with the profile's largest factor", name),
                          time_series::scaled(base, most)));
  }
  for (std::size_t k = 0; k < plan.link_sets.size(); ++k)
    for (uint32_t i : plan.link_sets[k])
      if (i >= nl)
        add(fmt::format("link set {}", k + 1), fmt::format("link {} does not exist", i + 1));
  constexpr const char *names[2] = {"traffic", "emission_factor"};
  // Stops once more than 20 problems have gathered, so a long table with one repeated mistake does
  // not flood the report.
  for (std::size_t k = 0; k < plan.traffic_rows.size() && out.size() <= 20; ++k) {
    const TrafficRow &row = plan.traffic_rows[k];
    const std::string place = fmt::format("traffic row {}", k + 1);
    // Rows of equal hour are allowed, a step back is not. A row that fails is skipped, because its
    // link set index may point outside the list that the checks below read.
    if (row.hour >= n || row.links >= plan.link_sets.size() ||
        (k && row.hour < plan.traffic_rows[k - 1].hour)) {
      add(place, "its hour or links do not fit the plan (rows must be in hour order)");
      continue;
    }
    for (int q = 0; q < 2; ++q) {
      if (row.kind[q] == TrafficRow::Kind::none) continue;
      // The amount is judged before any link is looked at, so a negative scale or value is
      // reported once for the row and not once per link.
      if (std::string m = check_value(Rule::non_negative, names[q], row.amount[q]); !m.empty()) {
        add(place, m);
        continue;
      }
      for (uint32_t i : plan.link_sets[row.links])
        if (i < nl) {
          const float v =
              time_series::row_value(row, q, q ? s.links[i].emission_factor : s.links[i].traffic);
          // Tested ahead of the domain rule so that an overflow gets its own message. A scale can
          // overflow on one link and fit on another, hence the test per link. The break leaves one
          // report per row and quantity.
          if (!std::isfinite(v)) {
            add(place,
                fmt::format("{} of link {} comes to {}, beyond a float", names[q], i + 1, v));
            break;
          }
          if (std::string m = check_value(q ? Rule::emission_factor : Rule::traffic, names[q], v);
              !m.empty()) {
            add(place, fmt::format("link {}: {}", i + 1, m));
            break;
          }
        }
    }
  }
  return out;
}

}  // namespace vornel::study
