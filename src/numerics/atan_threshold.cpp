/*
 * Two end checks settle the cases with no threshold or a threshold of zero, and leave the
 * bisection a predicate false at zero and true at infinity.
 */
#include "numerics/atan_threshold.h"

#include <bit>
#include <limits>

#include "numerics/float_bisection.h"
#include "numerics/single_precision.h"

namespace vornel {

float atan_threshold(float theta) {
  const auto exceeded_at = [theta](float q) { return theta < float_atan(q); };
  if (!exceeded_at(std::bit_cast<float>(plus_infinity_bits)))
    return std::numeric_limits<float>::quiet_NaN();
  if (exceeded_at(0.0f)) return 0.0f;
  return std::bit_cast<float>(
      first_float_bits_where(exceeded_at, plus_zero_bits, plus_infinity_bits));
}

}  // namespace vornel
