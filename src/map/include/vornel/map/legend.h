// The numbers a map's colour scale is built from.
#ifndef VORNEL_MAP_LEGEND_H
#define VORNEL_MAP_LEGEND_H

#include <cstddef>
#include <string>
#include <vector>

#include "vornel/map/levels.h"
#include "vornel/map/map.h"

namespace vornel::map {

struct Legend {
  std::vector<double> values;  // per receptor, in the map's units
  Range data;                  // of the values
  std::vector<double> levels;  // the options' levels, else round ones enclosing the data
  std::vector<Band> bands;
  std::size_t highest = 0;     // the first receptor with the highest value
  std::string units;           // "µg/m³" or "ppm"
  std::string background;      // "including background ...", or empty
};

// About eight bands when the levels are automatic.
constexpr int automatic_band_count = 8;

Legend legend_for(const study::Scenario &scenario, const study::StudyResult &result, const MapOptions &options);

}  // namespace vornel::map

#endif
