// Elements of one link that reach their receptors, gathered so that several
// are evaluated at once.
//
// Once the series has placed an element and found that it reaches the
// receptor, nothing of its evaluation feeds back into the series: the
// outcomes "added" and "nothing added, go on" steer it alike.  Nor does an
// element's evaluation depend on any other element.  Only the single float
// addition of each contribution into its receptor's cell is ordered, and the
// batch makes those additions in the order in which the elements were
// gathered, which is the order of each receptor's series.  So elements of
// several receptors of a link may share a batch, and evaluating the batch
// gives every cell the bits of the element-by-element evaluation.
#ifndef VORNEL_DISPERSION_ELEMENT_BATCH_H
#define VORNEL_DISPERSION_ELEMENT_BATCH_H

#include <cstdint>

#include "dispersion/evaluate_element.h"
#include "dispersion/zero_contribution.h"

namespace vornel {

struct ElementBatch {
  // A multiple of the eight lanes of the widest vector evaluation.
  static constexpr int capacity = 256;
  // Room past the capacity for eight lanes read from any place.
  static constexpr int storage = capacity + 8;

  int size = 0;
  // Elements 0 .. proven-1 have been through the zero-contribution proof
  // (zero_contribution.h) and were not shown to add nothing.
  int proven = 0;
  // Each element's placement and its pair's terms, in gathered order.
  alignas(32) float half_length[storage];
  alignas(32) float element_centre[storage];
  alignas(32) float equivalent_half_length[storage];
  alignas(32) float downwind_distance[storage];
  alignas(32) float height_sum[storage];
  alignas(32) float height_difference[storage];
  alignas(32) double signed_distance[storage];
  alignas(32) double distance[storage];
  // All bits set where the proof covers the element's pair.
  alignas(32) std::int32_t covered[storage];
  float *cell[storage];

  bool full() const { return size == capacity; }

  void add(const ElementPlacement &placed, const PairTerms &pair, bool pair_covered) {
    half_length[size] = placed.half_length;
    element_centre[size] = placed.element_centre;
    equivalent_half_length[size] = placed.equivalent_half_length;
    downwind_distance[size] = placed.downwind_distance;
    height_sum[size] = pair.height_sum;
    height_difference[size] = pair.height_difference;
    signed_distance[size] = pair.signed_distance;
    distance[size] = pair.distance;
    covered[size] = pair_covered ? -1 : 0;
    cell[size] = pair.cell;
    ++size;
  }

  // Element `from` into place `to` (to <= from).
  void move(int from, int to) {
    half_length[to] = half_length[from];
    element_centre[to] = element_centre[from];
    equivalent_half_length[to] = equivalent_half_length[from];
    downwind_distance[to] = downwind_distance[from];
    height_sum[to] = height_sum[from];
    height_difference[to] = height_difference[from];
    signed_distance[to] = signed_distance[from];
    distance[to] = distance[from];
    covered[to] = covered[from];
    cell[to] = cell[from];
  }
};

// Evaluates the elements of the batch, adds the contributions into their
// cells in gathered order and removes them from the batch: every element
// when `flush` is set; otherwise the lane forms leave the elements past the
// last whole vector, moved to the front, to be evaluated with the next ones.
using BatchEvaluation = void (*)(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                                 bool flush);

// Removes from elements proven .. size-1 those that `proof` shows to add
// nothing, keeping the others in order, and sets proven to the new size.
using BatchProof = void (*)(ZeroContributionProof &proof, const LinkTerms &link,
                            const ZeroProofDistances &distances, ElementBatch &batch);

// Element i of the batch by the scalar functions, its contribution added
// into its cell; the batch is left as it is.
void evaluate_batch_element(const CallTerms &call, const LinkTerms &link, const ElementBatch &batch,
                            int i);

// The forms of both steps, which fastest_forms (link_contributions.h)
// chooses among and the tests call one by one: element by element with the
// scalar functions, four elements at a time in SSE2 and eight in AVX2 (which
// needs a processor that has it).  The vector forms exist on x86-64 only.
void evaluate_batch_scalar(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                           bool flush);
void prove_batch_scalar(ZeroContributionProof &proof, const LinkTerms &link,
                        const ZeroProofDistances &distances, ElementBatch &batch);
#if defined(__x86_64__)
void evaluate_batch_sse2(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                         bool flush);
void evaluate_batch_avx2(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                         bool flush);
void prove_batch_sse2(ZeroContributionProof &proof, const LinkTerms &link,
                      const ZeroProofDistances &distances, ElementBatch &batch);
void prove_batch_avx2(ZeroContributionProof &proof, const LinkTerms &link,
                      const ZeroProofDistances &distances, ElementBatch &batch);
#endif

}  // namespace vornel

#endif
