#include "setup/call_setup.h"

#include "numerics/single_precision.h"
#include "setup/class_dispersion_table.h"
#include "setup/model_constants.h"

namespace vornel {
namespace {

// The bearing toward which the wind blows: 180 added, at most one 360 taken
// off, nothing added to a negative value.
void turn_wind_bearing(float *wind_bearing) {
  const float w = 180.0f + *wind_bearing;
  *wind_bearing = w >= 360.0f ? w - 360.0f : w;
}

}  // namespace

CallQuantities call_setup(float *wind_bearing, int32_t *stability_class, float averaging_time,
                          float surface_roughness, float settling_velocity,
                          float deposition_velocity) {
  turn_wind_bearing(wind_bearing);
  const float time_factor = float_pow(averaging_time / 3.0f, 0.2f);

  CallQuantities setup{};
  setup.net_deposition_velocity = deposition_velocity - (settling_velocity * 0.5f);
  setup.vertical_time_factor = float_pow(averaging_time / 30.0f, 0.2f);

  int32_t stability = *stability_class;
  if (stability > class_count) {
    stability = class_count;
    *stability_class = class_count;
  }
  // A class below 1 lies before the table: the call computes nothing.
  setup.class_in_table = stability >= 1;
  if (!setup.class_in_table) return setup;
  const ClassDispersion &row = class_dispersion_table[stability - 1];

  const float r3 = surface_roughness / 3.0f;
  const float sy_near = (float_pow(r3, 0.2f) * row.sigma_y_at_1m) * time_factor;
  const float l_near = float_log(sy_near);
  const float sy_far = (float_pow(r3, 0.07f) * row.sigma_y_at_10km) * time_factor;
  const float l_far = float_log(sy_far);
  // The coefficient is sy_near sent through the logarithm and back, not
  // sy_near itself; the two often differ in the last place.
  setup.sigma_y_coefficient = float_exp(l_near);
  setup.sigma_y_exponent = (l_far - l_near) / log_10km;

  const float sz_far =
      (float_pow(surface_roughness / 10.0f, 0.07f) * row.sigma_z_at_10km) * time_factor;
  setup.log_sigma_z_far = float_log(sz_far);
  return setup;
}

}  // namespace vornel
