// The ground a map covers and how it is laid onto the page.
#ifndef VORNEL_MAP_GROUND_H
#define VORNEL_MAP_GROUND_H

#include "map/contour_bands.h"
#include "vornel/study/study.h"

namespace vornel::map {

struct Extent {
  double x0, y0, x1, y1;  // working frame, m
};

// The receptors and the roads (with their half-widths), with a margin of
// `margin` of the larger side all round; at least 10 m across.
Extent study_extent(const study::Scenario &scenario, double margin = 0.05);

// A rectangle on the page, pixels, y down.
struct Box {
  double left, top, width, height;
};

// Ground to page at one scale in x and y, the extent centred in the box.
struct GroundToPage {
  double scale;               // pixels per metre
  double x_centre, y_centre;  // ground point at the centre of the box
  double px_centre, py_centre;
  Point to_page(double x, double y) const {
    return {px_centre + (x - x_centre) * scale, py_centre - (y - y_centre) * scale};
  }
};
GroundToPage fit(const Extent &extent, const Box &box);

// The longest round length (1, 2 or 5 times a power of ten metres) not
// above `at_most` metres.
double scale_bar_length(double at_most);

}  // namespace vornel::map

#endif
