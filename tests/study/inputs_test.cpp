// Study inputs that would otherwise give a wrong answer without a word: each
// case is named after the mistake it catches and says what must be reported.
#include <cmath>
#include <functional>

#include "study/study_support.h"
#include "support/float_bits.h"
#include "vornel/study/series.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

// One road along y through the origin and two receptors beside it.
const char *local_study =
    "[roads]\n"
    "link = [{ x1 = 0, y1 = -500, x2 = 0, y2 = 500, width = 30, height = 0, type = 1, traffic = 7500, "
    "emission_factor = 30 }]\n"
    "[receptors]\n"
    "point = [{ x = 30, y = 0 }, { x = 60, y = 0 }]\n";

struct Loaded {
  study::LoadResult result;
  std::vector<std::string> errors, warnings;
};

Loaded load(const std::filesystem::path &file) {
  Loaded out{study::load_scenario(file), {}, {}};
  for (const auto &p : out.result.errors) out.errors.push_back(p.text());
  for (const auto &p : out.result.warnings) out.warnings.push_back(p.text());
  return out;
}

std::string joined(const std::vector<std::string> &texts) {
  std::string out;
  for (const auto &t : texts) out += "\n  " + t;
  return out.empty() ? "\n  (none)" : out;
}

bool contains(const std::vector<std::string> &texts, const std::string &want) {
  for (const auto &t : texts)
    if (t.find(want) != std::string::npos) return true;
  return false;
}

// A case: the scenario's [weather] (and the files it names); the error or
// warning it must give (empty: none), and a check of the loaded scenario.
struct Case {
  const char *mistake;
  std::string weather;
  std::string weather_csv;
  std::string error, warning;
  std::function<void(const study::Scenario &)> check;
};

const std::string hourly_defaults =
    "[weather]\nfile = \"w.csv\"\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
    "surface_roughness = 10\n";

