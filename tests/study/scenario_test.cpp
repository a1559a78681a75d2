// Scenario reading and the domain checks, through the study API.
#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "study/study_support.h"
#include "support/call.h"
#include "support/float_bits.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

using study::Scenario;

Scenario load_ok(const std::filesystem::path &file) {
  study::LoadResult r = study::load_scenario(file);
  // The failure is recorded without stopping the test, and a file that gives no scenario comes
  // back as an empty one. Callers therefore assert sizes before they index into its vectors.
  for (const auto &p : r.errors) ADD_FAILURE() << p.text();
  return r.scenario ? *r.scenario : Scenario{};
}

std::vector<std::string> error_texts(const std::filesystem::path &file) {
  std::vector<std::string> out;
  // Looping over a member of the returned temporary is sound, because binding the range to that
  // member keeps the whole LoadResult alive until the loop ends.
  for (const auto &p : study::load_scenario(file).errors) out.push_back(p.text());
  return out;
}

::testing::AssertionResult has_message(const std::vector<std::string> &texts,
                                       const std::string &want) {
  // A part of a message is enough to match, so the wanted text can leave out folder names or the
  // end of a long list.
  for (const auto &t : texts)
    if (t.find(want) != std::string::npos) return ::testing::AssertionSuccess();
  // The failure lists the messages that were found, which shows at once whether the wording
  // changed or the problem went unreported.
  auto failure = ::testing::AssertionFailure() << "no message containing \"" << want << "\" among:";
  for (const auto &t : texts) failure << "\n  " << t;
  return failure;
}

TEST(Scenario, BaseCaseGivesTheLibraryNumbersByBits) {
  const Scenario s = load_ok(data_dir / "base_case.toml");
  ASSERT_EQ(s.links.size(), 1u);
  ASSERT_EQ(s.receptors.size(), 4u);
  EXPECT_EQ(s.origin_x, 0.0);
  EXPECT_EQ(s.origin_y, 0.0);
  // Two threads are asked for although there is a single link and four receptors, so the expected
  // bits must hold for a threaded run too.
  study::RunOptions two;
  two.threads = 2;
  const study::StudyResult r = study::run_study(s, two);
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(s.receptors[j].name);
    // The expected cells are stored as bit patterns and turned back into floats, so a change in
    // the last binary place fails. Condition 0 is the one compared.
    EXPECT_BITS(r.at(0, j), from_bits(base_case_cells[j]));
  }
}

TEST(Scenario, HourlyWeatherFileTakesLettersAndDefaults) {
  const Scenario s = load_ok(data_dir / "network.toml");
  ASSERT_EQ(s.conditions.size(), 4u);
  // The table holds what differs from hour to hour. The stability classes are compared as numbers,
  // 3 to 5 here, whichever way the file spells them.
  const struct {
    const char *label;
    float speed, bearing;
    int stability_class;
    float mixing_height;
  } want[] = {{"2024-01-15T06:00", 1.5f, 250, 5, 300},
              {"2024-01-15T07:00", 2.0f, 260, 4, 500},
              {"2024-01-15T08:00", 3.5f, 270, 4, 800},
              {"2024-01-15T09:00", 4.0f, 280, 3, 1200}};
  for (std::size_t k = 0; k < 4; ++k) {
    const auto &c = s.conditions[k];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.label, want[k].label);
    EXPECT_BITS(c.wind_speed, want[k].speed);
    EXPECT_BITS(c.wind_bearing, want[k].bearing);
    EXPECT_EQ(c.stability_class, want[k].stability_class);
    EXPECT_BITS(c.mixing_height, want[k].mixing_height);
    // These last four values are the same for the four hours and stand for settings that a row may
    // leave to the scenario's defaults.
    EXPECT_BITS(c.averaging_time, 60.0f);
    EXPECT_BITS(c.surface_roughness, 10.0f);
    EXPECT_BITS(c.settling_velocity, 0.0f);
    EXPECT_BITS(c.deposition_velocity, 0.0f);
  }
}

