// The running summaries on series whose statistics are known by hand: exact
// small integers in, so every average and percentile is exact too.
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "series/series_summaries.h"
#include "series/series_time.h"

namespace vornel::study {
namespace {

const int64_t jan1 = series::days_from_civil(2023, 1, 1) * 24;  // 2023-01-01T00:00

SeriesPlan plan_of(std::size_t hours, StatisticsOptions options = {}) {
  SeriesPlan plan;
  plan.first_hour = jan1;
  plan.state.assign(hours, HourState::computed);
  plan.condition.assign(hours, 0);
  plan.statistics = options;
  return plan;
}

// Runs one receptor through the summaries with value(hour) per hour.
struct Outcome {
  SeriesCounts counts;
  std::vector<StatisticColumn> columns;
  const StatisticColumn &operator[](const std::string &name) const {
    for (const auto &c : columns)
      if (c.name == name) return c;
    throw std::out_of_range(name);
  }
};
template <class Value>
Outcome run(const SeriesPlan &plan, Value value) {
  Outcome r;
  const auto facts = series::hour_facts(plan, r.counts);
  series::Summaries s(plan.statistics, 1, r.counts.days_in_period, facts);
  for (std::size_t p = 0; p < plan.hour_count(); ++p) s.feed(0, p, static_cast<float>(value(p)));
  r.columns = s.finish(r.counts);
  return r;
}

void expect(const StatisticColumn &c, double value, int64_t when) {
  EXPECT_EQ(std::bit_cast<uint64_t>(c.value[0]), std::bit_cast<uint64_t>(value))
      << c.name << ": " << c.value[0] << " expected " << value;
  EXPECT_EQ(c.when[0], when) << c.name;
}

TEST(SeriesYear, ConstantWithOneSpike) {
  // 10 every hour of 2023, 100 at 2023-02-11T16:00 (hour 1000).
  StatisticsOptions o;
  const Outcome r = run(plan_of(8760, o), [](std::size_t p) { return p == 1000 ? 100 : 10; });
  EXPECT_EQ(r.counts.computed, 8760u);
  EXPECT_EQ(r.counts.days, 365u);
  EXPECT_EQ(r.counts.windows, 8753u);
  expect(r["max_1h"], 100, 1000);
  expect(r["rank2_1h"], 10, 0);                  // equal values: the earliest
  expect(r["max_8h"], (7 * 10 + 100) / 8.0, 1000);  // the 8 windows holding the spike tie
  expect(r["rank2_8h"], 21.25, 1001);
  // 364 days of 10 and one of 330 / 24: the 358th smallest of 365 is 10.
  expect(r["p98_daily"], 10, 0);
  expect(r["rank2_daily"], 10, 0);
  expect(r["mean"], 87690.0 / 8760.0, -1);
  EXPECT_EQ(series_day_text(plan_of(1), 41), "2023-02-11");
  EXPECT_EQ(series_hour_text(plan_of(1), 1000), "2023-02-11T16:00");

  o.daily_percentile = 99.9;  // ceil(364.635) = 365: the highest day
  o.daily_rank = 1;
  const Outcome top = run(plan_of(8760, o), [](std::size_t p) { return p == 1000 ? 100 : 10; });
  expect(top["p99_9_daily"], 13.75, 41);
  expect(top["max_daily"], 13.75, 41);
}

TEST(SeriesYear, DailyCycle) {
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
};
class DailyPercentile : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(DailyPercentile, NearestRank) {
  const double days[] = {5, 1, 4, 1, 3, 9, 2, 6, 5, 3};
  StatisticsOptions o;
  o.daily_percentile = GetParam().percentile;
  const Outcome r = run(plan_of(240, o), [&](std::size_t p) { return days[p / 24]; });
  const StatisticColumn &c = r.columns[4];
  ASSERT_TRUE(c.name.starts_with("p")) << c.name;
  expect(c, GetParam().value, GetParam().day);
}

// Sorted: 1 1 2 3 3 4 5 5 6 9; rank ceil(p/100 * 10); the earliest day with the value.
INSTANTIATE_TEST_SUITE_P(TenDays, DailyPercentile,
                         ::testing::Values(PercentileCase{10, 1, 1}, PercentileCase{11, 1, 1},
                                           PercentileCase{35, 3, 4}, PercentileCase{50, 3, 4},
                                           PercentileCase{51, 4, 2}, PercentileCase{90, 6, 7},
                                           PercentileCase{98, 9, 5}, PercentileCase{100, 9, 5},
                                           PercentileCase{0.5, 1, 1}));

TEST(SeriesRank, NthHighestWithTies) {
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
  EXPECT_TRUE(std::isnan(r["rank11_daily"].value[0]));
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
TEST(SeriesCompleteness, Boundary) {
  struct Case {
    std::size_t hours, valid;
    bool day, window;
  };
  for (const Case k : {Case{24, 17, false, true}, Case{24, 18, true, true}, Case{8, 5, false, false},
                       Case{8, 6, false, true}}) {
    SeriesPlan plan = plan_of(k.hours);
    for (std::size_t p = k.valid; p < k.hours; ++p) plan.state[p] = HourState::calm, plan.condition[p] = -1;
    const Outcome r = run(plan, [](std::size_t p) { return double(p); });
    SCOPED_TRACE(fmt::format("{} of {}", k.valid, k.hours));
    EXPECT_EQ(r.counts.required_window, 6u);
    EXPECT_EQ(r.counts.required_day, 18u);
    EXPECT_EQ(r.counts.days, k.day ? 1u : 0u);
    EXPECT_EQ(std::isnan(r["p98_daily"].value[0]), !k.day);
    EXPECT_EQ(r.counts.windows > 0, k.window);
    EXPECT_EQ(std::isnan(r["max_8h"].value[0]), !k.window);
    if (k.hours == 8) {  // one window, its mean over the valid hours; the period mean too
      EXPECT_EQ(r.counts.mean_valid, k.window);
      if (k.window) expect(r["max_8h"], (0 + 1 + 2 + 3 + 4 + 5) / 6.0, 7);
    }
  }
  // A day cut by the start of the period: its hours before it are missing.
  SeriesPlan plan = plan_of(30);
  plan.first_hour = jan1 + 6;  // 06:00: 18 hours of the first day
  const Outcome r = run(plan, [](std::size_t) { return 1.0; });
  EXPECT_EQ(r.counts.days_in_period, 2u);
  EXPECT_EQ(r.counts.days, 1u);
}

TEST(SeriesTime, Formats) {
  struct Case {
    const char *text;
    bool ok;
    int64_t hour;
    const char *zone;
  };
  const int64_t h = jan1 + 15;
  for (const Case k : {Case{"2023-01-01T15:00", true, h, ""}, Case{"2023-01-01 15", true, h, ""},
                       Case{"2023/01/01 15:00:00", true, h, ""}, Case{"2023-01-01T15:00Z", true, h, "Z"},
                       Case{"2023-01-01T15:00+01:00", true, h, "+01:00"}, Case{"2023-01-01 15:00 CET", true, h, " CET"},
                       Case{" 2023-01-01T15:00-0500 ", true, h, "-0500"}, Case{"2023-01-01T15:30", false, 0, ""},
                       Case{"2023-02-29T01:00", false, 0, ""}, Case{"2024-02-29T01:00", true,
                                                                    series::days_from_civil(2024, 2, 29) * 24 + 1, ""},
                       Case{"2023-01-01T24:00", false, 0, ""}, Case{"2023-01-01", false, 0, ""},
                       Case{"01/02/2023 15:00", false, 0, ""}, Case{"2023-01-01T15:00+1", false, 0, ""},
                       Case{"yesterday", false, 0, ""}}) {
    series::HourTime t;
    std::string error;
    EXPECT_EQ(series::parse_hour(k.text, t, error), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(t.hour, k.hour) << k.text;
      EXPECT_EQ(t.zone, k.zone) << k.text;
    } else {
      EXPECT_FALSE(error.empty()) << k.text;
    }
  }
  EXPECT_EQ(series::format_hour(h, "+01:00"), "2023-01-01T15:00+01:00");
  EXPECT_EQ(series::weekday_of_day(series::days_from_civil(2023, 1, 2)), 0u);  // a Monday
  EXPECT_EQ(series::weekday_of_day(series::days_from_civil(1969, 12, 28)), 6u);  // a Sunday
}

}  // namespace
}  // namespace vornel::study
