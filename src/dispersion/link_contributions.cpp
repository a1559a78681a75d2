#include "dispersion/link_contributions.h"

#include <cmath>

#include "dispersion/element_series.h"
#include "dispersion/growth_powers.h"

namespace vornel {

void add_link_contributions(const CallTerms &call, const WindDirection &wind,
                            const LinkArguments &arg, const LinkQuantities &q,
                            const Receptors &receptors, BatchEvaluation evaluate_batch,
                            float *column) {
  const LinkTerms link = link_terms(q, arg.height);
  const LinkFrame frame =
      link_frame(arg.x1, arg.y1, arg.x2, arg.y2, q.link_length, q.half_width, arg.height, arg.type);
  GrowthPowers growth_powers(q.growth_factor);
  ElementBatch batch;
  for (std::ptrdiff_t j = 0; j < receptors.count; ++j) {
    const ReceptorPlacement place =
        place_receptor(frame, wind, receptors.x[j], receptors.y[j], receptors.z[j]);
    const PairTerms pair{place.signed_distance, std::fabs(place.signed_distance),
                         place.effective_receptor_height + q.source_height,
                         place.effective_receptor_height - q.source_height, &column[j]};
    lay_element_series(place.along_link_lower, place.along_link_upper, arg.width, growth_powers,
                       [&](float start, float end, float step_direction) {
                         const ElementPlacement placed = place_element(link, pair, start, end);
                         if (!reaches_receptor(placed))
                           return step_direction == -1.0f ? ElementOutcome::end_of_series
                                                          : ElementOutcome::nothing_added_go_on;
                         batch.add(placed, pair);
                         if (batch.full()) evaluate_batch(call, link, batch);
                         // Added, or nothing added, when its batch is
                         // evaluated; the series goes on either way.
                         return ElementOutcome::added;
                       });
  }
  evaluate_batch(call, link, batch);
}

}  // namespace vornel
