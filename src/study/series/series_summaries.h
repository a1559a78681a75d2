// Running summaries of a time series, per receptor: the state that a year of
// hours is reduced to while it streams past in time order.
//
// Memory per receptor: the N-th highest heaps (N entries each), a ring of the
// last k hourly values for the running averages, the running day sum, the
// period sum and one value per day for the daily percentile.  Nothing grows
// with the hours except the daily list (366 values a year).
#ifndef VORNEL_STUDY_SERIES_SUMMARIES_H
#define VORNEL_STUDY_SERIES_SUMMARIES_H

#include <cstdint>
#include <vector>

#include "vornel/study/series.h"

namespace vornel::study::series {

// Smallest count of valid hours among `hours` that meets a completeness of
// `percent`: ceil(percent / 100 * hours), at least 1.
std::size_t required_hours(double percent, std::size_t hours);

// Facts of one hour that are the same for every receptor.
struct HourFacts {
  bool computed = false;
  bool window_ends = false;  // a running window ends here and has enough valid hours
  uint32_t window_valid = 0; // valid hours in that window
  bool day_ends = false;     // last hour of its day within the period
  bool day_valid = false;    // ... and the day has enough valid hours
  uint32_t day_valid_hours = 0;
  int64_t day = 0;           // day of the period, 0 holds the first hour
};

// The facts of every hour of a plan, and the counts they add up to.
std::vector<HourFacts> hour_facts(const SeriesPlan &plan, SeriesCounts &counts);

// A bounded set of the `capacity` highest values, with the hour (or day)
// each came from.  Kept as a heap whose front is the lowest-ranked entry.
struct Ranked {
  double value;
  int64_t when;
};
// a ranks above b: higher, or equal and earlier.
inline bool ranks_above(const Ranked &a, const Ranked &b) {
  return a.value > b.value || (a.value == b.value && a.when < b.when);
}

class TopValues {
 public:
  TopValues(std::size_t receptors, std::size_t capacity);
  void add(std::size_t receptor, Ranked entry);
  // The n-th highest (1-based) of a receptor, or {NaN, -1} with fewer values.
  Ranked nth(std::size_t receptor, std::size_t n) const;

 private:
  std::size_t capacity_;
  std::vector<Ranked> entries_;  // [receptor * capacity + k]
  std::vector<uint32_t> size_;
};

class Summaries {
 public:
  Summaries(const StatisticsOptions &options, std::size_t receptors, std::size_t days,
            const std::vector<HourFacts> &facts);

  // Feeds hour `hour` of the period to one receptor; hours reach a receptor
  // in time order, every hour of the period, computed or not.  `total` is
  // the receptor's concentration with the background (unused when the hour
  // is not computed).  Receptors are independent: disjoint sets of them may
  // be fed from different threads.
  void feed(std::size_t receptor, std::size_t hour, float total);

  // The statistics, in a fixed order: 1-hour, running, daily, mean.
  std::vector<StatisticColumn> finish(const SeriesCounts &counts) const;

 private:
  double window_average(std::size_t receptor, std::size_t hour) const;

  StatisticsOptions options_;
  std::size_t receptors_, days_, k_;
  const std::vector<HourFacts> &facts_;
  TopValues hourly_, running_, daily_;
  std::vector<float> ring_;          // [receptor * k + hour % k]
  std::vector<double> day_sum_;      // current day, per receptor
  std::vector<double> daily_value_;  // [receptor * days + day], NaN for an invalid day
  std::vector<double> period_sum_;
};

}  // namespace vornel::study::series

#endif
