// Running summaries per receptor: bounded heaps for the N-th highest values
// (the daily percentile among them, its rank from the highest known before
// the run since validity depends on the weather only), a ring buffer of the
// last k hours for the running averages, day sums and maxima, a period sum
// and exceedance counters.  Sums are in double, in time order, so the result
// is the same for any partition of the receptors over threads.
#include "study/time_series/time_series_summaries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "study/time_series/time_series_time.h"

namespace vornel::study {
namespace time_series {

namespace {

// "98" or "99_9": a percentage or threshold as part of a field name.
std::string number_name(double p) {
  std::string s = fmt::format("{}", p);
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

// The denominator that stands for a percentage below 10^-30: a share of it
// of any count of hours or days below 10^8 rounds up to 1.
constexpr unsigned __int128 negligible = std::numeric_limits<unsigned __int128>::max();

}  // namespace

// Teens are tested on the last two digits before the last digit is looked at: 11, 12, 13 and 112
// get "th", while 21 gives "21st" and 103 gives "103rd".
std::string ordinal(unsigned n) {
  const unsigned tens = n % 100, ones = n % 10;
  const char *suffix = tens >= 11 && tens <= 13 ? "th"
                       : ones == 1              ? "st"
                       : ones == 2              ? "nd"
                       : ones == 3              ? "rd"
                                                : "th";
  return fmt::format("{}{}", n, suffix);
}

// Turns the shortest text into a fraction: "64.4" gives 644 over 10, "1e-05" gives 1 over 100000.
// Ranks and required counts are then computed in integers, so a percentage with no exact binary
// form cannot tip a ceiling to the next number. The loop reads digits, one point and an exponent,
// so the value must be finite and not negative.
Decimal exact_decimal(double value) {
  // fmt gives the shortest text that reads back as the double: "64.4", "75", "1e-05".
  const std::string text = fmt::format("{}", value);
  Decimal d;
  int scale = 0;  // digits after the point, less the exponent
  bool point = false;
  std::size_t k = 0;
  for (; k < text.size() && text[k] != 'e'; ++k) {
    if (text[k] == '.') point = true;
    else d.num = d.num * 10 + static_cast<unsigned>(text[k] - '0'), scale += point;
  }
  // The exponent is signed: for "1e-05" the scale goes from 0 to 5, and for "1e+20" to -20, which
  // multiplies the numerator below.
  if (k < text.size()) scale -= std::stoi(text.substr(k + 1));
  // Stops before the powers of ten outgrow 128 bits; with at most 30 digits of scale, the factor
  // 100 applied by the callers still fits in the denominator.
  if (scale > 30) return {1, negligible};
  for (; scale > 0; --scale) d.den *= 10;
  for (; scale < 0; ++scale) d.num *= 10;
  return d;
}

// Smallest whole number not below percent / 100 * n. For 75 percent of 24: 75 * 24 = 1800, over
// 100, gives 18 with no remainder; for 75 percent of 10, 750 / 100 leaves a remainder and gives 8.
// The negligible denominator is used as it is, because multiplying it by 100 would overflow.
std::size_t ceil_share(Decimal percent, std::size_t n) {
  const unsigned __int128 den = percent.den == negligible ? negligible : percent.den * 100;
  const unsigned __int128 x = percent.num * n;
  return static_cast<std::size_t>(x / den + (x % den != 0));
}

// The floor of 1 holds even at 0 percent. Since a window, day or period must reach this count to
// be valid, the averages that divide by the number of computed hours cannot divide by zero.
std::size_t required_hours(double percent, std::size_t hours) {
  return std::max<std::size_t>(1, ceil_share(exact_decimal(percent), hours));
}

// Rank counted from the highest, 1 being the maximum, or 0 when there are no values. The methods
// can differ: for the 98th percentile of 100 days, nearest rank gives 100 + 1 - 98 = 3, the other
// ceil(2) = 2. For 365 days both give 8.
std::size_t percentile_rank_from_highest(double percent, PercentileMethod method, std::size_t n) {
  if (n == 0) return 0;
  const Decimal p = exact_decimal(percent);
  if (method == PercentileMethod::nearest_rank)
    return n + 1 - std::clamp<std::size_t>(ceil_share(p, n), 1, n);
  if (p.den == negligible) return n;               // 100 - P is within 10^-30 of 100: the lowest
  // For 99.9 this is (1000 - 999) / 10, exactly 0.1. The numerators are unsigned, so the
  // percentage must not exceed 100; at 100 the share is 0 and the clamp makes it rank 1.
  const Decimal rest{100 * p.den - p.num, p.den};  // 100 - P, exactly
  return std::clamp<std::size_t>(ceil_share(rest, n), 1, n);
}

// One pass over the period that settles which windows and days are valid, from the hour states
// alone, so the facts hold for every receptor. It replaces whatever counts held, and must come
// before Summaries is built, which sizes its daily heap by the percentile rank found here.
std::vector<HourFacts> hour_facts(const TimeSeriesPlan &plan, TimeSeriesCounts &counts) {
  const StatisticsOptions &o = plan.statistics;
  const std::size_t n = plan.hour_count(), k = o.running_hours;
  counts = {};
  counts.hours = n;
  counts.required_window = required_hours(o.completeness, k);
  counts.required_day = required_hours(o.completeness, 24);
  counts.required_period = required_hours(o.completeness, n);
  std::vector<HourFacts> facts(n);
  const int64_t first_day = day_of_hour(plan.first_hour);
  uint32_t in_window = 0, in_day = 0, windows_in_day = 0;
  for (std::size_t p = 0; p < n; ++p) {
    HourFacts &f = facts[p];
    f.computed = plan.state[p] == HourState::computed;
    switch (plan.state[p]) {
      case HourState::computed:
        ++counts.computed;
        break;
      case HourState::no_weather:
        ++counts.no_weather;
        break;
      case HourState::calm:
        ++counts.calm;
        break;
      case HourState::no_direction:
        ++counts.no_direction;
        break;
      case HourState::no_class:
        ++counts.no_class;
        break;
    }
    // Valid hours among the last k: add this hour, drop the one k back.
    // Hours before the period are missing, as they are for a day cut by its
    // start: a window reaching back before it is valid when enough of its
    // hours lie in the period and are computed.
    in_window += f.computed;
    // The window of hour p covers p - k + 1 to p. With k = 8, hour 0 leaves the count at p = 8;
    // before that nothing has to leave.
    if (p >= k && facts[p - k].computed) --in_window;
    f.window_valid = in_window;
    // With 8-hour windows and 75 percent completeness 6 hours are required, so the first window
    // can end at p = 5.
    f.window_ends = in_window >= counts.required_window;
    counts.windows += f.window_ends;
    windows_in_day += f.window_ends;
    const int64_t hour = plan.first_hour + static_cast<int64_t>(p);
    f.day = day_of_hour(hour) - first_day;
    in_day += f.computed;
    // The last hour of the period closes its day too, so a day cut short at the end is still
    // judged, against the same 24-hour requirement.
    f.day_ends = p + 1 == n || day_of_hour(hour + 1) != day_of_hour(hour);
    if (f.day_ends) {
      f.day_valid_hours = in_day;
      f.day_valid = in_day >= counts.required_day;
      // A daily maximum needs as many valid windows ending in the day as a daily average needs
      // computed hours: 18 of 24 at 75 percent.
      f.day_max_valid = windows_in_day >= counts.required_day;
      counts.days += f.day_valid;
      counts.max_days += f.day_max_valid;
      // The window count is not reset here, because windows reach back across midnight.
      in_day = windows_in_day = 0;
    }
  }
  counts.days_in_period = n ? static_cast<std::size_t>(facts.back().day) + 1 : 0;
  counts.mean_valid = n && counts.computed >= counts.required_period;
  // Must follow the loop: the rank depends on the final number of valid days.
  counts.percentile_rank =
      percentile_rank_from_highest(o.daily_percentile, o.percentile_method, counts.days);
  return facts;
}

// Each receptor owns a fixed slice of capacity entries, so different receptors can be fed from
// different threads. Capacity 0 switches a statistic off and allocates nothing.
TopValues::TopValues(std::size_t receptors, std::size_t capacity)
    : capacity_(capacity), entries_(receptors * capacity), size_(capacity ? receptors : 0, 0) {}

// With ranks_above as the heap order, the front is the lowest-ranked entry kept, the one to beat.
// With capacity 3 holding 9, 7 and 5, a 6 replaces the 5 and a 4 is dropped.
void TopValues::add(std::size_t r, Ranked e) {
  if (!capacity_) return;
  Ranked *heap = entries_.data() + r * capacity_;
  uint32_t &size = size_[r];
  if (size < capacity_) {
    heap[size++] = e;
    std::push_heap(heap, heap + size, ranks_above);
  } else if (ranks_above(e, heap[0])) {
    // Moves the lowest-ranked entry to the last slot, where the new one overwrites it.
    std::pop_heap(heap, heap + size, ranks_above);
    heap[size - 1] = e;
    std::push_heap(heap, heap + size, ranks_above);
  }
}

std::vector<Ranked> TopValues::sorted(std::size_t r) const {
  if (!capacity_) return {};
  std::vector<Ranked> out(entries_.begin() + static_cast<std::ptrdiff_t>(r * capacity_),
                          entries_.begin() + static_cast<std::ptrdiff_t>(r * capacity_ + size_[r]));
  std::sort(out.begin(), out.end(), ranks_above);
  return out;
}

// Counts n from 1. The capacity test comes before the size lookup because size_ is empty when the
// capacity is 0. Too few values give no result rather than the lowest one.
std::optional<Ranked> TopValues::nth(std::size_t r, std::size_t n) const {
  if (n == 0 || n > capacity_ || n > size_[r]) return std::nullopt;
  return sorted(r)[n - 1];
}

// Greedy choice from the highest down; the input must be sorted that way. A window is skipped when
// its last hour is less than k from that of a picked one. With k = 8, windows ending at 20 and 27
// share hour 20, while those ending at 20 and 28 share none.
std::optional<Ranked> nth_nonoverlapping(const std::vector<Ranked> &sorted, std::size_t k,
                                         std::size_t n) {
  std::vector<int64_t> picked;
  const auto span = static_cast<int64_t>(k);
  for (const Ranked &e : sorted) {
    // Both directions are tested because windows are picked by rank, so a later pick may lie
    // before or after an earlier one in time.
    if (std::any_of(picked.begin(), picked.end(),
                    [&](int64_t w) { return w - e.when < span && e.when - w < span; }))
      continue;
    picked.push_back(e.when);
    if (picked.size() == n) return e;
  }
  return std::nullopt;
}

// One picked window rules out at most 2k - 1 windows, itself and k - 1 on either side, so rank *
// (2k - 1) entries are enough to find the requested non-overlapping one: 30 for rank 2 and k = 8.
// The daily heap serves both the rank and the percentile and takes the larger. k_ and
// percentile_rank_ are used by later initialisers, so they must be declared before those members.
Summaries::Summaries(const StatisticsOptions &o, std::size_t receptors,
                     const std::vector<HourFacts> &facts, const TimeSeriesCounts &counts)
    : options_(o),
      receptors_(receptors),
      k_(o.running_hours),
      percentile_rank_(counts.percentile_rank),
      facts_(facts),
      hourly_(receptors, o.hourly ? o.hourly_rank : 0),
      running_(receptors, o.running ? o.running_rank : 0),
      nonoverlapping_(receptors, o.nonoverlapping ? std::size_t{o.running_rank} * (2 * k_ - 1) : 0),
      daily_max_(receptors, o.daily_max_running ? o.daily_max_rank : 0),
      daily_(receptors, o.daily ? std::max<std::size_t>(o.daily_rank, percentile_rank_) : 0),
      ring_(o.running || o.nonoverlapping || o.daily_max_running || o.daily_max_threshold
                ? receptors * k_
                : 0,
            0.0f),
      day_sum_(receptors, 0.0),
      day_max_(receptors, 0.0),
      day_has_max_(receptors, 0),
      period_sum_(receptors, 0.0),
      hours_above_(receptors, 0),
      days_above_(receptors, 0),
      max_days_above_(receptors, 0) {}

// Sums the window afresh from the ring, so no rounding error is carried from one window to the
// next. The divisor is the number of computed hours: 6, not 8, when two of eight are missing. Call
// it only for an hour whose window is valid and already stored in the ring.
double Summaries::window_average(std::size_t r, std::size_t hour) const {
  double sum = 0;
  // The comparison keeps the unsigned subtraction from wrapping near the start: with k = 8, hour
  // 10 starts at 3 and hour 3 at 0.
  for (std::size_t q = hour + 1 >= k_ ? hour + 1 - k_ : 0; q <= hour; ++q)  // oldest first
    if (facts_[q].computed) sum += static_cast<double>(ring_[r * k_ + q % k_]);
  return sum / static_cast<double>(facts_[hour].window_valid);
}

// Every hour of the period must be fed once per receptor, in order, including hours not computed:
// those still overwrite a ring slot and may close a window or a day. It writes only state
// belonging to receptor r.
void Summaries::feed(std::size_t r, std::size_t hour, float total) {
  const HourFacts &f = facts_[hour];
  const StatisticsOptions &o = options_;
  const int64_t when = static_cast<int64_t>(hour);
  if (f.computed) {
    const auto value = static_cast<double>(total);
    hourly_.add(r, {value, when});
    period_sum_[r] += value;
    day_sum_[r] += value;
    if (o.hourly_threshold && value > *o.hourly_threshold) ++hours_above_[r];
  }
  if (!ring_.empty()) {
    // Overwrites the hour k back, which has just left the window, and must precede the averaging
    // below, which reads this slot.
    ring_[r * k_ + hour % k_] = f.computed ? total : 0.0f;
    if (f.window_ends) {
      const Ranked window{window_average(r, hour), when};
      running_.add(r, window);
      nonoverlapping_.add(r, window);
      // The flag lets the day's first window replace the 0 left by the reset; after that a window
      // must rank above the maximum so far.
      if (!day_has_max_[r] || ranks_above(window, {day_max_[r], -1})) day_max_[r] = window.value;
      day_has_max_[r] = 1;
    }
  }
  if (f.day_ends) {
    if (f.day_valid) {
      // Divides by the day's computed hours, not by 24. The entry is dated by day number, unlike
      // the hourly and window entries, which carry an hour.
      const double average = day_sum_[r] / static_cast<double>(f.day_valid_hours);
      daily_.add(r, {average, f.day});
      if (o.daily_threshold && average > *o.daily_threshold) ++days_above_[r];
    }
    // A valid daily maximum implies that at least one window ended in the day, so day_max_ holds a
    // real average whenever the ring is in use.
    if (f.day_max_valid) {
      daily_max_.add(r, {day_max_[r], f.day});
      if (o.daily_max_threshold && day_max_[r] > *o.daily_max_threshold) ++max_days_above_[r];
    }
    // Done for invalid days as well, so that nothing leaks into the next day.
    day_sum_[r] = 0, day_max_[r] = 0, day_has_max_[r] = 0;
  }
}

// Call after the last hour has been fed. Columns are matched to values by position alone, so a
// statistic added or moved here needs the same change in time_series_statistic_columns(), under
// the same condition.
std::vector<StatisticColumn> Summaries::finish(const TimeSeriesCounts &counts) const {
  // The columns in time_series_statistic_columns() order, filled one by one.
  std::vector<StatisticColumn> out = time_series_statistic_columns(options_);
  auto next = out.begin();
  auto fill = [&](std::size_t used, auto &&value_of) {
    StatisticColumn &c = *next++;
    c.used = used;
    for (std::size_t r = 0; r < receptors_; ++r) {
      const std::optional<Ranked> e = value_of(r);
      // A missing value is stored as 0 with exists false, so a reader must check exists to tell it
      // from a true zero.
      c.value.push_back(e ? e->value : 0.0);
      c.exists.push_back(e.has_value());
      c.when.push_back(e && c.time != StatisticColumn::Time::none ? e->when : -1);
    }
  };
  auto ranked = [&](const TopValues &top, std::size_t n, std::size_t used) {
    fill(used, [&](std::size_t r) { return top.nth(r, n); });
  };
  auto both = [&](const TopValues &top, unsigned rank, std::size_t used) {
    ranked(top, 1, used);
    // Rank 1 is already the maximum, so it gets no second column; the column builder applies the
    // same test.
    if (rank > 1) ranked(top, rank, used);
  };
  auto count = [&](const std::vector<uint32_t> &counter, std::size_t used) {
    // A counter has a value even when nothing was exceeded, so its column exists with 0 and no
    // date.
    fill(used, [&](std::size_t r) { return std::optional<Ranked>({double(counter[r]), -1}); });
  };
  const StatisticsOptions &o = options_;
  if (o.hourly) both(hourly_, o.hourly_rank, counts.computed);
  if (o.running) both(running_, o.running_rank, counts.windows);
  if (o.nonoverlapping)
    fill(counts.windows, [&](std::size_t r) {
      return nth_nonoverlapping(nonoverlapping_.sorted(r), k_, o.running_rank);
    });
  if (o.daily_max_running) both(daily_max_, o.daily_max_rank, counts.max_days);
  if (o.daily) {
    // The percentile's value, dated by the earliest day with it: equal values
    // rank earlier first, so that day is among the highest kept.
    fill(counts.days, [&](std::size_t r) -> std::optional<Ranked> {
      const std::vector<Ranked> top = daily_.sorted(r);
      // Rank 0 means the period had no valid day.
      if (percentile_rank_ == 0 || top.size() < percentile_rank_) return std::nullopt;
      Ranked e = top[percentile_rank_ - 1];
      for (const Ranked &t : top)
        if (t.value == e.value && t.when < e.when) e.when = t.when;
      return e;
    });
    // One column whatever the rank, since the builder adds either max_daily or a rank column here.
    ranked(daily_, o.daily_rank, counts.days);
  }
  if (o.mean)
    fill(counts.computed, [&](std::size_t r) -> std::optional<Ranked> {
      // A valid mean has at least one computed hour, which also keeps the division below defined.
      if (!counts.mean_valid) return std::nullopt;
      return Ranked{period_sum_[r] / static_cast<double>(counts.computed), -1};
    });
  if (o.hourly_threshold) count(hours_above_, counts.computed);
  if (o.daily_threshold) count(days_above_, counts.days);
  if (o.daily_max_threshold) count(max_days_above_, counts.max_days);
  return out;
}

}  // namespace time_series

// Describes the output from the options alone, without running anything. The order of the blocks
// is the order in which Summaries::finish fills the values.
std::vector<StatisticColumn> time_series_statistic_columns(const StatisticsOptions &o) {
  using Time = StatisticColumn::Time;
  std::vector<StatisticColumn> out;
  const std::size_t window_hours = time_series::required_hours(o.completeness, o.running_hours),
                    day_hours = time_series::required_hours(o.completeness, 24);
  const std::string hours_rule = "every computed hour",
                    window_rule = fmt::format("windows with at least {} of their {} hours computed",
                                              window_hours, o.running_hours),
                    day_rule =
                        fmt::format("days with at least {} of their 24 hours computed", day_hours),
                    day_max_rule = fmt::format(
                        "days in which at least {} of the 24 windows ending are valid "
                        "(at least {} of their {} hours computed)",
                        day_hours, window_hours, o.running_hours),
                    period_rule = fmt::format(
                        "the period's computed hours, when at least {} percent of its "
                        "hours are computed",
                        o.completeness);
  // add copies the text this points to at the moment of the call, so it must be set before the
  // columns it applies to.
  const std::string *rule = &hours_rule;
  auto add = [&](std::string name, std::string description, Time time, const char *counted) {
    StatisticColumn c;
    c.name = std::move(name), c.description = std::move(description), c.time = time,
    c.counted = counted;
    c.units = "ug/m3", c.rule = *rule;
    out.push_back(std::move(c));
  };
  auto both = [&](unsigned rank, const std::string &suffix, const std::string &what, Time time,
                  const char *counted) {
    add("max_" + suffix, "highest " + what, time, counted);
    if (rank > 1)
      add(fmt::format("rank{}_{}", rank, suffix),
          fmt::format("{} highest {}", time_series::ordinal(rank), what), time, counted);
  };
  const std::string k = fmt::format("{}h", o.running_hours);
  const std::string running = fmt::format("running {}-hour average", o.running_hours);
  if (o.hourly) {
    both(o.hourly_rank, "1h", "1-hour value", Time::hour, "hours");
    // Marks every column present so far, so it must stay ahead of the other statistics.
    for (StatisticColumn &c : out) c.single = true;
  }
  rule = &window_rule;
  if (o.running)
    both(o.running_rank, k, running + " (named by its last hour)", Time::hour, "windows");
  if (o.nonoverlapping)
    add(fmt::format("rank{}_{}_nonoverlap", o.running_rank, k),
        fmt::format(
            "{} highest {} sharing no hour with a higher-ranked one (named by its last hour)",
            time_series::ordinal(o.running_rank), running),
        Time::hour, "windows");
  rule = &day_max_rule;
  if (o.daily_max_running)
    both(o.daily_max_rank, "daily_max_" + k,
         "daily maximum " + running + " (each assigned to the day it ends in)", Time::day, "days");
  rule = &day_rule;
  if (o.daily) {
    const double p = o.daily_percentile;
    const bool nearest = o.percentile_method == PercentileMethod::nearest_rank;
    // A percentile of 98 gives "p98_daily" and "98th", 99.9 gives "p99_9_daily" and "99.9th".
    add(fmt::format("p{}_daily", time_series::number_name(p)),
        fmt::format("{} percentile of the daily averages ({})",
                    p == std::floor(p) ? time_series::ordinal(static_cast<unsigned>(p))
                                       : fmt::format("{}th", p),
                    nearest ? "nearest rank" : "rank from the highest"),
        Time::day, "days");
    if (o.daily_rank > 1)
      add(fmt::format("rank{}_daily", o.daily_rank),
          fmt::format("{} highest daily average", time_series::ordinal(o.daily_rank)), Time::day,
          "days");
    else add("max_daily", "highest daily average", Time::day, "days");
  }
  rule = &period_rule;
  if (o.mean) add("mean", "mean over the period", Time::none, "hours");
  auto count = [&](const std::string &name, const std::string &description, const char *counted,
                   const std::string &of) {
    rule = &of;
    add(name, description, Time::none, counted);
    // Overrides the concentration units that add has just set: the value is a number of hours or
    // days.
    out.back().count = true, out.back().units = counted;
  };
  if (o.hourly_threshold)
    count(fmt::format("hours_above_{}_1h", time_series::number_name(*o.hourly_threshold)),
          fmt::format("number of hours above {} ug/m3", *o.hourly_threshold), "hours", hours_rule);
  if (o.daily_threshold)
    count(fmt::format("days_above_{}_daily", time_series::number_name(*o.daily_threshold)),
          fmt::format("number of days whose average is above {} ug/m3", *o.daily_threshold), "days",
          day_rule);
  // With a threshold of 120 and 8-hour windows the name is "days_above_120_daily_max_8h".
  if (o.daily_max_threshold)
    count(fmt::format("days_above_{}_daily_max_{}",
                      time_series::number_name(*o.daily_max_threshold), k),
          fmt::format("number of days whose maximum {} is above {} ug/m3", running,
                      *o.daily_max_threshold),
          "days", day_max_rule);
  return out;
}

}  // namespace vornel::study
