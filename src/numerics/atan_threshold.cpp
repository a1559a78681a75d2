#include "numerics/atan_threshold.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "numerics/single_precision.h"

namespace vornel {

float atan_threshold(float theta) {
  const auto exceeded_at = [theta](uint32_t bits) {
    return theta < float_atan(std::bit_cast<float>(bits));
  };
  uint32_t low = 0x00000000u;   // +0
  uint32_t high = 0x7F800000u;  // +infinity
  if (!exceeded_at(high)) return std::numeric_limits<float>::quiet_NaN();
  if (exceeded_at(low)) return 0.0f;
  // Invariant: not exceeded at low, exceeded at high.
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    if (exceeded_at(middle))
      high = middle;
    else
      low = middle;
  }
  return std::bit_cast<float>(high);
}

}  // namespace vornel
