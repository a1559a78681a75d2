// Rasters of a study's grids through GDAL.  A grid of nx x ny receptors
// becomes nx x ny cells of its spacing, centred on the receptors: the cell
// of receptor (ix, iy) spans x_min + (ix -+ 1/2) spacing, and row 0 is the
// grid's northernmost row, as GeoTIFF and most GIS expect.  Values are
// written as 64-bit floats, so that every float and double of the tables
// reads back with its bits; a receptor without a value is NaN, the nodata
// value of both files.
#include "study/rasters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "study/gis.h"

namespace vornel::study {

namespace {

struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

constexpr const char *cf_units = "ug m-3";  // micrograms per cubic metre, as UDUNITS writes it

// The grid's values of one layer, row 0 the northernmost.
std::vector<double> cells(const ReceptorGrid &g, const RasterLayer &layer) {
  std::vector<double> out(g.count());
  for (std::size_t row = 0; row < g.ny; ++row)
    for (std::size_t ix = 0; ix < g.nx; ++ix)
      out[row * g.nx + ix] = layer.value(g.first + (g.ny - 1 - row) * g.nx + ix);
  return out;
}

double x_of(const ReceptorGrid &g, std::size_t ix) {
  return g.x_min + static_cast<double>(ix) * g.spacing;
}
double y_of_row(const ReceptorGrid &g, std::size_t row) {
  return g.y_min + static_cast<double>(g.ny - 1 - row) * g.spacing;
}

// The affine georeference of GDAL: the north-west corner of the first cell,
// then the cells' width and (negative) height.
std::array<double, 6> geotransform(const ReceptorGrid &g) {
  return {g.x_min - g.spacing / 2, g.spacing, 0, y_of_row(g, 0) + g.spacing / 2, 0, -g.spacing};
}

// The names and units of the grid's axes, as CF writes them, and of its
// spacing: metres for local coordinates, the unit of a projected system,
// degrees of longitude and latitude for a geographic one.
struct Axes {
  std::string x_name, y_name, x_unit, y_unit, spacing_unit;
};

Axes axes(const ReceptorGrid &g) {
  if (g.crs.empty()) return {"projection_x_coordinate", "projection_y_coordinate", "m", "m", "m"};
  const OGRSpatialReference srs = gis::srs_from_wkt(g.crs);
  if (srs.IsGeographic())
    return {"longitude", "latitude", "degrees_east", "degrees_north", "degrees"};
  const char *name = nullptr;
  std::string unit = srs.GetLinearUnits(&name) == 1.0 || !name ? "m" : name;
  std::replace(unit.begin(), unit.end(), ' ', '_');  // "US survey foot" as UDUNITS reads it
  return {"projection_x_coordinate", "projection_y_coordinate", unit, unit, unit};
}

// What every reader should know about the numbers: a text, or a number.
struct Note {
  std::string name, text;
  std::optional<double> number;
  std::string shown() const { return number ? fmt::format("{}", *number) : text; }
};

std::vector<Note> notes(const Scenario &s) {
  std::vector<Note> out = {
      {"title", s.name, {}},
      {"comment",
       "values in ug/m3 (micrograms per cubic metre): the roads plus the background",
       {}},
      {"background_ug_m3", {}, double(s.output.background)}};
  if (s.output.molecular_weight) {
    out.push_back({"molecular_weight_g_mol", {}, *s.output.molecular_weight});
    out.push_back({"molar_volume_l_mol", {}, s.output.molar_volume});
    out.push_back({"reference_conditions", s.output.reference_conditions, {}});
    out.push_back({"ppm_per_ug_m3", {}, to_ppm(s, 1.0)});
  }
  return out;
}

bool failed(std::string &error, const char *what) {
  error = what + gis::last_gdal_message();
  return false;
}

bool write_cog(const std::filesystem::path &path, const Scenario &s, const ReceptorGrid &g,
               const std::vector<RasterStack> &stacks, std::string &error) {
  gis::register_drivers();
  GDALDriver *mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver *cog = GetGDALDriverManager()->GetDriverByName("COG");
  if (!mem || !cog) return failed(error, "GDAL has no MEM or COG driver");
  int bands = 0;
  for (const RasterStack &stack : stacks) bands += static_cast<int>(stack.layers.size());
  CPLErrorReset();
  Dataset d(
      mem->Create("", static_cast<int>(g.nx), static_cast<int>(g.ny), bands, GDT_Float64, nullptr));
  if (!d) return failed(error, "cannot be created");
  std::array<double, 6> transform = geotransform(g);
  d->SetGeoTransform(transform.data());
  if (!g.crs.empty()) {
    const OGRSpatialReference srs = gis::srs_from_wkt(g.crs);
    d->SetSpatialRef(&srs);
  }
  for (const Note &n : notes(s)) d->SetMetadataItem(n.name.c_str(), n.shown().c_str());
  int band = 0;
  for (const RasterStack &stack : stacks)
    for (const RasterLayer &layer : stack.layers) {
      GDALRasterBand *b = d->GetRasterBand(++band);
      b->SetDescription(layer.name.c_str());
      b->SetMetadataItem("long_name", layer.long_name.c_str());
      b->SetMetadataItem(stack.dimension.c_str(), layer.name.c_str());
      b->SetUnitType("ug/m3");
      b->SetNoDataValue(std::nan(""));
      std::vector<double> values = cells(g, layer);
      if (b->RasterIO(GF_Write, 0, 0, static_cast<int>(g.nx), static_cast<int>(g.ny), values.data(),
                      static_cast<int>(g.nx), static_cast<int>(g.ny), GDT_Float64, 0, 0,
                      nullptr) != CE_None)
        return failed(error, "cannot be filled");
    }
  const std::string blocksize =
      fmt::format("BLOCKSIZE={}", cog_tile(g, static_cast<std::size_t>(bands)));
  const char *options[] = {"COMPRESS=DEFLATE", "PREDICTOR=YES", blocksize.c_str(), nullptr};
  Dataset out(cog->CreateCopy(path.c_str(), d.get(), FALSE, const_cast<char **>(options), nullptr,
                              nullptr));
  if (!out) return failed(error, "cannot be written");
  out.reset();  // closing completes the file
  if (CPLGetLastErrorType() >= CE_Failure) return failed(error, "not written completely");
  return true;
}

// NetCDF through GDAL's multidimensional interface.
class NetcdfFile {
 public:
  explicit NetcdfFile(GDALDataset *d) : d_(d), root_(d ? d->GetRootGroup() : nullptr) {}
  bool ok() const { return root_ != nullptr && good_; }
  Dataset &dataset() { return d_; }

