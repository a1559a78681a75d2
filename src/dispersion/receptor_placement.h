// The placing of a receptor in a link's frame (receptor_link_geometry.h),
// written once as templates over the float type F and the double type D, so
// that the scalar placing (float, double; receptor_link_geometry.cpp) and the
// placing of four receptors at a time (lanes::Float, lanes::Double;
// receptor_lanes.cpp) share one text.  Where the scalar code would branch on
// a value of the receptor, both sides are computed and select picks one,
// which gives the scalar bits as well (see numerics/scalar_lanes.h).  Code
// that uses the templates in lanes includes numerics/lanes.h before this
// header.
#ifndef VORNEL_DISPERSION_RECEPTOR_PLACEMENT_H
#define VORNEL_DISPERSION_RECEPTOR_PLACEMENT_H

#include <cmath>

#include "dispersion/receptor_link_geometry.h"
#include "numerics/scalar_lanes.h"

namespace vornel {

// Coordinate of end point 1 relative to the foot of the perpendicular,
// positive toward end point 2, by the law of cosines.
template <class D>
[[gnu::always_inline]] inline D end1_coordinate(D end1_squared, D end2_squared, double length) {
  return ((end2_squared - end1_squared) - length * length) / (length + length);
}

// Distance from the line; a point whose squared distance to end point 1 does
// not exceed the squared coordinate lies on the line, at distance 0.
template <class D>
[[gnu::always_inline]] inline D perpendicular_distance(D end1_squared, D coordinate) {
  using namespace lanes;
  const D c2 = coordinate * coordinate;
  const auto off_line = end1_squared > c2;
  return select(off_line, sqrt(select(off_line, end1_squared - c2, D{})), D{});
}

// Squared distance from (x, y) to (px, py), summed in float and widened.
template <class F>
[[gnu::always_inline]] inline auto squared_distance_in_float(F x, F y, float px, float py) {
  using namespace lanes;
  const F a = x - px;
  const F b = y - py;
  return widen(a * a + b * b);
}

template <class D>
[[gnu::always_inline]] inline D squared_distance_in_double(D x, D y, double px, double py) {
  const D a = x - px;
  const D b = y - py;
  return a * a + b * b;
}

// Receptor height for this link: near links of types other than 1 and 2 it
// is taken relative to the road, fully within the half-width and linearly
// less out to half_width + 2|height|.
template <class F, class D>
[[gnu::always_inline]] inline F effective_receptor_height(const LinkFrame &link, D signed_distance,
                                                          F receptor_z) {
  using namespace lanes;
  if (link.type == 1 || link.type == 2) return receptor_z;
  const D a = abs(signed_distance);
  const float twice_height = std::fabs(link.height) + std::fabs(link.height);
  const float reach = link.half_width + twice_height;
  const auto beyond = narrow_mask(a >= static_cast<double>(reach));
  const auto within = narrow_mask(a <= static_cast<double>(link.half_width));
  const D share =
      1.0 - (a - static_cast<double>(link.half_width)) / static_cast<double>(twice_height);
  const F partial = narrow(widen(receptor_z) - static_cast<double>(link.height) * share);
  return select(beyond, receptor_z, select(within, receptor_z - link.height, partial));
}

// A receptor's placement: ReceptorPlacement of one receptor or of each lane.
template <class F, class D>
struct PlacementOf {
  D signed_distance;
  F along_link_lower;
  F along_link_upper;
  F effective_receptor_height;
};

template <class F>
[[gnu::always_inline]] inline auto placement(const LinkFrame &link, const WindDirection &wind,
                                             F receptor_x, F receptor_y, F receptor_z) {
  using namespace lanes;
  using D = decltype(widen(receptor_x));
  const double length = link.length;
  const D end1_squared = squared_distance_in_float(receptor_x, receptor_y, link.x1f, link.y1f);
  const D end2_squared = squared_distance_in_float(receptor_x, receptor_y, link.x2f, link.y2f);
  const D coordinate = end1_coordinate(end1_squared, end2_squared, length);
  const D distance = perpendicular_distance(end1_squared, coordinate);

  F lower = narrow(coordinate);
  F upper = narrow(length + coordinate);

  // Move the receptor downwind by its own distance from the line (1 m when
  // it lies on the line) and place the moved point the same way, in double.
  const F probe_distance = select(narrow_mask(distance == 0.0), F{} + 1.0f, narrow(distance));
  const D probe_x = widen(wind.cos_angle * probe_distance + receptor_x);
  const D probe_y = widen(wind.sin_angle * probe_distance + receptor_y);
  const D probe_end1 = squared_distance_in_double(probe_x, probe_y, link.x1, link.y1);
  const D probe_end2 = squared_distance_in_double(probe_x, probe_y, link.x2, link.y2);
  const D probe_coordinate = end1_coordinate(probe_end1, probe_end2, length);
  const D probe_distance_to_line = perpendicular_distance(probe_end1, probe_coordinate);

  // Upwind when the downwind move brings the receptor closer to the line.
  const D signed_distance = select(distance > probe_distance_to_line, -distance, distance);
  // Point the axis upwind along the link: reverse it when the downwind move
  // carries the foot toward end point 2.
  const auto reversed = narrow_mask(probe_coordinate - coordinate < 0.0);
  const F reversed_lower = -upper;
  upper = select(reversed, -lower, upper);
  lower = select(reversed, reversed_lower, lower);
  return PlacementOf<F, D>{signed_distance, lower, upper,
                           effective_receptor_height<F, D>(link, signed_distance, receptor_z)};
}

}  // namespace vornel

#endif
