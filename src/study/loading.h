// The parts of a scenario as read, before they are put in one working frame.
#ifndef VORNEL_STUDY_LOADING_H
#define VORNEL_STUDY_LOADING_H

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "study/gis.h"
#include "study/toml_section.h"

namespace vornel::study {

// A set of coordinates before they are moved into the working frame: what
// it is and the system it is in.
struct Source {
  std::string label;    // file name as written, or "[[receptors.point]] entries", ...
  std::string section;  // the section whose crs key declares its system: "[roads]"
  bool file = false;    // read from a file (which must declare its system)
  std::string crs;      // WKT; empty when none is declared
  bool local = false;   // declared crs = "local": plain metres, no geodetic system
  bool declared() const { return local || !crs.empty(); }
};

// Fills `source` from the section's crs key when given (checked, a problem
// reported at the key; "local" for plain metres), else from `own`, the
// system the file itself names (empty for none).
void declare_crs(Section &section, const std::string &own, Source &source,
                 bool own_assumed = false);

struct Roads {
  Source source;
  // One polyline per line (or part of a multi-line) of the file, in the
  // file's system, with its attributes in `attributes`.
  struct Polyline {
    std::string place;  // "feature 3" or "feature 3, part 2"
    std::vector<gis::Point> vertices;
    Link attributes;
  };
  std::vector<Polyline> polylines;
  Source inline_source;  // the inline links': [roads] crs, else the working frame
  std::vector<Link> inline_links;
};

struct Grid {
  double x_min, x_max, y_min, y_max, spacing;
  float z;
};

// The nodes of a grid along one axis: from `min` every `spacing` to the last
// at or below `max`.  An extent short of a whole number of spacings by less
// than a millionth of one (0.6 / 0.2 rounds to 2.9999999999999996) is whole.
inline double grid_nodes(double min, double max, double spacing) {
  return std::floor((max - min) / spacing + 1e-6) + 1;
}

// Where a study's receptors come from, as [receptors] gives them: a file,
// inline points, a grid, transects.
struct ReceptorSources {
  Source source;
  std::vector<Receptor> from_file;  // x, y in the file's system
  Source points_source;             // [receptors] crs, else the working frame
  std::vector<Receptor> inline_points;
  Source grid_source;  // [receptors.grid] crs, else the working frame
  std::optional<Grid> grid;
  std::vector<double> transect_distances;
  float transect_z = 1.8f;
  bool far_from_roads = false;  // sets farther than 10 km from every link are intended
};

void read_roads(Section &section, Roads &roads);
void check_named_fields(Context &context, const std::string &file, const gis::Layer &layer,
                        const std::string &table,
                        const std::vector<std::pair<std::string, std::string>> &named);
void warn_z(Context &context, const std::string &file, const gis::Layer &layer, const char *what);
void read_receptors(Section &section, ReceptorSources &receptors);
// The conditions of a plain study into scenario.conditions (and the hours
// derived from observations into scenario.observed_weather); called once
// the scenario's links are known.
void read_weather(Section &section, Scenario &scenario);
void read_output(Section &section, OutputOptions &output);

// A wind bearing from true north as a bearing from grid north, where grid
// north lies `convergence` degrees clockwise of true north: in double, in
// [0, 360), rounded once to float.
float grid_bearing(float true_bearing, double convergence);

// Receptors at `distances` on both sides of each link, on the perpendicular
// through its midpoint: left of the direction from end point 1 first.
void transect_receptors(const std::vector<double> &distances, float z,
                        const std::vector<Link> &links, std::vector<Receptor> &out);

// Attribute values from a GIS layer: the number in the file, else the
// scenario's default, checked against `rule` under the file's field name.
// `fallback_written`: a default was given but is itself wrong (and reported).
std::optional<double> attribute(Context &context, const std::string &label,
                                const gis::Feature &feature, std::size_t index,
                                const std::string &field, std::optional<double> fallback,
                                bool fallback_written, Rule rule);

}  // namespace vornel::study

#endif
