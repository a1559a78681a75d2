// What one link derives from its geometry, type and traffic, once per call,
// before any receptor is evaluated against it.
#ifndef VORNEL_SETUP_LINK_SETUP_H
#define VORNEL_SETUP_LINK_SETUP_H

#include <cstdint>

#include "setup/call_setup.h"

namespace vornel {

// The caller's values for one link.
struct LinkArguments {
  float x1, y1, x2, y2;
  float width;
  float height;
  int32_t type;
  float traffic;
  float emission_factor;
};

struct LinkQuantities {
  bool can_be_laid;    // finite ends, width above 0, nonzero length
  double link_length;  // raised to the x-extent where that is larger
  float source_height;
  float half_width;
  float source_strength;  // micrograms per metre and second
  float link_bearing;     // compass bearing from end point 1 to end point 2
  float growth_factor;
  float crossing_angle;  // acute angle between wind and link, radians
  bool depressed;        // link_height below -1.5
  float depression_factor;
  float sigma_z_coefficient;  // sigma_z(x) = coefficient * x^exponent
  float sigma_z_exponent;
};

// `link_length` is the length the driver measured for this link.
LinkQuantities link_setup(const LinkArguments &link, double link_length,
                          const CallQuantities &setup, float wind_bearing, float wind_speed);

}  // namespace vornel

#endif
