// Study inputs that would otherwise give a wrong answer without a word: each
// case is named after the mistake it catches and says what must be reported.
#include <algorithm>
#include <cmath>
#include <functional>

#include "study/gdal_support.h"
#include "study/study_support.h"
#include "support/float_bits.h"
#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

// One road along y through the origin and two receptors beside it.
const char *local_study =
    "[roads]\n"
    "link = [{ x1 = 0, y1 = -500, x2 = 0, y2 = 500, width = 30, height = 0, type = 1, traffic = "
    "7500, "
    "emission_factor = 30 }]\n"
    "[receptors]\n"
    "point = [{ x = 30, y = 0 }, { x = 60, y = 0 }]\n";

// Keeps the load result beside the flattened text of its problems: expect_outcome searches the
// texts for wanted wording, while a case's check reads the scenario still held in the result.
struct Loaded {
  study::LoadResult result;
  std::vector<std::string> errors, warnings;
};

// Turns each reported problem into its text(), the form that carries the file name and line number
// the cases look for, and keeps errors apart from warnings so that one cannot satisfy a case that
// wants the other.
Loaded load(const std::filesystem::path &file) {
  Loaded out{study::load_scenario(file), {}, {}};
  for (const auto &p : out.result.errors) out.errors.push_back(p.text());
  for (const auto &p : out.result.warnings) out.warnings.push_back(p.text());
  return out;
}

// Builds the tail of a failure message, one indented text per line. An empty list becomes
// "(none)", so that a failed search shows that nothing was reported instead of ending in a blank.
std::string joined(const std::vector<std::string> &texts) {
  std::string out;
  for (const auto &t : texts) out += "\n  " + t;
  return out.empty() ? "\n  (none)" : out;
}

// A plain substring search, so a case may quote just the telling part of a message. An empty
// `want` would be found in the first text there is, which is why expect_outcome tests for empty
// strings before it calls this.
bool contains(const std::vector<std::string> &texts, const std::string &want) {
  for (const auto &t : texts)
    if (t.find(want) != std::string::npos) return true;
  return false;
}

// The outcome a case wants: its error (empty: none at all), its warning
// (empty: any), then its check of the loaded scenario.
void expect_outcome(const Loaded &l, const std::string &error, const std::string &warning,
                    const std::function<void(const study::Scenario &)> &check) {
  // An empty error is a demand, not a gap: the load must report no errors, and a failure lists
  // those it did report.
  if (error.empty()) {
    EXPECT_TRUE(l.errors.empty()) << joined(l.errors);
  } else {
    // Finding the wanted error is enough; further errors beside it do not fail the case.
    EXPECT_TRUE(contains(l.errors, error)) << "want: " << error << joined(l.errors);
  }
  // Warnings are looked at here just when the case names one. A case that must stay silent about
  // something therefore has to search the scenario's warnings in its own check.
  if (!warning.empty()) {
    EXPECT_TRUE(contains(l.warnings, warning)) << "want: " << warning << joined(l.warnings);
  }
  // Cases that expect an error pass an empty function, and a load that failed may hold no
  // scenario; both are tested before the call because calling an empty std::function throws and
  // the scenario is dereferenced.
  if (check && l.result.scenario) check(*l.result.scenario);
}

// A case: the scenario's [weather] (and the files it names); the error or
// warning it must give (empty: none), and a check of the loaded scenario.
struct Case {
  const char *mistake;
  // Appended to local_study as it stands, so it has to open its own [weather] table and may go on
  // to others, as the background case does with [output].
  std::string weather;
  // Written as w.csv when not empty; cases with a sweep or inline conditions leave it empty and
  // get no such file.
  std::string weather_csv;
  std::string error, warning;
  std::function<void(const study::Scenario &)> check;
};

const std::string hourly_defaults =
    "[weather]\nfile = \"w.csv\"\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
    "surface_roughness = 10\n";

