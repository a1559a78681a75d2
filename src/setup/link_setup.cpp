#include "setup/link_setup.h"

#include <cmath>

#include "numerics/single_precision.h"
#include "setup/model_constants.h"

namespace vornel {
namespace {

// Degrees per radian as the float nearest 57.295784, widened; not 180/pi.
constexpr double degrees_per_radian = 57.29578399658203125;  // float 0x42652EE2

// Compass bearing from end point 1 to end point 2 (dx, dy = end 2 - end 1):
// the angle from the x axis by the double arc cosine, then turned into the
// bearing by the quadrant of (dx, dy).  A link along +y comes out as 360.
float link_bearing(float dx, float dy, double length) {
  const double q = std::fabs(static_cast<double>(dx)) / length;
  float bearing = static_cast<float>(std::acos(q) * degrees_per_radian);
  if (dx > 0.0f && dy >= 0.0f) {
    bearing = 90.0f - bearing;
  } else if (dx >= 0.0f && dy < 0.0f) {
    bearing = bearing + 90.0f;
  } else if (dx < 0.0f && dy <= 0.0f) {
    bearing = 270.0f - bearing;
  } else if (dx <= 0.0f && dy > 0.0f) {
    bearing = bearing + 270.0f;
  }
  return bearing;
}

// Acute angle between the wind and the link, degrees; a difference above 90
// is folded about 180 or 360.
float wind_link_angle(float wind_bearing, float bearing) {
  const float d = std::fabs(wind_bearing - bearing);
  if (d <= 90.0f) return d;
  if (d >= 270.0f) return std::fabs(d - 360.0f);
  return std::fabs(d - 180.0f);
}

// The more squarely the wind crosses the link, the faster the elements grow.
float growth_factor(float d) {
  if (d < 20.0f) return 1.1f;
  if (d < 50.0f) return 1.5f;
  if (d < 70.0f) return 2.0f;
  return 4.0f;
}

// The angle in radians, kept off 0 and pi/2 so that its cosine, sine and
// tangent are never zero.
float crossing_angle(float d) {
  const float c = d * radians_per_degree;
  if (c > 1.5706f) return 1.5706f;
  if (c < 0.00017f) return 0.00017f;
  return c;
}

bool ends_are_finite(const LinkArguments &link) {
  return std::isfinite(link.x1) && std::isfinite(link.y1) && std::isfinite(link.x2) &&
         std::isfinite(link.y2);
}

}  // namespace

LinkQuantities link_setup(const LinkArguments &link, double length, const CallQuantities &setup,
                          float wind_bearing, float wind_speed) {
  LinkQuantities q{};
  q.source_height = (link.type == 3 || link.type == 4) ? 0.0f : link.height;
  q.half_width = link.width * 0.5f;
  q.source_strength = (source_strength_per_vehicle * link.traffic) * link.emission_factor;

  // Length floor: where the squares underflowed, the x-extent stands in.
  const float dx = link.x2 - link.x1;
  const float dy = link.y2 - link.y1;
  const double extent = std::fabs(static_cast<double>(dx));
  if (extent > length) length = extent;
  q.link_length = length;
  q.can_be_laid = ends_are_finite(link) && link.width > 0.0f && length != 0.0;

  q.link_bearing = link_bearing(dx, dy, length);
  const float d = wind_link_angle(wind_bearing, q.link_bearing);
  q.growth_factor = growth_factor(d);
  q.crossing_angle = crossing_angle(d);

  q.depressed = link.height < -1.5f;
  q.depression_factor = q.depressed ? float_pow(std::fabs(link.height), 0.83f) * 0.72f : 1.0f;

  // Vertical law: through the spread at the half-width, which grows with the
  // time the air takes to cross half the road, and the call's far spread.
  const float sz_near = ((((q.depression_factor * q.half_width) / wind_speed) * 0.11f) + 1.8f) *
                        setup.vertical_time_factor;
  const float l_near = float_log(sz_near);
  const float l_hw = float_log(q.half_width);
  q.sigma_z_exponent = (setup.log_sigma_z_far - l_near) / (log_10km - l_hw);
  q.sigma_z_coefficient = float_exp(
      ((setup.log_sigma_z_far + l_near) - ((l_hw + log_10km) * q.sigma_z_exponent)) * 0.5f);
  return q;
}

}  // namespace vornel