  std::shared_ptr<GDALDimension> dimension(const std::string &name, const std::string &type,
                                           const std::string &direction, std::size_t size) {
    auto dim = root_->CreateDimension(name, type, direction, size);
    good_ = good_ && dim;
    return dim;
  }
  std::shared_ptr<GDALMDArray> array(const std::string &name,
                                     const std::vector<std::shared_ptr<GDALDimension>> &dims,
                                     const GDALExtendedDataType &type) {
    auto a = root_->CreateMDArray(name, dims, type);
    good_ = good_ && a;
    return a;
  }
  template <class Node>
  void text(Node &node, const std::string &name, const std::string &value) {
    if (!node) return;
    auto a = node->CreateAttribute(name, {}, GDALExtendedDataType::CreateString());
    good_ = good_ && a && a->Write(value.c_str());
  }
  void global(const std::string &name, const std::string &value) { text(root_, name, value); }
  void global(const std::string &name, double value) {
    auto a = root_->CreateAttribute(name, {}, GDALExtendedDataType::Create(GDT_Float64));
    good_ = good_ && a && a->Write(value);
  }
  // Writes `values` (of the array's type) into the block at `start`, of `count`.
  template <class T>
  void write(const std::shared_ptr<GDALMDArray> &a, std::vector<GUInt64> start,
             std::vector<std::size_t> count, const T *values, const GDALExtendedDataType &type) {
    good_ = good_ && a && a->Write(start.data(), count.data(), nullptr, nullptr, type, values);
  }
  // GDAL's "GeoTransform" on the grid mapping variable of `a`: GDAL reads
  // the cells' size from it where an axis of one cell has no spacing.
  void geotransform(const std::shared_ptr<GDALMDArray> &a, const std::array<double, 6> &t) {
    const auto mapping = a ? a->GetAttribute("grid_mapping") : nullptr;
    const char *name = mapping ? mapping->ReadAsString() : nullptr;
    auto variable = name ? root_->OpenMDArray(name) : nullptr;
    if (!variable) return fail();
    if (variable->GetAttribute("GeoTransform")) return;  // a mapping the arrays share
    text(variable, "GeoTransform",
         fmt::format("{} {} {} {} {} {}", t[0], t[1], t[2], t[3], t[4], t[5]));
  }
  void fail() { good_ = false; }

