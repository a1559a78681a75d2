// The element evaluation four elements at a time.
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

#include <cmath>

// The lane operations before the shared templates (horizontal_parts.h).
#include "numerics/lanes.h"
#include "dispersion/crosswind_sum.h"
#include "dispersion/horizontal_parts.h"
#include "dispersion/tail_probability.h"
#include "dispersion/vertical_terms.h"
#include "numerics/exp_lanes.h"
#include "numerics/lanes.h"
#include "numerics/pow_lanes.h"
#include "setup/model_constants.h"
#include "dispersion/zero_contribution_lanes.h"

namespace vornel {
namespace {

using namespace lanes;

// Four elements of a batch.
struct ElementLanes {
  Float half_length;
  Float element_centre;
  Float equivalent_half_length;
  Float downwind_distance;
  Float height_sum;
  Float height_difference;
  Double signed_distance;
  Double distance;
};

VORNEL_LANES ElementLanes load_elements(const ElementBatch &batch, int first) {
  return {load(batch.half_length + first),
          load(batch.element_centre + first),
          load(batch.equivalent_half_length + first),
          load(batch.downwind_distance + first),
          load(batch.height_sum + first),
          load(batch.height_difference + first),
          load(batch.signed_distance + first),
          load(batch.distance + first)};
}

struct HorizontalLanes {
  Float horizontal_factor;
  Float sigma_z;
  Float effective_distance;
};

VORNEL_LANES Double crosswind_sum(const Float y[6], Float sigma_y, Float element_strength) {
  // The six tail probabilities; a point beyond five spreads has none.
  Float r[6];
  Int32 beyond[6];
  Int32 within = Int32{};
  for (int k = 0; k < 6; ++k) {
    r[k] = spreads_across(y[k], sigma_y);
    beyond[k] = r[k] > tail_cut_off;
    within |= ~beyond[k];
  }
  Double p[6] = {};
  // Receptors far across the wind have every point beyond five spreads.
  if (any(within)) {
    Float exponent[6], e[6];
    Int32 needed[6];
    for (int k = 0; k < 6; ++k) {
      exponent[k] = tail_exponent(r[k]);
      needed[k] = ~beyond[k];
    }
    exp_as_float(exponent, needed, e);
    for (int k = 0; k < 6; ++k)
      p[k] = select(widen(beyond[k]), Double{}, widen(tail_probability(r[k], e[k])));
  }

  return crosswind_pieces(y, p, element_strength);
}

VORNEL_LANES HorizontalLanes horizontal_term(const CallTerms &call, const LinkTerms &link,
                                             const ElementLanes &e) {
  const Float offset = crosswind_offset(e.element_centre, e.signed_distance, e.downwind_distance);
  const ElementReach<Float> reach =
      element_reach(link, e.equivalent_half_length, e.downwind_distance);
  const CrosswindProjection<Float> projection = crosswind_projection(link, e.half_length);

  // Two powers of one base: its logarithm is taken once.
  const float exponents[2] = {link.sigma_z_exponent, call.sigma_y_exponent};
  Float powers[2];
  pow_as_float(log_of_base(reach.effective_distance), exponents, powers);
  const Spreads<Float> spread = spreads(call, link, powers[0], powers[1]);

  Float y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);

