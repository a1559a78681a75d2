// The threshold on the divisor decides dividend / divisor >= bound exactly
// like the division, and with the arc tangent threshold it decides through
// which side the wind leaves an element like the arc tangent itself.
#include <cmath>
#include <random>

#include "numerics/atan_threshold.h"
#include "numerics/quotient_threshold.h"
#include "numerics/single_precision.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

TEST(QuotientThreshold, DecidesLikeTheDivision) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> log_value(-30.0f, 30.0f);
  for (int k = 0; k < 3000; ++k) {
    const float dividend = k % 100 == 0 ? INFINITY : std::exp2(log_value(rng));
    const float bound = k % 50 == 1 ? 0.0f : k % 50 == 2 ? INFINITY : std::exp2(log_value(rng));
    SCOPED_TRACE(::testing::Message() << show(dividend) << " / d >= " << show(bound));
    const float d_max = quotient_threshold(dividend, bound);
    const auto defining = [&](float d) { return dividend / d >= bound; };
    // Float by float around the threshold, across the range, and the ends.
    float d = std::isfinite(d_max) ? d_max : 1.0f;
    for (int step = 0; step < 64; ++step) d = std::nextafter(d, 0.0f);
    for (int step = 0; step < 128; ++step, d = std::nextafter(d, INFINITY))
      ASSERT_EQ(d <= d_max, defining(d)) << show(d);
    for (int i = 0; i < 100; ++i) {
      const float r = std::exp2(log_value(rng));
      ASSERT_EQ(r <= d_max, defining(r)) << show(r);
    }
    for (float special : {0.0f, INFINITY, NAN, std::ldexp(1.0f, -149), 3.4028235e38f})
      ASSERT_EQ(special <= d_max, defining(special)) << show(special);
  }
  EXPECT_TRUE(std::isnan(quotient_threshold(1.0f, NAN)));
}

TEST(QuotientThreshold, WithTheArcTangentDecidesTheElementsSide) {
  // theta < atan(half_width / half_length) exactly when half_length is at
  // most the threshold, for the half-widths and angles of the links.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> angle(0.00017f, 1.5706f);
  std::uniform_real_distribution<float> log_length(-10.0f, 20.0f);
  for (int k = 0; k < 500; ++k) {
    const float theta = angle(rng);
    const float half_width = k % 3 == 0 ? 15.0f : std::exp2(log_length(rng) * 0.5f);
    const float h_max = quotient_threshold(half_width, atan_threshold(theta));
    float h = h_max;
    for (int step = 0; step < 32; ++step) h = std::nextafter(h, 0.0f);
    for (int step = 0; step < 64; ++step, h = std::nextafter(h, INFINITY))
      ASSERT_EQ(h <= h_max, theta < float_atan(half_width / h)) << show(theta) << show(h);
    for (int i = 0; i < 50; ++i) {
      const float r = std::exp2(log_length(rng));
      ASSERT_EQ(r <= h_max, theta < float_atan(half_width / r)) << show(theta) << show(r);
    }
  }
}

}  // namespace
}  // namespace vornel::testing
