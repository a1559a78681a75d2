// legend_for: the values a map shows, their range, levels and bands.
#include "vornel/map/legend.h"

#include "vornel/map/statistic.h"

namespace vornel::map {

Legend legend_for(const study::Scenario &s, const study::StudyResult &r, const MapOptions &o) {
  Legend l;
  l.values = statistic_values(s, r, o.statistic);
  l.data = data_range(l.values);
  l.levels = o.levels.empty() ? nice_levels(l.data.min, l.data.max, automatic_band_count) : o.levels;
  l.bands = colour_bands(l.levels, l.data);
  for (std::size_t j = 1; j < l.values.size(); ++j)
    if (l.values[j] > l.values[l.highest]) l.highest = j;
  l.units = units(s);
  l.background = background_note(s);
  return l;
}

}  // namespace vornel::map
