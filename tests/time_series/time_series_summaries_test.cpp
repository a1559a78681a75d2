// The running summaries on series whose statistics are known by hand: exact
// small integers in, so every average and percentile is exact too.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "study/time_series/time_series_summaries.h"
#include "study/time_series/time_series_time.h"

namespace vornel::study {
namespace {

const int64_t jan1 = time_series::days_from_civil(2023, 1, 1) * 24;  // 2023-01-01T00:00

TimeSeriesPlan plan_of(std::size_t hours, StatisticsOptions options = {}) {
  TimeSeriesPlan plan;
  plan.first_hour = jan1;
  plan.state.assign(hours, HourState::computed);
  plan.condition.assign(hours, 0);
  plan.statistics = options;
  return plan;
}

// Runs one receptor through the summaries with value(hour) per hour.
struct Outcome {
  TimeSeriesCounts counts;
  std::vector<StatisticColumn> columns;
  const StatisticColumn &operator[](const std::string &name) const {
    for (const auto &c : columns)
      if (c.name == name) return c;
    throw std::out_of_range(name);
  }
};
template <class Value>
Outcome run(const TimeSeriesPlan &plan, Value value) {
  Outcome r;
  const auto facts = time_series::hour_facts(plan, r.counts);
  time_series::Summaries s(plan.statistics, 1, facts, r.counts);
  for (std::size_t p = 0; p < plan.hour_count(); ++p) s.feed(0, p, static_cast<float>(value(p)));
  r.columns = s.finish(r.counts);
  return r;
}

void expect(const StatisticColumn &c, double value, int64_t when) {
  EXPECT_TRUE(c.exists[0]) << c.name;
  EXPECT_EQ(std::bit_cast<uint64_t>(c.value[0]), std::bit_cast<uint64_t>(value))
      << c.name << ": " << c.value[0] << " expected " << value;
  EXPECT_EQ(c.when[0], when) << c.name;
}

TEST(TimeSeriesYear, ConstantWithOneSpike) {
  // 10 every hour of 2023, 100 at 2023-02-11T16:00 (hour 1000).
  StatisticsOptions o;
  const Outcome r = run(plan_of(8760, o), [](std::size_t p) { return p == 1000 ? 100 : 10; });
  EXPECT_EQ(r.counts.computed, 8760u);
  EXPECT_EQ(r.counts.days, 365u);
  EXPECT_EQ(r.counts.windows,
            8755u);  // from 05:00 on 1 January: 6 of 8 hours, two before the period
  expect(r["max_1h"], 100, 1000);
  expect(r["rank2_1h"], 10, 0);                     // equal values: the earliest
  expect(r["max_8h"], (7 * 10 + 100) / 8.0, 1000);  // the 8 windows holding the spike tie
  expect(r["rank2_8h"], 21.25, 1001);
  // 364 days of 10 and one of 330 / 24: the 358th smallest of 365 is 10.
  expect(r["p98_daily"], 10, 0);
  expect(r["rank2_daily"], 10, 0);
  expect(r["mean"], 87690.0 / 8760.0, -1);
  EXPECT_EQ(time_series_day_text(plan_of(1), 41), "2023-02-11");
  EXPECT_EQ(time_series_hour_text(plan_of(1), 1000), "2023-02-11T16:00");

  o.daily_percentile = 99.9;  // ceil(364.635) = 365: the highest day
  o.daily_rank = 1;
  const Outcome top = run(plan_of(8760, o), [](std::size_t p) { return p == 1000 ? 100 : 10; });
  expect(top["p99_9_daily"], 13.75, 41);
  expect(top["max_daily"], 13.75, 41);
}

TEST(TimeSeriesYear, DailyCycle) {
  // 1 to 24 by hour of day, every day: the evening peak ranks first on the
  // first day and second on the second.
  const Outcome r = run(plan_of(8760), [](std::size_t p) { return double(p % 24 + 1); });
  expect(r["max_1h"], 24, 23);
  expect(r["rank2_1h"], 24, 47);
  expect(r["max_8h"], (17 + 18 + 19 + 20 + 21 + 22 + 23 + 24) / 8.0, 23);
  expect(r["rank2_8h"], 20.5, 47);
  expect(r["p98_daily"], 12.5, 0);
  expect(r["rank2_daily"], 12.5, 1);
  expect(r["mean"], 12.5, -1);
}

// Ten days, each constant: 5 1 4 1 3 9 2 6 5 3.
struct PercentileCase {
  double percentile;
  double value;
  int64_t day;
  PercentileMethod method = PercentileMethod::nearest_rank;
};
class DailyPercentile : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(DailyPercentile, NearestRank) {
  const double days[] = {5, 1, 4, 1, 3, 9, 2, 6, 5, 3};
  StatisticsOptions o;
  o.daily_percentile = GetParam().percentile;
  o.percentile_method = GetParam().method;
  const Outcome r = run(plan_of(240, o), [&](std::size_t p) { return days[p / 24]; });
  const StatisticColumn &c = r.columns[4];
  ASSERT_TRUE(c.name.starts_with("p")) << c.name;
  expect(c, GetParam().value, GetParam().day);
}

// Sorted: 1 1 2 3 3 4 5 5 6 9; nearest rank: the ceil(p/100 * 10)-th smallest;
// from the highest: the ceil(10 (100 - p) / 100)-th highest; the earliest day with the value.
constexpr auto from_highest = PercentileMethod::rank_from_highest;
INSTANTIATE_TEST_SUITE_P(
    TenDays, DailyPercentile,
    ::testing::Values(PercentileCase{10, 1, 1}, PercentileCase{11, 1, 1}, PercentileCase{35, 3, 4},
                      PercentileCase{50, 3, 4}, PercentileCase{51, 4, 2}, PercentileCase{90, 6, 7},
                      PercentileCase{98, 9, 5}, PercentileCase{100, 9, 5},
                      PercentileCase{0.5, 1, 1},
                      PercentileCase{90, 9, 5, from_highest},     // 1st highest
                      PercentileCase{89.9, 6, 7, from_highest},   // 2nd
                      PercentileCase{50, 4, 2, from_highest},     // 5th: 9 6 5 5 4
                      PercentileCase{100, 9, 5, from_highest},    // at least 1
                      PercentileCase{0.5, 1, 1, from_highest}));  // 10th

TEST(TimeSeriesRank, NthHighestWithTies) {
  const double days[] = {5, 1, 4, 1, 3, 9, 2, 6, 5, 3};
  struct Case {
    unsigned rank;
    double value;
    int64_t day;
  };
  for (const Case k : {Case{2, 6, 7}, Case{3, 5, 0}, Case{4, 5, 8}, Case{10, 1, 3}}) {
    StatisticsOptions o;
    o.daily_rank = k.rank;
    const Outcome r = run(plan_of(240, o), [&](std::size_t p) { return days[p / 24]; });
    expect(r[fmt::format("rank{}_daily", k.rank)], k.value, k.day);
  }
  StatisticsOptions o;
  o.daily_rank = 11;  // more than there are days
  const Outcome r = run(plan_of(240, o), [&](std::size_t p) { return days[p / 24]; });
  EXPECT_FALSE(r["rank11_daily"].exists[0]);
  EXPECT_EQ(r["rank11_daily"].when[0], -1);

  // 1-hour values 3 7 7 2 7: the 3rd highest is the third 7.
  o = {};
  o.hourly_rank = 3;
  const double hours[] = {3, 7, 7, 2, 7};
  const Outcome h = run(plan_of(5, o), [&](std::size_t p) { return hours[p]; });
  expect(h["max_1h"], 7, 1);
  expect(h["rank3_1h"], 7, 4);
}

// The completeness rule at its boundary: 75 percent is 18 of 24 and 6 of 8.
TEST(TimeSeriesCompleteness, Boundary) {
  struct Case {
    std::size_t hours, valid;
    bool day, window;
  };
  for (const Case k : {Case{24, 17, false, true}, Case{24, 18, true, true},
                       Case{8, 5, false, false}, Case{8, 6, false, true}}) {
    TimeSeriesPlan plan = plan_of(k.hours);
    for (std::size_t p = k.valid; p < k.hours; ++p)
      plan.state[p] = HourState::calm, plan.condition[p] = -1;
    const Outcome r = run(plan, [](std::size_t p) { return double(p); });
    SCOPED_TRACE(fmt::format("{} of {}", k.valid, k.hours));
    EXPECT_EQ(r.counts.required_window, 6u);
    EXPECT_EQ(r.counts.required_day, 18u);
    EXPECT_EQ(r.counts.days, k.day ? 1u : 0u);
    EXPECT_EQ(r["p98_daily"].exists[0], k.day);
    EXPECT_EQ(r.counts.windows > 0, k.window);
    EXPECT_EQ(r["max_8h"].exists[0], k.window);
    if (k.hours == 8) {  // windows ending at 5, 6, 7 hold the same 6 hours; the period mean too
      EXPECT_EQ(r.counts.mean_valid, k.window);
      if (k.window) expect(r["max_8h"], (0 + 1 + 2 + 3 + 4 + 5) / 6.0, 5);
    }
  }
  // A day cut by the start of the period: its hours before it are missing.
  TimeSeriesPlan plan = plan_of(30);
  plan.first_hour = jan1 + 6;  // 06:00: 18 hours of the first day
  const Outcome r = run(plan, [](std::size_t) { return 1.0; });
  EXPECT_EQ(r.counts.days_in_period, 2u);
  EXPECT_EQ(r.counts.days, 1u);
}

// The counts the rules need, exactly from the decimal percentage.
TEST(TimeSeriesCompleteness, ExactFromTheDecimalPercentage) {
  struct Case {
    double percent;
    std::size_t hours, required;
  };
  for (const Case k :
       {Case{64.4, 250, 161}, Case{75, 8, 6}, Case{75, 24, 18}, Case{75, 250, 188}, Case{70, 10, 7},
        Case{0.1, 1000, 1}, Case{0.1, 1001, 2}, Case{100, 8760, 8760}, Case{1e-300, 8760, 1},
        Case{33.3, 3, 1}, Case{12.5, 8, 1}, Case{12.5, 9, 2}})
    EXPECT_EQ(time_series::required_hours(k.percent, k.hours), k.required)
        << k.percent << " of " << k.hours;
  // The 98th percentile's rank from the highest, by both methods.
  struct Rank {
    double percent;
    std::size_t n, nearest, from_highest;
  };
  for (const Rank k :
       {Rank{98, 50, 2, 1}, Rank{98, 51, 2, 2}, Rank{98, 100, 3, 2}, Rank{98, 101, 3, 3},
        Rank{98, 350, 8, 7}, Rank{98, 351, 8, 8}, Rank{98, 365, 8, 8}, Rank{98, 366, 8, 8},
        Rank{98, 1, 1, 1}, Rank{50, 10, 6, 5}, Rank{99.9, 365, 1, 1}, Rank{98, 0, 0, 0},
        Rank{1e-31, 365, 365, 365}, Rank{1e-300, 2, 2, 2}}) {
    EXPECT_EQ(
        time_series::percentile_rank_from_highest(k.percent, PercentileMethod::nearest_rank, k.n),
        k.nearest)
        << k.percent << " of " << k.n;
    EXPECT_EQ(time_series::percentile_rank_from_highest(k.percent,
                                                        PercentileMethod::rank_from_highest, k.n),
              k.from_highest)
        << k.percent << " of " << k.n;
  }
}

// Running 3-hour windows with ties and missing hours, 60 percent (2 of 3):
//   hour   0 1 2 3 4 5 6 7 8 9 10 11 12
//   value  3 9 3 3 9 3 - 6 6 6  -  -  20      (- a calm)
// The window ending at 1 holds hours 0 and 1 of the period (the hour before
// it is missing): 6.  Windows ending at 2 to 5 are 5, at 6 (9, 3) 6, at 7
// (3, 6) 4.5, at 8 to 10 6; those ending at 0, 11 and 12 hold one valid hour,
// too few.  Highest first: 6@1 6@6 6@8 6@9 6@10 5@2 5@3 5@4 5@5 4.5@7.
// Overlapping, the 3rd is 6@8 (sharing hours 6 and 7 with 6@6); sharing no
// hour, the picks are 6@1, 6@6, 6@9 (5@4, three hours from 6@1, shares hour
// 5 with 6@6) and then none.
TEST(TimeSeriesRunning, NonOverlappingRanks) {
  const double values[] = {3, 9, 3, 3, 9, 3, 0, 6, 6, 6, 0, 0, 20};
  struct Case {
    unsigned rank;
    bool exists;
    double value;
    int64_t when;
  };
  for (const Case k :
       {Case{1, true, 6, 1}, Case{2, true, 6, 6}, Case{3, true, 6, 9}, Case{4, false, 0, -1}}) {
    SCOPED_TRACE(k.rank);
    StatisticsOptions o;
    o.running_hours = 3, o.running_rank = k.rank, o.nonoverlapping = true, o.completeness = 60;
    TimeSeriesPlan plan = plan_of(13, o);
    for (std::size_t p : {6, 10, 11}) plan.state[p] = HourState::calm, plan.condition[p] = -1;
    const Outcome r = run(plan, [&](std::size_t p) { return values[p]; });
    EXPECT_EQ(r.counts.windows, 10u);
    expect(r["max_3h"], 6, 1);
    if (k.rank > 1)
      expect(r[fmt::format("rank{}_3h", k.rank)], 6, k.rank == 2 ? 6 : k.rank == 3 ? 8 : 9);
    const StatisticColumn &c = r[fmt::format("rank{}_3h_nonoverlap", k.rank)];
    if (k.exists) expect(c, k.value, k.when);
    else EXPECT_FALSE(c.exists[0]);
  }
}

// A period that starts at midnight: its first day's windows ending at 00:00
// to 06:00 reach back before the period, whose hours are missing, as they are
// for a day.  With 30 from 00:00 to 05:00 and 1 after, 75 percent (6 of 8):
// the window ending at 05:00 holds six valid hours of 30, the one ending at
// 04:00 only five; 2 January is 1 throughout.  19 of the first day's 24
// windows are valid, enough (18) for its daily maximum.
TEST(TimeSeriesRunning, WindowsReachingBeforeThePeriodCountThoseHoursAsMissing) {
  StatisticsOptions o;
  o.daily_max_running = true, o.daily_max_rank = 2, o.daily_max_threshold = 20;
  const Outcome r = run(plan_of(48, o), [](std::size_t p) { return p <= 5 ? 30 : 1; });
  EXPECT_EQ(r.counts.windows, 43u);
  EXPECT_EQ(r.counts.max_days, 2u);
  expect(r["max_8h"], 30, 5);
  expect(r["rank2_8h"], (6 * 30 + 1) / 7.0, 6);
  expect(r["max_daily_max_8h"], 30, 0);
  expect(r["rank2_daily_max_8h"], 1, 1);
  expect(r["days_above_20_daily_max_8h"], 1, -1);
}

// Daily maximum running 2-hour averages and exceedance counts over 52 hours
// from 20:00 on 1 January (1 everywhere unless said):
// - day 0 (4 hours, 3 windows: too few of 24) has 50 at 20:00 and 21:00;
// - 2 January: 9 at 23:00 the day before and at 00:00, so its highest window
//   (9) ends at 00:00 and is the day's, calms 06:00 to 08:00 leave 20 of its
//   24 windows valid; its average is 29 / 21;
// - 3 January: 7 at 02:00, 03:00, 12:00 and 13:00 (two windows of 7, equal);
//   its average is 48 / 24 = 2.
TEST(TimeSeriesDaily, MaximumRunningAverageAndExceedances) {
  StatisticsOptions o;
  o.running_hours = 2, o.daily_max_running = true, o.daily_max_rank = 2;
  o.hourly_threshold = 9, o.daily_threshold = 1.5, o.daily_max_threshold = 7;
  TimeSeriesPlan plan = plan_of(52, o);
  plan.first_hour = jan1 + 20;
  for (std::size_t p : {10, 11, 12}) plan.state[p] = HourState::calm, plan.condition[p] = -1;
  const Outcome r = run(plan, [](std::size_t p) {
    return p <= 1 ? 50 : p == 3 || p == 4 ? 9 : p == 30 || p == 31 || p == 40 || p == 41 ? 7 : 1;
  });
  EXPECT_EQ(r.counts.days_in_period, 3u);
  EXPECT_EQ(r.counts.max_days, 2u);
  EXPECT_EQ(r.counts.days, 2u);
  expect(r["max_daily_max_2h"], 9, 1);
  expect(r["rank2_daily_max_2h"], 7, 2);
  expect(r["p98_daily"], 2, 2);
  expect(r["rank2_daily"], 29.0 / 21.0, 1);
  expect(r["hours_above_9_1h"], 2, -1);           // the two 50s; 9 is not above 9
  expect(r["days_above_1_5_daily"], 1, -1);       // 3 January only
  expect(r["days_above_7_daily_max_2h"], 1, -1);  // 2 January; 7 is not above 7
  EXPECT_TRUE(r["hours_above_9_1h"].count);
  EXPECT_EQ(r["hours_above_9_1h"].used, 49u);
}

// A long random series with ties, missing hours and days cut by the period,
// every statistic against a plain recomputation: all values kept, sorted.
TEST(TimeSeriesRandom, EveryStatisticAgainstAPlainRecomputation) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    StatisticsOptions o;
    o.hourly_rank = 1 + static_cast<unsigned>(random() % 30);
    o.running_hours = 2 + static_cast<unsigned>(random() % 23);
    o.running_rank = 1 + static_cast<unsigned>(random() % 6);
    o.nonoverlapping = o.daily_max_running = true;
    o.daily_max_rank = 1 + static_cast<unsigned>(random() % 10);
    o.daily_rank = 1 + static_cast<unsigned>(random() % 20);
    o.daily_percentile = round % 2 ? 98 : 90;
    o.percentile_method =
        round % 3 ? PercentileMethod::nearest_rank : PercentileMethod::rank_from_highest;
    o.completeness = round % 2 ? 75 : 50;
    o.hourly_threshold = 12, o.daily_threshold = 8.5, o.daily_max_threshold = 10;
    const std::size_t hours = 24 * 60 + static_cast<std::size_t>(random() % 48);
    TimeSeriesPlan plan = plan_of(hours, o);
    plan.first_hour = jan1 + static_cast<int64_t>(random() % 24);
    std::vector<float> value(hours);
    for (std::size_t p = 0; p < hours; ++p) {
      // Small integers tie often; now and then a fraction; gaps of up to a day.
      value[p] = random() % 4 ? float(random() % 16) : float(random() % 1000) / 64.0f;
      if (random() % 9 == 0 || (p / 24) % 13 == 5)
        plan.state[p] = HourState::calm, plan.condition[p] = -1;
    }
    const Outcome r = run(plan, [&](std::size_t p) { return value[p]; });
    const std::size_t k = o.running_hours;
    const std::size_t need_window = (std::size_t(o.completeness) * k + 99) / 100;
    const std::size_t need_day = (std::size_t(o.completeness) * 24 + 99) / 100;
    auto valid = [&](std::size_t p) { return plan.state[p] == HourState::computed; };