TEST(Inputs, WeatherValuesThatAreNotWhatTheyLookLike) {
  const std::string rows = "time,wind_speed,wind_bearing\nh1,2,270\nh2,0.05,270\nh3,-999,270\nh4,3,-999\n";
  const Case cases[] = {
      {"missing-value code taken as a calm or a speed", hourly_defaults, rows,
       "w.csv: line 4: wind_speed must be 0 or above, got -999; if it is a missing-value code, list it in "
       "[weather] missing_values",
       "", {}},
      {"missing-value codes listed: those hours are missing", hourly_defaults + "missing_values = [-999]\n", rows,
       "", "w.csv: 2 hours with a missing-value code, not computed",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.conditions.size(), 2u);
         EXPECT_EQ(s.conditions[1].label, "h2");
       }},
      {"near-calm hours computed without a word", hourly_defaults + "missing_values = [-999]\n", rows, "",
       "w.csv: 1 hour computed with a wind speed below 1 m/s (the lowest 0.05 m/s)", {}},
      {"near-calm hours: calm_below leaves them out",
       hourly_defaults + "missing_values = [-999]\ncalm_below = 0.5\n", rows, "",
       "w.csv: 1 hour with a wind speed below calm_below = 0.5 m/s, not computed (calm)",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.conditions.size(), 1u);
         EXPECT_EQ(s.conditions[0].label, "h1");
       }},
      {"near-calm hours: minimum_speed raises them",
       hourly_defaults + "missing_values = [-999]\nminimum_speed = 0.5\n", rows, "",
       "w.csv: 1 hour with a wind speed below minimum_speed = 0.5 m/s, computed at 0.5 m/s",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.conditions.size(), 2u);
         EXPECT_BITS(s.conditions[1].wind_speed, 0.5f);
         EXPECT_BITS(s.conditions[0].wind_speed, 2.0f);
       }},
      {"both low-speed keys", hourly_defaults + "missing_values = [-999]\ncalm_below = 0.5\nminimum_speed = 0.5\n",
       rows, "line 13: calm_below and minimum_speed exclude each other", "", {}},
      {"a tiny speed shown as 0", "[weather]\nwind_speed = 1e-46\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 1000\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"a\" }]\n", "",
       "line 6: wind_speed must be at least 0.01 m/s (a lower speed is a calm: give calm_below or "
       "minimum_speed in [weather]), got 1e-46", "", {}},
      {"a mixing height in kilometres", "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 0.5\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"a\" }]\n", "",
       "line 9: mixing_height must be at least 1 m (it is in metres: a lower value is probably a unit slip), "
       "got 0.5", "", {}},
      {"a very low lid", "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 5\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"a\" }]\n", "",
       "", "1 condition with a mixing height below 10 m (the lowest 5 m): is it in metres?", {}},
      {"receptors above the lid", "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "averaging_time = 60\nsurface_roughness = 10\ncondition = [{ mixing_height = 1.5 }, { mixing_height = 900 }]\n",
       "", "", "2 receptors and 0 links lie above the lowest mixing height, 1.5 m", {}},
      {"a decimal sweep step labelled with its rounding error",
       "[weather]\nwind_speed = 1\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
       "surface_roughness = 10\nsweep = { from = 0, to = 0.9, step = 0.1 }\n", "", "", "",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.conditions.size(), 10u);
         EXPECT_EQ(s.conditions[3].label, "bearing 0.3");
       }},
      {"a negative background", "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 1000\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"a\" }]\n"
       "[output]\nbackground = -20\n", "", "line 14: background must be 0 or above, got -20", "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mistake);
    ScratchDir dir;
    write_file(dir / "s.toml", local_study + c.weather);
    if (!c.weather_csv.empty()) write_file(dir / "w.csv", c.weather_csv);
    const Loaded l = load(dir / "s.toml");
    if (c.error.empty()) {
      EXPECT_TRUE(l.errors.empty()) << joined(l.errors);
    } else {
      EXPECT_TRUE(contains(l.errors, c.error)) << "want: " << c.error << joined(l.errors);
    }
    if (!c.warning.empty()) EXPECT_TRUE(contains(l.warnings, c.warning)) << "want: " << c.warning << joined(l.warnings);
    if (c.check && l.result.scenario) c.check(*l.result.scenario);
  }
}

// The same keys in a time-series study: a missing-value code is a missing
// hour, calm_below makes calms, a negative speed is an error.
TEST(Inputs, SeriesWeatherTakesTheSameKeys) {
  ScratchDir dir;
  write_file(dir / "w.csv", "time,wind_speed,wind_bearing\n2024-01-01T00:00,2,270\n2024-01-01T01:00,0.2,270\n"
                            "2024-01-01T02:00,-999,270\n2024-01-01T03:00,3,270\n");
  const std::string series = std::string(local_study) + hourly_defaults + "[statistics]\ncompute = [\"hourly\"]\n";
  write_file(dir / "s.toml", series);
  EXPECT_TRUE(contains(load(dir / "s.toml").errors, "w.csv: line 4: wind_speed must be 0 or above, got -999"));
  const std::string keys = std::string(local_study) + hourly_defaults +
                           "missing_values = [-999]\ncalm_below = 0.5\n[statistics]\ncompute = [\"hourly\"]\n";
  write_file(dir / "s.toml", keys);
  const Loaded l = load(dir / "s.toml");
  ASSERT_TRUE(l.errors.empty()) << joined(l.errors);
  const study::SeriesPlan &plan = *l.result.scenario->series;
  ASSERT_EQ(plan.hour_count(), 4u);
  EXPECT_EQ(plan.state[1], study::HourState::calm);
  EXPECT_EQ(plan.state[2], study::HourState::no_weather);
  EXPECT_EQ(plan.state[3], study::HourState::computed);
  EXPECT_TRUE(contains(l.warnings, "w.csv: 1 hour with a missing-value code, not computed")) << joined(l.warnings);
}

}  // namespace
}  // namespace vornel::testing
