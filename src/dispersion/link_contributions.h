// Every receptor's contribution from one link, added into the link's column
// of the matrix.
#ifndef VORNEL_DISPERSION_LINK_CONTRIBUTIONS_H
#define VORNEL_DISPERSION_LINK_CONTRIBUTIONS_H

#include <cstddef>

#include "dispersion/element_batch.h"
#include "dispersion/evaluate_element.h"
#include "dispersion/pair_selection.h"
#include "dispersion/receptor_link_geometry.h"
#include "dispersion/zero_contribution.h"
#include "setup/link_setup.h"

namespace vornel {

struct Receptors {
  std::ptrdiff_t count;
  const float *x, *y, *z;
};

// The forms of the two steps that run in vector lanes.
struct EvaluationForms {
  BlockPlacement place_receptors;
  PairSelecting select_pairs;
  BatchEvaluation evaluate_batch;
  BatchProof prove_batch;
};

// The fastest forms this processor runs.
EvaluationForms fastest_forms();

// Receptors are placed a block at a time with `forms.place_receptors`; then
// the series of each receptor of the block that `forms.select_pairs` keeps
// is laid and each element placed, in receptor order; the elements that reach their receptor are
// gathered, those that `forms.prove_batch` shows with `proof` to leave their cell as it is are
// dropped (see zero_contribution.h; with no proof none is), and the rest are evaluated a batch at a
// time with `forms.evaluate_batch` (see element_batch.h), each added into `column[j]` of its
// receptor j in its series' order.
void add_link_contributions(const CallTerms &call, const WindDirection &wind,
                            const LinkArguments &arg, const LinkQuantities &q,
                            const Receptors &receptors, const EvaluationForms &forms,
                            ZeroContributionProof *proof, float *column);

}  // namespace vornel

#endif
