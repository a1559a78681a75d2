// plain_driver.cpp - the driver of the plain form.
//
// Link lengths first, then the set-up of the call, then links in index order,
// each with its set-up and then every receptor in index order.  Inputs
// outside the defined domain add nothing where the arithmetic has no meaning:
// a class below 1, a mixing height of zero or not a number (whole call); a
// link with a non-finite end point, a width not above 0 or a zero length
// (that link's column).
#include <cmath>
#include <vector>

#include "plain_form.h"

namespace {

// A NaN width fails the comparison, so it needs no test of its own, whereas an infinite width
// passes. Zero length is left to the caller, which has to look at the floored length from
// link_setup.
bool link_usable(float x1, float y1, float x2, float y2, float width) {
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2) &&
         width > 0.0f;
}

}  // namespace

void plain_vornel_matrix_counted(
    const int32_t *receptor_count, const float *receptor_x, const float *receptor_y,
    const float *receptor_z, const int32_t *link_count, const float *link_x1, const float *link_y1,
    const float *link_x2, const float *link_y2, const float *link_width, const float *link_height,
    const int32_t *link_type, const float *link_traffic, const float *link_emission_factor,
    const float *wind_speed, float *wind_bearing, int32_t *stability_class,
    const float *mixing_height, const float *averaging_time, const float *surface_roughness,
    const float *settling_velocity, const float *deposition_velocity, float *concentration,
    uint64_t *elements_evaluated) {
  using namespace vornel_plain;
  // Counted in a local so that evaluation never depends on the caller's pointer; an unusable call
  // still reports 0.
  uint64_t evaluated = 0;
  const int32_t n_r = *receptor_count;
  const int32_t n_l = *link_count;
  // 64 bits wide, so that link index times stride is not computed in 32-bit arithmetic.
  const int64_t stride = n_r > 0 ? n_r : 0;

  // A negative count must become an empty vector, because casting it to size_t would request an
  // enormous one.
  std::vector<double> link_length(n_l > 0 ? static_cast<size_t>(n_l) : 0);
  for (int32_t i = 0; i < n_l; ++i) {
    link_length[i] = driver_link_length(link_x1[i], link_y1[i], link_x2[i], link_y2[i]);
  }

  // Must come before the links and outside the usability test: the links read the rewritten
  // *wind_bearing, and the rewrite and class clamp have to happen even when nothing is added.
  const CallSetup setup = call_setup(wind_bearing, stability_class, *averaging_time,
                                     *surface_roughness, *settling_velocity, *deposition_velocity);
  const float mh = *mixing_height;
  // The comparison with 0 catches both +0 and -0, but NaN compares unequal to everything and needs
  // isnan. A negative height passes on to the element evaluation.
  const bool call_usable = setup.usable && mh != 0.0f && !std::isnan(mh);

  if (call_usable) {
    for (int32_t i = 0; i < n_l; ++i) {
      const LinkSetup link =
          link_setup(link_x1[i], link_y1[i], link_x2[i], link_y2[i], link_width[i], link_height[i],
                     link_type[i], link_traffic[i], link_emission_factor[i], link_length[i],
                     *wind_speed, *wind_bearing, *averaging_time, setup.log_sigma_z_far);
      // place_receptor below reads link_length[i], so the floored value must replace the driver's
      // own. A link 2^-75 long has a driver length of 0 because its square underflows, yet keeps
      // 2^-75 here and is not skipped.
      link_length[i] = link.length;
      if (!link_usable(link_x1[i], link_y1[i], link_x2[i], link_y2[i], link_width[i]) ||
          link.length == 0.0) {
        continue;
      }
      for (int32_t j = 0; j < n_r; ++j) {
        const Placement place =
            place_receptor(receptor_x[j], receptor_y[j], receptor_z[j], link_x1[i], link_y1[i],
                           link_x2[i], link_y2[i], link_length[i], link.half_width, link_height[i],
                           link_type[i], *wind_bearing);
        // Receptors run fastest within a link's column. With 2 receptors, link index 2 and
        // receptor index 1 land in cell 2 * 2 + 1 = 5.
        float *cell = concentration + static_cast<int64_t>(i) * stride + j;
        // Filled by position, so the order must follow the members of ElementContext; two swapped
        // floats would still compile.
        const ElementContext context{&link,
                                     &setup,
                                     link_height[i],
                                     place.signed_distance,
                                     place.effective_receptor_height,
                                     *wind_speed,
                                     *settling_velocity,
                                     mh};
        lay_elements(place.along_link_lower, place.along_link_upper, link_width[i],
                     link.growth_factor, [&](float start, float end, float direction) {
                       // Counted before the outcome is known, so elements that add nothing or end
                       // the series are included. The returned outcome is what lets lay_elements
                       // stop early.
                       ++evaluated;
                       return evaluate_element(context, start, end, direction, cell);
                     });
      }
    }
  }
  if (elements_evaluated != nullptr) {
    *elements_evaluated = evaluated;
  }
}

void plain_vornel_matrix(const int32_t *receptor_count, const float *receptor_x,
                         const float *receptor_y, const float *receptor_z,
                         const int32_t *link_count, const float *link_x1, const float *link_y1,
                         const float *link_x2, const float *link_y2, const float *link_width,
                         const float *link_height, const int32_t *link_type,
                         const float *link_traffic, const float *link_emission_factor,
                         const float *wind_speed, float *wind_bearing, int32_t *stability_class,
                         const float *mixing_height, const float *averaging_time,
                         const float *surface_roughness, const float *settling_velocity,
                         const float *deposition_velocity, float *concentration) {
  plain_vornel_matrix_counted(
      receptor_count, receptor_x, receptor_y, receptor_z, link_count, link_x1, link_y1, link_x2,
      link_y2, link_width, link_height, link_type, link_traffic, link_emission_factor, wind_speed,
      wind_bearing, stability_class, mixing_height, averaging_time, surface_roughness,
      settling_velocity, deposition_velocity, concentration, nullptr);
}
