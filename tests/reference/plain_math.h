// plain_math.h - the single-precision elementary functions of the plain form.
//
// Each float function is the double-precision function of the widened
// argument(s), rounded once to float; the arc tangent is the extended
// precision function rounded once to float.  They are written out here, not
// taken from <cmath>'s float overloads, so that the plain form never depends
// on how a math library implements its float functions.
#ifndef VORNEL_PLAIN_MATH_H
#define VORNEL_PLAIN_MATH_H

#include <cmath>

namespace vornel_plain {

inline float pow_f(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
inline float log_f(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
inline float exp_f(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
inline float cos_f(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float sin_f(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float tan_f(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
inline float atan_f(float x) { return static_cast<float>(std::atan(static_cast<long double>(x))); }
// Correctly rounded float square root.
inline float sqrt_f(float x) { return std::sqrt(x); }

}  // namespace vornel_plain

#endif
