// Placing a receptor in a link's frame: the signed distance, the link's ends
// on the along-link axis (reversed to point upwind), and the effective
// receptor height.
#include "dispersion/receptor_link_geometry.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// The link from (0, -500) to (0, 500), length 1000.
LinkFrame north_link(float half_width = 15.0f, float height = 0.0f, int32_t type = 1) {
  return link_frame(0.0f, -500.0f, 0.0f, 500.0f, 1000.0, half_width, height, type);
}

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
  // half_width 15, receptor_z 1.8; columns: type 3 at -6, type 4 at 5.
  const struct {
    double distance;  // |signed_distance|, a double
    float depressed, raised;
  } cases[] = {
      {0, 7.8000002f, -3.2f},          {10, 7.8000002f, -3.2f},
      {15, 7.8000002f, -3.2f},         {15.2, 7.6999998f, -3.1000001f},
      {20, 5.3000002f, -0.70000005f},  {21, 4.8000002f, -0.20000005f},
      {26.9, 1.8499999f, 1.8f},       {27, 1.8f, 1.8f},
      {40, 1.8f, 1.8f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.distance);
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

}  // namespace
}  // namespace vornel::testing