TEST(Inputs, WeatherValuesThatAreNotWhatTheyLookLike) {
  const std::string rows =
      "time,wind_speed,wind_bearing\nh1,2,270\nh2,0.05,270\nh3,-999,270\nh4,3,-999\n";
  const Case cases[] = {
      {"missing-value code taken as a calm or a speed",
       hourly_defaults,
       rows,
       "w.csv: line 4: wind_speed must be 0 or above, got -999; if it is a missing-value code, "
       "list it in "
       "[weather] missing_values",
       "",
       {}},
      {"missing-value codes listed: those hours are missing",
       hourly_defaults + "missing_values = [-999]\n", rows, "",
       "w.csv: 2 hours with a missing-value code, not computed",
       [](const study::Scenario &s) {
         // h3 and h4 each hold the listed code, one in the speed and one in the bearing, and both
         // drop out, leaving h1 and h2. The size is asserted first because the next line indexes
         // the second condition.
         ASSERT_EQ(s.conditions.size(), 2u);
         EXPECT_EQ(s.conditions[1].label, "h2");
       }},
      {"near-calm hours computed without a word",
       hourly_defaults + "missing_values = [-999]\n",
       rows,
       "",
       "w.csv: 1 hour computed with a wind speed below 1 m/s (the lowest 0.05 m/s)",
       {}},
      {"near-calm hours: calm_below leaves them out",
       hourly_defaults + "missing_values = [-999]\ncalm_below = 0.5\n", rows, "",
       "w.csv: 1 hour with a wind speed below calm_below = 0.5 m/s, not computed (calm)",
       [](const study::Scenario &s) {
         // Two hours go as missing and h2 goes as a calm, since 0.05 is below 0.5; h1 alone
         // remains.
         ASSERT_EQ(s.conditions.size(), 1u);
         EXPECT_EQ(s.conditions[0].label, "h1");
       }},
      {"near-calm hours: minimum_speed raises them",
       hourly_defaults + "missing_values = [-999]\nminimum_speed = 0.5\n", rows, "",
       "w.csv: 1 hour with a wind speed below minimum_speed = 0.5 m/s, computed at 0.5 m/s",
       [](const study::Scenario &s) {
         // Unlike calm_below, minimum_speed keeps the hour: h2 stays in the list and its 0.05
         // becomes 0.5, while h1 keeps its 2. Both speeds have exact float forms, so they can be
         // compared bit for bit.
         ASSERT_EQ(s.conditions.size(), 2u);
         EXPECT_BITS(s.conditions[1].wind_speed, 0.5f);
         EXPECT_BITS(s.conditions[0].wind_speed, 2.0f);
       }},
      {"a calm written without a direction taken as a row that lacks one",
       hourly_defaults + "calm_below = 0.5\n", "time,wind_speed,wind_bearing\nh1,2,270\nh2,0.2,\n",
       "", "w.csv: 1 hour with a wind speed below calm_below = 0.5 m/s, not computed (calm)",
       [](const study::Scenario &s) {
         // The speed of 0.2 already makes h2 a calm, so its empty bearing cell must not be
         // reported as an error; expect_outcome has checked that there is none.
         ASSERT_EQ(s.conditions.size(), 1u);
         EXPECT_EQ(s.conditions[0].label, "h1");
       }},
      {"a sweep below calm_below left without a word on why nothing runs",
       "[weather]\nwind_speed = 0.3\ncalm_below = 0.5\nstability_class = 4\nmixing_height = 1000\n"
       "averaging_time = 60\nsurface_roughness = 10\nsweep = { from = 0, to = 90, step = 90 }\n",
       "",
       "s.toml: the study has no weather conditions",
       "s.toml: 2 conditions with a wind speed below calm_below = 0.5 m/s, not computed (calm)",
       {}},
      {"both low-speed keys",
       hourly_defaults + "missing_values = [-999]\ncalm_below = 0.5\nminimum_speed = 0.5\n",
       rows,
       "line 13: calm_below and minimum_speed exclude each other",
       "",
       {}},
      {"a tiny speed shown as 0",
       "[weather]\nwind_speed = 1e-46\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 1000\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = "
       "\"a\" }]\n",
       "",
       "line 6: wind_speed must be at least 0.01 m/s (a lower speed is a calm: give calm_below or "
       "minimum_speed in [weather]), got 1e-46",
       "",
       {}},
      {"a mixing height in kilometres",
       "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 0.5\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = "
       "\"a\" }]\n",
       "",
       "line 9: mixing_height must be at least 1 m (it is in metres: a lower value is probably a "
       "unit slip), "
       "got 0.5",
       "",
       {}},
      {"a very low lid",
       "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 5\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = "
       "\"a\" }]\n",
       "",
       "",
       "1 condition with a mixing height below 10 m (the lowest 5 m): is it in metres?",
       {}},
      {"receptors above the lid",
       "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "averaging_time = 60\nsurface_roughness = 10\ncondition = [{ mixing_height = 1.5 }, { "
       "mixing_height = 900 }]\n",
       "",
       "",
       "2 receptors and 0 links lie above the lowest mixing height, 1.5 m",
       {}},
      {"a decimal sweep step labelled with its rounding error",
       "[weather]\nwind_speed = 1\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
       "surface_roughness = 10\nsweep = { from = 0, to = 0.9, step = 0.1 }\n",
       "", "", "",
       [](const study::Scenario &s) {
         // Both ends of the sweep count: 0, 0.1 and so on up to 0.9 make ten conditions. In double
         // arithmetic 3 * 0.1 is 0.30000000000000004, and the label must still read 0.3.
         ASSERT_EQ(s.conditions.size(), 10u);
         EXPECT_EQ(s.conditions[3].label, "bearing 0.3");
       }},
      {"a negative background",
       "[weather]\nwind_speed = 1\nwind_bearing = 270\nstability_class = 4\n"
       "mixing_height = 1000\naveraging_time = 60\nsurface_roughness = 10\ncondition = [{ label = "
       "\"a\" }]\n"
       "[output]\nbackground = -20\n",
       "",
       "line 14: background must be 0 or above, got -20",
       "",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mistake);
    // A new folder for each case, so that a w.csv written for one case is not there for the next.
    ScratchDir dir;
    write_file(dir / "s.toml", local_study + c.weather);
    if (!c.weather_csv.empty()) write_file(dir / "w.csv", c.weather_csv);
    expect_outcome(load(dir / "s.toml"), c.error, c.warning, c.check);
  }
}

// The corners of the accepted domain give finite results: every limit of
// the study layer lies inside the range where the library's arithmetic
// stays finite (without settling and deposition, whose corners are not
// covered: see the README).
TEST(Inputs, TheLimitsKeepEveryResultFinite) {
  // A fixed seed gives the same 400 scenarios on each run, so the number k in a failure message is
  // enough to find the scenario again. Each pick advances this one state: adding, removing or
  // reordering a pick changes all the scenarios that follow it.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto pick = [&](std::initializer_list<double> values) {
    // A linear congruential step; unsigned overflow wraps modulo 2^64, as the generator needs. The
    // low bits of such a generator repeat after short periods, so the index comes from the high
    // bits: `state >> 33` leaves 31 of them, and the remainder by the list's size keeps it in
    // range. The list must not be empty.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return *(values.begin() + (state >> 33) % values.size());
  };
  for (int k = 0; k < 400; ++k) {
    study::Scenario s;
    // The largest offsets leave room for what is added to them: the farthest receptor coordinate
    // is 9.8e5 + 9999 = 989999 in size, still below a million.
    const double ox = pick({0, 5e5, -9.8e5}), oy = pick({0, 4e5, 9.8e5});
    s.origin_x = 0, s.origin_y = 0;
    study::Link l;
    const double length = pick({0.5, 30, 5000});
    // The two factors are picked independently, so the link's true length differs from `length`:
    // 0.6 with 0.8 keeps it, 1 with 1 stretches it by the square root of 2. The y factor is at
    // least 0.2, so no link collapses to a point; the shortest is 0.5 * 0.2 = 0.1 long.
    l.x1 = ox, l.y1 = oy, l.x2 = ox + length * pick({0, 0.6, 1}),
    l.y2 = oy + length * pick({1, 0.8, 0.2});
    l.width = static_cast<float>(pick({0.001, 3, 1000}));
    l.height = static_cast<float>(pick({0, -1.6, -50, 20}));
    l.type = static_cast<int32_t>(pick({1, 2, 3, 4}));
    l.traffic = static_cast<float>(pick({0, 1, 1e6}));
    l.emission_factor = static_cast<float>(pick({0.001, 1e6}));
    s.links.push_back(l);
    // Offsets are taken from the link's first end. The distance 0 puts a receptor exactly on that
    // end and 0.001 almost on it, where a division by distance would show up as a result that is
    // not finite.
    for (double d : {0.0, 0.001, 1.0, 400.0, 9999.0}) {
      study::Receptor r;
      r.x = ox + d * pick({1, -1, 0.3}), r.y = oy + d * pick({0, 1, -0.7});
      r.z = static_cast<float>(pick({0, 1.8, 50}));
      s.receptors.push_back(r);
    }
    study::Condition c;
    c.wind_speed = static_cast<float>(pick({0.01, 1, 100}));
    c.wind_bearing = static_cast<float>(pick({0, 90.5, 271, 360}));
    c.stability_class = static_cast<int32_t>(pick({1, 2, 3, 4, 5, 6}));
    c.mixing_height = static_cast<float>(pick({1000, 999, 50}));
    c.averaging_time = static_cast<float>(pick({0.01, 60, 1e4}));
    c.surface_roughness = static_cast<float>(pick({0.001, 10, 10000}));
    s.conditions.push_back(c);
    // Shows that the scenario belongs to the accepted domain before its results are judged;
    // otherwise a failure below would say nothing about the limits. The streamed text is evaluated
    // on failure alone, so [0] is not applied to an empty list.
    ASSERT_TRUE(study::check_domain(s).empty()) << study::check_domain(s)[0].text();
    const study::StudyResult r = study::run_study(s);
    // The scenario has a single condition, hence index 0 in each lookup.
    for (std::size_t j = 0; j < s.receptors.size(); ++j)
      ASSERT_TRUE(std::isfinite(r.at(0, j)))
          << "scenario " << k << ", receptor " << j << ": width " << l.width << ", speed "
          << c.wind_speed << ", class " << c.stability_class << ", lid " << c.mixing_height
          << ", roughness " << c.surface_roughness << ", averaging " << c.averaging_time
          << " gives " << r.at(0, j);
  }
}

// The same keys in a time-series study: a missing-value code is a missing
// hour, calm_below makes calms, a negative speed is an error.
TEST(Inputs, TimeSeriesWeatherTakesTheSameKeys) {
  ScratchDir dir;
  write_file(dir / "w.csv",
             "time,wind_speed,wind_bearing\n2024-01-01T00:00,2,270\n2024-01-01T01:00,0.2,270\n"
             "2024-01-01T02:00,-999,270\n2024-01-01T03:00,3,270\n");
  const std::string time_series =
      std::string(local_study) + hourly_defaults + "[statistics]\ncompute = [\"hourly\"]\n";
  // First without the two keys: -999 is then just a negative speed, and the load has to refuse it.
  write_file(dir / "s.toml", time_series);
  EXPECT_TRUE(contains(load(dir / "s.toml").errors,
                       "w.csv: line 4: wind_speed must be 0 or above, got -999"));
  // The weather keys go in before [statistics], because in TOML a key belongs to the table header
  // last opened above it.
  const std::string keys =
      std::string(local_study) + hourly_defaults +
      "missing_values = [-999]\ncalm_below = 0.5\n[statistics]\ncompute = [\"hourly\"]\n";
  write_file(dir / "s.toml", keys);
  // Kept in a named variable, since `plan` below refers to data inside it; a temporary would be
  // gone by the time the states are read.
  const Loaded l = load(dir / "s.toml");
  // Ends the test here if the load failed, before the scenario and its time series are
  // dereferenced.
  ASSERT_TRUE(l.errors.empty()) << joined(l.errors);
  const study::TimeSeriesPlan &plan = *l.result.scenario->time_series;
  // Calm and missing hours keep their places in the plan, unlike in the list of conditions above,
  // so the index into `state` is the hour's position in the file: 0.2 is below 0.5 and calm, -999
  // has no weather, 3 is computed.
  ASSERT_EQ(plan.hour_count(), 4u);
  EXPECT_EQ(plan.state[1], study::HourState::calm);
  EXPECT_EQ(plan.state[2], study::HourState::no_weather);
  EXPECT_EQ(plan.state[3], study::HourState::computed);
  EXPECT_TRUE(contains(l.warnings, "w.csv: 1 hour with a missing-value code, not computed"))
      << joined(l.warnings);
}

// GIS files that would give a wrong answer without a word: the network of
// tests/data (UTM 33N) as it is, in longitude and latitude, with z
// coordinates, and as CSV files.
TEST(Inputs, GisFilesThatWouldGiveAWrongAnswer) {
  // One folder serves all the cases, so the converted files are made once; s.toml is overwritten
  // for each case and names them relative to itself.
  ScratchDir dir;
  for (const char *name : {"network.geojson", "receptors.geojson"})
    std::filesystem::copy_file(data_dir / name, dir / name);
  // An ASSERT that fails inside translate returns from translate alone. The test is marked failed
  // but goes on, so a conversion that failed may show again as odd messages in the cases that use
  // its file.
  translate(dir / "network.geojson", dir / "lonlat.gpkg", {"-f", "GPKG", "-t_srs", "EPSG:4326"});
  // The CSV holds the geometry as WKT text and carries no coordinate system, which two cases
  // depend on: one leaves the system out, the other declares a wrong one.
  translate(dir / "network.geojson", dir / "lonlat.csv",
            {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT", "-t_srs", "EPSG:4326"});
  // UTM zone 32 covers 6 to 12 degrees east, so these roads lie three degrees past its edge.
  translate(dir / "network.geojson", dir / "zone32.gpkg",
            {"-f", "GPKG", "-t_srs", "EPSG:32632"});  // at 15 E
  translate(dir / "network.geojson", dir / "xyz.gpkg", {"-f", "GPKG", "-dim", "XYZ"});
  translate(dir / "receptors.geojson", dir / "laea.gpkg", {"-f", "GPKG", "-t_srs", "EPSG:3035"});
  {
    // Cuts from the "crs" key to the end of its line and leaves the newline, which yields valid
    // JSON as long as the whole member sits on that one line. The coordinates stay in metres,
    // while a GeoJSON file without the member is read as longitude and latitude.
    std::string text = read_file(dir / "network.geojson");
    const auto crs = text.find("\"crs\"");
    // Without a match, erase would be called with npos and throw std::out_of_range.
    ASSERT_NE(crs, std::string::npos);
    text.erase(crs, text.find('\n', crs) - crs);
    write_file(dir / "no_crs.geojson", text);
  }
  // The type cell is left empty on purpose, to be filled by the `type = 1` that local_csv sets in
  // [roads].
  write_file(dir / "roads.csv",
             "WKT,width,height,type,traffic,ef\n"
             "\"LINESTRING (0 -500,0 500)\",30,0,,7500,30\n");
  write_file(dir / "points.csv", "label,easting,northing,z\nnear,30,0,1.8\nfar,60,0,\n");
  // Only the emission factor needs a mapping, because its column is called `ef`; the other columns
  // bear the names of the keys they fill.
  const std::string network =
      "[roads]\nfile = \"network.geojson\"\nfields = { emission_factor = \"ef\" }\n";
  const std::string local_csv =
      "[roads]\nfile = \"roads.csv\"\ncrs = \"local\"\ntype = 1\n"
      "fields = { emission_factor = \"ef\" }\n";
  const std::string on_network = "[receptors]\nfile = \"receptors.geojson\"\n";
  // Opens a new table, so it goes last in each scenario. From 0 to 90 in steps of 90 gives two
  // conditions.
  const std::string sweep =
      "[weather]\nwind_speed = 2\nstability_class = 4\nmixing_height = 1000\n"
      "averaging_time = 60\nsurface_roughness = 10\nsweep = { from = 0, to = 90, step = 90 }\n";
  const struct {
    const char *mistake;
    std::string scenario;
    std::string error, warning;
    std::function<void(const study::Scenario &)> check;
  } cases[] = {
      {"longitude and latitude in a CSV taken as metres",
       "[roads]\nfile = \"lonlat.csv\"\nfields = { emission_factor = \"ef\" }\n"
       "[receptors]\npoint = [{ x = 15, y = 45 }]\n" +
           sweep,
       "lonlat.csv: names no coordinate system: add crs = \"EPSG:...\" to [roads] (or crs = "
       "\"local\"",
       "",
       {}},
      {"a grid in another zone's metres, 470 km from the roads",
       "[roads]\nfile = \"lonlat.gpkg\"\nfields = { emission_factor = \"ef\" }\n"
       "[receptors]\nfile = \"laea.gpkg\"\n"
       "grid = { x_min = 971000, x_max = 971100, y_min = 5005000, y_max = 5005100, spacing = 50 "
       "}\n" +
           sweep,
       "[receptors.grid]: all 9 receptors lie farther than 10 km from every link",
       "",
       {}},
      {"a far grid that is intended",
       network +
           "[receptors]\nfar_from_roads = true\n"
           "grid = { x_min = 971000, x_max = 971100, y_min = 5005000, y_max = 5005100, spacing = "
           "50 }\n" +
           sweep,
       "",
       "(far_from_roads = true: intended)",
       {}},
      {"inline links in a frame nobody named",
       "[roads]\nlink = [{ x1 = 499500, y1 = 5000000, x2 = 500000, y2 = 5000000, width = 30, "
       "height = 0, type = 1, "
       "traffic = 7500, emission_factor = 30 }]\n" +
           on_network + sweep,
       "the roads name no coordinate system: name the frame with crs = \"EPSG:...\" at the top",
       "",
       {}},
      {"degrees declared as metres",
       "[roads]\nfile = \"lonlat.csv\"\ncrs = \"EPSG:32633\"\nfields = { emission_factor = \"ef\" "
       "}\n"
       "[receptors]\npoint = [{ x = 15, y = 45 }]\n" +
           sweep,
       "[[receptors.point]] entries: all 1 receptors lie farther than 10 km from every link",
       "lonlat.csv: every coordinate lies within +-180, +-90 and looks like longitude and latitude",
       {}},
      {"coordinates beyond the declared system's area of use",
       "[roads]\nfile = \"network.geojson\"\ncrs = \"EPSG:27700\"\nfields = { emission_factor = "
       "\"ef\" }\n"
       "[receptors]\npoint = [{ x = 499800, y = 5000040 }]\n" +
           sweep,
       "[[receptors.point]] entries: all 1 receptors lie farther than 10 km from every link",
       "network.geojson: 9 of 9 points lie outside the area of use of EPSG:27700",
       {}},
      {"metres in a GeoJSON file without a crs member, which is read as longitude and latitude",
       "[roads]\nfile = \"no_crs.geojson\"\nfields = { emission_factor = \"ef\" }\n" + on_network +
           sweep,
       "no_crs.geojson: 9 of 9 coordinates lie beyond +-360, +-90 and cannot be the longitude and "
       "latitude of "
       "EPSG:4326 (WGS 84)",
       "",
       {}},
      {"a zone's system used past its zone's edge, as a national grid (Germany in UTM 32N) is, "
       "taken as a mistake",
       "[roads]\nfile = \"zone32.gpkg\"\nfields = { emission_factor = \"ef\" }\n" + on_network +
           sweep,
       "", "",
       [](const study::Scenario &s) {
         // The case leaves its warning empty, which expect_outcome does not check, so the absence
         // of this one warning is tested here; other warnings are allowed.
         for (const study::Problem &w : s.warnings)
           EXPECT_EQ(w.message.find("area of use"), std::string::npos) << w.text();
       }},
      {"a section's crs meant as the working frame, moving a file that declares its own system",
       "[roads]\nfile = \"zone32.gpkg\"\ncrs = \"EPSG:32633\"\nfields = { emission_factor = \"ef\" "
       "}\n"
       "[receptors]\ntransects = { distances = [20] }\n" +
           sweep,
       "",
       "zone32.gpkg: the file declares EPSG:32632 WGS 84 / UTM zone 32N; [roads] crs = "
       "\"EPSG:32633\" takes its "
       "coordinates as that system instead",
       {}},
      {"a section's crs that repeats the file's, or names the system of a GeoJSON file without one",
       "[roads]\nfile = \"no_crs.geojson\"\ncrs = \"EPSG:32633\"\nfields = { emission_factor = "
       "\"ef\" }\n"
       "[receptors]\nfile = \"receptors.geojson\"\ncrs = \"EPSG:32633\"\n" +
           sweep,
       "", "",
       [](const study::Scenario &s) {
         // Searches for the word that marks the warning about a section's crs overriding the
         // file's own; here the two agree or the file has none, so it must not appear.
         for (const study::Problem &w : s.warnings)
           EXPECT_EQ(w.message.find("declares"), std::string::npos) << w.text();
       }},
      {"a misspelt field name with a default",
       "[roads]\nfile = \"network.geojson\"\nwidth = 20\nfields = { width = \"widht\", "
       "emission_factor = \"ef\" }\n" +
           on_network + sweep,
       "network.geojson: [roads.fields] width = \"widht\": the file has no field 'widht'; its "
       "fields are: name, "
       "width, height, type, traffic, ef",
       "",
       {}},
      {"an empty CSV cell with a default",
       local_csv + "[receptors]\npoint = [{ x = 30, y = 0 }]\n" + sweep, "", "",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.links.size(), 1u);
         // The value comes from the default in [roads], not from the file, whose cell is empty.
         EXPECT_EQ(s.links[0].type, 1);
       }},
      {"receptor x and y columns renamed",
       local_csv +
           "[receptors]\nfile = \"points.csv\"\ncrs = \"local\"\n"
           "fields = { x = \"easting\", y = \"northing\", name = \"label\" }\n" +
           sweep,
       "", "",
       [](const study::Scenario &s) {
         ASSERT_EQ(s.receptors.size(), 2u);
         // The second row proves all three renamings at once: its name comes from `label` and its
         // position from `easting` and `northing`. With a local system 60 is expected back
         // exactly.
         EXPECT_EQ(s.receptors[1].name, "far");
         EXPECT_EQ(s.receptors[1].x, 60.0);
         EXPECT_BITS(s.receptors[1].z, 1.8f);  // the empty cell takes the default height
       }},
      {"a receptor column misnamed",
       local_csv +
           "[receptors]\nfile = \"points.csv\"\ncrs = \"local\"\nfields = { x = \"east\", y = "
           "\"northing\" }\n" +
           sweep,
       "points.csv: [receptors.fields] x = \"east\": the file has no field 'east'; its fields are: "
       "label, easting, "
       "northing, z",
       "",
       {}},
      {"three-dimensional roads",
       "[roads]\nfile = \"xyz.gpkg\"\nfields = { emission_factor = \"ef\" }\n" + on_network + sweep,
       "", "xyz.gpkg: the geometries have z coordinates, which are ignored",
       [](const study::Scenario &s) {  // once, not per feature
         // expect_outcome is content with one match or many, so the count is taken here to show
         // that a file with several roads gives a single warning.
         EXPECT_EQ(std::count_if(s.warnings.begin(), s.warnings.end(),
                                 [](const study::Problem &w) {
                                   return w.message.find("z coordinates") != std::string::npos;
                                 }),
                   1);
       }},
      {"a file name misspelt",
       "[roads]\nfile = \"netwrok.geojson\"\n" + on_network + sweep,
       "line 2: [roads] file = \"netwrok.geojson\": file not found (looked for ",
       "",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mistake);
    write_file(dir / "s.toml", c.scenario);
    expect_outcome(load(dir / "s.toml"), c.error, c.warning, c.check);
  }
}

}  // namespace
}  // namespace vornel::testing
