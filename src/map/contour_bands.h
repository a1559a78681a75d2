// Filled contour bands of a field given on a rectilinear grid.
#ifndef VORNEL_MAP_CONTOUR_BANDS_H
#define VORNEL_MAP_CONTOUR_BANDS_H

#include <vector>

namespace vornel::map {

struct Point {
  double x, y;
};
using Polygon = std::vector<Point>;

// The part of the grid where lower <= v <= upper (upper may be +infinity),
// as polygons, counter-clockwise.  `values` holds the field at the nodes,
// [iy * xs.size() + ix].  Marching squares: each cell is split into four
// triangles about its centre, which takes the mean of the corners (that
// settles the saddle cells), and each triangle, over which v is linear, is
// clipped to the band.  Cells wholly inside the band come out whole.
std::vector<Polygon> band_polygons(const std::vector<double> &xs, const std::vector<double> &ys,
                                   const std::vector<double> &values, double lower, double upper);

// The area of a polygon, positive when counter-clockwise (shoelace formula).
double signed_area(const Polygon &polygon);

}  // namespace vornel::map

#endif
