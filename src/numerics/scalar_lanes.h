/*
 * scalar_lanes.h - the lane operations of lanes.h for a single float or
 * double, so that a formula written once as a template over the float type
 * runs both as the scalar evaluation (F = float, D = double) and in lanes
 * (F = lanes::Float, D = lanes::Double).
 *
 * Each is the plain scalar operation: select is the conditional operator,
 * widen and narrow the conversions (widen, narrow_mask and any the
 * identity on a truth value), and_not a && !b, invert !a, mask_xor a != b, to_bits
 * and from_bits std::bit_cast, gather an array element.  They live in the
 * namespace of the lane operations, so that a template that says
 * `using namespace lanes;` finds both forms.
 *
 * The lane types are built-in vectors, which argument-dependent lookup never
 * finds: a template instantiated in lanes finds the lane operations only if
 * numerics/lanes.h came before its definition.  A wrong order does not
 * compile (no scalar operation here accepts a vector).
 */
#ifndef VORNEL_NUMERICS_SCALAR_LANES_H
#define VORNEL_NUMERICS_SCALAR_LANES_H

#include <bit>
#include <cmath>
#include <cstdint>

// Always inlined, as the lane operations are: a lambda is otherwise a
// function of its own, compiled for the default instruction set whatever its
// caller's, and vectors passed to or returned from it would cross that
// boundary with another layout.
#define VORNEL_LANES_LAMBDA __attribute__((always_inline))

namespace vornel::lanes {

[[gnu::always_inline]] inline float select(bool mask, float a, float b) { return mask ? a : b; }
[[gnu::always_inline]] inline double select(bool mask, double a, double b) { return mask ? a : b; }
[[gnu::always_inline]] inline double widen(float x) { return static_cast<double>(x); }
[[gnu::always_inline]] inline float narrow(double x) { return static_cast<float>(x); }
[[gnu::always_inline]] inline bool widen(bool mask) { return mask; }
[[gnu::always_inline]] inline bool narrow_mask(bool mask) { return mask; }
[[gnu::always_inline]] inline bool sign_bit(float x) { return std::signbit(x); }
[[gnu::always_inline]] inline bool and_not(bool a, bool b) { return a && !b; }
[[gnu::always_inline]] inline bool invert(bool mask) { return !mask; }
[[gnu::always_inline]] inline bool mask_xor(bool a, bool b) { return a != b; }
[[gnu::always_inline]] inline bool any(bool mask) { return mask; }
[[gnu::always_inline]] inline bool is_nan(float x) { return std::isnan(x); }
[[gnu::always_inline]] inline float abs(float x) { return std::fabs(x); }
[[gnu::always_inline]] inline double abs(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline double sqrt(double x) { return std::sqrt(x); }
[[gnu::always_inline]] inline double to_double(std::int32_t x) { return static_cast<double>(x); }
[[gnu::always_inline]] inline std::int32_t as_signed(std::uint32_t x) {
  return static_cast<std::int32_t>(x);
}
[[gnu::always_inline]] inline std::uint32_t low_half(std::uint64_t x) {
  return static_cast<std::uint32_t>(x);
}
[[gnu::always_inline]] inline std::uint32_t to_bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}
[[gnu::always_inline]] inline std::uint64_t to_bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}
[[gnu::always_inline]] inline float from_bits(std::uint32_t x) { return std::bit_cast<float>(x); }
[[gnu::always_inline]] inline double from_bits(std::uint64_t x) { return std::bit_cast<double>(x); }
[[gnu::always_inline]] inline std::uint64_t gather(const std::uint64_t *table,
                                                   std::uint64_t index) {
  return table[index];
}

}  // namespace vornel::lanes

#endif
