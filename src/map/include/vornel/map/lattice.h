// Receptors on a lattice: every pairing of a set of x values with a set of
// y values, each once.  Such a set is a grid that contour bands can be drawn
// from.
#ifndef VORNEL_MAP_LATTICE_H
#define VORNEL_MAP_LATTICE_H

#include <cstddef>
#include <optional>
#include <vector>

namespace vornel::map {

struct Lattice {
  std::vector<double> xs, ys;       // increasing, at least two of each
  std::vector<std::size_t> point;   // [iy * xs.size() + ix]: index of the input point there
};

// The lattice the points form, or none.  Coordinates within `tolerance` of
// each other count as one value (points projected from another system
// differ in their last bits).
std::optional<Lattice> find_lattice(const std::vector<double> &x, const std::vector<double> &y,
                                    double tolerance = 1e-3);

}  // namespace vornel::map

#endif
