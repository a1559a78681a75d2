// Turner's method; see turner.h for the sources.
#include "study/observations/turner.h"

#include <cmath>

namespace vornel::study::observations {

int insolation_class(double solar_altitude) {
  if (solar_altitude > 60) return 4;
  if (solar_altitude > 35) return 3;
  if (solar_altitude > 15) return 2;
  return 1;
}

int net_radiation_index(bool day, int insolation, double cover_tenths, const Ceiling &ceiling) {
  const bool overcast = cover_tenths == 10;
  if (overcast && ceiling.below_feet(7000)) return 0;
  if (!day) return cover_tenths <= 4 ? -2 : -1;
  if (cover_tenths <= 5) return insolation;
  int index = insolation;
  if (ceiling.below_feet(7000)) index -= 2;
  else if (ceiling.below_feet(16000)) index -= 1;
  if (overcast) index -= 1;  // ceilings of 7,000 ft and above: the lower ones gave 0 above
  return index < 1 ? 1 : index;
}

double whole_knots(double knots) { return std::round(knots); }

int turner_class(double knots, int index) {
  // Rows: 0-1, 2-3, 4-5, 6, 7, 8-9, 10, 11, 12 and above (whole knots);
  // columns: index 4 down to -2.
  static constexpr int table[9][7] = {
      {1, 1, 2, 3, 4, 6, 7}, {1, 2, 2, 3, 4, 6, 7}, {1, 2, 3, 4, 4, 5, 6},
      {2, 2, 3, 4, 4, 5, 6}, {2, 2, 3, 4, 4, 4, 5}, {2, 3, 3, 4, 4, 4, 5},
      {3, 3, 4, 4, 4, 4, 5}, {3, 3, 4, 4, 4, 4, 4}, {3, 4, 4, 4, 4, 4, 4}};
  static constexpr double row_top[8] = {1, 3, 5, 6, 7, 9, 10, 11};  // highest speed of each row
  int row = 0;
  while (row < 8 && knots > row_top[row]) ++row;
  return table[row][4 - index];
}

}  // namespace vornel::study::observations
