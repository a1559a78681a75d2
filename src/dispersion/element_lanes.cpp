// The element evaluation four elements at a time (SSE2) or eight (AVX2).
//
// Each function here is the lane form of the scalar function of the same
// name in element_horizontal_term.cpp, crosswind_sum.cpp or
// element_vertical_term.cpp, with the same float and double operations in
// the same order, so that every lane gives the bits of the scalar evaluation
// of its element (lane arithmetic is the IEEE arithmetic of the scalar
// types; see numerics/lanes.h).  Where the scalar code branches on a value
// of the element, a lane computes both sides and selects its own; operands
// of a side a lane does not take go to the exponentials as they are, marked
// as not needed, so that they cost no library call.  The image sum, the one
// loop whose length differs from element to element, runs until its last
// lane has stopped, and each lane's sum is frozen from its own stop on.
// Exponentials and powers go through the guarded lane kernels, which redo
// with the library every lane they cannot decide.
//
// Not-a-number results are the one exception.  Where an operation has two
// NaN operands, the NaN it returns (its sign and payload) depends on the
// order in which the compiler placed the operands, which differs between
// the scalar and the lane code.  A NaN's bits reach a later value that is
// not a NaN only through the side test of a crosswind point, and a NaN
// point makes its tail probability, the crosswind sum and so the
// contribution NaN as well.  So a lane whose contribution is not a NaN has
// the scalar bits, whether or not NaNs arose along the way, and a lane whose
// contribution is a NaN is evaluated again with the scalar functions.
#include "dispersion/element_batch.h"

#if defined(__x86_64__)

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

// The lane operations before the shared templates (horizontal_parts.h).
#include "numerics/wide_lanes.h"
#include "dispersion/crosswind_sum.h"
#include "dispersion/horizontal_parts.h"
#include "dispersion/tail_probability.h"
#include "dispersion/vertical_terms.h"
#include "numerics/exp_lanes.h"
#include "numerics/pow_lanes.h"
#include "setup/model_constants.h"
#include "dispersion/zero_contribution_lanes.h"

namespace vornel {
namespace {

using namespace lanes;

// The elements of a batch, one per lane, in vectors of F: Float (four lanes)
// or Float8 (eight); D is the double vector and M the mask of the same lanes.
template <class F>
using DoubleOf = decltype(widen(F{}));
template <class F>
using MaskOf = decltype(F{} < F{});

template <class F>
struct ElementLanes {
  F half_length;
  F element_centre;
  F equivalent_half_length;
  F downwind_distance;
  F height_sum;
  F height_difference;
  DoubleOf<F> signed_distance;
  DoubleOf<F> distance;
};

template <class F>
VORNEL_LANES ElementLanes<F> load_elements(const ElementBatch &batch, int first) {
  using D = DoubleOf<F>;
  return {load_as<F>(batch.half_length + first),
          load_as<F>(batch.element_centre + first),
          load_as<F>(batch.equivalent_half_length + first),
          load_as<F>(batch.downwind_distance + first),
          load_as<F>(batch.height_sum + first),
          load_as<F>(batch.height_difference + first),
          load_as<D>(batch.signed_distance + first),
          load_as<D>(batch.distance + first)};
}

template <class F>
struct HorizontalLanes {
  F horizontal_factor;
  F sigma_z;
  F effective_distance;
};

template <class F>
VORNEL_LANES DoubleOf<F> crosswind_sum(const F y[6], F sigma_y, F element_strength) {
  using M = MaskOf<F>;
  // The six tail probabilities; a point beyond five spreads has none.
  F r[6];
  M beyond[6];
  M within = M{};
  for (int k = 0; k < 6; ++k) {
    r[k] = spreads_across(y[k], sigma_y);
    beyond[k] = r[k] > tail_cut_off;
    within |= ~beyond[k];
  }
  // Receptors far across the wind have every point beyond five spreads.
  if (!any(within)) {
    const DoubleOf<F> none[6] = {};
    return crosswind_pieces(y, none, element_strength);
  }
  F exponent[6], e[6];
  M needed[6];
  for (int k = 0; k < 6; ++k) {
    exponent[k] = tail_exponent(r[k]);
    needed[k] = ~beyond[k];
  }
  exp_as_float(exponent, needed, e);
  DoubleOf<F> p[6];
  for (int k = 0; k < 6; ++k)
    p[k] = select(widen(beyond[k]), DoubleOf<F>{}, widen(tail_probability(r[k], e[k])));
  return crosswind_pieces(y, p, element_strength);
}

template <class F>
VORNEL_LANES HorizontalLanes<F> horizontal_term(const CallTerms &call, const LinkTerms &link,
                                                const ElementLanes<F> &e) {
  const F offset = crosswind_offset(e.element_centre, e.signed_distance, e.downwind_distance);
  const ElementReach<F> reach = element_reach(link, e.equivalent_half_length, e.downwind_distance);
  const CrosswindProjection<F> projection = crosswind_projection(link, e.half_length);

  // Two powers of one base: its logarithm is taken once.
  const float exponents[2] = {link.sigma_z_exponent, call.sigma_y_exponent};
  F powers[2];
  pow_as_float(log_of_base(reach.effective_distance), exponents, powers);
  const Spreads<F> spread = spreads(call, link, powers[0], powers[1]);

  F y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);

