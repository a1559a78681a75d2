// Turner's method: the Pasquill-Gifford stability class from the wind speed,
// the total cloud cover, the ceiling height and the sun's altitude.
// D. B. Turner (1964), "A diffusion model for an urban area", J. Appl.
// Meteor. 3, 83-91; US EPA, "Meteorological Monitoring Guidance for
// Regulatory Modeling Applications", EPA-454/R-99-005 (2000), section 6.4.
// Classes are 1 (A) to 7 (G).
#ifndef VORNEL_STUDY_OBSERVATIONS_TURNER_H
#define VORNEL_STUDY_OBSERVATIONS_TURNER_H

#include <limits>

namespace vornel::study::observations {

// Insolation class number from the solar altitude (degrees): 4 strong above
// 60, 3 moderate above 35, 2 slight above 15, 1 weak otherwise.
int insolation_class(double solar_altitude);

// A ceiling in the unit it was observed in: `value` (infinity for no
// ceiling) and the length of one foot in that unit, so that the method's
// limits in feet are compared in the observed unit.
struct Ceiling {
  double value = std::numeric_limits<double>::infinity();
  double foot = 1;
  bool below_feet(double feet) const { return value < feet * foot; }
};

// The net radiation index, 4 to -2, from day or night (Turner's: night
// from one hour before sunset to one hour after sunrise), the insolation
// class number (used by day), the total cloud cover in tenths and the
// ceiling.  The day's modifications for a cover above 5/10 add up: a
// ceiling from 7,000 to below 16,000 ft under 10/10 takes off 2.
int net_radiation_index(bool day, int insolation, double cover_tenths, const Ceiling &ceiling);

// The wind speed in whole knots that chooses the row: the nearest whole
// knot, halves away from zero.
double whole_knots(double knots);

// The class, 1 to 7, from a speed in whole knots (0 or above) and the index.
int turner_class(double whole_knots, int net_radiation_index);

}  // namespace vornel::study::observations

#endif
