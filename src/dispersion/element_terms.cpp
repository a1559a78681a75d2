// What the element evaluation needs of the call and of a link, gathered once
// so that nothing in the element loop depends only on the link or the call.
#include "dispersion/evaluate_element.h"
#include "numerics/atan_threshold.h"
#include "numerics/quotient_threshold.h"
#include "numerics/single_precision.h"
#include "setup/model_constants.h"

namespace vornel {

CallTerms call_terms(const CallQuantities &setup, float wind_speed, float settling_velocity,
                     float mixing_height) {
  return {setup.sigma_y_coefficient,
          setup.sigma_y_exponent,
          wind_speed,
          settling_velocity,
          setup.net_deposition_velocity,
          mixing_height,
          mixing_height >= unlimited_mixing_height};
}

LinkTerms link_terms(const LinkQuantities &q, float link_height) {
  LinkTerms t;
  t.cos_angle = float_cos(q.crossing_angle);
  t.sin_angle = float_sin(q.crossing_angle);
  t.tan_angle = float_tan(q.crossing_angle);
  t.through_end_half_length = quotient_threshold(q.half_width, atan_threshold(q.crossing_angle));
  t.half_width = q.half_width;
  t.half_width_over_sin = q.half_width / t.sin_angle;
  // A not-a-number through-end depth leaves the depth through the side: no
  // element then goes through its end.
  const float through_end_depth = t.through_end_half_length / t.cos_angle;
  t.greatest_depth =
      through_end_depth > t.half_width_over_sin ? through_end_depth : t.half_width_over_sin;
  t.half_width_over_cos = q.half_width / t.cos_angle;
  t.half_width_times_tan = q.half_width * t.tan_angle;
  t.half_width_over_tan = q.half_width / t.tan_angle;
  t.source_strength = q.source_strength;
  t.source_height = q.source_height;
  t.sigma_z_coefficient = q.sigma_z_coefficient;
  t.sigma_z_exponent = q.sigma_z_exponent;
  t.depressed = q.depressed;
  t.depression_factor = q.depression_factor;
  t.depressed_reach = q.half_width - 3.0f * link_height;
  t.depression_excess = q.depression_factor - 1.0f;
  t.depression_span = -(3.0f * link_height);
  return t;
}

}  // namespace vornel
