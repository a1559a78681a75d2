// Viridis (van der Walt and Smith, 2015; the default colour map of
// matplotlib), as nine samples at t = 0, 1/8, ..., 1 in 8-bit sRGB, with
// linear interpolation between them.  The map is smooth enough that nine
// samples reproduce it to within a few units of 8 bits.
#include "map/colour_map.h"

#include <algorithm>
#include <cmath>

namespace vornel::map {

namespace {

constexpr unsigned char samples[9][3] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2D, 0x7B}, {0x3B, 0x52, 0x8B},
    {0x2C, 0x72, 0x8E}, {0x21, 0x90, 0x8C}, {0x27, 0xAD, 0x81},
    {0x5D, 0xC8, 0x63}, {0xAA, 0xDC, 0x32}, {0xFD, 0xE7, 0x25},
};

}  // namespace

Colour viridis(double t) {
  if (!(t > 0)) t = 0;  // NaN too
  if (t > 1) t = 1;
  const double at = t * 8;
  const int k = std::min(static_cast<int>(at), 7);
  const double f = at - k;
  auto mix = [&](int c) { return ((1 - f) * samples[k][c] + f * samples[k + 1][c]) / 255.0; };
  return {mix(0), mix(1), mix(2)};
}

Colour band_colour(int k, int count) {
  return viridis(count > 1 ? static_cast<double>(k) / (count - 1) : 1.0);
}

}  // namespace vornel::map
