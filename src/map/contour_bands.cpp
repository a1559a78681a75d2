// Filled contour bands by marching squares on triangles: over a triangle the
// field is linear, so clipping it to lower <= v <= upper (Sutherland and
// Hodgman, 1974, with the crossing points found by linear interpolation
// along the edges) gives the band exactly for that interpolant.
#include "map/contour_bands.h"

#include <cmath>

namespace vornel::map {

namespace {

struct Node {
  Point p;
  double v;
};

// Keeps the part of a convex polygon where sign * (v - level) >= 0.
std::vector<Node> clip(const std::vector<Node> &in, double level, double sign) {
  std::vector<Node> out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    const Node &a = in[k], &b = in[(k + 1) % in.size()];
    const double da = sign * (a.v - level), db = sign * (b.v - level);
    if (da >= 0) out.push_back(a);
    if ((da >= 0) != (db >= 0)) {
      const double t = da / (da - db);
      out.push_back({{a.p.x + t * (b.p.x - a.p.x), a.p.y + t * (b.p.y - a.p.y)}, level});
    }
  }
  return out;
}

void add_clipped(std::vector<Polygon> &out, std::vector<Node> nodes, double lower, double upper) {
  nodes = clip(nodes, lower, +1);
  if (nodes.size() >= 3 && std::isfinite(upper)) nodes = clip(nodes, upper, -1);
  if (nodes.size() < 3) return;
  Polygon p;
  for (const Node &n : nodes) p.push_back(n.p);
  if (signed_area(p) > 0) out.push_back(std::move(p));
}

}  // namespace

double signed_area(const Polygon &polygon) {
  double twice = 0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const Point &a = polygon[k], &b = polygon[(k + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

std::vector<Polygon> band_polygons(const std::vector<double> &xs, const std::vector<double> &ys,
                                   const std::vector<double> &values, double lower, double upper) {
  std::vector<Polygon> out;
  const std::size_t nx = xs.size();
  auto inside = [&](double v) { return v >= lower && v <= upper; };
  for (std::size_t iy = 0; iy + 1 < ys.size(); ++iy)
    for (std::size_t ix = 0; ix + 1 < nx; ++ix) {
      // Corners counter-clockwise from the lower left.
      const Node c[4] = {{{xs[ix], ys[iy]}, values[iy * nx + ix]},
                         {{xs[ix + 1], ys[iy]}, values[iy * nx + ix + 1]},
                         {{xs[ix + 1], ys[iy + 1]}, values[(iy + 1) * nx + ix + 1]},
                         {{xs[ix], ys[iy + 1]}, values[(iy + 1) * nx + ix]}};
      if (!std::isfinite(c[0].v + c[1].v + c[2].v + c[3].v)) continue;
      if (inside(c[0].v) && inside(c[1].v) && inside(c[2].v) && inside(c[3].v)) {
        out.push_back({c[0].p, c[1].p, c[2].p, c[3].p});
        continue;
      }
      const double lo = std::fmin(std::fmin(c[0].v, c[1].v), std::fmin(c[2].v, c[3].v));
      const double hi = std::fmax(std::fmax(c[0].v, c[1].v), std::fmax(c[2].v, c[3].v));
      if (hi < lower || lo > upper) continue;
      const Node centre{{(xs[ix] + xs[ix + 1]) / 2, (ys[iy] + ys[iy + 1]) / 2},
                        (c[0].v + c[1].v + c[2].v + c[3].v) / 4};
      for (int k = 0; k < 4; ++k) add_clipped(out, {c[k], c[(k + 1) % 4], centre}, lower, upper);
    }
  return out;
}

}  // namespace vornel::map
