// The numbers a map's colour scale is built from.
#ifndef VORNEL_MAP_LEGEND_H
#define VORNEL_MAP_LEGEND_H

#include <cstddef>
#include <string>
#include <vector>

#include "map/levels.h"
#include "map/statistic.h"

namespace vornel::map {

struct Legend {
  std::vector<double> values;  // per receptor, in the map's units; NaN for none
  Range data;                  // of the values that exist
  std::vector<double> levels;  // the options' levels, else round ones enclosing the data
  std::vector<Band> bands;
  std::size_t highest = 0;  // the first receptor with the highest value; values.size() for none
  std::size_t missing = 0;  // receptors without a value
  std::string statistic;    // its name: "max", "p98_daily", ...
  std::string units;        // "µg/m³" or "ppm"
  double background = 0;    // µg/m³, included in the values; 0 for none
};

// About eight bands when the levels are automatic.
constexpr int automatic_band_count = 8;

Legend legend_for(const MapValues &values, const MapOptions &options);

}  // namespace vornel::map

#endif
