// Far ends of the elements of a link's series, the same for every receptor
// of the link.
//
// Laid upwind from the foot (0), element 0 ends at link_width and element k
// at growth_factor^k * link_width past the end of element k - 1, each step a
// float product and a float sum, with growth_factor^k in single precision
// (the double power of the widened arguments, rounded to float).  Clipping
// moves an element's start or its last end, never the ends of the elements
// before it, so these ends are those of every receptor's series.  Laid
// downwind the ends are the negated ones: (p * -1) * w + (-e) is
// -((p * w) + e) in every bit, rounding to nearest being symmetric, and no
// end is a NaN (the growth factor is positive and finite, the width
// positive).  The ends never decrease, which lets the series pass at once
// the elements that lie wholly before the link (element_series.h).
//
// The table fills lazily, so a link seen by few receptors pays only for the
// ends its series reach.
#ifndef VORNEL_DISPERSION_ELEMENT_ENDS_H
#define VORNEL_DISPERSION_ELEMENT_ENDS_H

#include <cmath>

#include "numerics/single_precision.h"

namespace vornel {

class ElementEnds {
 public:
  ElementEnds(float growth_factor, float link_width)
      : growth_factor_(growth_factor), link_width_(link_width) {}

  // The far end of element k >= 0 laid upwind.
  float operator()(int k) {
    if (k < filled_) [[likely]]
      return table_[k];
    return fill_to(k);
  }

  float link_width() const { return link_width_; }

 private:
  // Growth factors are at least 1.1, whose 932nd power already overflows
  // single precision, so every end from there on is infinite (and an
  // infinite end closes its direction of the series).
  static constexpr int table_size = 1024;

  [[gnu::noinline]] float fill_to(int k) {
    if (k >= table_size) return INFINITY;
    if (filled_ == 0) table_[filled_++] = link_width_;
    for (; filled_ <= k; ++filled_) {
      const float p = float_pow(growth_factor_, static_cast<float>(filled_));
      table_[filled_] = p * link_width_ + table_[filled_ - 1];
    }
    return table_[k];
  }

  float growth_factor_;
  float link_width_;
  int filled_ = 0;
  float table_[table_size];
};

}  // namespace vornel

#endif
