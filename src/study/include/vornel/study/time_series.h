// vornel/study/time_series.h - time-series studies: an hourly weather file run
// against hour-by-hour traffic, reduced to the statistics of air-quality
// reports.
//
// A scenario becomes a time-series study when it has a [statistics],
// [traffic], [profile] or [hourly] section.  load_scenario() then reads its
// [weather] file hour by hour and fills Scenario::time_series with a TimeSeriesPlan:
// one entry per hour of the period, each either a computed hour (an index
// into Scenario::conditions) or a missing one (no weather row, a calm, no
// wind direction), and the sources of each hour's traffic and emission
// factors (the profile and the traffic table's rows, evaluated per hour).
//
// run_time_series() calls the library once per computed hour and block of
// receptors, with that hour's traffic and emission factors as the link
// arrays, so each hour is bit for bit the direct library call with those
// values.  Hours run in parallel in bounded batches and are then fed, in time
// order, to running summaries per receptor (bounded heaps for the N-th
// highest values, ring buffers for the running averages, day sums and
// maxima): memory grows with the receptors, not with hours x links, and the
// statistics do not depend on the number of threads.
//
// The statistics' rules (ranking, completeness, running, non-overlapping
// and daily averages, the percentile) are written once, for users and
// maintainers alike, in docs/time-series.md, "Statistics".
#ifndef VORNEL_STUDY_TIME_SERIES_H
#define VORNEL_STUDY_TIME_SERIES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::study {

// How the P-th percentile of n daily averages is ranked.
enum class PercentileMethod : uint8_t {
  nearest_rank,       // the ceil(P n / 100)-th smallest, at least 1
  rank_from_highest,  // the ceil(n (100 - P) / 100)-th highest, at least 1
};

// What to compute, and the completeness rule.
struct StatisticsOptions {
  bool hourly = true;          // maximum and N-th highest 1-hour value
  unsigned hourly_rank = 2;    // N; 1 gives the maximum only
  bool running = true;         // running k-hour averages
  unsigned running_hours = 8;  // k, 2 to 24
  unsigned running_rank = 2;
  bool nonoverlapping =
      false;  // N-th highest running k-hour average overlapping no higher one (N = running_rank)
  bool daily_max_running = false;  // daily maximum running k-hour average
  unsigned daily_max_rank = 4;     // N of its N-th highest
  bool daily = true;               // daily averages
  double daily_percentile = 98;    // above 0, at most 100
  PercentileMethod percentile_method = PercentileMethod::nearest_rank;
  unsigned daily_rank = 2;
  bool mean = true;  // mean over the period
  // Exceedance counts, each when given (ug/m3, background included): hours
  // above hourly_threshold, days whose average is above daily_threshold,
  // days whose maximum running k-hour average is above daily_max_threshold.
  std::optional<double> hourly_threshold, daily_threshold, daily_max_threshold;
  double completeness = 75;  // percent of valid hours an average needs, above 0, at most 100
  unsigned top = 10;         // receptors listed per statistic
};

// Largest rank and number of top receptors accepted: the heaps stay small.
constexpr unsigned max_time_series_rank = 100;

// Why an hour of the period is not computed: no_class when its stability
// class cannot be derived from the observations (vornel/study/observations.h).
enum class HourState : uint8_t { computed, no_weather, calm, no_direction, no_class };

// "computed", "no weather row", "calm", "no wind direction", "no class".
inline const char *hour_state_text(HourState state) {
  constexpr const char *texts[] = {"computed", "no weather row", "calm", "no wind direction",
                                   "no class"};
  return texts[static_cast<int>(state)];
}

// Factors on the links' base values by hour of day and day of the week.
struct TrafficProfile {
  std::array<double, 24> hour_of_day;            // 00 to 23, local time
  std::array<double, 7> day_of_week;             // Monday first
  bool traffic = true, emission_factor = false;  // which quantities they apply to
  // hour_of_day[h] * day_of_week[d] for the local hour (hours since 1970-01-01T00:00).
  double factor(int64_t local_hour) const;
};

// One row of an hourly traffic table: for one hour and a set of links, a
// value or a scale (on the base value) of each quantity, or neither.
struct TrafficRow {
  enum class Kind : uint8_t { none, value, scale };
  uint32_t hour = 0;                        // of the period
  uint32_t links = 0;                       // index into TimeSeriesPlan::link_sets
  Kind kind[2] = {Kind::none, Kind::none};  // traffic, emission factor
  double amount[2] = {0, 0};
};

// The hourly totals of chosen receptors, as outputs ([hourly]).
struct HourlyOutput {
  std::vector<std::size_t> receptors;  // 0-based, in the order asked
  bool csv =
      true;  // hourly.csv: time, receptor, name, total_ug_m3 (long, one row per hour and receptor)
  bool netcdf =
      false;  // hourly.nc: total(time, receptor), CF, with the receptors' names and positions
};

struct TimeSeriesPlan {
  // Hours are counted in the input's local time: hour 0 is 1970-01-01T00:00
  // in the time zone the input names (a constant label, kept as written).
  int64_t first_hour = 0;
  std::string zone;              // "+01:00", "Z", " UTC", or empty
  bool hour_ending = false;      // the outputs name hours by their end (01 to 24), as the input did
  std::vector<HourState> state;  // one per hour of the period
  std::vector<int32_t> condition;  // per hour: index into Scenario::conditions, or -1
  // The hour-by-hour traffic and emission factors, kept as their sources so
  // that memory does not grow with hours x links: for each computed hour and
  // link, the row's value for them if given, else the base value times the
  // row's scale if given, else times the profile's factor of the hour (for
  // the quantities it applies to), else the base value.
  std::optional<TrafficProfile> profile;
  std::vector<std::vector<uint32_t>> link_sets;  // the links (0-based) a row applies to
  std::vector<TrafficRow> traffic_rows;          // in hour order, at most one per hour and link
  StatisticsOptions statistics;
  std::optional<HourlyOutput> hourly;

