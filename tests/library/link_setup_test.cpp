// A link's own quantities: bearing, angle to the wind, growth factor,
// crossing angle, depression factor, source height and strength, and the
// length floor.
#include <cmath>

#include "setup/link_length.h"
#include "setup/link_setup.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// The wind the link sees is the one passed straight to link_setup. The bearing of 0 and the
// stability of 4 only fill the call's setup, so a case varies the wind through the parameter and
// not through that array.
LinkQuantities set_up(LinkArguments link, float wind_bearing) {
  float bearing = 0.0f;
  int32_t stability = 4;
  const CallQuantities setup = call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
  return link_setup(link, link_length(link.x1, link.y1, link.x2, link.y2), setup, wind_bearing,
                    1.0f);
}

// Starts at the origin, so the end point alone sets the length and the bearing; tests overwrite
// single fields of the result where they need another height or type.
LinkArguments link_to(float x2, float y2) { return {0, 0, x2, y2, 30, 0, 1, 1000, 10}; }

// Bearings run clockwise from +y, and a link toward +y gives 360, not 0; the comparison by bits
// would not accept the equivalent angle.
TEST(LinkSetup, BearingsOfTheAxisLinks) {
  const struct {
    float x2, y2, bearing;
  } cases[] = {
      {0, 100, 360},
      {0, -100, 180},
      {100, 0, 90},
      {-100, 0, 270},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x2 << "," << c.y2);
    EXPECT_BITS(set_up(link_to(c.x2, c.y2), 0.0f).link_bearing, c.bearing);
  }
}

// The crossing angle is the folded difference d in radians, held within 0.00017 and 1.5706. A link
// toward +x has bearing 90, so wind 140 gives d = 50 and 50 * 0.017453292 = 0.87266463, with
// growth 2.
TEST(LinkSetup, AngleToTheWindSetsGrowthAndCrossingAngle) {
  const struct {
    float x2, y2, wind;
    float growth, crossing;
  } cases[] = {
      {0, 100, 0, 1.1f, 0.00017f},       // d = 360 folds to 0
      {100, 0, 0, 4.0f, 1.5706f},        // d = 90, 1.5707964 clamped
      {100, 0, 110, 1.5f, 0.34906584f},  // d = 20: the thresholds are strict
      {100, 0, 140, 2.0f, 0.87266463f},  // d = 50
      {100, 0, 160, 4.0f, 1.2217305f},   // d = 70
      {100, 0, 180, 4.0f, 1.5706f},      // d = 90 stays
      {100, 0, 360, 4.0f, 1.5706f},      // d = 270 folds to 90
      {100, 0, 100, 1.1f, 10.0f * 0.017453292f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x2 << "," << c.y2 << " wind " << c.wind);
    const LinkQuantities q = set_up(link_to(c.x2, c.y2), c.wind);
    EXPECT_BITS(q.growth_factor, c.growth);
    EXPECT_BITS(q.crossing_angle, c.crossing);
  }
  // Every ordered comparison with NaN is false, so the growth factor ends at the last class, 4,
  // while the clamp has to let the NaN through.
  const LinkQuantities nan = set_up(link_to(100, 0), NAN);
  EXPECT_BITS(nan.growth_factor, 4.0f);
  EXPECT_TRUE(std::isnan(nan.crossing_angle));
}

// The bound is strict: -1.5 itself is not depressed, and the next float below it is. The factor
// steps there from 1 to about 1.008 and is larger at -10.
TEST(LinkSetup, DepressedSections) {
  const struct {
    float height;
    bool depressed;
    float factor;
  } cases[] = {
      {-1.5f, false, 1.0f},
      {-1.5000001f, true, 1.0080644f},
      {-10.0f, true, 4.8677974f},
      {3.0f, false, 1.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.height);
    LinkArguments link = link_to(0, 100);
    link.height = c.height;
    const LinkQuantities q = set_up(link, 0.0f);
    EXPECT_EQ(q.depressed, c.depressed);
    EXPECT_BITS(q.depression_factor, c.factor);
  }
}

// Types 3 and 4 put the source at height 0 whatever the link's height; the other types tried, the
// out-of-range -7 among them, keep the link's 5.
TEST(LinkSetup, SourceHeightByTypeAndSourceStrength) {
  const struct {
    int32_t type;
    float source_height;
  } cases[] = {
      {0, 5.0f}, {1, 5.0f}, {2, 5.0f}, {3, 0.0f}, {4, 0.0f}, {5, 5.0f}, {-7, 5.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    LinkArguments link = link_to(0, 100);
    link.height = 5.0f;
    link.type = c.type;
    EXPECT_BITS(set_up(link, 0.0f).source_height, c.source_height);
  }
  EXPECT_BITS(set_up(link_to(0, 100), 0.0f).source_strength, 1726.0f);
}

TEST(LinkSetup, LengthFloorRaisesAnUnderflowedLength) {
  // The square of 2^-75 is 2^-150, half the smallest float, and rounds to zero. The floor then
  // restores the length to the extent along x.
  const float tiny = std::ldexp(1.0f, -75);
  EXPECT_BITS(link_length(0, 0, tiny, 0), 0.0);
  const LinkQuantities q = set_up(link_to(tiny, 0), 0.0f);
  EXPECT_BITS(q.link_length, static_cast<double>(tiny));
  EXPECT_BITS(q.link_bearing, 90.0f);
  EXPECT_TRUE(q.can_be_laid);
}

// Such links are reported through the flag alone, so only the flag is checked. The square of 1e-30
// underflows too, but along y the length is not rescued as it is along x.
TEST(LinkSetup, LinksThatCannotBeLaid) {
  const struct {
    const char *what;
    LinkArguments link;
  } cases[] = {
      {"coincident ends", {5, 5, 5, 5, 30, 0, 1, 1000, 10}},
      {"length underflows along y", {0, 0, 0, 1e-30f, 30, 0, 1, 1000, 10}},
      {"zero width", {0, 0, 0, 100, 0, 0, 1, 1000, 10}},
      {"negative width", {0, 0, 0, 100, -3, 0, 1, 1000, 10}},
      {"width not a number", {0, 0, 0, 100, NAN, 0, 1, 1000, 10}},
      {"infinite end", {0, 0, INFINITY, 100, 30, 0, 1, 1000, 10}},
      {"end not a number", {0, NAN, 0, 100, 30, 0, 1, 1000, 10}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(set_up(c.link, 0.0f).can_be_laid);
  }
}

}  // namespace
}  // namespace vornel::testing
