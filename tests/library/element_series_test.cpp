// The element series on its own: which clipped elements it hands to the
// evaluation, in which order and direction, for given link ends.
#include <vector>

#include "dispersion/element_series.h"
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

}  // namespace
}  // namespace vornel::testing
