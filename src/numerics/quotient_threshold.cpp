#include "numerics/quotient_threshold.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace vornel {

float quotient_threshold(float dividend, float bound) {
  const auto holds_at = [dividend, bound](uint32_t bits) {
    return dividend / std::bit_cast<float>(bits) >= bound;
  };
  uint32_t low = 0x00000000u;   // +0
  uint32_t high = 0x7F800000u;  // +infinity
  if (holds_at(high)) return std::numeric_limits<float>::infinity();
  if (!holds_at(low)) return std::numeric_limits<float>::quiet_NaN();
  // Invariant: holds at low, not at high.
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    if (holds_at(middle))
      low = middle;
    else
      high = middle;
  }
  return std::bit_cast<float>(low);
}

}  // namespace vornel
