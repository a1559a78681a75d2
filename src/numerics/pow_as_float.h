/*
 * pow_as_float.h - the float power (float)pow((double)x, (double)y), equal
 * in every bit to the math library's double pow of the widened arguments
 * rounded to float, for every pair of floats.  The logarithm of the base can
 * be taken once and serve several exponents.
 *
 * Method: x^y = e^(y log x).  log x comes from log_kernel as head + tail
 * (absolute error below 2^-66, head of at most 29 bits), so y * head is
 * exact and y * tail adds one rounding; exp_kernel then gives x^y with a
 * relative error below 1266.01 * 2^-53 (its own 1266 plus |y| 2^-66 < 2^-60
 * for the logarithm and the rounding of y * tail).  As for exp_as_float, the
 * value is rounded to float when it lies more than 2048 ulp of double from
 * every float midpoint, and the library decides otherwise (proof at the top
 * of exp_kernel.h).
 *
 * Fast path: x a positive normal float, |y| <= 64 (0x42800000), and
 * y * head in [-87.33, 88.72] (0xC2AEA8F6, 0x42B170A4), so that the result
 * is a normal float; |y * tail| < 2^-10 moves no bound across 2^-126 or
 * FLT_MAX.  Everything else (x zero, negative, subnormal, infinite or NaN;
 * y large or NaN; overflow and underflow) goes to the library.
 */
#ifndef VORNEL_NUMERICS_POW_AS_FLOAT_H
#define VORNEL_NUMERICS_POW_AS_FLOAT_H

#include <bit>
#include <cmath>
#include <cstdint>

#include "numerics/exp_as_float.h"
#include "numerics/exp_kernel.h"
#include "numerics/log_kernel.h"
#include "numerics/single_precision.h"

namespace vornel {

inline constexpr float pow_fast_exponent_max = 64.0f;

// The base of a power, with its logarithm when the fast path can use it.
struct LogOfBase {
  float base;
  bool fast;
  LogSplit<double> log;
};

inline LogOfBase log_of_base(float x) {
  const auto x_bits = std::bit_cast<std::uint32_t>(x);
  // Positive normal: bits in [0x00800000, 0x7F800000).
  if (x_bits - 0x00800000u >= 0x7F000000u) {
    return {x, false, {0.0, 0.0}};
  }
  return {x, true, log_split(x_bits)};
}

// Sets result and returns true when the fast path decides the float.
inline bool try_pow_as_float(const LogOfBase &base, float y, float &result) {
  if (!base.fast || !(std::fabs(y) <= pow_fast_exponent_max)) {
    return false;
  }
  const double w = static_cast<double>(y) * base.log.head;
  if (!(w >= exp_fast_min && w <= exp_fast_max)) {
    return false;
  }
  const double a = exp_kernel(w, static_cast<double>(y) * base.log.tail);
  if (!rounds_like_libm(a)) {
    return false;
  }
  result = static_cast<float>(a);
  return true;
}

inline float pow_as_float(const LogOfBase &base, float y) {
  float result;
  return try_pow_as_float(base, y, result) ? result : float_pow(base.base, y);
}

inline float pow_as_float(float x, float y) { return pow_as_float(log_of_base(x), y); }

}  // namespace vornel

#endif
