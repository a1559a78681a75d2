// legend_for: the values a map shows, their range, levels and bands.
#include "vornel/map/legend.h"

#include <cmath>

namespace vornel::map {

Legend legend_for(const MapValues &m, const MapOptions &o) {
  Legend l;
  l.values = m.values;
  l.data = data_range(l.values);
  l.levels = o.levels.empty() ? nice_levels(l.data.min, l.data.max, automatic_band_count) : o.levels;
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