  const Double sum = crosswind_sum(y, spread.sigma_y, reach.element_strength);
  const Float factor = unadjusted_horizontal_factor(call, spread.sigma_z, sum);
  return {depressed_section_adjustment(link, e.distance, factor), spread.sigma_z,
          reach.effective_distance};
}

// Clears in `adds` the lanes whose deposition argument exceeds its cut-off.
VORNEL_LANES Float deposition_term(float net_deposition_velocity, Float sigma_z,
                                   Float vertical_diffusivity, Float height_sum, Int32 &adds) {
  const Float argument =
      deposition_argument(net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum);
  adds &= ~(argument > deposition_cut_off);
  const DepositionExponents<Float> exponents = deposition_exponents(
      net_deposition_velocity, sigma_z, vertical_diffusivity, height_sum, argument);
  const Float x[2] = {exponents.erfc_exponent, exponents.growth_exponent};
  const Int32 needed[2] = {adds, adds};
  Float e[2];
  exp_as_float(x, needed, e);
  return deposition_correction(net_deposition_velocity, sigma_z, vertical_diffusivity, argument,
                               e[0], e[1]);
}

VORNEL_LANES Float settling_factor(float settling_velocity, Float sigma_z,
                                   Float vertical_diffusivity, Float height_difference,
                                   Int32 adds) {
  const Float exponent[1] = {
      settling_exponent(settling_velocity, sigma_z, vertical_diffusivity, height_difference)};
  const Int32 needed[1] = {adds};
  Float e[1];
  exp_as_float(exponent, needed, e);
  return e[0];
}

// The image terms of the two offsets of one image index at once, exactly 0
// where the exponent is below the cut-off.
VORNEL_LANES void image_terms(Float offset_a, Float offset_b, Float sigma_z, Float &a, Float &b) {
  const Float exponent_a = image_exponent(offset_a, sigma_z);
  const Float exponent_b = image_exponent(offset_b, sigma_z);
  const Int32 cut_off_a = exponent_a < image_cut_off;
  const Int32 cut_off_b = exponent_b < image_cut_off;
  // A source at height 0 (links of types 3 and 4, and links of the other
  // types at height 0) gives both images of an index the same offset and so
  // the same argument: one exponential serves both.
  if (all(reinterpret_cast<Int32>(exponent_a) == reinterpret_cast<Int32>(exponent_b))) {
    const Float exponents[1] = {exponent_a};
    const Int32 needed[1] = {~cut_off_a};
    Float e[1];
    exp_as_float(exponents, needed, e);
    a = select(cut_off_a, Float{}, e[0]);
    b = a;
    return;
  }
  // Far images are cut off in every lane and cost no exponential.
  const Float exponents[2] = {exponent_a, exponent_b};
  const Int32 needed[2] = {~cut_off_a, ~cut_off_b};
  Float e[2];
  exp_as_float(exponents, needed, e);
  a = select(cut_off_a, Float{}, e[0]);
  b = select(cut_off_b, Float{}, e[1]);
}

// The contribution of each lane's element to its cell; `adds` clear for the
// lanes that add nothing.
struct ContributionLanes {
  Float value;
  Int32 adds;
};

VORNEL_LANES ContributionLanes vertical_term(const CallTerms &call, const ElementLanes &e,
                                             const HorizontalLanes &term) {
  const Float sigma_z = term.sigma_z;
  const Float diffusivity = vertical_diffusivity(call.wind_speed, sigma_z, term.effective_distance);
  Int32 adds = ~Int32{};
  Float deposition = Float{};
  if (call.net_deposition_velocity != 0.0f)
    deposition =
        deposition_term(call.net_deposition_velocity, sigma_z, diffusivity, e.height_sum, adds);

  Float horizontal_factor = term.horizontal_factor;
  if (call.settling_velocity != 0.0f)
    horizontal_factor =
        settling_factor(call.settling_velocity, sigma_z, diffusivity, e.height_difference, adds) *
        horizontal_factor;

  const Float images = image_sum(call, sigma_z, e.height_sum, e.height_difference, adds,
                                 [](Float offset_a, Float offset_b, Float sigma_z, Float &a,
                                    Float &b) { image_terms(offset_a, offset_b, sigma_z, a, b); });
  return {(images - deposition) * horizontal_factor, adds};
}

// Lanes past the batch's end repeat its last element, so that they compute
// ordinary values; their contributions are not added.
VORNEL_LANES void pad_to_lanes(ElementBatch &batch) {
  const int last = batch.size - 1;
  for (int i = batch.size; i % count != 0; ++i) {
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

VORNEL_LANES void evaluate_batch_in_lanes(const CallTerms &call, const LinkTerms &link,
                                          ElementBatch &batch) {
  if (batch.size == 0) return;
  pad_to_lanes(batch);
  for (int first = 0; first < batch.size; first += count) {
    const ElementLanes e = load_elements(batch, first);
    const ContributionLanes contribution = vertical_term(call, e, horizontal_term(call, link, e));
    float value[count];
    store(value, contribution.value);
    const unsigned adds = bits(contribution.adds);
    const unsigned not_a_number = bits(is_nan(contribution.value));
    const int used = batch.size - first < count ? batch.size - first : count;
    // One addition per element, in the order of the series.
    for (int lane = 0; lane < used; ++lane) {
      if (!(adds & (1u << lane))) continue;
      if (not_a_number & (1u << lane)) [[unlikely]]
        evaluate_batch_element(call, link, batch, first + lane);
      else *batch.cell[first + lane] = value[lane] + *batch.cell[first + lane];
    }
  }
  batch.size = 0;
  batch.proven = 0;
}

// Lane form of ZeroContributionProof::adds_nothing (zero_contribution.h) for
// elements first .. first+3 of the batch: set where the element is proven
// to add nothing.
VORNEL_LANES Int32 adds_nothing(ZeroContributionProof &proof, const LinkTerms &link,
                                const ZeroProofDistances &distances, const ElementBatch &batch,
                                int first) {
  const Float downwind_distance = load(batch.downwind_distance + first);
  const ElementReach<Float> reach =
      element_reach(link, load(batch.equivalent_half_length + first), downwind_distance);
  const Float x = reach.effective_distance;
  const Int32 in_range =
      load(batch.covered + first) & (x >= distances.lowest) & (x <= distances.highest);
  const unsigned looked_up = bits(in_range);
  if (looked_up == 0) return Int32{};
  const Float limit = crosswind_limits(proof, x, looked_up);

  const Float offset = crosswind_offset(load(batch.element_centre + first),
                                        load(batch.signed_distance + first), downwind_distance);
  const CrosswindProjection<Float> projection =
      crosswind_projection(link, load(batch.half_length + first));
  Float y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);
  const Int32 finite_strength = abs(reach.element_strength) < INFINITY;
  return in_range & beyond_on_one_side(y, limit) & finite_strength;
}

VORNEL_LANES void prove_batch_in_lanes(ZeroContributionProof &proof, const LinkTerms &link,
                                       const ZeroProofDistances &distances, ElementBatch &batch) {
  int kept = batch.proven;
  for (int first = batch.proven; first < batch.size; first += count) {
    const unsigned zero = bits(adds_nothing(proof, link, distances, batch, first));
    const int used = batch.size - first < count ? batch.size - first : count;
    const unsigned used_lanes = (1u << used) - 1u;
    if ((zero & used_lanes) == used_lanes) continue;  // none kept
    if ((zero & used_lanes) == 0 && kept == first) {  // all kept in place
      kept += used;
      continue;
    }
    // Without a branch: each element is moved to the next place, which it
    // keeps unless proven to add nothing.
    for (int lane = 0; lane < used; ++lane) {
      batch.move(first + lane, kept);
      kept += ((zero >> lane) & 1u) ^ 1u;
    }
  }
  batch.size = batch.proven = kept;
}

}  // namespace

void evaluate_batch_sse2(const CallTerms &call, const LinkTerms &link, ElementBatch &batch) {
  evaluate_batch_in_lanes(call, link, batch);
}

[[gnu::target("avx2")]] void evaluate_batch_avx2(const CallTerms &call, const LinkTerms &link,
                                                 ElementBatch &batch) {
  evaluate_batch_in_lanes(call, link, batch);
}

void prove_batch_sse2(ZeroContributionProof &proof, const LinkTerms &link,
                      const ZeroProofDistances &distances, ElementBatch &batch) {
  prove_batch_in_lanes(proof, link, distances, batch);
}

[[gnu::target("avx2")]] void prove_batch_avx2(ZeroContributionProof &proof, const LinkTerms &link,
                                              const ZeroProofDistances &distances,
                                              ElementBatch &batch) {
  prove_batch_in_lanes(proof, link, distances, batch);
}

}  // namespace vornel

#endif  // __x86_64__
