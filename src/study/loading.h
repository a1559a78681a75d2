// The parts of a scenario as read, before they are put in one working frame.
#ifndef VORNEL_STUDY_LOADING_H
#define VORNEL_STUDY_LOADING_H

#include <optional>
#include <string>
#include <vector>

#include "gis.h"
#include "toml_section.h"

namespace vornel::study {

// A layer's coordinates before projection: its label and system.
struct Source {
  std::string label;  // file name as written in the scenario; empty for none
  std::string crs;    // WKT; empty when the file names none
};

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
  std::vector<Link> inline_links;  // working frame
};

struct Grid {
  double x_min, x_max, y_min, y_max, spacing;
  float z;
};

struct Receptors {
  Source source;
  std::vector<Receptor> from_file;      // x, y in the file's system
  std::vector<Receptor> inline_points;  // working frame
  std::optional<Grid> grid;             // working frame
  std::vector<double> transect_distances;
  float transect_z = 1.8f;
};

void read_roads(Section &section, Roads &roads);
void read_receptors(Section &section, Receptors &receptors);
// The conditions of a plain study into scenario.conditions (and the hours
// derived from observations into scenario.observed_weather); called once
// the scenario's links are known.
void read_weather(Section &section, Scenario &scenario);
void read_output(Section &section, OutputOptions &output);

// The system of a layer's coordinates: the one `declared` in the section's
// crs key when given (checked, a problem reported at that key), else the
// file's own.
std::string layer_crs(Section &section, const gis::Layer &layer, const std::optional<std::string> &declared);

// Receptors at `distances` on both sides of each link, on the perpendicular
// through its midpoint: left of the direction from end point 1 first.
void transect_receptors(const std::vector<double> &distances, float z, const std::vector<Link> &links,
                        std::vector<Receptor> &out);

// Attribute values from a GIS layer: the number in the file, else the
// scenario's default, checked against `rule` under the file's field name.
// `fallback_written`: a default was given but is itself wrong (and reported).
std::optional<double> attribute(Context &context, const std::string &label,
                                const gis::Feature &feature, std::size_t index,
                                const std::string &field, std::optional<double> fallback,
                                bool fallback_written, Rule rule);

}  // namespace vornel::study

#endif
