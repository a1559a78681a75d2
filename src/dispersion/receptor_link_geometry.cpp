// The placing of one receptor at a time; the formulas are the templates of
// receptor_placement.h, shared with the lanes.
#include "dispersion/receptor_link_geometry.h"

#include "dispersion/receptor_placement.h"
#include "numerics/single_precision.h"
#include "setup/model_constants.h"

namespace vornel {

// The explicit template arguments pick the shared template; without them the call would resolve to
// this function and recurse.
float effective_receptor_height(const LinkFrame &link, double signed_distance, float receptor_z) {
  return effective_receptor_height<float, double>(link, signed_distance, receptor_z);
}

WindDirection wind_direction(float wind_bearing) {
  // Turns a bearing clockwise from +y into an angle counter-clockwise from +x, one full turn up:
  // bearing 90 gives 360 degrees, the direction (1, 0), and bearing 0 gives 450, the direction (0,
  // 1).
  const float wind_angle = (450.0f - wind_bearing) * radians_per_degree;
  return {float_cos(wind_angle), float_sin(wind_angle)};
}

LinkFrame link_frame(float x1, float y1, float x2, float y2, double length, float half_width,
                     float height, int32_t type) {
  // The end points go in twice, in member order: widened for the probe point's distances, then as
  // floats for the receptor's own, which are summed in float.
  return {x1, y1, x2, y2, x1, y1, x2, y2, length, half_width, height, type};
}

ReceptorPlacement place_receptor(const LinkFrame &link, const WindDirection &wind, float receptor_x,
                                 float receptor_y, float receptor_z) {
  const PlacementOf<float, double> p = placement(link, wind, receptor_x, receptor_y, receptor_z);
  return {p.signed_distance, p.along_link_lower, p.along_link_upper, p.effective_receptor_height};
}

void place_receptors_scalar(const LinkFrame &link, const WindDirection &wind, const float *x,
                            const float *y, const float *z, int count, PlacementBlock &block) {
  // Places from count onward keep their old contents, and count may not exceed the block's
  // capacity.
  for (int j = 0; j < count; ++j) {
    const ReceptorPlacement p = place_receptor(link, wind, x[j], y[j], z[j]);
    block.signed_distance[j] = p.signed_distance;
    block.along_link_lower[j] = p.along_link_lower;
    block.along_link_upper[j] = p.along_link_upper;
    block.effective_receptor_height[j] = p.effective_receptor_height;
  }
}

}  // namespace vornel
