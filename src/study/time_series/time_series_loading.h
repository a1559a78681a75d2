// Reading the parts of a scenario that make it a time-series study.  Called
// by load_scenario(): it marks the sections below as known, leaves [weather]
// to read_time_series(), and calls read_time_series() once the links and receptors
// are built, before the domain checks.
#ifndef VORNEL_STUDY_TIME_SERIES_LOADING_H
#define VORNEL_STUDY_TIME_SERIES_LOADING_H

#include <map>
#include <string>
#include <vector>

#include "study/toml_section.h"
#include "study/time_series/time_series_time.h"
#include "vornel/study/observations.h"
#include "vornel/study/time_series.h"

namespace vornel::study::time_series {

// Top-level sections only a time-series study has; any one makes it one.
inline constexpr const char *sections[] = {"traffic", "profile", "statistics", "hourly"};

bool is_time_series_study(const toml::table &root);

// Reads the hourly [weather], [traffic], [profile] and [statistics] into
// s.conditions and s.time_series; problems go to `context`.
void read_time_series(Context &context, const toml::table &root, Scenario &s);

// The one label of a file's times: the first row's (or one given), later
// rows with another numeric offset converted to it; any other difference is
// reported once, at the first row that has it, with the count of such rows.
class ZoneOfRows {
 public:
  ZoneOfRows(std::string file, std::string column)
      : file_(std::move(file)), column_(std::move(column)) {}
  // Every row must come to this label, `whose` it is ("the weather's").
  void expect(std::string zone, std::optional<int> offset, std::string whose);
  // Brings t to the label; false when it cannot be.
  bool bring(HourTime &t, std::size_t line);
  void report(std::vector<Problem> &errors) const;

  std::string zone;
  std::optional<int> offset;

 private:
  std::string file_, column_, whose_;
  bool set_ = false;
  std::size_t bad_line_ = 0, bad_rows_ = 0;
  std::string bad_;
};

// The parts, for read_time_series().
struct HourlyWeather {
  std::vector<HourTime> times;                         // one per computed hour, in time order
  std::vector<Condition> conditions;                   // the same hours
  std::vector<std::pair<int64_t, HourState>> missing;  // rows without a valid wind
  std::string zone;
  std::shared_ptr<const ObservedWeather> observed;  // classes derived from observations
  std::optional<int> offset;                        // of the zone, when numeric
  HourLabel label = HourLabel::start;
};
// [weather] or [traffic] hour_label: "start" or "end"; `fallback` without it.
HourLabel read_hour_label(Section &section, HourLabel fallback);
bool read_hourly_weather(Section &weather, const Scenario &scenario, HourlyWeather &out);
void read_statistics(Section &statistics, StatisticsOptions &out);
// Reads [profile] and [traffic] (either may be absent) into plan.profile,
// plan.link_sets and plan.traffic_rows.  Without a period (the weather had
// errors) the table is still read and checked for everything but the period.
void read_traffic(Context &context, const toml::table &root, const Scenario &s,
                  const HourlyWeather &weather, bool period_known, TimeSeriesPlan &plan);

// A base value times a factor: the double product, rounded once to float.
float scaled(float base, double factor);
// A traffic row's value of one quantity (0 traffic, 1 emission factor) on a link of that base
// value.
float row_value(const TrafficRow &row, int quantity, float base);

}  // namespace vornel::study::time_series

#endif
