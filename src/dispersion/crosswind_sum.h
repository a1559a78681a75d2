// The crosswind share of a Gaussian plume of spread sigma_y that falls on an
// element's crosswind projection.  The projection's density is a trapezoid,
// taken as five pieces between six crosswind points y0 ... y5 measured
// from the receptor, from one edge of the projection across to the other,
// weighted 0.25, 0.75, 1, 0.75, 0.25.
//
// The formulas are templates over the float type F (and D, its double), so
// that the scalar evaluation (float, double) and the evaluation in lanes
// (lanes::Float, lanes::Double) share one text (see numerics/scalar_lanes.h);
// code that uses them in lanes includes numerics/lanes.h before this header.
#ifndef VORNEL_DISPERSION_CROSSWIND_SUM_H
#define VORNEL_DISPERSION_CROSSWIND_SUM_H

#include "numerics/scalar_lanes.h"

namespace vornel {

// Weights of the five pieces, outer to outer.
inline constexpr float subelement_weights[5] = {0.25f, 0.75f, 1.0f, 0.75f, 0.25f};

// The six crosswind points from the projection's half-extent (y0 is its
// edge, offset from the receptor), its plateau and the step of each taper.
template <class F>
[[gnu::always_inline]] inline void crosswind_points(F half_extent, F offset, F plateau_half_width,
                                                    F taper_step, F (&y)[6]) {
  y[0] = half_extent + offset;
  y[1] = y[0] - taper_step;
  y[2] = y[1] - taper_step;
  y[3] = y[2] - (plateau_half_width + plateau_half_width);
  y[4] = y[3] - taper_step;
  y[5] = y[4] - taper_step;
}

// Whether all six points lie farther than `limit` from the receptor and on
// one side of it (by sign bit), so that no piece holds the Gaussian's middle.
template <class F>
[[gnu::always_inline]] inline auto beyond_on_one_side(const F y[6], F limit) {
  using namespace lanes;
  auto beyond = abs(y[0]) > limit;
  auto any_sign = sign_bit(y[0]);
  auto every_sign = any_sign;
  for (int k = 1; k < 6; ++k) {
    beyond = beyond & (abs(y[k]) > limit);
    any_sign = any_sign | sign_bit(y[k]);
    every_sign = every_sign & sign_bit(y[k]);
  }
  return and_not(beyond, mask_xor(any_sign, every_sign));
}

// The distance of a crosswind point from the receptor in spreads, |y| /
// sigma_y, whose tail probability the point has.
template <class F>
[[gnu::always_inline]] inline F spreads_across(F y, F sigma_y) {
  using namespace lanes;
  return abs(y / sigma_y);
}

// Share of the Gaussian beyond |y| / sigma_y; exactly 0 beyond 5 spreads.
double crosswind_tail(float y, float sigma_y);

// The sum of crosswind_sum from the points y and their tail probabilities p.
template <class F, class D>
[[gnu::always_inline]] inline D crosswind_pieces(const F y[6], const D p[6], F element_strength) {
  using namespace lanes;
  const D strength = widen(element_strength);
  D sum = D{};
  for (int k = 0; k < 5; ++k) {
    const auto different_sides = widen(mask_xor(sign_bit(y[k]), sign_bit(y[k + 1])));
    const D piece = select(different_sides, (1.0 - p[k]) - p[k + 1], abs(p[k + 1] - p[k]));
    sum = sum + (piece * strength) * static_cast<double>(subelement_weights[k]);
  }
  return sum;
}

// Sum of the five pieces, each times element_strength and its weight, in
// double.  A piece whose two points lie on different sides of the receptor
// (by sign bit, so +0 is on the positive side and -0 on the negative) holds
// the middle of the Gaussian: 1 - p(y_k) - p(y_k+1).
double crosswind_sum(const float y[6], float sigma_y, float element_strength);

}  // namespace vornel

#endif
