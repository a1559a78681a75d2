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
#include "numerics/pow_as_float.h"

namespace vornel {

// Near a depressed section the horizontal term is raised by the depression
// factor, falling linearly to 1 at half_width + 3|link_height| from the line.
float depressed_section_adjustment(const LinkTerms &link, const PairTerms &pair,
                                   float horizontal_factor) {
  if (!link.depressed || !(pair.distance < static_cast<double>(link.depressed_reach)))
    return horizontal_factor;
  if (pair.distance <= static_cast<double>(link.half_width))
    return horizontal_factor * link.depression_factor;
  const double factor =
      static_cast<double>(link.depression_factor) -
      (static_cast<double>(link.depression_excess) *
       (pair.distance - static_cast<double>(link.half_width))) /
          static_cast<double>(link.depression_span);
  return static_cast<float>(static_cast<double>(horizontal_factor) * factor);
}

HorizontalTerm horizontal_term(const CallTerms &call, const LinkTerms &link,
                               const PairTerms &pair, const ElementPlacement &placed) {
  const float s = link.sin_angle;
  const float half_width = link.half_width;
  const float half_length = placed.half_length;
  const float element_centre = placed.element_centre;
  const float depth = placed.equivalent_half_length;
  const float downwind_distance = placed.downwind_distance;

  const double s2 = static_cast<double>(element_centre * element_centre) +
                    pair.signed_distance * pair.signed_distance;
  const double d2 = static_cast<double>(downwind_distance * downwind_distance);
  const float crosswind_offset = d2 > s2 ? 0.0f : static_cast<float>(std::sqrt(s2 - d2));

  float element_strength = (link.source_strength * depth) / half_width;
  float effective_distance = downwind_distance;
  if (downwind_distance < depth) {
    // Within the element's depth only the part upwind of the receptor counts.
    const float upwind_part = downwind_distance + depth;
    element_strength = (element_strength * upwind_part) / (depth + depth);
    effective_distance = upwind_part * 0.5f;
  }

  const float crosswind_half_extent =
      link.half_width_over_cos + (half_length - link.half_width_times_tan) * s;
  const float plateau_half_width = std::fabs((half_length - link.half_width_over_tan) * s);
  const float taper_step = (crosswind_half_extent - plateau_half_width) * 0.5f;

  // Two powers of one base: its logarithm is taken once.
  const LogOfBase distance = log_of_base(effective_distance);
  const float sigma_z =
      link.sigma_z_coefficient * pow_as_float(distance, link.sigma_z_exponent);
  const float sigma_y =
      call.sigma_y_coefficient * pow_as_float(distance, call.sigma_y_exponent);
  const float vertical_scale = 0.399f / (call.wind_speed * sigma_z);  // 0x3ECC49BA

  float y[6];
  crosswind_points(crosswind_half_extent, crosswind_offset, plateau_half_width, taper_step, y);

  const double sum = crosswind_sum(y, sigma_y, element_strength);
  const float horizontal_factor = static_cast<float>(static_cast<double>(vertical_scale) * sum);
  return {depressed_section_adjustment(link, pair, horizontal_factor), sigma_z,
          effective_distance};
}

bool element_horizontal_term(const CallTerms &call, const LinkTerms &link,
                             const PairTerms &pair, float element_start,
                             float element_end, HorizontalTerm &term) {
  const ElementPlacement placed = place_element(link, pair, element_start, element_end);
  if (!reaches_receptor(placed)) return false;
  term = horizontal_term(call, link, pair, placed);
  return true;
}

}  // namespace vornel
