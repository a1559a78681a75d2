// Whole studies started from observations: a week of airport observations
// through a time-series study and a day of mast measurements through a
// plain hourly study, each bit for bit the same study fed the derived
// classes directly; bad observations reported all at once with nothing
// written; the summary of `vornel check`.
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/call.h"
#include "support/scratch_dir.h"
#include "vornel/study/observations.h"
#include "vornel/study/time_series.h"

namespace vornel::study {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Rows of a CSV without quoted separators, by column name.
std::vector<std::map<std::string, std::string>> read_csv(const fs::path &path) {
  // A file that cannot be opened gives no rows rather than an error, so the callers' checks on the
  // row count are what catch a missing output. A column absent from the header makes at() throw in
  // the calling test.
  std::ifstream in(path);
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    // std::getline yields no cell after a final comma, so the empty last field is put back here.
    // "2024-06-21T01:00Z,2,270,0," splits into four cells and becomes five, the last being an
    // empty ceiling.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    // The first line that yields a cell becomes the header. Later lines are matched to it by
    // position.
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    // A row shorter than the header is padded with empty strings, so at() finds the header's
    // columns in it. Cells beyond the header are dropped.
    for (std::size_t k = 0; k < header.size(); ++k)
      row[header[k]] = k < cells.size() ? cells[k] : "";
    rows.push_back(row);
  }
  return rows;
}

// Loads a scenario that is expected to be valid. Problems are first added as test failures so
// their texts appear in the log. The throw then ends the test, since there is no Scenario to
// return.
Scenario load(const fs::path &file) {
  LoadResult r = load_scenario(file);
  for (const Problem &p : r.errors) ADD_FAILURE() << p.text();
  if (!r.scenario) throw std::runtime_error("scenario not loaded");
  return std::move(*r.scenario);
}

// The counterpart of load for scenarios that must be rejected: it expects no scenario to come back
// and returns the problem texts, for use with mentions and for checks on their number.
std::vector<std::string> load_errors(const fs::path &file) {
  LoadResult r = load_scenario(file);
  EXPECT_FALSE(r.scenario);
  std::vector<std::string> out;
  for (const Problem &p : r.errors) out.push_back(p.text());
  return out;
}

// True when a single error contains all the parts, in whatever order. Parts spread over two
// different errors do not count, which ties a message to its file and line. An empty error list
// gives false.
bool mentions(const std::vector<std::string> &errors, std::initializer_list<const char *> parts) {
  for (const std::string &e : errors) {
    bool all = true;
    for (const char *p : parts) all = all && e.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// The tests put the name key in front of this text and a weather section after it. In TOML a
// top-level key has to come before the first table header, and whatever follows the last receptor
// must open its own table, or its keys would land in that receptor.
constexpr const char *roads_and_receptors = R"(
[roads]
width = 30
height = 0
type = 1
traffic = 7500
emission_factor = 30
[[roads.link]]
x1 = 0
y1 = -500
x2 = 0
y2 = 500
[[roads.link]]
x1 = 0
y1 = 500
x2 = 400
y2 = 900
[receptors]
[[receptors.point]]
x = 30
y = 0
[[receptors.point]]
x = -60
y = 300
z = 3
)";

// A week of hourly airport observations in June at 51.5 N: speeds in whole
// knots (calms among them), cover in oktas, ceilings in feet with "UNL" or
// an empty cell for none; one hour without a cloud cover.
std::string airport_week() {
  std::string out = "time,wind_speed,wind_bearing,cloud_cover,ceiling\n";
  const char *ceilings[] = {"", "UNL", "1500", "6999", "7000", "12000", "16000"};
  // The hours run from 3 June 00:00 to 9 June 23:00 local time, already in order, so row h of the
  // file is hour h of the study. The expected 168 hours and 167 classed hours in the tests depend
  // on this loop.
  for (int h = 0; h < 7 * 24; ++h) {
    const int knots = (h * 7) % 16;  // 0 to 15, a calm every 16 hours
    // The multipliers share no factor with their moduli, so the speed goes through its 16 values
    // and the cover through 0 to 8 oktas before repeating. Hour 30, 4 June 06:00, has an empty
    // cover and becomes the one hour without a class. Its speed is 210 % 16 = 2 knots, so it is
    // not a calm.
    const std::string cover = h == 30 ? "" : std::to_string((h * 5) % 9);
    // A ceiling is held for three hours before the next one is taken, so the list of seven repeats
    // after 21 hours. This shifts it against the 24-hour day, and the same ceiling meets different
    // times of day over the week.
    out += fmt::format("2024-06-{:02}T{:02}:00+01:00,{},{},{},{}\n", 3 + h / 24, h % 24, knots,
                       (h * 37) % 360, cover, ceilings[(h / 3) % 7]);
  }
  return out;
}

// Some tests edit this text by searching for "[weather.observations]", "mixing_height_by_class"
// and "[statistics]". Keep those markers, and keep mixing_height_by_class as the last key of its
// table, because one test erases from it up to "[statistics]". The six mixing heights are for
// classes 1 to 6; class G is passed as 6 and takes the sixth, 250.
constexpr const char *airport_observations = R"(
[weather]
file = "airport.csv"
averaging_time = 60
surface_roughness = 10
[weather.observations]
method = "turner"
wind_speed_unit = "knots"
cloud_cover_unit = "oktas"
ceiling_unit = "feet"
unlimited_ceiling = "UNL"
latitude = 51.5
longitude = -0.1
mixing_height_by_class = [1600, 1200, 900, 700, 400, 250]
[statistics]
running_hours = 8
[output]
directory = "out"
points = "none"
)";

