// Lattice detection: cluster the x values and the y values, then require
// one point at every pairing, and no more points than pairings.
#include "map/lattice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornel::map {

namespace {

// The distinct values of `v`, runs closer than `tolerance` merged into their
// first value, and for each input the index of its value.
std::vector<double> distinct(const std::vector<double> &v, double tolerance,
                             std::vector<std::size_t> &index) {
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  std::vector<double> values;
  index.assign(v.size(), 0);
  for (std::size_t i : order) {
    if (values.empty() || v[i] - values.back() > tolerance) values.push_back(v[i]);
    index[i] = values.size() - 1;
  }
  return values;
}

}  // namespace

std::optional<Lattice> find_lattice(const std::vector<double> &x, const std::vector<double> &y,
                                    double tolerance) {
  if (x.size() != y.size() || x.size() < 4) return std::nullopt;
  Lattice l;
  std::vector<std::size_t> ix, iy;
  l.xs = distinct(x, tolerance, ix);
  l.ys = distinct(y, tolerance, iy);
  const std::size_t nx = l.xs.size(), ny = l.ys.size();
  if (nx < 2 || ny < 2 || nx * ny != x.size()) return std::nullopt;
  constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();
  l.point.assign(nx * ny, empty);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::size_t &slot = l.point[iy[i] * nx + ix[i]];
    if (slot != empty) return std::nullopt;  // two points at one node
    slot = i;
  }
  return l;  // as many points as nodes and none shared: every node is filled
}

std::optional<Lattice> map_lattice(const study::Scenario &s) {
  if (s.grids.empty()) {
    std::vector<double> x, y;
    for (const study::Receptor &q : s.receptors) x.push_back(q.x), y.push_back(q.y);
    return find_lattice(x, y);
  }
  const study::ReceptorGrid &g = s.grids.front();
  if (g.nx < 2 || g.ny < 2) return std::nullopt;
  Lattice l;
  for (std::size_t k = 0; k < g.count(); ++k) l.point.push_back(g.first + k);
  if (g.crs == s.working_crs) {
    for (std::size_t ix = 0; ix < g.nx; ++ix) l.xs.push_back(s.receptors[g.first + ix].x);
    for (std::size_t iy = 0; iy < g.ny; ++iy) l.ys.push_back(s.receptors[g.first + iy * g.nx].y);
    return l;
  }
  // Regular in its own system, and wherever the receptors were projected to.
  for (std::size_t ix = 0; ix < g.nx; ++ix)
    l.xs.push_back(g.x_min + static_cast<double>(ix) * g.spacing);
  for (std::size_t iy = 0; iy < g.ny; ++iy)
    l.ys.push_back(g.y_min + static_cast<double>(iy) * g.spacing);
  for (std::size_t k = 0; k < g.count(); ++k)
    l.frame.push_back({s.receptors[g.first + k].x, s.receptors[g.first + k].y});
  return l;
}

Point frame_point(const Lattice &l, const Point &p) {
  if (l.frame.empty()) return p;
  // The cell of the point (the nearest one for a point outside), and where
  // in it the point lies, 0 to 1 each way.
  auto cell = [](const std::vector<double> &v, double x) {
    const auto upper = std::upper_bound(v.begin(), v.end(), x);
    return std::clamp<std::ptrdiff_t>(upper - v.begin() - 1, 0, std::ptrdiff_t(v.size()) - 2);
  };
  const std::size_t ix = std::size_t(cell(l.xs, p.x)), iy = std::size_t(cell(l.ys, p.y)),
                    nx = l.xs.size();
  const double t = (p.x - l.xs[ix]) / (l.xs[ix + 1] - l.xs[ix]),
               u = (p.y - l.ys[iy]) / (l.ys[iy + 1] - l.ys[iy]);
  const Point &a = l.frame[iy * nx + ix], &b = l.frame[iy * nx + ix + 1];
  const Point &c = l.frame[(iy + 1) * nx + ix], &d = l.frame[(iy + 1) * nx + ix + 1];
  return {(1 - t) * (1 - u) * a.x + t * (1 - u) * b.x + (1 - t) * u * c.x + t * u * d.x,
          (1 - t) * (1 - u) * a.y + t * (1 - u) * b.y + (1 - t) * u * c.y + t * u * d.y};
}

std::vector<bool> on_lattice(const Lattice &l, std::size_t receptor_count) {
  std::vector<bool> out(receptor_count, false);
  for (std::size_t j : l.point) out[j] = true;
  return out;
}

std::vector<Polygon> no_value_cells(const Lattice &l, const std::vector<double> &values) {
  std::vector<Polygon> out;
  const std::size_t nx = l.xs.size();
  auto missing = [&](std::size_t ix, std::size_t iy) {
    return std::isnan(values[l.point[iy * nx + ix]]);
  };
  for (std::size_t iy = 0; iy + 1 < l.ys.size(); ++iy)
    for (std::size_t ix = 0; ix + 1 < nx; ++ix)
      if (missing(ix, iy) || missing(ix + 1, iy) || missing(ix + 1, iy + 1) || missing(ix, iy + 1))
        out.push_back({{l.xs[ix], l.ys[iy]},
                       {l.xs[ix + 1], l.ys[iy]},
                       {l.xs[ix + 1], l.ys[iy + 1]},
                       {l.xs[ix], l.ys[iy + 1]}});
  return out;
}

}  // namespace vornel::map
