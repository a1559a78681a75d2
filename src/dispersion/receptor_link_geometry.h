// Places one receptor in the frame of one link: a coordinate along the link's
// line with its origin at the foot of the perpendicular from the receptor and
// its positive direction upwind along the link.
#ifndef VORNEL_DISPERSION_RECEPTOR_LINK_GEOMETRY_H
#define VORNEL_DISPERSION_RECEPTOR_LINK_GEOMETRY_H

#include <cstdint>

namespace vornel {

// The parts of a link that the placing reads, fixed for all its receptors.
struct LinkFrame {
  double x1, y1, x2, y2;  // end points, widened
  float x1f, y1f, x2f, y2f;
  double length;  // as raised by the link set-up
  float half_width;
  float height;
  int32_t type;
};

// Direction toward which the wind blows, fixed for the call.
struct WindDirection {
  float cos_angle;  // of the angle counter-clockwise from +x, radians
  float sin_angle;
};

struct ReceptorPlacement {
  double signed_distance;  // from the link's line, negative upwind of it
  float along_link_lower;  // the link occupies [lower, upper] on the axis
  float along_link_upper;
  float effective_receptor_height;
};

WindDirection wind_direction(float wind_bearing);

LinkFrame link_frame(float x1, float y1, float x2, float y2, double length, float half_width,
                     float height, int32_t type);

// Receptor height for this link at the given signed distance from its line.
float effective_receptor_height(const LinkFrame &link, double signed_distance, float receptor_z);

ReceptorPlacement place_receptor(const LinkFrame &link, const WindDirection &wind, float receptor_x,
                                 float receptor_y, float receptor_z);

// The placements of consecutive receptors of one link, as place_receptor
// gives them.  Placing a block before laying its series lets the long chains
// of divisions and square roots of neighbouring receptors overlap.
struct PlacementBlock {
  static constexpr int capacity = 32;  // a multiple of the four lanes

  alignas(32) double signed_distance[capacity];
  alignas(32) float along_link_lower[capacity];
  alignas(32) float along_link_upper[capacity];
  alignas(32) float effective_receptor_height[capacity];
};

// Places receptors 0 .. count-1 of x, y, z (count <= capacity) into block.
using BlockPlacement = void (*)(const LinkFrame &link, const WindDirection &wind, const float *x,
                                const float *y, const float *z, int count, PlacementBlock &block);

// The forms, which fastest_forms (link_contributions.h) chooses among and the
// tests call one by one: receptor by receptor with place_receptor, and four
// receptors at a time in SSE2 or in AVX2 (which needs a processor that has
// it).  The vector forms exist on x86-64 only.
void place_receptors_scalar(const LinkFrame &link, const WindDirection &wind, const float *x,
                            const float *y, const float *z, int count, PlacementBlock &block);
#if defined(__x86_64__)
void place_receptors_sse2(const LinkFrame &link, const WindDirection &wind, const float *x,
                          const float *y, const float *z, int count, PlacementBlock &block);
void place_receptors_avx2(const LinkFrame &link, const WindDirection &wind, const float *x,
                          const float *y, const float *z, int count, PlacementBlock &block);
#endif

}  // namespace vornel

#endif