// The same study with the classes, mixing heights and speeds (in m/s, as the
// documented conversion 1 kt = 0.514444 m/s gives them) written out.
constexpr const char *direct_weather = R"(
[weather]
file = "direct.csv"
averaging_time = 60
surface_roughness = 10
[statistics]
running_hours = 8
[output]
directory = "direct-out"
points = "none"
)";

// The time-series study of `scenario`, written into f as observed.toml, run
// and its outputs written to f/out; its result in `result` where one is given.
::testing::AssertionResult run_observed(const ScratchDir &f, const std::string &scenario,
                                        TimeSeriesResult *result = nullptr) {
  write_file(f / "observed.toml", scenario);
  const Scenario s = load(f.path() / "observed.toml");
  TimeSeriesResult r = run_time_series(s);
  const WriteResult w = write_time_series_outputs(s, r);
  // The result is moved out after the outputs have been written, because the writer still reads
  // it.
  if (result) *result = std::move(r);
  if (w.errors.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failed = ::testing::AssertionFailure();
  // The problem texts are streamed into the assertion result, so a failing ASSERT_TRUE in the
  // caller prints why the outputs could not be written.
  for (const Problem &p : w.errors) failed << p.text() << "\n";
  return failed;
}

// The product is formed in double and rounded once to float. fmt's "{}" then prints the shortest
// text that reads back as that same float, so the direct study gets the speed without a second
// rounding. Printing fewer digits could break the bit-for-bit comparison.
std::string library_speed(const std::string &given, double metres_per_unit) {
  return fmt::format("{}", static_cast<float>(std::stod(given) * metres_per_unit));
}

// The observed study runs first, and its weather_used.csv supplies the classes and mixing heights
// for a second study that derives nothing. Equal statistics then show that deriving the classes
// adds no change of its own. Whether the classes themselves are right is left to the hand-worked
// cases below.
TEST(ObservedWeather, AWeekOfAirportObservationsIsTheStudyFedTheDerivedClasses) {
  ScratchDir f;
  write_file(f / "airport.csv", airport_week());
  write_file(f / "observed.toml",
             std::string("name = \"observed\"\n") + roads_and_receptors + airport_observations);
  const Scenario observed = load(f.path() / "observed.toml");
  ASSERT_TRUE(observed.observed_weather);
  const TimeSeriesResult from_observations = run_time_series(observed);
  ASSERT_TRUE(write_time_series_outputs(observed, from_observations).errors.empty());

  // weather_used.csv: one row per hour; the derived classes, as passed.
  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 7u * 24);
  std::string direct = "time,wind_speed,wind_bearing,stability_class,mixing_height\n";
  // Speeds and bearings are taken from the input file, paired with weather_used.csv by row index.
  // That works because airport_week writes its hours in time order; the time comparison in the
  // loop would show a mismatch.
  const auto airport = read_csv(f.path() / "airport.csv");
  std::size_t classed = 0, g = 0;
  for (std::size_t h = 0; h < used.size(); ++h) {
    const auto &u = used[h];
    EXPECT_EQ(u.at("time"), airport[h].at("time"));
    // Hour 30 gets no row in direct.csv. Calm hours do carry a class and are written out, so both
    // studies have to recognise the same calms.
    if (u.at("state") == "no class") continue;  // left out: a missing hour either way
    ASSERT_FALSE(u.at("class_passed").empty()) << u.at("time");
    ++classed;
    if (u.at("stability_class") == "G") {
      ++g;
      // The letter stays G in the report while the number handed on is 6, so direct.csv holds
      // classes 1 to 6.
      EXPECT_EQ(u.at("class_passed"), "6");
    }
    direct += fmt::format(
        "{},{},{},{},{}\n", u.at("time"), library_speed(airport[h].at("wind_speed"), 0.514444),
        airport[h].at("wind_bearing"), u.at("class_passed"), u.at("mixing_height_m"));
  }
  EXPECT_EQ(classed, 7u * 24 - 1);
  // Guards against the G branch above going untested: if the week were changed so that no hour
  // came out as G, the check inside the loop would pass without ever running.
  EXPECT_GT(g, 0u);
  write_file(f / "direct.csv", direct);
  write_file(f / "direct.toml",
             std::string("name = \"direct\"\n") + roads_and_receptors + direct_weather);
  const Scenario fed = load(f.path() / "direct.toml");
  const TimeSeriesResult from_classes = run_time_series(fed);

  EXPECT_EQ(from_observations.counts.computed, from_classes.counts.computed);
  EXPECT_EQ(from_observations.counts.calm, from_classes.counts.calm);
  // Compared with the literal 1 and not with the fed study, because there the hour is simply
  // absent from the weather file.
  EXPECT_EQ(from_observations.counts.no_class, 1u);
  // The sizes must agree before the loop, which indexes both lists with the same k.
  ASSERT_EQ(from_observations.statistics.size(), from_classes.statistics.size());
  for (std::size_t k = 0; k < from_classes.statistics.size(); ++k) {
    const StatisticColumn &a = from_observations.statistics[k], &b = from_classes.statistics[k];
    for (std::size_t j = 0; j < a.value.size(); ++j) {
      // Comparing the bit patterns is stricter than comparing doubles: 0.0 and -0.0 count as
      // different, while two NaNs with the same bits count as equal, where a plain comparison
      // would fail on them.
      EXPECT_EQ(std::bit_cast<uint64_t>(a.value[j]), std::bit_cast<uint64_t>(b.value[j]))
          << a.name << " " << j;
      EXPECT_EQ(a.when[j], b.when[j]) << a.name;
    }
  }

  // run.txt says how the classes and the mixing heights were found.
  const std::string notes = read_file(f.path() / "out" / "run.txt");
  for (const char *part : {"Turner's method", "middle of the hour", "Michalsky (1988)",
                           "mixing height: per class", "class G: passed to the library as F (6)",
                           "1 without a stability class", "no class: 1 hour, no cloud cover"})
    EXPECT_NE(notes.find(part), std::string::npos) << part;
}

