// The placing of receptors four at a time.
//
// Each function here is the lane form of the scalar function of the same
// name in receptor_link_geometry.cpp, with the same float and double
// operations in the same order, so that every lane gives the bits of
// place_receptor for its receptor (see numerics/lanes.h).  Where the scalar
// code branches on a value of the receptor, a lane computes both sides and
// selects its own.
//
// As in the element lanes, the bits of a not-a-number result may depend on
// the order in which the compiler placed two NaN operands, so a lane with a
// NaN among its results is placed again with place_receptor.  A result that
// is not a NaN cannot depend on a NaN's bits: NaNs reach other values here
// only through comparisons.
#include "dispersion/receptor_link_geometry.h"

#if defined(__x86_64__)

#include <cmath>
#include <cstring>

#include "numerics/lanes.h"

namespace vornel {
namespace {

using namespace lanes;

VORNEL_LANES Double end1_coordinate(Double end1_squared, Double end2_squared, double length) {
  return ((end2_squared - end1_squared) - length * length) / (length + length);
}

VORNEL_LANES Double perpendicular_distance(Double end1_squared, Double coordinate) {
  const Double c2 = coordinate * coordinate;
  const Int64 off_line = end1_squared > c2;
  return select(off_line, sqrt(select(off_line, end1_squared - c2, Double{})), Double{});
}

VORNEL_LANES Double squared_distance(Float x, Float y, float px, float py) {
  const Float a = x - px;
  const Float b = y - py;
  return widen(a * a + b * b);
}

VORNEL_LANES Double squared_distance(Double x, Double y, double px, double py) {
  const Double a = x - px;
  const Double b = y - py;
  return a * a + b * b;
}

VORNEL_LANES Float effective_receptor_height(const LinkFrame &link, Double signed_distance,
                                             Float receptor_z) {
  if (link.type == 1 || link.type == 2) return receptor_z;
  const Double a = abs(signed_distance);
  const float twice_height = std::fabs(link.height) + std::fabs(link.height);
  const float reach = link.half_width + twice_height;
  const Int32 beyond = narrow_mask(a >= static_cast<double>(reach));
  const Int32 within = narrow_mask(a <= static_cast<double>(link.half_width));
  const Double share = 1.0 - (a - static_cast<double>(link.half_width)) /
                                 static_cast<double>(twice_height);
  const Float partial =
      narrow(widen(receptor_z) - static_cast<double>(link.height) * share);
  return select(beyond, receptor_z, select(within, receptor_z - link.height, partial));
}

// The four receptors at x, y, z into places first .. first+3 of the block.
VORNEL_LANES void place_four(const LinkFrame &link, const WindDirection &wind, const float *x,
                             const float *y, const float *z, int first, PlacementBlock &block) {
  const Float receptor_x = load(x);
  const Float receptor_y = load(y);
  const Float receptor_z = load(z);
  const double length = link.length;
  const Double end1_squared = squared_distance(receptor_x, receptor_y, link.x1f, link.y1f);
  const Double end2_squared = squared_distance(receptor_x, receptor_y, link.x2f, link.y2f);
  const Double coordinate = end1_coordinate(end1_squared, end2_squared, length);
  const Double distance = perpendicular_distance(end1_squared, coordinate);

  Float lower = narrow(coordinate);
  Float upper = narrow(length + coordinate);

  const Float probe_distance =
      select(narrow_mask(distance == 0.0), Float{} + 1.0f, narrow(distance));
  const Double probe_x = widen(wind.cos_angle * probe_distance + receptor_x);
  const Double probe_y = widen(wind.sin_angle * probe_distance + receptor_y);
  const Double probe_end1 = squared_distance(probe_x, probe_y, link.x1, link.y1);
  const Double probe_end2 = squared_distance(probe_x, probe_y, link.x2, link.y2);
  const Double probe_coordinate = end1_coordinate(probe_end1, probe_end2, length);
  const Double probe_distance_to_line = perpendicular_distance(probe_end1, probe_coordinate);

  const Double signed_distance = select(distance > probe_distance_to_line, -distance, distance);
  const Int32 reversed = narrow_mask(probe_coordinate - coordinate < 0.0);
  const Float reversed_lower = -upper;
  upper = select(reversed, -lower, upper);
  lower = select(reversed, reversed_lower, lower);
  const Float height = effective_receptor_height(link, signed_distance, receptor_z);

  std::memcpy(block.signed_distance + first, &signed_distance, sizeof signed_distance);
  store(block.along_link_lower + first, lower);
  store(block.along_link_upper + first, upper);
  store(block.effective_receptor_height + first, height);

  const unsigned not_a_number =
      bits(narrow_mask(is_nan(signed_distance)) | is_nan(lower) | is_nan(upper) | is_nan(height));
  if (not_a_number != 0) [[unlikely]] {
    for (int lane = 0; lane < count; ++lane) {
      if (!(not_a_number & (1u << lane))) continue;
      const int j = first + lane;
      const ReceptorPlacement p = place_receptor(link, wind, x[lane], y[lane], z[lane]);
      block.signed_distance[j] = p.signed_distance;
      block.along_link_lower[j] = p.along_link_lower;
      block.along_link_upper[j] = p.along_link_upper;
      block.effective_receptor_height[j] = p.effective_receptor_height;
    }
  }
}

VORNEL_LANES void place_receptors_in_lanes(const LinkFrame &link, const WindDirection &wind,
                                           const float *x, const float *y, const float *z,
                                           int count_to_place, PlacementBlock &block) {
  const int whole = count_to_place - count_to_place % count;
  for (int first = 0; first < whole; first += count)
    place_four(link, wind, x + first, y + first, z + first, first, block);
  if (whole == count_to_place) return;
  // The last receptors, padded with copies of the last one into lanes
  // whose placements lie past the block's count.
  float last_x[count], last_y[count], last_z[count];
  for (int lane = 0; lane < count; ++lane) {
    const int j = whole + lane < count_to_place ? whole + lane : count_to_place - 1;
    last_x[lane] = x[j];
    last_y[lane] = y[j];
    last_z[lane] = z[j];
  }
  place_four(link, wind, last_x, last_y, last_z, whole, block);
}

}  // namespace

void place_receptors_sse2(const LinkFrame &link, const WindDirection &wind, const float *x,
                          const float *y, const float *z, int count, PlacementBlock &block) {
  place_receptors_in_lanes(link, wind, x, y, z, count, block);
}

[[gnu::target("avx2")]] void place_receptors_avx2(const LinkFrame &link,
                                                  const WindDirection &wind, const float *x,
                                                  const float *y, const float *z, int count,
                                                  PlacementBlock &block) {
  place_receptors_in_lanes(link, wind, x, y, z, count, block);
}

}  // namespace vornel

#endif  // __x86_64__
