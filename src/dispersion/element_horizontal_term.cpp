// Horizontal half of the element evaluation.
//
// The element is a rectangle of half-length `half_length` along the link and
// half-width `half_width` across it, crossed by the wind at theta.  Its
// crosswind projection has half-extent hl sin(theta) + hw cos(theta) and a
// flat middle of half-width |hl sin(theta) - hw cos(theta)|; the crosswind
// density over it is a trapezoid (see crosswind_sum.h).
#include <cmath>

#include "dispersion/evaluate_element.h"
#include "dispersion/crosswind_sum.h"
#include "dispersion/horizontal_parts.h"
#include "numerics/pow_as_float.h"
#include "setup/model_constants.h"

namespace vornel {

HorizontalTerm horizontal_term(const CallTerms &call, const LinkTerms &link, const PairTerms &pair,
                               const ElementPlacement &placed) {
  const float offset =
      crosswind_offset(placed.element_centre, pair.signed_distance, placed.downwind_distance);
  const ElementReach<float> reach =
      element_reach(link, placed.equivalent_half_length, placed.downwind_distance);
  const CrosswindProjection<float> projection = crosswind_projection(link, placed.half_length);

  // Two powers of one base: its logarithm is taken once.
  const LogOfBase distance = log_of_base(reach.effective_distance);
  const float sigma_z_power = pow_as_float(distance, link.sigma_z_exponent);
  const float sigma_y_power = pow_as_float(distance, call.sigma_y_exponent);
  const Spreads<float> spread = spreads(call, link, sigma_z_power, sigma_y_power);

  float y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);

  const double sum = crosswind_sum(y, spread.sigma_y, reach.element_strength);
  const float factor = unadjusted_horizontal_factor(call, spread.sigma_z, sum);
  return {depressed_section_adjustment(link, pair.distance, factor), spread.sigma_z,
          reach.effective_distance};
}

}  // namespace vornel