TEST(ObservedWeather, ClassesCheckedByHandInWeatherUsed) {
  // Hours worked from the tables: a clear night at 2 kt is G; a day at
  // 10 kt under 8 oktas below 7,000 ft has index 0 and is D; a clear day at
  // 3 kt with the sun above 60 degrees is A.
  ScratchDir f;
  write_file(f / "airport.csv",
             "time,wind_speed,wind_bearing,cloud_cover,ceiling\n"
             "2024-06-21T01:00Z,2,270,0,\n"
             "2024-06-21T11:00Z,10,270,8,1500\n"
             "2024-06-21T12:00Z,3,270,1,UNL\n");
  // The covers are converted from oktas to tenths by a factor of 10/8, which gives the expected
  // column below: 8 oktas are 10 tenths, fully overcast, and 1 okta is 1.25 tenths.
  ASSERT_TRUE(run_observed(
      f, std::string("name = \"hand\"\n") + roads_and_receptors + airport_observations));
  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 3u);
  const struct {
    const char *day_night, *tenths, *index, *letter, *passed, *mixing;
  } expected[] = {{"night", "0", "-2", "G", "6", "250"},
                  {"day", "10", "0", "D", "4", "700"},
                  {"day", "1.25", "4", "A", "1", "1600"}};
  for (std::size_t h = 0; h < 3; ++h) {
    EXPECT_EQ(used[h].at("day_night"), expected[h].day_night);
    EXPECT_EQ(used[h].at("cloud_cover_tenths"), expected[h].tenths);
    EXPECT_EQ(used[h].at("net_radiation_index"), expected[h].index);
    EXPECT_EQ(used[h].at("stability_class"), expected[h].letter);
    EXPECT_EQ(used[h].at("class_passed"), expected[h].passed);
    EXPECT_EQ(used[h].at("mixing_height_m"), expected[h].mixing);
  }
  // An altitude above 60 degrees gives insolation class 4. With cover at most 5 tenths, that class
  // is the net radiation index itself, which is why both columns read 4 for this hour.
  EXPECT_EQ(used[2].at("insolation_class"), "4");
  EXPECT_EQ(used[2].at("utc_middle_of_hour"), "2024-06-21T12:30Z");
}

