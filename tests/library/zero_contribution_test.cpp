// The proof that an element adds nothing: it must drop the elements whose
// crosswind points all lie far beyond five spreads (or it does nothing for
// the speed), keep those the plume reaches, and cover no pair whose cell
// holds -0 or a NaN, nor a call or pair outside its plain range.  That the
// dropped elements leave every bit as it was is checked by the differential
// test and the batch test.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "dispersion/crosswind_sum.h"
#include "dispersion/evaluate_element.h"
#include "dispersion/element_series.h"
#include "dispersion/zero_contribution.h"
#include "numerics/single_precision.h"
#include "setup/link_length.h"
#include "setup/model_constants.h"

namespace vornel::testing {
namespace {

// The link from (0, -500) to (0, 500), 30 m wide, the wind along it, and
// the call of the worked base case with the given settling, deposition,
// wind speed and mixing height.
struct Fixture {
  CallTerms call;
  LinkTerms link;
};

Fixture fixture(float settling = 0.0f, float deposition = 0.0f, float wind_speed = 1.0f,
                float mixing_height = 1000.0f) {
  float bearing = -180.0f;
  int32_t stability = 4;
  const CallQuantities setup = call_setup(&bearing, &stability, 60.0f, 10.0f, settling, deposition);
  const LinkArguments arg{0, -500, 0, 500, 30, 0, 1, 7500, 30};
  const LinkQuantities q =
      link_setup(arg, link_length(0, -500, 0, 500), setup, bearing, wind_speed);
  return {call_terms(setup, wind_speed, settling, mixing_height), link_terms(q, 0.0f)};
}

// Whether the proof drops the element [0, 20] seen from a receptor
// `distance` from the line at 1.8 m.
bool drops(const Fixture &f, double distance) {
  ZeroContributionProof proof(f.call, ZeroContributionProof::fine_limits_pairs);
  float cell = 0.0f;
  const PairTerms pair{distance, std::fabs(distance), 1.8f, 1.8f, &cell};
  const ElementPlacement placed = place_element(f.link, pair, 0.0f, 20.0f);
  EXPECT_TRUE(reaches_receptor(placed));
  return proof.covers(f.link, pair) &&
         proof.adds_nothing(f.link, proof.distances(f.link), placed, distance);
}

TEST(ZeroContribution, DropsElementsFarAcrossTheWindAndKeepsThoseThePlumeReaches) {
  const Fixture plain = fixture();
  const Fixture lid_settling_deposition = fixture(0.01f, 0.02f, 1.0f, 300.0f);
  for (const Fixture *f : {&plain, &lid_settling_deposition}) {
    EXPECT_TRUE(drops(*f, 400.0));
    EXPECT_TRUE(drops(*f, -400.0));
    EXPECT_FALSE(drops(*f, 0.0));
    EXPECT_FALSE(drops(*f, 5.0));
  }
}

TEST(ZeroContribution, CoversNoCellThatAnAdditionOfZeroWouldChange) {
  const Fixture f = fixture();
  const ZeroContributionProof proof(f.call, ZeroContributionProof::fine_limits_pairs);
  const struct {
    float cell;
    bool covered;
  } cases[] = {{0.0f, true},
               {1.5f, true},
               {std::numeric_limits<float>::infinity(), true},
               {-0.0f, false},
               {std::numeric_limits<float>::quiet_NaN(), false},
               {std::numeric_limits<float>::signaling_NaN(), false}};
  for (auto c : cases) {
    float cell = c.cell;
    const PairTerms pair{400.0, 400.0, 1.8f, 1.8f, &cell};
    EXPECT_EQ(proof.covers(f.link, pair), c.covered) << c.cell;
  }
}

TEST(ZeroContribution, CoversNoCallOrPairOutsideItsRange) {
  float cell = 0.0f;
  const PairTerms above{400.0, 400.0, 1.8f, 1.8f, &cell};
  const PairTerms below_the_source{400.0, 400.0, 1.8f, -1.0f, &cell};
  const PairTerms below_the_ground{400.0, 400.0, -1.0f, 1.8f, &cell};
  const struct {
    const char *what;
    Fixture f;
    const PairTerms &pair;
  } cases[] = {
      {"no wind", fixture(0.0f, 0.0f, 0.0f), above},
      {"an infinite lid", fixture(0.0f, 0.0f, 1.0f, INFINITY), above},
      {"net deposition below 0", fixture(0.08f, 0.01f), above},
      {"settling toward a receptor below the source", fixture(0.01f), below_the_source},
      {"deposition with a height sum below 0", fixture(0.0f, 0.02f), below_the_ground},
  };
  for (const auto &c : cases) {
    const ZeroContributionProof proof(c.f.call, ZeroContributionProof::fine_limits_pairs);
    EXPECT_FALSE(proof.covers(c.f.link, c.pair)) << c.what;
  }
  // The same pairs are covered where nothing makes them unsafe.
  const Fixture f = fixture();
  const ZeroContributionProof proof(f.call, ZeroContributionProof::fine_limits_pairs);
  for (const PairTerms *pair : {&above, &below_the_source, &below_the_ground})
    EXPECT_TRUE(proof.covers(f.link, *pair));
}

// A pair that pair_adds_nothing passes over must hold no element that the
// element proof keeps or whose evaluation changes its cell: links of every
// direction to the wind, calls with and without a lid, settling and
// deposition, source strengths up to the edge of single precision,
// receptors spread across and along the links.
// A crosswind point just beyond the limit lies beyond five spreads, for any
// effective distance a link may look up and any call the proof accepts,
// spreads that would be subnormal floats included (a tiny coefficient and a
// steep exponent), where a float's relative rounding is no longer small, and
// spreads whose float power overflows; with the limits of small calls and of
// large ones.
TEST(ZeroContribution, PointsBeyondTheCrosswindLimitLieBeyondFiveSpreads) {
  std::mt19937_64 rng(0x5B1A);
  const int k = ZeroContributionProof::widest_distance_exponent;
  std::uniform_real_distribution<double> exponent_of_x(-k, k);
  int looked_up = 0, finite = 0;
  for (const std::ptrdiff_t pairs : {std::ptrdiff_t{1}, ZeroContributionProof::fine_limits_pairs}) {
    for (const float coefficient : {0x1p-60f, 0.3f, 0x1p40f}) {
      for (const float exponent : {0.0f, 0.9f, 2.5f, 7.0f, 20.0f}) {
        CallTerms call{coefficient, exponent, 1.0f, 0.0f, 0.0f, 1000.0f, true};
        ZeroContributionProof proof(call, pairs);
        for (int i = 0; i < 10000; ++i) {
          const float x = static_cast<float>(std::exp2(exponent_of_x(rng)));
          const float limit = proof.crosswind_limit(x);
          ++looked_up;
          if (!std::isfinite(limit)) continue;
          ++finite;
          const float sigma_y = coefficient * float_pow(x, exponent);
          const float y = std::nextafter(limit, INFINITY);
          EXPECT_GT(spreads_across(y, sigma_y), tail_cut_off)
              << "coefficient " << coefficient << ", exponent " << exponent << ", x " << x
              << ", pairs " << pairs;
        }
      }
    }
  }
  EXPECT_EQ(looked_up, 300000);
  EXPECT_GT(finite, 150000);
}

TEST(ZeroContribution, APassedOverPairHoldsNoElementThatAddsAnything) {
  std::mt19937_64 rng(1913);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int passed_over = 0, elements = 0;
  for (int n = 0; n < 240; ++n) {
    const bool lid = n % 2 == 1, particles = n % 3 == 2;
    const float wind_speed = static_cast<float>(0.5 + 9.5 * unit(rng));
    float bearing = static_cast<float>(360.0 * unit(rng));
    int32_t stability = 1 + n % 6;
    const float settling = particles ? 0.01f : 0.0f, deposition = particles ? 0.02f : 0.0f;
    const CallQuantities setup =
        call_setup(&bearing, &stability, 60.0f, 10.0f, settling, deposition);
    const CallTerms call = call_terms(setup, wind_speed, settling, lid ? 300.0f : 1000.0f);
    const double direction = 2.0 * M_PI * unit(rng);
    // Every fifth link short, wide and so busy that its strength times an
    // element's depth overflows single precision.
    const bool overflowing = n % 5 == 4;
    const float length = overflowing
                             ? static_cast<float>(1.5 + 3.0 * unit(rng))
                             : static_cast<float>(std::exp(std::log(5.0) + 7.6 * unit(rng)));
    const float x2 = static_cast<float>(length * std::cos(direction));
    const float y2 = static_cast<float>(length * std::sin(direction));
    const float width = overflowing ? 200.0f : static_cast<float>(4.0 + 40.0 * unit(rng));
    const LinkArguments arg{
        0, 0, x2, y2, width, 0, 1, overflowing ? 1e19f : 7500.0f, overflowing ? 1.738e20f : 30.0f};
    const LinkQuantities q = link_setup(arg, link_length(0, 0, x2, y2), setup, bearing, wind_speed);
    const LinkTerms link = link_terms(q, 0.0f);
    ZeroContributionProof proof(call, ZeroContributionProof::fine_limits_pairs);
    const PairProofLink bounds = proof.pair_proof_link(link);
    for (int r = 0; r < 400; ++r) {
      const float lower = static_cast<float>(-length * (1.5 * unit(rng) - 0.25));
      const float upper = lower + length;
      const double signed_distance = (unit(rng) - 0.5) * (r % 2 ? 400.0 : 4000.0);
      float cell = 1.5f;
      const PairTerms pair{signed_distance, std::fabs(signed_distance), 1.8f, 1.8f, &cell};
      const PairReach reach = pair_reach(link, lower, upper, signed_distance);
      if (!proof.covers(link, pair) ||
          !proof.pair_adds_nothing(link, bounds, lower, upper, signed_distance, reach))
        continue;
      ++passed_over;
      ElementEnds ends(q.growth_factor, width);
      lay_element_series(lower, upper, ends, [&](float start, float end, float step) {
        const ElementPlacement placed = place_element(link, pair, start, end);
        if (!reaches_receptor(placed)) return outcome_of_unreached(step);
        ++elements;
        EXPECT_TRUE(proof.adds_nothing(link, bounds.distances, placed, signed_distance))
            << "link " << n << ", [" << start << ", " << end << "] of [" << lower << ", " << upper
            << "], distance " << signed_distance;
        element_vertical_term(call, pair, horizontal_term(call, link, pair, placed));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(cell), 0x3FC00000u) << "link " << n;
        return ElementOutcome::added;
      });
    }
  }
  EXPECT_GT(passed_over, 8000);
  EXPECT_GT(elements, 30000);
}

}  // namespace
}  // namespace vornel::testing