TEST(Scenario, PolylinesBecomeOneLinkPerSegmentAndRepeatedVerticesAreDropped) {
  const study::LoadResult r = study::load_scenario(data_dir / "network.toml");
  // This has to be an assertion that stops the test, since the lines below dereference the
  // scenario.
  ASSERT_TRUE(r.scenario);
  // Feature 1: 3 segments, one of zero length; feature 2: parts of 1 and 2 segments.
  ASSERT_EQ(r.scenario->links.size(), 5u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].text(),
            "network.geojson: feature 1, segment 2: repeated vertex: zero-length segment dropped");
  // Two links are left of feature 1 and three come from feature 2, so index 4 is the last segment
  // of the last part. Its source text counts features, parts and segments from 1, and segment
  // numbers refer to the geometry as drawn, before repeated vertices are dropped.
  const study::Link &l = r.scenario->links[4];
  EXPECT_EQ(l.source, "network.geojson: feature 2, part 2, segment 2");
  // The link keeps its full coordinates, with the origin stored beside them. They are compared as
  // doubles, since floats near 5000800 are half a metre apart.
  EXPECT_EQ(l.x1, 500200.0);
  EXPECT_EQ(l.y2, 5000800.0);
  EXPECT_BITS(l.height, -3.0f);
  EXPECT_EQ(l.type, 3);
  EXPECT_BITS(l.emission_factor, 12.5f);
  EXPECT_EQ(r.scenario->origin_x, 500000.0);
  EXPECT_EQ(r.scenario->origin_y, 5000000.0);
}

TEST(Scenario, SweepGridAndTransectsExpand) {
  ScratchDir dir;
  // The grid has 3 by 3 nodes, x at -10, 0, 10 and y at 5, 15, 25. The transects add two distances
  // on two sides of one link, and their own z of 1.5 takes the place of the section's 2.
  write_file(dir / "s.toml", R"(
[roads]
link = [{ x1 = 0, y1 = 0, x2 = 100, y2 = 0, width = 10, height = 0, type = 1, traffic = 100, emission_factor = 2 }]
[receptors]
z = 2
grid = { x_min = -10, x_max = 10, y_min = 5, y_max = 25, spacing = 10 }
transects = { distances = [5, 20], z = 1.5 }
[weather]
wind_speed = 2
stability_class = "F"
mixing_height = 1000
averaging_time = 60
surface_roughness = 3
sweep = { from = 0, to = 350, step = 10 }
)");
  const Scenario s = load_ok(dir / "s.toml");
  // Both ends of the sweep count: 0 to 350 in steps of 10 is 36 bearings, the last at index 35.
  ASSERT_EQ(s.conditions.size(), 36u);
  EXPECT_EQ(s.conditions[35].label, "bearing 350");
  EXPECT_BITS(s.conditions[35].wind_bearing, 350.0f);
  EXPECT_EQ(s.conditions[0].stability_class, 6);
  // Grid nodes come before transect points, so indices 0 to 8 are the grid and 9 to 12 the
  // transects.
  ASSERT_EQ(s.receptors.size(), 9u + 4u);
  EXPECT_EQ(s.receptors[8].x, 10.0);
  EXPECT_EQ(s.receptors[8].y, 25.0);
  EXPECT_BITS(s.receptors[8].z, 2.0f);
  // Transects through the midpoint (50, 0): left of the link's direction first.
  EXPECT_EQ(s.receptors[9].x, 50.0);
  EXPECT_EQ(s.receptors[9].y, 5.0);
  EXPECT_EQ(s.receptors[10].y, -5.0);
  EXPECT_EQ(s.receptors[12].y, -20.0);
  EXPECT_BITS(s.receptors[12].z, 1.5f);
  // The name carries the signed distance, negative on the right of the link, which tells the two
  // sides apart.
  EXPECT_EQ(s.receptors[12].name, "link 1 -20 m");
}

