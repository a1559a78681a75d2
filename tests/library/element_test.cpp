// The element evaluation at the boundaries where a misread comparison or
// precision changes the result: the reach test, the tail cut-off, the side
// of a crosswind point of zero, the image cut-off, the deposition cut-off,
// the unlimited mixing height and the depressed-section bounds.
#include <cmath>

#include "dispersion/crosswind_sum.h"
#include "dispersion/evaluate_element.h"
#include "dispersion/horizontal_parts.h"
#include "dispersion/tail_probability.h"
#include "dispersion/vertical_terms.h"
#include "numerics/single_precision.h"
#include "setup/link_length.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// The link from (0, -500) to (0, 500), 30 m wide, with the wind blowing
// toward `wind_bearing`; the call of the worked base case otherwise.
struct Fixture {
  CallTerms call;
  LinkTerms link;
};

Fixture fixture(float wind_bearing, float link_height = 0.0f, float mixing_height = 1000.0f) {
  float bearing = wind_bearing - 180.0f;
  int32_t stability = 4;
  const CallQuantities setup = call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
  const LinkArguments arg{0, -500, 0, 500, 30, link_height, 1, 7500, 30};
  const LinkQuantities q = link_setup(arg, link_length(0, -500, 0, 500), setup, bearing, 1.0f);
  return {call_terms(setup, 1.0f, 0.0f, mixing_height), link_terms(q, link_height)};
}

// One element through the library's steps as the batch takes them: placed,
// its reach tested, then both terms and the addition into the cell.
ElementOutcome evaluate_element(const CallTerms &call, const LinkTerms &link, const PairTerms &pair,
                                float element_start, float element_end, float step_direction) {
  const ElementPlacement placed = place_element(link, pair, element_start, element_end);
  if (!reaches_receptor(placed)) return outcome_of_unreached(step_direction);
  return element_vertical_term(call, pair, horizontal_term(call, link, pair, placed));
}

TEST(ElementEvaluation, ReachTestIncludesEquality) {
  // Wind along the link: theta 0.00017, whose float cosine is exactly 1, so
  // the element [0, -10] seen from its line has downwind distance -5 and
  // equivalent half-length 5.
  const Fixture f = fixture(0.0f);
  ASSERT_EQ(f.link.cos_angle, 1.0f);
  float cell = 0.0f;
  const PairTerms pair{0.0, 0.0, 0.0f, 0.0f, &cell};
  EXPECT_EQ(evaluate_element(f.call, f.link, pair, 0, -10, 1), ElementOutcome::nothing_added_go_on);
  EXPECT_EQ(evaluate_element(f.call, f.link, pair, 0, -10, -1), ElementOutcome::end_of_series);
  EXPECT_BITS(cell, 0.0f);
  EXPECT_EQ(evaluate_element(f.call, f.link, pair, 0.001f, -10, -1), ElementOutcome::added);
  EXPECT_GT(cell, 0.0f);
}

TEST(ElementEvaluation, TailProbabilityIsCutOffOnlyBeyondFiveSpreads) {
  EXPECT_BITS(crosswind_tail(5.0f, 1.0f), static_cast<double>(tail_probability(5.0f)));
  EXPECT_GT(crosswind_tail(-5.0f, 1.0f), 2.8e-7);
  EXPECT_LT(crosswind_tail(5.0f, 1.0f), 3.0e-7);
  EXPECT_BITS(crosswind_tail(std::nextafter(5.0f, 6.0f), 1.0f), 0.0);
  EXPECT_BITS(crosswind_tail(-15.0f, 2.0f), 0.0);
  // At the receptor the tail is just under one half.
  EXPECT_LT(crosswind_tail(0.0f, 1.0f), 0.5);
  EXPECT_GT(crosswind_tail(0.0f, 1.0f), 0.4999);
}

TEST(ElementEvaluation, SideOfACrosswindPointIsItsSignBit) {
  const float tiny = std::ldexp(1.0f, -149);
  const float plus_zero[6] = {3, 2, 1, +0.0f, -1, -2};
  const float minus_zero[6] = {3, 2, 1, -0.0f, -1, -2};
  const float just_above[6] = {3, 2, 1, tiny, -1, -2};
  const float just_below[6] = {3, 2, 1, -tiny, -1, -2};
  EXPECT_BITS(crosswind_sum(plus_zero, 1.5f, 100.0f), crosswind_sum(just_above, 1.5f, 100.0f));
  EXPECT_BITS(crosswind_sum(minus_zero, 1.5f, 100.0f), crosswind_sum(just_below, 1.5f, 100.0f));
  EXPECT_NE(bits(crosswind_sum(plus_zero, 1.5f, 100.0f)),
            bits(crosswind_sum(minus_zero, 1.5f, 100.0f)));
}