    // Every value of each kind, kept whole.
    std::vector<time_series::Ranked> hourly, windows, day_averages, day_maxima;
    std::size_t hours_above = 0, days_above = 0, max_days_above = 0;
    for (std::size_t p = 0; p < hours; ++p)
      if (valid(p)) {
        hourly.push_back({double(value[p]), int64_t(p)});
        hours_above += value[p] > 12;
      }
    std::vector<double> window_at(hours, -1);        // -1: no valid window ends there
    for (std::size_t end = 0; end < hours; ++end) {  // hours before the period are missing
      double sum = 0;
      std::size_t n = 0;
      for (std::size_t q = end + 1 >= k ? end + 1 - k : 0; q <= end; ++q)
        if (valid(q)) sum += value[q], ++n;
      if (n >= need_window)
        window_at[end] = sum / double(n), windows.push_back({sum / double(n), int64_t(end)});
    }
    const int64_t first_day = time_series::day_of_hour(plan.first_hour);
    for (int64_t day = 0;; ++day) {
      double sum = 0, best = -1;
      std::size_t n = 0, in_period = 0, with_window = 0;
      for (std::size_t p = 0; p < hours; ++p) {
        if (time_series::day_of_hour(plan.first_hour + int64_t(p)) - first_day != day) continue;
        ++in_period;
        if (valid(p)) sum += value[p], ++n;
        if (window_at[p] >= 0) ++with_window, best = std::max(best, window_at[p]);
      }
      if (!in_period) break;
      if (n >= need_day)
        day_averages.push_back({sum / double(n), day}), days_above += sum / double(n) > 8.5;
      if (with_window >= need_day) day_maxima.push_back({best, day}), max_days_above += best > 10;
    }
    for (auto *list : {&hourly, &windows, &day_averages, &day_maxima})
      std::stable_sort(list->begin(), list->end(),
                       [](const time_series::Ranked &a, const time_series::Ranked &b) {
                         return a.value > b.value;  // stable: equal values stay in time order
                       });
    auto nth = [](const std::vector<time_series::Ranked> &list, std::size_t n) {
      return n <= list.size() ? std::optional(list[n - 1]) : std::nullopt;
    };
    auto check = [&](const char *name, std::optional<time_series::Ranked> want, bool dated = true) {
      const StatisticColumn &c = r[name];
      ASSERT_EQ(c.exists[0], want.has_value()) << name;
      if (!want) return;
      EXPECT_EQ(std::bit_cast<uint64_t>(c.value[0]), std::bit_cast<uint64_t>(want->value)) << name;
      if (dated) {
        EXPECT_EQ(c.when[0], want->when) << name;
      }
    };
    check("max_1h", nth(hourly, 1));
    if (o.hourly_rank > 1)
      check(fmt::format("rank{}_1h", o.hourly_rank).c_str(), nth(hourly, o.hourly_rank));
    check(fmt::format("max_{}h", k).c_str(), nth(windows, 1));
    if (o.running_rank > 1)
      check(fmt::format("rank{}_{}h", o.running_rank, k).c_str(), nth(windows, o.running_rank));
    // Non-overlapping: pick greedily from the whole list.
    std::vector<time_series::Ranked> picks;
    for (const time_series::Ranked &w : windows)
      if (std::none_of(picks.begin(), picks.end(), [&](const time_series::Ranked &q) {
            return std::abs(q.when - w.when) < int64_t(k);
          }))
        picks.push_back(w);
    check(fmt::format("rank{}_{}h_nonoverlap", o.running_rank, k).c_str(),
          nth(picks, o.running_rank));
    check(fmt::format("max_daily_max_{}h", k).c_str(), nth(day_maxima, 1));
    if (o.daily_max_rank > 1)
      check(fmt::format("rank{}_daily_max_{}h", o.daily_max_rank, k).c_str(),
            nth(day_maxima, o.daily_max_rank));
    // The percentile, ascending by the written formulas, in integers.
    const std::size_t n = day_averages.size(), p = std::size_t(o.daily_percentile);
    std::vector<double> ascending;
    for (const auto &d : day_averages) ascending.push_back(d.value);
    std::sort(ascending.begin(), ascending.end());
    std::optional<time_series::Ranked> percentile;
    if (n) {
      const std::size_t rank = o.percentile_method == PercentileMethod::nearest_rank
                                   ? std::max<std::size_t>(1, (p * n + 99) / 100)
                                   : n + 1 - std::max<std::size_t>(1, ((100 - p) * n + 99) / 100);
      const double v = ascending[rank - 1];
      int64_t day = -1;
      for (const auto &d : day_averages)
        if (d.value == v && (day < 0 || d.when < day)) day = d.when;
      percentile = time_series::Ranked{v, day};
    }
    check(fmt::format("p{}_daily", p).c_str(), percentile);
    check(o.daily_rank > 1 ? fmt::format("rank{}_daily", o.daily_rank).c_str() : "max_daily",
          nth(day_averages, o.daily_rank));
    check("hours_above_12_1h", time_series::Ranked{double(hours_above), -1});
    check("days_above_8_5_daily", time_series::Ranked{double(days_above), -1});
    check(fmt::format("days_above_10_daily_max_{}h", k).c_str(),
          time_series::Ranked{double(max_days_above), -1});
    EXPECT_EQ(r.counts.windows, windows.size());
    EXPECT_EQ(r.counts.days, day_averages.size());
    EXPECT_EQ(r.counts.max_days, day_maxima.size());
  }
}

