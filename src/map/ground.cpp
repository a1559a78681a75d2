// The ground of a map (receptors and roads with a margin), laid
// onto the page at one scale in x and y, and a round scale-bar length.
#include "map/ground.h"

#include <algorithm>
#include <cmath>

namespace vornel::map {

Extent study_extent(const study::Scenario &s, double margin) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto take = [&](double x, double y, double r) {
    x0 = std::min(x0, x - r), x1 = std::max(x1, x + r);
    y0 = std::min(y0, y - r), y1 = std::max(y1, y + r);
  };
  for (const study::Receptor &r : s.receptors) take(r.x, r.y, 0);
  for (const study::Link &l : s.links) {
    take(l.x1, l.y1, l.width / 2.0);
    take(l.x2, l.y2, l.width / 2.0);
  }
  if (x0 > x1) x0 = y0 = -5, x1 = y1 = 5;  // nothing to show
  // At least 10 m across, then the margin of the larger side.
  auto widen = [](double &a, double &b, double to) {
    if (b - a < to) {
      const double c = (a + b) / 2;
      a = c - to / 2, b = c + to / 2;
    }
  };
  widen(x0, x1, 10);
  widen(y0, y1, 10);
  const double m = margin * std::max(x1 - x0, y1 - y0);
  return {x0 - m, y0 - m, x1 + m, y1 + m};
}

GroundToPage fit(const Extent &e, const Box &box) {
  const double scale = std::min(box.width / (e.x1 - e.x0), box.height / (e.y1 - e.y0));
  return {scale, (e.x0 + e.x1) / 2, (e.y0 + e.y1) / 2, box.left + box.width / 2,
          box.top + box.height / 2};
}

double scale_bar_length(double at_most) {
  if (!(at_most > 0)) return 0;
  const double power = std::pow(10.0, std::floor(std::log10(at_most)));
  for (double f : {5.0, 2.0, 1.0})
    if (f * power <= at_most * (1 + 1e-12)) return f * power;
  return power / 2;  // rounding of log10 just below a power of ten
}

}  // namespace vornel::map