  const DoubleOf<F> sum = crosswind_sum(y, spread.sigma_y, reach.element_strength);
  const F factor = unadjusted_horizontal_factor(call, spread.sigma_z, sum);
  return {depressed_section_adjustment(link, e.distance, factor), spread.sigma_z,
          reach.effective_distance};
}

// Clears in `adds` the lanes whose deposition argument exceeds its cut-off.
template <class F>
VORNEL_LANES F deposition_term(float net_deposition_velocity, F sigma_z, F vertical_diffusivity,
                               F height_sum, MaskOf<F> &adds) {
  const F argument =
      deposition_argument(net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum);
  adds &= ~(argument > deposition_cut_off);
  const DepositionExponents<F> exponents = deposition_exponents(
      net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum, argument);
  const F x[2] = {exponents.erfc_exponent, exponents.growth_exponent};
  const MaskOf<F> needed[2] = {adds, adds};
  F e[2];
  exp_as_float(x, needed, e);
  return deposition_correction(net_deposition_velocity, sigma_z, vertical_diffusivity, argument,
                               e[0], e[1]);
}

template <class F>
VORNEL_LANES F settling_factor(float settling_velocity, F sigma_z, F vertical_diffusivity,
                               F height_difference, MaskOf<F> adds) {
  const F exponent[1] = {
      settling_exponent(settling_velocity, sigma_z, vertical_diffusivity, height_difference)};
  const MaskOf<F> needed[1] = {adds};
  F e[1];
  exp_as_float(exponent, needed, e);
  return e[0];
}

// The image terms of the two offsets of one image index at once, exactly 0
// where the exponent is below the cut-off.
template <class F>
VORNEL_LANES void image_terms(F offset_a, F offset_b, F sigma_z, F &a, F &b) {
  using M = MaskOf<F>;
  const F exponent_a = image_exponent(offset_a, sigma_z);
  const F exponent_b = image_exponent(offset_b, sigma_z);
  const M cut_off_a = exponent_a < image_cut_off;
  const M cut_off_b = exponent_b < image_cut_off;
  // A source at height 0 (links of types 3 and 4, and links of the other
  // types at height 0) gives both images of an index the same offset and so
  // the same argument: one exponential serves both.
  if (all(as_signed(to_bits(exponent_a)) == as_signed(to_bits(exponent_b)))) {
    const F exponents[1] = {exponent_a};
    const M needed[1] = {~cut_off_a};
    F e[1];
    exp_as_float(exponents, needed, e);
    a = select(cut_off_a, F{}, e[0]);
    b = a;
    return;
  }
  // Far images are cut off in every lane and cost no exponential.
  const F exponents[2] = {exponent_a, exponent_b};
  const M needed[2] = {~cut_off_a, ~cut_off_b};
  F e[2];
  exp_as_float(exponents, needed, e);
  a = select(cut_off_a, F{}, e[0]);
  b = select(cut_off_b, F{}, e[1]);
}

// The contribution of each lane's element to its cell; `adds` clear for the
// lanes that add nothing.
template <class F>
struct ContributionLanes {
  F value;
  MaskOf<F> adds;
};

template <class F>
VORNEL_LANES ContributionLanes<F> vertical_term(const CallTerms &call, const ElementLanes<F> &e,
                                                const HorizontalLanes<F> &term) {
  const F sigma_z = term.sigma_z;
  const F diffusivity = vertical_diffusivity(call.wind_speed, sigma_z, term.effective_distance);
  MaskOf<F> adds = ~MaskOf<F>{};
  F deposition = F{};
  if (call.net_deposition_velocity != 0.0f)
    deposition =
        deposition_term(call.net_deposition_velocity, sigma_z, diffusivity, e.height_sum, adds);

  F horizontal_factor = term.horizontal_factor;
  if (call.settling_velocity != 0.0f)
    horizontal_factor =
        settling_factor(call.settling_velocity, sigma_z, diffusivity, e.height_difference, adds) *
        horizontal_factor;

  const F images = image_sum(call, sigma_z, e.height_sum, e.height_difference, adds,
                             [](F offset_a, F offset_b, F sigma_z, F &a, F &b) VORNEL_LANES_LAMBDA {
                               image_terms(offset_a, offset_b, sigma_z, a, b);
                             });
  return {(images - deposition) * horizontal_factor, adds};
}

// Lanes past the batch's end repeat its last element, so that they compute
// ordinary values; their contributions are not added.
VORNEL_LANES void pad_to_lanes(ElementBatch &batch, int lanes) {
  const int last = batch.size - 1;
  for (int i = batch.size; i % lanes != 0; ++i) {
    batch.half_length[i] = batch.half_length[last];
    batch.element_centre[i] = batch.element_centre[last];
    batch.equivalent_half_length[i] = batch.equivalent_half_length[last];
    batch.downwind_distance[i] = batch.downwind_distance[last];
    batch.height_sum[i] = batch.height_sum[last];
    batch.height_difference[i] = batch.height_difference[last];
    batch.signed_distance[i] = batch.signed_distance[last];
    batch.distance[i] = batch.distance[last];
  }
}

template <class F>
VORNEL_LANES void evaluate_batch_in_lanes(const CallTerms &call, const LinkTerms &link,
                                          ElementBatch &batch, bool flush) {
  constexpr int lanes = lanes_of<F>;
  // Without a flush a last partial vector waits for more elements.
  const int evaluated = flush ? batch.size : batch.size - batch.size % lanes;
  if (evaluated == 0) return;
  if (evaluated % lanes != 0) pad_to_lanes(batch, lanes);
  for (int first = 0; first < evaluated; first += lanes) {
    const ElementLanes<F> e = load_elements<F>(batch, first);
    const ContributionLanes<F> contribution =
        vertical_term(call, e, horizontal_term(call, link, e));
    float value[lanes];
    store(value, contribution.value);
    const unsigned adds = bits(contribution.adds);
    const unsigned not_a_number = bits(is_nan(contribution.value));
    const int used = evaluated - first < lanes ? evaluated - first : lanes;
    // One addition per element, in the order of the series.
    for (int lane = 0; lane < used; ++lane) {
      if (!(adds & (1u << lane))) continue;
      if (not_a_number & (1u << lane)) [[unlikely]]
        evaluate_batch_element(call, link, batch, first + lane);
      else *batch.cell[first + lane] = value[lane] + *batch.cell[first + lane];
    }
  }
  const int waiting = batch.size - evaluated;
  for (int i = 0; i < waiting; ++i) batch.move(evaluated + i, i);
  batch.size = batch.proven = waiting;
}

// Lane form of ZeroContributionProof::adds_nothing (zero_contribution.h) for
// the elements from `first` on, one per lane: set where the element is
// proven to add nothing.
template <class F>
VORNEL_LANES MaskOf<F> adds_nothing(ZeroContributionProof &proof, const LinkTerms &link,
                                    const ZeroProofDistances &distances, const ElementBatch &batch,
                                    int first) {
  using M = MaskOf<F>;
  const F downwind_distance = load_as<F>(batch.downwind_distance + first);
  const ElementReach<F> reach =
      element_reach(link, load_as<F>(batch.equivalent_half_length + first), downwind_distance);
  const F x = reach.effective_distance;
  const M in_range =
      load_as<M>(batch.covered + first) & (x >= distances.lowest) & (x <= distances.highest);
  const unsigned looked_up = bits(in_range);
  if (looked_up == 0) return M{};
  const F limit = crosswind_limits(proof, x, looked_up);

  const F offset =
      crosswind_offset(load_as<F>(batch.element_centre + first),
                       load_as<DoubleOf<F>>(batch.signed_distance + first), downwind_distance);
  const CrosswindProjection<F> projection =
      crosswind_projection(link, load_as<F>(batch.half_length + first));
  F y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);
  return in_range & beyond_on_one_side(y, limit);
}

