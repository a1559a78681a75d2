// The parts of an element's vertical term: deposition at the ground,
// settling, and the source with its images in the ground and the mixing lid.
//
// The formulas are templates over the float type F, so that the scalar
// evaluation (element_vertical_term.cpp, F = float) and the evaluation in
// lanes (element_lanes.cpp, F = lanes::Float) share one text; truth values
// are bool in the one and lane masks in the other (see
// numerics/scalar_lanes.h).  The exponentials between the parts, and the
// early exits of the scalar evaluation where a part decides that the element
// adds nothing, stay with each caller: the scalar one returns, the lanes
// clear the lane and mark its exponentials as not needed.  Code that uses
// the templates in lanes includes numerics/lanes.h before this header.
#ifndef VORNEL_DISPERSION_VERTICAL_TERMS_H
#define VORNEL_DISPERSION_VERTICAL_TERMS_H

#include <cmath>

#include "dispersion/evaluate_element.h"
#include "numerics/scalar_lanes.h"
#include "setup/model_constants.h"

namespace vornel {

inline constexpr float sqrt_2 = 1.4142135f;     // 0x3FB504F3
inline constexpr float sqrt_2_pi = 2.5066283f;  // 0x40206C99
inline constexpr float image_cut_off = -44.0f;  // 0xC2300000
// An image sum can close at index k only if 2k|mixing_height| exceeds
// the larger uncut height by this many vertical spreads: sqrt(88) = 9.3808,
// beyond which an image term is cut off, less margins for the roundings
// (see image_sum_may_close below).
inline constexpr double closing_spreads = 9.37;
// 2^25: twice the last index a float image counter reaches (2^24).
inline constexpr double twice_last_image_index = 33554432.0;

// The eddy diffusivity the deposition and settling terms use.
template <class F>
[[gnu::always_inline]] inline F vertical_diffusivity(float wind_speed, F sigma_z,
                                                     F effective_distance) {
  return ((sigma_z * sigma_z) * wind_speed) / (effective_distance + effective_distance);
}

// Deposition: D = sqrt(2 pi) q exp(q h + q^2 / 2) erfc((q + h) / sqrt 2), q
// the deposition ratio and h = height_sum / sigma_z, with erfc by the
// three-term approximation of Abramowitz and Stegun, formula 7.1.25 (error
// below 2.5e-5).  In three parts: the argument (q + h) / sqrt 2, beyond
// whose cut-off the element adds nothing; the two exponents; and D from the
// argument and the two exponentials, at most 2.
template <class F>
[[gnu::always_inline]] inline F deposition_argument(float net_deposition_velocity, F sigma_z,
                                                    F vertical_diffusivity, F height_sum) {
  return (net_deposition_velocity * sigma_z) / (vertical_diffusivity * sqrt_2) +
         height_sum / (sqrt_2 * sigma_z);
}

template <class F>
struct DepositionExponents {
  F erfc_exponent;
  F growth_exponent;
};

template <class F>
[[gnu::always_inline]] inline DepositionExponents<F> deposition_exponents(
    float net_deposition_velocity, F sigma_z, F vertical_diffusivity, F height_sum, F argument) {
  const F ratio = (net_deposition_velocity * sigma_z) / vertical_diffusivity;
  return {-(argument * argument),
          (net_deposition_velocity * height_sum) / vertical_diffusivity + (ratio * ratio) * 0.5f};
}

template <class F>
[[gnu::always_inline]] inline F deposition_correction(float net_deposition_velocity, F sigma_z,
                                                      F vertical_diffusivity, F argument,
                                                      F erfc_exponential, F growth_exponential) {
  using namespace lanes;
  const F tau = 1.0f / (0.47047f * argument + 1.0f);  // 0x3EF0E172
  const F tau2 = tau * tau;
  const F tau3 = tau * tau2;
  const F poly = (tau * 0.3480242f - tau2 * 0.0958798f) +  // 0x3EB2303A 0x3DC45CA1
                 tau3 * 0.7478556f;                        // 0x3F3F7377
  const F d = ((poly * erfc_exponential) *
               (growth_exponential * ((net_deposition_velocity * sqrt_2_pi) * sigma_z))) /
              vertical_diffusivity;
  return select(d > 2.0f, F{} + 2.0f, d);
}

// Deposition correction, at most 2 and 0 without deposition.  Returns false
// when the deposition argument exceeds 5: the element then adds nothing.
bool deposition_term(float net_deposition_velocity, float sigma_z, float vertical_diffusivity,
                     float height_sum, float &term);

// The exponent of the settling factor, the multiplier of the horizontal
// term for gravitational settling.
template <class F>
[[gnu::always_inline]] inline F settling_exponent(float settling_velocity, F sigma_z,
                                                  F vertical_diffusivity, F height_difference) {
  const F w = (settling_velocity * sigma_z) / vertical_diffusivity;
  return -((settling_velocity * height_difference) /
           (vertical_diffusivity + vertical_diffusivity)) -
         (w * w) * 0.125f;
}

// Multiplier of the horizontal term for gravitational settling.
float settling_factor(float settling_velocity, float sigma_z, float vertical_diffusivity,
                      float height_difference);

// The exponent -x^2 / 2 of an image term, x = offset / sigma_z; the term is
// exactly 0 where the exponent is below image_cut_off.
template <class F>
[[gnu::always_inline]] inline F image_exponent(F offset, F sigma_z) {
  const F x = offset / sigma_z;
  return -((x * x) * 0.5f);
}

// exp(-x^2 / 2) for x = offset / sigma_z, exactly 0 where the exponent is
// below -44.
float image_term(float offset, float sigma_z);

// Whether the sum may still close within the indices a float counts
// (up to 2^24), from the index-0 terms a and b of the two heights.  Past
// index 0 at least one of the two heights h has a term that is not cut off.
// Its images at k and -k lie at h + m and h - m, with m = 2k|mixing_height|;
// the one nearer zero is closer than h itself (so not cut off either) unless
// m > 2|h|, and it is cut off only beyond sqrt(88) = 9.3808 spreads, so the
// sum can close at k only if m > |h| + 9.3808 sigma_z.  With margins for
// the float roundings of m, of the offset and of the quotient (9.37 and the
// factor 1 + 2^-20), a sum that fails this even at k = 2^24 cannot close,
// and is refused before any image.  (No NaN reaches here: a NaN term closes
// the sum first.)
template <class F>
[[gnu::always_inline]] inline auto image_sum_may_close(float mixing_height, F sigma_z, F height_sum,
                                                       F height_difference, F a, F b) {
  using namespace lanes;
  const F uncut_sum = select(a != 0.0f, abs(height_sum), F{});
  const F uncut_difference = select(b != 0.0f, abs(height_difference), F{});
  const F uncut = select(uncut_sum >= uncut_difference, uncut_sum, uncut_difference);
  const double farthest_image =
      twice_last_image_index * (1.0 + 0x1p-20) * std::fabs(static_cast<double>(mixing_height));
  return narrow_mask(closing_spreads * widen(sigma_z) + widen(uncut) < farthest_image);
}

// Sum over the source and its images, indices 0, 1, -1, 2, -2, ..., until
// both index-0 terms, or all four terms of k and -k, are cut off, or a term
// is not a number.  Clears `adds` where the sum cannot close before the
// float image counter stops counting at 2^24; the sum of such an element has
// no meaning.  `image_terms(offset_a, offset_b, sigma_z, a, b)` gives the
// image terms of the two offsets of an index.  In lanes the sum runs
// until its last lane has stopped, each lane's sum frozen from its own stop
// on; a lane whose `adds` is clear on entry does not sum at all.
template <class F, class Mask, class ImageTerms>
[[gnu::always_inline]] inline F image_sum(const CallTerms &call, F sigma_z, F height_sum,
                                          F height_difference, Mask &adds,
                                          ImageTerms &&image_terms) {
  using namespace lanes;
  F sum = F{};
  F n = F{};
  F held_pair = F{};
  Mask summing = adds;
  for (;;) {
    const F m = (n + n) * call.mixing_height;
    F a, b;
    image_terms(height_sum + m, m + height_difference, sigma_z, a, b);
    sum = select(summing, (sum + a) + b, sum);
    if (call.unlimited_mixing) return sum;
    const F pair = a + b;
    const Mask closes = is_nan(pair) | (((held_pair + pair) == 0.0f) & (n <= 0.0f));
    Mask refused = Mask{};
    if (any(and_not(summing, closes) & (n == 0.0f)))
      refused = and_not(n == 0.0f, image_sum_may_close(call.mixing_height, sigma_z, height_sum,
                                                       height_difference, a, b));
    const Mask positive = n > 0.0f;
    const F next = abs(n) + 1.0f;
    refused |= and_not(next == abs(n), positive);  // the counter has stopped at 2^24
    refused &= and_not(summing, closes);
    adds = and_not(adds, refused);
    summing = and_not(summing, closes | refused);
    if (!any(summing)) return sum;
    held_pair = select(positive, pair, F{});
    n = select(positive, -n, next);
  }
}

// Sum over the source and its images; false when the sum cannot close.
bool reflection_sum(const CallTerms &call, float sigma_z, float height_sum, float height_difference,
                    float &sum);

}  // namespace vornel

#endif
