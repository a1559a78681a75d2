// The domain of the library's inputs, as checks that return a message.
#ifndef VORNEL_STUDY_DOMAIN_H
#define VORNEL_STUDY_DOMAIN_H

#include <optional>
#include <string>
#include <string_view>

namespace vornel::study {

// What a value must be.  Every rule also asks for a finite value that
// survives the narrowing to float.
enum class Rule {
  finite,           // any finite number
  non_negative,     // 0 or above
  positive,         // above 0
  width,            // above 0, at most max_width
  bearing,          // 0 to 360 degrees
  height,           // 0 or above (receptor height above ground)
  link_type,        // an integer from 1 to 4
  stability_class,  // an integer from 1 to 6 (letters A to F are read as 1 to 6)
  wind_speed,       // min_wind_speed or above
  mixing_height,    // min_mixing_height or above
  averaging_time,   // min_averaging_time or above
  roughness,        // min_roughness to max_roughness
  traffic,          // 0 to max_traffic
  emission_factor,  // 0 to max_emission_factor
};

// The limits within which the library's arithmetic stays finite and its
// work bounded, with room to spare; each is far outside real studies.
//
// Width: the vertical law joins the spread at the half-width to the spread
// at 10 km, so its exponent is ln(ratio of spreads) / ln(10000 / half-width).
// As the half-width nears 10 km the exponent grows without bound and the
// spread of an element close to its receptor underflows to 0 (NaN results
// from widths of about 9,000 m on).  At a width of 1,000 m the exponent stays
// below about 3.2 for every class, averaging time and roughness.
inline constexpr double max_width = 1000;
// Wind speed: the crossing time half-width / wind speed enters the vertical
// spread and the vertical scale divides by the speed; below about 1e-38 the
// quotient overflows.  No anemometer resolves 0.01 m/s: a lower speed is a calm.
inline constexpr double min_wind_speed = 0.01;
// Mixing height: the images in the ground and the lid number about
// 5 sigma_z / mixing_height per element; below 1 m that is millions of images
// per element (minutes for a small study), and a lid below 1 m is a unit slip.
inline constexpr double min_mixing_height = 1;
// Averaging time and roughness enter as powers of value / 3 and value / 10:
// a value whose quotient underflows gives the logarithm of 0.  Real roughness
// runs from 0.01 cm (ice) to a few metres (city centres).
inline constexpr double min_averaging_time = 0.01;
inline constexpr double min_roughness = 0.001, max_roughness = 10000;
// Traffic times emission factor is the source strength in float; with both
// at most 1e6 the strength is at most 1.7e11 ug/(m s) and a cell, at most
// about 1e4 s/m^2 per unit strength at 0.01 m/s, stays below 1e16: finite
// even summed over millions of links.
inline constexpr double max_traffic = 1e6, max_emission_factor = 1e6;
// Coordinates: the library squares coordinate differences in float, which
// overflows beyond about 1.8e19 m; within 1,000 km of the origin float
// coordinates are still good to about 6 cm.
inline constexpr double max_offset = 1e6;

// Empty when `value` obeys `rule`; otherwise "width must be above 0, got -3"
// with `field` as the name.
std::string check_value(Rule rule, std::string_view field, double value);

// A number written as text: the whole text (spaces around it aside) must be
// a decimal number.  For a stability class the letters A to F (either case)
// also count, as 1 to 6.
std::optional<double> parse_number(std::string_view text, Rule rule);

// The message for a text that parse_number() refused.
std::string not_a_number(Rule rule, std::string_view field, std::string_view text);

// Shortest text that reads back as the same double.
std::string show_number(double value);

}  // namespace vornel::study

#endif
