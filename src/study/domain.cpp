// Domain checks: the host refuses what the library would turn into
// meaningless numbers or endless work, naming the field, the value and what
// is allowed.
#include "study/domain.h"

#include <cfloat>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vornel::study {

// A double that a float holds exactly came from a float (a value of a
// Condition or Link): its shortest float text is what the user wrote.
std::string show_number(double value) {
  const auto narrow = static_cast<float>(value);
  if (static_cast<double>(narrow) == value) return fmt::format("{}", narrow);
  return fmt::format("{}", value);
}

namespace {

std::string fails(std::string_view field, std::string_view allowed, double value) {
  return fmt::format("{} must be {}, got {}", field, allowed, show_number(value));
}

// Finite, and finite again once narrowed to float (1e39 is not).
bool finite_float(double value) {
  return std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

// Limits are compared as the library will see the value, in float: a
// scenario's 0.01 and the float it becomes both pass a limit of 0.01.
bool at_least(double value, double limit) {
  return static_cast<float>(value) >= static_cast<float>(limit);
}
bool at_most(double value, double limit) {
  return static_cast<float>(value) <= static_cast<float>(limit);
}

}  // namespace

std::string check_value(Rule rule, std::string_view field, double value) {
  if (!finite_float(value)) return fails(field, "a finite number", value);
  switch (rule) {
    case Rule::finite:
      return {};
    case Rule::non_negative:
      return value >= 0 ? std::string{} : fails(field, "0 or above", value);
    case Rule::height:
      return value >= 0 ? std::string{} : fails(field, "0 or above (height above ground)", value);
    case Rule::positive:
      // Above 0 also once narrowed: 1e-46 is 0 as a float.
      return static_cast<float>(value) > 0 ? std::string{} : fails(field, "above 0", value);
    case Rule::width:
      if (!(static_cast<float>(value) > 0)) return fails(field, "above 0", value);
      return at_most(value, max_width)
                 ? std::string{}
                 : fails(field, fmt::format("at most {} m", max_width), value);
    case Rule::wind_speed:
      return at_least(value, min_wind_speed)
                 ? std::string{}
                 : fails(field,
                         fmt::format("at least {} m/s (a lower speed is a calm: give calm_below "
                                     "or minimum_speed in [weather])",
                                     min_wind_speed),
                         value);
    case Rule::mixing_height:
      return at_least(value, min_mixing_height)
                 ? std::string{}
                 : fails(field,
                         fmt::format("at least {} m (it is in metres: a lower value is probably "
                                     "a unit slip)",
                                     min_mixing_height),
                         value);
    case Rule::averaging_time:
      return at_least(value, min_averaging_time)
                 ? std::string{}
                 : fails(field, fmt::format("at least {} minutes", min_averaging_time), value);
    case Rule::roughness:
      return at_least(value, min_roughness) && at_most(value, max_roughness)
                 ? std::string{}
                 : fails(field, fmt::format("from {} to {} cm", min_roughness, max_roughness),
                         value);
    case Rule::traffic:
      return value >= 0 && at_most(value, max_traffic)
                 ? std::string{}
                 : fails(field, fmt::format("from 0 to {} vehicles per hour", max_traffic), value);
    case Rule::emission_factor:
      return value >= 0 && at_most(value, max_emission_factor)
                 ? std::string{}
                 : fails(field,
                         fmt::format("from 0 to {} grams per vehicle-mile", max_emission_factor),
                         value);
    case Rule::link_type:
      return value >= 1 && value <= 4 && value == std::floor(value)
                 ? std::string{}
                 : fails(field, "1, 2, 3 or 4", value);
    case Rule::stability_class:
      return value >= 1 && value <= 6 && value == std::floor(value)
                 ? std::string{}
                 : fails(field, "1 to 6 or A to F", value);
    case Rule::bearing:
      return value >= 0 && value <= 360 ? std::string{}
                                        : fails(field, "from 0 to 360 degrees", value);
  }
  return {};
}

std::optional<double> parse_number(std::string_view text, Rule rule) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (rule == Rule::stability_class && text.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (c >= 'A' && c <= 'F') return c - 'A' + 1;
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string not_a_number(Rule rule, std::string_view field, std::string_view text) {
  return fmt::format("{} must be {}, got \"{}\"", field,
                     rule == Rule::stability_class ? "1 to 6 or A to F" : "a number", text);
}

}  // namespace vornel::study
