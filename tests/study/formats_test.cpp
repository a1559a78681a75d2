// The same network read from GeoJSON, GeoPackage, Shapefile and CSV, and a
// longitude/latitude copy of it projected to UTM: the same links, receptors
// and results.
#include <cmath>

#include "study/gdal_support.h"
#include "study/study_support.h"
#include "support/float_bits.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

// A scenario over the given road and receptor files, with the hourly weather file.
std::filesystem::path scenario(const ScratchDir &dir, const std::string &roads,
                               const std::string &roads_extra, const std::string &receptors,
                               const std::string &receptors_extra) {
  // One test builds several scenarios in the same directory, so the weather file is often there
  // already; without skip_existing the second copy would throw.
  std::filesystem::copy_file(data_dir / "hourly.csv", dir / "hourly.csv",
                             std::filesystem::copy_options::skip_existing);
  // Named after the roads file, so network.gpkg gives network.gpkg.toml. Two calls with the same
  // roads name in one directory share this path.
  const auto path = dir / (roads + ".toml");
  // TOML assigns a key to the table header above it, so each extra text has to stand before the
  // next header. The newline in front of that header ends the extra, which therefore needs none of
  // its own.
  write_file(path, "[roads]\nfile = \"" + roads + "\"\nfields = { emission_factor = \"ef\" }\n" +
                       roads_extra + "\n[receptors]\nfile = \"" + receptors + "\"\n" +
                       receptors_extra +
                       "\n[weather]\nfile = \"hourly.csv\"\naveraging_time = 60\n"
                       "surface_roughness = 10\n");
  return path;
}

study::Scenario load(const std::filesystem::path &file) {
  study::LoadResult r = study::load_scenario(file);
  // ADD_FAILURE marks the test failed but doesn't stop it, so a refused scenario comes back
  // default-constructed and the callers' size assertions have to end the test.
  for (const auto &p : r.errors) ADD_FAILURE() << p.text();
  return r.scenario ? *r.scenario : study::Scenario{};
}

