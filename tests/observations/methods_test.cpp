// The methods that derive a stability class from observations, each rule
// and each boundary as a table of cases (a cell each side of every limit),
// and the sun's position against values worked by hand from the
// algorithm's equations.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "study/observations/solar_position.h"
#include "study/observations/srdt.h"
#include "study/observations/turner.h"

namespace vornel::study::observations {
namespace {

constexpr double below(double limit) { return limit - 1e-9; }
constexpr double unlimited = std::numeric_limits<double>::infinity();

TEST(Turner, InsolationClassFromTheSolarAltitude) {
  const struct {
    double altitude;
    int expected;
  } cases[] = {{90, 4}, {std::nextafter(60.0, 61.0), 4}, {60, 3}, {std::nextafter(35.0, 36.0), 3},
               {35, 2}, {std::nextafter(15.0, 16.0), 2}, {15, 1}, {0, 1},
               {-10, 1}};
  for (const auto &c : cases) EXPECT_EQ(insolation_class(c.altitude), c.expected) << c.altitude;
}

TEST(Turner, EveryRuleOfTheNetRadiationIndex) {
  const struct {
    const char *rule;
    bool day;
    int insolation;
    double tenths, ceiling_feet;
    int expected;
  } cases[] = {
      // 1: overcast below 7,000 ft, day or night.
      {"overcast, low ceiling, day", true, 4, 10, below(7000), 0},
      {"overcast, low ceiling, night", false, 1, 10, below(7000), 0},
      {"overcast at 7,000 ft, night", false, 1, 10, 7000, -1},
      {"nearly overcast, low ceiling, night", false, 1, 9.9, 500, -1},
      // 2: night.
      {"clear night", false, 1, 0, unlimited, -2},
      {"night, 4/10", false, 1, 4, unlimited, -2},
      {"night, just above 4/10", false, 1, std::nextafter(4.0, 5.0), unlimited, -1},
      {"night, 9/10", false, 1, 9, 3000, -1},
      // 3: day, cover at most 5/10: the insolation class.
      {"day, clear", true, 4, 0, unlimited, 4},
      {"day, 5/10, low ceiling", true, 3, 5, 1000, 3},
      // 3: day, cover above 5/10: the ceiling's modification.
      {"day, 6/10, ceiling below 7,000", true, 4, std::nextafter(5.0, 6.0), below(7000), 2},
      {"day, 6/10, ceiling 7,000", true, 4, 6, 7000, 3},
      {"day, 6/10, ceiling below 16,000", true, 4, 6, below(16000), 3},
      {"day, 6/10, ceiling 16,000", true, 4, 6, 16000, 4},
      {"day, 9/10, no ceiling", true, 4, 9, unlimited, 4},
      // 3: day, overcast (ceilings of 7,000 ft and above): one more off.
      {"day, overcast, ceiling 7,000", true, 4, 10, 7000, 2},
      {"day, overcast, ceiling 16,000", true, 4, 10, 16000, 3},
      {"day, overcast, no ceiling", true, 3, 10, unlimited, 2},
      // 3: at least 1.
      {"day, weak sun, low ceiling", true, 1, 8, 2000, 1},
      {"day, slight sun, overcast at 8,000", true, 2, 10, 8000, 1},
      {"day, slight sun, low ceiling", true, 2, 7, 2000, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(net_radiation_index(c.day, c.insolation, c.tenths, {c.ceiling_feet, 1}), c.expected)
        << c.rule;
}

TEST(Turner, CeilingLimitsInMetresAreTheFeetLimitsConverted) {
  // 7,000 ft = 2,133.6 m and 16,000 ft = 4,876.8 m exactly.
  const struct {
    double metres;
    int expected;
  } cases[] = {{2133.5, 0}, {2133.6, 2}, {4876.7, 2}, {4876.8, 3}};
  for (const auto &c : cases)
    EXPECT_EQ(net_radiation_index(true, 4, 10, {c.metres, 0.3048}), c.expected) << c.metres;
}

TEST(Turner, ClassTableEachSideOfEverySpeedLimit) {
  // Columns: net radiation index 4, 3, 2, 1, 0, -1, -2.
  const struct {
    double knots;
    int classes[7];
  } rows[] = {{0, {1, 1, 2, 3, 4, 6, 7}},  {1, {1, 1, 2, 3, 4, 6, 7}},  {2, {1, 2, 2, 3, 4, 6, 7}},
              {3, {1, 2, 2, 3, 4, 6, 7}},  {4, {1, 2, 3, 4, 4, 5, 6}},  {5, {1, 2, 3, 4, 4, 5, 6}},
              {6, {2, 2, 3, 4, 4, 5, 6}},  {7, {2, 2, 3, 4, 4, 4, 5}},  {8, {2, 3, 3, 4, 4, 4, 5}},
              {9, {2, 3, 3, 4, 4, 4, 5}},  {10, {3, 3, 4, 4, 4, 4, 5}}, {11, {3, 3, 4, 4, 4, 4, 4}},
              {12, {3, 4, 4, 4, 4, 4, 4}}, {40, {3, 4, 4, 4, 4, 4, 4}}};
  for (const auto &r : rows)
    for (int index = 4; index >= -2; --index)
      EXPECT_EQ(turner_class(r.knots, index), r.classes[4 - index])
          << r.knots << " kt, index " << index;
}

TEST(Turner, SpeedsInMetresPerSecondFallInTheGuidanceRows) {
  // The guidance's m/s rows against the knot rows they stand for, through
  // the rounding to whole knots: the lowest and highest speed of each.
  const double metres_per_knot = 0.514444;
  const struct {
    double low, high;
    int first_knot, last_knot;
  } rows[] = {{0.0, 0.7, 0, 1},   {0.8, 1.8, 2, 3},   {1.9, 2.8, 4, 5},
              {2.9, 3.3, 6, 6},   {3.4, 3.8, 7, 7},   {3.9, 4.8, 8, 9},
              {4.9, 5.4, 10, 10}, {5.5, 5.9, 11, 11}, {6.0, 30, 12, 58}};
  for (const auto &r : rows) {
    EXPECT_EQ(whole_knots(r.low / metres_per_knot), r.first_knot) << r.low;
    EXPECT_EQ(whole_knots(r.high / metres_per_knot), r.last_knot) << r.high;
  }
  EXPECT_EQ(whole_knots(1.4999), 1);
  EXPECT_EQ(whole_knots(1.5), 2);
}

TEST(Srdt, RadiationBands) {
  const struct {
    double radiation;
    int band;
  } cases[] = {{1500, 1},       {925, 1}, {below(925), 2}, {675, 2},
               {below(675), 3}, {175, 3}, {below(175), 4}, {0, 4}};
  for (const auto &c : cases) EXPECT_EQ(radiation_band(c.radiation), c.band) << c.radiation;
}

TEST(Srdt, DayTableEachSideOfEverySpeedLimit) {
  // Columns: bands >= 925, 675-925, 175-675, < 175 W/m2.
  const struct {
    double speed;
    int classes[4];
  } rows[] = {{0, {1, 1, 2, 4}},        {below(2), {1, 1, 2, 4}}, {2, {1, 2, 3, 4}},
              {below(3), {1, 2, 3, 4}}, {3, {2, 2, 3, 4}},        {below(5), {2, 2, 3, 4}},
              {5, {3, 3, 4, 4}},        {below(6), {3, 3, 4, 4}}, {6, {3, 4, 4, 4}},
              {20, {3, 4, 4, 4}}};
  for (const auto &r : rows)
    for (int band = 1; band <= 4; ++band)
      EXPECT_EQ(srdt_day_class(r.speed, band), r.classes[band - 1])
          << r.speed << " m/s, band " << band;
}

TEST(Srdt, NightTableEachSideOfEveryLimit) {
  const struct {
    double speed, difference;
    int expected;
  } cases[] = {{0, -1, 5},
               {below(2), below(0), 5},
               {below(2), 0, 6},
               {0.5, 3, 6},
               {2, below(0), 4},
               {2, 0, 5},
               {below(2.5), -0.2, 4},
               {below(2.5), 0.4, 5},
               {2.5, below(0), 4},
               {2.5, 0, 4},
               {9, 2, 4}};
  for (const auto &c : cases)
    EXPECT_EQ(srdt_night_class(c.speed, c.difference), c.expected)
        << c.speed << " m/s, " << c.difference << " C";
}

// Days since 1970-01-01 of a date at a UTC hour.
double utc_days(int days_since_epoch, double hour) { return days_since_epoch + hour / 24; }
constexpr int march_20_2024 = 19802, june_21_2024 = 19895, december_21_2024 = 20078;

double three_decimals(double v) { return std::round(v * 1000) / 1000; }

TEST(SolarPosition, HandWorkedValues) {
  // Worked by hand from Michalsky's equations (n days from J2000.0, mean
  // longitude L, mean anomaly g, ecliptic longitude, obliquity, right
  // ascension, declination, sidereal time, hour angle), kept to three
  // decimals of a degree, the precision of the working:
  // equinox noon at the equator: n = 8845, lambda = 0.372, dec = 0.148,
  //   GMST = 23.90077 h, hour angle = -1.830, altitude = 88.164;
  // solstice noon at 51.5 N: n = 8938, lambda = 90.604, dec = 23.434,
  //   hour angle = -0.482, altitude = 61.932;
  // midwinter noon at 80 N (polar night): dec = -23.435, hour angle = 0.423,
  //   altitude = -13.436.
  const struct {
    double days, latitude, declination, hour_angle, altitude;
  } cases[] = {{utc_days(march_20_2024, 12), 0, 0.148, -1.830, 88.164},
               {utc_days(june_21_2024, 12), 51.5, 23.434, -0.482, 61.932},
               {utc_days(december_21_2024, 12), 80, -23.435, 0.423, -13.436}};
  for (const auto &c : cases) {
    const SunPosition sun = sun_position(c.days, c.latitude, 0);
    EXPECT_EQ(three_decimals(sun.declination), c.declination) << c.days;
    EXPECT_EQ(three_decimals(sun.hour_angle), c.hour_angle) << c.days;
    EXPECT_EQ(three_decimals(sun.altitude), c.altitude) << c.days;
  }
}

TEST(SolarPosition, TurnersNightRunsFromAnHourBeforeSunsetToAnHourAfterSunrise) {
  // Equinox at the equator: the sun rises about 06:04 and sets about 18:13 UTC
  // (at 06:00 it is at -1.849 degrees, at 18:30 at -5.690).
  const struct {
    double hour;
    bool day;
  } equator[] = {{6.5, false}, {7.5, true}, {12, true}, {16.5, true}, {17.5, false}, {23.5, false}};
  for (const auto &c : equator) {
    EXPECT_EQ(turner_day(utc_days(march_20_2024, c.hour), 0, 0), c.day) << c.hour;
  }
  // Polar night at 80 N: night all day; polar day at 80 N: day at midnight.
  for (int h = 0; h < 24; ++h) {
    EXPECT_FALSE(turner_day(utc_days(december_21_2024, h + 0.5), 80, 0)) << h;
    EXPECT_FALSE(sun_up(sun_position(utc_days(december_21_2024, h + 0.5), 80, 0).altitude)) << h;
    EXPECT_TRUE(turner_day(utc_days(june_21_2024, h + 0.5), 80, 0)) << h;
  }
  // Midsummer midnight at 65.61 N: the sun is up an hour before (-0.170)
  // and an hour after (-0.259) but dips to -0.954 at its lower culmination.
  const double midnight = utc_days(june_21_2024, 0);
  EXPECT_TRUE(sun_up(sun_position(midnight - 1.0 / 24, 65.61, 0).altitude));
  EXPECT_TRUE(sun_up(sun_position(midnight + 1.0 / 24, 65.61, 0).altitude));
  EXPECT_FALSE(turner_day(midnight, 65.61, 0));
}

}  // namespace
}  // namespace vornel::study::observations
