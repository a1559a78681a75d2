// Map files and the numbers of their colour scales: the demonstration study
// and grid studies, PNG and SVG, the [map] section and the map a run draws.
// No comparison of pictures: text renders differently across font versions.
#include <cmath>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "map/legend.h"
#include "map/map_files.h"
#include "map/map_section.h"
#include "map/render_map.h"
#include "map/statistic.h"
#include "study/map_source.h"
#include "vornel/map/map.h"

namespace vornel::map {
namespace {

namespace fs = std::filesystem;

// A grid of nx x ny receptors 20 m apart across the demonstration's roads,
// a few of its conditions.
study::Scenario grid_study(int nx, int ny) {
  // The built-in study supplies the roads and conditions, and only its receptors are replaced.
  // They are added row by row with x fastest, so receptor iy * nx + ix is the node (ix, iy);
  // known_field() fills its concentrations in that same order.
  study::Scenario s = study::builtin_demo_scenario();
  s.name = "grid study";
  s.receptors.clear();
  for (int iy = 0; iy < ny; ++iy)
    for (int ix = 0; ix < nx; ++ix) {
      study::Receptor r;
      r.x = -300 + 20.0 * ix, r.y = -150 + 20.0 * iy, r.z = 1.8f;
      r.out_x = r.x, r.out_y = r.y;
      r.name = std::to_string(ix);  // appended, not "G" + ..., for a false -Wrestrict of GCC 12
      r.name.append("_").append(std::to_string(iy));
      s.receptors.push_back(r);
    }
  s.conditions.resize(4);
  // Without a molecular weight the map stays in µg/m³; with one, its values would be converted to
  // ppm.
  s.output.molecular_weight.reset();
  s.output.background = 12.5f;
  return s;
}

TEST_F(MapFiles, AreValidPngAndSvgOfTheRequestedSize) {
  struct Case {
    const char *what;
    bool grid;
    const char *file;
    int width, height;
  } cases[] = {
      {"demonstration, default size", false, "demo.png", 1600, 1200},
      {"demonstration, small", false, "demo-small.svg", 640, 480},
      {"grid, wide", true, "grid.png", 2000, 900},
      {"grid, svg", true, "grid.svg", 1600, 1200},
  };
  const study::Scenario demo = study::builtin_demo_scenario(), grid = grid_study(31, 16);
  // Each study is run once, and its result serves the cases that differ only in file type and
  // size.
  const study::StudyResult demo_result = study::run_study(demo),
                           grid_result = study::run_study(grid);
  for (const Case &c : cases) {
    MapOptions o;
    o.width = c.width, o.height = c.height;
    const fs::path file = dir_ / c.file;
    const auto problems =
        c.grid ? render_map(grid, map_values(grid, grid_result, o.statistic), o, file)
               : render_map(demo, map_values(demo, demo_result, o.statistic), o, file);
    // gtest evaluates the text after << only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(problems.empty()) << c.what << ": " << problems.front().text();
    const std::string bytes = read(file);
    if (file.extension() == ".png") {
      EXPECT_EQ(png_size(bytes), std::make_pair(uint32_t(c.width), uint32_t(c.height))) << c.what;
    } else {
      EXPECT_EQ(svg_size(bytes), std::make_pair(c.width, c.height)) << c.what;
      // The size stands in the opening tag, so only the closing tag shows that the file was
      // written to its end.
      EXPECT_NE(bytes.find("</svg>"), std::string::npos) << c.what;
    }
  }
  // Only the maps: no temporary file is left beside them.
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"demo-small.svg", "demo.png", "grid.png", "grid.svg"}));
}