  std::size_t hour_count() const { return state.size(); }
  // The traffic and emission factor of every link at hour `hour` of the
  // period (each array as long as scenario.links).
  void link_values(const Scenario &scenario, std::size_t hour, float *traffic,
                   float *emission_factor) const;
};

// "2023-07-14T15:00+01:00": the time of hour `hour` of the period.
std::string time_series_hour_text(const TimeSeriesPlan &plan, int64_t hour);
// "2023-07-14": the date of day `day` of the period (day 0 holds its first hour).
std::string time_series_day_text(const TimeSeriesPlan &plan, int64_t day);

// Checks that a plan fits its scenario: sizes, condition indices, the
// profile and traffic rows (values and scales 0 or above, products within a
// float), the statistics' options.
std::vector<Problem> check_time_series(const Scenario &scenario, const TimeSeriesPlan &plan);

// How many hours and values each statistic used (the same for every
// receptor: validity depends on the weather only).
struct TimeSeriesCounts {
  std::size_t hours = 0;     // in the period
  std::size_t computed = 0;  // hours with valid weather
  std::size_t no_weather = 0, calm = 0, no_direction = 0, no_class = 0;
  std::size_t windows = 0;          // valid running windows
  std::size_t days = 0;             // valid days
  std::size_t max_days = 0;         // days with a valid daily maximum running average
  std::size_t percentile_rank = 0;  // the daily percentile's rank from the highest among `days`
  std::size_t days_in_period = 0;
  bool mean_valid = false;
  std::size_t required_window = 0, required_day = 0, required_period = 0;  // valid hours needed
};

// One statistic for every receptor.  exists says whether the receptor has
// a value (too few values give none); when is an hour (or, for daily
// statistics, a day) of the period, -1 for none or a statistic without a time.
struct StatisticColumn {
  std::string name;         // "max_1h", "rank2_8h", "p98_daily", "mean", ...
  std::string description;  // "2nd highest running 8-hour average"
  enum class Time { hour, day, none } time = Time::none;
  std::size_t used = 0;       // values it was taken from
  std::string counted;        // what `used` counts: "hours", "windows" or "days"
  bool single = false;        // the values are floats (1-hour totals), widened
  bool count = false;         // the values are counts of hours or days, not ug/m3
  std::string units;          // "ug/m3", "hours" or "days"
  std::string rule;           // which values it is taken from: its completeness rule
  std::vector<double> value;  // ug/m3, background included (or a count); 0 where none
  std::vector<bool> exists;
  std::vector<int64_t> when;
};

// The statistics that a study with these options gives, in the order of
// TimeSeriesResult::statistics (1-hour, running, daily maximum running, daily,
// mean, exceedance counts), with their names,
// descriptions and kinds of time but no values: what the names are before
// a run.
std::vector<StatisticColumn> time_series_statistic_columns(const StatisticsOptions &options);

// When a statistic's value `when` happened: its hour or its date as above;
// empty for none (-1) and for a statistic without a time (the mean).
std::string time_series_when_text(const TimeSeriesPlan &plan, const StatisticColumn &column,
                                  int64_t when);

struct TimeSeriesResult {
  std::size_t receptor_count = 0;
  TimeSeriesCounts counts;
  std::vector<StatisticColumn> statistics;
};

// Whether every 1-hour total of a time-series result is exactly the background:
// no road reached any receptor in any computed hour.
bool all_zero(const Scenario &scenario, const TimeSeriesResult &result);

struct TimeSeriesRunOptions {
  unsigned threads = 0;         // 0: every core
  std::size_t batch_hours = 0;  // hours held at once; 0: a few per thread
  // Called on the calling thread about ten times a second and once at the
  // end, with the hours of the period done and their total.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Called on the calling thread for every computed hour, in time order,
  // with the concentration from the roads at every receptor (before the
  // background): for tests and hourly tables.
  std::function<void(int64_t hour, std::span<const float> roads)> on_hour;
};

// Runs every computed hour of scenario.time_series and reduces it.  Every cell of
// every call is checked as in run_study(): a value that is not finite throws
// NonFiniteResult naming the hour, the link and the receptor of the first.
TimeSeriesResult run_time_series(const Scenario &scenario,
                                 const TimeSeriesRunOptions &options = {});

// Keeps the hourly totals of plan.hourly's receptors while a run streams
// past (TimeSeriesRunOptions::on_hour calls record()), in an unnamed temporary
// file of the temporary folder, not in memory, and gives the files to write
// with the other outputs.  The recorder and the scenario must outlive them.
class HourlyRecorder {
 public:
  // Throws std::runtime_error when no temporary file can be made.
  explicit HourlyRecorder(const Scenario &scenario);
  void record(int64_t hour, std::span<const float> roads);
  // hourly.csv and/or hourly.nc in the output folder, for write_time_series_outputs().
  std::vector<StagedFile> staged() const;

 private:
  const Scenario &s_;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_;
  std::vector<float> row_;
  bool good_ = true;
};

// Writes run.txt, statistics.csv, top_receptors.csv and the point layer
// statistics.gpkg (or .geojson, as [output] points says) into the output
// folder, and the `more` files (a map) with them, staged by write_staged():
// all complete or none at all.
WriteResult write_time_series_outputs(const Scenario &scenario, const TimeSeriesResult &result,
                                      const std::vector<StagedFile> &more = {},
                                      FileSystem &fs = system_file_system());

}  // namespace vornel::study

#endif
