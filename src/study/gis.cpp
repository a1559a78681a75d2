// GDAL/OGR access for the study layer.  GDAL's own messages are kept off the
// terminal; the useful ones are turned into Problems.  Every spatial
// reference uses the traditional GIS axis order, so x is the easting or the
// longitude whatever the authority's axis order.
#include "study/gis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace vornel::study::gis {

// Reads vector layers and tables into plain structs, answers questions about coordinate systems,
// and writes point layers. Systems come in as WKT, and srs_from_wkt rebuilds the GDAL object for
// each question, so nothing is cached between calls. The zone, convergence and distortion
// functions work by sending points through transform to the geographic system, the last two also
// back again. GDAL's last error is shared state: a file operation clears it first, so that
// last_gdal_message afterwards speaks of that operation alone.
void register_drivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The quiet handler only stops the printing. GDAL still records the last error, which
    // last_gdal_message and the final check of write_points depend on.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
  });
}

// The message stays until the next error or CPLErrorReset, so a caller resets before the step it
// wants explained. The leading space lets the result be appended straight to a sentence.
std::string last_gdal_message() {
  const std::string m = CPLGetLastErrorMsg();
  return m.empty() ? std::string{} : " (" + m + ")";
}

namespace {

// Lets unique_ptr close a dataset on every return path. Layers belong to their dataset, so an
// OGRLayer pointer must not be used once the Dataset holding it is gone.
struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// A GDAL configuration option set on this thread for the object's lifetime.
class ScopedConfig {
 public:
  // Only the pointer to the key is kept, so the key must outlive the object, as a literal does.
  // The earlier value is copied, because GDAL's pointer to it need not survive the set that
  // follows.
  ScopedConfig(const char *key, const char *value) : key_(key) {
    if (const char *was = CPLGetThreadLocalConfigOption(key, nullptr)) was_ = was;
    CPLSetThreadLocalConfigOption(key, value);
  }
  // Passing null removes the thread's setting, so that a process-wide value, if there is one,
  // applies again.
  ~ScopedConfig() { CPLSetThreadLocalConfigOption(key_, was_ ? was_->c_str() : nullptr); }

 private:
  const char *key_;
  std::optional<std::string> was_;
};

}  // namespace

// Ignores case, so "Roads.CSV" counts. The cast to unsigned char is needed because tolower is
// undefined for negative char values.
bool is_csv(const std::filesystem::path &path) {
  std::string ext = path.extension().string();
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

namespace {

// Returns null after adding exactly one Problem, so callers need only test the pointer. The points
// flag and csv_xy have an effect on CSV files alone.
Dataset open_vector(const std::filesystem::path &path, const std::string &label, bool points,
                    std::vector<Problem> &errors, const std::array<std::string, 2> &csv_xy) {
  register_drivers();
  if (!std::filesystem::exists(path)) {
    errors.push_back({label, "", "file not found"});
    return nullptr;
  }
  // CSV: geometry from a WKT column, or points from x and y columns.
  const char *csv_lines[] = {"GEOM_POSSIBLE_NAMES=WKT,wkt,geometry,geom", nullptr};
  // The x and y columns stay fields too, so that a misnamed one can be told
  // from the fields the file has.
  const std::string x_names = "X_POSSIBLE_NAMES=" + csv_xy[0],
                    y_names = "Y_POSSIBLE_NAMES=" + csv_xy[1];
  // These entries point into x_names and y_names, which must therefore live until GDALOpenEx
  // returns. The closing nullptr ends the list for GDAL.
  const char *csv_points[] = {"GEOM_POSSIBLE_NAMES=WKT,wkt,geometry,geom", x_names.c_str(),
                              y_names.c_str(), "KEEP_GEOM_COLUMNS=YES", nullptr};
  const char *const *csv_options = points ? csv_points : csv_lines;
  const bool csv = is_csv(path);
  CPLErrorReset();
  Dataset d(static_cast<GDALDataset *>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                  nullptr, csv ? csv_options : nullptr, nullptr)));
  if (!d) errors.push_back({label, "", "cannot be read as a vector file" + last_gdal_message()});
  return d;
}

}  // namespace

