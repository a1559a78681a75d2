// The parts of an element's vertical term: deposition at the ground,
// settling, and the source with its images in the ground and the mixing lid.
#ifndef VORNEL_DISPERSION_VERTICAL_TERMS_H
#define VORNEL_DISPERSION_VERTICAL_TERMS_H

#include "dispersion/evaluate_element.h"

namespace vornel {

inline constexpr float sqrt_2 = 1.4142135f;     // 0x3FB504F3
inline constexpr float sqrt_2_pi = 2.5066283f;  // 0x40206C99
inline constexpr float image_cut_off = -44.0f;  // 0xC2300000
// An image series can close at index k only if 2k|mixing_height| exceeds
// the larger uncut height by this many vertical spreads: sqrt(88) = 9.3808,
// beyond which an image term is cut off, less margins for the roundings
// (see image_series_may_close in element_vertical_term.cpp).
inline constexpr double closing_spreads = 9.37;
// 2^25: twice the last index a float image counter reaches (2^24).
inline constexpr double twice_last_image_index = 33554432.0;

// Deposition correction, at most 2 and 0 without deposition.  Returns false
// when the deposition argument exceeds 5: the element then adds nothing.
bool deposition_term(float net_deposition_velocity, float sigma_z,
                     float vertical_diffusivity, float height_sum, float &term);

// Multiplier of the horizontal term for gravitational settling.
float settling_factor(float settling_velocity, float sigma_z, float vertical_diffusivity,
                      float height_difference);

// exp(-x^2 / 2) for x = offset / sigma_z, exactly 0 where the exponent is
// below -44.
float image_term(float offset, float sigma_z);

// Whether the image series may close before its float counter stops at
// 2^24, given the larger height whose index-0 term is not cut off; false
// means it certainly cannot.
bool image_series_may_close(float mixing_height, float sigma_z, float uncut_height);

// Sum over the source and its images; false when the series cannot close.
bool reflection_sum(const CallTerms &call, float sigma_z, float height_sum,
                    float height_difference, float &sum);

}  // namespace vornel

#endif
