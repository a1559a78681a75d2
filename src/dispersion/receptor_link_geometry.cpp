#include "dispersion/receptor_link_geometry.h"

#include <cmath>

#include "numerics/single_precision.h"
#include "setup/model_constants.h"

namespace vornel {
namespace {

// Coordinate of end point 1 relative to the foot of the perpendicular,
// positive toward end point 2, by the law of cosines.
double end1_coordinate(double end1_squared, double end2_squared, double length) {
  return ((end2_squared - end1_squared) - length * length) / (length + length);
}

// Distance from the line; a point whose squared distance to end point 1 does
// not exceed the squared coordinate lies on the line, and no root is taken.
double perpendicular_distance(double end1_squared, double coordinate) {
  const double c2 = coordinate * coordinate;
  return end1_squared > c2 ? std::sqrt(end1_squared - c2) : 0.0;
}

float squared_distance(float x, float y, float px, float py) {
  const float a = x - px;
  const float b = y - py;
  return a * a + b * b;
}

double squared_distance(double x, double y, double px, double py) {
  const double a = x - px;
  const double b = y - py;
  return a * a + b * b;
}

}  // namespace

// Receptor height for this link: near links of types other than 1 and 2 it
// is taken relative to the road, fully within the half-width and linearly
// less out to half_width + 2|height|.
float effective_receptor_height(const LinkFrame &link, double signed_distance,
                                float receptor_z) {
  if (link.type == 1 || link.type == 2) return receptor_z;
  const double a = std::fabs(signed_distance);
  const float twice_height = std::fabs(link.height) + std::fabs(link.height);
  const float reach = link.half_width + twice_height;
  if (a >= static_cast<double>(reach)) return receptor_z;
  if (a <= static_cast<double>(link.half_width)) return receptor_z - link.height;
  const double share = 1.0 - (a - static_cast<double>(link.half_width)) /
                                 static_cast<double>(twice_height);
  return static_cast<float>(static_cast<double>(receptor_z) -
                            static_cast<double>(link.height) * share);
}

WindDirection wind_direction(float wind_bearing) {
  const float wind_angle = (450.0f - wind_bearing) * radians_per_degree;
  return {float_cos(wind_angle), float_sin(wind_angle)};
}

LinkFrame link_frame(float x1, float y1, float x2, float y2, double length,
                     float half_width, float height, int32_t type) {
  return {x1, y1, x2, y2, x1, y1, x2, y2, length, half_width, height, type};
}

ReceptorPlacement place_receptor(const LinkFrame &link, const WindDirection &wind,
                                 float receptor_x, float receptor_y, float receptor_z) {
  const double length = link.length;
  const double end1_squared = squared_distance(receptor_x, receptor_y, link.x1f, link.y1f);
  const double end2_squared = squared_distance(receptor_x, receptor_y, link.x2f, link.y2f);
  const double coordinate = end1_coordinate(end1_squared, end2_squared, length);
  const double distance = perpendicular_distance(end1_squared, coordinate);

  float lower = static_cast<float>(coordinate);
  float upper = static_cast<float>(length + coordinate);

  // Move the receptor downwind by its own distance from the line (1 m when
  // it lies on the line) and place the moved point the same way, in double.
  const float probe_distance = distance == 0.0 ? 1.0f : static_cast<float>(distance);
  const double probe_x = wind.cos_angle * probe_distance + receptor_x;
  const double probe_y = wind.sin_angle * probe_distance + receptor_y;
  const double probe_end1 = squared_distance(probe_x, probe_y, link.x1, link.y1);
  const double probe_end2 = squared_distance(probe_x, probe_y, link.x2, link.y2);
  const double probe_coordinate = end1_coordinate(probe_end1, probe_end2, length);
  const double probe_distance_to_line = perpendicular_distance(probe_end1, probe_coordinate);

  ReceptorPlacement placement;
  // Upwind when the downwind move brings the receptor closer to the line.
  placement.signed_distance = distance > probe_distance_to_line ? -distance : distance;
  // Point the axis upwind along the link: reverse it when the downwind move
  // carries the foot toward end point 2.
  if (probe_coordinate - coordinate < 0.0) {
    const float reversed_lower = -upper;
    upper = -lower;
    lower = reversed_lower;
  }
  placement.along_link_lower = lower;
  placement.along_link_upper = upper;
  placement.effective_receptor_height =
      effective_receptor_height(link, placement.signed_distance, receptor_z);
  return placement;
}

void place_receptors_scalar(const LinkFrame &link, const WindDirection &wind, const float *x,
                            const float *y, const float *z, int count, PlacementBlock &block) {
  for (int j = 0; j < count; ++j) {
    const ReceptorPlacement p = place_receptor(link, wind, x[j], y[j], z[j]);
    block.signed_distance[j] = p.signed_distance;
    block.along_link_lower[j] = p.along_link_lower;
    block.along_link_upper[j] = p.along_link_upper;
    block.effective_receptor_height[j] = p.effective_receptor_height;
  }
}

}  // namespace vornel
