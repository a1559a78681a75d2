// The comparison dividend / divisor >= bound of float values, for a fixed
// dividend and bound, decided by a threshold on the divisor.
//
// For a dividend >= 0 the rounded quotient is non-increasing in the divisor
// over [+0, +infinity]: the exact quotient is, and rounding to nearest keeps
// order.  (A dividend of +infinity gives +infinity for every finite divisor
// and not a number for an infinite one, which keeps the order of the
// comparison's outcomes.)  So the divisors d >= 0 with dividend / d >= bound
// are all d from +0 up to some largest float d_max.  Finding d_max once, by
// bisection on the bits of the non-negative floats with the division itself,
// turns every later comparison into d <= d_max, exactly.
#ifndef VORNEL_NUMERICS_QUOTIENT_THRESHOLD_H
#define VORNEL_NUMERICS_QUOTIENT_THRESHOLD_H

namespace vornel {

// The largest float d in [+0, +infinity] with dividend / d >= bound, for a
// dividend that is not negative; not a number when there is none, so that
// d <= d_max is false for every d (as it is for a divisor that is not a
// number).
float quotient_threshold(float dividend, float bound);

}  // namespace vornel

#endif