TEST(ObservedWeather, TheSunIsTakenAtTheMiddleOfTheHourTheTimeNames) {
  // 13:00+01:00 naming the hour that ends then is 12:00 to 13:00 local time, taken at 11:30 UTC.
  ScratchDir f;
  write_file(
      f / "airport.csv",
      "time,wind_speed,wind_bearing,cloud_cover,ceiling\n2024-06-21T13:00+01:00,3,270,1,UNL\n");
  std::string scenario =
      std::string("name = \"end\"\n") + roads_and_receptors + airport_observations;
  // 22 is the length of "[weather.observations]". The new key goes in front of that header so that
  // it belongs to [weather]; placed after it, the key would fall into the observations table. If
  // the header text changed, find would return npos and replace would throw.
  scenario.replace(scenario.find("[weather.observations]"), 22,
                   "hour_label = \"end\"\n[weather.observations]");
  ASSERT_TRUE(run_observed(f, scenario));
  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].at("utc_middle_of_hour"), "2024-06-21T11:30Z");
  EXPECT_NE(read_file(f.path() / "out" / "run.txt").find("each label ends its hour"),
            std::string::npos);
}

TEST(ObservedWeather, WeatherUsedListsTheHoursInTimeOrderAcrossAClockChange) {
  // The repeated autumn hour, given out of order: 02:00+01:00 is an hour
  // after 02:00+02:00.
  ScratchDir f;
  write_file(f / "airport.csv",
             "time,wind_speed,wind_bearing,cloud_cover,ceiling\n"
             "2024-10-27T03:00+01:00,5,270,0,\n"
             "2024-10-27T02:00+01:00,5,270,0,\n"
             "2024-10-27T02:00+02:00,5,270,0,\n"
             "2024-10-27T01:00+02:00,5,270,0,\n");
  ASSERT_TRUE(run_observed(
      f, std::string("name = \"autumn\"\n") + roads_and_receptors + airport_observations));
  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 4u);
  // The rows by their start in UTC: 01:00+02:00 is 23:00 the day before, 02:00+02:00 is 00:00,
  // 02:00+01:00 is 01:00 and 03:00+01:00 is 02:00. Half an hour is added for the middle. Sorting
  // by the local label could not separate the two 02:00 rows.
  const char *utc[] = {"2024-10-26T23:30Z", "2024-10-27T00:30Z", "2024-10-27T01:30Z",
                       "2024-10-27T02:30Z"};
  for (std::size_t h = 0; h < 4; ++h) EXPECT_EQ(used[h].at("utc_middle_of_hour"), utc[h]) << h;
}

