// The crosswind share of a Gaussian plume over an element's trapezoidal
// crosswind projection, as five pieces weighted 0.25, 0.75, 1, 0.75, 0.25.
#include "dispersion/crosswind_sum.h"

#include "dispersion/tail_probability.h"
#include "numerics/exp_as_float.h"
#include "setup/model_constants.h"

namespace vornel {

double crosswind_tail(float y, float sigma_y) {
  const float r = spreads_across(y, sigma_y);
  return r > tail_cut_off
             ? 0.0
             : static_cast<double>(tail_probability(r, exp_as_float(tail_exponent(r))));
}

double crosswind_sum(const float y[6], float sigma_y, float element_strength) {
  double p[6];
  for (int k = 0; k < 6; ++k) p[k] = crosswind_tail(y[k], sigma_y);
  return crosswind_pieces(y, p, element_strength);
}

}  // namespace vornel
