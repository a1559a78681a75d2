// check_domain: every value of a Scenario against the library's domain.
#include <cmath>

#include <fmt/format.h>

#include "study/domain.h"
#include "study/frame.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

// Problems at a place of the scenario file, or, when `sourced`, at a place
// that names its own file ("roads.gpkg: feature 12, segment 1").
struct Checker {
  std::string file;
  std::vector<Problem> problems;
  void add(const std::string &place, bool sourced, std::string message) {
    if (!message.empty()) problems.push_back({sourced ? "" : file, place, std::move(message)});
  }
  void add(const std::string &place, std::string message) { add(place, false, std::move(message)); }
};

// The library's coordinates are relative to the origin, in float.
void check_offset(Checker &c, const Scenario &s, const std::string &place, bool sourced,
                  const char *what, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;  // reported as not finite
  if (std::abs(x - s.origin_x) <= max_offset && std::abs(y - s.origin_y) <= max_offset) return;
  c.add(place, sourced,
        fmt::format("{} ({}, {}) lies more than {} km from the study's origin ({}, {}); "
                    "coordinates that far apart are not one near-road study",
                    what, show_number(x), show_number(y), max_offset / 1000,
                    show_number(s.origin_x), show_number(s.origin_y)));
}

void check_link(Checker &c, const Scenario &s, const Link &link, std::size_t index) {
  const std::string place = link.source.empty() ? fmt::format("link {}", index + 1) : link.source;
  const bool sourced = !link.source.empty();
  c.add(place, sourced, check_value(Rule::finite, "x1", link.x1));
  c.add(place, sourced, check_value(Rule::finite, "y1", link.y1));
  c.add(place, sourced, check_value(Rule::finite, "x2", link.x2));
  c.add(place, sourced, check_value(Rule::finite, "y2", link.y2));
  c.add(place, sourced, check_value(Rule::width, "width", link.width));
  c.add(place, sourced, check_value(Rule::finite, "height", link.height));
  c.add(place, sourced, check_value(Rule::link_type, "type", link.type));
  c.add(place, sourced, check_value(Rule::traffic, "traffic", link.traffic));
  c.add(place, sourced,
        check_value(Rule::emission_factor, "emission_factor", link.emission_factor));
  check_offset(c, s, place, sourced, "end point 1", link.x1, link.y1);
  check_offset(c, s, place, sourced, "end point 2", link.x2, link.y2);
  // Distinct as the library sees them: in float, relative to the origin.
  if (library_coordinate(link.x1, s.origin_x) == library_coordinate(link.x2, s.origin_x) &&
      library_coordinate(link.y1, s.origin_y) == library_coordinate(link.y2, s.origin_y))
    c.add(place, sourced,
          "end points must be distinct, both are " + fmt::format("({}, {})", link.x1, link.y1));
}

void check_receptor(Checker &c, const Scenario &s, const Receptor &r, std::size_t index) {
  const std::string place =
      r.source.empty()
          ? fmt::format("receptor {}", r.name.empty() ? fmt::format("{}", index + 1) : r.name)
          : r.source;
  const bool sourced = !r.source.empty();
  c.add(place, sourced, check_value(Rule::finite, "x", r.x));
  c.add(place, sourced, check_value(Rule::finite, "y", r.y));
  c.add(place, sourced, check_value(Rule::height, "z", r.z));
  check_offset(c, s, place, sourced, "the receptor", r.x, r.y);
}

void check_condition(Checker &c, const Condition &w, std::size_t index) {
  const std::string place = w.label.empty() ? fmt::format("condition {}", index + 1)
                                            : fmt::format("condition {} ({})", index + 1, w.label);
  c.add(place, check_value(Rule::wind_speed, "wind_speed", w.wind_speed));
  c.add(place, check_value(Rule::bearing, "wind_bearing", w.wind_bearing));
  c.add(place, check_value(Rule::stability_class, "stability_class", w.stability_class));
  c.add(place, check_value(Rule::mixing_height, "mixing_height", w.mixing_height));
  c.add(place, check_value(Rule::averaging_time, "averaging_time", w.averaging_time));
  c.add(place, check_value(Rule::roughness, "surface_roughness", w.surface_roughness));
  c.add(place, check_value(Rule::non_negative, "settling_velocity", w.settling_velocity));
  c.add(place, check_value(Rule::non_negative, "deposition_velocity", w.deposition_velocity));
}

}  // namespace

std::vector<Problem> check_domain(const Scenario &s) {
  Checker c{s.file.string(), {}};
  if (s.links.empty()) c.add("", "the study has no road links");
  if (s.receptors.empty()) c.add("", "the study has no receptors");
  if (s.conditions.empty()) c.add("", "the study has no weather conditions");
  for (std::size_t i = 0; i < s.links.size(); ++i) check_link(c, s, s.links[i], i);
  for (std::size_t j = 0; j < s.receptors.size(); ++j) check_receptor(c, s, s.receptors[j], j);
  for (std::size_t k = 0; k < s.conditions.size(); ++k) check_condition(c, s.conditions[k], k);
  if (s.output.molecular_weight)
    c.add("[output]", check_value(Rule::positive, "molecular_weight", *s.output.molecular_weight));
  c.add("[output]", check_value(Rule::non_negative, "background", s.output.background));
  return c.problems;
}

std::string Problem::text() const {
  std::string out;
  if (!file.empty()) out += file + ": ";
  if (!place.empty()) out += place + ": ";
  return out + message;
}

}  // namespace vornel::study