TEST_F(MapFiles, FailuresNameTheProblemAndWriteNothing) {
  const study::Scenario s = study::builtin_demo_scenario();
  const study::StudyResult r = study::run_study(s);
  struct Case {
    MapOptions options;
    const char *file, *message;
  } cases[] = {
      {{}, "map.jpg", "a map's file must end in .png or .svg, got \"map.jpg\""},
      {{100, 1200, "max", {}, false, ""},
       "map.png",
       "width must be a whole number of pixels from 320 to 20000, got 100"},
      {{1600, 1200, "bearing 5", {}, false, ""},
       "map.png",
       "statistic must be \"max\", \"mean\" or the label of a condition, got \"bearing 5\""},
      {{1600, 1200, "max", {10, 10}, false, ""},
       "map.svg",
       "levels must increase, got 10 after 10"},
  };
  for (const Case &c : cases) {
    // An unknown statistic passes through map_values() before render_map() sees it, so
    // map_values() has to return normally for the problem to be reported rather than thrown.
    const auto problems =
        render_map(s, map_values(s, r, c.options.statistic), c.options, dir_ / c.file);
    ASSERT_EQ(problems.size(), 1u) << c.message;
    EXPECT_EQ(problems[0].message, c.message);
    // The problem carries the full path, while the message about the file's ending quotes just the
    // name.
    EXPECT_EQ(problems[0].file, (dir_ / c.file).string());
  }
  // A folder that cannot be made: a file stands in its place.
  std::ofstream(dir_ / "taken") << "x";
  const auto problems = render_map(s, map_values(s, r, ""), {}, dir_ / "taken" / "map.png");
  ASSERT_EQ(problems.size(), 1u);
  // The folder is shared with the cases above, so this listing also shows that none of them left a
  // file behind.
  EXPECT_EQ(listing(), std::vector<std::string>{"taken"});
}

// Two conditions over a 5 x 4 lattice: "calm" gives v = 10 ix + 100 iy + 0.5,
// "windy" half of that.
struct KnownField {
  study::Scenario s;
  study::StudyResult r;
};
KnownField known_field(float background, std::optional<double> molecular_weight) {
  KnownField k;
  k.s = grid_study(5, 4);
  k.s.conditions.resize(2);
  k.s.conditions[0].label = "calm", k.s.conditions[1].label = "windy";
  k.s.output.background = background;
  k.s.output.molecular_weight = molecular_weight;
  // The counts must agree with the vector filled below: 2 conditions times 20 receptors give 40
  // values, the condition varying slowest. The largest is at ix = 4, iy = 3: 40 + 300 + 0.5 =
  // 340.5 for "calm" and 170.25 for "windy". Halves and quarters are exact in a float, so the
  // tests can expect these numbers without rounding.
  k.r.condition_count = 2, k.r.receptor_count = 20, k.r.link_count = k.s.links.size();
  for (int c = 0; c < 2; ++c)
    for (int iy = 0; iy < 4; ++iy)
      for (int ix = 0; ix < 5; ++ix)
        k.r.concentration.push_back((10.0f * ix + 100.0f * iy + 0.5f) / (c == 0 ? 1.0f : 2.0f));
  return k;
}

// The statistic is needed by map_values(), which picks the numbers, while the rest of the options
// shape the legend built from them; both must come from the same options.
Legend legend_of(const KnownField &k, const MapOptions &o) {
  return legend_for(map_values(k.s, k.r, o.statistic), o);
}

// "calm" is the larger at each receptor, so "max" shows it alone and "mean" is three quarters of
// it: 0.75 * 340.5 = 255.375. The background is added before the levels are chosen, so 20 lifts
// the top to 360.5 and the scale needs one more step of 50, to 400.
TEST(Legend, LevelsOfAKnownFieldAreRoundAndItsRangeIsTheData) {
  struct Case {
    const char *statistic;
    float background;
    std::optional<double> molecular_weight;
    double min, max;  // of the map's values
    std::vector<double> levels;
    const char *units;
  } cases[] = {
      {"max", 0, {}, 0.5, 340.5, {0, 50, 100, 150, 200, 250, 300, 350}, "µg/m³"},
      {"max", 20, {}, 20.5, 360.5, {0, 50, 100, 150, 200, 250, 300, 350, 400}, "µg/m³"},
      {"windy", 0, {}, 0.25, 170.25, {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}, "µg/m³"},
      {"mean",
       0,
       {},
       0.375,
       255.375,
       {0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275},
       "µg/m³"},
      // In ppm for carbon monoxide: 340.5 ug/m3 is 0.2972 ppm.
      {"max",
       0,
       28.01,
       0.5 * 24.45 / 28010,
       340.5 * 24.45 / 28010,
       {0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3},
       "ppm"},
  };
  for (const Case &c : cases) {
    const KnownField k = known_field(c.background, c.molecular_weight);
    MapOptions o;
    o.statistic = c.statistic;
    const Legend l = legend_of(k, o);
    // The ppm limits are computed here with possibly another order of operations than in the map,
    // so a few last-bit steps of difference are allowed.
    EXPECT_DOUBLE_EQ(l.data.min, c.min) << c.statistic;
    EXPECT_DOUBLE_EQ(l.data.max, c.max) << c.statistic;
    ASSERT_EQ(l.levels.size(), c.levels.size()) << c.statistic << " " << c.background;
    for (std::size_t i = 0; i < l.levels.size(); ++i)
      EXPECT_EQ(show_level(l.levels[i]), show_level(c.levels[i])) << c.statistic << ", level " << i;
    // The scale's closed bands span the data, and nothing lies outside them.
    EXPECT_EQ(l.bands.size(), l.levels.size() - 1);
    EXPECT_LE(l.bands.front().lower, l.data.min);
    EXPECT_GE(l.bands.back().upper, l.data.max);
    // The highest value is reported as a receptor index: ix = 4, iy = 3 is 3 * 5 + 4 = 19, the
    // last receptor.
    EXPECT_EQ(l.highest, 19u);
    EXPECT_EQ(l.units, c.units);
  }
}

