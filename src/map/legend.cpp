// legend_for: the values a map shows, their range, levels and bands.
#include "map/legend.h"

#include <cmath>

namespace vornel::map {

namespace {

// Logarithmic levels from the smallest value above 0 (values at or below 0
// fall below the first level); one decade when no value is above 0.
std::vector<double> logarithmic_levels(const std::vector<double> &values, const Range &data) {
  double smallest = INFINITY;
  for (double v : values)
    if (v > 0 && v < smallest) smallest = v;
  if (!std::isfinite(smallest)) return {1, 10};
  return log_levels(smallest, data.max);
}

}  // namespace

Legend legend_for(const MapValues &m, const MapOptions &o) {
  Legend l;
  l.values = m.values;
  l.data = data_range(l.values);
  l.levels = !o.levels.empty() ? o.levels
             : o.logarithmic   ? logarithmic_levels(l.values, l.data)
                               : nice_levels(l.data.min, l.data.max, automatic_band_count);
  l.bands = colour_bands(l.levels, l.data);
  l.highest = l.values.size();
  for (std::size_t j = 0; j < l.values.size(); ++j) {
    if (std::isnan(l.values[j])) ++l.missing;
    else if (l.highest == l.values.size() || l.values[j] > l.values[l.highest]) l.highest = j;
  }
  l.statistic = m.statistic;
  l.units = m.units;
  l.background = m.background;
  return l;
}

}  // namespace vornel::map
