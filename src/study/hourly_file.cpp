// The hourly weather file: its declaration in [weather], its table and its cells.
#include "study/hourly_file.h"

#include <cmath>

namespace vornel::study {

// Turns the [weather] section and the table it names into one value per quantity and row. The
// calls run in order: declare_hourly_file() records names and treatment without reading the table,
// open() loads it and finds the column indices, check_quantity_columns() judges which absences
// matter, and cell() reads single values. The last two dereference the table, so they need an
// open() that returned true. Problems with columns and cells are added to the context's errors,
// not thrown.
HourlyFile declare_hourly_file(Section &weather, const SpeedTreatment &treatment,
                               std::optional<double> mixing_constant, const Scenario &scenario) {
  HourlyFile f;
  f.file = weather.text("file");
  f.time_named = weather.has("time_column");
  if (auto t = weather.text("time_column")) f.time_column = *t;
  // Column of each quantity: named in [weather.columns], else the quantity's own name.
  f.columns = weather_column_names(weather);
  // Classes and mixing heights derived from observations, when declared.
  f.observer =
      observations::Observer::read(weather, f.columns, f.time_column, mixing_constant, scenario);
  f.treatment = treatment;
  if (f.observer) f.observer->missing_values = treatment.missing_values;
  return f;
}

bool HourlyFile::open(Section &weather) {
  if (!file || !weather.existing_file("file")) return false;
  Context &context = weather.context();
  table = gis::read_table(context.resolve(*file), *file, context.errors);
  if (!table) return false;
  // An absent column leaves its index empty and does not fail open(); check_quantity_columns()
  // decides later whether that is an error.
  for (std::size_t k = 0; k < quantity_count; ++k)
    column[k] = column_index(*table, columns.name[k]);
  time = column_index(*table, time_column);
  return true;
}

bool HourlyFile::check_quantity_columns(Context &context, const WeatherDefaults &fallback) const {
  // A failed bind() does not return early, so missing quantity columns are reported in the same
  // pass.
  bool ok = !observer || observer->bind(*table, *file, context);
  for (std::size_t k = 0; k < quantity_count; ++k) {
    if (derived(k) || column[k]) continue;
    const bool renamed = columns.renamed[k];
    if (renamed || (!fallback.values[k] && !fallback.written[k])) {
      context.errors.push_back({*file, "",
                                fmt::format("no column '{}'{}", columns.name[k],
                                            renamed ? "" : " and no value in [weather]")});
      ok = false;
    }
  }
  return ok;
}

WeatherCell HourlyFile::cell(std::size_t row, std::size_t k, const std::string &place,
                             Context &context) const {
  const std::vector<std::string> &cells = table->rows[row];
  // Testing derived() first means a file column for a derived quantity is ignored even when it
  // holds values.
  if (derived(k) || !column[k] || cells[*column[k]].empty()) return {};
  const std::string &text = cells[*column[k]];
  const Rule rule = weather_quantities[k].rule;
  // A cell matched here returns before cell_number(), so it adds no error.
  if (treatment.missing(parse_number(text, rule).value_or(NAN)))
    return {WeatherCell::State::missing, {}};
  std::string m;
  const auto v = cell_number(text, k == speed_quantity ? Rule::finite : rule, columns.name[k], m);
  // Success is judged by the empty message, not by v.
  if (m.empty()) return {WeatherCell::State::number, v};
  context.errors.push_back({*file, place, std::move(m)});
  return {WeatherCell::State::wrong, {}};
}

}  // namespace vornel::study
