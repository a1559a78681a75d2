// Single-precision elementary functions of the library.
//
// Every float function is the double-precision function of the widened
// argument(s), rounded once to float; the arc tangent goes through long double
// (x87 extended precision on x86-64) and is rounded once to float.  The float
// square root is the correctly rounded IEEE root.  These are the definitions
// the results are fixed against; faster forms elsewhere must equal them bit
// for bit.
#ifndef VORNEL_NUMERICS_SINGLE_PRECISION_H
#define VORNEL_NUMERICS_SINGLE_PRECISION_H

#include <cmath>

namespace vornel {

inline float float_pow(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
inline float float_log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
inline float float_exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
inline float float_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float float_sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float float_tan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
inline float float_atan(float x) {
  return static_cast<float>(std::atan(static_cast<long double>(x)));
}
inline float float_sqrt(float x) { return std::sqrt(x); }

}  // namespace vornel

#endif
