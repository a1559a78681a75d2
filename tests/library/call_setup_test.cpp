// The call's set-up from the meteorology: the wind bearing turned and written
// back, the class clamped, the horizontal law and the far vertical spread.
#include "numerics/single_precision.h"
#include "setup/call_setup.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// Feeds averaging time, roughness, class and the two velocities to call_setup and compares what it
// returns, mostly by bits. Bearing and class go in by address and are rewritten in place. This
// helper drops both write-backs for tests that need only the returned quantities; the others keep
// their own variables to inspect them.
CallQuantities set_up(float averaging_time, float roughness, int32_t stability,
                      float settling = 0.0f, float deposition = 0.0f) {
  float bearing = 0.0f;
  return call_setup(&bearing, &stability, averaging_time, roughness, settling, deposition);
}

TEST(CallSetup, WindBearingIsTurnedWithAtMostOneWrap) {
  // Adds 180 and takes off 360 once when the sum reaches 360: 270 gives 450, then 90, while 540
  // gives 720 and stops at 360. Sums below 0 are not wrapped, so -200 gives -20. For 179.99998 the
  // float sum rounds up to 360 and so becomes 0.
  const struct {
    float from, toward;
  } cases[] = {
      {270.0f, 90.0f},      {0.0f, 180.0f},     {180.0f, 0.0f},
      {359.9f, 179.90002f}, {179.99998f, 0.0f}, {540.0f, 360.0f},
      {-180.0f, 0.0f},      {-200.0f, -20.0f},  {900.0f, 720.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.from);
    float bearing = c.from;
    int32_t stability = 4;
    call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_BITS(bearing, c.toward);
  }
  float bearing = from_bits(0x7FC00001);
  int32_t stability = 4;
  call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
  EXPECT_TRUE(std::isnan(bearing));
}

TEST(CallSetup, ClassAboveSixIsUsedAsSixAndWrittenBack) {
  const CallQuantities six = set_up(60.0f, 10.0f, 6);
  for (int32_t given : {6, 7, 100}) {
    float bearing = 0.0f;
    int32_t stability = given;
    const CallQuantities setup = call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(stability, 6);
    EXPECT_BITS(setup.sigma_y_coefficient, six.sigma_y_coefficient);
    EXPECT_BITS(setup.log_sigma_z_far, six.log_sigma_z_far);
  }
}

TEST(CallSetup, DispersionLawsOfWorkedExamples) {
  const CallQuantities a = set_up(3.0f, 3.0f, 4);
  EXPECT_BITS(a.sigma_y_coefficient, 0.11f);
  EXPECT_BITS(a.sigma_y_exponent, 0.90002030f);
  EXPECT_BITS(a.log_sigma_z_far, float_log(201.29947f));

  const CallQuantities b = set_up(60.0f, 10.0f, 4);
  // The expected value repeats the round trip through the logarithm, whose rounding can move the
  // last bit away from the plain literal.
  EXPECT_BITS(b.sigma_y_coefficient, float_exp(float_log(0.25478536f)));
  EXPECT_BITS(b.sigma_y_exponent, 0.88302678f);
  EXPECT_BITS(b.log_sigma_z_far, float_log(398.70358f));

  // The coefficient goes through the logarithm and back.
  const CallQuantities c = set_up(1.0f, 1.0f, 1);
  EXPECT_BITS(c.sigma_y_coefficient, 0.29642126f);
}

TEST(CallSetup, NetDepositionVelocity) {
  // The net value is deposition less half the settling velocity: 0.005 - 0.005 = 0, then 0.02 -
  // 0.005 = 0.015. The last case, 0.01 - 0.015 = -0.005, shows that a negative result is kept.
  EXPECT_BITS(set_up(60.0f, 10.0f, 4, 0.01f, 0.005f).net_deposition_velocity, 0.0f);
  EXPECT_BITS(set_up(60.0f, 10.0f, 4, 0.01f, 0.02f).net_deposition_velocity, 0.015f);
  EXPECT_BITS(set_up(60.0f, 10.0f, 4, 0.03f, 0.01f).net_deposition_velocity, -0.005f);
}

TEST(CallSetup, ClassBelowOneLeavesTheTableUnread) {
  // Unlike a class above six, these are not clamped: the class stays as given and class_in_table
  // reports it, yet the bearing is still turned.
  for (int32_t given : {0, -1, INT32_MIN}) {
    float bearing = 270.0f;
    int32_t stability = given;
    const CallQuantities setup = call_setup(&bearing, &stability, 60.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(setup.class_in_table);
    EXPECT_EQ(stability, given);
    EXPECT_BITS(bearing, 90.0f);
  }
}

}  // namespace
}  // namespace vornel::testing
