// The proof that an element leaves its cell as it is (see the header).
//
// The crosswind limit.  For an effective distance x in bucket i, with upper
// end b (exclusive) and sigma_y = fl(c * fl(pow(x, p))), c > 0, p >= 0:
// pow(x, p) <= pow(b, p) in real arithmetic; the library's double power is
// within 2^-52 of the real one and rounding to float adds at most 2^-24, so
// sigma_y <= c pow(b, p) (1 + 2^-52)(1 + 2^-24)^2.  The stored limit is
// 5 c L (1 + 2^-18), L the library's pow(b, p), formed in double (three
// roundings) and rounded up to float: it is at least 5 sigma_y (1 + 2^-19).
// So |y| > limit gives |y| / sigma_y > 5 (1 + 2^-19), whose float quotient
// exceeds 5 by far more than half an ulp of 5 (2^-22): r > 5.  The relative
// bounds need the float power and sigma_y normal and finite over the whole
// bucket: L times the smaller of c and 1 is required to be at least 2^-119,
// and L below 2^127.  A bucket (or a group of eight, filled with the bound
// at the group's upper end) spans a factor of at most 1 + 2^-4, so with
// p <= 64 every x in it has x^p >= L (1 + 2^-4)^-64 (1 - 2^-52) > 2^-6 L:
// the float power and its product with c are at least 2^-125, normal; the
// float power is finite, and where c L overflows, so does the limit.
// Elsewhere the limit is infinite and nothing is passed over.
//
// The vertical term.  With x in [2^-k, 2^k], k <= 20 and k q <= 19 for the
// link's exponent q >= 0, pow(x, q) lies in [2^-20, 2^20] as a float, and
// with the coefficient in [2^-9, 2^9] sigma_z lies in [2^-29, 2^29].  With
// the wind speed u in [2^-20, 2^20]: u sigma_z and the scale 0.399 /
// (u sigma_z) are normal, and the diffusivity K = sigma_z^2 u / (2x) lies in
// [2^-99, 2^97].  Then:
//  - images: offsets h + m with h finite and m = 2n * lid finite or
//    infinite, divided by sigma_z, give terms in [0, 1] and never a NaN;
//  - settling s > 0 with a height difference >= 0: the exponent
//    -(s dh)/(2K) - w^2/8 lies in [-inf, 0], the factor in [0, 1];
//  - deposition v in (0, 2^20] with a height sum h >= 0: the argument
//    A = v sigma_z / (K sqrt 2) + h / (sqrt 2 sigma_z) is >= 0 and never a
//    NaN; above 5 nothing is added; otherwise both of its terms are at most
//    about 5, so v sigma_z / K < 7.1 and h / sigma_z < 7.1, the second
//    exponent v h / K + (v sigma_z / K)^2 / 2 is below 77, and every factor
//    of the term is finite and non-negative: the term is in [0, 2] (an
//    overflow to infinity is clamped to 2).
// So the contribution is +0 or -0 times a finite value, or nothing is added.
//
// The strength.  The distances are left empty unless c, s > 0 and hw > 0,
// so that every element's depth, hl / c (hl <= T, the through-end
// half-length) or hw / s, lies in [0, d_max], d_max = greatest_depth, and
// unless |source_strength| d_max (exact in double) and, with S =
// |source_strength| d_max / hw (1 + 2^-20), S and 2 d_max S are below
// 2^127.  Then the float product source_strength * depth is finite, and so
// is its quotient by hw, the element's strength; and for an element whose
// effective distance lies within the distances, x >= lowest > 0, so that in
// the reach's form (strength (dd + depth)) / (2 depth), taken where dd <
// depth, 0 < dd + depth < 2 depth: that quotient is finite too.  The
// strength of every element the proofs look at is thus finite.
//
// A whole pair.  Every element of the pair's series starts and ends within
// [lower, upper] (see PairReach in evaluate_element.h), so its centre ce lies
// in [lower, upper], its half-length hl in [0, HL] (HL, the reach's
// longest_half_length), its depth is at most the reach's deepest, d_max, and,
// each rounding step being monotone, its downwind distance dd lies between
// those of lower and upper.
// Then for every element:
//  - Effective distance.  With dd >= dd(lower) >= 2 lowest > 0 the element
//    reaches, and x = dd or fl(fl(dd + depth) / 2) is at least lowest; x is
//    at most x_hi, the larger of dd(upper) and fl(fl(dd(upper) + d_max) / 2).
//    crosswind_limit(x_hi) bounds 5 sigma_y at every x <= x_hi, the power
//    being monotone.
//  - Crosswind points.  With s' = t c (t, c, s the float tangent, cosine and
//    sine; s' exact in double), the float dd is (ce + t sd) c within
//    2^-24 |dd| + 2^-52 R, and ce^2 + sd^2 - ((ce + t sd) c)^2 =
//    (ce s' - sd c)^2 - eta R^2, eta = c^2 + s'^2 - 1, R^2 = ce^2 + sd^2.  The offset's float
//    and double steps change its square by under 2^-21 R^2, so with
//    G = |ce s' - sd c| and E = (|eta| + 2^-18) R^2 < G^2, the offset is at
//    least G - E/G - 2^-23 G.  The six points are the offset less at most
//    P = max(|half_extent|, plateau_half_width), less a rounding of at most
//    2^-19 (offset + 2P); and P <= hl s + W + e, W = hw/c - (hw t) s, e =
//    2^-20 (hw/c + (HL + hw t + hw/t) s), which covers the float steps of
//    the projection and the float angle functions' departure from exact
//    ones (near theta = 1.5706 the float W and half-extent may fall a
//    little below 0, by far less than e).  When u s' - sd c keeps one sign over [lower, upper]
//    widened by 2^-21 max(|lower|, |upper|) (which holds [ce - hl, ce + hl] whatever the rounding
//    of ce and hl), G - hl s' is at least G_min, its least magnitude there, and G >= G_min.  So
//    every point is at least G_min - W - M, with
//      M = E/G_min + HL |s - s'| + e + 2^-18 (R + HL s + W + e) + 2^-22 R
//    for R = max(|lower|, |upper|) + |sd| and E taken at R^2; when that
//    exceeds the limit L, all six points are positive and beyond it, and the
//    element is one that adds_nothing passes over.  The test is made as
//    (G_min - W - (M - E/G_min) - L) G_min > E, which also gives E < G_min^2
//    (W + M > 0, since e exceeds |W|, and L > 0).
#include "dispersion/zero_contribution.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "dispersion/crosswind_sum.h"
#include "dispersion/horizontal_parts.h"
#include "setup/model_constants.h"

