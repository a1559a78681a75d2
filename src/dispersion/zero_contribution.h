// Proof, before an element is evaluated, that adding its contribution would
// leave its cell's bits as they are, so that the element can be passed over.
//
// The horizontal factor is exactly +0 when all six crosswind points lie on
// one side of the receptor (by sign bit) and beyond five spreads: every tail
// probability is then 0, every piece |0 - 0|, and the sum, times a finite
// strength and a finite positive scale, +0.  The spread sigma_y needs no
// power for this: an upper bound will do, because rounded division is
// monotone, so |y| / sigma_y > 5 wherever |y| exceeds five times a bound on
// sigma_y (with a margin for the rounding of the quotient).  The bound comes
// from a table over the effective distances a link may look up, 2^-20 to
// 2^20, one entry per 2^16 float patterns (7 bits of significand: the bound
// exceeds the spread by at most the factor (1 + 2^-7)^p, p the spread's
// exponent), filled on first use with the math library's power at the
// entry's upper end: the power of a non-negative exponent never decreases in
// its base, and margins of 2^-18 cover the library's error and every
// rounding (see zero_contribution.cpp).
//
// A +0 factor makes the contribution +0 or -0 only where the vertical term
// and the settling factor are finite.  Crude bounds prove that where the
// call, the link and the pair keep to a plain range (wind speed, spread
// coefficients, effective distance; settling and deposition non-negative
// with non-negative heights; a finite lid): sigma_z then lies within
// [2^-29, 2^29], the vertical diffusivity is a normal float, the images sum
// to a finite value, the deposition term lies in [0, 2] and the settling
// factor in [0, 1].  Elements that do not add at all (a deposition argument
// above 5, an image sum that cannot close) leave the cell as the proof
// does.  Adding +0 or -0 changes the bits of a cell only when it holds -0
// (to +0) or a signalling NaN (quieted), so pairs whose cell holds -0 or a
// NaN are never passed over; a cell that is neither cannot become -0 by
// additions, and one that becomes a quiet NaN keeps its bits under +-0.
#ifndef VORNEL_DISPERSION_ZERO_CONTRIBUTION_H
#define VORNEL_DISPERSION_ZERO_CONTRIBUTION_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dispersion/evaluate_element.h"

namespace vornel {

// The effective distances of one link over which sigma_z is known to lie in
// [2^-29, 2^29]; empty where the link's terms leave the plain range.
struct ZeroProofDistances {
  float lowest;
  float highest;
};

// What the proof for a whole pair (ZeroContributionProof::pair_adds_nothing)
// needs of one link: the sine the downwind distance implies, t * c, the
// crosswind half-width of the projection at half-length 0, hw/c - (hw t) s,
// the error bound of the projection's float steps, and |c^2 + (t c)^2 - 1|,
// how far the float angle functions are from a rotation.  All in double.
struct PairProofLink {
  ZeroProofDistances distances;
  double downwind_sine;
  double projection_width;
  double projection_error;
  double rotation_error;
};

class ZeroContributionProof {
 public:
  // Calls of at least this many pairs (receptors times links) fill each
  // entry of the table with its own bound; smaller calls fill eight entries
  // at a time with the bound of their group, one power for eight, which is
  // looser but costs a call that looks up few distances less.
  static constexpr std::ptrdiff_t fine_limits_pairs = 16384;

  // The table is allocated here; where it cannot be, nothing is passed over.
  ZeroContributionProof(const CallTerms &call, std::ptrdiff_t pairs);
  ~ZeroContributionProof();
  ZeroContributionProof(const ZeroContributionProof &) = delete;
  ZeroContributionProof &operator=(const ZeroContributionProof &) = delete;

  ZeroProofDistances distances(const LinkTerms &link) const;
  PairProofLink pair_proof_link(const LinkTerms &link) const;

  // Whether elements of this pair may be passed over at all; of one pair or
  // of each lane, from its heights, its distance from the line and the
  // value its cell holds.
  template <class F, class D>
  auto covers(const LinkTerms &link, F height_sum, F height_difference, D distance, F cell) const;
  bool covers(const LinkTerms &link, const PairTerms &pair) const;

  // True when the element, which reaches its receptor, certainly leaves its
  // cell's bits as they are; for pairs the proof covers.  The lane form is
  // in element_lanes.cpp.
  bool adds_nothing(const LinkTerms &link, const ZeroProofDistances &distances,
                    const ElementPlacement &placed, double signed_distance);

  // True when every element of the pair's series over [along_link_lower,
  // along_link_upper] would be shown by adds_nothing to leave its cell as it
  // is, so that the series need not be laid; for pairs the proof covers,
  // with `reach` the pair's bounds (evaluate_element.h).  See
  // zero_contribution.cpp.
  bool pair_adds_nothing(const LinkTerms &link, const PairProofLink &bounds, float along_link_lower,
                         float along_link_upper, double signed_distance, const PairReach &reach);

  // The distances of every link lie within [2^-k, 2^k] for this k.
  static constexpr int widest_distance_exponent = 20;

  // An upper bound on 5 sigma_y at effective distances near x, a float
  // within the distances of a link; see zero_contribution.cpp.
  float crosswind_limit(float x) {
    const unsigned entry = (std::bit_cast<std::uint32_t>(x) >> bucket_shift) - first_bucket;
    const float limit = limits_[entry];
    return limit != 0.0f ? limit : fill(entry);
  }

