// Running summaries per receptor: bounded heaps for the N-th highest values,
// a ring buffer of the last k hours for the running averages, a day sum and a
// list of daily averages for the percentile, a period sum for the mean.  Sums
// are in double, in time order, so the result is the same for any partition
// of the receptors over threads.
#include "series_summaries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "series_time.h"

namespace vornel::study {
namespace series {

namespace {

// Marks a missing value. NaN never compares equal to anything, itself included, so it has to be
// detected with std::isnan.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

std::string ordinal(unsigned n) {
  // The last two digits decide first, because 11, 12 and 13 take "th" whatever their last digit:
  // 112 gives "112th", while 22 gives "22nd".
  const unsigned tens = n % 100, ones = n % 10;
  const char *suffix = tens >= 11 && tens <= 13 ? "th"
                       : ones == 1              ? "st"
                       : ones == 2              ? "nd"
                       : ones == 3              ? "rd"
                                                : "th";
  return fmt::format("{}{}", n, suffix);
}

// "98" or "99_9": a percentile as part of a field name.
std::string percentile_name(double p) {
  std::string s = fmt::format("{}", p);
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

}  // namespace

// Rounds up, so 75 percent of 10 hours requires 8. The minimum of 1 holds even at 0 percent: a
// window or day without a computed hour never counts, and the averages never divide by zero.
std::size_t required_hours(double percent, std::size_t hours) {
  const double x = std::ceil(percent * static_cast<double>(hours) / 100.0);
  return std::max<std::size_t>(1, static_cast<std::size_t>(x));
}

// Works out in one pass everything that depends on the hour but not on the receptor, so feed() can
// look it up for each receptor. `counts` is reset first and then filled along the way.
std::vector<HourFacts> hour_facts(const SeriesPlan &plan, SeriesCounts &counts) {
  const StatisticsOptions &o = plan.statistics;
  const std::size_t n = plan.hour_count(), k = o.running_hours;
  counts = {};
  counts.hours = n;
  counts.required_window = required_hours(o.completeness, k);
  counts.required_day = required_hours(o.completeness, 24);
  counts.required_period = required_hours(o.completeness, n);
  std::vector<HourFacts> facts(n);
  const int64_t first_day = day_of_hour(plan.first_hour);
  uint32_t in_window = 0, in_day = 0;
  for (std::size_t p = 0; p < n; ++p) {
    HourFacts &f = facts[p];
    f.computed = plan.state[p] == HourState::computed;
    switch (plan.state[p]) {
      case HourState::computed: ++counts.computed; break;
      case HourState::no_weather: ++counts.no_weather; break;
      case HourState::calm: ++counts.calm; break;
      case HourState::no_direction: ++counts.no_direction; break;
    }
    // Valid hours among the last k: add this hour, drop the one k back.
    in_window += f.computed;
    // With k = 8, hour 8 drops hour 0 and leaves hours 1 to 8. The dropped hour was added k steps
    // earlier, so the unsigned count cannot wrap.
    if (p >= k && facts[p - k].computed) --in_window;
    // The first full window ends at hour k - 1. Shorter ones at the start are not counted, which
    // also keeps the start index in window_average() from going below zero.
    if (p + 1 >= k) {
      f.window_valid = in_window;
      f.window_ends = in_window >= counts.required_window;
      counts.windows += f.window_ends;
    }
    const int64_t hour = plan.first_hour + static_cast<int64_t>(p);
    // Days are numbered from 0 at the first hour's day, so the number can index the rows of
    // daily_value_.
    f.day = day_of_hour(hour) - first_day;
    in_day += f.computed;
    // The last hour of the period closes its day even if the day is cut short. Such a day is still
    // held to the requirement for 24 hours: at 75 percent it needs 18 computed hours.
    f.day_ends = p + 1 == n || day_of_hour(hour + 1) != day_of_hour(hour);
    if (f.day_ends) {
      f.day_valid_hours = in_day;
      f.day_valid = in_day >= counts.required_day;
      counts.days += f.day_valid;
      in_day = 0;
    }
  }
  // back() on an empty vector is undefined, hence the test of n.
  counts.days_in_period = n ? static_cast<std::size_t>(facts.back().day) + 1 : 0;
  counts.mean_valid = n && counts.computed >= counts.required_period;
  return facts;
}

// All receptors share one flat array, with capacity_ slots each. A capacity of 0 allocates
// nothing; add() and nth() then return before they touch size_.
TopValues::TopValues(std::size_t receptors, std::size_t capacity)
    : capacity_(capacity), entries_(receptors * capacity), size_(capacity ? receptors : 0, 0) {}

// With ranks_above as the comparator, heap[0] is the lowest-ranked entry kept, so one comparison
// decides whether a new entry gets in. With capacity 3 and 9, 7, 5 kept, 6 replaces 5 and 4 is
// dropped. Each receptor has its own slots and size, so threads may add for different receptors at
// once.
void TopValues::add(std::size_t r, Ranked e) {
  if (!capacity_) return;
  Ranked *heap = entries_.data() + r * capacity_;
  uint32_t &size = size_[r];
  if (size < capacity_) {
    heap[size++] = e;
    std::push_heap(heap, heap + size, ranks_above);
  } else if (ranks_above(e, heap[0])) {
    std::pop_heap(heap, heap + size, ranks_above);
    heap[size - 1] = e;
    std::push_heap(heap, heap + size, ranks_above);
  }
}

// Ranks count from 1. A heap only fixes its front entry, so a copy is sorted. With fewer than n
// entries the result is NaN and -1.
Ranked TopValues::nth(std::size_t r, std::size_t n) const {
  if (n == 0 || n > capacity_ || n > size_[r]) return {none, -1};
  std::vector<Ranked> sorted(entries_.begin() + r * capacity_, entries_.begin() + r * capacity_ + size_[r]);
  std::sort(sorted.begin(), sorted.end(), ranks_above);
  return sorted[n - 1];
}

Summaries::Summaries(const StatisticsOptions &o, std::size_t receptors, std::size_t days,
                     const std::vector<HourFacts> &facts)
    : options_(o),
      receptors_(receptors),
      days_(days),
      k_(o.running_hours),
      facts_(facts),
      hourly_(receptors, o.hourly ? o.hourly_rank : 0),
      running_(receptors, o.running ? o.running_rank : 0),
      daily_(receptors, o.daily ? o.daily_rank : 0),
      ring_(o.running ? receptors * k_ : 0, 0.0f),
      day_sum_(o.daily ? receptors : 0, 0.0),
      daily_value_(o.daily ? receptors * days : 0, none),
      period_sum_(o.mean ? receptors : 0, 0.0) {}

// Sums the window afresh, so no rounding error carries over to the next one. With k_ = 8 and hour
// 9 it reads hours 2 to 9 from slots 2 to 7, 0 and 1. The divisor is the number of computed hours,
// not k_.
double Summaries::window_average(std::size_t r, std::size_t hour) const {
  double sum = 0;
  for (std::size_t q = hour + 1 - k_; q <= hour; ++q)  // oldest first
    if (facts_[q].computed) sum += static_cast<double>(ring_[r * k_ + q % k_]);
  return sum / static_cast<double>(facts_[hour].window_valid);
}

// Each receptor must get every hour in ascending order, including those not computed, since such
// an hour can still end a window or a day.
void Summaries::feed(std::size_t r, std::size_t hour, float total) {
  const HourFacts &f = facts_[hour];
  const int64_t when = static_cast<int64_t>(hour);
  if (f.computed) {
    if (options_.hourly) hourly_.add(r, {static_cast<double>(total), when});
    if (options_.mean) period_sum_[r] += static_cast<double>(total);
    if (options_.daily) day_sum_[r] += static_cast<double>(total);
  }
  if (options_.running) {
    // Overwrites the hour k_ back, and must come before window_average(), which reads this slot.
    ring_[r * k_ + hour % k_] = f.computed ? total : 0.0f;
    if (f.window_ends) running_.add(r, {window_average(r, hour), when});
  }
  if (options_.daily && f.day_ends) {
    if (f.day_valid) {
      const double average = day_sum_[r] / static_cast<double>(f.day_valid_hours);
      daily_value_[r * days_ + static_cast<std::size_t>(f.day)] = average;
      // The time stored here is a day number, not an hour as in the other two heaps.
      daily_.add(r, {average, f.day});
    }
    // Cleared for invalid days too, or their hours would leak into the next day's sum.
    day_sum_[r] = 0;
  }
}

std::vector<StatisticColumn> Summaries::finish(const SeriesCounts &counts) const {
  // The columns in series_statistic_columns() order, filled one by one.
  std::vector<StatisticColumn> out = series_statistic_columns(options_);
  // Each block below takes the next column, so its conditions and order must match
  // series_statistic_columns(); a mismatch would fill the wrong column or run past the end.
  auto next = out.begin();
  auto ranked = [&](const TopValues &top, unsigned n, std::size_t used) {
    StatisticColumn &c = *next++;
    c.used = used;
    for (std::size_t r = 0; r < receptors_; ++r) {
      const Ranked e = top.nth(r, n);
      c.value.push_back(e.value);
      c.when.push_back(e.when);
    }
  };
  auto both = [&](const TopValues &top, unsigned rank, std::size_t used) {
    ranked(top, 1, used);
    if (rank > 1) ranked(top, rank, used);
  };
  if (options_.hourly) both(hourly_, options_.hourly_rank, counts.computed);
  if (options_.running) both(running_, options_.running_rank, counts.windows);
  if (options_.daily) {
    StatisticColumn &c = *next++;
    c.used = counts.days;
    std::vector<double> values;
    for (std::size_t r = 0; r < receptors_; ++r) {
      const double *row = daily_value_.data() + r * days_;
      values.clear();
      for (std::size_t d = 0; d < days_; ++d)
        if (!std::isnan(row[d])) values.push_back(row[d]);
      if (values.empty()) {
        c.value.push_back(none), c.when.push_back(-1);
        continue;
      }
      const auto n = values.size();
      // Nearest rank, counted from the lowest: the 98th percentile of 365 days is ceil(357.7) =
      // 358. The clamp turns rank 0 into 1.
      const auto rank = std::clamp<std::size_t>(
          static_cast<std::size_t>(std::ceil(options_.daily_percentile * static_cast<double>(n) / 100.0)),
          1, n);
      std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end());
      const double v = values[rank - 1];
      c.value.push_back(v);
      // nth_element has reordered `values`, so the day is looked up in the untouched row. The
      // exact comparison works because v is a copy of one of its entries.
      c.when.push_back(std::find(row, row + days_, v) - row);  // the earliest day with it
    }
    ranked(daily_, options_.daily_rank, counts.days);
  }
  if (options_.mean) {
    StatisticColumn &c = *next++;
    c.used = counts.computed;
    for (std::size_t r = 0; r < receptors_; ++r) {
      c.value.push_back(counts.mean_valid ? period_sum_[r] / static_cast<double>(counts.computed) : none);
      c.when.push_back(-1);
    }
  }
  return out;
}

}  // namespace series

std::vector<StatisticColumn> series_statistic_columns(const StatisticsOptions &o) {
  using Time = StatisticColumn::Time;
  std::vector<StatisticColumn> out;
  // `counted` names the unit of the number that finish() puts in `used`.
  auto add = [&](std::string name, std::string description, Time time, const char *counted) {
    StatisticColumn c;
    c.name = std::move(name), c.description = std::move(description), c.time = time, c.counted = counted;
    out.push_back(std::move(c));
  };
  auto both = [&](unsigned rank, const std::string &suffix, const std::string &what, const char *counted) {
    add("max_" + suffix, "highest " + what, Time::hour, counted);
    if (rank > 1)
      add(fmt::format("rank{}_{}", rank, suffix), fmt::format("{} highest {}", series::ordinal(rank), what),
          Time::hour, counted);
  };
  if (o.hourly) {
    both(o.hourly_rank, "1h", "1-hour value", "hours");
    // Only the hourly columns exist at this point, so this loop must stay ahead of the other add()
    // calls.
    for (StatisticColumn &c : out) c.single = true;
  }
  if (o.running)
    both(o.running_rank, fmt::format("{}h", o.running_hours),
         fmt::format("running {}-hour average (named by its last hour)", o.running_hours), "windows");
  if (o.daily) {
    const double p = o.daily_percentile;
    add(fmt::format("p{}_daily", series::percentile_name(p)),
        fmt::format("{} percentile of the daily averages (nearest rank)",
                    p == std::floor(p) ? series::ordinal(static_cast<unsigned>(p)) : fmt::format("{}th", p)),
        Time::day, "days");
    // Unlike the hourly and running statistics, the daily one gets a single ranked column: the
    // maximum appears only when the rank is not above 1.
    if (o.daily_rank > 1)
      add(fmt::format("rank{}_daily", o.daily_rank),
          fmt::format("{} highest daily average", series::ordinal(o.daily_rank)), Time::day, "days");
    else
      add("max_daily", "highest daily average", Time::day, "days");
  }
  if (o.mean) add("mean", "mean over the period", Time::none, "hours");
  return out;
}

}  // namespace vornel::study