namespace vornel {
namespace {

bool within(float value, float lowest, float highest) {
  return value >= lowest && value <= highest;
}

// Whether every element's strength is finite (see the strength above).
bool strengths_finite(const LinkTerms &link) {
  if (!(link.cos_angle > 0.0f && link.sin_angle > 0.0f && link.half_width > 0.0f)) return false;
  const double deepest = link.greatest_depth;
  const double source_times_depth = std::fabs(static_cast<double>(link.source_strength)) * deepest;
  const double strength =
      source_times_depth / static_cast<double>(link.half_width) * (1.0 + 0x1p-20);
  return source_times_depth < 0x1p127 && strength < 0x1p127 && strength * 2.0 * deepest < 0x1p127;
}

// Finite and in (0, highest], or exactly 0.
bool off_or_within(float value, float highest) {
  return value == 0.0f || within(value, FLT_MIN, highest);
}

}  // namespace

ZeroContributionProof::ZeroContributionProof(const CallTerms &call, std::ptrdiff_t pairs)
    : call_(call),
      call_in_range_(within(call.wind_speed, 0x1p-20f, 0x1p20f) &&
                     within(call.sigma_y_coefficient, 0x1p-60f, 0x1p60f) &&
                     within(call.sigma_y_exponent, 0.0f, 64.0f) &&
                     std::isfinite(call.mixing_height) &&
                     off_or_within(call.settling_velocity, 0x1p20f) &&
                     off_or_within(call.net_deposition_velocity, 0x1p20f)),
      fine_limits_(pairs >= fine_limits_pairs),
      limits_(call_in_range_ ? new (std::nothrow) float[bucket_count]() : nullptr) {
  if (limits_ == nullptr) call_in_range_ = false;
}

ZeroContributionProof::~ZeroContributionProof() { delete[] limits_; }

ZeroProofDistances ZeroContributionProof::distances(const LinkTerms &link) const {
  const float q = link.sigma_z_exponent;
  if (!call_in_range_ || !within(link.sigma_z_coefficient, 0x1p-9f, 0x1p9f) ||
      !within(q, 0.0f, 64.0f) || !strengths_finite(link))
    return {INFINITY, -INFINITY};
  int k = widest_distance_exponent;
  while (k > 0 && static_cast<float>(k) * q > 19.0f) --k;
  return {std::ldexp(1.0f, -k), std::ldexp(1.0f, k)};
}

float ZeroContributionProof::fill(unsigned entry) {
  // The entries filled: this one, or its group of eight.
  const unsigned first = fine_limits_ ? entry : entry & ~7u;
  const unsigned end = fine_limits_ ? entry + 1 : first + 8;
  float limit = INFINITY;
  const auto upper_end = std::bit_cast<float>((first_bucket + end) << bucket_shift);
  const double c = call_.sigma_y_coefficient;
  const double power =
      std::pow(static_cast<double>(upper_end), static_cast<double>(call_.sigma_y_exponent));
  if (power * std::fmin(c, 1.0) >= 0x1p-119 && power < 0x1p127) {
    const double bound = ((static_cast<double>(tail_cut_off) * c) * power) * (1.0 + 0x1p-18);
    limit = static_cast<float>(bound);
    if (static_cast<double>(limit) < bound) limit = std::nextafter(limit, INFINITY);
  }
  for (unsigned i = first; i < end; ++i) limits_[i] = limit;
  return limit;
}

PairProofLink ZeroContributionProof::pair_proof_link(const LinkTerms &link) const {
  const double c = link.cos_angle;
  const double s = link.sin_angle;
  const double downwind_sine = static_cast<double>(link.tan_angle) * c;
  return {distances(link), downwind_sine,
          static_cast<double>(link.half_width_over_cos) -
              static_cast<double>(link.half_width_times_tan) * s,
          0x1p-20 * (static_cast<double>(link.half_width_over_cos) +
                     (static_cast<double>(link.half_width_times_tan) +
                      static_cast<double>(link.half_width_over_tan)) *
                         s),
          std::fabs(c * c + downwind_sine * downwind_sine - 1.0) + 0x1p-50};
}

bool ZeroContributionProof::adds_nothing(const LinkTerms &link, const ZeroProofDistances &distances,
                                         const ElementPlacement &placed, double signed_distance) {
  const ElementReach<float> reach =
      element_reach(link, placed.equivalent_half_length, placed.downwind_distance);
  const float x = reach.effective_distance;
  if (!(x >= distances.lowest && x <= distances.highest)) return false;
  const float limit = crosswind_limit(x);

  const float offset =
      crosswind_offset(placed.element_centre, signed_distance, placed.downwind_distance);
  const CrosswindProjection<float> projection = crosswind_projection(link, placed.half_length);
  float y[6];
  crosswind_points(projection.half_extent, offset, projection.plateau_half_width,
                   projection.taper_step, y);
  return beyond_on_one_side(y, limit);
}

}  // namespace vornel