 private:
  // Entry i holds the effective distances whose bits lie in
  // [b << 16, (b + 1) << 16) for bucket b = first_bucket + i: 128 entries
  // for each of the 41 binades from 2^-20 to 2^20 (21 KB).
  static constexpr int bucket_shift = 16;
  static constexpr unsigned first_bucket = (127u - widest_distance_exponent) << (23 - bucket_shift);
  static constexpr unsigned bucket_count = (2u * widest_distance_exponent + 1u)
                                           << (23 - bucket_shift);

  [[gnu::noinline]] float fill(unsigned entry);

  CallTerms call_;
  bool call_in_range_;
  bool fine_limits_;
  float *limits_;  // bucket_count entries, 0 where not yet filled
};

// The test of pair_adds_nothing, written once for a pair and for the lanes
// of a block of receptors (pair_selection_lanes.cpp): x_high, the bound on
// every element's effective distance at which the crosswind limit is looked
// up, then the test with that limit.  See zero_contribution.cpp.
template <class F>
[[gnu::always_inline]] inline F effective_distance_bound(const PairReachOf<F> &reach) {
  using namespace lanes;
  const F within_reach = (reach.farthest + reach.deepest) * 0.5f;
  return select(within_reach > reach.farthest, within_reach, reach.farthest);
}

template <class F, class D>
[[gnu::always_inline]] inline auto beyond_five_spreads(const LinkTerms &link,
                                                       const PairProofLink &bounds, F lower,
                                                       F upper, D signed_distance,
                                                       const PairReachOf<F> &reach, F x_high,
                                                       F limit) {
  using namespace lanes;
  const auto larger = [](D a, D b) VORNEL_LANES_LAMBDA { return select(a > b, a, b); };
  const auto smaller = [](D a, D b) VORNEL_LANES_LAMBDA { return select(a < b, a, b); };
  // Effective distances.
  const F nearest = downwind_distance(link, lower, signed_distance);
  const ZeroProofDistances &distances = bounds.distances;
  const auto distances_hold =
      (nearest >= distances.lowest + distances.lowest) & (x_high <= distances.highest);
  // Crosswind points on one side of the receptor.
  const D low = widen(lower), high = widen(upper);
  const D widening = 0x1p-21 * larger(abs(low), abs(high));
  const double c = link.cos_angle;
  const D from_lower = (low - widening) * bounds.downwind_sine - signed_distance * c;
  const D from_upper = (high + widening) * bounds.downwind_sine - signed_distance * c;
  const auto one_side =
      ((from_lower > 0.0) & (from_upper > 0.0)) | ((from_lower < 0.0) & (from_upper < 0.0));
  // Crosswind points beyond the limit.
  const D nearest_offset = smaller(abs(from_lower), abs(from_upper));
  const D reach_bound = larger(abs(low), abs(high)) + abs(signed_distance);
  const D offset_error = (bounds.rotation_error + 0x1p-18) * reach_bound * reach_bound;
  const double s = link.sin_angle;
  const D half_length = widen(reach.longest_half_length);
  const D projection_error = bounds.projection_error + 0x1p-20 * half_length * s;
  const D margin =
      half_length * std::fabs(s - bounds.downwind_sine) + projection_error +
      0x1p-18 * (reach_bound + half_length * s + bounds.projection_width + projection_error) +
      0x1p-22 * reach_bound;
  const auto beyond =
      (nearest_offset - bounds.projection_width - margin - widen(limit)) * nearest_offset >
      offset_error;
  return distances_hold & narrow_mask(one_side & beyond);
}

// Inline: it runs for every pair whose series may be laid.
inline bool ZeroContributionProof::pair_adds_nothing(const LinkTerms &link,
                                                     const PairProofLink &bounds, float lower,
                                                     float upper, double signed_distance,
                                                     const PairReach &reach) {
  const float x_high = effective_distance_bound(reach);
  const bool looked_up = x_high >= bounds.distances.lowest && x_high <= bounds.distances.highest;
  const float limit = looked_up ? crosswind_limit(x_high) : INFINITY;
  return beyond_five_spreads(link, bounds, lower, upper, signed_distance, reach, x_high, limit);
}

template <class F, class D>
[[gnu::always_inline]] inline auto ZeroContributionProof::covers(const LinkTerms &link,
                                                                 F height_sum, F height_difference,
                                                                 D distance, F cell) const {
  using namespace lanes;
  using Mask = decltype(F{} < F{});
  const Mask finite_sum = abs(height_sum) < INFINITY;
  const Mask finite_difference = abs(height_difference) < INFINITY;
  Mask covered = finite_sum & finite_difference;
  if (!call_in_range_) covered = Mask{};
  if (call_.settling_velocity != 0.0f) covered = covered & (height_difference >= 0.0f);
  if (call_.net_deposition_velocity != 0.0f) covered = covered & (height_sum >= 0.0f);
  // The depressed-section adjustment multiplies the factor near the line.
  if (link.depressed)
    covered = and_not(covered, narrow_mask(distance < static_cast<double>(link.depressed_reach)));
  // Not -0, not a NaN.
  const auto bits = to_bits(cell);
  const Mask not_minus_zero = as_signed(bits) != as_signed(0x80000000u);
  const Mask not_a_nan = as_signed(bits & 0x7FFFFFFFu) <= 0x7F800000;
  return covered & not_minus_zero & not_a_nan;
}

// Inline: it runs for every pair whose series may be laid.
inline bool ZeroContributionProof::covers(const LinkTerms &link, const PairTerms &pair) const {
  return covers(link, pair.height_sum, pair.height_difference, pair.distance, *pair.cell);
}

}  // namespace vornel

#endif
