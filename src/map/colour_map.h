// The colour scale of the maps: viridis, perceptually uniform, readable in
// grey print and by readers with the common forms of colour blindness.
#ifndef VORNEL_MAP_COLOUR_MAP_H
#define VORNEL_MAP_COLOUR_MAP_H

namespace vornel::map {

struct Colour {
  double r, g, b;  // 0 to 1
};

// Viridis at t in [0, 1] (clamped): dark purple at 0, yellow at 1.
Colour viridis(double t);

// The colour of band `k` of `count`: the end bands take the map's end
// colours, the others are spread evenly between.
Colour band_colour(int k, int count);

}  // namespace vornel::map

#endif
