// vornel/map/map.h - a map of a study, as a PNG image or an SVG drawing.
//
// The map shows the roads with their widths to scale, the receptors coloured
// by a statistic (of a plain study: the maximum over the conditions, the
// mean, or one named condition; of a time-series study: any statistic it
// computes), filled contour bands over a grid of receptors (the other
// receptors as dots on top, labelled when few; cells without a value grey), a
// colour scale naming the statistic and its units, a scale bar, a north
// arrow, a title, and the receptor with the highest value marked with its
// value.  The renderer draws the numbers of a MapValues, which both kinds
// of study produce.
//
// Everything is drawn in the study's working frame, plane coordinates in
// metres, so the scale bar is exact and x and y share one scale.  North is
// the working frame's +y axis (grid north).
#ifndef VORNEL_MAP_MAP_H
#define VORNEL_MAP_MAP_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace vornel::map {

using study::Problem;

struct MapOptions {
  int width = 1600, height = 1200;  // pixels (points of 1/96 inch in an SVG)
  // Plain study: "max", "mean" or the label of a condition; time-series
  // study: the name of a statistic ("max_1h", "p98_daily", ...).  Empty:
  // "max", or the first statistic of a time-series study.
  std::string statistic;
  std::vector<double> levels;  // band boundaries, increasing; empty: automatic
  bool logarithmic = false;    // automatic levels at 1, 2 and 5 times powers of ten
  std::string title;           // empty: the scenario's name
};

// What a map shows: one value per receptor, with its units, its name and
// description, and what gave it.
struct MapValues {
  std::string statistic;    // its name as the scenario gives it: "max", "bearing 90", "p98_daily"
  std::string description;  // for the subtitle: "Maximum over 36 weather conditions"
  std::string units;        // "µg/m³" or "ppm"
  double background = 0;    // µg/m³, included in the values; 0 for none
  std::vector<double> values;  // per receptor, in `units`; NaN where the statistic has none
  std::vector<std::string>
      when;  // per receptor, what gave its value ("bearing 270", an hour), or empty
};

// The values of a plain study: "max" or "mean" over the conditions, or the
// condition with that label; of a time-series study: the statistic with that
// name.  Totals, background included, in ppm when the scenario converts to
// ppm.  No values when the name is unknown.
MapValues map_values(const study::Scenario &scenario, const study::StudyResult &result,
                     const std::string &statistic);
MapValues map_values(const study::Scenario &scenario, const study::TimeSeriesResult &result,
                     const std::string &statistic);

// A map to draw: where, and how.
struct MapRequest {
  std::filesystem::path file;
  MapOptions options;
};

// The map as one more output of a run, for write_outputs() or
// write_time_series_outputs(): drawn when the outputs are written and put in
// place together with them.  The options must have been checked
// (plan_map() does); the scenario must outlive the returned file.
study::StagedFile staged_map(const study::Scenario &scenario, MapValues values,
                             const MapRequest &request);

// The map a run draws: the scenario's [map] section (as load_scenario() kept
// it; a Scenario built in code or sent to a worker has none), with its file replaced
// by `file_override` when that is given; with `always` (the built-in
// demonstration), map.png in the output folder when nothing else is asked.
// A relative file from the section lies in the output folder; the folder of
// `file_override` must exist.  The options
// are checked; a plan with errors draws nothing.
struct MapPlan {
  std::optional<MapRequest> request;
  std::vector<Problem> errors;
};
MapPlan plan_map(const study::Scenario &scenario, const std::filesystem::path &file_override,
                 bool always);

}  // namespace vornel::map

#endif
