// The element series on its own: which clipped elements it hands to the
// evaluation, in which order and direction, for given link ends.
#include <cmath>
#include <random>
#include <vector>

#include "dispersion/element_series.h"
#include "dispersion/evaluate_element.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

struct Element {
  float start, end, step;
};

// Lays the series and records every element handed on.  The evaluation says
// "end of series" for the elements for which `ends_series` holds.
template <class EndsSeries>
std::vector<Element> lay(float lower, float upper, float width, float growth,
                         EndsSeries ends_series) {
  std::vector<Element> handed;
  ElementEnds ends(growth, width);
  lay_element_series(lower, upper, ends, [&](float start, float end, float step) {
    handed.push_back({start, end, step});
    return ends_series(handed.back()) ? ElementOutcome::end_of_series
                                      : ElementOutcome::nothing_added_go_on;
  });
  return handed;
}
std::vector<Element> lay(float lower, float upper, float width, float growth) {
  return lay(lower, upper, width, growth, [](const Element &) { return false; });
}

void expect_elements(const std::vector<Element> &got, const std::vector<Element> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "element " << k);
    EXPECT_BITS(got[k].start, want[k].start);
    EXPECT_BITS(got[k].end, want[k].end);
    EXPECT_BITS(got[k].step, want[k].step);
  }
}