TEST(Legend, GivenLevelsAreKeptWithAnOpenBandAboveAndTheBackgroundNamed) {
  const KnownField k = known_field(20, {});
  MapOptions o;
  // The data run from 20.5 to 360.5, so these levels fall short at both ends: values above 200 get
  // the open band, and those below 40 get none.
  o.levels = {40, 100, 200};
  const Legend l = legend_of(k, o);
  EXPECT_EQ(l.levels, o.levels);
  ASSERT_EQ(l.bands.size(), 3u);
  EXPECT_TRUE(std::isinf(l.bands[2].upper));
  EXPECT_EQ(band_of(l.data.min, l.bands), -1);  // 20.5: below the first level
  EXPECT_EQ(l.background, 20);
  EXPECT_EQ(background_amount(k.s, l.background), "20 µg/m³");
  const KnownField in_ppm = known_field(20, 28.01);
  // The legend keeps the background in µg/m³ even on a ppm map, and the text adds the converted
  // amount: 20 * 24.45 / 28010 = 0.01746.
  EXPECT_EQ(background_amount(in_ppm.s, legend_of(in_ppm, {}).background),
            "20 µg/m³ (0.01746 ppm)");
  EXPECT_EQ(legend_of(known_field(0, {}), {}).background, 0);
}

// The [map] section of a scenario file holding `text`, as load_scenario() keeps it.
std::shared_ptr<const study::MapSource> map_source(const std::string &text) {
  // The section is a plain pointer into this table. The table is therefore shared and stored in
  // the MapSource beside it; if it were freed when this function returns, the section would
  // dangle.
  const auto root = std::make_shared<const toml::table>(
      toml::parse(std::string_view(text), std::string_view("study.toml")));
  const toml::table *section = (*root)["map"].as_table();
  if (!section) return nullptr;
  return std::make_shared<const study::MapSource>(
      study::MapSource{"study.toml", ".", root, section});
}

TEST(MapSection, IsReadAndItsProblemsNamed) {
  auto scenario = [](const std::string &map) { return *map_source("name = \"x\"\n" + map); };
  {
    const MapSection m = read_map_section(
        scenario("[map]\nfile = \"out/m.svg\"\nwidth = 800\nheight = 600\nstatistic = \"mean\"\n"
                 "levels = [1, 2.5, 5]\ntitle = \"T\"\n"));
    ASSERT_TRUE(m.errors.empty()) << m.errors.front().text();
    ASSERT_TRUE(m.request);
    EXPECT_EQ(m.request->file, "out/m.svg");
    EXPECT_EQ(m.request->options.width, 800);
    EXPECT_EQ(m.request->options.height, 600);
    EXPECT_EQ(m.request->options.statistic, "mean");
    EXPECT_EQ(m.request->options.levels, (std::vector<double>{1, 2.5, 5}));
    EXPECT_EQ(m.request->options.title, "T");
  }
  EXPECT_TRUE(read_map_section(scenario("[map]\nlevels = \"log\"\n")).request->options.logarithmic);
  // An empty section is already a request for a map, with the default file name.
  EXPECT_EQ(read_map_section(scenario("[map]\n")).request->file, "map.png");

  struct Case {
    const char *section, *text;
  } cases[] = {
      {"[map]\nwidth = 100\n",
       "study.toml: line 3: width must be a whole number of pixels from 320 to 20000, got 100"},
      {"[map]\nheight = 600.5\n",
       "study.toml: line 3: height must be a whole number of pixels from 320 to 20000, got 600.5"},
      {"[map]\nwidth = \"wide\"\n", "study.toml: line 3: width must be a number, got \"wide\""},
      {"[map]\nstatistic = 3\n", "study.toml: line 3: statistic must be a text in quotes, got 3"},
      {"[map]\nlevels = [10, 5]\n", "study.toml: line 3: levels must increase, got 5 after 10"},
      {"[map]\nlevels = [1, \"a\"]\n", "study.toml: line 3: levels must hold numbers, got \"a\""},
      {"[map]\nlevels = \"lin\"\n",
       "study.toml: line 3: levels must be a list of numbers or \"log\", got \"lin\""},
      {"[map]\ncolour = \"red\"\n",
       "study.toml: line 3: unknown key 'colour' in [map]; known: file, width, height, statistic, "
       "levels, title"},
  };
  for (const Case &c : cases) {
    const MapSection m = read_map_section(scenario(c.section));
    // A single problem withdraws the whole request, so a caller cannot draw a map from options
    // that were only partly read.
    EXPECT_FALSE(m.request) << c.section;
    ASSERT_EQ(m.errors.size(), 1u) << c.section;
    std::string text = m.errors[0].text();
    // Whatever text() puts before the file name is cut off. If the name were missing, find() would
    // return npos, the whole text would be erased and the comparison would fail.
    text.erase(0, text.find("study.toml"));
    EXPECT_EQ(text, c.text);
  }
  // Every problem of the section at once.
  EXPECT_EQ(read_map_section(scenario("[map]\nwidth = 1\nheight = 2\ntitle = 3\n")).errors.size(),
            3u);
}

