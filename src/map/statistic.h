// How a map names and shows its statistic: the default and the names
// allowed, the units, and the texts of values and levels.
#ifndef VORNEL_MAP_STATISTIC_H
#define VORNEL_MAP_STATISTIC_H

#include <string>

#include "vornel/map/map.h"

namespace vornel::map {

// The statistic a map shows when its options name none: "max" for a plain
// study, the first statistic of a time-series study.
std::string default_statistic(const study::Scenario &scenario);

// Empty when `statistic` (empty for the default) names a statistic of the
// study; otherwise the problem, with the names allowed.
std::string statistic_problem(const study::Scenario &scenario, const std::string &statistic);

// "ppm" or "µg/m³".
std::string units(const study::Scenario &scenario);

// A background for the colour scale: "2 µg/m³", with its ppm when
// converting ("2 µg/m³ (0.001746 ppm)").
std::string background_amount(const study::Scenario &scenario, double background);

// A value for a label: four significant figures, no exponent.
std::string show_value(double value);

// A level for a label: the shortest form that reads back as the level to
// twelve figures ("2.5", "17500", "0.003").
std::string show_level(double level);

}  // namespace vornel::map

#endif
