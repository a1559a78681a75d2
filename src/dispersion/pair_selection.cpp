// The selection of a block's pairs, receptor by receptor.
#include "dispersion/pair_selection.h"

#include <cmath>

namespace vornel {

// Puts each receptor in laid or in adds_nothing, or in neither mask when no element reaches it.
// Receptor 5 sets bit value 32, so count may not exceed the 32 bits of a mask.
PairSelection select_pairs_scalar(const LinkTerms &link, const PairProofLink &bounds,
                                  ZeroContributionProof *proof, bool try_whole_pairs,
                                  float source_height, const PlacementBlock &block, int count,
                                  const float *cells) {
  PairSelection selected;
  for (int b = 0; b < count; ++b) {
    const double signed_distance = block.signed_distance[b];
    const float lower = block.along_link_lower[b], upper = block.along_link_upper[b];
    const PairReach reach = pair_reach(link, lower, upper, signed_distance);
    if (reaches_no_element(reach)) continue;
    const float height = block.effective_receptor_height[b];
    // False without a proof, so the next test never dereferences a null one.
    const bool covered =
        proof && proof->covers(link, height + source_height, height - source_height,
                               std::fabs(signed_distance), cells[b]);
    if (covered && try_whole_pairs &&
        proof->pair_adds_nothing(link, bounds, lower, upper, signed_distance, reach)) {
      // Skipping the two masks below keeps covered a subset of laid, and adds_nothing disjoint
      // from both.
      selected.adds_nothing |= 1u << b;
      continue;
    }
    selected.laid |= 1u << b;
    if (covered) selected.covered |= 1u << b;
  }
  return selected;
}

}  // namespace vornel