TEST_F(MapFiles, PlanPutsTheMapInTheOutputFolderAndChecksItAgainstTheStudy) {
  study::Scenario s = study::builtin_demo_scenario();
  s.output.directory = dir_ / "results";
  // An empty path stands for no map file given on the command line.
  const fs::path none;
  // The built-in study always draws a map; others only when asked.
  EXPECT_EQ(plan_map(s, none, true).request->file, dir_ / "results" / "map.png");
  EXPECT_FALSE(plan_map(s, none, false).request);
  // A file from the command line is kept as given and not moved into the output folder, whereas a
  // relative name in the [map] section is placed there.
  EXPECT_EQ(plan_map(s, "here.svg", true).request->file, "here.svg");
  // A folder on the command line must exist; none is made for it.
  const MapPlan missing = plan_map(s, dir_ / "nope" / "m.png", false);
  EXPECT_FALSE(missing.request);
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_EQ(missing.errors[0].message,
            "the folder \"" + (dir_ / "nope").string() + "\" does not exist");
  // Planning must not create folders, even when it goes on to refuse the map.
  EXPECT_FALSE(fs::exists(dir_ / "nope"));
  // ... except the output folder, which the run makes.
  ASSERT_FALSE(fs::exists(dir_ / "results"));
  const MapPlan in_output = plan_map(s, dir_ / "results" / "m.png", false);
  EXPECT_TRUE(in_output.errors.empty());
  ASSERT_TRUE(in_output.request);
  EXPECT_EQ(in_output.request->file, dir_ / "results" / "m.png");

  // The section alone is enough to ask for a map, so the last argument can stay false. "bearing
  // 90" is the label of a condition in the built-in study.
  s.map_section = map_source("[map]\nfile = \"m.svg\"\nstatistic = \"bearing 90\"\nwidth = 900\n");
  const MapPlan section = plan_map(s, none, false);
  ASSERT_TRUE(section.errors.empty());
  EXPECT_EQ(section.request->file, dir_ / "results" / "m.svg");
  EXPECT_EQ(section.request->options.statistic, "bearing 90");
  // The command line's file replaces the section's; its other options stay.
  const MapPlan replaced = plan_map(s, "other.png", false);
  EXPECT_EQ(replaced.request->file, "other.png");
  EXPECT_EQ(replaced.request->options.width, 900);

  s.map_section = map_source("[map]\nstatistic = \"bearing 95\"\n");
  const MapPlan bad = plan_map(s, none, false);
  // The section is well formed, so this problem shows only when the label is compared with the
  // study's conditions. Its message names the section but no line, unlike the errors of
  // read_map_section().
  EXPECT_FALSE(bad.request);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0].text(),
            "study.toml: [map]: statistic must be \"max\", \"mean\" or the "
            "label of a condition, got \"bearing 95\"");
}

}  // namespace
}  // namespace vornel::map
