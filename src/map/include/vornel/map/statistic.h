// What a map shows: one value per receptor, with its units, its name and
// description, and what gave it.  Both kinds of study produce these numbers;
// the renderer draws nothing else.
#ifndef VORNEL_MAP_STATISTIC_H
#define VORNEL_MAP_STATISTIC_H

#include <optional>
#include <string>
#include <vector>

#include "vornel/study/series.h"
#include "vornel/study/study.h"

namespace vornel::map {

struct MapValues {
  std::string statistic;    // its name as the scenario gives it: "max", "bearing 90", "p98_daily"
  std::string description;  // for the subtitle: "Maximum over 36 weather conditions"
  std::string units;        // "µg/m³" or "ppm"
  std::string background;   // "including background 2 µg/m³", or empty
  std::vector<double> values;     // per receptor, in `units`; NaN where the statistic has none
  std::vector<std::string> when;  // per receptor, what gave its value ("bearing 270", an hour), or empty
};

// The statistic a map shows when its options name none: "max" for a plain
// study, the first statistic of a time-series study.
std::string default_statistic(const study::Scenario &scenario);

// Empty when `statistic` (empty for the default) names a statistic of the
// study; otherwise the problem, with the names allowed.
std::string statistic_problem(const study::Scenario &scenario, const std::string &statistic);

// The values of a plain study: "max" or "mean" over the conditions, or the
// condition with that label; of a time-series study: the statistic with that
// name.  Totals, background included, in ppm when the scenario converts to
// ppm.  No values when the name is unknown.
MapValues map_values(const study::Scenario &scenario, const study::StudyResult &result,
                     const std::string &statistic);
MapValues map_values(const study::Scenario &scenario, const study::SeriesResult &result,
                     const std::string &statistic);

// "ppm" or "µg/m³".
std::string units(const study::Scenario &scenario);

// "including background 2 µg/m³", with its ppm when converting; empty
// without a background.
std::string background_note(const study::Scenario &scenario);

// A value for a label: four significant figures, no exponent.
std::string show_value(double value);

// A level for a label: the shortest form that reads back as the level to
// twelve figures ("2.5", "17500", "0.003").
std::string show_level(double level);

}  // namespace vornel::map

#endif
