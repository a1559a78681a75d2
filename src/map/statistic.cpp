// The values a map shows at each receptor, their units, and how the title
// and the labels name them.
#include "map/statistic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vornel::map {

namespace {

// The condition a plain study's statistic names: none for "max" and "mean";
// -1 when it names no condition of the scenario.
std::optional<long> named_condition(const study::Scenario &s, const std::string &statistic) {
  // Checked before the labels, so a condition that is itself labelled "max" or "mean" cannot be
  // picked by name.
  if (statistic == "max" || statistic == "mean") return std::nullopt;
  for (std::size_t c = 0; c < s.conditions.size(); ++c)
    if (s.conditions[c].label == statistic) return static_cast<long>(c);
  return -1;
}

std::string resolved(const study::Scenario &s, const std::string &statistic) {
  return statistic.empty() ? default_statistic(s) : statistic;
}

// Fills everything but the two per-receptor lists, which start empty and stay so when the
// statistic is unknown. The background goes in as the scenario holds it; to_map_units converts
// only the list of values.
MapValues described(const study::Scenario &s, std::string statistic, std::string description) {
  return {std::move(statistic), std::move(description), units(s), s.output.background, {}, {}};
}

void to_map_units(const study::Scenario &s, std::vector<double> &values) {
  if (s.output.molecular_weight)
    for (double &v : values) v = study::to_ppm(s, v);  // NaN stays NaN
}

}  // namespace

std::string default_statistic(const study::Scenario &s) {
  if (!s.time_series) return "max";
  // Columns that count hours or days are passed over, so a study with nothing but counts yields an
  // empty name, which statistic_problem reports.
  for (const study::StatisticColumn &c :
       study::time_series_statistic_columns(s.time_series->statistics))
    if (!c.count) return c.name;
  return {};
}

std::string statistic_problem(const study::Scenario &s, const std::string &statistic) {
  const std::string name = resolved(s, statistic);
  if (!s.time_series) {
    // No value here means "max" or "mean", which are valid; only -1 marks an unknown name.
    if (const auto c = named_condition(s, name); c && *c < 0)
      return fmt::format(
          "statistic must be \"max\", \"mean\" or the label of a condition, got \"{}\"", name);
    return {};
  }
  std::vector<std::string> names;
  for (const study::StatisticColumn &c :
       study::time_series_statistic_columns(s.time_series->statistics))
    if (c.count) continue;  // counts of hours or days have no concentration scale
    else if (c.name == name) return {};
    else names.push_back(fmt::format("\"{}\"", c.name));
  if (names.empty()) return "the study computes no statistic to map";
  return fmt::format("statistic must be one of the statistics this study computes, {}, got \"{}\"",
                     fmt::join(names, ", "), name);
}

// Works in the study's own units and converts once at the end. An unknown statistic gives a result
// with empty description and lists rather than an error.
MapValues map_values(const study::Scenario &s, const study::StudyResult &r,
                     const std::string &statistic) {
  const std::string name = resolved(s, statistic);
  const std::optional<long> condition = named_condition(s, name);
  const std::size_t n = s.conditions.size();
  const char *conditions = n == 1 ? "weather condition" : "weather conditions";
  MapValues m = described(
      s, name,
      !condition ? fmt::format("{} over {} {}", name == "max" ? "Maximum" : "Mean", n, conditions)
      : *condition >= 0 ? fmt::format("Condition “{}”", name)
                        : std::string{});
  if (condition && *condition < 0) return m;
  m.values.resize(r.receptor_count);
  // Stays a list of empty strings except for "max", where each receptor gets the label of the
  // condition that produced its maximum.
  m.when.resize(r.receptor_count);
  if (condition) {
    for (std::size_t j = 0; j < r.receptor_count; ++j)
      m.values[j] = study::total(s, r.at(static_cast<std::size_t>(*condition), j));
  } else {
    const auto summary = study::summarize(s, r);
    for (std::size_t j = 0; j < r.receptor_count; ++j) {
      m.values[j] = name == "mean" ? summary[j].mean_total : summary[j].max_total;
      if (name == "max") m.when[j] = s.conditions[summary[j].max_condition].label;
    }
  }
  to_map_units(s, m.values);
  return m;
}

MapValues map_values(const study::Scenario &s, const study::TimeSeriesResult &r,
                     const std::string &statistic) {
  const std::string name = resolved(s, statistic);
  const auto column = std::find_if(r.statistics.begin(), r.statistics.end(),
                                   [&](const study::StatisticColumn &c) { return c.name == name; });
  // The test for a time-series plan must come before the plan is dereferenced below.
  if (!s.time_series || column == r.statistics.end()) return described(s, name, {});
  const study::TimeSeriesPlan &plan = *s.time_series;
  const std::size_t days = r.counts.days_in_period;
  // Days are indexed from 0, so 365 days end at index 364. The count is unsigned: it is cast
  // before the subtraction, and zero days fall back to index 0 instead of -1.
  MapValues m =
      described(s, name,
                fmt::format("{}: {}, from {} {}, {} to {}", name, column->description, column->used,
                            column->counted, study::time_series_day_text(plan, 0),
                            study::time_series_day_text(plan, days ? int64_t(days) - 1 : 0)));
  for (std::size_t j = 0; j < column->value.size();
       ++j)  // the map marks a receptor without a value by NaN
    m.values.push_back(column->exists[j] ? column->value[j]
                                         : std::numeric_limits<double>::quiet_NaN());
  for (int64_t when : column->when)
    m.when.push_back(study::time_series_when_text(plan, *column, when));
  to_map_units(s, m.values);
  return m;
}

std::string units(const study::Scenario &s) { return s.output.molecular_weight ? "ppm" : "µg/m³"; }

std::string background_amount(const study::Scenario &s, double background) {
  std::string amount = fmt::format("{} µg/m³", show_level(background));
  if (s.output.molecular_weight)
    amount += fmt::format(" ({} ppm)", show_value(study::to_ppm(s, background)));
  return amount;
}

// Picks the number of decimals from the power of ten of the value: 0.001746 has magnitude -3 and
// gets 6 decimals, 17.5 has magnitude 1 and prints as "17.50".
std::string show_value(double v) {
  // NaN, infinity and zero leave before the logarithm, whose result could not be converted to an
  // int for them.
  if (!std::isfinite(v)) return fmt::format("{}", v);
  if (v == 0) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  // From 1000 upward no decimals remain, so 17500 prints whole; the cap of nine means values below
  // 1e-6 show fewer figures.
  const int decimals = std::clamp(3 - magnitude, 0, 9);
  return fmt::format("{:.{}f}", v, decimals);
}

std::string show_level(double level) {
  if (level == 0) return "0";  // also -0
  // Twelve figures hide binary rounding noise, so 0.1 + 0.2 reads "0.3", and the general format
  // drops trailing zeros.
  return fmt::format("{:.12g}", level);
}

}  // namespace vornel::map