OGRSpatialReference srs_from_wkt(const std::string &wkt) {
  OGRSpatialReference srs;
  srs.importFromWkt(wkt.c_str());
  // By default GDAL follows the authority's axis order, which for EPSG:4326 is latitude first;
  // without this call x and y would change places in transforms.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

namespace {

// Gives an empty string when the export yields no text. GDAL allocates the text, so it is copied
// and then freed here.
std::string to_wkt(const OGRSpatialReference &srs) {
  char *text = nullptr;
  // WKT 2 can carry a system's area of use, which WKT 1 cannot and which area_of_use asks for
  // later.
  const char *options[] = {"FORMAT=WKT2_2018", nullptr};
  srs.exportToWkt(&text, options);
  std::string out = text ? text : "";
  CPLFree(text);
  return out;
}

std::string geometry_name(const OGRGeometry *g) {
  return g ? OGRGeometryTypeToName(g->getGeometryType()) : "none";
}

// Keeps x and y only. A line without points still adds an empty part, so code using parts cannot
// count on two points in each.
void read_line(const OGRLineString *line, std::vector<std::vector<Point>> &parts) {
  std::vector<Point> part;
  for (int k = 0; k < line->getNumPoints(); ++k) part.push_back({line->getX(k), line->getY(k)});
  parts.push_back(std::move(part));
}

// wkbFlatten drops the Z and M variants, so a 3D line matches wkbLineString. A missing geometry
// becomes wkbNone and ends in the problem branch, as do an empty point and a multi-point. The
// problem is stored in the feature and reading goes on.
void read_geometry(const OGRGeometry *g, Geometry want, Feature &f) {
  const auto type = g ? wkbFlatten(g->getGeometryType()) : wkbNone;
  if (want == Geometry::lines && type == wkbLineString) {
    read_line(g->toLineString(), f.parts);
  } else if (want == Geometry::lines && type == wkbMultiLineString) {
    for (const OGRLineString *line : *g->toMultiLineString()) read_line(line, f.parts);
  } else if (want == Geometry::points && type == wkbPoint && !g->IsEmpty()) {
    f.parts.push_back({{g->toPoint()->getX(), g->toPoint()->getY()}});
  } else {
    f.geometry_problem =
        fmt::format("geometry must be {}, got {}",
                    want == Geometry::lines ? "a line or multi-line" : "a point", geometry_name(g));
  }
}

// An index of -1 stands for a field that was not requested or not found and gives the default
// Value, which is null.
Value read_value(OGRFeature &feature, int index) {
  Value v;
  if (index < 0 || !feature.IsFieldSetAndNotNull(index)) return v;
  const OGRFieldType t = feature.GetFieldDefnRef(index)->GetType();
  // The text is filled in for numbers too. A 64-bit integer above 2^53 may be rounded in number,
  // while text keeps all its digits.
  v.numeric = t == OFTInteger || t == OFTInteger64 || t == OFTReal;
  if (v.numeric) v.number = feature.GetFieldAsDouble(index);
  v.text = feature.GetFieldAsString(index);
  // Text of nothing but spaces and tabs counts as missing, as an empty cell does.
  v.null = !v.numeric && v.text.find_first_not_of(" \t") == std::string::npos;
  return v;
}

}  // namespace

// fmt writes the shortest digits that identify the float, and strtod reads them as a double; a
// plain cast would keep the float's rounding error. strtod follows the C locale, which must use a
// decimal point here.
double shortest_decimal(float value) {
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// Only trouble with the file or layer as a whole returns nullopt. A bad geometry or a missing
// value is recorded in its Feature, so that the caller can name each one by its place.
std::optional<Layer> read_layer(const std::filesystem::path &path, const std::string &label,
                                const std::string &layer_name, Geometry geometry,
                                const std::vector<std::string> &fields,
                                std::vector<Problem> &errors,
                                const std::array<std::string, 2> &csv_xy) {
  Dataset d = open_vector(path, label, geometry == Geometry::points, errors, csv_xy);
  if (!d) return std::nullopt;
  OGRLayer *layer = layer_name.empty() ? d->GetLayer(0) : d->GetLayerByName(layer_name.c_str());
  if (!layer) {
    errors.push_back(
        {label, "",
         layer_name.empty() ? "holds no layer" : fmt::format("has no layer '{}'", layer_name)});
    return std::nullopt;
  }
  Layer out;
  if (const OGRSpatialReference *srs = layer->GetSpatialRef()) {
    out.crs = to_wkt(*srs);
    const std::string driver = d->GetDriver() ? d->GetDriver()->GetDescription() : "";
    out.crs_assumed = driver.rfind("GeoJSON", 0) == 0 && srs->IsGeographic();
  }
  OGRFeatureDefn *defn = layer->GetLayerDefn();
  for (int k = 0; k < defn->GetFieldCount(); ++k)
    out.field_names.push_back(defn->GetFieldDefn(k)->GetNameRef());
  std::vector<int> index;
  for (const std::string &name : fields) {
    // Empty and unknown names both get -1 and keep their slot, so that values and field_present
    // line up with fields. OGR compares names without regard to case: "Speed" finds a column
    // "speed".
    index.push_back(name.empty() ? -1 : layer->GetLayerDefn()->GetFieldIndex(name.c_str()));
    out.field_present.push_back(index.back() >= 0);
  }
  const bool csv = is_csv(path);
  std::size_t ordinal = 0;
  layer->ResetReading();
  for (auto &feature : *layer) {
    ++ordinal;
    Feature f;
    // CSV rows are named by their line in the file (the header is line 1).
    f.place = csv ? fmt::format("line {}", ordinal + 1) : fmt::format("feature {}", ordinal);
    read_geometry(feature->GetGeometryRef(), geometry, f);
    if (const OGRGeometry *g = feature->GetGeometryRef(); g && g->Is3D()) out.has_z = true;
    for (int k : index) f.values.push_back(read_value(*feature, k));
    out.features.push_back(std::move(f));
  }
  return out;
}

// Takes the first layer and keeps every cell as text, with null and unset cells as "". Each row
// has one entry per column, so row[k] belongs to columns[k].
std::optional<Table> read_table(const std::filesystem::path &path, const std::string &label,
                                std::vector<Problem> &errors) {
  register_drivers();
  if (!std::filesystem::exists(path)) {
    errors.push_back({label, "", "file not found"});
    return std::nullopt;
  }
  CPLErrorReset();
  Dataset d(static_cast<GDALDataset *>(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  // Failing to open and holding no layer end in the same Problem.
  OGRLayer *layer = d ? d->GetLayer(0) : nullptr;
  if (!layer) {
    errors.push_back({label, "", "cannot be read as a table" + last_gdal_message()});
    return std::nullopt;
  }
  Table t;
  OGRFeatureDefn *defn = layer->GetLayerDefn();
  for (int k = 0; k < defn->GetFieldCount(); ++k)
    t.columns.push_back(defn->GetFieldDefn(k)->GetNameRef());
  for (auto &feature : *layer) {
    std::vector<std::string> row;
    for (int k = 0; k < defn->GetFieldCount(); ++k)
      row.push_back(feature->IsFieldSetAndNotNull(k) ? feature->GetFieldAsString(k) : "");
    t.rows.push_back(std::move(row));
  }
  return t;
}

// error is written only on failure, so the caller can tell by it or by the empty result. Axis
// order is not set here: it is no part of the WKT, and srs_from_wkt sets it on reading.
std::string crs_from_text(const std::string &text, std::string &error) {
  register_drivers();
  OGRSpatialReference srs;
  if (srs.SetFromUserInput(text.c_str()) != OGRERR_NONE) {
    error = fmt::format("'{}' is not a coordinate system GDAL knows", text);
    return {};
  }
  return to_wkt(srs);
}

bool is_geographic(const std::string &wkt) { return srs_from_wkt(wkt).IsGeographic(); }

bool is_projected(const std::string &wkt) { return srs_from_wkt(wkt).IsProjected(); }

// Compares the systems themselves, not their texts, so two WKT spellings of one system can match.
bool same_system(const std::string &a, const std::string &b) {
  const OGRSpatialReference x = srs_from_wkt(a), y = srs_from_wkt(b);
  return x.IsSame(&y);
}

// Multiply a length in the system's unit by this to get metres: in international feet, 1000 *
// 0.3048 = 304.8.
double linear_unit_metres(const std::string &wkt) { return srs_from_wkt(wkt).GetLinearUnits(); }

std::string describe(const std::string &wkt) {
  if (wkt.empty()) return "local coordinates";
  const OGRSpatialReference srs = srs_from_wkt(wkt);
  const char *name = srs.GetName();
  // The name belongs to srs; returning it as a std::string copies it before srs is destroyed.
  if (name && std::string_view(name) != "unknown") return name;
  // A system from a PROJ string has no name ("unknown"): its definition says what it is.
  char *proj = nullptr;
  std::string out =
      srs.exportToProj4(&proj) == OGRERR_NONE && proj ? proj : "unnamed coordinate system";
  CPLFree(proj);
  return out;
}

namespace {

// Expects degrees. A latitude of exactly 0 counts as north.
std::string utm_zone_for(const std::string &geographic, double lon, double lat) {
  lon = std::remainder(lon, 360.0);  // 190 E is 170 W
  // Zones are 6 degrees wide, counted from 180 W: longitude 15 gives 195 / 6 = 32.5, floor 32,
  // zone 33. Longitude 180 would give 61, which the clamp brings back to 60.
  const int zone = std::clamp(static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1, 1, 60);
  const bool north = lat >= 0;
  OGRSpatialReference srs;
  // WGS 84 has the EPSG codes 326zz (north) and 327zz (south).
  OGRSpatialReference base = srs_from_wkt(geographic);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  if (base.IsSameGeogCS(&wgs84)) {
    // Zone 33 gives 32633 in the north and 32733 in the south.
    srs.importFromEPSG((north ? 32600 : 32700) + zone);
  } else {
    // Starting from the base system keeps its datum and ellipsoid; SetProjCS then makes it
    // projected and SetUTM fills in the zone's parameters. Without a match below, this definition
    // is returned as it is, with no code.
    srs = base;
    srs.SetProjCS(fmt::format("{} / UTM zone {}{}", base.GetName() ? base.GetName() : "", zone,
                              north ? 'N' : 'S')
                      .c_str());
    srs.SetUTM(zone, north ? TRUE : FALSE);
    // The database's own system for it, with its code, when it has one
    // (ETRS89 / UTM zone 33N is EPSG:25833).
    if (std::unique_ptr<OGRSpatialReference> match(srs.FindBestMatch(90)); match) {
      match->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      return to_wkt(*match);
    }
  }
  return to_wkt(srs);
}

// Keeps the system's own datum, so no datum shift enters the results. A system with no geographic
// part gives an empty string, which callers test before transforming.
std::string geographic_of(const std::string &wkt) {
  const OGRSpatialReference srs = srs_from_wkt(wkt);
  std::unique_ptr<OGRSpatialReference> geo(srs.CloneGeogCS());
  return geo ? to_wkt(*geo) : std::string{};
}

}  // namespace

std::string authority_code(const std::string &wkt) {
  if (wkt.empty()) return {};
  OGRSpatialReference srs = srs_from_wkt(wkt);
  const char *name = srs.GetAuthorityName(nullptr), *code = srs.GetAuthorityCode(nullptr);
  // Tries to identify the system only when its WKT carries no code. Both pointers are fetched
  // again afterwards, since identification may change what srs holds.
  if ((!name || !code) && srs.AutoIdentifyEPSG() == OGRERR_NONE)
    name = srs.GetAuthorityName(nullptr), code = srs.GetAuthorityCode(nullptr);
  return name && code ? fmt::format("{}:{}", name, code) : std::string{};
}

// For a geographic system both texts are equal and transform returns at once, so x and y are taken
// directly as longitude and latitude.
std::string utm_zone_at(const std::string &wkt, double x, double y, std::string &error) {
  const std::string geographic = is_geographic(wkt) ? wkt : geographic_of(wkt);
  std::vector<Point> centre{{x, y}};
  if (geographic.empty() || !transform(wkt, geographic, centre)) {
    error = fmt::format("cannot find the longitude and latitude of ({}, {}) in '{}'", x, y,
                        describe(wkt));
    return {};
  }
  return utm_zone_for(geographic, centre[0][0], centre[0][1]);
}

double meridian_convergence(const std::string &wkt, double x, double y) {
  const std::string geographic = geographic_of(wkt);
  std::vector<Point> p{{x, y}};
  if (geographic.empty() || !transform(wkt, geographic, p)) return NAN;
  // In degrees of latitude this is about 11 m each way: short enough for the meridian to be nearly
  // straight, long enough to stand clear of rounding.
  const double h = 1e-4;
  std::vector<Point> meridian{{p[0][0], p[0][1] - h}, {p[0][0], p[0][1] + h}};
  if (!transform(geographic, wkt, meridian)) return NAN;
  const double dx = meridian[1][0] - meridian[0][0], dy = meridian[1][1] - meridian[0][1];
  // True north has the grid bearing atan2(dx, dy); grid north is that far the other way.
  return -std::atan2(dx, dy) * (180.0 / M_PI);
}

// The grid must be in metres, as lengths on it are divided by ground metres; in feet the scale
// would come out near 3.28. convergence must be a number: with NaN, std::max keeps its first
// argument and bearing_error would stay 0.
std::optional<Distortion> distortion(const std::string &wkt, double x, double y,
                                     double convergence) {
  const std::string geographic = geographic_of(wkt);
  std::vector<Point> p{{x, y}};
  if (geographic.empty() || !transform(wkt, geographic, p)) return std::nullopt;
  const OGRSpatialReference geo = srs_from_wkt(geographic);
  const double h = 1e-4,
               radians = geo.GetAngularUnits();  // radians per unit of the geographic system
  const double lon = p[0][0], lat = p[0][1];
  // The order is south, north, west, east; the differences below pick the steps by these
  // positions.
  std::vector<Point> steps{{lon, lat - h}, {lon, lat + h}, {lon - h, lat}, {lon + h, lat}};
  if (!transform(geographic, wkt, steps)) return std::nullopt;
  // Radii of curvature in the meridian (M) and the prime vertical (N).
  const double a = geo.GetSemiMajor(), inverse_flattening = geo.GetInvFlattening();
  // GDAL gives an inverse flattening of 0 for a sphere. Then f and e2 are 0 and both radii equal
  // a.
  const double f = inverse_flattening > 0 ? 1 / inverse_flattening : 0, e2 = f * (2 - f);
  const double s = std::sin(lat * radians), w = 1 - e2 * s * s;
  const double m = a * (1 - e2) / (w * std::sqrt(w)), n = a / std::sqrt(w);
  // Ground lengths in metres of the two double steps. The east one shrinks with the cosine of the
  // latitude: at 60 degrees on a sphere it is half the north one.
  const double north = m * 2 * h * radians, east = n * std::cos(lat * radians) * 2 * h * radians;
  if (!(east > 0)) return std::nullopt;  // at a pole
  // Grid metres per ground metre northwards and eastwards.
  const double nx = (steps[1][0] - steps[0][0]) / north, ny = (steps[1][1] - steps[0][1]) / north;
  const double ex = (steps[3][0] - steps[2][0]) / east, ey = (steps[3][1] - steps[2][1]) / east;
  Distortion d{0, 0};
  for (int b = 0; b < 360; ++b) {
    const double t = b * (M_PI / 180.0);
    // Over so short a step the projection is nearly linear, so the image of a unit step at bearing
    // b is sin(b) of the east image plus cos(b) of the north image. Its length is the scale and
    // its direction the grid bearing.
    const double gx = std::sin(t) * ex + std::cos(t) * nx, gy = std::sin(t) * ey + std::cos(t) * ny;
    const double grid = std::atan2(gx, gy) * (180.0 / M_PI);
    d.scale_error = std::max(d.scale_error, std::abs(std::hypot(gx, gy) - 1));
    // remainder folds the difference into -180 to 180. With b = 180, no convergence and a grid
    // bearing of -179.9, the raw -359.9 becomes 0.1.
    d.bearing_error =
        std::max(d.bearing_error, std::abs(std::remainder(grid - (b - convergence), 360.0)));
  }
  return d;
}

std::optional<std::array<double, 4>> area_of_use(const std::string &wkt) {
  if (wkt.empty()) return std::nullopt;
  const OGRSpatialReference srs = srs_from_wkt(wkt);
  double west, south, east, north;
  const char *name = nullptr;
  if (!srs.GetAreaOfUse(&west, &south, &east, &north, &name) || west < -1000) return std::nullopt;
  return std::array<double, 4>{west, south, east, north};
}

// A result of 0 does not prove that the points fit: it is also returned for no points, no known
// area, or no transformation to WGS 84.
std::size_t outside_area_of_use(const std::string &wkt, const std::vector<Point> &points) {
  const auto area = area_of_use(wkt);
  if (!area || points.empty()) return 0;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  const auto [west, south, east, north] = *area;
  std::size_t outside = 0;
  const OGRSpatialReference from = srs_from_wkt(wkt);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &wgs84));
  if (!ct) return 0;
  // Systems serve well beyond the area the database gives them: ETRS89 /
  // UTM 32N covers all of Germany, to 15 E, 3 degrees past its zone.  A
  // wrong system puts points hundreds of kilometres off or more.
  constexpr double margin = 5;
  for (const Point &q : points) {
    double lon = q[0], lat = q[1];
    // Points go one at a time, so that a failing one counts as outside and the rest are still
    // tested.
    if (!ct->Transform(1, &lon, &lat) || !std::isfinite(lon) || !std::isfinite(lat)) {
      ++outside;
      continue;
    }
    const bool in_lat = lat >= south - margin && lat <= north + margin;
    // With west above east the area crosses the antimeridian and either side will do: for 170 to
    // -170, longitudes 166 and -166 are inside and 0 is outside.
    const bool in_lon = west <= east ? lon >= west - margin && lon <= east + margin
                                     : lon >= west - margin || lon <= east + margin;
    outside += !(in_lat && in_lon);
  }
  return outside;
}

// After false the points may be partly overwritten, since those before the failing one are already
// stored, so the caller must discard them. Equal texts return at once, two empty ones included.
bool transform(const std::string &from, const std::string &to, std::vector<Point> &points) {
  if (points.empty() || from == to) return true;
  const OGRSpatialReference a = srs_from_wkt(from), b = srs_from_wkt(to);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&a, &b));
  if (!ct) return false;
  std::vector<double> x, y;
  for (const Point &p : points) x.push_back(p[0]), y.push_back(p[1]);
  std::vector<int> ok(points.size(), 0);
  if (!ct->Transform(points.size(), x.data(), y.data(), nullptr, ok.data())) return false;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // PROJ marks a coordinate it cannot compute with infinity, so the values are checked as well
    // as the flags.
    if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k])) return false;
    points[k] = {x[k], y[k]};
  }
  return true;
}

