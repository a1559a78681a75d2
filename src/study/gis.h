// Vector layers and coordinate systems through GDAL/OGR: reading line and
// point features with named attributes, and moving coordinates between
// systems.  Coordinate systems travel as WKT text; an empty text means plain
// local coordinates.
#ifndef VORNEL_STUDY_GIS_H
#define VORNEL_STUDY_GIS_H

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vornel/study/study.h"

class OGRSpatialReference;

namespace vornel::study::gis {

// GDAL's drivers, registered once, with its messages kept off the terminal.
void register_drivers();
// " (GDAL's last message)", or empty.
std::string last_gdal_message();
// A system from WKT, x the easting or longitude.
OGRSpatialReference srs_from_wkt(const std::string &wkt);

using Point = std::array<double, 2>;

// One attribute of one feature: missing (null or unset), a number, or text.
struct Value {
  bool null = true;
  bool numeric = false;
  double number = 0;
  std::string text;
};

struct Feature {
  std::string place;                      // "feature 12" or, in CSV, "line 13"
  std::vector<std::vector<Point>> parts;  // polylines, or one point per part
  std::string geometry_problem;           // why the geometry is unusable, if so
  std::vector<Value> values;              // one per requested field
};

struct Layer {
  std::string crs;  // WKT; empty when the file names none
  bool crs_assumed =
      false;  // GeoJSON's longitude and latitude, which GDAL gives a file naming none
  std::vector<std::string> field_names;  // every field the layer has, in its order
  std::vector<bool> field_present;       // one per requested field
  std::vector<Feature> features;
  bool has_z = false;  // some geometry has a z coordinate (ignored)
};

enum class Geometry { lines, points };

// The double nearest the shortest decimal that reads back as `value`
// (1.8f gives 1.8, not 1.7999999523162842): a float for readers that keep
// doubles.
double shortest_decimal(float value);

// Reads every feature of a layer (the named one, or the first).  Problems
// that stop the whole file go into `errors` with the file label.  A CSV of
// points takes them from its columns `csv_xy` (x and y).  A text value that
// is empty counts as missing, as a null does (ogr2ogr writes NULL to CSV as
// an empty cell).
std::optional<Layer> read_layer(const std::filesystem::path &path, const std::string &label,
                                const std::string &layer_name, Geometry geometry,
                                const std::vector<std::string> &fields,
                                std::vector<Problem> &errors,
                                const std::array<std::string, 2> &csv_xy = {"x", "y"});
bool is_csv(const std::filesystem::path &path);

// A table without geometry (a CSV time series): rows of text by column name.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
std::optional<Table> read_table(const std::filesystem::path &path, const std::string &label,
                                std::vector<Problem> &errors);

// "EPSG:32633", a PROJ string or WKT to WKT; empty with `error` set when the
// text names no system.
std::string crs_from_text(const std::string &text, std::string &error);
bool is_geographic(const std::string &wkt);
bool is_projected(const std::string &wkt);  // a compound system's horizontal part too
bool same_system(const std::string &a, const std::string &b);
double linear_unit_metres(const std::string &wkt);  // projected systems
std::string describe(const std::string &wkt);       // "WGS 84 / UTM zone 33N"

// "EPSG:32633" when the system is one of an authority's; else empty.
std::string authority_code(const std::string &wkt);

// The UTM zone that holds point (x, y) of system `wkt`: on the datum of the
// system's own geographic system, with its EPSG code for WGS 84.
std::string utm_zone_at(const std::string &wkt, double x, double y, std::string &error);

// Meridian convergence of projected system `wkt` at (x, y), in degrees: the
// angle from true north clockwise to grid north (positive east of the
// central meridian of a northern UTM zone).  A true bearing b is the grid
// bearing b - convergence.  Found from the grid direction of the meridian
// through the point, by central differences of 1e-4 degrees of latitude.
// NaN when PROJ cannot transform.
double meridian_convergence(const std::string &wkt, double x, double y);

// How far projected system `wkt` is, at (x, y), from a frame that keeps
// lengths and turns every direction by `convergence` (degrees): over the
// bearings 0 to 359, the largest |scale - 1| and the largest difference, in
// degrees, between a true bearing's grid bearing and true bearing -
// convergence.  A transverse Mercator zone gives about 0.001 and 0; a
// Mercator or an equal-area system far from its centre much more.  Found
// from the grid images of steps of 1e-4 degrees north and east, measured on
// the system's ellipsoid.  Empty when PROJ cannot transform.
struct Distortion {
  double scale_error;
  double bearing_error;
};
std::optional<Distortion> distortion(const std::string &wkt, double x, double y,
                                     double convergence);

// The area of use of a system, in degrees (west, south, east, north; west
// above east across the antimeridian), when the database gives one.
std::optional<std::array<double, 4>> area_of_use(const std::string &wkt);

// How many of `points` (in system `wkt`) lie outside its area of use, with a
// margin of 5 degrees; 0 when the system has none.
std::size_t outside_area_of_use(const std::string &wkt, const std::vector<Point> &points);

// Transforms points in place; false when PROJ cannot relate the two systems
// or a point fails.
bool transform(const std::string &from, const std::string &to, std::vector<Point> &points);

// Writes point features with the given fields into a new file, with the
// named OGR driver ("GPKG" or "GeoJSON").  An integer field takes its
// values' numbers as whole numbers.
enum class FieldType { real, integer, text };
struct Field {
  std::string name;
  FieldType type;
};
struct PointRecord {
  Point xy;
  std::vector<Value> values;
};
// The file extension of a point layer: "gpkg" or "geojson"; empty for none.
std::string points_extension(PointsFormat format);
// Writes the layer in `format` (not none).
bool write_points(const std::filesystem::path &path, PointsFormat format,
                  const std::string &layer_name, const std::string &crs,
                  const std::vector<Field> &fields, const std::vector<PointRecord> &records,
                  std::string &error);

}  // namespace vornel::study::gis

#endif
