// The value a map shows at each receptor, its units, and how the title and
// the labels name them.
#include "vornel/map/statistic.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vornel::map {

std::optional<long> named_condition(const study::Scenario &s, const std::string &statistic) {
  if (statistic == "max" || statistic == "mean") return std::nullopt;
  for (std::size_t c = 0; c < s.conditions.size(); ++c)
    if (s.conditions[c].label == statistic) return static_cast<long>(c);
  return -1;
}

std::vector<double> statistic_values(const study::Scenario &s, const study::StudyResult &r,
                                     const std::string &statistic) {
  std::vector<double> out(r.receptor_count);
  const std::optional<long> condition = named_condition(s, statistic);
  if (condition && *condition < 0) return {};
  if (condition) {
    for (std::size_t j = 0; j < r.receptor_count; ++j)
      out[j] = study::total(s, r.at(static_cast<std::size_t>(*condition), j));
  } else {
    const auto summary = study::summarize(s, r);
    for (std::size_t j = 0; j < r.receptor_count; ++j)
      out[j] = statistic == "mean" ? summary[j].mean_total : summary[j].max_total;
  }
  if (s.output.molecular_weight)
    for (double &v : out) v = study::to_ppm(v, *s.output.molecular_weight);
  return out;
}

std::string units(const study::Scenario &s) { return s.output.molecular_weight ? "ppm" : "µg/m³"; }

std::string background_note(const study::Scenario &s) {
  const double b = s.output.background;
  if (b == 0) return {};
  std::string note = fmt::format("including background {} µg/m³", show_level(b));
  if (s.output.molecular_weight)
    note += fmt::format(" ({} ppm)", show_value(study::to_ppm(b, *s.output.molecular_weight)));
  return note;
}

std::string statistic_title(const study::Scenario &s, const std::string &statistic) {
  const std::size_t n = s.conditions.size();
  const char *conditions = n == 1 ? "weather condition" : "weather conditions";
  if (statistic == "max") return fmt::format("Maximum over {} {}", n, conditions);
  if (statistic == "mean") return fmt::format("Mean over {} {}", n, conditions);
  return fmt::format("Condition “{}”", statistic);
}

std::string show_value(double v) {
  if (!std::isfinite(v)) return fmt::format("{}", v);
  if (v == 0) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const int decimals = std::clamp(3 - magnitude, 0, 9);
  return fmt::format("{:.{}f}", v, decimals);
}

std::string show_level(double level) {
  if (level == 0) return "0";  // also -0
  return fmt::format("{:.12g}", level);
}

}  // namespace vornel::map
