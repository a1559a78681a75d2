// Solar position after Michalsky (1988); see solar_position.h.
#include "study/observations/solar_position.h"

#include <cmath>
#include <numbers>

namespace vornel::study::observations {

namespace {

constexpr double radians_per_degree = std::numbers::pi / 180;

double reduced(double x, double period) { return x - period * std::floor(x / period); }

// Days from 1970-01-01T00:00 to the epoch J2000.0, 2000-01-01T12:00.
constexpr double j2000_days = 10957.5;

// The sun's hour angle moves 15 degrees an hour.
constexpr double hour_angle_per_hour = 15;

}  // namespace

SunPosition sun_position(double utc_days, double latitude, double longitude) {
  const double n = utc_days - j2000_days;
  const double hour = reduced(utc_days, 1) * 24;
  // Mean longitude and mean anomaly, ecliptic longitude and obliquity.
  const double mean_longitude = reduced(280.460 + 0.9856474 * n, 360);
  const double mean_anomaly = reduced(357.528 + 0.9856003 * n, 360) * radians_per_degree;
  const double ecliptic_longitude =
      reduced(mean_longitude + 1.915 * std::sin(mean_anomaly) + 0.020 * std::sin(2 * mean_anomaly),
              360) *
      radians_per_degree;
  const double obliquity = (23.439 - 0.0000004 * n) * radians_per_degree;
  // Right ascension and declination.
  const double right_ascension = reduced(
      std::atan2(std::cos(obliquity) * std::sin(ecliptic_longitude), std::cos(ecliptic_longitude)),
      2 * std::numbers::pi);
  const double declination = std::asin(std::sin(obliquity) * std::sin(ecliptic_longitude));
  // Greenwich and local mean sidereal time (hours), the hour angle.
  const double gmst = reduced(6.697375 + 0.0657098242 * n + hour, 24);
  const double lmst = reduced(gmst + longitude / 15, 24);
  double hour_angle = lmst * 15 * radians_per_degree - right_ascension;
  if (hour_angle < -std::numbers::pi) hour_angle += 2 * std::numbers::pi;
  if (hour_angle > std::numbers::pi) hour_angle -= 2 * std::numbers::pi;
  const double lat = latitude * radians_per_degree;
  const double altitude = std::asin(std::sin(declination) * std::sin(lat) +
                                    std::cos(declination) * std::cos(lat) * std::cos(hour_angle));
  return {declination / radians_per_degree, hour_angle / radians_per_degree,
          altitude / radians_per_degree};
}

bool turner_day(double utc_days, double latitude, double longitude) {
  const double hour = 1.0 / 24;
  if (!sun_up(sun_position(utc_days - hour, latitude, longitude).altitude) ||
      !sun_up(sun_position(utc_days + hour, latitude, longitude).altitude))
    return false;
  // The altitude is lowest at the ends of the two hours, unless the sun
  // passes its lower culmination (hour angle 180) between them.
  const SunPosition now = sun_position(utc_days, latitude, longitude);
  if (std::fabs(now.hour_angle) < 180 - hour_angle_per_hour) return true;
  const double lat = latitude * radians_per_degree, dec = now.declination * radians_per_degree;
  const double lowest = std::asin(std::sin(dec) * std::sin(lat) - std::cos(dec) * std::cos(lat));
  return sun_up(lowest / radians_per_degree);
}

}  // namespace vornel::study::observations