// For each set of kept lanes of eight (bit k set: lane k kept), the kept
// lanes in order, one per byte from the lowest; the bytes past them are 0.
constexpr std::array<std::uint64_t, 256> kept_lane_order = [] {
  std::array<std::uint64_t, 256> order{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    int place = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (kept & (1u << lane)) order[kept] |= std::uint64_t{lane} << (8 * place++);
  }
  return order;
}();

// The order of kept_lane_order as eight lane indices.
VORNEL_LANES Int32x8 kept_lanes(unsigned kept) {
  using Bytes = std::uint8_t __attribute__((vector_size(8)));
  Bytes order;
  std::memcpy(&order, &kept_lane_order[kept], sizeof order);
  return __builtin_convertvector(order, Int32x8);
}

// The 32-bit values of lanes first .. first+7 at p whose lanes `order`
// lists, stored in that order from p + to (to <= first).  The values stored
// past them have no meaning.
template <class T>
VORNEL_LANES void compact(T *p, int first, int to, Int32x8 order) {
  static_assert(sizeof(T) == 4);
  const Int32x8 v = load_as<Int32x8>(p + first);
  const Int32x8 kept = permute(v, order);
  std::memcpy(p + to, &kept, sizeof kept);
}

// The same for 64-bit values, each half of four lanes on its own: `half`
// lists the kept lanes of each half (0-3) in the indices of 32-bit parts.
template <class T>
VORNEL_LANES void compact(T *p, int first, int to, const Int32x8 (&half)[2], int kept_low) {
  static_assert(sizeof(T) == 8);
  for (int h = 0; h < 2; ++h) {
    const Int32x8 v = load_as<Int32x8>(p + first + 4 * h);
    const Int32x8 kept = permute(v, half[h]);
    std::memcpy(p + to + (h == 0 ? 0 : kept_low), &kept, sizeof kept);
  }
}

