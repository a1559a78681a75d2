/*
 * scalar_lanes.h - the lane operations of lanes.h for a single float or
 * double, so that a formula written once as a template over the float type
 * runs both as the scalar evaluation (F = float, D = double) and in lanes
 * (F = lanes::Float, D = lanes::Double).
 *
 * Each is the plain scalar operation: select is the conditional operator,
 * widen and narrow the conversions, narrow_mask the identity on a truth
 * value.  They live in the namespace of the lane operations, so that a
 * template that says `using namespace lanes;` finds both forms.
 */
#ifndef VORNEL_NUMERICS_SCALAR_LANES_H
#define VORNEL_NUMERICS_SCALAR_LANES_H

#include <cmath>

namespace vornel::lanes {

[[gnu::always_inline]] inline float select(bool mask, float a, float b) { return mask ? a : b; }
[[gnu::always_inline]] inline double select(bool mask, double a, double b) { return mask ? a : b; }
[[gnu::always_inline]] inline double widen(float x) { return static_cast<double>(x); }
[[gnu::always_inline]] inline float narrow(double x) { return static_cast<float>(x); }
[[gnu::always_inline]] inline bool narrow_mask(bool mask) { return mask; }
[[gnu::always_inline]] inline float abs(float x) { return std::fabs(x); }
[[gnu::always_inline]] inline double sqrt(double x) { return std::sqrt(x); }

}  // namespace vornel::lanes

#endif
