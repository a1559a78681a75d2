// The exported entry point and the driver of one call: link lengths, the
// set-up of the call, then links in index order and, for each, receptors in
// index order, each pair finished before the next is taken.
#include <cmath>
#include <cstddef>
#include <new>

#include "dispersion/element_batch.h"
#include "dispersion/evaluate_element.h"
#include "dispersion/link_contributions.h"
#include "dispersion/receptor_link_geometry.h"
#include "dispersion/zero_contribution.h"
#include "setup/link_length.h"
#include "setup/link_setup.h"
#include "setup/call_setup.h"
#include "vornel.h"

extern "C" void vornel_matrix_(
    const int32_t *receptor_count, const float *receptor_x, const float *receptor_y,
    const float *receptor_z, const int32_t *link_count, const float *link_x1, const float *link_y1,
    const float *link_x2, const float *link_y2, const float *link_width, const float *link_height,
    const int32_t *link_type, const float *link_traffic, const float *link_emission_factor,
    const float *wind_speed, float *wind_bearing, int32_t *stability_class,
    const float *mixing_height, const float *averaging_time, const float *surface_roughness,
    const float *settling_velocity, const float *deposition_velocity, float *concentration) {
  using namespace vornel;
  const std::ptrdiff_t n_r = *receptor_count;
  const std::ptrdiff_t n_l = *link_count;
  const std::ptrdiff_t stride = n_r > 0 ? n_r : 0;

  // Lengths are measured once per call.  Should the scratch block be
  // unavailable, each link's length is measured at its own set-up instead,
  // which gives the same value.
  double *lengths = n_l > 0 ? new (std::nothrow) double[n_l] : nullptr;
  if (lengths)
    for (std::ptrdiff_t i = 0; i < n_l; ++i)
      lengths[i] = link_length(link_x1[i], link_y1[i], link_x2[i], link_y2[i]);

  const CallQuantities setup =
      call_setup(wind_bearing, stability_class, *averaging_time, *surface_roughness,
                 *settling_velocity, *deposition_velocity);
  // A class before the table, or a lid at height 0 or not a number, leaves
  // nothing to compute.
  const bool computable =
      setup.class_in_table && *mixing_height != 0.0f && !std::isnan(*mixing_height);
  if (computable && n_l >= 1) {
    const CallTerms call = call_terms(setup, *wind_speed, *settling_velocity, *mixing_height);
    const WindDirection wind = wind_direction(*wind_bearing);
    const Receptors receptors{n_r, receptor_x, receptor_y, receptor_z};
    const EvaluationForms forms = fastest_forms();
    ZeroContributionProof proof(call, n_r * n_l);
    for (std::ptrdiff_t i = 0; i < n_l; ++i) {
      const LinkArguments arg{link_x1[i],   link_y1[i],      link_x2[i],
                              link_y2[i],   link_width[i],   link_height[i],
                              link_type[i], link_traffic[i], link_emission_factor[i]};
      const double length = lengths ? lengths[i] : link_length(arg.x1, arg.y1, arg.x2, arg.y2);
      const LinkQuantities q = link_setup(arg, length, setup, *wind_bearing, *wind_speed);
      if (q.can_be_laid)
        add_link_contributions(call, wind, arg, q, receptors, forms, &proof,
                               concentration + i * stride);
    }
  }
  delete[] lengths;
}
