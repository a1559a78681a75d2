// Weather quantities, their defaults, table columns and cell numbers.
#include "study/weather_table.h"

#include <algorithm>
#include <cmath>

#include "study/observations/observed_weather.h"

namespace vornel::study {

// Turns the [weather] keys into default values, a treatment of low wind speeds and column names,
// and turns table cells into checked numbers. The defaults and the treatment are read first;
// treat_speed then sorts a wind speed by that treatment, callers tally the outcomes in
// SpeedCounts, and warn_speeds reports the tallies once the conditions exist. One index k runs
// through weather_quantities, the defaults and the leading column names, so their order must
// agree.
void set_quantity(Condition &c, std::size_t k, double v) {
  if (weather_quantities[k].member_float)
    c.*weather_quantities[k].member_float = static_cast<float>(v);
  else c.*weather_quantities[k].member_int = static_cast<int32_t>(v);
}

WeatherDefaults weather_defaults(Section &weather, Rule speed_rule) {
  WeatherDefaults d;
  for (std::size_t k = 0; k < quantity_count; ++k) {
    const Rule rule = k == speed_quantity ? speed_rule : weather_quantities[k].rule;
    d.values[k] = weather.checked(weather_quantities[k].name, rule);
    // Stays true for a key whose value failed its check, so a later reader can tell an error
    // already reported from a value that is missing.
    d.written[k] = weather.has(weather_quantities[k].name);
  }
  // These fixed positions follow the order of weather_quantities. Only an absent key becomes 0; a
  // wrong value stays empty.
  for (std::size_t k : {6, 7})
    if (!d.written[k]) d.values[k] = 0.0;
  return d;
}

SpeedTreatment read_speed_treatment(Section &weather) {
  SpeedTreatment t;
  t.calm_below = weather.checked("calm_below", Rule::wind_speed);
  t.minimum_speed = weather.checked("minimum_speed", Rule::wind_speed);
  if (weather.has("calm_below") && weather.has("minimum_speed")) {
    weather.context().error(weather.node("minimum_speed"),
                            "calm_below and minimum_speed exclude each other: give one of them");
    // With both keys written, only calm_below stays in force, so treat_speed never has two limits
    // to apply.
    t.minimum_speed.reset();
  }
  t.missing_values = weather.numbers("missing_values");
  return t;
}

bool SpeedTreatment::missing(double value) const {
  // Equality is exact: a listed -999 matches -999 but not -999.1.
  return std::find(missing_values.begin(), missing_values.end(), value) != missing_values.end();
}

SpeedOutcome treat_speed(const SpeedTreatment &t, bool zero_is_calm, double &speed) {
  // Tested before the limits, otherwise -999 would pass as a calm under calm_below.
  if (speed < 0) return SpeedOutcome::negative;
  if (t.calm_below && speed < *t.calm_below) return SpeedOutcome::calm;
  if (zero_is_calm && speed == 0) return SpeedOutcome::calm;
  // Changes the caller's speed: with a minimum of 1, 0.4 becomes 1 and a second call returns
  // computed. A speed equal to the limit is left alone.
  if (t.minimum_speed && speed < *t.minimum_speed) {
    speed = *t.minimum_speed;
    return SpeedOutcome::raised;
  }
  return SpeedOutcome::computed;
}

std::string negative_speed(const std::string &field, double speed) {
  return fmt::format(
      "{} must be 0 or above, got {}; if it is a missing-value code, list it in "
      "[weather] missing_values",
      field, show_number(speed));
}

void warn_speeds(Context &context, const std::string &label, const SpeedTreatment &t,
                 const SpeedCounts &n, const std::vector<Condition> &computed, const char *unit) {
  auto warn = [&](std::string message) {
    context.warnings.push_back({label, "", std::move(message)});
  };
  auto hours = [unit](std::size_t k) { return fmt::format("{} {}{}", k, unit, k == 1 ? "" : "s"); };
  if (n.missing) warn(fmt::format("{} with a missing-value code, not computed", hours(n.missing)));
  // Calms counted through zero_is_calm without a calm_below give no warning here.
  if (n.calm && t.calm_below)
    warn(fmt::format("{} with a wind speed below calm_below = {} m/s, not computed (calm)",
                     hours(n.calm), show_number(*t.calm_below)));
  if (n.raised)
    warn(fmt::format("{} with a wind speed below minimum_speed = {} m/s, computed at {} m/s",
                     hours(n.raised), show_number(*t.minimum_speed),
                     show_number(*t.minimum_speed)));
  // The near-calm hint is only for studies that chose neither limit.
  if (t.calm_below || t.minimum_speed) return;
  std::size_t slow = 0;
  float lowest = INFINITY;
  for (const Condition &c : computed)
    if (c.wind_speed < 1.0f) ++slow, lowest = std::min(lowest, c.wind_speed);
  if (slow)
    warn(fmt::format(
        "{} computed with a wind speed below 1 m/s (the lowest {} m/s); near-calm hours "
        "can set the highest values: give calm_below (not computed) or minimum_speed "
        "(raised) in [weather]",
        hours(slow), show_number(lowest)));
}

ColumnNames column_names(Section &section, std::span<const char *const> keys) {
  // Each column is named after its key until [columns] renames it.
  ColumnNames out{{keys.begin(), keys.end()}, std::vector<bool>(keys.size(), false)};
  if (const toml::table *columns = section.table("columns")) {
    // Drops the closing bracket: "[weather]" becomes "[weather.columns]".
    const std::string inner = section.name().substr(0, section.name().size() - 1) + ".columns]";
    Section c(section.context(), *columns, inner);
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (auto n = c.text(keys[k])) out.name[k] = *n, out.renamed[k] = true;
  }
  return out;
}

ColumnNames weather_column_names(Section &weather) {
  std::vector<const char *> keys;
  for (const Quantity &q : weather_quantities) keys.push_back(q.name);
  // Appended after the quantities so that these keep their index; without observations, their keys
  // under columns are reported as unknown.
  if (weather.has("observations"))
    keys.insert(keys.end(), std::begin(observations::observation_columns),
                std::end(observations::observation_columns));
  return column_names(weather, keys);
}

std::optional<std::size_t> column_index(const gis::Table &table, const std::string &name) {
  // The match is exact, and the first of duplicate names wins.
  const auto it = std::find(table.columns.begin(), table.columns.end(), name);
  if (it == table.columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - table.columns.begin());
}

std::optional<double> cell_number(const std::string &text, Rule rule, const std::string &field,
                                  std::string &message) {
  const std::optional<double> v = parse_number(text, rule);
  // Overwritten on every call; a number is returned only when it ends up empty.
  message = v ? check_value(rule, field, *v) : not_a_number(rule, field, text);
  return message.empty() ? v : std::nullopt;
}

}  // namespace vornel::study