TEST(ObservedWeather, CalmsAndMissingValuesFollowTheWeatherKeys) {
  // calm_below is in m/s whatever the speeds' unit: 1 kt (0.51 m/s) is calm,
  // 2 kt (1.03 m/s) is not.  A missing-value code in an observation makes
  // that value missing; in the wind, the hour.
  ScratchDir f;
  write_file(f / "airport.csv",
             "time,wind_speed,wind_bearing,cloud_cover,ceiling\n"
             "2024-06-21T01:00Z,1,270,0,\n"     // calm
             "2024-06-21T02:00Z,2,270,0,\n"     // computed, G
             "2024-06-21T03:00Z,5,270,-9,\n"    // no cloud cover
             "2024-06-21T12:00Z,5,270,8,999\n"  // overcast by day: the ceiling is needed
             "2024-06-21T13:00Z,5,270,2,999\n"  // 2 oktas by day: it is not
             "2024-06-21T14:00Z,5,999,2,\n");   // a missing direction code: a missing hour
  std::string scenario =
      std::string("name = \"codes\"\n") + roads_and_receptors + airport_observations;
  // Both keys belong to [weather], so they are inserted ahead of the observations header. The
  // codes are not tied to one column: 999 stands in the ceiling of two rows and in the bearing of
  // a third, and -9 in a cloud cover.
  scenario.replace(scenario.find("[weather.observations]"), 22,
                   "calm_below = 1.0\nmissing_values = [999, -9]\n[weather.observations]");
  TimeSeriesResult r;
  ASSERT_TRUE(run_observed(f, scenario, &r));
  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 6u);
  // At 13:00 the cover of 2 oktas is 2.5 tenths. By day, cover up to 5 tenths gives the insolation
  // class unchanged, so the missing ceiling does not matter. At 12:00 the sky is overcast and the
  // index depends on whether the ceiling is below 7,000 ft, so no class can be found.
  const char *states[] = {"calm", "computed", "no class", "no class", "computed", "missing value"};
  for (std::size_t h = 0; h < 6; ++h) EXPECT_EQ(used[h].at("state"), states[h]) << h;
  EXPECT_EQ(used[1].at("stability_class"), "G");
  EXPECT_EQ(r.counts.calm, 1u);
  // The two hours lack a class for different reasons, so the notes below list them on separate
  // lines with a count of one hour each.
  EXPECT_EQ(r.counts.no_class, 2u);
  const std::string notes = read_file(f.path() / "out" / "run.txt");
  EXPECT_NE(notes.find("no class: 1 hour, no cloud cover"), std::string::npos) << notes;
  EXPECT_NE(notes.find("no class: 1 hour, no ceiling"), std::string::npos) << notes;
}

// The study tests accept G being passed on as 6. This one checks at the level of the library call
// that 7 and 6 give identical concentrations, so the substitution changes no result.
TEST(ObservedWeather, ClassGGivesTheBitsOfClassF) {
  testing::Call g = testing::base_case(), f = testing::base_case();
  g.stability_class = 7, f.stability_class = 6;
  g.run(), f.run();
  for (std::size_t k = 0; k < f.concentration.size(); ++k)
    EXPECT_EQ(std::bit_cast<uint32_t>(g.concentration[k]),
              std::bit_cast<uint32_t>(f.concentration[k]));
}

// A day of mast measurements for a plain hourly study: speeds in m/s,
// radiation by day, the temperature difference by night; the roads in UTM
// zone 31 near 52 N, 4.5 E, whose centre is the station.
constexpr const char *mast_scenario = R"(
name = "mast"
crs = "EPSG:32631"
[roads]
width = 30
height = 0
type = 1
traffic = 7500
emission_factor = 30
[[roads.link]]
x1 = 600000
y1 = 5760000
x2 = 600000
y2 = 5761000
[receptors]
[[receptors.point]]
x = 600030
y = 5760500
[weather]
file = "mast.csv"
mixing_height = 800
averaging_time = 60
surface_roughness = 10
[weather.observations]
method = "srdt"
wind_speed_unit = "m/s"
temperature_difference_heights = [2, 10]
[output]
directory = "out"
points = "none"
)";

