// The sun's place in the sky at a station, and whether an hour is day or
// night as Turner's method defines them.
//
// Position: the low-precision formulas of the Astronomical Almanac as given
// by J. J. Michalsky (1988), "The Astronomical Almanac's algorithm for
// approximate solar position (1950-2050)", Solar Energy 40(3), 227-235,
// good to about 0.01 degree.  The altitude is geometric (no refraction).
// Sunrise and sunset are when the centre of the sun is at -0.833 degrees,
// the almanac's horizon for the upper limb seen through mean refraction.
#ifndef VORNEL_STUDY_OBSERVATIONS_SOLAR_POSITION_H
#define VORNEL_STUDY_OBSERVATIONS_SOLAR_POSITION_H

namespace vornel::study::observations {

// Degrees.  Latitude north and longitude east are positive.
struct SunPosition {
  double declination = 0;
  double hour_angle = 0;  // -180 to 180, 0 at the station's noon
  double altitude = 0;    // above the horizon
};

// `utc_days`: days since 1970-01-01T00:00 UTC, the fraction of the day included.
SunPosition sun_position(double utc_days, double latitude, double longitude);

// The sun's centre at sunrise and sunset, degrees.
inline constexpr double horizon_altitude = -0.833;

// Day while the sun is above that horizon.
inline bool sun_up(double altitude) { return altitude > horizon_altitude; }

// Turner's day: night runs from one hour before sunset to one hour after
// sunrise, so `utc_days` is day when the sun stays up from an hour before it
// to an hour after it.
bool turner_day(double utc_days, double latitude, double longitude);

}  // namespace vornel::study::observations

#endif
