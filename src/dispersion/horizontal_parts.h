// Parts of an element's horizontal term, shared by its evaluation and by the
// proof that an element adds nothing (zero_contribution.h): the crosswind
// offset of the element's centre, its crosswind projection, the element's
// strength and effective distance, its spreads, the horizontal factor and
// the depressed-section adjustment.
//
// Templates over the float type F and the double type D, so that the scalar
// evaluation (float, double) and the evaluation in lanes (lanes::Float,
// lanes::Double) share one text; where the scalar code would branch on a
// value, both sides are computed and select picks one, which gives the
// scalar bits as well (see numerics/scalar_lanes.h).  The lane types are
// built-in vectors, which argument-dependent lookup never finds: code that
// uses the templates in lanes includes numerics/lanes.h before this header.
#ifndef VORNEL_DISPERSION_HORIZONTAL_PARTS_H
#define VORNEL_DISPERSION_HORIZONTAL_PARTS_H

#include "dispersion/evaluate_element.h"
#include "numerics/scalar_lanes.h"
#include "setup/model_constants.h"

namespace vornel {

// Distance across the wind from the receptor to the element's centre, from
// the centre's distance along the link and the receptor's signed distance
// from the link's line (their squares summed in double) less the distance
// along the wind; 0 where the downwind distance is the larger.
template <class F, class D>
[[gnu::always_inline]] inline F crosswind_offset(F element_centre, D signed_distance,
                                                 F downwind_distance) {
  using namespace lanes;
  const D s2 = widen(element_centre * element_centre) + signed_distance * signed_distance;
  const D d2 = widen(downwind_distance * downwind_distance);
  return select(narrow_mask(d2 > s2), F{}, narrow(sqrt(s2 - d2)));
}

// The element's crosswind projection: hl sin(theta) + hw cos(theta) with a
// flat middle of half-width |hl sin(theta) - hw cos(theta)|, and the step of
// each of its tapers.
template <class F>
struct CrosswindProjection {
  F half_extent;
  F plateau_half_width;
  F taper_step;
};

template <class F>
[[gnu::always_inline]] inline CrosswindProjection<F> crosswind_projection(const LinkTerms &link,
                                                                          F half_length) {
  using namespace lanes;
  const F half_extent =
      link.half_width_over_cos + (half_length - link.half_width_times_tan) * link.sin_angle;
  const F plateau_half_width = abs((half_length - link.half_width_over_tan) * link.sin_angle);
  return {half_extent, plateau_half_width, (half_extent - plateau_half_width) * 0.5f};
}

// The element's source strength and the distance its spreads are taken at:
// within the element's depth only the part upwind of the receptor counts,
// at half its length.
template <class F>
struct ElementReach {
  F element_strength;
  F effective_distance;
};

template <class F>
[[gnu::always_inline]] inline ElementReach<F> element_reach(const LinkTerms &link, F depth,
                                                            F downwind_distance) {
  using namespace lanes;
  const F strength = (link.source_strength * depth) / link.half_width;
  const auto within = downwind_distance < depth;
  const F upwind_part = downwind_distance + depth;
  return {select(within, (strength * upwind_part) / (depth + depth), strength),
          select(within, upwind_part * 0.5f, downwind_distance)};
}

// The element's vertical and crosswind spreads, from the powers of its
// effective distance with the link's and the call's exponents.
template <class F>
struct Spreads {
  F sigma_z;
  F sigma_y;
};

template <class F>
[[gnu::always_inline]] inline Spreads<F> spreads(const CallTerms &call, const LinkTerms &link,
                                                 F sigma_z_power, F sigma_y_power) {
  return {link.sigma_z_coefficient * sigma_z_power, call.sigma_y_coefficient * sigma_y_power};
}

// The horizontal factor before the depressed-section adjustment: the
// crosswind sum (in double) times the vertical normalisation over u sigma_z.
template <class F, class D>
[[gnu::always_inline]] inline F unadjusted_horizontal_factor(const CallTerms &call, F sigma_z,
                                                             D crosswind_sum) {
  using namespace lanes;
  const F vertical_scale = vertical_normalisation / (call.wind_speed * sigma_z);
  return narrow(widen(vertical_scale) * crosswind_sum);
}

// Near a depressed section the horizontal factor is raised by the depression
// factor, falling linearly to 1 at half_width + 3|link_height| from the line;
// `distance` is the receptor's from the line, in double.
template <class F, class D>
[[gnu::always_inline]] inline F depressed_section_adjustment(const LinkTerms &link, D distance,
                                                             F horizontal_factor) {
  using namespace lanes;
  if (!link.depressed) return horizontal_factor;
  const auto applies = narrow_mask(distance < static_cast<double>(link.depressed_reach));
  const auto full = narrow_mask(distance <= static_cast<double>(link.half_width));
  const D factor = static_cast<double>(link.depression_factor) -
                   (static_cast<double>(link.depression_excess) *
                    (distance - static_cast<double>(link.half_width))) /
                       static_cast<double>(link.depression_span);
  const F partial = narrow(widen(horizontal_factor) * factor);
  return select(applies, select(full, horizontal_factor * link.depression_factor, partial),
                horizontal_factor);
}

}  // namespace vornel

#endif
