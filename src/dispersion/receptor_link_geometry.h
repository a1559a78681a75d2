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
  double length;          // as raised by the link set-up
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

LinkFrame link_frame(float x1, float y1, float x2, float y2, double length,
                     float half_width, float height, int32_t type);

// Receptor height for this link at the given signed distance from its line.
float effective_receptor_height(const LinkFrame &link, double signed_distance,
                                float receptor_z);

ReceptorPlacement place_receptor(const LinkFrame &link, const WindDirection &wind,
                                 float receptor_x, float receptor_y, float receptor_z);

}  // namespace vornel

#endif