TEST(ElementEvaluation, ImageTermAtExponentMinus44IsKept) {
  // The float whose half square is exactly 44, and the next one up.
  float x = 9.3f;
  while (!((x * x) * 0.5f >= 44.0f)) x = std::nextafter(x, 10.0f);
  ASSERT_EQ((x * x) * 0.5f, 44.0f);
  EXPECT_BITS(image_term(x, 1.0f), float_exp(-44.0f));
  EXPECT_GT(image_term(x, 1.0f), 0.0f);
  float beyond = std::nextafter(x, 10.0f);
  while ((beyond * beyond) * 0.5f == 44.0f) beyond = std::nextafter(beyond, 10.0f);
  EXPECT_BITS(image_term(beyond, 1.0f), 0.0f);
}

TEST(ElementEvaluation, MixingHeightOf1000IsUnlimited) {
  const float sigma_z = 400.0f, height_sum = 3.6f, height_difference = 0.0f;
  const float index_zero =
      (0.0f + image_term(height_sum, sigma_z)) + image_term(height_difference, sigma_z);
  float at_1000, just_below;
  ASSERT_TRUE(reflection_sum(fixture(90, 0, 1000.0f).call, sigma_z, height_sum, height_difference,
                             at_1000));
  ASSERT_TRUE(reflection_sum(fixture(90, 0, std::nextafter(1000.0f, 0.0f)).call, sigma_z,
                             height_sum, height_difference, just_below));
  EXPECT_BITS(at_1000, index_zero);
  EXPECT_GT(just_below, at_1000);  // the lid's images add to the source
}

TEST(ElementEvaluation, ImageSumStopsAfterIndexZeroWhenBothTermsAreCutOff) {
  // A receptor 200 m above a spread of 10 m, under a lid at 150 m: the images
  // of index 1 would reach it, but the series stops at index 0.
  float sum = -1.0f;
  ASSERT_TRUE(reflection_sum(fixture(90, 0, 150.0f).call, 10.0f, 200.0f, 200.0f, sum));
  EXPECT_BITS(sum, 0.0f);
}

TEST(ElementEvaluation, DepositionArgumentOfExactlyFiveIsStillComputed) {
  const float velocity = 0.01f, sigma_z = 10.0f, diffusivity = 10.0f;
  const auto argument = [&](float h) {
    return (velocity * sigma_z) / (diffusivity * 1.4142135f) + h / (1.4142135f * sigma_z);
  };
  float h = 70.0f;
  while (argument(h) < 5.0f) h = std::nextafter(h, 100.0f);
  ASSERT_EQ(argument(h), 5.0f);
  float term = -1.0f;
  EXPECT_TRUE(deposition_term(velocity, sigma_z, diffusivity, h, term));
  EXPECT_GT(term, 0.0f);
  while (argument(h) == 5.0f) h = std::nextafter(h, 100.0f);
  EXPECT_FALSE(deposition_term(velocity, sigma_z, diffusivity, h, term));
  EXPECT_TRUE(deposition_term(0.0f, sigma_z, diffusivity, 1e9f, term));
  EXPECT_BITS(term, 0.0f);
}

TEST(ElementEvaluation, DepressedSectionBounds) {
  // Height -6, half-width 15: full factor out to 15 m, none from 33 m.
  const Fixture f = fixture(90, -6.0f);
  ASSERT_TRUE(f.link.depressed);
  const auto adjusted = [&](double distance) {
    return depressed_section_adjustment(f.link, distance, 100.0f);
  };
  EXPECT_BITS(adjusted(0.0), 100.0f * f.link.depression_factor);
  EXPECT_BITS(adjusted(15.0), 100.0f * f.link.depression_factor);
  EXPECT_BITS(adjusted(33.0), 100.0f);
  EXPECT_BITS(adjusted(40.0), 100.0f);
  const float halfway = adjusted(24.0);
  EXPECT_GT(halfway, 100.0f);
  EXPECT_LT(halfway, 100.0f * f.link.depression_factor);
  EXPECT_GT(adjusted(32.9), 100.0f);
  EXPECT_FALSE(fixture(90, -1.5f).link.depressed);
}

}  // namespace
}  // namespace vornel::testing