std::string mast_day() {
  std::string out = "time,wind_speed,wind_bearing,solar_radiation,temperature_difference\n";
  for (int h = 0; h < 24; ++h) {
    // Rises from 0.5 to 9.7 m/s over the day. The hours at 0.5 and 0.9 are the two below 1 m/s
    // that the loading test expects a warning about, so a change to the start or the step changes
    // that count.
    const double speed = 0.5 + 0.4 * h;
    // Half a sine wave peaking at hour 12, where (12 - 3.5) * 3.14159 / 17 is a quarter turn and
    // the radiation is 1000. It starts at about 92 at hour 4 and is 0 outside hours 4 to 19. It
    // stays within the accepted 0 to 1500 W/m2.
    const double radiation = h >= 4 && h <= 19 ? 1000 * std::sin((h - 3.5) * 3.14159 / 17) : 0;
    const std::string r = h == 13 ? "" : fmt::format("{:.0f}", radiation);
    out += fmt::format("2024-06-21T{:02}:00Z,{},{},{},{}\n", h, speed, 200 + h, r,
                       h % 2 ? "-0.3" : "0.8");
  }
  return out;
}

TEST(ObservedWeather, ADayOfMastMeasurementsIsThePlainStudyFedTheDerivedClasses) {
  ScratchDir f;
  write_file(f / "mast.csv", mast_day());
  write_file(f / "observed.toml", mast_scenario);
  // Loaded without the load helper because the warnings are wanted too, and that helper returns
  // just the scenario.
  LoadResult loaded = load_scenario(f.path() / "observed.toml");
  for (const Problem &p : loaded.errors) ADD_FAILURE() << p.text();
  ASSERT_TRUE(loaded.scenario);
  // The daytime hour without radiation is left out; two hours are below 1 m/s.
  ASSERT_EQ(loaded.warnings.size(), 2u);
  EXPECT_NE(loaded.warnings[1].text().find("2 hours computed with a wind speed below 1 m/s"),
            std::string::npos)
      << loaded.warnings[1].text();
  EXPECT_NE(loaded.warnings[0].text().find("1 hour left out"), std::string::npos)
      << loaded.warnings[0].text();
  const Scenario &observed = *loaded.scenario;
  // In a plain hourly study an hour without a class is dropped at loading, so 23 conditions remain
  // of 24 rows. weather_used.csv below still lists the dropped hour, with its state.
  ASSERT_EQ(observed.conditions.size(), 23u);
  const StudyResult a = run_study(observed);
  ASSERT_TRUE(write_outputs(observed, a).errors.empty());

  const auto used = read_csv(f.path() / "out" / "weather_used.csv");
  ASSERT_EQ(used.size(), 24u);
  // vornel check's estimate knows its size to the byte.
  const RunEstimate estimate = estimate_run(observed, 1);
  const auto size =
      std::find_if(estimate.outputs.begin(), estimate.outputs.end(),
                   [](const SizeEstimate &e) { return e.file.filename() == "weather_used.csv"; });
  // Has to stop the test here, since the next line dereferences the iterator.
  ASSERT_NE(size, estimate.outputs.end());
  EXPECT_EQ(size->bytes, double(fs::file_size(f.path() / "out" / "weather_used.csv")));
  EXPECT_EQ(used[13].at("state"), "left out: no class");
  EXPECT_EQ(used[0].at("day_night"), "night");
  EXPECT_EQ(used[12].at("day_night"), "day");
  std::string direct = "time,wind_speed,wind_bearing,stability_class\n";
  const auto mast = read_csv(f.path() / "mast.csv");
  // The mast speeds are already in m/s, so their text is copied as it stands, with no conversion
  // as in the airport study. Leaving out hour 13 gives direct.csv the same 23 hours as the
  // observed study's conditions.
  for (std::size_t h = 0; h < 24; ++h)
    if (h != 13)
      direct += fmt::format("{},{},{},{}\n", mast[h].at("time"), mast[h].at("wind_speed"),
                            mast[h].at("wind_bearing"), used[h].at("class_passed"));
  write_file(f / "direct.csv", direct);
  std::string direct_scenario = mast_scenario;
  direct_scenario.replace(direct_scenario.find("mast.csv"), 8, "direct.csv");
  // Removes the whole observations table, up to the next header. The [weather] keys before it
  // stay, so both studies share the mixing height of 800 m, the averaging time and the roughness.
  // The fed study's outputs are not written, so keeping the same output directory does not
  // overwrite anything.
  direct_scenario.erase(
      direct_scenario.find("[weather.observations]"),
      direct_scenario.find("[output]") - direct_scenario.find("[weather.observations]"));
  write_file(f / "direct.toml", direct_scenario);
  const Scenario fed = load(f.path() / "direct.toml");
  const StudyResult b = run_study(fed);
  ASSERT_EQ(a.concentration.size(), b.concentration.size());
  for (std::size_t k = 0; k < a.concentration.size(); ++k)
    EXPECT_EQ(std::bit_cast<uint32_t>(a.concentration[k]),
              std::bit_cast<uint32_t>(b.concentration[k]))
        << k;
  for (std::size_t c = 0; c < fed.conditions.size(); ++c)
    EXPECT_EQ(observed.conditions[c].label, fed.conditions[c].label);

  const std::string notes = read_file(f.path() / "out" / "run.txt");
  for (const char *part : {"solar radiation / delta-T", "temperature at 10 m minus that at 2 m",
                           "the centre of the roads", "mixing height: 800 m for every hour"})
    EXPECT_NE(notes.find(part), std::string::npos) << part;
  // The station is the centre of the roads: 600,000 m E, 5,760,500 m N in zone 31 is near 52.0
  // N, 4.46 E.
  EXPECT_NE(notes.find("latitude 51.9"), std::string::npos) << notes;
}

