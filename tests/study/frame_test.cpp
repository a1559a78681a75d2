// The working frame: one rule for every combination of file systems and a
// named crs, wind bearings turned from true to grid north by the meridian
// convergence, and the study's numbers against direct library calls with
// the frame and the bearing the study reports.
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <ogr_spatialref.h>

#include "study/gdal_support.h"
#include "study/study_support.h"
#include "support/call.h"
#include "support/float_bits.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

const char *weather =
    "[weather]\nwind_speed = 1\nwind_bearing = 250\nstability_class = 4\nmixing_height = 1000\n"
    "averaging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"a\" }]\n";

// The network and its receptors in UTM 33N (from tests/data), copied as
// longitude/latitude, as ETRS89-LAEA (EPSG:3035) and as a CSV without a
// system.
class Fixtures {
 public:
  Fixtures() {
    for (const char *name : {"network.geojson", "receptors.geojson"})
      std::filesystem::copy_file(data_dir / name, dir_ / name);
    translate(dir_ / "network.geojson", dir_ / "roads_lonlat.gpkg",
              {"-f", "GPKG", "-t_srs", "EPSG:4326"});
    translate(dir_ / "network.geojson", dir_ / "roads_laea.gpkg",
              {"-f", "GPKG", "-t_srs", "EPSG:3035"});
    translate(dir_ / "network.geojson", dir_ / "roads_none.csv",
              {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT"});
    translate(dir_ / "network.geojson", dir_ / "roads_lonlat.csv",
              {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT", "-t_srs", "EPSG:4326"});
    translate(dir_ / "receptors.geojson", dir_ / "points_laea.gpkg",
              {"-f", "GPKG", "-t_srs", "EPSG:3035"});
    translate(dir_ / "receptors.geojson", dir_ / "points_lonlat.gpkg",
              {"-f", "GPKG", "-t_srs", "EPSG:4326"});
  }
  const ScratchDir &dir() const { return dir_; }

 private:
  ScratchDir dir_;
};

struct Loaded {
  std::optional<study::Scenario> scenario;
  std::string errors;
};

Loaded load(const std::filesystem::path &file) {
  study::LoadResult r = study::load_scenario(file);
  Loaded out{std::move(r.scenario), {}};
  for (const auto &p : r.errors) out.errors += p.text() + "\n";
  return out;
}

std::string roads_section(const std::string &file, const std::string &extra = "") {
  return "[roads]\nfile = \"" + file + "\"\nfields = { emission_factor = \"ef\" }\n" + extra;
}

// Every combination of the roads' and receptors' systems with no crs, a
// named one and crs = "local": the frame the rule gives, or the error.
TEST(Frame, OneRuleForEveryCombination) {
  const Fixtures f;
  const std::string utm = "EPSG:32633";
  const struct {
    const char *top, *roads, *roads_extra, *receptors, *receptors_extra;
    const char *frame;  // authority code of the working frame; "" for local
    const char *error;  // when the scenario is refused
  } cases[] = {
      {"", "network.geojson", "", "receptors.geojson", "", "EPSG:32633", ""},
      {"", "roads_lonlat.gpkg", "", "receptors.geojson", "", "EPSG:32633", ""},
      // On the roads' datum: ETRS89 for roads in ETRS89-LAEA.
      {"", "roads_laea.gpkg", "", "points_lonlat.gpkg", "", "EPSG:25833", ""},
      // The frame follows the roads, not the first projected file.
      {"", "roads_lonlat.gpkg", "", "points_laea.gpkg", "", "EPSG:32633", ""},
      {"", "roads_lonlat.csv", "crs = \"EPSG:4326\"\n", "points_laea.gpkg", "", "EPSG:32633", ""},
      {"crs = \"EPSG:32633\"\n", "roads_laea.gpkg", "", "points_lonlat.gpkg", "", "EPSG:32633", ""},
      {"crs = \"EPSG:3035\"\n", "roads_lonlat.gpkg", "", "receptors.geojson", "", "EPSG:3035", ""},
      {"crs = \"EPSG:32632\"\n", "network.geojson", "", "points_laea.gpkg", "", "EPSG:32632", ""},
      // A file with no system is refused, whatever the top-level crs says.
      {"", "roads_lonlat.csv", "", "receptors.geojson", "", "",
       "roads_lonlat.csv: names no coordinate system: add crs = \"EPSG:...\" to [roads]"},
      {"crs = \"EPSG:27700\"\n", "roads_lonlat.csv", "", "receptors.geojson", "", "",
       "roads_lonlat.csv: names no coordinate system: add crs = \"EPSG:...\" to [roads]"},
      {"", "roads_none.csv", "crs = \"EPSG:32633\"\n", "receptors.geojson", "", "EPSG:32633", ""},
      {"", "roads_none.csv", "crs = \"local\"\n", "points_laea.gpkg", "", "",
       "the working frame is the UTM zone of the centre of the roads, but the roads name no "
       "coordinate system"},
      {"crs = \"local\"\n", "roads_none.csv", "crs = \"local\"\n", "receptors.geojson", "", "",
       "receptors.geojson: is in EPSG:32633"},
      {"crs = \"EPSG:4326\"\n", "network.geojson", "", "receptors.geojson", "", "",
       "crs must be a projected system in metres"},
      {"crs = \"EPSG:4978\"\n", "network.geojson", "", "receptors.geojson", "", "",  // geocentric
       "crs must be a projected system in metres"},
  };
  const study::Scenario reference =
      *load([&] {
         write_file(f.dir() / "reference.toml", roads_section("network.geojson") +
                                                    "[receptors]\nfile = \"receptors.geojson\"\n" +
                                                    weather);
         return f.dir() / "reference.toml";
       }())
           .scenario;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.top) + c.roads + " " + c.roads_extra + " + " + c.receptors);
    write_file(f.dir() / "s.toml", std::string(c.top) + roads_section(c.roads, c.roads_extra) +
                                       "[receptors]\nfile = \"" + c.receptors + "\"\n" +
                                       c.receptors_extra + weather);
    const Loaded l = load(f.dir() / "s.toml");
    if (*c.error) {
      EXPECT_FALSE(l.scenario);
      EXPECT_NE(l.errors.find(c.error), std::string::npos) << l.errors;
      continue;
    }
    ASSERT_TRUE(l.scenario) << l.errors;
    const study::Scenario &s = *l.scenario;
    OGRSpatialReference srs;
    srs.importFromWkt(s.working_crs.c_str());
    const char *name = srs.GetAuthorityName(nullptr), *code = srs.GetAuthorityCode(nullptr);
    EXPECT_EQ(name && code ? std::string(name) + ":" + code : "(" + study::frame_report(s)[0] + ")",
              c.frame);
    // Every layer is in the frame: in UTM 33N the links and receptors are
    // where the reference has them, to far below a millimetre.
    if (c.frame == utm) {
      ASSERT_NO_FATAL_FAILURE(expect_placed_as(s, reference));
      EXPECT_EQ(s.origin_x, reference.origin_x);
      EXPECT_EQ(s.origin_y, reference.origin_y);
    }
  }
}

// Inline points and grids are in the working frame unless their section
// names a crs; links written inline likewise with [roads] crs.
TEST(Frame, InlineCoordinatesAreInTheFrameUnlessTheirSectionNamesASystem) {
  ScratchDir dir;
  const std::string link =
      "link = [{ x1 = 499500, y1 = 5000000, x2 = 500500, y2 = 5000000, width = 30, height = 0, "
      "type = 1, "
      "traffic = 7500, emission_factor = 30 }]\n";
  // The same receptor written in UTM 33N and, in its section's own system, in longitude and
  // latitude.
  write_file(dir / "frame.toml", "crs = \"EPSG:32633\"\n[roads]\n" + link +
                                     "[receptors]\npoint = [{ x = 500000, y = 5000050 }]\n" +
                                     weather);
  write_file(dir / "own.toml",
             "crs = \"EPSG:32633\"\n[roads]\n" + link +
                 "[receptors]\ncrs = \"EPSG:4326\"\npoint = [{ x = 15, y = 45.15393 }]\n"
                 "grid = { crs = \"EPSG:4326\", x_min = 15, x_max = 15, y_min = 45.15393, "
                 "y_max = 45.15393, spacing = 1 }\n" +
                 weather);
  const Loaded frame = load(dir / "frame.toml"), own = load(dir / "own.toml");
  ASSERT_TRUE(frame.scenario) << frame.errors;
  ASSERT_TRUE(own.scenario) << own.errors;
  EXPECT_EQ(frame.scenario->receptors[0].x, 500000.0);
  for (const study::Receptor &r : own.scenario->receptors) {
    EXPECT_NEAR(r.x, 500000.0, 1e-6);
    EXPECT_NEAR(r.y, 5000050.0, 5.0);  // 45.15393 N is about 5,000,050 m north
  }
  // No system anywhere: a local frame, and it says so.
  write_file(dir / "local.toml",
             "[roads]\n" + link + "[receptors]\npoint = [{ x = 500000, y = 5000050 }]\n" + weather);
  const Loaded local = load(dir / "local.toml");
  ASSERT_TRUE(local.scenario) << local.errors;
  EXPECT_EQ(local.scenario->working_crs, "");
  EXPECT_EQ(study::frame_report(*local.scenario)[0],
            "working frame: local coordinates in metres (no input names a coordinate system)");
}

// A named frame must be close to the ground at the origin: a Mercator far
// from the equator or an equal-area system far from its centre is refused
// (it would scale the distances or misturn the bearings), a moderate
// departure warned of; UTM zones and national grids pass silently.
TEST(Frame, NamedFrameFarFromTheGroundAtTheOriginIsRefused) {
  ScratchDir dir;
  const struct {
    const char *name, *top;
    double lon, lat;
    const char *error, *warning;  // substrings; "" for none
  } cases[] = {
      {"web mercator at 50 N stretches lengths by half", "crs = \"EPSG:3857\"\n", 16.9, 50,
       "up to 55.", ""},
      {"grid bearings do not mend the lengths", "crs = \"EPSG:3857\"\nwind_bearings = \"grid\"\n",
       16.9, 50, "not true to scale", ""},
      {"LAEA Europe in the Canaries misturns bearings", "crs = \"EPSG:3035\"\n", -16, 28.1,
       "wrong by up to 3.9", ""},
      {"LAEA Europe in Helsinki is warned of", "crs = \"EPSG:3035\"\n", 25, 60.2, "",
       "wrong by up to 0.6"},
      {"British National Grid in Wales", "crs = \"EPSG:27700\"\n", -3, 51.5, "", ""},
      {"the UTM zone of the roads", "", 16.9, 50, "", ""},
      {"a UTM zone named one zone off", "crs = \"EPSG:32634\"\n", 16.9, 50, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(
        dir / "s.toml",
        fmt::format(
            "{}[roads]\ncrs = \"EPSG:4326\"\nlink = [{{ x1 = {}, y1 = {}, x2 = {}, y2 = {}, "
            "width = 10, height = 0, type = 1, traffic = 1000, emission_factor = 5 }}]\n"
            "[receptors]\ncrs = \"EPSG:4326\"\npoint = [{{ x = {}, y = {} }}]\n{}",
            c.top, c.lon, c.lat - 0.005, c.lon, c.lat + 0.005, c.lon + 0.001, c.lat, weather));
    const study::LoadResult r = study::load_scenario(dir / "s.toml");
    std::string errors, warnings;
    for (const auto &p : r.errors) errors += p.text() + "\n";
    for (const auto &p : r.warnings) warnings += p.text() + "\n";
    EXPECT_EQ(!r.scenario, *c.error != 0) << errors;
    if (*c.error) {
      EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
    if (*c.warning) {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    } else {
      EXPECT_EQ(warnings.find("working frame"), std::string::npos) << warnings;
    }
  }
}

// A frame named by a PROJ string has no name: the reports give its definition.
TEST(Frame, AFrameFromAProjStringIsReportedByItsDefinition) {
  ScratchDir dir;
  write_file(
      dir / "s.toml",
      std::string("crs = \"+proj=tmerc +lon_0=17 +k=1 +x_0=500000 +ellps=GRS80 +units=m\"\n"
                  "[roads]\ncrs = \"EPSG:4326\"\nlink = [{ x1 = 16.9, y1 = 49.995, x2 = 16.9, "
                  "y2 = 50.005, width = 10, height = 0, type = 1, traffic = 1000, "
                  "emission_factor = 5 }]\n[receptors]\ntransects = { distances = [50] }\n") +
          weather);
  const Loaded l = load(dir / "s.toml");
  ASSERT_TRUE(l.scenario) << l.errors;
  EXPECT_NE(
      study::frame_report(*l.scenario)[0].find("working frame: +proj=tmerc +lat_0=0 +lon_0=17"),
      std::string::npos)
      << study::frame_report(*l.scenario)[0];
}

// Roads in longitude and latitude across the antimeridian (Fiji): the zone
// of 180 degrees, not of the Greenwich meridian halfway between their ends.
TEST(Frame, RoadsAcrossTheAntimeridianTakeItsZone) {
  ScratchDir dir;
  write_file(
      dir / "s.toml",
      std::string("[roads]\ncrs = \"EPSG:4326\"\nlink = [{ x1 = 179.995, y1 = -17, "
                  "x2 = -179.995, y2 = -17, width = 10, height = 0, type = 1, traffic = 1000, "
                  "emission_factor = 5 }]\n[receptors]\ntransects = { distances = [50] }\n") +
          weather);
  const Loaded l = load(dir / "s.toml");
  ASSERT_TRUE(l.scenario) << l.errors;
  OGRSpatialReference srs;
  srs.importFromWkt(l.scenario->working_crs.c_str());
  EXPECT_STREQ(srs.GetAuthorityCode(nullptr), "32760");
  EXPECT_NEAR(l.scenario->convergence, -0.88, 0.01);
}

// The convergence of a transverse Mercator projection at latitude phi and
// longitude difference l from the central meridian (radians), on an
// ellipsoid with second eccentricity squared ep2: the series of Snyder,
// "Map projections: a working manual" (1987), eq. 8-12, to l^5.
double tm_convergence(double phi, double l, double ep2) {
  const double c = std::cos(phi), t = std::tan(phi), eta2 = ep2 * c * c;
  const double l2c2 = l * l * c * c;
  return l * std::sin(phi) *
         (1 + l2c2 / 3 * (1 + 3 * eta2 + 2 * eta2 * eta2) + l2c2 * l2c2 / 15 * (2 - t * t));
}

TEST(Frame, BearingsTurnByTheConvergenceAtTheOrigin) {
  ScratchDir dir;
  // A road in UTM 33N 200 km east of the central meridian, near 45 N.
  const std::string roads =
      "[roads]\nlink = [{ x1 = 699500, y1 = 4990000, x2 = 700500, y2 = 4990000, width = 30, height "
      "= 0, "
      "type = 1, traffic = 7500, emission_factor = 30 }, { x1 = 700000, y1 = 4989000, x2 = 700200, "
      "y2 = 4991000, width = 20, height = -3, type = 3, traffic = 2000, emission_factor = 12.5 }]\n"
      "[receptors]\npoint = [{ x = 700030, y = 4990040 }, { x = 699900, y = 4989950, z = 4 }, "
      "{ x = 700150, y = 4990400 }]\n";
  const std::string sweep =
      "[weather]\nwind_speed = 1.5\nstability_class = 5\nmixing_height = 400\n"
      "averaging_time = 60\nsurface_roughness = 30\nsweep = { from = 0, to = 350, step = 10 }\n";
  write_file(dir / "true.toml", "crs = \"EPSG:32633\"\n" + roads + sweep);
  write_file(dir / "grid.toml", "crs = \"EPSG:32633\"\nwind_bearings = \"grid\"\n" + roads + sweep);
  const Loaded turned = load(dir / "true.toml"), as_grid = load(dir / "grid.toml");
  ASSERT_TRUE(turned.scenario) << turned.errors;
  ASSERT_TRUE(as_grid.scenario) << as_grid.errors;
  const study::Scenario &s = *turned.scenario;
  EXPECT_EQ(s.origin_x, 700000.0);
  EXPECT_EQ(s.origin_y, 4990000.0);

  // The origin in longitude and latitude, and the convergence by hand.
  OGRSpatialReference utm, wgs84;
  utm.importFromEPSG(32633);
  wgs84.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&utm, &wgs84));
  double lon = s.origin_x, lat = s.origin_y;
  ASSERT_TRUE(ct->Transform(1, &lon, &lat));
  const double degree = M_PI / 180, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double hand = tm_convergence(lat * degree, (lon - 15) * degree, e2 / (1 - e2)) / degree;
  EXPECT_NEAR(hand, 1.79, 0.01);  // grid north east of true north, east of the central meridian
  EXPECT_NEAR(s.convergence, hand, 1e-6);
  EXPECT_TRUE(s.bearings_rotated);
  EXPECT_FALSE(as_grid.scenario->bearings_rotated);

  // The bearing handed to the library is the true one less the
  // convergence, in [0, 360); with wind_bearings = "grid", the one given.
  for (std::size_t k = 0; k < s.conditions.size(); ++k) {
    const double given = 10.0 * static_cast<double>(k);
    double grid = given - s.convergence;
    if (grid < 0) grid += 360;
    EXPECT_BITS(s.conditions[k].wind_bearing, static_cast<float>(grid));
    EXPECT_BITS(as_grid.scenario->conditions[k].wind_bearing, static_cast<float>(given));
    EXPECT_EQ(s.conditions[k].label, as_grid.scenario->conditions[k].label);
  }

  // Every cell is the library's own result for the frame and the bearing
  // the study reports; and the turn matters.
  const study::StudyResult r = study::run_study(s), g = study::run_study(*as_grid.scenario);
  bool differs = false;
  for (std::size_t k = 0; k < s.conditions.size(); ++k) {
    const study::Condition &w = s.conditions[k];
    Call call;
    for (const auto &p : s.receptors)
      call.receptors.push_back(
          {static_cast<float>(p.x - s.origin_x), static_cast<float>(p.y - s.origin_y), p.z});
    for (const auto &l : s.links)
      call.links.push_back(
          {static_cast<float>(l.x1 - s.origin_x), static_cast<float>(l.y1 - s.origin_y),
           static_cast<float>(l.x2 - s.origin_x), static_cast<float>(l.y2 - s.origin_y), l.width,
           l.height, l.type, l.traffic, l.emission_factor});
    call.wind_speed = w.wind_speed, call.wind_bearing = w.wind_bearing;
    call.stability_class = w.stability_class, call.mixing_height = w.mixing_height;
    call.averaging_time = w.averaging_time, call.surface_roughness = w.surface_roughness;
    call.settling_velocity = w.settling_velocity, call.deposition_velocity = w.deposition_velocity;
    call.run();
    for (std::size_t j = 0; j < call.receptors.size(); ++j) {
      float sum = 0.0f;
      for (std::size_t i = 0; i < call.links.size(); ++i) sum += call.cell(j, i);
      EXPECT_BITS(r.at(k, j), sum);
      differs = differs || r.at(k, j) != g.at(k, j);
    }
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace vornel::testing
