// Running summaries of a time series, per receptor: the state that a period
// of hours is reduced to while it streams past in time order.
//
// Memory per receptor: the N-th highest heaps (N entries each; N (2k - 1)
// for the non-overlapping running averages), a ring of the last k hourly
// values for the running averages, the running day sums and maxima, the
// period sum, the exceedance counters, and for the daily percentile a heap
// of the M highest daily averages, M the percentile's rank from the highest
// (8 for the 98th of a year).  Only M grows with the period, by (100 - P)
// percent of its days.
#ifndef VORNEL_STUDY_TIME_SERIES_SUMMARIES_H
#define VORNEL_STUDY_TIME_SERIES_SUMMARIES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vornel/study/time_series.h"

namespace vornel::study::time_series {

// "1st", "2nd", "23rd", "11th".
std::string ordinal(unsigned n);

// A percentage as the decimal it was written as, num / den exactly: the
// shortest decimal that reads back as the double (64.4 is 644 / 10).
struct Decimal {
  unsigned __int128 num = 0, den = 1;
};
Decimal exact_decimal(double value);

// ceil(percent / 100 * n) in exact arithmetic.
std::size_t ceil_share(Decimal percent, std::size_t n);

// Smallest count of valid hours among `hours` that meets a completeness of
// `percent`: ceil(percent / 100 * hours), at least 1.
std::size_t required_hours(double percent, std::size_t hours);

// The rank, counted from the highest, of the P-th percentile of n values
// (1 to n; 0 when n is 0).
std::size_t percentile_rank_from_highest(double percent, PercentileMethod method, std::size_t n);

// Facts of one hour that are the same for every receptor.
struct HourFacts {
  bool computed = false;
  bool window_ends = false;    // a running window ends here and has enough valid hours
  uint32_t window_valid = 0;   // valid hours in that window
  bool day_ends = false;       // last hour of its day within the period
  bool day_valid = false;      // ... and the day has enough valid hours
  bool day_max_valid = false;  // ... and enough valid running windows end in it
  uint32_t day_valid_hours = 0;
  int64_t day = 0;  // day of the period, 0 holds the first hour
};

// The facts of every hour of a plan, and the counts they add up to.
std::vector<HourFacts> hour_facts(const TimeSeriesPlan &plan, TimeSeriesCounts &counts);

// A value with the hour (or day) it came from.
struct Ranked {
  double value;
  int64_t when;
};
// a ranks above b: higher, or equal and earlier.  Total on every double: a
// NaN (which the run never passes on) ranks above every number.
inline bool ranks_above(const Ranked &a, const Ranked &b) {
  const bool nan_a = a.value != a.value, nan_b = b.value != b.value;
  if (nan_a != nan_b) return nan_a;
  if (!nan_a && a.value != b.value) return a.value > b.value;
  return a.when < b.when;
}

// A bounded set of the `capacity` highest values per receptor, kept as a
// heap whose front is the lowest-ranked entry.
class TopValues {
 public:
  TopValues(std::size_t receptors, std::size_t capacity);
  void add(std::size_t receptor, Ranked entry);
  // A receptor's entries, highest first.
  std::vector<Ranked> sorted(std::size_t receptor) const;
  // The n-th highest (1-based) of a receptor, none with fewer values.
  std::optional<Ranked> nth(std::size_t receptor, std::size_t n) const;

 private:
  std::size_t capacity_;
  std::vector<Ranked> entries_;  // [receptor * capacity + k]
  std::vector<uint32_t> size_;
};

// The n-th of the running windows (ending at `when`, k hours long) picked
// highest first, each sharing no hour with one picked before it; `sorted` is
// highest first and must hold at least the n (2k - 1) highest windows.
// Why that many suffice: every window above the n-th pick in the full order
// is a pick or was skipped for sharing an hour with an earlier pick, and a
// pick shares hours with at most 2k - 2 other windows (those ending less
// than k hours from it); so the n-th pick is among the n + n (2k - 2) highest,
// and greedy picking on that prefix makes the same choices as on the whole.
std::optional<Ranked> nth_nonoverlapping(const std::vector<Ranked> &sorted, std::size_t k,
                                         std::size_t n);

class Summaries {
 public:
  Summaries(const StatisticsOptions &options, std::size_t receptors,
            const std::vector<HourFacts> &facts, const TimeSeriesCounts &counts);

  // Feeds hour `hour` of the period to one receptor; hours reach a receptor
  // in time order, every hour of the period, computed or not.  `total` is
  // the receptor's concentration with the background (unused when the hour
  // is not computed).  Receptors are independent: disjoint sets of them may
  // be fed from different threads.
  void feed(std::size_t receptor, std::size_t hour, float total);

  // The statistics, in time_series_statistic_columns() order.
  std::vector<StatisticColumn> finish(const TimeSeriesCounts &counts) const;

 private:
  double window_average(std::size_t receptor, std::size_t hour) const;

  StatisticsOptions options_;
  std::size_t receptors_, k_, percentile_rank_;
  const std::vector<HourFacts> &facts_;
  TopValues hourly_, running_, nonoverlapping_, daily_max_, daily_;
  std::vector<float> ring_;           // [receptor * k + hour % k]
  std::vector<double> day_sum_;       // current day, per receptor
  std::vector<double> day_max_;       // current day's highest valid window, per receptor
  std::vector<uint8_t> day_has_max_;  // ... whether it has one
  std::vector<double> period_sum_;
  std::vector<uint32_t> hours_above_, days_above_, max_days_above_;
};

}  // namespace vornel::study::time_series

#endif
