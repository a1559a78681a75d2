// What one call derives from the meteorology alone, once, before any link.
#ifndef VORNEL_SETUP_CALL_SETUP_H
#define VORNEL_SETUP_CALL_SETUP_H

#include <cstdint>

namespace vornel {

struct CallQuantities {
  float sigma_y_coefficient;  // sigma_y(x) = coefficient * x^exponent
  float sigma_y_exponent;
  float log_sigma_z_far;          // ln of sigma_z at 10,000 m downwind
  float net_deposition_velocity;  // deposition - settling / 2, m/s
  float vertical_time_factor;     // (averaging_time / 30)^0.2, shared by all links
  bool class_in_table;            // false for a class below 1: nothing is computed
};

// Turns `wind_bearing` into the bearing the wind blows toward and writes it
// back, clamps a class above 6 to 6 and writes that back, then derives the
// call's dispersion laws.
CallQuantities call_setup(float *wind_bearing, int32_t *stability_class, float averaging_time,
                          float surface_roughness, float settling_velocity,
                          float deposition_velocity);

}  // namespace vornel

#endif