std::string points_extension(PointsFormat format) {
  // Having no default lets a compiler that checks enum switches point out a format added later.
  switch (format) {
    case PointsFormat::gpkg:
      return "gpkg";
    case PointsFormat::geojson:
      return "geojson";
    case PointsFormat::none:
      break;
  }
  return {};
}

// values match fields by position, so a record must not have more values than there are fields. On
// false, error is set, and a file already begun is not removed here.
bool write_points(const std::filesystem::path &path, PointsFormat format,
                  const std::string &layer_name, const std::string &crs,
                  const std::vector<Field> &fields, const std::vector<PointRecord> &records,
                  std::string &error) {
  register_drivers();
  // Whatever is not gpkg is written as GeoJSON, which is why none must not be passed.
  const std::string driver_name = format == PointsFormat::gpkg ? "GPKG" : "GeoJSON";
  GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(driver_name.c_str());
  if (!driver) {
    error = "GDAL has no " + driver_name + " driver";
    return false;
  }
  CPLErrorReset();
  // The GeoPackage driver stamps its tables with the time of writing; a fixed
  // time makes identical runs give identical files.
  const ScopedConfig fixed_date("OGR_CURRENT_DATE", "1970-01-01T00:00:00.000Z");
  // Zero sizes and no data type ask for a dataset without a raster, for vector layers only.
  Dataset d(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!d) {
    error = "cannot be created" + last_gdal_message();
    return false;
  }
  std::unique_ptr<OGRSpatialReference> srs;
  // For local coordinates srs stays null and the layer is created without a system.
  if (!crs.empty()) srs = std::make_unique<OGRSpatialReference>(srs_from_wkt(crs));
  OGRLayer *layer = d->CreateLayer(layer_name.c_str(), srs.get(), wkbPoint, nullptr);
  if (!layer) {
    error = "cannot create a layer" + last_gdal_message();
    return false;
  }
  for (const auto &[name, type] : fields) {
    OGRFieldDefn defn(name.c_str(), type == FieldType::real      ? OFTReal
                                    : type == FieldType::integer ? OFTInteger64
                                                                 : OFTString);
    if (layer->CreateField(&defn) != OGRERR_NONE) {
      error = "cannot create field " + name + last_gdal_message();
      return false;
    }
  }
  // One transaction spares the GeoPackage a separate commit for each feature.
  const bool transaction = layer->StartTransaction() == OGRERR_NONE;
  // Without this reset, the refused transaction could be taken for a write failure by the check
  // after closing.
  if (!transaction) CPLErrorReset();  // drivers without transactions write directly
  for (const PointRecord &r : records) {
    OGRFeature feature(layer->GetLayerDefn());
    for (std::size_t k = 0; k < r.values.size(); ++k) {
      const Value &v = r.values[k];
      if (v.null) continue;
      // The cast cuts off any fraction, 2.9 becoming 2, and the number must fit in 64 bits.
      if (v.numeric && fields[k].type == FieldType::integer)
        feature.SetField(static_cast<int>(k), static_cast<GIntBig>(v.number));
      else if (v.numeric) feature.SetField(static_cast<int>(k), v.number);
      else feature.SetField(static_cast<int>(k), v.text.c_str());
    }
    OGRPoint point(r.xy[0], r.xy[1]);
    // SetGeometry copies the point, so the local one may go out of scope.
    feature.SetGeometry(&point);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) {
      error = "cannot write a feature" + last_gdal_message();
      return false;
    }
  }
  if (transaction && layer->CommitTransaction() != OGRERR_NONE) {
    error = "cannot be completed" + last_gdal_message();
    return false;
  }
  d.reset();  // closing flushes the file
  // Errors raised while closing show up only in GDAL's error state, so it is read after the reset
  // of d. Warnings rank below CE_Failure and pass.
  if (CPLGetLastErrorType() >= CE_Failure) {
    error = "not written completely" + last_gdal_message();
    return false;
  }
  return true;
}

}  // namespace vornel::study::gis
