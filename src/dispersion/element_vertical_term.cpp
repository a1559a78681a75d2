// Vertical half of the element evaluation and the addition into the matrix.
//
// The vertical term sums the Gaussian terms of the line source and of its
// images in the ground and in the mixing lid, less a deposition correction
// at the ground; a settling correction multiplies the horizontal term.  The
// formulas are the templates of vertical_terms.h, shared with the lanes.
#include <cmath>

#include "dispersion/evaluate_element.h"
#include "dispersion/vertical_terms.h"
#include "numerics/exp_as_float.h"
#include "setup/model_constants.h"

namespace vornel {

bool deposition_term(float net_deposition_velocity, float sigma_z, float vertical_diffusivity,
                     float height_sum, float &term) {
  if (net_deposition_velocity == 0.0f) {
    term = 0.0f;
    return true;
  }
  const float argument =
      deposition_argument(net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum);
  if (argument > deposition_cut_off) return false;
  const DepositionExponents<float> exponents = deposition_exponents(
      net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum, argument);
  term = deposition_correction(net_deposition_velocity, sigma_z, vertical_diffusivity, argument,
                               exp_as_float(exponents.erfc_exponent),
                               exp_as_float(exponents.growth_exponent));
  return true;
}

float settling_factor(float settling_velocity, float sigma_z, float vertical_diffusivity,
                      float height_difference) {
  return exp_as_float(
      settling_exponent(settling_velocity, sigma_z, vertical_diffusivity, height_difference));
}

float image_term(float offset, float sigma_z) {
  const float exponent = image_exponent(offset, sigma_z);
  return exponent < image_cut_off ? 0.0f : exp_as_float(exponent);
}

bool reflection_sum(const CallTerms &call, float sigma_z, float height_sum, float height_difference,
                    float &sum) {
  bool adds = true;
  sum = image_sum(call, sigma_z, height_sum, height_difference, adds,
                  [](float offset_a, float offset_b, float sigma_z, float &a, float &b) {
                    a = image_term(offset_a, sigma_z);
                    b = image_term(offset_b, sigma_z);
                  });
  return adds;
}

ElementOutcome element_vertical_term(const CallTerms &call, const PairTerms &pair,
                                     const HorizontalTerm &term) {
  const float sigma_z = term.sigma_z;
  const float diffusivity = vertical_diffusivity(call.wind_speed, sigma_z, term.effective_distance);

  float deposition;
  if (!deposition_term(call.net_deposition_velocity, sigma_z, diffusivity, pair.height_sum,
                       deposition))
    return ElementOutcome::nothing_added_go_on;

  float horizontal_factor = term.horizontal_factor;
  if (call.settling_velocity != 0.0f)
    horizontal_factor =
        settling_factor(call.settling_velocity, sigma_z, diffusivity, pair.height_difference) *
        horizontal_factor;

  float images;
  if (!reflection_sum(call, sigma_z, pair.height_sum, pair.height_difference, images))
    return ElementOutcome::nothing_added_go_on;

  *pair.cell = ((images - deposition) * horizontal_factor) + *pair.cell;
  return ElementOutcome::added;
}

}  // namespace vornel