// A grid's nodes run from its lower ends every spacing to the last at or
// below the upper ends; an extent that is a whole number of spacings keeps
// its last node even when the division rounds just below it (0.6 / 0.2,
// 800 / 20 as 1400.1 - 600.1).
TEST(Scenario, GridNodesRunEverySpacingToTheUpperEnds) {
  // In the first case (0.7 - 0.1) / 0.2 falls just below 3 in doubles, and plain truncation would
  // lose the node at 0.7. The third case guards the other side: 0.75 / 0.2 is 3.75, so x stops at
  // 0.6, and 0.19 / 0.2 is under 1, so y keeps its first node alone. An extent of zero also gives
  // one node.
  const struct {
    const char *grid;
    std::size_t nx, ny;
    double x_last, y_last;
  } cases[] = {
      {"x_min = 0.1, x_max = 0.7, y_min = 0, y_max = 0.3, spacing = 0.2", 4, 2, 0.1 + 3 * 0.2, 0.2},
      {"x_min = 0, x_max = 0.3, y_min = 100.2, y_max = 100.8, spacing = 0.1", 4, 7, 3 * 0.1,
       100.2 + 6 * 0.1},
      {"x_min = 0, x_max = 0.75, y_min = 0, y_max = 0.19, spacing = 0.2", 4, 1, 3 * 0.2, 0},
      {"x_min = 600.1, x_max = 1400.1, y_min = 0, y_max = 0, spacing = 20", 41, 1,
       600.1 + 40 * 20.0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.grid);
    ScratchDir dir;
    // The point list of the base case is cut out and a grid put in its place, from "point = [" up
    // to "[weather]". The data file must keep both texts, in that order, for the splice to give a
    // valid scenario.
    const std::string base = read_file(data_dir / "base_case.toml");
    write_file(dir / "s.toml", base.substr(0, base.find("point = [")) + "grid = { " + c.grid +
                                   " }\n" + base.substr(base.find("[weather]")));
    const Scenario s = load_ok(dir / "s.toml");
    ASSERT_EQ(s.grids.size(), 1u);
    EXPECT_EQ(s.grids[0].nx, c.nx);
    EXPECT_EQ(s.grids[0].ny, c.ny);
    ASSERT_EQ(s.receptors.size(), c.nx * c.ny);
    // The last node is compared exactly, so nodes must be computed as the lower end plus a count
    // times the spacing. Adding the spacing step by step would gather rounding errors and could
    // miss these values.
    EXPECT_EQ(s.receptors.back().x, c.x_last);
    EXPECT_EQ(s.receptors.back().y, c.y_last);
  }
}

// Every domain limit the library needs, on a Scenario built in code.
TEST(Scenario, DomainChecksNameFieldValueAndLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case breaks a single rule in a study that is otherwise valid. Two cases make a link's
  // ends coincide: once exactly, and once 1e-9 apart, which doubles can tell apart but the check
  // must still refuse.
  const struct {
    const char *change;
    std::function<void(Scenario &)> apply;
    const char *message;
  } cases[] = {
      {"width -3", [](Scenario &s) { s.links[0].width = -3; }, "width must be above 0, got -3"},
      {"width 1001", [](Scenario &s) { s.links[0].width = 1001; },
       "width must be at most 1000 m, got 1001"},
      {"type 5", [](Scenario &s) { s.links[0].type = 5; }, "type must be 1, 2, 3 or 4, got 5"},
      {"type 0", [](Scenario &s) { s.links[0].type = 0; }, "type must be 1, 2, 3 or 4, got 0"},
      {"traffic nan", [nan](Scenario &s) { s.links[0].traffic = nan; },
       "traffic must be a finite number, got nan"},
      {"x1 inf", [](Scenario &s) { s.links[0].x1 = INFINITY; },
       "x1 must be a finite number, got inf"},
      {"same end points",
       [](Scenario &s) { s.links[0].x2 = s.links[0].x1, s.links[0].y2 = s.links[0].y1; },
       "end points must be distinct"},
      {"ends equal in float",
       [](Scenario &s) { s.links[0].x2 = s.links[0].x1 + 1e-9, s.links[0].y2 = s.links[0].y1; },
       "end points must be distinct"},
      {"wind speed 0", [](Scenario &s) { s.conditions[0].wind_speed = 0; },
       "wind_speed must be at least 0.01 m/s"},
      {"bearing 400", [](Scenario &s) { s.conditions[0].wind_bearing = 400; },
       "wind_bearing must be from 0 to 360 degrees, got 400"},
      {"class 7", [](Scenario &s) { s.conditions[0].stability_class = 7; },
       "stability_class must be 1 to 6 or A to F, got 7"},
      {"mixing height -1", [](Scenario &s) { s.conditions[0].mixing_height = -1; },
       "mixing_height must be at least 1 m (it is in metres: a lower value is probably a unit "
       "slip), got -1"},
      {"averaging time 0", [](Scenario &s) { s.conditions[0].averaging_time = 0; },
       "averaging_time must be at least 0.01 minutes, got 0"},
      {"roughness 0", [](Scenario &s) { s.conditions[0].surface_roughness = 0; },
       "surface_roughness must be from 0.001 to 10000 cm, got 0"},
      {"settling -1", [](Scenario &s) { s.conditions[0].settling_velocity = -1; },
       "settling_velocity must be 0 or above, got -1"},
      {"receptor below ground", [](Scenario &s) { s.receptors[0].z = -1; },
       "z must be 0 or above (height above ground), got -1"},
      {"no conditions", [](Scenario &s) { s.conditions.clear(); },
       "the study has no weather conditions"},
  };
  // The unchanged study has to pass first, otherwise a message below could not be put down to the
  // change made.
  EXPECT_TRUE(study::check_domain(study::builtin_demo_scenario()).empty());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.change);
    Scenario s = study::builtin_demo_scenario();
    c.apply(s);
    std::vector<std::string> texts;
    for (const auto &p : study::check_domain(s)) texts.push_back(p.text());
    // Exactly one message is wanted, so a nan or an infinite value must not also be reported
    // against a range limit, and a bad value must not set off messages about other fields.
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_TRUE(has_message(texts, c.message));
  }
}

