// plain_geometry.cpp - places one receptor in the along-link frame of a link.
//
// The foot of the perpendicular comes from the law of cosines on the two
// end-point distances; a probe point moved downwind by the receptor's own
// distance from the line gives the sign of that distance (upwind when the
// probe comes closer) and the direction of the axis (pointing upwind along
// the link).
#include <cmath>

#include "plain_form.h"
#include "plain_math.h"

namespace vornel_plain {
namespace {

float squared_distance_f(float px, float py, float qx, float qy) {
  float dx = px - qx;
  float dy = py - qy;
  float dxx = dx * dx;
  float dyy = dy * dy;
  return dxx + dyy;
}

double squared_distance_d(double px, double py, float qx, float qy) {
  double dx = px - static_cast<double>(qx);
  double dy = py - static_cast<double>(qy);
  return dx * dx + dy * dy;
}

// Along-link coordinate of end point 1, law of cosines.
double end1_coordinate_of(double d1_squared, double d2_squared, double L) {
  return ((d2_squared - d1_squared) - L * L) / (L + L);
}

double perpendicular_of(double d1_squared, double end1) {
  if (d1_squared > end1 * end1) {
    return std::sqrt(d1_squared - end1 * end1);
  }
  return 0.0;
}

}  // namespace

float effective_receptor_height(float rz, double signed_distance, float half_width,
                                float link_height, int32_t type) {
  if (type == 1 || type == 2) {
    return rz;
  }
  double A = std::fabs(signed_distance);
  float abs_h = std::fabs(link_height);
  float twice_abs_h = abs_h + abs_h;
  float B = half_width + twice_abs_h;
  if (A >= static_cast<double>(B)) {
    return rz;
  }
  if (A <= static_cast<double>(half_width)) {
    return rz - link_height;
  }
  double excess = A - static_cast<double>(half_width);
  double fraction = excess / static_cast<double>(twice_abs_h);
  double remaining = 1.0 - fraction;
  double lowered = static_cast<double>(link_height) * remaining;
  return static_cast<float>(static_cast<double>(rz) - lowered);
}

Placement place_receptor(float rx, float ry, float rz, float x1, float y1, float x2, float y2,
                         double L, float half_width, float link_height, int32_t type,
                         float wind_bearing) {
  Placement place{};
  double d1 = static_cast<double>(squared_distance_f(rx, ry, x1, y1));
  double d2 = static_cast<double>(squared_distance_f(rx, ry, x2, y2));
  double end1 = end1_coordinate_of(d1, d2, L);
  double perp = perpendicular_of(d1, end1);
  float lower = static_cast<float>(end1);
  float upper = static_cast<float>(L + end1);

  // Downwind probe.
  float probe_distance = (perp == 0.0) ? 1.0f : static_cast<float>(perp);
  float wind_angle = (450.0f - wind_bearing) * 0.017453292f;
  float probe_x = cos_f(wind_angle) * probe_distance + rx;
  float probe_y = sin_f(wind_angle) * probe_distance + ry;
  double px = static_cast<double>(probe_x);
  double py = static_cast<double>(probe_y);
  double pd1 = squared_distance_d(px, py, x1, y1);
  double pd2 = squared_distance_d(px, py, x2, y2);
  double probe_end1 = end1_coordinate_of(pd1, pd2, L);
  double probe_perp = perpendicular_of(pd1, probe_end1);

  place.signed_distance = (perp > probe_perp) ? -perp : perp;

  if (probe_end1 - end1 < 0.0) {
    float new_upper = -lower;
    float new_lower = -upper;
    lower = new_lower;
    upper = new_upper;
  }
  place.along_link_lower = lower;
  place.along_link_upper = upper;
  place.effective_receptor_height =
      effective_receptor_height(rz, place.signed_distance, half_width, link_height, type);
  return place;
}

}  // namespace vornel_plain
