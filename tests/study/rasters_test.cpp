// The rasters of a study's grid read back through GDAL: the GeoTIFF's bands
// and the NetCDF variables hold the tables' numbers bit for bit, are
// georeferenced with the cells centred on the grid's receptors, in the
// grid's system, and hold NaN (their nodata) where a receptor has no value.
#include <cmath>
#include <functional>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "study/study_support.h"
#include "support/float_bits.h"
#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 are equal as numbers but
// have different bits, so a sign lost on the way through a file shows up.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Lets a unique_ptr own the dataset. The pointer does not call its deleter when null, so a failed
// open needs no special case here.
struct Closer {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

// Returns null when GDAL cannot open the name, so callers assert on the result before using it.
// The default flags give bands. GDAL_OF_MULTIDIM_RASTER gives a root group with arrays instead,
// which the NetCDF checks below use.
Dataset open(const std::string &name, unsigned flags = GDAL_OF_RASTER) {
  GDALAllRegister();
  return Dataset(static_cast<GDALDataset *>(
      GDALOpenEx(name.c_str(), flags | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// A grid of 5 x 4 receptors 10 m apart beside a road, two points and
// transects besides, three wind bearings.
constexpr const char *grid_scenario = R"(
name = "raster test"
crs = "EPSG:32633"
[roads]
height = 0
type = 1
[[roads.link]]
x1 = 390000
y1 = 5819000
x2 = 390000
y2 = 5821000
width = 20
traffic = 5000
emission_factor = 20
[receptors]
grid = { x_min = 390010, x_max = 390050, y_min = 5819970, y_max = 5820005, spacing = 10 }
transects = { distances = [12] }
[[receptors.point]]
x = 390015
y = 5820000
[[receptors.point]]
x = 389980
y = 5820100
[weather]
wind_speed = 1
stability_class = "D"
mixing_height = 1000
averaging_time = 60
surface_roughness = 50
sweep = { from = 250, to = 290, step = 20 }
[output]
points = "none"
background = 2.5
)";

// Holds one study from start to finish: the directory with its files, and the scenario and result
// in memory that the files are compared with.
struct Run {
  ScratchDir dir;
  study::Scenario scenario;
  study::StudyResult result;
};

// Writes the scenario, loads it, runs it and writes its outputs. The extra text is appended as is,
// and the default scenario ends inside its [output] table, so the text must be whole lines of keys
// for that table. The pointer returned is never null. After a failed load the scenario and result
// are still default-built and the failure is already recorded.
std::unique_ptr<Run> run_grid(const std::string &extra_output,
                              const std::string &scenario = grid_scenario) {
  auto r = std::make_unique<Run>();
  write_file(r->dir / "s.toml", scenario + extra_output);
  study::LoadResult loaded = study::load_scenario(r->dir / "s.toml");
  for (const auto &p : loaded.errors) ADD_FAILURE() << p.text();
  if (!loaded.scenario) return r;
  // The scenario is moved into place before the run, so the run, the writer and the test all use
  // the same object.
  r->scenario = std::move(*loaded.scenario);
  r->result = study::run_study(r->scenario);
  const study::WriteResult written = study::write_outputs(r->scenario, r->result);
  for (const auto &p : written.errors) ADD_FAILURE() << p.text();
  return r;
}

// GDAL's warnings and errors while `work` runs.
std::vector<std::string> gdal_messages(const std::function<void()> &work) {
  std::vector<std::string> out;
  // GDAL takes a plain function pointer as handler, so the lambda cannot capture the vector. It
  // travels as user data and is fetched back inside the handler.
  CPLPushErrorHandlerEx(
      [](CPLErr, CPLErrorNum, const char *message) {
        static_cast<std::vector<std::string> *>(CPLGetErrorHandlerUserData())->push_back(message);
      },
      &out);
  work();
  CPLPopErrorHandler();
  return out;
}

// Receptor of the grid cell in `row` (0 the northernmost) and column `ix`.
std::size_t receptor_at(const study::ReceptorGrid &g, std::size_t row, std::size_t ix) {
  // Receptors are stored from the southern row upwards with x running fastest, while raster rows
  // run from the north, so the row is flipped. With first = 2, nx = 5 and ny = 4, row 0 column 0
  // is receptor 2 + 3 * 5 = 17, and row 3 column 4 is receptor 2 + 0 + 4 = 6.
  return g.first + (g.ny - 1 - row) * g.nx + ix;
}

std::vector<double> band_values(GDALRasterBand *b) {
  // Widened before the multiplication, so that the size is not computed in int.
  std::vector<double> v(std::size_t(b->GetXSize()) * b->GetYSize());
  // The buffer has the size of the window, so GDAL resamples nothing. The two zero spacings mean
  // packed pixels and lines, which puts row r, column c at r * width + c.
  EXPECT_EQ(b->RasterIO(GF_Read, 0, 0, b->GetXSize(), b->GetYSize(), v.data(), b->GetXSize(),
                        b->GetYSize(), GDT_Float64, 0, 0, nullptr),
            CE_None);
  return v;
}

// The georeference of a raster: cells of the grid's spacing, centred on its receptors.
void expect_georeference(GDALDataset &d, const study::Scenario &s) {
  // Only the first grid is checked, and at() throws when the scenario has none.
  const study::ReceptorGrid &g = s.grids.at(0);
  // A failed ASSERT leaves this helper only, and the calling test carries on after it.
  ASSERT_EQ(d.GetRasterXSize(), int(g.nx));
  ASSERT_EQ(d.GetRasterYSize(), int(g.ny));
  // The transform gives the outer corner of the top left cell, not its centre, hence the half
  // cells below. For the grid of the default scenario, t[0] = 390005 and t[1] = 10 put column 0 at
  // 390010, and t[3] = 5820005 with t[5] = -10 puts row 0 at 5820000.
  double t[6];
  ASSERT_EQ(d.GetGeoTransform(t), CE_None);
  for (std::size_t row = 0; row < g.ny; ++row)
    for (std::size_t ix = 0; ix < g.nx; ++ix) {
      const study::Receptor &p = s.receptors[receptor_at(g, row, ix)];
      EXPECT_EQ(t[0] + (double(ix) + 0.5) * t[1], p.x);
      EXPECT_EQ(t[3] + (double(row) + 0.5) * t[5], p.y);
    }
  // The two rotation terms must be zero, as the loop above leaves them out of its sums.
  EXPECT_EQ(t[2], 0.0);
  EXPECT_EQ(t[4], 0.0);
  OGRSpatialReference want;
  want.importFromEPSG(32633);
  ASSERT_NE(d.GetSpatialRef(), nullptr);
  EXPECT_TRUE(d.GetSpatialRef()->IsSame(&want));
}

TEST(Rasters, GridOfAMixedStudyReadsBackAsTheTablesNumbers) {
  const auto run = run_grid("raster_conditions = true\n");
  const study::Scenario &s = run->scenario;
  ASSERT_EQ(s.grids.size(), 1u);
  const study::ReceptorGrid &g = s.grids[0];
  ASSERT_EQ(g.nx, 5u);
  // Rows start at 5819970 and go up by 10 to 5820000. The y_max of 5820005 is not a whole step
  // away, so it adds no fifth row.
  ASSERT_EQ(g.ny, 4u);
  // The two single points come before the grid in the receptor list, so a writer that ignored the
  // offset would shift the cells by two.
  EXPECT_EQ(g.first, 2u);
  const auto summary = study::summarize(s, run->result);
  const std::size_t conditions = s.conditions.size();
  // What band k of the file holds at receptor j: max, mean, each condition.
  auto expected = [&](std::size_t k, std::size_t j) {
    // Each branch yields a double, so that one bit comparison serves all bands. Bands 0 and 1 come
    // from the summary, and band k from condition k - 2, so k = 2 is the first condition, bearing
    // 250.
    return k == 0   ? double(summary[j].max_total)
           : k == 1 ? summary[j].mean_total
                    : double(study::total(s, run->result.at(k - 2, j)));
  };

  const Dataset cog = open((run->dir / "s-results" / "grid.tif").string());
  ASSERT_TRUE(cog);
  EXPECT_STREQ(cog->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), "COG");
  expect_georeference(*cog, s);
  ASSERT_EQ(cog->GetRasterCount(), int(2 + conditions));
  EXPECT_STREQ(cog->GetRasterBand(1)->GetDescription(), "max");
  EXPECT_STREQ(cog->GetRasterBand(2)->GetDescription(), "mean");
  EXPECT_STREQ(cog->GetRasterBand(3)->GetDescription(), "bearing 250");
  EXPECT_STREQ(cog->GetMetadataItem("background_ug_m3"), "2.5");
  // GDAL numbers bands from 1, while k counts from 0 to suit the expected values.
  for (int k = 0; k < cog->GetRasterCount(); ++k) {
    const std::vector<double> v = band_values(cog->GetRasterBand(k + 1));
    for (std::size_t row = 0; row < g.ny; ++row)
      for (std::size_t ix = 0; ix < g.nx; ++ix)
        EXPECT_EQ(bits(v[row * g.nx + ix]), bits(expected(k, receptor_at(g, row, ix))))
            << k << " " << row << " " << ix;
  }

  // The NetCDF file: as a raster (georeference, system) and as arrays.
  // GDAL opens it, and each variable as a raster, without a warning.
  const std::string nc = (run->dir / "s-results" / "grid.nc").string();
  // The quoted form with a variable name opens a single variable of the file as a raster. The bare
  // path opens the file as a whole.
  for (const std::string &name :
       {nc, "NETCDF:\"" + nc + "\":total", "NETCDF:\"" + nc + "\":total_by_condition"}) {
    SCOPED_TRACE(name);
    // The dataset is a temporary inside the lambda, so it is also closed there and messages given
    // on closing are caught too.
    EXPECT_EQ(gdal_messages([&] { EXPECT_TRUE(open(name)); }), std::vector<std::string>{});
  }
  const Dataset total = open("NETCDF:\"" + nc + "\":total");
  ASSERT_TRUE(total);
  expect_georeference(*total, s);
  const Dataset md = open(nc, GDAL_OF_MULTIDIM_RASTER);
  ASSERT_TRUE(md);
  const auto root = md->GetRootGroup();
  const auto conventions = root->GetAttribute("Conventions");
  ASSERT_TRUE(conventions);
  EXPECT_STREQ(conventions->ReadAsString(), "CF-1.8");
  // The first_band of a stack ties its layers to the band numbers of the expected values. Layer 0
  // of total_by_condition is k = 2, the same numbers as the third band of the GeoTIFF.
  const struct {
    const char *variable, *dimension;
    std::size_t layers, first_band;
  } stacks[] = {{"total", "statistic", 2, 0}, {"total_by_condition", "condition", conditions, 2}};
  for (const auto &stack : stacks) {
    SCOPED_TRACE(stack.variable);
    const auto a = root->OpenMDArray(stack.variable);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->GetDimensionCount(), 3u);
    EXPECT_EQ(a->GetDimensions()[0]->GetName(), stack.dimension);
    const auto names = a->GetDimensions()[0]->GetIndexingVariable();  // the layers' names
    ASSERT_TRUE(names);
    EXPECT_EQ(names->GetName(), std::string(stack.dimension) + "_name");
    EXPECT_EQ(a->GetDimensions()[1]->GetName(), "y");
    EXPECT_EQ(a->GetDimensions()[2]->GetName(), "x");
    EXPECT_EQ(a->GetUnit(), "ug m-3");
    // The flag tells a nodata value that is really set from none at all, which the returned number
    // alone does not settle.
    bool has_nodata = false;
    EXPECT_TRUE(std::isnan(a->GetNoDataValueAsDouble(&has_nodata)));
    EXPECT_TRUE(has_nodata);
    ASSERT_TRUE(a->GetSpatialRef());
    // The array is read whole as layer, row, column with the last running fastest. With ny = 4 and
    // nx = 5, layer 1, row 2, column 3 lies at (1 * 4 + 2) * 5 + 3 = 33.
    std::vector<double> v(stack.layers * g.count());
    const GUInt64 start[3] = {0, 0, 0};
    const std::size_t count[3] = {stack.layers, g.ny, g.nx};
    ASSERT_TRUE(a->Read(start, count, nullptr, nullptr, GDALExtendedDataType::Create(GDT_Float64),
                        v.data()));
    for (std::size_t k = 0; k < stack.layers; ++k)
      for (std::size_t row = 0; row < g.ny; ++row)
        for (std::size_t ix = 0; ix < g.nx; ++ix)
          EXPECT_EQ(bits(v[(k * g.ny + row) * g.nx + ix]),
                    bits(expected(stack.first_band + k, receptor_at(g, row, ix))));
  }
  for (const char *axis : {"x", "y"}) {
    const auto a = root->OpenMDArray(axis);
    ASSERT_TRUE(a);
    const std::size_t n = *axis == 'x' ? g.nx : g.ny;
    std::vector<double> v(n);
    const GUInt64 start[1] = {0};
    ASSERT_TRUE(
        a->Read(start, &n, nullptr, nullptr, GDALExtendedDataType::Create(GDT_Float64), v.data()));
    // Column k is looked up in the top row and row k in the first column. The y values therefore
    // fall with k, in the same north-first order as the data rows.
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_EQ(v[k], *axis == 'x' ? s.receptors[receptor_at(g, 0, k)].x
                                   : s.receptors[receptor_at(g, k, 0)].y);
  }
  const auto names = root->OpenMDArray("statistic_name");
  ASSERT_TRUE(names);
  // GDAL allocates each string it reads, and the caller has to release them with CPLFree, as done
  // after the comparisons.
  char *texts[2] = {nullptr, nullptr};
  const GUInt64 start[1] = {0};
  const std::size_t two = 2;
  ASSERT_TRUE(
      names->Read(start, &two, nullptr, nullptr, GDALExtendedDataType::CreateString(), texts));
  EXPECT_STREQ(texts[0], "max");
  EXPECT_STREQ(texts[1], "mean");
  CPLFree(texts[0]), CPLFree(texts[1]);
  const auto descriptions = names->GetAttribute("comment");
  ASSERT_TRUE(descriptions);
  EXPECT_STREQ(descriptions->ReadAsString(),
               "max: highest total over 3 weather conditions\n"
               "mean: mean total over 3 weather conditions");
  // A number in the NetCDF file, whereas the GeoTIFF keeps its metadata as text and is compared
  // with "2.5".
  const auto background = root->GetAttribute("background_ug_m3");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->ReadAsDouble(), 2.5);
}

// A grid of one row or one column (a transect drawn as a grid) has no
// spacing to read from its coordinates: both files, and both arrays of the
// NetCDF file, still place its cells.
TEST(Rasters, GridOfOneRowOrOneColumnIsGeoreferenced) {
  // Must match the grid line of the default scenario character for character. Otherwise find
  // returns npos and replace throws.
  const std::string full =
      "grid = { x_min = 390010, x_max = 390050, y_min = 5819970, y_max = 5820005, spacing = 10 }";
  // In turn one row of five cells, one column of four, and a single cell, which has no neighbour
  // in either direction.
  const char *grids[] = {
      "grid = { x_min = 390010, x_max = 390050, y_min = 5820000, y_max = 5820000, spacing = 10 }",
      "grid = { x_min = 390010, x_max = 390010, y_min = 5819970, y_max = 5820005, spacing = 10 }",
      "grid = { x_min = 390010, x_max = 390010, y_min = 5820000, y_max = 5820000, spacing = 10 }"};
  for (const char *grid : grids) {
    SCOPED_TRACE(grid);
    std::string scenario = grid_scenario;
    scenario.replace(scenario.find(full), full.size(), grid);
    const auto r = run_grid("raster_conditions = true\n", scenario);
    const std::filesystem::path out = r->dir / "s-results";
    const std::string netcdf = "NETCDF:\"" + (out / "grid.nc").string() + "\":";
    for (const std::string &name :
         {(out / "grid.tif").string(), netcdf + "total", netcdf + "total_by_condition"}) {
      SCOPED_TRACE(name);
      const Dataset d = open(name);
      ASSERT_TRUE(d);
      expect_georeference(*d, r->scenario);
    }
  }
}

// A grid that names its own system is written in it, its axes in that
// system's units: degrees of longitude and latitude for a geographic one.
TEST(Rasters, GridInItsOwnSystemIsWrittenInItsUnits) {
  const std::string full =
      "grid = { x_min = 390010, x_max = 390050, y_min = 5819970, y_max = 5820005, spacing = 10 }";
  // One geographic and one projected system, both different from the study's own, so a writer that
  // used the study's system would fail both.
  const struct {
    const char *grid;
    int epsg;
    const char *x_name, *x_unit, *y_name, *y_unit, *note;
  } cases[] = {
      {"grid = { crs = \"EPSG:4326\", x_min = 13.379, x_max = 13.3795, y_min = 52.519, y_max = "
       "52.5192, "
       "spacing = 0.0001 }",
       4326, "longitude", "degrees_east", "latitude", "degrees_north",
       "cells of 0.0001 degrees centred on them"},
      {"grid = { crs = \"EPSG:3035\", x_min = 4550270, x_max = 4550310, y_min = 3273050, y_max = "
       "3273080, "
       "spacing = 10 }",
       3035, "projection_x_coordinate", "m", "projection_y_coordinate", "m",
       "cells of 10 m centred on them"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.grid);
    std::string scenario = grid_scenario;
    scenario.replace(scenario.find(full), full.size(), c.grid);
    const auto r = run_grid("", scenario);
    ASSERT_EQ(r->scenario.grids.size(), 1u);
    const study::ReceptorGrid &g = r->scenario.grids[0];
    const std::filesystem::path out = r->dir / "s-results";
    const Dataset tif = open((out / "grid.tif").string());
    ASSERT_TRUE(tif);
    ASSERT_NE(tif->GetSpatialRef(), nullptr);
    // The authority code comes back as text, so the number is turned into a string first.
    EXPECT_STREQ(tif->GetSpatialRef()->GetAuthorityCode(nullptr), std::to_string(c.epsg).c_str());
    double t[6];
    ASSERT_EQ(tif->GetGeoTransform(t), CE_None);
    // The corner lies half a cell outside the outermost receptors. In the second case the left
    // edge is 4550270 - 5 = 4550265, and the top edge is 3273050 + 3 * 10 + 5 = 3273085.
    EXPECT_EQ(t[0], g.x_min - g.spacing / 2);
    EXPECT_EQ(t[1], g.spacing);
    EXPECT_EQ(t[3], g.y_min + double(g.ny - 1) * g.spacing + g.spacing / 2);
    const Dataset md = open((out / "grid.nc").string(), GDAL_OF_MULTIDIM_RASTER);
    ASSERT_TRUE(md);
    const auto root = md->GetRootGroup();
    const auto total = root->OpenMDArray("total");
    ASSERT_TRUE(total);
    ASSERT_TRUE(total->GetSpatialRef());
    EXPECT_STREQ(total->GetSpatialRef()->GetAuthorityCode(nullptr), std::to_string(c.epsg).c_str());
    for (const auto &[axis, standard_name, unit] :
         {std::tuple{"x", c.x_name, c.x_unit}, std::tuple{"y", c.y_name, c.y_unit}}) {
      const auto a = root->OpenMDArray(axis);
      ASSERT_TRUE(a);
      const bool x = *axis == 'x';
      const std::size_t n = x ? g.nx : g.ny;
      std::vector<double> v(n);
      const GUInt64 start[1] = {0};
      ASSERT_TRUE(a->Read(start, &n, nullptr, nullptr, GDALExtendedDataType::Create(GDT_Float64),
                          v.data()));
      // Compared exactly, so an axis value has to come from one product and one sum. Adding 0.0001
      // repeatedly could round differently in the last bits. The y axis starts at the northern
      // row, where k = 0 gives y_min + (n - 1) * spacing.
      for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(v[k],
                  x ? g.x_min + double(k) * g.spacing : g.y_min + double(n - 1 - k) * g.spacing)
            << axis << k;
      EXPECT_EQ(a->GetUnit(), unit) << axis;
      const auto attribute = a->GetAttribute("standard_name");
      ASSERT_TRUE(attribute);
      EXPECT_STREQ(attribute->ReadAsString(), standard_name) << axis;
    }
    // The run's text report must also state the cell size in the unit of the grid's system,
    // degrees or metres.
    EXPECT_NE(read_file(out / "run.txt").find(c.note), std::string::npos)
        << read_file(out / "run.txt");
  }
}

// A GeoTIFF with a band per condition is written a tile of every band at a
// time: its tiles are kept small enough (and no larger than the grid) that
// a study of many conditions does not need gigabytes to write them.
TEST(Rasters, GeoTiffTilesStayWithinTheirMemoryBound) {
  const std::string sweep = "sweep = { from = 250, to = 290, step = 20 }";
  std::string scenario = grid_scenario;
  // From 0 to 357 in steps of 3 makes 120 conditions, and the maximum and mean bring the file to
  // 122 bands.
  scenario.replace(scenario.find(sweep), sweep.size(), "sweep = { from = 0, to = 357, step = 3 }");
  const auto r = run_grid("raster_conditions = true\nrasters = [\"cog\"]\n", scenario);
  const Dataset d = open((r->dir / "s-results" / "grid.tif").string());
  ASSERT_TRUE(d);
  ASSERT_EQ(d->GetRasterCount(), 2 + 120);
  int width = 0, height = 0;
  d->GetRasterBand(1)->GetBlockSize(&width, &height);
  // TIFF requires tile sides that are multiples of 16.
  EXPECT_EQ(width % 16, 0);
  EXPECT_EQ(width, height);
  // One tile of all 122 bands in doubles. Sides of 256 would take 63,963,136 bytes and just fit,
  // while sides of 512 would take about 256 million. The cast keeps the product out of int.
  EXPECT_LE(double(width) * height * d->GetRasterCount() * sizeof(double), 64e6);
  // Together with the multiple of 16 this leaves 16 as the tile side, the smallest that covers the
  // grid.
  EXPECT_LE(width, 16);  // the grid is 5 x 4
  // The whole grid fits in one tile, so no reduced copies are expected.
  EXPECT_EQ(d->GetRasterBand(1)->GetOverviewCount(), 0);
}

// Leaving rasters out writes both files, an empty list writes neither, and a list writes just the
// formats it names. A name that is not known must stop the load with an error.
TEST(Rasters, ChosenFormatsAndALongTableWithoutTheGrid) {
  const struct {
    const char *output;
    bool tif, nc;
  } cases[] = {{"", true, true},
               {"rasters = []\n", false, false},
               {"rasters = [\"netcdf\"]\n", false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    const auto run = run_grid(std::string(c.output) + "long_table_grid = false\n");
    const std::filesystem::path out = run->dir / "s-results";
    EXPECT_EQ(std::filesystem::exists(out / "grid.tif"), c.tif);
    EXPECT_EQ(std::filesystem::exists(out / "grid.nc"), c.nc);
    // Points and transects only, for each condition, under the header.
    const auto rows = read_csv(out / "concentrations.csv");
    // Everything that is not a grid cell: the two points and the transect receptors. Each has one
    // row per condition, and the 1 below is the header.
    const std::size_t others = run->scenario.receptors.size() - run->scenario.grids.at(0).count();
    EXPECT_EQ(rows.size(), 1 + others * run->scenario.conditions.size());
    // The row count alone would not show which receptors were left out, so the fourth column is
    // checked as well. The loop starts at 1 to pass over the header.
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_NE(rows[k].at(3).substr(0, 1), "G");
  }
  ScratchDir dir;
  write_file(dir / "s.toml", std::string(grid_scenario) + "rasters = [\"cog\", \"png\"]\n");
  const auto errors = study::load_scenario(dir / "s.toml").errors;
  // The valid "cog" in the same list must not add an error of its own.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text().find("rasters must be a list of \"cog\" and \"netcdf\", got \"png\""),
            std::string::npos);
}

// A time-series study's statistics, some without a value at some receptors:
// NaN in both files, their nodata.
TEST(Rasters, StatisticsWithoutAValueAreNodata) {
  ScratchDir dir;
  // Built in memory rather than loaded, so that the test decides which values exist. With the
  // directory set here, the files land directly in it and not in an s-results folder.
  study::Scenario s;
  s.name = "series rasters";
  s.output.directory = dir.path();
  s.output.points_format = study::PointsFormat::none;
  // Southern row first and x fastest, the order in which a grid's receptors are expected. The grid
  // pushed below must agree with it: first receptor 0, 3 columns, 2 rows, from (100, -50) in steps
  // of 25.
  for (int iy = 0; iy < 2; ++iy)
    for (int ix = 0; ix < 3; ++ix) {
      study::Receptor r;
      r.x = r.out_x = 100 + 25.0 * ix, r.y = r.out_y = -50 + 25.0 * iy;
      s.receptors.push_back(r);
    }
  s.grids.push_back({0, 3, 2, 100, -50, 25, {}});
  // A plan of one computed hour that uses condition 0. No model is run, as the statistics are
  // filled in by hand below.
  auto plan = std::make_shared<study::TimeSeriesPlan>();
  plan->state = {study::HourState::computed};
  plan->condition = {0};
  s.time_series = plan;
  study::TimeSeriesResult r;
  r.receptor_count = s.receptors.size();
  // The columns follow from the plan's default statistics, so the checks below use their number
  // instead of a fixed count.
  r.statistics = study::time_series_statistic_columns(plan->statistics);
  for (std::size_t k = 0; k < r.statistics.size(); ++k)
    for (std::size_t j = 0; j < r.receptor_count; ++j) {
      // A chequered pattern: a value exists where statistic and receptor differ in parity.
      // Statistic 1 has 10 + 2 + 0.1 = 12.1 at receptor 2 and none at receptor 3. The missing ones
      // are stored as 0.0, so a writer that ignored the exists flags would write zero where NaN is
      // expected.
      r.statistics[k].value.push_back(j % 2 == k % 2 ? 0.0 : 10.0 * k + j + 0.1);
      r.statistics[k].exists.push_back(j % 2 != k % 2);
      r.statistics[k].when.push_back(-1);
    }
  const study::WriteResult written = study::write_time_series_outputs(s, r);
  for (const auto &p : written.errors) ADD_FAILURE() << p.text();

  const Dataset cog = open((dir / "grid.tif").string());
  ASSERT_TRUE(cog);
  ASSERT_EQ(cog->GetRasterCount(), int(r.statistics.size()));
  EXPECT_EQ(cog->GetSpatialRef(), nullptr);  // local coordinates
  const Dataset nc = open("NETCDF:\"" + (dir / "grid.nc").string() + "\":total");
  ASSERT_TRUE(nc);
  ASSERT_EQ(nc->GetRasterCount(), int(r.statistics.size()));
  for (GDALDataset *d : {cog.get(), nc.get()})
    for (std::size_t k = 0; k < r.statistics.size(); ++k) {
      GDALRasterBand *b = d->GetRasterBand(int(k) + 1);
      int has_nodata = 0;
      EXPECT_TRUE(std::isnan(b->GetNoDataValue(&has_nodata)));
      EXPECT_TRUE(has_nodata);
      const std::vector<double> v = band_values(b);
      for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t ix = 0; ix < 3; ++ix) {
          // The same flip as in receptor_at, for two rows and a first receptor of 0: row 0, column
          // 0 is receptor 3.
          const std::size_t j = (1 - row) * 3 + ix;
          // Existing values are compared by their bits. NaN has many bit patterns, so the missing
          // ones are only asked to be NaN.
          if (r.statistics[k].exists[j])
            EXPECT_EQ(bits(v[row * 3 + ix]), bits(r.statistics[k].value[j]));
          else EXPECT_TRUE(std::isnan(v[row * 3 + ix]));
        }
    }
  EXPECT_STREQ(cog->GetRasterBand(1)->GetDescription(), r.statistics[0].name.c_str());
}

}  // namespace
}  // namespace vornel::testing