// Problems in the files, all reported in one reading.
TEST(Scenario, EveryProblemOfAFileIsReported) {
  ScratchDir dir;
  write_file(dir / "roads.csv",
             "WKT,width,height,type,traffic,ef\n"
             "\"LINESTRING (0 0,100 0)\",30,0,1,7500,30\n"
             "\"LINESTRING (0 50,100 50)\",-3,0,1,7500,30\n"
             "\"LINESTRING (0 90,100 90)\",30,0,7,lots,30\n"
             "\"POINT (5 5)\",30,0,1,7500,30\n");
  // The first hour is valid and the next three have one fault each. The empty bearing of h4 is an
  // error only because [weather] gives no bearing to fall back on.
  write_file(dir / "weather.csv",
             "time,wind_speed,wind_bearing,stability_class\n"
             "h1,1,270,D\n"
             "h2,0,270,D\n"
             "h3,1,270,G\n"
             "h4,1,,D\n");
  write_file(dir / "s.toml", R"(
[roads]
file = "roads.csv"
crs = "local"
fields = { emission_factor = "ef" }
[receptors]
point = [{ x = 10, y = 10 }, { x = 20, z = -2 }]
[weather]
file = "weather.csv"
mixing_height = 1000
averaging_time = 60
surface_roughness = 0
)");
  const auto texts = error_texts(dir / "s.toml");
  const std::string file = (dir / "s.toml").string();
  for (const std::string &want : {
           std::string("roads.csv: line 3: width must be above 0, got -3"),
           std::string("roads.csv: line 4: type must be 1, 2, 3 or 4, got 7"),
           std::string("roads.csv: line 4: traffic must be a number, got \"lots\""),
           std::string("roads.csv: line 5: geometry must be a line or multi-line, got Point"),
           file + ": line 7: point 2: y missing",
           file + ": line 7: z must be 0 or above (height above ground), got -2",
           file + ": line 12: surface_roughness must be from 0.001 to 10000 cm, got 0",
           std::string("weather.csv: line 3: wind_speed must be at least 0.01 m/s"),
           std::string("weather.csv: line 4: stability_class must be 1 to 6 or A to F, got \"G\""),
           std::string("weather.csv: line 5: wind_bearing missing (give it here or in [weather])"),
       })
    EXPECT_TRUE(has_message(texts, want));
  // The total rules out repeats as well as extras: surface_roughness applies to four hours but
  // must be reported once, against the line of the scenario file that sets it.
  EXPECT_EQ(texts.size(), 10u);
}

TEST(Scenario, MisspeltKeysAndSyntaxErrorsAreNamed) {
  ScratchDir dir;
  // One file holds a misspelt key, a missing roads file and an empty [weather], and a message is
  // expected for each of them, so reading has to go on after an unknown key.
  write_file(dir / "typo.toml",
             "[roads]\nwidht = 3\nfile = \"none.gpkg\"\n[receptors]\n[weather]\n");
  const auto typo = error_texts(dir / "typo.toml");
  EXPECT_TRUE(
      has_message(typo,
                  "line 2: unknown key 'widht' in [roads]; known: width, height, type, traffic, "
                  "emission_factor, fields, link, file, layer, crs"));
  // The top level names its sections among the keys it knows; [map] must be a table.
  write_file(dir / "top.toml", "nmae = \"x\"\nmap = 3\n");
  const auto top = error_texts(dir / "top.toml");
  // The wanted text ends in a comma on purpose: further keys may follow in the list without
  // breaking the test.
  EXPECT_TRUE(has_message(top,
                          "top.toml: line 1: unknown key 'nmae' in the scenario; known: name, crs, "
                          "wind_bearings, map, roads, receptors, weather,"));
  EXPECT_TRUE(has_message(top, "top.toml: line 2: map must be a table, got 3"));
  EXPECT_TRUE(has_message(
      typo, "typo.toml: line 3: [roads] file = \"none.gpkg\": file not found (looked for "));
  EXPECT_TRUE(has_message(typo, "[weather] needs exactly one of"));
  write_file(dir / "syntax.toml", "[roads]\nwidth = = 3\n");
  // Only the file name and line are fixed here; the wording of the parser's own message is left
  // open.
  EXPECT_TRUE(has_message(error_texts(dir / "syntax.toml"), "syntax.toml: line 2: "));
}

}  // namespace
}  // namespace vornel::testing

