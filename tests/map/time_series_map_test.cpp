// Maps of time-series statistics: every statistic of a small series study
// drawn at the requested size, legends spanning the statistic's values, the
// highest receptor with its time, and unknown names refused with the names
// allowed.
#include <cmath>

#include <gtest/gtest.h>

#include "map/legend.h"
#include "map/map_files.h"
#include "map/render_map.h"
#include "map/statistic.h"
#include "vornel/map/map.h"
#include "vornel/study/time_series.h"

namespace vornel::map {
namespace {

// The demonstration's roads, a 7 x 5 lattice of receptors and three days of
// hours from 2023-06-01T00:00+02:00, bearings turning, with hour 5 missing
// and hour 30 calm; the traffic of the roads every hour.
study::Scenario series_study(std::optional<double> molecular_weight) {
  study::Scenario s = study::builtin_demo_scenario();
  s.name = "series map";
  s.receptors.clear();
  for (int iy = 0; iy < 5; ++iy)
    for (int ix = 0; ix < 7; ++ix) {
      study::Receptor r;
      r.x = r.out_x = -300 + 100.0 * ix, r.y = r.out_y = -100 + 50.0 * iy, r.z = 1.8f;
      s.receptors.push_back(r);
    }
  s.output.molecular_weight = molecular_weight;
  s.output.background = 5;
  const study::Condition base = s.conditions.front();
  s.conditions.clear();
  auto plan = std::make_shared<study::TimeSeriesPlan>();
  plan->first_hour = 19509 * 24;  // 2023-06-01T00:00 local
  plan->zone = "+02:00";
  for (int p = 0; p < 72; ++p) {
    const bool missing = p == 5 || p == 30;
    plan->state.push_back(p == 5    ? study::HourState::no_weather
                          : p == 30 ? study::HourState::calm
                                    : study::HourState::computed);
    plan->condition.push_back(missing ? -1 : static_cast<int32_t>(s.conditions.size()));
    if (missing) continue;
    study::Condition w = base;
    w.wind_bearing = static_cast<float>((p * 37) % 360);
    s.conditions.push_back(w);
  }
  s.time_series = plan;
  return s;
}

using TimeSeriesMap = MapFiles;

TEST_F(TimeSeriesMap, EveryStatisticIsDrawnWithItsRangeItsUnitsAndItsHighestReceptor) {
  for (const std::optional<double> molecular_weight :
       {std::optional<double>{}, std::optional<double>{28.01}}) {
    const study::Scenario s = series_study(molecular_weight);
    const study::TimeSeriesResult r = study::run_time_series(s);
    ASSERT_EQ(r.statistics.size(), 7u);  // max, rank2 of 1 h and 8 h; p98 and rank2 daily; mean
    for (const study::StatisticColumn &c : r.statistics) {
      SCOPED_TRACE(c.name + (molecular_weight ? " in ppm" : ""));
      MapOptions o;
      o.statistic = c.name, o.width = 900, o.height = 640;
      const MapValues m = map_values(s, r, c.name);
      const Legend l = legend_for(m, o);
      // The legend's range is the statistic's, in the map's units.
      auto in_units = [&](double v) {
        return molecular_weight ? study::to_ppm(v, *molecular_weight) : v;
      };
      std::size_t top = 0;
      for (std::size_t j = 1; j < c.value.size(); ++j)
        if (c.value[j] > c.value[top]) top = j;
      const double low = *std::min_element(c.value.begin(), c.value.end());
      EXPECT_EQ(l.data.min, in_units(low));
      EXPECT_EQ(l.data.max, in_units(c.value[top]));
      EXPECT_EQ(l.highest, top);
      EXPECT_EQ(l.missing, 0u);
      EXPECT_EQ(l.statistic, c.name);
      EXPECT_EQ(l.units, molecular_weight ? "ppm" : "µg/m³");
      EXPECT_EQ(m.when[top], study::time_series_when_text(*s.time_series, c, c.when[top]));
      EXPECT_NE(m.description.find(c.description), std::string::npos) << m.description;

      const fs::path file = dir_ / (c.name + ".png");
      const auto problems = render_map(s, m, o, file);
      ASSERT_TRUE(problems.empty()) << problems.front().text();
      EXPECT_EQ(png_size(read(file)), std::make_pair(900u, 640u));
    }
  }
  // The default is the first statistic: the highest 1-hour value.
  const study::Scenario s = series_study({});
  EXPECT_EQ(default_statistic(s), "max_1h");
  EXPECT_EQ(map_values(s, study::run_time_series(s), "").statistic, "max_1h");
}

TEST_F(TimeSeriesMap, ReceptorsWithoutAValueAreCountedAndLeftOutOfTheRange) {
  study::Scenario s = series_study({});
  const study::TimeSeriesResult r = study::run_time_series(s);
  MapValues m = map_values(s, r, "mean");
  m.values[0] = m.values[34] = NAN;
  const Legend l = legend_for(m, {});
  EXPECT_EQ(l.missing, 2u);
  EXPECT_EQ(l.data.min, *std::min_element(m.values.begin() + 1, m.values.end() - 1));
  EXPECT_NE(l.highest, 0u);
  m.values.assign(m.values.size(), NAN);  // too few valid hours anywhere: still a map
  EXPECT_EQ(legend_for(m, {}).highest, m.values.size());
  EXPECT_TRUE(render_map(s, m, {}, dir_ / "none.svg").empty());
}

TEST_F(TimeSeriesMap, UnknownStatisticNamesTheAllowedOnesAndWritesNothing) {
  const study::Scenario s = series_study({});
  const study::TimeSeriesResult r = study::run_time_series(s);
  for (const char *name : {"max", "p99_daily", "bearing 90"}) {
    MapOptions o;
    o.statistic = name;
    const auto problems = render_map(s, map_values(s, r, name), o, dir_ / "map.png");
    ASSERT_EQ(problems.size(), 1u) << name;
    EXPECT_EQ(
        problems[0].message,
        std::string("statistic must be one of the statistics this study computes, \"max_1h\", "
                    "\"rank2_1h\", \"max_8h\", \"rank2_8h\", \"p98_daily\", \"rank2_daily\", "
                    "\"mean\", got \"") +
            name + "\"");
    EXPECT_TRUE(map_values(s, r, name).values.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace vornel::map
