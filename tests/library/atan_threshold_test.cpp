// The threshold that replaces the arc tangent in the element's depth decides
// theta < float_atan(q) exactly like the arc tangent itself.
#include <cmath>
#include <random>

#include "numerics/atan_threshold.h"
#include "numerics/single_precision.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

bool defining(float theta, float q) { return theta < float_atan(q); }

TEST(AtanThreshold, DecidesLikeTheArcTangent) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(0.00017f, 1.5706f);
  std::uniform_real_distribution<float> log_q(-30.0f, 30.0f);
  std::vector<float> thetas = {0.00017f, 1.5706f, 0.7853982f, 0.34906584f, 1.2217305f};
  for (int k = 0; k < 2000; ++k) thetas.push_back(angle(rng));
  for (float theta : thetas) {
    SCOPED_TRACE(show(theta));
    const float q_min = atan_threshold(theta);
    // Around the threshold, float by float, and across the whole range.
    float q = q_min;
    for (int step = 0; step < 64; ++step) q = std::nextafter(q, 0.0f);
    for (int step = 0; step < 128; ++step, q = std::nextafter(q, INFINITY))
      ASSERT_EQ(q >= q_min, defining(theta, q)) << show(q);
    for (int k = 0; k < 200; ++k) {
      const float r = std::exp2(log_q(rng));
      ASSERT_EQ(r >= q_min, defining(theta, r)) << show(r);
    }
    for (float special : {0.0f, INFINITY, NAN, std::ldexp(1.0f, -149)})
      ASSERT_EQ(special >= q_min, defining(theta, special)) << show(special);
  }
}

TEST(AtanThreshold, AngleThatNoRatioExceeds) {
  EXPECT_TRUE(std::isnan(atan_threshold(NAN)));
  EXPECT_TRUE(std::isnan(atan_threshold(2.0f)));
  EXPECT_BITS(atan_threshold(-1.0f), 0.0f);
}

}  // namespace
}  // namespace vornel::testing