namespace vornel::testing {
namespace {

TEST(Scenario, ReferenceConditionsSetTheMolarVolumeOfPpm) {
  // The extra keys are appended as text, so they fall into whichever table comes last in the base
  // case file. Moving its sections would change what these lines mean.
  const std::string base = read_file(data_dir / "base_case.toml") + "molecular_weight = 28.01\n";
  // The molar volume follows the ideal gas law, R * T / P, with T in kelvin and P in kPa:
  // 8.314462618 * 293.15 / 101.325 is about 24.055 L/mol, and 0 C gives about 22.414. A
  // temperature given alone takes 101.325 kPa as its pressure. The refused values are mostly right
  // numbers in the wrong unit, such as 293.15 in kelvin, 101325 in Pa or 0.02445 in cubic metres.
  const struct {
    const char *keys;
    double molar_volume;
    const char *conditions, *error;
  } cases[] = {
      {"", 24.45, "25 C and 1 atm", nullptr},
      {"molar_volume = 24.055\n", 24.055, "a molar volume of 24.055 L/mol", nullptr},
      {"reference_temperature = 20\nreference_pressure = 101.325\n",
       8.314462618 * (20 + 273.15) / 101.325, "20 C and 101.325 kPa", nullptr},
      {"reference_temperature = 0\n", 8.314462618 * (0 + 273.15) / 101.325, "0 C and 101.325 kPa",
       nullptr},
      {"molar_volume = 24\nreference_temperature = 20\n", 0, nullptr,
       "give molar_volume or reference_temperature and reference_pressure, not both"},
      {"reference_temperature = -300\n", 0, nullptr,
       "reference_temperature is in degrees Celsius, from -100 to 100, got -300"},
      {"reference_temperature = 293.15\n", 0, nullptr,
       "reference_temperature is in degrees Celsius, from -100 to 100, got 293.15"},
      {"reference_pressure = 101325\n", 0, nullptr,
       "reference_pressure is in kPa, from 10 to 500, got 101325"},
      {"reference_pressure = 1013.25\n", 0, nullptr,
       "reference_pressure is in kPa, from 10 to 500, got 1013.25"},
      {"reference_pressure = 1\n", 0, nullptr,
       "reference_pressure is in kPa, from 10 to 500, got 1"},
      {"molar_volume = 0.02445\n", 0, nullptr,
       "molar_volume is in L/mol, from 1 to 1000, got 0.02445"},
      {"reference_pressure = 0\n", 0, nullptr, "reference_pressure must be above 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case gets its own folder, so the run.txt read at the end cannot be left over from the
    // case before.
    ScratchDir dir;
    write_file(dir / "s.toml", base + c.keys);
    if (c.error) {
      EXPECT_TRUE(has_message(error_texts(dir / "s.toml"), c.error));
      // A refused scenario has nothing to run, so the checks on values and outputs are skipped.
      continue;
    }
    const Scenario s = load_ok(dir / "s.toml");
    // The comparison is exact, so the reader must multiply before it divides, in the same order as
    // the expression in the table.
    EXPECT_EQ(s.output.molar_volume, c.molar_volume);
    EXPECT_EQ(s.output.reference_conditions, c.conditions);
    // The scenario form must use the scenario's own molar volume and weight: with 24.055 the value
    // 1145 gives about 0.9833, against 0.9995 with 24.45.
    EXPECT_EQ(study::to_ppm(s, 1145.0), 1145.0 * c.molar_volume / 28010.0);
    ASSERT_TRUE(study::write_outputs(s, study::run_study(s)).errors.empty());
    // fmt prints a double in the shortest form that reads back the same, so run.txt must show the
    // molar volume in full and not rounded to a few places.
    EXPECT_NE(read_file(s.output.directory / "run.txt")
                  .find(fmt::format("at {}, molar volume {} L/mol", c.conditions, c.molar_volume)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vornel::testing