TEST(TimeSeriesTime, Formats) {
  struct Case {
    const char *text;
    bool ok;
    int64_t hour;
    const char *zone;
  };
  const int64_t h = jan1 + 15;
  for (const Case k :
       {Case{"2023-01-01T15:00", true, h, ""}, Case{"2023-01-01 15", true, h, ""},
        Case{"2023/01/01 15:00:00", true, h, ""}, Case{"2023-01-01T15:00Z", true, h, "Z"},
        Case{"2023-01-01T15:00+01:00", true, h, "+01:00"},
        Case{"2023-01-01 15:00 CET", true, h, " CET"},
        Case{" 2023-01-01T15:00-0500 ", true, h, "-0500"}, Case{"2023-01-01T15:30", false, 0, ""},
        Case{"2023-02-29T01:00", false, 0, ""},
        Case{"2024-02-29T01:00", true, time_series::days_from_civil(2024, 2, 29) * 24 + 1, ""},
        Case{"2023-01-01T24:00", false, 0, ""}, Case{"2023-01-01", false, 0, ""},
        Case{"01/02/2023 15:00", false, 0, ""}, Case{"2023-01-01T15:00+1", false, 0, ""},
        Case{"yesterday", false, 0, ""}}) {
    time_series::HourTime t;
    std::string error;
    EXPECT_EQ(time_series::parse_hour(k.text, t, error), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(t.hour, k.hour) << k.text;
      EXPECT_EQ(t.zone, k.zone) << k.text;
    } else {
      EXPECT_FALSE(error.empty()) << k.text;
    }
  }
  EXPECT_EQ(time_series::format_hour(h, "+01:00"), "2023-01-01T15:00+01:00");

  // Hours named by their end: 01 to 24, 00:00 as the end of the day before.
  using time_series::HourLabel;
  for (const Case k :
       {Case{"2023-01-01T24:00", true, jan1 + 23, ""}, Case{"2023-01-01T01:00", true, jan1, ""},
        Case{"2023-01-01T00:00", true, jan1 - 1, ""}, Case{"2023-01-01T25:00", false, 0, ""}}) {
    time_series::HourTime t;
    std::string error;
    EXPECT_EQ(time_series::parse_hour(k.text, t, error, HourLabel::end), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(t.hour, k.hour) << k.text;
    }
  }
  EXPECT_EQ(time_series::format_hour(jan1 + 23, "", HourLabel::end), "2023-01-01T24:00");
  EXPECT_EQ(time_series::format_hour(jan1 + 24, "", HourLabel::end), "2023-01-02T01:00");

  // Numeric offsets, and the move to another.
  time_series::HourTime t;
  std::string error;
  ASSERT_TRUE(time_series::parse_hour("2023-01-01T15:00-05:30", t, error));
  EXPECT_EQ(t.offset, -330);
  EXPECT_EQ(time_series::to_zone(t, "+01:00", 60), time_series::ZoneFit::part_hour);
  ASSERT_TRUE(time_series::parse_hour("2023-03-26T03:00+02:00", t, error));
  EXPECT_EQ(time_series::to_zone(t, "+01:00", 60), time_series::ZoneFit::moved);
  EXPECT_EQ(time_series::format_hour(t.hour, t.zone), "2023-03-26T02:00+01:00");
  ASSERT_TRUE(time_series::parse_hour("2023-03-26T03:00 CEST", t, error));
  EXPECT_FALSE(t.offset);
  EXPECT_EQ(time_series::to_zone(t, " CET", std::nullopt), time_series::ZoneFit::label_differs);
  EXPECT_EQ(time_series::weekday_of_day(time_series::days_from_civil(2023, 1, 2)), 0u);  // a Monday
  EXPECT_EQ(time_series::weekday_of_day(time_series::days_from_civil(1969, 12, 28)),
            6u);  // a Sunday
}

}  // namespace
}  // namespace vornel::study
