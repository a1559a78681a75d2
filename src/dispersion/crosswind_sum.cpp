// The crosswind share of a Gaussian plume over an element's trapezoidal
// crosswind projection, as five pieces weighted 0.25, 0.75, 1, 0.75, 0.25.
#include "dispersion/crosswind_sum.h"

#include <cmath>

#include "dispersion/tail_probability.h"
#include "numerics/exp_as_float.h"
#include "setup/model_constants.h"

namespace vornel {

double crosswind_tail(float y, float sigma_y) {
  const float r = std::fabs(y / sigma_y);
  return r > tail_cut_off ? 0.0
                          : static_cast<double>(tail_probability(r, exp_as_float(tail_exponent(r))));
}

double crosswind_sum(const float y[6], float sigma_y, float element_strength) {
  double p[6];
  for (int k = 0; k < 6; ++k) p[k] = crosswind_tail(y[k], sigma_y);
  double sum = 0.0;
  for (int k = 0; k < 5; ++k) {
    const bool different_sides = std::signbit(y[k]) != std::signbit(y[k + 1]);
    const double piece = different_sides ? (1.0 - p[k]) - p[k + 1] : std::fabs(p[k + 1] - p[k]);
    sum = sum + (piece * static_cast<double>(element_strength)) *
                    static_cast<double>(subelement_weights[k]);
  }
  return sum;
}

}  // namespace vornel
