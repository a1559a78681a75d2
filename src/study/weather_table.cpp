// Weather quantities, their defaults, table columns and cell numbers.
#include "weather_table.h"

#include <algorithm>

#include "observations/observed_weather.h"

namespace vornel::study {

void set_quantity(Condition &c, std::size_t k, double v) {
  if (weather_quantities[k].member_float) c.*weather_quantities[k].member_float = static_cast<float>(v);
  else c.*weather_quantities[k].member_int = static_cast<int32_t>(v);
}

WeatherDefaults weather_defaults(Section &weather, Rule speed_rule) {
  WeatherDefaults d;
  for (std::size_t k = 0; k < quantity_count; ++k) {
    const Rule rule = k == speed_quantity ? speed_rule : weather_quantities[k].rule;
    d.values[k] = weather.checked(weather_quantities[k].name, rule);
    d.written[k] = weather.has(weather_quantities[k].name);
  }
  for (std::size_t k : {6, 7})
    if (!d.written[k]) d.values[k] = 0.0;
  return d;
}

ColumnNames column_names(Section &section, std::span<const char *const> keys) {
  ColumnNames out{{keys.begin(), keys.end()}, std::vector<bool>(keys.size(), false)};
  if (const toml::table *columns = section.table("columns")) {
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
  if (weather.has("observations"))
    keys.insert(keys.end(), std::begin(observations::observation_columns), std::end(observations::observation_columns));
  return column_names(weather, keys);
}

std::optional<std::size_t> column_index(const gis::Table &table, const std::string &name) {
  const auto it = std::find(table.columns.begin(), table.columns.end(), name);
  if (it == table.columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - table.columns.begin());
}

std::optional<double> cell_number(const std::string &text, Rule rule, const std::string &field,
                                  std::string &message) {
  const std::optional<double> v = parse_number(text, rule);
  message = v ? check_value(rule, field, *v) : not_a_number(rule, field, text);
  return message.empty() ? v : std::nullopt;
}

}  // namespace vornel::study