 private:
  Dataset d_;
  std::shared_ptr<GDALGroup> root_;
  bool good_ = true;
};

// The names of a stack's layers, a string variable along its dimension (a
// CF label: CF coordinate variables are numeric), with what each layer
// holds in its comment, a line "NAME: DESCRIPTION" per layer.  It is the
// only variable along the dimension: GDAL takes a dimension's values from
// the one 1-D variable along it and warns when there are several, and a
// numeric variable of the dimension's name it wants to be a time or height.
void label_variable(NetcdfFile &f, const std::string &name,
                    const std::shared_ptr<GDALDimension> &dim, const RasterStack &stack) {
  const GDALExtendedDataType string_type = GDALExtendedDataType::CreateString();
  auto a = f.array(name, {dim}, string_type);
  std::vector<const char *> names;
  std::string descriptions;
  for (const RasterLayer &layer : stack.layers) {
    names.push_back(layer.name.c_str());
    descriptions += (descriptions.empty() ? "" : "\n") + layer.name + ": " + layer.long_name;
  }
  f.write(a, {0}, {names.size()}, names.data(), string_type);
  f.text(a, "long_name", stack.dimension + " of each layer");
  f.text(a, "comment", descriptions);
}

// An axis of the grid: its coordinate variable, the cell centres.
std::shared_ptr<GDALDimension> axis(NetcdfFile &f, const ReceptorGrid &g, bool x) {
  const std::size_t n = x ? g.nx : g.ny;
  auto dim = f.dimension(x ? "x" : "y", x ? GDAL_DIM_TYPE_HORIZONTAL_X : GDAL_DIM_TYPE_HORIZONTAL_Y,
                         x ? "EAST" : "NORTH", n);
  if (!dim) return dim;
  const GDALExtendedDataType double_type = GDALExtendedDataType::Create(GDT_Float64);
  auto a = f.array(x ? "x" : "y", {dim}, double_type);
  if (!a) return dim;
  std::vector<double> centres(n);
  for (std::size_t k = 0; k < n; ++k) centres[k] = x ? x_of(g, k) : y_of_row(g, k);
  f.write(a, {0}, {n}, centres.data(), double_type);
  const Axes names = axes(g);
  a->SetUnit(x ? names.x_unit : names.y_unit);
  f.text(a, "standard_name", x ? names.x_name : names.y_name);
  f.text(a, "long_name",
         x ? "x of the cell centres (receptors), in the grid's system"
           : "y of the cell centres (receptors), in the grid's system");
  f.text(a, "axis", x ? "X" : "Y");
  return dim;
}

bool write_netcdf(const std::filesystem::path &path, const Scenario &s, const ReceptorGrid &g,
                  const std::vector<RasterStack> &stacks, std::string &error) {
  gis::register_drivers();
  GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("netCDF");
  if (!driver) return failed(error, "GDAL has no netCDF driver");
  CPLErrorReset();
  const char *options[] = {"FORMAT=NC4", nullptr};
  NetcdfFile f(driver->CreateMultiDimensional(path.c_str(), nullptr, const_cast<char **>(options)));
  if (!f.ok()) return failed(error, "cannot be created");
  f.global("Conventions", "CF-1.8");  // the first version with string variables
  for (const Note &n : notes(s)) n.number ? f.global(n.name, *n.number) : f.global(n.name, n.text);
  auto y = axis(f, g, false), x = axis(f, g, true);
  const GDALExtendedDataType double_type = GDALExtendedDataType::Create(GDT_Float64);
  const OGRSpatialReference srs = gis::srs_from_wkt(g.crs);
  for (const RasterStack &stack : stacks) {
    if (!f.ok()) break;
    auto dim = f.dimension(stack.dimension, "", "", stack.layers.size());
    const std::string name_variable = stack.dimension + "_name";
    label_variable(f, name_variable, dim, stack);
    auto a = f.array(stack.variable, {dim, y, x}, double_type);
    if (!a) break;
    if (!g.crs.empty() && !a->SetSpatialRef(&srs)) f.fail();
    // Each array has its own grid mapping variable.
    if (!g.crs.empty()) f.geotransform(a, geotransform(g));
    a->SetNoDataValue(std::nan(""));
    a->SetUnit(cf_units);
    f.text(a, "long_name", stack.long_name);
    f.text(a, "coordinates", name_variable);
    for (std::size_t k = 0; k < stack.layers.size(); ++k) {
      const std::vector<double> values = cells(g, stack.layers[k]);
      f.write(a, {k, 0, 0}, {1, g.ny, g.nx}, values.data(), double_type);
    }
  }
  if (!f.ok()) return failed(error, "cannot be written");
  f.dataset().reset();  // closing completes the file
  if (CPLGetLastErrorType() >= CE_Failure) return failed(error, "not written completely");
  return true;
}

}  // namespace

std::size_t cog_tile(const ReceptorGrid &g, std::size_t bands) {
  constexpr double most_bytes = 64e6;
  const auto by_memory = static_cast<std::size_t>(
      std::sqrt(most_bytes / (double(std::max<std::size_t>(bands, 1)) * 8)));
  const std::size_t grid_side = (std::max(g.nx, g.ny) + 15) / 16 * 16;
  return std::max<std::size_t>(16, std::min({std::size_t(512), by_memory / 16 * 16, grid_side}));
}

std::string raster_name(std::size_t grid, RasterFormat format) {
  const std::string stem = grid == 0 ? std::string("grid") : fmt::format("grid_{}", grid + 1);
  return stem + (format == RasterFormat::cog ? ".tif" : ".nc");
}

std::vector<std::string> raster_notes(const Scenario &s) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < s.grids.size() && !s.output.rasters.empty(); ++k) {
    const ReceptorGrid &g = s.grids[k];
    std::string files;
    for (RasterFormat format : s.output.rasters)
      files += (files.empty() ? "" : ", ") + raster_name(k, format);
    out.push_back(fmt::format(
        "{}: the grid of {} x {} receptors as cells of {} {} centred on them, north up, in {}; "
        "one layer per statistic{}, totals in ug/m3 as 64-bit floats, NaN where a receptor "
        "has no value",
        files, g.nx, g.ny, g.spacing, axes(g).spacing_unit, gis::describe(g.crs),
        s.output.raster_conditions ? " and per condition" : ""));
  }
  return out;
}

std::vector<StagedFile> staged_rasters(const Scenario &s, std::vector<RasterStack> stacks) {
  std::vector<StagedFile> out;
  const auto shared = std::make_shared<const std::vector<RasterStack>>(std::move(stacks));
  for (std::size_t k = 0; k < s.grids.size(); ++k)
    for (RasterFormat format : s.output.rasters) {
      const bool cog = format == RasterFormat::cog;
      out.push_back(
          {s.output.directory / raster_name(k, format),
           [&s, shared, k, cog](const std::filesystem::path &temporary, std::string &error) {
             return cog ? write_cog(temporary, s, s.grids[k], *shared, error)
                        : write_netcdf(temporary, s, s.grids[k], *shared, error);
           }});
    }
  return out;
}

}  // namespace vornel::study