TEST(ElementSeries, ClippedElementsInOrder) {
  const float up = 1.0f, down = -1.0f;
  const struct {
    const char *what;
    float lower, upper, width, growth;
    std::vector<Element> elements;
  } cases[] = {
      {"foot inside the link",
       -25,
       60,
       10,
       1.5f,
       {{0, 10, up},
        {10, 25, up},
        {25, 47.5f, up},
        {47.5f, 60, down},
        {0, -10, down},
        {-10, -25, down}}},
      {"link wholly upwind of the foot",
       30,
       100,
       10,
       1.5f,
       {{30, 47.5f, up}, {47.5f, 81.25f, up}, {81.25f, 100, down}}},
      {"link wholly downwind of the foot",
       -100,
       -30,
       10,
       1.5f,
       {{-30, -47.5f, down}, {-47.5f, -81.25f, down}, {-81.25f, -100, down}}},
      {"link shorter than one element", -3, 4, 10, 4.0f, {{0, 4, down}, {0, -3, down}}},
      {"foot at the lower end", 0, 50, 10, 2.0f, {{0, 10, up}, {10, 30, up}, {30, 50, down}}},
      {"foot at the upper end",
       -100,
       0,
       10,
       2.0f,
       {{0, -10, down}, {-10, -30, down}, {-30, -70, down}, {-70, -100, down}}},
      {"element ends on the link ends",
       -10,
       25,
       10,
       1.5f,
       {{0, 10, up}, {10, 25, down}, {0, -10, down}}},
      {"element only touches the near end",
       10,
       100,
       10,
       1.5f,
       {{10, 25, up}, {25, 47.5f, up}, {47.5f, 81.25f, up}, {81.25f, 100, down}}},
      {"element only touches the near end, downwind",
       -100,
       -10,
       10,
       1.5f,
       {{-10, -25, down}, {-25, -47.5f, down}, {-47.5f, -81.25f, down}, {-81.25f, -100, down}}},
      {"single-precision growth",
       -1,
       70,
       10,
       1.1f,
       {{0, 10, up},
        {10, 21, up},
        {21, 33.099998f, up},
        {33.099998f, 46.41f, up},
        {46.41f, 61.051003f, up},
        {61.051003f, 70, down},
        {0, -1, down}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expect_elements(lay(c.lower, c.upper, c.width, c.growth), c.elements);
  }
}

TEST(ElementSeries, EndOfSeriesStopsAtOnce) {
  // Upwind of the whole link: the last upwind element is evaluated with the
  // direction already turned, ends the series, and no downwind element is laid.
  expect_elements(lay(-490, 510, 30, 4.0f, [](const Element &e) { return e.step == -1.0f; }),
                  {{0, 30, 1}, {30, 150, 1}, {150, 510, -1}});
  // Cut short downwind: the second downwind element ends it.
  expect_elements(lay(-500, 500, 100, 4.0f, [](const Element &e) { return e.end == -500.0f; }),
                  {{0, 100, 1}, {100, 500, -1}, {0, -100, -1}, {-100, -500, -1}});
  expect_elements(lay(-500, 500, 100, 4.0f,
                      [](const Element &e) { return e.start == 0.0f && e.step == -1.0f; }),
                  {{0, 100, 1}, {100, 500, -1}, {0, -100, -1}});
}

TEST(ElementSeries, FarEndsOfAlongWindSeries) {
  // Width 10 and growth 1.1: 18 elements reach 455.99182, then one to 500.
  const std::vector<Element> got = lay(-500, 500, 10, 1.1f, [](const Element &e) {
    return e.step == -1.0f && e.start != 0.0f && e.start != 455.99182f;
  });
  ASSERT_EQ(got.size(), 21u);
  EXPECT_BITS(got[17].end, 455.99182f);
  EXPECT_BITS(got[18].start, 455.99182f);
  EXPECT_BITS(got[18].end, 500.0f);
  EXPECT_BITS(got[19].end, -10.0f);
  EXPECT_BITS(got[20].start, -10.0f);
  EXPECT_BITS(got[20].end, -21.0f);
}

TEST(ElementSeries, EndsForWidthsAndEndsOutsideTheDefinedRange) {
  const float inf = INFINITY, nan = NAN;
  const struct {
    float lower, upper, width;
  } cases[] = {
      {-1e19f, 1e19f, 1e-45f}, {-inf, inf, 1.0f}, {nan, nan, 1.0f},
      {-inf, -inf, 1.0f},      {inf, inf, 1.0f},  {-inf, -inf, 1e19f},
      {-1.0f, nan, 1.0f},      {nan, 1.0f, 1.0f}, {-5.0f, 5.0f, inf},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lower << " " << c.upper << " " << c.width);
    EXPECT_LT(lay(c.lower, c.upper, c.width, 1.1f).size(), 2000u);
  }
}

// A receptor that reaches_no_element passes over must see no element of its
// series reach it.  The receptors are placed around the bound's edge, where
// a rounding the bound misses would show, over crossing angles from the
// clamp's ends, thin and wide links and short and long ones.
TEST(ElementSeries, APassedOverReceptorIsReachedByNoElement) {
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const float angles[] = {0.00017f, 0.01f, 0.5235988f, 1.2217305f, 1.57f, 1.5706f};
  int passed_over = 0;
  for (int n = 0; n < 200000; ++n) {
    LinkQuantities q{};
    q.crossing_angle =
        n % 3 == 0 ? angles[n % 6] : static_cast<float>(0.00017 + 1.57043 * unit(rng));
    q.half_width = static_cast<float>(0.5 + 40.0 * unit(rng));
    const LinkTerms link = link_terms(q, 0.0f);
    const float width = static_cast<float>(1.0 + 60.0 * unit(rng));
    const float growth = static_cast<float>(1.1 + 2.9 * unit(rng));
    const float lower = static_cast<float>(-2000.0 + 4000.0 * unit(rng));
    const float upper = lower + static_cast<float>(std::exp(std::log(1e-3) + 15.5 * unit(rng)));
    // The signed distance that puts the receptor at the bound's edge, give
    // or take a relative 1e-6, or anywhere within 2 km.
    const float half = (upper - lower) * 0.5f;
    const double deepest =
        half <= link.through_end_half_length ? half / link.cos_angle : link.greatest_depth;
    const double edge = (-deepest / link.cos_angle - upper) / link.tan_angle;
    const double signed_distance =
        n % 4 == 0 ? -2000.0 + 4000.0 * unit(rng) : edge * (1.0 + 2e-6 * (unit(rng) - 0.5));
    if (!reaches_no_element(pair_reach(link, lower, upper, signed_distance))) continue;
    ++passed_over;
    float cell = 0.0f;
    const PairTerms pair{signed_distance, std::fabs(signed_distance), 0.0f, 0.0f, &cell};
    ElementEnds ends(growth, width);
    lay_element_series(lower, upper, ends, [&](float start, float end, float step) {
      EXPECT_FALSE(reaches_receptor(place_element(link, pair, start, end)))
          << "angle " << q.crossing_angle << " half-width " << q.half_width << " [" << start << ", "
          << end << "] of [" << lower << ", " << upper << "], distance " << signed_distance;
      return step == -1.0f ? ElementOutcome::end_of_series : ElementOutcome::nothing_added_go_on;
    });
  }
  EXPECT_GT(passed_over, 50000);
}

}  // namespace
}  // namespace vornel::testing
