#include "dispersion/link_contributions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dispersion/element_series.h"
#include "dispersion/element_ends.h"

namespace vornel {
namespace {

// Whether the proof for whole pairs (pair_adds_nothing) is worth trying on
// the next block of a link: it is given up once it has passed over fewer
// than one in 32 of the first 512 pairs it was tried on, as where a long
// link spans its receptors across the wind and nearly every pair receives
// something.  The series it would still have passed over are then laid,
// and their elements dropped one by one by the element proof: the bits are
// the same either way.
class WholePairTrial {
 public:
  bool worth_trying() const { return worth_trying_; }

  void record(const PairSelection &selected) {
    if (decided_) return;
    const int passed_over = __builtin_popcount(selected.adds_nothing);
    tried_ += __builtin_popcount(selected.covered) + passed_over;
    passed_over_ += passed_over;
    if (tried_ < 512) return;
    decided_ = true;
    worth_trying_ = passed_over_ * 32 >= tried_;
  }

 private:
  bool worth_trying_ = true;
  bool decided_ = false;
  int tried_ = 0;
  int passed_over_ = 0;
};

}  // namespace

EvaluationForms fastest_forms() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    return {place_receptors_avx2, select_pairs_avx2, evaluate_batch_avx2, prove_batch_avx2};
  return {place_receptors_sse2, select_pairs_sse2, evaluate_batch_sse2, prove_batch_sse2};
#else
  return {place_receptors_scalar, select_pairs_scalar, evaluate_batch_scalar, prove_batch_scalar};
#endif
}

void add_link_contributions(const CallTerms &call, const WindDirection &wind,
                            const LinkArguments &arg, const LinkQuantities &q,
                            const Receptors &receptors, const EvaluationForms &forms,
                            ZeroContributionProof *proof, float *column) {
  const LinkTerms link = link_terms(q, arg.height);
  const PairProofLink pair_proof_link =
      proof ? proof->pair_proof_link(link)
            : PairProofLink{{INFINITY, -INFINITY}, 0.0, 0.0, 0.0, 0.0};
  const ZeroProofDistances &proof_distances = pair_proof_link.distances;
  const LinkFrame frame =
      link_frame(arg.x1, arg.y1, arg.x2, arg.y2, q.link_length, q.half_width, arg.height, arg.type);
  ElementEnds element_ends(q.growth_factor, arg.width);
  ElementBatch batch;
  // A full batch drops the elements proven to add nothing and is evaluated
  // once at least half of it is left; otherwise it fills up again.
  const auto pass_on = [&] {
    if (proof) forms.prove_batch(*proof, link, proof_distances, batch);
    if (batch.size >= ElementBatch::capacity / 2) forms.evaluate_batch(call, link, batch, false);
  };
  // Zeroed once, so that the lanes past a block's count never read
  // indeterminate values.
  PlacementBlock placed_receptors{};
  WholePairTrial whole_pairs;
  for (std::ptrdiff_t first = 0; first < receptors.count; first += PlacementBlock::capacity) {
    const int count = static_cast<int>(
        std::min<std::ptrdiff_t>(receptors.count - first, PlacementBlock::capacity));
    forms.place_receptors(frame, wind, receptors.x + first, receptors.y + first,
                          receptors.z + first, count, placed_receptors);
    const PairSelection selected =
        forms.select_pairs(link, pair_proof_link, proof, whole_pairs.worth_trying(),
                           q.source_height, placed_receptors, count, column + first);
    whole_pairs.record(selected);
    for (std::uint32_t laid = selected.laid; laid != 0; laid &= laid - 1) {
      const int b = __builtin_ctz(laid);
      const double signed_distance = placed_receptors.signed_distance[b];
      const float height = placed_receptors.effective_receptor_height[b];
      const PairTerms pair{signed_distance, std::fabs(signed_distance), height + q.source_height,
                           height - q.source_height, &column[first + b]};
      const bool proof_covers = (selected.covered >> b) & 1u;
      lay_element_series(placed_receptors.along_link_lower[b], placed_receptors.along_link_upper[b],
                         element_ends, [&](float start, float end, float step_direction) {
                           const ElementPlacement placed = place_element(link, pair, start, end);
                           if (!reaches_receptor(placed))
                             return outcome_of_unreached(step_direction);
                           batch.add(placed, pair, proof_covers);
                           if (batch.full()) pass_on();
                           // Added, or nothing added, when its batch is
                           // evaluated; the series goes on either way.
                           return ElementOutcome::added;
                         });
    }
  }
  if (proof) forms.prove_batch(*proof, link, proof_distances, batch);
  forms.evaluate_batch(call, link, batch, true);
}

}  // namespace vornel