// Moves the elements first .. first+7 not set in `zero` to `to`, in order,
// eight at a time; elements past them in the arrays have no meaning.
VORNEL_LANES void keep_in_place(ElementBatch &batch, int first, int to, unsigned zero) {
  const unsigned kept = ~zero & 0xFFu;
  const Int32x8 order = kept_lanes(kept);
  compact(batch.half_length, first, to, order);
  compact(batch.element_centre, first, to, order);
  compact(batch.equivalent_half_length, first, to, order);
  compact(batch.downwind_distance, first, to, order);
  compact(batch.height_sum, first, to, order);
  compact(batch.height_difference, first, to, order);
  compact(batch.covered, first, to, order);
  // 64-bit lanes j of a half are the 32-bit parts 2j and 2j + 1.
  const Int32x8 parts{0, 1, 0, 1, 0, 1, 0, 1};
  const Int32x8 low_order = kept_lanes(kept & 0xFu);
  const Int32x8 high_order = kept_lanes(kept >> 4);
  const Int32x8 half[2] = {
      __builtin_shufflevector(low_order, low_order, 0, 0, 1, 1, 2, 2, 3, 3) * 2 + parts,
      __builtin_shufflevector(high_order, high_order, 0, 0, 1, 1, 2, 2, 3, 3) * 2 + parts};
  const int kept_low = __builtin_popcount(kept & 0xFu);
  compact(batch.signed_distance, first, to, half, kept_low);
  compact(batch.distance, first, to, half, kept_low);
  compact(batch.cell, first, to, half, kept_low);
}

template <class F>
VORNEL_LANES void prove_batch_in_lanes(ZeroContributionProof &proof, const LinkTerms &link,
                                       const ZeroProofDistances &distances, ElementBatch &batch) {
  constexpr int lanes = lanes_of<F>;
  int kept = batch.proven;
  for (int first = batch.proven; first < batch.size; first += lanes) {
    const unsigned zero = bits(adds_nothing<F>(proof, link, distances, batch, first));
    const int used = batch.size - first < lanes ? batch.size - first : lanes;
    const unsigned used_lanes = (1u << used) - 1u;
    if ((zero & used_lanes) == used_lanes) continue;  // none kept
    if ((zero & used_lanes) == 0 && kept == first) {  // all kept in place
      kept += used;
      continue;
    }
    if constexpr (lanes == 8) {
      keep_in_place(batch, first, kept, zero | ~used_lanes);
      kept += used - __builtin_popcount(zero & used_lanes);
    } else {
      // Without a branch: each element is moved to the next place, which it
      // keeps unless proven to add nothing.
      for (int lane = 0; lane < used; ++lane) {
        batch.move(first + lane, kept);
        kept += ((zero >> lane) & 1u) ^ 1u;
      }
    }
  }
  batch.size = batch.proven = kept;
}

}  // namespace

void evaluate_batch_sse2(const CallTerms &call, const LinkTerms &link, ElementBatch &batch,
                         bool flush) {
  evaluate_batch_in_lanes<Float>(call, link, batch, flush);
}

[[gnu::target("avx2")]] void evaluate_batch_avx2(const CallTerms &call, const LinkTerms &link,
                                                 ElementBatch &batch, bool flush) {
  evaluate_batch_in_lanes<Float8>(call, link, batch, flush);
}

void prove_batch_sse2(ZeroContributionProof &proof, const LinkTerms &link,
                      const ZeroProofDistances &distances, ElementBatch &batch) {
  prove_batch_in_lanes<Float>(proof, link, distances, batch);
}

[[gnu::target("avx2")]] void prove_batch_avx2(ZeroContributionProof &proof, const LinkTerms &link,
                                              const ZeroProofDistances &distances,
                                              ElementBatch &batch) {
  prove_batch_in_lanes<Float8>(proof, link, distances, batch);
}

}  // namespace vornel

#endif  // __x86_64__
