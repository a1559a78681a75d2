// The scalar form of the batch evaluation.
#include "dispersion/element_batch.h"

namespace vornel {

// The horizontal term is worked out first because the vertical one needs its factor, sigma_z and
// effective distance. The lane forms also call this to redo single elements whose result is not a
// number.
void evaluate_batch_element(const CallTerms &call, const LinkTerms &link, const ElementBatch &batch,
                            int i) {
  const PairTerms pair{batch.signed_distance[i], batch.distance[i], batch.height_sum[i],
                       batch.height_difference[i], batch.cell[i]};
  const ElementPlacement placed{batch.half_length[i], batch.element_centre[i],
                                batch.equivalent_half_length[i], batch.downwind_distance[i]};
  element_vertical_term(call, pair, horizontal_term(call, link, pair, placed));
}

// Ignores the flush flag: with no vectors to fill, no element has to wait and the batch always
// ends empty.
void evaluate_batch_scalar(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                           bool) {
  for (int i = 0; i < batch.size; ++i) evaluate_batch_element(call, link, batch, i);
  batch.size = 0;
  batch.proven = 0;
}

void prove_batch_scalar(ZeroContributionProof &proof, const LinkTerms &link,
                        const ZeroProofDistances &distances, ElementBatch &batch) {
  // Compaction in place: kept never passes i, so no unread element is overwritten. With proven 2,
  // size 5 and element 3 dropped, element 4 moves to place 3 and both counts become 4.
  int kept = batch.proven;
  for (int i = batch.proven; i < batch.size; ++i) {
    const ElementPlacement placed{batch.half_length[i], batch.element_centre[i],
                                  batch.equivalent_half_length[i], batch.downwind_distance[i]};
    if (batch.covered[i] && proof.adds_nothing(link, distances, placed, batch.signed_distance[i]))
      continue;
    batch.move(i, kept++);
  }
  batch.size = batch.proven = kept;
}

}  // namespace vornel
