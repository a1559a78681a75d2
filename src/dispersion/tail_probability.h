// Upper tail of the standard normal distribution, Q(r) for r >= 0, by the
// approximation of Abramowitz and Stegun, formula 26.2.17 (absolute error
// below 7.5e-8 with the full coefficients), with the coefficients shortened
// to four or five digits and evaluated in single precision.
//
// The formulas are templates so that the scalar evaluation (F = float) and
// the evaluation in lanes (F = lanes::Float) share one text: each lane then
// performs exactly the scalar operations.
#ifndef VORNEL_DISPERSION_TAIL_PROBABILITY_H
#define VORNEL_DISPERSION_TAIL_PROBABILITY_H

#include "numerics/single_precision.h"

namespace vornel {

// The exponent of the Gaussian density at r.
template <class F>
[[gnu::always_inline]] inline F tail_exponent(F r) {
  return (r * r) * -0.5f;
}

// Q(r), given e = float_exp(tail_exponent(r)).
template <class F>
[[gnu::always_inline]] inline F tail_probability(F r, F e) {
  const F tau = 1.0f / (0.23164f * r + 1.0f);  // 0x3E6D3309
  const F tau2 = tau * tau;
  const F tau3 = tau * tau2;
  const F tau4 = tau2 * tau2;
  const F tau5 = tau2 * tau3;
  const F poly =
      (((tau * 0.3194f - tau2 * 0.3566f) + tau3 * 1.7815f) -  // 0x3EA38866 0x3EB69446 0x3FE40831
       tau4 * 1.8213f) +                                      // 0x3FE9205C
      tau5 * 1.3303f;                                         // 0x3FAA4745
  return (e * 0.3989f) * poly;                                // 0x3ECC3C9F
}

inline float tail_probability(float r) { return tail_probability(r, float_exp(tail_exponent(r))); }

}  // namespace vornel

#endif
