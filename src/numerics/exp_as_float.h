/*
 * exp_as_float.h - the float exponential (float)exp((double)x), equal in
 * every bit to the math library's double exp of the widened argument
 * rounded to float, for every float x.
 *
 * Method: e^x in double from exp_kernel (relative error below 1266 * 2^-53),
 * rounded to float when it lies safely away from every float midpoint, so
 * that the library's double result rounds to the same float (the proof is
 * at the top of exp_kernel.h).  Otherwise, and for every x outside
 * [-87.33, 88.72] (NaN, infinities, overflow, float results that are
 * subnormal or zero), the library itself is called.  4153 of the 2.24e9
 * floats in range (1.9e-6) take the library path.
 *
 * Fast range (float bits): -87.33 0xC2AEA8F6, e^-87.33 > 2^-126 (smallest
 * normal float); 88.72 0x42B170A4, e^88.72 < FLT_MAX.
 */
#ifndef VORNEL_NUMERICS_EXP_AS_FLOAT_H
#define VORNEL_NUMERICS_EXP_AS_FLOAT_H

#include "numerics/exp_kernel.h"
#include "numerics/single_precision.h"

namespace vornel {

inline constexpr float exp_fast_min = -87.33f;
inline constexpr float exp_fast_max = 88.72f;

// Sets result and returns true when the fast path decides the float.
inline bool try_exp_as_float(float x, float &result) {
  if (!(x >= exp_fast_min && x <= exp_fast_max)) {
    return false;
  }
  const double a = exp_kernel(static_cast<double>(x));
  if (!rounds_like_libm(a)) {
    return false;
  }
  result = static_cast<float>(a);
  return true;
}

inline float exp_as_float(float x) {
  float result;
  return try_exp_as_float(x, result) ? result : float_exp(x);
}

}  // namespace vornel

#endif
