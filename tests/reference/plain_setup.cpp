// plain_setup.cpp - the set-up of the call and of each link of the plain form.
//
// The call: wind bearing turned to the bearing the wind blows toward, class
// clamped, the horizontal power law through the spreads at 1 m and 10 km, the
// far end of the vertical law, the net deposition velocity.  Per link: source
// height and strength, bearing, angle to the wind, growth factor, crossing
// angle, depressed-section factor and the vertical power law joining the
// spread at the half-width with the far spread.
#include <cmath>

#include "plain_form.h"
#include "plain_math.h"

namespace vornel_plain {
namespace {

// Class rows: sigma_y at 1 m, sigma_y at 10 km (roughness 3 cm), sigma_z at
// 10 km (roughness 10 cm), all for a 3-minute average.
struct ClassRow {
  float sigma_y_near;
  float sigma_y_far;
  float sigma_z_far;
};
constexpr ClassRow class_dispersion_table[6] = {
    {0.46f, 1831.0f, 1112.0f}, {0.29f, 1155.0f, 556.0f}, {0.18f, 717.0f, 353.0f},
    {0.11f, 438.0f, 219.0f},   {0.087f, 346.0f, 124.0f}, {0.057f, 227.0f, 56.0f},
};

constexpr float log_ten_thousand = 9.2103405f;  // ln 10,000 (0x41135D8E)

}  // namespace

double driver_link_length(float x1, float y1, float x2, float y2) {
  float a = x1 - x2;
  float b = y1 - y2;
  float aa = a * a;
  float bb = b * b;
  return static_cast<double>(sqrt_f(aa + bb));
}

CallSetup call_setup(float *wind_bearing, int32_t *stability_class, float averaging_time,
                     float surface_roughness, float settling_velocity, float deposition_velocity) {
  CallSetup setup{};
  // Bearing toward which the wind blows; one 360 taken off at most.
  float w = 180.0f + *wind_bearing;
  if (w >= 360.0f) {
    *wind_bearing = w - 360.0f;
  } else {
    *wind_bearing = w;
  }
  float t_ratio = averaging_time / 3.0f;
  setup.averaging_factor = pow_f(t_ratio, 0.2f);
  int32_t cls = *stability_class;
  if (cls > 6) {
    cls = 6;
    *stability_class = 6;
  }
  setup.class_in_use = cls;
  setup.net_deposition_velocity = deposition_velocity - (settling_velocity * 0.5f);
  if (cls < 1) {
    setup.usable = false;
    return setup;
  }
  setup.usable = true;
  const ClassRow &row = class_dispersion_table[cls - 1];
  float T = setup.averaging_factor;
  float r3 = surface_roughness / 3.0f;
  float sy_near = (pow_f(r3, 0.2f) * row.sigma_y_near) * T;
  float l_near = log_f(sy_near);
  float sy_far = (pow_f(r3, 0.07f) * row.sigma_y_far) * T;
  float l_far = log_f(sy_far);
  setup.sigma_y_coefficient = exp_f(l_near);
  setup.sigma_y_exponent = (l_far - l_near) / log_ten_thousand;
  float r10 = surface_roughness / 10.0f;
  float sz_far = (pow_f(r10, 0.07f) * row.sigma_z_far) * T;
  setup.log_sigma_z_far = log_f(sz_far);
  return setup;
}

LinkSetup link_setup(float x1, float y1, float x2, float y2, float width, float height,
                     int32_t type, float traffic, float emission_factor, double link_length,
                     float wind_speed, float wind_bearing, float averaging_time,
                     float log_sigma_z_far) {
  LinkSetup link{};
  link.source_height = (type == 3 || type == 4) ? 0.0f : height;
  link.half_width = width * 0.5f;
  link.source_strength = (0.1726f * traffic) * emission_factor;

  // Length floor: the x-extent, where the float squares underflowed.
  float dxf = x2 - x1;
  float dyf = y2 - y1;
  double dx = static_cast<double>(dxf);
  double dy = static_cast<double>(dyf);
  double L = link_length;
  if (std::fabs(dx) > L) {
    L = std::fabs(dx);
  }
  link.length = L;

  // Compass bearing from end point 1 to end point 2.
  double q = std::fabs(dx) / L;
  float bearing = static_cast<float>(std::acos(q) * static_cast<double>(57.295784f));
  if (dx > 0.0 && dy >= 0.0) {
    bearing = 90.0f - bearing;
  } else if (dx >= 0.0 && dy < 0.0) {
    bearing = bearing + 90.0f;
  } else if (dx < 0.0 && dy <= 0.0) {
    bearing = 270.0f - bearing;
  } else if (dx <= 0.0 && dy > 0.0) {
    bearing = bearing + 270.0f;
  }
  link.link_bearing = bearing;

  // Acute angle between wind and link, degrees.
  float d = std::fabs(wind_bearing - bearing);
  if (d <= 90.0f) {
    // stays
  } else if (d >= 270.0f) {
    d = std::fabs(d - 360.0f);
  } else {
    d = std::fabs(d - 180.0f);
  }
  link.wind_angle_degrees = d;

  if (d < 20.0f) {
    link.growth_factor = 1.1f;
  } else if (d < 50.0f) {
    link.growth_factor = 1.5f;
  } else if (d < 70.0f) {
    link.growth_factor = 2.0f;
  } else {
    link.growth_factor = 4.0f;
  }

  float c = d * 0.017453292f;
  if (c > 1.5706f) {
    link.crossing_angle = 1.5706f;
  } else if (c < 0.00017f) {
    link.crossing_angle = 0.00017f;
  } else {
    link.crossing_angle = c;
  }

  link.depressed = height < -1.5f;
  link.depression_factor = link.depressed ? pow_f(std::fabs(height), 0.83f) * 0.72f : 1.0f;

  // Vertical law through (half_width, sz_near) and (10 km, far spread).
  float t_ratio = averaging_time / 30.0f;
  float p = pow_f(t_ratio, 0.2f);
  float sz_near = ((((link.depression_factor * link.half_width) / wind_speed) * 0.11f) + 1.8f) * p;
  float l_near = log_f(sz_near);
  float l_hw = log_f(link.half_width);
  link.sigma_z_exponent = (log_sigma_z_far - l_near) / (log_ten_thousand - l_hw);
  link.sigma_z_coefficient = exp_f(
      ((log_sigma_z_far + l_near) - ((l_hw + log_ten_thousand) * link.sigma_z_exponent)) * 0.5f);
  return link;
}

}  // namespace vornel_plain
