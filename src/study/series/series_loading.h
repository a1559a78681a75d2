// Reading the parts of a scenario that make it a time-series study.  Called
// by load_scenario(): it marks the sections below as known, leaves [weather]
// to read_series(), and calls read_series() once the links and receptors
// are built, before the domain checks.
#ifndef VORNEL_STUDY_SERIES_LOADING_H
#define VORNEL_STUDY_SERIES_LOADING_H

#include <map>
#include <string>
#include <vector>

#include "../toml_section.h"
#include "series_time.h"
#include "vornel/study/observations.h"
#include "vornel/study/series.h"

namespace vornel::study::series {

// Top-level sections only a time-series study has; any one makes it one.
inline constexpr const char *sections[] = {"traffic", "profile", "statistics"};

bool is_series_study(const toml::table &root);

// Reads the hourly [weather], [traffic], [profile] and [statistics] into
// s.conditions and s.series; problems go to `context`.
void read_series(Context &context, const toml::table &root, Scenario &s);

// The parts, for read_series().
struct HourlyWeather {
  std::vector<HourTime> times;            // one per computed hour, in time order
  std::vector<Condition> conditions;      // the same hours
  std::vector<std::pair<int64_t, HourState>> missing;  // rows without a valid wind
  std::string zone;
  std::shared_ptr<const ObservedWeather> observed;  // classes derived from observations
};
bool read_hourly_weather(Section &weather, const Scenario &scenario, HourlyWeather &out);
void read_statistics(Section &statistics, StatisticsOptions &out);
// Fills plan.traffic and plan.emission_factor from the links, [profile] and
// [traffic] (either may be absent).
void read_traffic(Context &context, const toml::table &root, const Scenario &s, SeriesPlan &plan);

}  // namespace vornel::study::series

#endif
