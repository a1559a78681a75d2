// What plain and time-series studies read alike from tables of values: the
// quantities of a weather condition, their defaults in [weather], the
// columns that hold them, and the numbers in the cells.
#ifndef VORNEL_STUDY_WEATHER_TABLE_H
#define VORNEL_STUDY_WEATHER_TABLE_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "study/gis.h"
#include "study/toml_section.h"

namespace vornel::study {

// One quantity of a Condition: its key and column name, what it must be,
// and where it goes.
struct Quantity {
  const char *name;
  Rule rule;
  float Condition::*member_float;
  int32_t Condition::*member_int;
};
inline constexpr Quantity weather_quantities[] = {
    {"wind_speed", Rule::wind_speed, &Condition::wind_speed, nullptr},
    {"wind_bearing", Rule::bearing, &Condition::wind_bearing, nullptr},
    {"stability_class", Rule::stability_class, nullptr, &Condition::stability_class},
    {"mixing_height", Rule::mixing_height, &Condition::mixing_height, nullptr},
    {"averaging_time", Rule::averaging_time, &Condition::averaging_time, nullptr},
    {"surface_roughness", Rule::roughness, &Condition::surface_roughness, nullptr},
    {"settling_velocity", Rule::non_negative, &Condition::settling_velocity, nullptr},
    {"deposition_velocity", Rule::non_negative, &Condition::deposition_velocity, nullptr},
};
inline constexpr std::size_t quantity_count = std::size(weather_quantities);
inline constexpr std::size_t speed_quantity = 0, bearing_quantity = 1, class_quantity = 2,
                             mixing_quantity = 3;

void set_quantity(Condition &condition, std::size_t k, double value);

// Values given in [weather] itself, for conditions that leave them out.
// `written` marks those given, valid or not, so that a bad default is
// reported once, at its own line.  Settling and deposition default to 0
// (a gas that neither falls nor deposits).
struct WeatherDefaults {
  std::array<std::optional<double>, quantity_count> values;
  std::array<bool, quantity_count> written{};
};
// `speed_rule` replaces the wind speed's own rule (a time series accepts calms).
WeatherDefaults weather_defaults(Section &weather, Rule speed_rule = Rule::wind_speed);

// What [weather] says about low wind speeds and missing values:
// `calm_below` (speeds below it are calms, not computed) or `minimum_speed`
// (speeds below it are raised to it), never both; `missing_values`, the
// codes a file uses for a missing value (such a row is a missing hour).
struct SpeedTreatment {
  std::optional<double> calm_below, minimum_speed;
  std::vector<double> missing_values;
  bool missing(double value) const;
};
SpeedTreatment read_speed_treatment(Section &weather);

// What becomes of one wind speed as read (before its domain check).
enum class SpeedOutcome {
  computed,  // as given
  raised,    // below minimum_speed: raised to it
  calm,      // 0 in a time series, or below calm_below: not computed
  negative,  // below 0 and not a missing-value code: an error
};
SpeedOutcome treat_speed(const SpeedTreatment &treatment, bool zero_is_calm, double &speed);

// The message for a negative wind speed.
std::string negative_speed(const std::string &field, double speed);

// What one [weather] reading left out or changed, for its warnings.
struct SpeedCounts {
  std::size_t raised = 0, calm = 0, missing = 0;
};
// Warnings, under `label` (the weather file, or the scenario's [weather]):
// the hours (or conditions: `unit`) raised, calm or missing, and those
// computed below 1 m/s when
// neither calm_below nor minimum_speed is given.
void warn_speeds(Context &context, const std::string &label, const SpeedTreatment &treatment,
                 const SpeedCounts &counts, const std::vector<Condition> &computed,
                 const char *unit);

// The columns of a table: each key's own name unless the section's
// `columns` table ([weather.columns], ...) gives another.
struct ColumnNames {
  std::vector<std::string> name;
  std::vector<bool> renamed;
};
ColumnNames column_names(Section &section, std::span<const char *const> keys);
// [weather.columns]: the quantities, then the observations' columns when
// [weather] has an observations table.
ColumnNames weather_column_names(Section &weather);

// The index of the column called `name`, if the table has one.
std::optional<std::size_t> column_index(const gis::Table &table, const std::string &name);

// The number in a cell, when it parses and obeys `rule`; otherwise none,
// with `message` saying what `field` must be.
std::optional<double> cell_number(const std::string &text, Rule rule, const std::string &field,
                                  std::string &message);

}  // namespace vornel::study

#endif
