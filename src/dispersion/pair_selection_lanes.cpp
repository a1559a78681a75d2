// The selection of a block's pairs four receptors at a time, with the
// templates of evaluate_element.h and zero_contribution.h that the scalar
// selection runs, so that every lane decides as the scalar selection decides
// for its receptor (see numerics/lanes.h).  The decisions are comparisons of
// values computed with the scalar operations in the same order; a NaN in
// them makes every comparison false in either form, whatever its bits.  The
// crosswind limit is looked up lane by lane, for the lanes still in doubt.

// The lane operations come before the shared templates, which the
// selection's own header brings in.
#include "numerics/lanes.h"
#include "dispersion/pair_selection.h"

#if defined(__x86_64__)

#include <cmath>
#include <cstring>

#include "dispersion/zero_contribution_lanes.h"

namespace vornel {
namespace {

using namespace lanes;

// Receptors first .. first+3 of the block, with their cells: bit `lane` set
// in `laid`, `covered` and `adds_nothing` as for the scalar selection.
VORNEL_LANES void select_four(const LinkTerms &link, const PairProofLink &bounds,
                              ZeroContributionProof *proof, bool try_whole_pairs,
                              float source_height, const PlacementBlock &block, int first,
                              const float *cells, unsigned &laid, unsigned &covered,
                              unsigned &adds_nothing) {
  const Double signed_distance = load_as<Double>(block.signed_distance + first);
  const Float lower = load_as<Float>(block.along_link_lower + first);
  const Float upper = load_as<Float>(block.along_link_upper + first);
  const PairReachOf<Float> reach = pair_reach(link, lower, upper, signed_distance);
  laid = bits(invert(reaches_no_element(reach)));
  covered = 0;
  adds_nothing = 0;
  if (proof == nullptr || laid == 0) return;
  const Float height = load_as<Float>(block.effective_receptor_height + first);
  covered = bits(proof->covers(link, height + source_height, height - source_height,
                               abs(signed_distance), load_as<Float>(cells))) &
            laid;
  if (covered == 0 || !try_whole_pairs) return;
  const Float x_high = effective_distance_bound(reach);
  const unsigned looked_up =
      bits((x_high >= bounds.distances.lowest) & (x_high <= bounds.distances.highest)) & covered;
  const Float limit = crosswind_limits(*proof, x_high, looked_up);
  adds_nothing =
      bits(beyond_five_spreads(link, bounds, lower, upper, signed_distance, reach, x_high, limit)) &
      covered;
  laid &= ~adds_nothing;
  covered &= ~adds_nothing;
}

VORNEL_LANES PairSelection select_pairs_in_lanes(const LinkTerms &link, const PairProofLink &bounds,
                                                 ZeroContributionProof *proof, bool try_whole_pairs,
                                                 float source_height, const PlacementBlock &block,
                                                 int count_to_select, const float *cells) {
  PairSelection selected;
  for (int first = 0; first < count_to_select; first += count) {
    // The block's placements are padded to whole lanes; its cells are not.
    float four_cells[count] = {};
    const int used = count_to_select - first < count ? count_to_select - first : count;
    std::memcpy(four_cells, cells + first, sizeof(float) * used);
    unsigned laid, covered, adds_nothing;
    select_four(link, bounds, proof, try_whole_pairs, source_height, block, first, four_cells, laid,
                covered, adds_nothing);
    const unsigned used_lanes = (1u << used) - 1u;
    selected.laid |= (laid & used_lanes) << first;
    selected.covered |= (covered & used_lanes) << first;
    selected.adds_nothing |= (adds_nothing & used_lanes) << first;
  }
  return selected;
}

}  // namespace

PairSelection select_pairs_sse2(const LinkTerms &link, const PairProofLink &bounds,
                                ZeroContributionProof *proof, bool try_whole_pairs,
                                float source_height, const PlacementBlock &block, int count,
                                const float *cells) {
  return select_pairs_in_lanes(link, bounds, proof, try_whole_pairs, source_height, block, count,
                               cells);
}

[[gnu::target("avx2")]] PairSelection select_pairs_avx2(const LinkTerms &link,
                                                        const PairProofLink &bounds,
                                                        ZeroContributionProof *proof,
                                                        bool try_whole_pairs, float source_height,
                                                        const PlacementBlock &block, int count,
                                                        const float *cells) {
  return select_pairs_in_lanes(link, bounds, proof, try_whole_pairs, source_height, block, count,
                               cells);
}

}  // namespace vornel

#endif  // __x86_64__
