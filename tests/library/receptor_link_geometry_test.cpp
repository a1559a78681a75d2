// Placing a receptor in a link's frame: the signed distance, the link's ends
// on the along-link axis (reversed to point upwind), and the effective
// receptor height.
#include "dispersion/receptor_link_geometry.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/effective_receptor_height.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// The link from (0, -500) to (0, 500), length 1000.
LinkFrame north_link(float half_width = 15.0f, float height = 0.0f, int32_t type = 1) {
  // The length is handed in, not measured, so it must be kept equal to the distance between the
  // end points if these change.
  return link_frame(0.0f, -500.0f, 0.0f, 500.0f, 1000.0, half_width, height, type);
}

// The ends are distances from the receptor, positive upwind. With wind toward +y and the receptor
// at y = 700, the link's ends lie 700 - 500 = 200 and 700 + 500 = 1200 upwind; wind toward -y
// mirrors them to -1200 and -200. The sign of the distance does not always tell the side: with
// wind toward -y both sides give +30.
TEST(ReceptorLinkGeometry, SignedDistanceAndEnds) {
  const struct {
    const char *what;
    float wind_toward, x, y;
    double signed_distance;
    float lower, upper;
  } cases[] = {
      {"downwind", 90, 30, 0, 30, -500, 500},
      {"upwind, reversed by the sine of 2 pi in float", 90, -30, 10, -30, -490, 510},
      {"on the link", 90, 0, 100, 0, -600, 400},
      {"wind toward -y, east", 180, 30, 0, 30, -500, 500},
      {"wind toward -y, west", 180, -30, 0, 30, -500, 500},
      {"wind toward +y, east", 0, 30, 0, 30, -500, 500},
      {"wind toward +y, west", 0, -30, 0, -30, -500, 500},
      {"wind toward +y, beside the far end", 0, 30, 700, 30, 200, 1200},
      {"wind toward -y, beside the far end", 180, 30, 700, 30, -1200, -200},
      {"on the line beyond end point 2", 0, 0, 600, 0, 100, 1100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const ReceptorPlacement p =
        place_receptor(north_link(), wind_direction(c.wind_toward), c.x, c.y, 1.8f);
    EXPECT_BITS(p.signed_distance, c.signed_distance);
    EXPECT_BITS(p.along_link_lower, c.lower);
    EXPECT_BITS(p.along_link_upper, c.upper);
  }
}

TEST(ReceptorLinkGeometry, EffectiveReceptorHeight) {
  for (const auto &c : effective_height_cases) {
    SCOPED_TRACE(c.distance);
    // Both signs of the distance must give the same height. Types 3, 4 and 7 adjust it on a link
    // off the ground; types 1 and 2, or a link height of 0, leave the receptor's 1.8.
    for (double d : {c.distance, -c.distance}) {
      EXPECT_BITS(effective_receptor_height(north_link(15, -6, 3), d, 1.8f), c.depressed);
      EXPECT_BITS(effective_receptor_height(north_link(15, 5, 4), d, 1.8f), c.raised);
      EXPECT_BITS(effective_receptor_height(north_link(15, -6, 7), d, 1.8f), c.depressed);
      EXPECT_BITS(effective_receptor_height(north_link(15, -6, 1), d, 1.8f), 1.8f);
      EXPECT_BITS(effective_receptor_height(north_link(15, 5, 2), d, 1.8f), 1.8f);
      EXPECT_BITS(effective_receptor_height(north_link(15, 0, 3), d, 1.8f), 1.8f);
    }
  }
}

// The vector forms place blocks of every size as place_receptor does, bit
// for bit (NaNs included), on random links and receptors: near and far, on
// the link's line and its end points, with wind along and across the link,
// heights across the effective-height bands, and now and then coordinates
// that are infinite or not a number.
TEST(ReceptorLinkGeometry, VectorFormsPlaceAsTheScalarForm) {
  std::vector<std::pair<const char *, BlockPlacement>> forms = {{"SSE2", place_receptors_sse2}};
  // Running AVX2 instructions on a processor without them would kill the test, so that form joins
  // only where the processor reports it.
  if (__builtin_cpu_supports("avx2")) forms.push_back({"AVX2", place_receptors_avx2});
  // The fixed seed repeats the same cases on each run, so the case number in a failure's trace is
  // enough to find it again.
  std::mt19937_64 rng(0x91ACE);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // All the listed values are evaluated before one is picked, so random entries draw from the
  // generator even when another entry wins. The float is returned by value because the list does
  // not outlive the call.
  const auto pick = [&](std::initializer_list<float> values) {
    return *(values.begin() + rng() % values.size());
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 4000; ++k) {
    const float x1 = 2000.0f * unit(rng) - 1000.0f, y1 = 2000.0f * unit(rng) - 1000.0f;
    const float angle = pick({0.0f, 1.5707964f, 6.2831855f * unit(rng)});
    const float length = pick({1.0f, 30.0f, 3000.0f * unit(rng)});
    const float x2 = x1 + length * std::cos(angle), y2 = y1 + length * std::sin(angle);
    const float half_width = pick({1.5f, 10.0f, 20.0f});
    const float height = pick({0.0f, -6.0f, 5.0f, 20.0f * unit(rng) - 10.0f});
    const int32_t type = static_cast<int32_t>(1 + rng() % 5);
    // The squares are formed and summed in float; only the root is taken in double. Rounding or a
    // short random link can bring the result below 1, and the frame is then given 1.
    const double measured =
        std::sqrt(static_cast<double>((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)));
    const LinkFrame link =
        link_frame(x1, y1, x2, y2, measured < 1.0 ? 1.0 : measured, half_width, height, type);
    // Wind bearings run clockwise from +y, the link's angle counter-clockwise from +x. For a link
    // at angle 0, wind toward 90 therefore blows along it and wind toward 0 across it.
    const WindDirection wind =
        wind_direction(pick({0.0f, 90.0f, angle * 57.29578f, 360.0f * unit(rng)}));
    // Counts from 1 to the full capacity include those that leave a vector partly filled.
    const int count = 1 + static_cast<int>(rng() % PlacementBlock::capacity);
    std::vector<float> x(count), y(count), z(count);
    for (int j = 0; j < count; ++j) {
      // A t of 0 or 1 lies level with an end point, and the random range runs 0.2 of the length
      // past both. The offset is at right angles to the link: 0 is on its line, half_width on its
      // edge.
      const float t = pick({0.0f, 1.0f, 1.4f * unit(rng) - 0.2f});
      const float off = pick({0.0f, half_width, 50.0f * unit(rng) - 25.0f, 3000.0f * unit(rng)});
      x[j] = x1 + t * (x2 - x1) - off * std::sin(angle);
      y[j] = y1 + t * (y2 - y1) + off * std::cos(angle);
      z[j] = pick({1.8f, 0.0f, 10.0f});
      // NaNs of both signs are fed in because the comparison by bits also covers a NaN's sign.
      if (rng() % 50 == 0) x[j] = pick({NAN, -NAN, inf, -inf});
      if (rng() % 50 == 0) y[j] = pick({NAN, inf});
      if (rng() % 80 == 0) z[j] = NAN;
    }
    PlacementBlock want, got;
    // The scalar form's result is the reference for every vector form of this case.
    place_receptors_scalar(link, wind, x.data(), y.data(), z.data(), count, want);
    for (const auto &[name, form] : forms) {
      form(link, wind, x.data(), y.data(), z.data(), count, got);
      for (int j = 0; j < count; ++j) {
        SCOPED_TRACE(::testing::Message() << name << ", case " << k << ", receptor " << j << " at "
                                          << show(x[j]) << ", " << show(y[j]));
        // Plain equality would fail on matching NaNs and let a zero of the wrong sign pass. The
        // first mismatch ends the test.
        ASSERT_TRUE(same_bits(got.signed_distance[j], want.signed_distance[j]));
        ASSERT_TRUE(same_bits(got.along_link_lower[j], want.along_link_lower[j]));
        ASSERT_TRUE(same_bits(got.along_link_upper[j], want.along_link_upper[j]));
        ASSERT_TRUE(same_bits(got.effective_receptor_height[j], want.effective_receptor_height[j]));
      }
    }
  }
}

}  // namespace
}  // namespace vornel::testing