TEST(ObservedWeather, BadObservationsAreReportedTogetherByFileRowFieldAndValue) {
  ScratchDir f;
  write_file(f / "airport.csv",
             "time,wind_speed,wind_bearing,cloud_cover,ceiling\n"
             "2024-06-21T01:00,2,270,9,\n"
             "2024-06-21T02:00,3,270,4,-20\n"
             "2024-06-21T03:00,3,270,4,low\n");
  std::string scenario =
      std::string("name = \"bad\"\n") + roads_and_receptors + airport_observations;
  write_file(f / "observed.toml", scenario);
  const auto errors = load_errors(f.path() / "observed.toml");
  EXPECT_TRUE(
      mentions(errors, {"airport.csv: line 2: ", "cloud_cover must be 0 to 8 oktas, got 9"}));
  EXPECT_TRUE(
      mentions(errors, {"airport.csv: line 3: ", "ceiling must be 0 or above (feet), got -20"}));
  EXPECT_TRUE(mentions(errors, {"airport.csv: line 4: ", "ceiling must be a number, got \"low\""}));
  EXPECT_TRUE(mentions(errors, {"airport.csv: line 2: ",
                                "\"2024-06-21T01:00\" carries no offset from UTC", "utc_offset"}));
  EXPECT_EQ(errors.size(), 4u);  // the missing offset once for all rows with that label

  // The radiation of SRDT: below 0 or above 1,500 W/m2.
  write_file(f / "mast.csv",
             "time,wind_speed,wind_bearing,solar_radiation,temperature_difference\n"
             "2024-06-21T12:00Z,2,270,-1,\n"
             "2024-06-21T13:00Z,2,270,1500.5,\n"
             "2024-06-21T14:00Z,2,270,1500,\n");
  std::string mast = mast_scenario;
  mast.replace(mast.find("directory = \"out\""), 17, "directory = \"mast-out\"");
  write_file(f / "mast.toml", mast);
  const auto mast_errors = load_errors(f.path() / "mast.toml");
  EXPECT_TRUE(mentions(mast_errors,
                       {"mast.csv: line 2: ", "solar_radiation must be 0 to 1500 W/m2, got -1"}));
  EXPECT_TRUE(mentions(mast_errors, {"mast.csv: line 3: ", "got 1500.5"}));
  EXPECT_EQ(mast_errors.size(), 2u);

  // Through the command: every problem, and nothing written.
  const std::string command =
      fmt::format("'{}' run '{}' > '{}' 2>&1", VORNEL_CLI, (f.path() / "observed.toml").string(),
                  (f.path() / "log").string());
  // std::system returns a wait status rather than the exit code, and WEXITSTATUS extracts the code
  // from it. The single quotes in the command keep a path containing spaces in one piece for the
  // shell.
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_NE(read_file(f.path() / "log").find("4 problems found; nothing was written"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(f.path() / "out"));
}

TEST(ObservedWeather, AStudyWithoutAMixingHeightNamesTheKeys) {
  ScratchDir f;
  write_file(f / "airport.csv",
             "time,wind_speed,wind_bearing,cloud_cover,ceiling\n2024-06-21T01:00Z,2,270,0,\n");
  std::string scenario =
      std::string("name = \"mixing\"\n") + roads_and_receptors + airport_observations;
  // Cuts the key out together with its line end, leaving neither a mixing height column, a
  // per-class list nor a single value. The error has to name each of these three ways to supply
  // one.
  scenario.erase(scenario.find("mixing_height_by_class"),
                 scenario.find("[statistics]") - scenario.find("mixing_height_by_class"));
  write_file(f / "observed.toml", scenario);
  const auto errors = load_errors(f.path() / "observed.toml");
  EXPECT_TRUE(mentions(errors, {"airport.csv: ", "no mixing height", "'mixing_height'",
                                "mixing_height_by_class", "mixing_height in [weather]"}));
}

TEST(ObservedWeather, UnitsAndColumnsAreDeclaredNotAssumed) {
  ScratchDir f;
  write_file(f / "airport.csv", "time,wind_speed,wind_bearing,ceiling\n2024-06-21T01:00Z,2,270,\n");
  write_file(f / "observed.toml", std::string("name = \"declared\"\n") + roads_and_receptors + R"(
[weather]
file = "airport.csv"
mixing_height = 500
averaging_time = 60
surface_roughness = 10
[weather.observations]
method = "turner"
ceiling_unit = "yards"
temperature_difference_heights = [2, 10]
latitude = 51.5
[statistics]
)");
  // One load must report the missing units, the wrong unit, the key of the other method, the
  // latitude without a longitude and the absent CSV column together. The number of errors is not
  // checked here, so further messages would not fail the test.
  const auto errors = load_errors(f.path() / "observed.toml");
  EXPECT_TRUE(mentions(errors, {"wind_speed_unit missing", "\"m/s\" or \"knots\""}));
  EXPECT_TRUE(mentions(errors, {"cloud_cover_unit missing", "\"tenths\" or \"oktas\""}));
  EXPECT_TRUE(mentions(errors, {"ceiling_unit must be \"feet\" or \"metres\", got \"yards\""}));
  EXPECT_TRUE(
      mentions(errors, {"temperature_difference_heights applies to method = \"srdt\" only"}));
  EXPECT_TRUE(mentions(errors, {"give both latitude and longitude"}));
  EXPECT_TRUE(mentions(errors, {"airport.csv: ", "no column 'cloud_cover'"}));
}

TEST(ObservedWeather, CheckSummarisesTheClassesByDayAndNight) {
  ScratchDir f;
  write_file(f / "airport.csv", airport_week());
  write_file(f / "observed.toml",
             std::string("name = \"check\"\n") + roads_and_receptors + airport_observations);
  const std::string command =
      fmt::format("'{}' check '{}' > '{}' 2>&1", VORNEL_CLI, (f.path() / "observed.toml").string(),
                  (f.path() / "log").string());
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
  const std::string log = read_file(f.path() / "log");
  // 167 is the week less hour 30. Calm hours are included, as they are classed as well.
  EXPECT_NE(log.find("classes derived for 167 of 168 hours"), std::string::npos) << log;
  // The two leading spaces and the colon match the letter as a row label rather than as a letter
  // somewhere in the text. The week has to keep producing all seven classes for this to pass.
  for (const char *letter : {"A", "B", "C", "D", "E", "F", "G"})
    EXPECT_NE(log.find(fmt::format("  {}: ", letter)), std::string::npos) << letter << "\n" << log;
  EXPECT_NE(log.find("by night"), std::string::npos);
  EXPECT_NE(log.find("no class: 1 hour, no cloud cover"), std::string::npos) << log;
}

}  // namespace
}  // namespace vornel::study