TEST(Formats, EveryFormatReadsTheSameNetwork) {
  ScratchDir dir;
  for (const char *name : {"network.geojson", "receptors.geojson"})
    std::filesystem::copy_file(data_dir / name, dir / name);
  translate(dir / "network.geojson", dir / "network.gpkg", {"-f", "GPKG"});
  translate(dir / "network.geojson", dir / "network.shp", {"-f", "ESRI Shapefile"});
  // Without GEOMETRY=AS_WKT the CSV driver would write the attributes only and the roads would
  // lose their shape.
  translate(dir / "network.geojson", dir / "network.csv", {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT"});
  // The rows follow the order of the reference receptors, because the comparison below pairs them
  // by index.
  write_file(dir / "receptors.csv",
             "name,x,y,z\nschool,499800,5000040,1.5\nhouse,500030,4999700,4\n"
             "park,500250,5000150,1.8\nyard,500120,5000600,0\n");

  const study::Scenario reference =
      load(scenario(dir, "network.geojson", "", "receptors.geojson", ""));
  // A fixed count, so that the comparisons below can't pass on empty lists.
  ASSERT_EQ(reference.links.size(), 5u);
  // The first two rows change only the roads' format. The CSV row changes both inputs and names
  // the system in each section, since plain CSV carries none.
  const struct {
    const char *roads, *roads_extra, *receptors, *receptors_extra;
  } inputs[] = {
      {"network.gpkg", "", "receptors.geojson", ""},
      {"network.shp", "", "receptors.geojson", ""},
      {"network.csv", "crs = \"EPSG:32633\"", "receptors.csv", "crs = \"EPSG:32633\""},
  };
  for (const auto &in : inputs) {
    SCOPED_TRACE(in.roads);
    const study::Scenario s =
        load(scenario(dir, in.roads, in.roads_extra, in.receptors, in.receptors_extra));
    // Fatal on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(s.links.size(), reference.links.size());
    for (std::size_t i = 0; i < s.links.size(); ++i) {
      const study::Link &a = s.links[i], &b = reference.links[i];
      SCOPED_TRACE(b.source);
      // Exact equality is fair here: all the inputs are in the same system, so no projection
      // touches the coordinates.
      EXPECT_EQ(a.x1, b.x1);
      EXPECT_EQ(a.y1, b.y1);
      EXPECT_EQ(a.x2, b.x2);
      EXPECT_EQ(a.y2, b.y2);
      EXPECT_BITS(a.width, b.width);
      EXPECT_BITS(a.height, b.height);
      EXPECT_EQ(a.type, b.type);
      EXPECT_BITS(a.traffic, b.traffic);
      EXPECT_BITS(a.emission_factor, b.emission_factor);
    }
    ASSERT_EQ(s.receptors.size(), reference.receptors.size());
    for (std::size_t j = 0; j < s.receptors.size(); ++j) {
      EXPECT_EQ(s.receptors[j].name, reference.receptors[j].name);
      EXPECT_EQ(s.receptors[j].x, reference.receptors[j].x);
      EXPECT_EQ(s.receptors[j].y, reference.receptors[j].y);
      EXPECT_BITS(s.receptors[j].z, reference.receptors[j].z);
    }
    // Runs work on coordinates relative to the origin, so a shifted origin could change results
    // even with identical links.
    EXPECT_EQ(s.origin_x, reference.origin_x);
    EXPECT_EQ(s.origin_y, reference.origin_y);
  }
}

TEST(Formats, LongitudeLatitudeInputIsProjectedToItsUtmZone) {
  ScratchDir dir;
  for (const char *name : {"network.geojson", "receptors.geojson"})
    std::filesystem::copy_file(data_dir / name, dir / name);
  translate(dir / "network.geojson", dir / "network_lonlat.gpkg",
            {"-f", "GPKG", "-t_srs", "EPSG:4326"});
  translate(dir / "receptors.geojson", dir / "receptors_lonlat.gpkg",
            {"-f", "GPKG", "-t_srs", "EPSG:4326"});
  const study::Scenario projected =
      load(scenario(dir, "network.geojson", "", "receptors.geojson", ""));
  // No crs is given, so the loader has to choose the zone itself; longitude 15 lies in zone 33,
  // which spans 12 to 18 degrees.
  const study::Scenario geographic =
      load(scenario(dir, "network_lonlat.gpkg", "", "receptors_lonlat.gpkg", ""));
  ASSERT_EQ(geographic.links.size(), projected.links.size());
  ASSERT_EQ(geographic.receptors.size(), projected.receptors.size());
  EXPECT_NE(geographic.working_crs.find("UTM zone 33N"), std::string::npos);
  EXPECT_EQ(geographic.origin_x, projected.origin_x);
  EXPECT_EQ(geographic.origin_y, projected.origin_y);
  // The projection round trip is good to far below a millimetre.
  expect_placed_as(geographic, projected);
  for (std::size_t j = 0; j < projected.receptors.size(); ++j) {
    // Outputs stay in longitude and latitude.
    EXPECT_NEAR(geographic.receptors[j].out_x, 15.0, 0.1);
    // A northing near 5,000,050 m is about 45.154 N, inside the accepted 45.0 to 45.2; an output
    // left in metres would fail.
    EXPECT_NEAR(geographic.receptors[j].out_y, 45.1, 0.1);
  }
  const study::StudyResult a = study::run_study(projected), b = study::run_study(geographic);
  ASSERT_EQ(a.concentration.size(), b.concentration.size());
  // The tolerance is relative above 1 and absolute below: 50 allows 0.005, while 0.2 allows
  // 0.0001. Bit equality would be too strict after a projection round trip.
  for (std::size_t k = 0; k < a.concentration.size(); ++k)
    EXPECT_NEAR(b.concentration[k], a.concentration[k], 1e-4 * std::max(1.0f, a.concentration[k]))
        << "cell " << k;
}

}  // namespace
}  // namespace vornel::testing
