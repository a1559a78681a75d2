// The receptors of a placed block whose series the link's contributions need
// laid: not those that no element reaches (reaches_no_element), nor those
// whose every element the zero-contribution proof shows to add nothing
// (ZeroContributionProof::pair_adds_nothing), and with each, whether the
// proof covers its pair.  Selecting a whole block at once lets the tests of
// neighbouring receptors run side by side in lanes.
#ifndef VORNEL_DISPERSION_PAIR_SELECTION_H
#define VORNEL_DISPERSION_PAIR_SELECTION_H

#include <cstdint>

#include "dispersion/evaluate_element.h"
#include "dispersion/receptor_link_geometry.h"
#include "dispersion/zero_contribution.h"

namespace vornel {

// Bit b for receptor b of the block.
struct PairSelection {
  std::uint32_t laid = 0;     // the series is to be laid
  std::uint32_t covered = 0;  // and the proof covers the pair
  // Passed over because every element adds nothing (pair_adds_nothing).
  std::uint32_t adds_nothing = 0;
};

// Receptors 0 .. count-1 of `block`, whose cells for this link are
// cells[0 .. count-1]; with no proof no pair is covered, and without
// `try_whole_pairs` no pair is passed over as adding nothing.
using PairSelecting = PairSelection (*)(const LinkTerms &link, const PairProofLink &bounds,
                                        ZeroContributionProof *proof, bool try_whole_pairs,
                                        float source_height, const PlacementBlock &block, int count,
                                        const float *cells);

// The forms, which fastest_forms (link_contributions.h) chooses among and the
// tests call one by one: receptor by receptor, and four receptors at a time
// in SSE2 or in AVX2 (which needs a processor that has it).  The vector
// forms exist on x86-64 only.
PairSelection select_pairs_scalar(const LinkTerms &link, const PairProofLink &bounds,
                                  ZeroContributionProof *proof, bool try_whole_pairs,
                                  float source_height, const PlacementBlock &block, int count,
                                  const float *cells);
#if defined(__x86_64__)
PairSelection select_pairs_sse2(const LinkTerms &link, const PairProofLink &bounds,
                                ZeroContributionProof *proof, bool try_whole_pairs,
                                float source_height, const PlacementBlock &block, int count,
                                const float *cells);
PairSelection select_pairs_avx2(const LinkTerms &link, const PairProofLink &bounds,
                                ZeroContributionProof *proof, bool try_whole_pairs,
                                float source_height, const PlacementBlock &block, int count,
                                const float *cells);
#endif

}  // namespace vornel

#endif
