// The placing of receptors four at a time, with the templates of
// receptor_placement.h that place_receptor runs, so that every lane gives the
// bits of place_receptor for its receptor (see numerics/lanes.h).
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

// The lane operations before the shared templates (receptor_placement.h).
#include "numerics/lanes.h"
#include "dispersion/receptor_placement.h"

namespace vornel {
namespace {

using namespace lanes;

// The four receptors at x, y, z into places first .. first+3 of the block.
VORNEL_LANES void place_four(const LinkFrame &link, const WindDirection &wind, const float *x,
                             const float *y, const float *z, int first, PlacementBlock &block) {
  const PlacementOf<Float, Double> placed =
      placement(link, wind, load_as<Float>(x), load_as<Float>(y), load_as<Float>(z));
  std::memcpy(block.signed_distance + first, &placed.signed_distance,
              sizeof placed.signed_distance);
  store(block.along_link_lower + first, placed.along_link_lower);
  store(block.along_link_upper + first, placed.along_link_upper);
  store(block.effective_receptor_height + first, placed.effective_receptor_height);

  const unsigned not_a_number =
      bits(narrow_mask(is_nan(placed.signed_distance)) | is_nan(placed.along_link_lower) |
           is_nan(placed.along_link_upper) | is_nan(placed.effective_receptor_height));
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

[[gnu::target("avx2")]] void place_receptors_avx2(const LinkFrame &link, const WindDirection &wind,
                                                  const float *x, const float *y, const float *z,
                                                  int count, PlacementBlock &block) {
  place_receptors_in_lanes(link, wind, x, y, z, count, block);
}

}  // namespace vornel

#endif  // __x86_64__
