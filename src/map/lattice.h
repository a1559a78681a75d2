// Receptors on a lattice: every pairing of a set of x values with a set of
// y values, each once.  Such a set is a grid that contour bands can be drawn
// from.
#ifndef VORNEL_MAP_LATTICE_H
#define VORNEL_MAP_LATTICE_H

#include <cstddef>
#include <optional>
#include <vector>

#include "map/contour_bands.h"
#include "vornel/study/study.h"

namespace vornel::map {

struct Lattice {
  std::vector<double> xs, ys;      // increasing, at least two of each
  std::vector<std::size_t> point;  // [iy * xs.size() + ix]: index of the input point there
  // Where each node lies in the working frame, [iy * xs.size() + ix], for a
  // lattice regular in another system (a grid that names its own); empty
  // when the node (xs[ix], ys[iy]) is where it lies.
  std::vector<Point> frame;
};

// Where a point of the lattice's plane lies in the working frame: the point
// itself, or for a lattice in another system the bilinear blend of the
// frame positions of its cell's corners (exact at the nodes; within a cell
// of a grid the change of system is affine to far below a millimetre).
Point frame_point(const Lattice &lattice, const Point &p);

// The lattice the points form, or none.  Coordinates within `tolerance` of
// each other count as one value (points projected from another system
// differ in their last bits).
std::optional<Lattice> find_lattice(const std::vector<double> &x, const std::vector<double> &y,
                                    double tolerance = 1e-3);

// The lattice a map contours: the scenario's first grid (with two nodes or
// more each way) in its own system, whatever other receptors there are; for
// a study without one (built in code), the lattice all its receptors form,
// if any.
std::optional<Lattice> map_lattice(const study::Scenario &scenario);

// Whether each receptor is a node of the lattice (the others are drawn as dots).
std::vector<bool> on_lattice(const Lattice &lattice, std::size_t receptor_count);

// The cells of the lattice with a corner that has no value (NaN in
// `values`, one per receptor), which contour bands leave out: drawn as
// 'no value' instead of blank.
std::vector<Polygon> no_value_cells(const Lattice &lattice, const std::vector<double> &values);

}  // namespace vornel::map

#endif
