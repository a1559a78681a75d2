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
  finite,        // any finite number
  non_negative,  // 0 or above
  positive,      // above 0
  width,         // above 0, half of it below 10,000
  bearing,       // 0 to 360 degrees
  height,        // 0 or above (receptor height above ground)
  link_type,     // an integer from 1 to 4
  stability_class,  // an integer from 1 to 6 (letters A to F are read as 1 to 6)
};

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
