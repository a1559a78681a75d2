#include "numerics/quotient_threshold.h"

#include <bit>
#include <limits>

#include "numerics/float_bisection.h"

namespace vornel {

float quotient_threshold(float dividend, float bound) {
  const auto fails_at = [dividend, bound](float divisor) { return !(dividend / divisor >= bound); };
  if (!fails_at(std::bit_cast<float>(plus_infinity_bits)))
    return std::numeric_limits<float>::infinity();
  if (fails_at(0.0f)) return std::numeric_limits<float>::quiet_NaN();
  // The last divisor at which the comparison holds is the one before the
  // first at which it fails.
  return std::bit_cast<float>(first_float_bits_where(fails_at, plus_zero_bits, plus_infinity_bits) -
                              1);
}

}  // namespace vornel
