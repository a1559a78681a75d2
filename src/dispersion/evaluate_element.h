// Evaluation of one element of a link's series as seen from one receptor:
// the horizontal term (where the element lies against the wind, whether it
// reaches the receptor, the crosswind share of a Gaussian over the element's
// trapezoidal crosswind projection) and the vertical term (source and images
// in the ground and the mixing lid, deposition and settling), whose product
// is added into the receptor's matrix cell.
#ifndef VORNEL_DISPERSION_EVALUATE_ELEMENT_H
#define VORNEL_DISPERSION_EVALUATE_ELEMENT_H

#include <cmath>

#include "dispersion/element_outcome.h"
#include "numerics/scalar_lanes.h"
#include "setup/link_setup.h"
#include "setup/call_setup.h"

namespace vornel {

// Fixed for the call.
struct CallTerms {
  float sigma_y_coefficient;
  float sigma_y_exponent;
  float wind_speed;
  float settling_velocity;
  float net_deposition_velocity;
  float mixing_height;
  bool unlimited_mixing;  // mixing_height of 1000 or more
};

// Fixed for one link, for all its receptors and elements.
struct LinkTerms {
  float cos_angle;  // cos, sin and tan of theta, the crossing angle
  float sin_angle;
  float tan_angle;
  // The wind leaves an element through its far end when
  // theta < float_atan(half_width / half_length), exactly when half_length
  // <= through_end_half_length (numerics/atan_threshold.h turns the arc
  // tangent into a bound on the quotient, numerics/quotient_threshold.h the
  // bound on the quotient into one on the divisor).
  float through_end_half_length;
  float half_width;
  // Products and quotients of the half-width and the angle functions that
  // the element formulas use, formed once.
  float half_width_over_sin;  // half_width / sin: the depth through the side
  // No element is deeper along the wind: the larger of the through-end depth
  // at through_end_half_length and the depth through the side.
  float greatest_depth;
  float half_width_over_cos;
  float half_width_times_tan;
  float half_width_over_tan;
  float source_strength;
  float source_height;
  float sigma_z_coefficient;
  float sigma_z_exponent;
  // Depressed-section adjustment of the horizontal term.
  bool depressed;
  float depression_factor;
  float depressed_reach;    // half_width - 3 * link_height
  float depression_excess;  // depression_factor - 1
  float depression_span;    // -(3 * link_height)
};

// Fixed for one receptor and one link.
struct PairTerms {
  double signed_distance;
  double distance;          // |signed_distance|
  float height_sum;         // effective receptor height + source height
  float height_difference;  // effective receptor height - source height
  float *cell;              // the matrix cell of this receptor and link
};

CallTerms call_terms(const CallQuantities &setup, float wind_speed, float settling_velocity,
                     float mixing_height);
LinkTerms link_terms(const LinkQuantities &link, float link_height);

// Where an element lies against the wind and the receptor: what the series
// needs to know whether the element reaches the receptor.
struct ElementPlacement {
  float half_length;
  float element_centre;
  float equivalent_half_length;  // half the element's depth along the wind
  float downwind_distance;       // from the element's centre to the receptor
};

// The formulas below that the receptors of a block share with lanes
// (pair_selection_lanes.cpp) are templates over the float type F and the
// double type D, scalar (float, double) or lanes (lanes::Float,
// lanes::Double), one text for both; where the scalar code would branch,
// both sides are computed and select picks one (see numerics/scalar_lanes.h).
// Code that runs them in lanes includes numerics/lanes.h before this header.

// Half the element's depth along the wind through its centre: the wind
// leaves through the element's far end when theta < atan(half_width /
// half_length), through its side otherwise.
template <class F>
[[gnu::always_inline]] inline F equivalent_half_length(const LinkTerms &link, F half_length) {
  using namespace lanes;
  return select(half_length <= link.through_end_half_length, half_length / link.cos_angle,
                link.half_width_over_sin);
}

// Distance along the wind from a point of the link's axis, `element_centre`
// from the foot, to the receptor.
template <class F, class D>
[[gnu::always_inline]] inline F downwind_distance(const LinkTerms &link, F element_centre,
                                                  D signed_distance) {
  using namespace lanes;
  return narrow((widen(element_centre) + static_cast<double>(link.tan_angle) * signed_distance) *
                static_cast<double>(link.cos_angle));
}

// Inline: it runs for every element the series lays over the link.
inline ElementPlacement place_element(const LinkTerms &link, const PairTerms &pair,
                                      float element_start, float element_end) {
  ElementPlacement placed;
  placed.half_length = std::fabs(element_end - element_start) * 0.5f;
  placed.element_centre = (element_end + element_start) * 0.5f;
  placed.equivalent_half_length = equivalent_half_length(link, placed.half_length);
  placed.downwind_distance = downwind_distance(link, placed.element_centre, pair.signed_distance);
  return placed;
}

// False when the receptor lies upwind of the element's whole depth: the
// element adds nothing, and while laying toward -1 the series ends.
inline bool reaches_receptor(const ElementPlacement &placed) {
  return !(placed.downwind_distance <= -placed.equivalent_half_length);
}

// Bounds over every element the series of a pair lays over
// [along_link_lower, along_link_upper].  Every element starts and ends
// within [lower, upper] (upper >= lower, the link's length being
// non-negative), so in every rounding step, all of them monotone:
//  - its half-length is at most longest_half_length, half of upper - lower,
//    and its depth at most `deepest`: that half-length's through-end depth
//    when the half-length goes through the end, otherwise greatest_depth;
//  - its centre lies in [lower, upper], and with cos > 0 its downwind
//    distance is at most `farthest`, the downwind distance of upper (and at
//    least that of lower).
// Any not-a-number in the bounds makes the tests that use them false.
template <class F>
struct PairReachOf {
  F longest_half_length;
  F deepest;
  F farthest;
};
using PairReach = PairReachOf<float>;

template <class F, class D>
[[gnu::always_inline]] inline PairReachOf<F> pair_reach(const LinkTerms &link, F along_link_lower,
                                                        F along_link_upper, D signed_distance) {
  using namespace lanes;
  PairReachOf<F> reach;
  reach.longest_half_length = (along_link_upper - along_link_lower) * 0.5f;
  reach.deepest =
      select(reach.longest_half_length <= link.through_end_half_length,
             equivalent_half_length(link, reach.longest_half_length), link.greatest_depth);
  reach.farthest = downwind_distance(link, along_link_upper, signed_distance);
  return reach;
}

// True when no element of the pair's series can reach the receptor, so that
// the series may be passed over: the receptor lies upwind of the whole link.
// An element then has downwind distance <= farthest <= -deepest <= -(its
// depth).
template <class F>
[[gnu::always_inline]] inline auto reaches_no_element(const PairReachOf<F> &reach) {
  return reach.farthest <= -reach.deepest;
}

// What the series does after an element that does not reach the receptor.
inline ElementOutcome outcome_of_unreached(float step_direction) {
  return step_direction == -1.0f ? ElementOutcome::end_of_series
                                 : ElementOutcome::nothing_added_go_on;
}

struct HorizontalTerm {
  float horizontal_factor;
  float sigma_z;
  float effective_distance;
};

// The horizontal term of an element that reaches the receptor.
HorizontalTerm horizontal_term(const CallTerms &call, const LinkTerms &link, const PairTerms &pair,
                               const ElementPlacement &placed);

// The vertical term, and the addition of the element's contribution into
// the pair's cell.
ElementOutcome element_vertical_term(const CallTerms &call, const PairTerms &pair,
                                     const HorizontalTerm &term);

}  // namespace vornel

#endif
