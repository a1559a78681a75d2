// Vertical half of the element evaluation and the addition into the matrix.
//
// The vertical term sums the Gaussian terms of the line source and of its
// images in the ground and in the mixing lid, less a deposition correction
// at the ground; a settling correction multiplies the horizontal term.
#include <cmath>

#include "dispersion/evaluate_element.h"
#include "dispersion/vertical_terms.h"
#include "numerics/exp_as_float.h"
#include "setup/model_constants.h"

namespace vornel {

// D = sqrt(2 pi) q exp(q h + q^2 / 2) erfc((q + h) / sqrt 2), q the deposition
// ratio and h = height_sum / sigma_z, with erfc by the three-term
// approximation of Abramowitz and Stegun, formula 7.1.25 (error below 2.5e-5).
// Returns false when the deposition argument exceeds 5: the element adds
// nothing.
bool deposition_term(float net_deposition_velocity, float sigma_z,
                     float vertical_diffusivity, float height_sum, float &term) {
  if (net_deposition_velocity == 0.0f) {
    term = 0.0f;
    return true;
  }
  const float argument = (net_deposition_velocity * sigma_z) / (vertical_diffusivity * sqrt_2) +
                         height_sum / (sqrt_2 * sigma_z);
  if (argument > deposition_cut_off) return false;
  const float ratio = (net_deposition_velocity * sigma_z) / vertical_diffusivity;
  const float tau = 1.0f / (0.47047f * argument + 1.0f);  // 0x3EF0E172
  const float tau2 = tau * tau;
  const float tau3 = tau * tau2;
  const float e1 = exp_as_float(-(argument * argument));
  const float e2 = exp_as_float((net_deposition_velocity * height_sum) / vertical_diffusivity +
                             (ratio * ratio) * 0.5f);
  const float poly = (tau * 0.3480242f - tau2 * 0.0958798f) +  // 0x3EB2303A 0x3DC45CA1
                     tau3 * 0.7478556f;                        // 0x3F3F7377
  const float d = ((poly * e1) * (e2 * ((net_deposition_velocity * sqrt_2_pi) * sigma_z))) /
                  vertical_diffusivity;
  term = d > 2.0f ? 2.0f : d;
  return true;
}

float settling_factor(float settling_velocity, float sigma_z, float vertical_diffusivity,
                      float height_difference) {
  const float w = (settling_velocity * sigma_z) / vertical_diffusivity;
  return exp_as_float(-((settling_velocity * height_difference) /
                     (vertical_diffusivity + vertical_diffusivity)) -
                   (w * w) * 0.125f);
}

// exp(-x^2 / 2) for x = offset / sigma_z, exactly 0 below the cut-off.
float image_term(float offset, float sigma_z) {
  const float x = offset / sigma_z;
  const float exponent = -((x * x) * 0.5f);
  return exponent < image_cut_off ? 0.0f : exp_as_float(exponent);
}

// Whether the series may still close within the indices a float counts
// (up to 2^24).  Past index 0 at least one of the two heights h has a term
// that is not cut off.  Its images at k and -k lie at h + m and h - m, with
// m = 2k|mixing_height|; the one nearer zero is closer than h itself (so not
// cut off either) unless m > 2|h|, and it is cut off only beyond
// sqrt(88) = 9.3808 spreads, so the series can close at k only if
// m > |h| + 9.3808 sigma_z.  With margins for the float roundings of m, of the
// offset and of the quotient (9.37 and the factor 1 + 2^-20), a series that
// fails this even at k = 2^24 cannot close, and is refused before any image.
bool image_series_may_close(float mixing_height, float sigma_z, float uncut_height) {
  const double farthest_image =
      twice_last_image_index * (1.0 + 0x1p-20) * std::fabs(static_cast<double>(mixing_height));
  return farthest_image >
         closing_spreads * static_cast<double>(sigma_z) + std::fabs(static_cast<double>(uncut_height));
}

// Sum over the source and its images, indices 0, 1, -1, 2, -2, ..., until
// both index-0 terms, or all four terms of k and -k, are cut off, or a term
// is not a number.  Returns false, having added nothing, when the series
// cannot close before the float image counter stops counting at 2^24.
bool reflection_sum(const CallTerms &call, float sigma_z, float height_sum,
                    float height_difference, float &sum) {
  sum = 0.0f;
  float n = 0.0f;
  float held_pair = 0.0f;
  for (;;) {
    const float m = (n + n) * call.mixing_height;
    const float a = image_term(height_sum + m, sigma_z);
    const float b = image_term(m + height_difference, sigma_z);
    sum = (sum + a) + b;
    if (call.unlimited_mixing) return true;
    const float pair = a + b;
    if (std::isnan(pair)) return true;
    if (held_pair + pair == 0.0f && n <= 0.0f) return true;
    if (n == 0.0f) {
      const float uncut_height = std::fmax(a != 0.0f ? std::fabs(height_sum) : 0.0f,
                                           b != 0.0f ? std::fabs(height_difference) : 0.0f);
      if (!image_series_may_close(call.mixing_height, sigma_z, uncut_height)) return false;
    }
    if (n > 0.0f) {
      held_pair = pair;
      n = -n;
    } else {
      held_pair = 0.0f;
      const float next = std::fabs(n) + 1.0f;
      if (next == std::fabs(n)) return false;  // the counter has stopped at 2^24
      n = next;
    }
  }
}

ElementOutcome element_vertical_term(const CallTerms &call, const PairTerms &pair,
                                     const HorizontalTerm &term) {
  const float sigma_z = term.sigma_z;
  const float vertical_diffusivity =
      ((sigma_z * sigma_z) * call.wind_speed) / (term.effective_distance + term.effective_distance);

  float deposition;
  if (!deposition_term(call.net_deposition_velocity, sigma_z, vertical_diffusivity,
                       pair.height_sum, deposition))
    return ElementOutcome::nothing_added_go_on;

  float horizontal_factor = term.horizontal_factor;
  if (call.settling_velocity != 0.0f)
    horizontal_factor = settling_factor(call.settling_velocity, sigma_z, vertical_diffusivity,
                                        pair.height_difference) *
                        horizontal_factor;

  float images;
  if (!reflection_sum(call, sigma_z, pair.height_sum, pair.height_difference, images))
    return ElementOutcome::nothing_added_go_on;

  *pair.cell = ((images - deposition) * horizontal_factor) + *pair.cell;
  return ElementOutcome::added;
}

}  // namespace vornel
