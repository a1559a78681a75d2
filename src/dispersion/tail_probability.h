// Upper tail of the standard normal distribution, Q(r) for r >= 0, by the
// approximation of Abramowitz and Stegun, formula 26.2.17 (absolute error
// below 7.5e-8 with the full coefficients), with the coefficients shortened
// to four or five digits and evaluated in single precision.
#ifndef VORNEL_DISPERSION_TAIL_PROBABILITY_H
#define VORNEL_DISPERSION_TAIL_PROBABILITY_H

#include "numerics/single_precision.h"

namespace vornel {

// The exponent of the Gaussian density at r.
inline float tail_exponent(float r) { return (r * r) * -0.5f; }

// Q(r), given e = float_exp(tail_exponent(r)).
inline float tail_probability(float r, float e) {
  const float tau = 1.0f / (0.23164f * r + 1.0f);  // 0x3E6D3309
  const float tau2 = tau * tau;
  const float tau3 = tau * tau2;
  const float tau4 = tau2 * tau2;
  const float tau5 = tau2 * tau3;
  const float poly = (((tau * 0.3194f - tau2 * 0.3566f) + tau3 * 1.7815f) -  // 0x3EA38866 0x3EB69446 0x3FE40831
                      tau4 * 1.8213f) +                                      // 0x3FE9205C
                     tau5 * 1.3303f;                                         // 0x3FAA4745
  return (e * 0.3989f) * poly;  // 0x3ECC3C9F
}

inline float tail_probability(float r) { return tail_probability(r, float_exp(tail_exponent(r))); }

}  // namespace vornel

#endif
