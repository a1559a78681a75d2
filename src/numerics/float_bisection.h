// Bisection on the bits of the non-negative floats, +0 to +infinity, whose
// order as unsigned integers is their order as floats.
#ifndef VORNEL_NUMERICS_FLOAT_BISECTION_H
#define VORNEL_NUMERICS_FLOAT_BISECTION_H

#include <bit>
#include <cstdint>

namespace vornel {

inline constexpr uint32_t plus_zero_bits = 0x00000000u;
inline constexpr uint32_t plus_infinity_bits = 0x7F800000u;

// For a predicate that is false at `low`, true at `high` and changes once in
// between, the bits of the first float at which it holds.
template <class Predicate>
uint32_t first_float_bits_where(Predicate holds, uint32_t low, uint32_t high) {
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    if (holds(std::bit_cast<float>(middle))) high = middle;
    else low = middle;
  }
  return high;
}

}  // namespace vornel

#endif
