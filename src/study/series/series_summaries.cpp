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

namespace vornel::study::series {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

std::string ordinal(unsigned n) {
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

std::size_t required_hours(double percent, std::size_t hours) {
  const double x = std::ceil(percent * static_cast<double>(hours) / 100.0);
  return std::max<std::size_t>(1, static_cast<std::size_t>(x));
}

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
    if (p >= k && facts[p - k].computed) --in_window;
    if (p + 1 >= k) {
      f.window_valid = in_window;
      f.window_ends = in_window >= counts.required_window;
      counts.windows += f.window_ends;
    }
    const int64_t hour = plan.first_hour + static_cast<int64_t>(p);
    f.day = day_of_hour(hour) - first_day;
    in_day += f.computed;
    f.day_ends = p + 1 == n || day_of_hour(hour + 1) != day_of_hour(hour);
    if (f.day_ends) {
      f.day_valid_hours = in_day;
      f.day_valid = in_day >= counts.required_day;
      counts.days += f.day_valid;
      in_day = 0;
    }
  }
  counts.days_in_period = n ? static_cast<std::size_t>(facts.back().day) + 1 : 0;
  counts.mean_valid = n && counts.computed >= counts.required_period;
  return facts;
}

TopValues::TopValues(std::size_t receptors, std::size_t capacity)
    : capacity_(capacity), entries_(receptors * capacity), size_(capacity ? receptors : 0, 0) {}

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

double Summaries::window_average(std::size_t r, std::size_t hour) const {
  double sum = 0;
  for (std::size_t q = hour + 1 - k_; q <= hour; ++q)  // oldest first
    if (facts_[q].computed) sum += static_cast<double>(ring_[r * k_ + q % k_]);
  return sum / static_cast<double>(facts_[hour].window_valid);
}

void Summaries::feed(std::size_t r, std::size_t hour, float total) {
  const HourFacts &f = facts_[hour];
  const int64_t when = static_cast<int64_t>(hour);
  if (f.computed) {
    if (options_.hourly) hourly_.add(r, {static_cast<double>(total), when});
    if (options_.mean) period_sum_[r] += static_cast<double>(total);
    if (options_.daily) day_sum_[r] += static_cast<double>(total);
  }
  if (options_.running) {
    ring_[r * k_ + hour % k_] = f.computed ? total : 0.0f;
    if (f.window_ends) running_.add(r, {window_average(r, hour), when});
  }
  if (options_.daily && f.day_ends) {
    if (f.day_valid) {
      const double average = day_sum_[r] / static_cast<double>(f.day_valid_hours);
      daily_value_[r * days_ + static_cast<std::size_t>(f.day)] = average;
      daily_.add(r, {average, f.day});
    }
    day_sum_[r] = 0;
  }
}

std::vector<StatisticColumn> Summaries::finish(const SeriesCounts &counts) const {
  std::vector<StatisticColumn> out;
  auto ranked = [&](const TopValues &top, unsigned n, std::string name, std::string description,
                    StatisticColumn::Time time, std::size_t used) {
    StatisticColumn c{std::move(name), std::move(description), time, used, false, {}, {}};
    for (std::size_t r = 0; r < receptors_; ++r) {
      const Ranked e = top.nth(r, n);
      c.value.push_back(e.value);
      c.when.push_back(e.when);
    }
    out.push_back(std::move(c));
  };
  auto both = [&](const TopValues &top, unsigned rank, const std::string &suffix,
                  const std::string &what, StatisticColumn::Time time, std::size_t used) {
    ranked(top, 1, "max_" + suffix, "highest " + what, time, used);
    if (rank > 1)
      ranked(top, rank, fmt::format("rank{}_{}", rank, suffix),
             fmt::format("{} highest {}", ordinal(rank), what), time, used);
  };
  if (options_.hourly) {
    both(hourly_, options_.hourly_rank, "1h", "1-hour value", StatisticColumn::Time::hour,
         counts.computed);
    for (StatisticColumn &c : out) c.single = true;
  }
  if (options_.running)
    both(running_, options_.running_rank, fmt::format("{}h", k_),
         fmt::format("running {}-hour average (named by its last hour)", k_),
         StatisticColumn::Time::hour, counts.windows);
  if (options_.daily) {
    StatisticColumn c{fmt::format("p{}_daily", percentile_name(options_.daily_percentile)),
                      fmt::format("{} percentile of the daily averages (nearest rank)",
                                  options_.daily_percentile == std::floor(options_.daily_percentile)
                                      ? ordinal(static_cast<unsigned>(options_.daily_percentile))
                                      : fmt::format("{}th", options_.daily_percentile)),
                      StatisticColumn::Time::day, counts.days, false, {}, {}};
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
      const auto rank = std::clamp<std::size_t>(
          static_cast<std::size_t>(std::ceil(options_.daily_percentile * static_cast<double>(n) / 100.0)),
          1, n);
      std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end());
      const double v = values[rank - 1];
      c.value.push_back(v);
      c.when.push_back(std::find(row, row + days_, v) - row);  // the earliest day with it
    }
    out.push_back(std::move(c));
    if (options_.daily_rank > 1)
      ranked(daily_, options_.daily_rank, fmt::format("rank{}_daily", options_.daily_rank),
             fmt::format("{} highest daily average", ordinal(options_.daily_rank)),
             StatisticColumn::Time::day, counts.days);
    else
      ranked(daily_, 1, "max_daily", "highest daily average", StatisticColumn::Time::day, counts.days);
  }
  if (options_.mean) {
    StatisticColumn c{"mean", "mean over the period", StatisticColumn::Time::none, counts.computed,
                      false, {}, {}};
    for (std::size_t r = 0; r < receptors_; ++r) {
      c.value.push_back(counts.mean_valid ? period_sum_[r] / static_cast<double>(counts.computed) : none);
      c.when.push_back(-1);
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vornel::study::series
