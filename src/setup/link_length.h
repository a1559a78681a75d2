// Length of a link, as the single-precision root of the single-precision sum
// of squares of the end-point differences, held in double.
#ifndef VORNEL_SETUP_LINK_LENGTH_H
#define VORNEL_SETUP_LINK_LENGTH_H

#include "numerics/single_precision.h"

namespace vornel {

inline double link_length(float x1, float y1, float x2, float y2) {
  const float a = x1 - x2;
  const float b = y1 - y2;
  return static_cast<double>(float_sqrt(a * a + b * b));
}

}  // namespace vornel

#endif
