// What a map shows: one value per receptor, its units and its description.
#ifndef VORNEL_MAP_STATISTIC_H
#define VORNEL_MAP_STATISTIC_H

#include <optional>
#include <string>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::map {

// The condition a statistic names: none for "max" and "mean"; -1 when it
// names no condition of the scenario.
std::optional<long> named_condition(const study::Scenario &scenario, const std::string &statistic);

// Per receptor: the statistic of the totals (background included), in ppm
// when the scenario converts to ppm, else in micrograms per cubic metre.
std::vector<double> statistic_values(const study::Scenario &scenario, const study::StudyResult &result,
                                     const std::string &statistic);

// "ppm" or "µg/m³".
std::string units(const study::Scenario &scenario);

// "including background 2 µg/m³", with its ppm when converting; empty
// without a background.
std::string background_note(const study::Scenario &scenario);

// "Maximum over 36 weather conditions", "Mean over ...", "Condition “bearing 90”".
std::string statistic_title(const study::Scenario &scenario, const std::string &statistic);

// A value for a label: four significant figures, no exponent.
std::string show_value(double value);

// A level for a label: the shortest form that reads back as the level to
// twelve figures ("2.5", "17500", "0.003").
std::string show_level(double level);

}  // namespace vornel::map

#endif
