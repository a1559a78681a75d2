// Contour levels and the range of the colour scale.
#ifndef VORNEL_MAP_LEVELS_H
#define VORNEL_MAP_LEVELS_H

#include <vector>

namespace vornel::map {

// The round step (1, 2, 2.5 or 5 times a power of ten) nearest, by ratio,
// to (max - min) / count.
double nice_step(double min, double max, int count);

// Round levels enclosing [min, max]: multiples of nice_step() from the last
// one at or below min to the first one at or above max.  At least two
// levels; a constant field gets the two multiples around it.
std::vector<double> nice_levels(double min, double max, int count);

// Logarithmic levels enclosing [min, max], min above 0: 1, 2 and 5 times
// the powers of ten from the last at or below min to the first at or above
// max, or the powers of ten alone when that would give more than
// `most` levels.  At least two levels.
std::vector<double> log_levels(double min, double max, int most = 13);

// The smallest and largest of the finite values; {0, 0} for none.
struct Range {
  double min = 0, max = 0;
};
Range data_range(const std::vector<double> &values);

// The bands of the colour scale for levels L0 < ... < Ln: one between each
// pair of levels, and an open one above Ln when the data go above it.
struct Band {
  double lower, upper;  // upper is +infinity for the open band
};
std::vector<Band> colour_bands(const std::vector<double> &levels, const Range &data);

// The band a value falls in: -1 below the lowest level, the top band above
// the highest.
int band_of(double value, const std::vector<Band> &bands);

}  // namespace vornel::map

#endif
