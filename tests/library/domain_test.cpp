// Inputs outside the defined domain: every call returns after bounded work,
// adds nothing where the arithmetic has no meaning, and leaves the other
// links' columns exactly as a call without the bad link leaves them.
#include <cmath>
#include <functional>
#include <limits>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

constexpr float sentinel = 1.5f;
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Three links; the middle one is the one a case spoils.
Call three_links() {
  Call call = base_case();
  call.links = {Link{0, -500, 0, 500}, Link{-100, -100, 200, 300}, Link{-300, 50, 300, 50}};
  call.concentration.assign(call.receptors.size() * 3, sentinel);
  return call;
}

TEST(Domain, ALinkThatCannotBeLaidAddsNothingAndDisturbsNoOther) {
  const struct {
    const char *what;
    std::function<void(Link &)> spoil;
  } cases[] = {
      {"coincident end points", [](Link &l) { l.x2 = l.x1, l.y2 = l.y1; }},
      {"length underflows with dx 0", [](Link &l) { l.x2 = l.x1, l.y2 = l.y1 + 1e-30f; }},
      {"zero width", [](Link &l) { l.width = 0.0f; }},
      {"negative width", [](Link &l) { l.width = -3.0f; }},
      {"width not a number", [](Link &l) { l.width = nan; }},
      {"infinite end point", [](Link &l) { l.x1 = -inf; }},
      {"end point not a number", [](Link &l) { l.y2 = nan; }},
  };
  Call clean = three_links();
  clean.run();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Call call = three_links();
    c.spoil(call.links[1]);
    call.run();
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_BITS(call.cell(j, 0), clean.cell(j, 0));
      EXPECT_BITS(call.cell(j, 1), sentinel);
      EXPECT_BITS(call.cell(j, 2), clean.cell(j, 2));
    }
  }
}

TEST(Domain, ACallWithoutMeaningAddsNothingButRewritesTheBearing) {
  const struct {
    const char *what;
    std::function<void(Call &)> spoil;
  } cases[] = {
      {"class 0", [](Call &c) { c.stability_class = 0; }},
      {"class -5", [](Call &c) { c.stability_class = -5; }},
      {"mixing height 0", [](Call &c) { c.mixing_height = 0.0f; }},
      {"mixing height -0", [](Call &c) { c.mixing_height = -0.0f; }},
      {"mixing height not a number", [](Call &c) { c.mixing_height = nan; }},
      {"mixing height too small for the images to close", [](Call &c) { c.mixing_height = 1e-9f; }},
      {"tiny negative mixing height", [](Call &c) { c.mixing_height = -1e-30f; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Call call = three_links();
    c.spoil(call);
    const int32_t stability = call.stability_class;
    call.run();
    for (float v : call.concentration) EXPECT_BITS(v, sentinel);
    EXPECT_BITS(call.wind_bearing, 90.0f);
    EXPECT_EQ(call.stability_class, stability);
  }
}

TEST(Domain, NonFiniteValuesReachOnlyTheAffectedCells) {
  Call clean = three_links();
  clean.run();

  Call receptor = three_links();
  receptor.receptors[2].x = nan;
  receptor.run();
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j : {0u, 1u, 3u}) EXPECT_BITS(receptor.cell(j, i), clean.cell(j, i));
  EXPECT_TRUE(std::isnan(receptor.cell(2, 0)));

  // Values the arithmetic carries: the calls end and the cells are not finite.
  const std::function<void(Call &)> carried[] = {
      [](Call &c) { c.averaging_time = 0.0f; },  [](Call &c) { c.surface_roughness = 0.0f; },
      [](Call &c) { c.wind_speed = 0.0f; },      [](Call &c) { c.wind_speed = nan; },
      [](Call &c) { c.wind_bearing = nan; },     [](Call &c) { c.mixing_height = -inf; },
      [](Call &c) { c.links[1].width = inf; },   [](Call &c) { c.receptors[0].z = inf; },
      [](Call &c) { c.links[1].traffic = nan; },
  };
  for (const auto &spoil : carried) {
    Call call = three_links();
    spoil(call);
    call.run();
  }
}

TEST(Domain, AnImageSumThatClosesIsKeptHoweverSmallTheLid) {
  // Source and receptor 5000 m up under a lid of 0.1 mm: the images of the
  // height sum are cut off at once, those of the height difference after
  // about 10^5 indices, far within the 2^24 a float counts.
  Call call = base_case();
  call.receptors = {{30.0f, 0.0f, 5000.0f}};
  call.links[0].height = 5000.0f;
  call.mixing_height = 1e-4f;
  call.run();
  EXPECT_BITS(call.cell(0, 0), from_bits(0x4D390E9C));
}

TEST(Domain, TheImageSumCloseToTheLimitStillEnds) {
  // A lid of 0.5 m under spreads of tens of metres needs thousands of images
  // per element; the result is still the one the stopping rule gives.
  Call call = base_case();
  call.mixing_height = 0.5f;
  call.run();
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(call.cell(j, 0)));
  EXPECT_GT(call.cell(0, 0), 0.0f);
}

}  // namespace
}  // namespace vornel::testing
