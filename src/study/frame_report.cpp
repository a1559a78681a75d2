// What a study's coordinates and wind bearings mean, in lines of text for
// `vornel check`, the printed summary and run.txt.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "study/gis.h"
#include "vornel/study/study.h"

namespace vornel::study {

// Builds the lines in a fixed order from a filled-in Scenario, which it only reads: the working
// frame, the origin, then how wind bearings are taken. An empty working_crs stands for local
// coordinates and ends the list early, before the convergence is read. The other two functions
// serve the results instead: all_zero tests a study's concentrations and all_zero_note is the
// sentence for that case.
std::vector<std::string> frame_report(const Scenario &s) {
  std::vector<std::string> out;
  if (s.working_crs.empty()) {
    out.push_back(fmt::format("working frame: local coordinates in metres ({})",
                              s.frame_rule.empty() ? "set in code" : s.frame_rule));
  } else {
    const std::string code = gis::authority_code(s.working_crs);
    out.push_back(fmt::format("working frame: {}{}{}", code.empty() ? "" : code + " ",
                              gis::describe(s.working_crs),
                              s.frame_rule.empty() ? "" : ", " + s.frame_rule));
  }
  out.push_back(fmt::format("origin of the library's coordinates: ({}, {}) in the working frame",
                            s.origin_x, s.origin_y));
  if (s.working_crs.empty()) {
    out.push_back(
        "wind bearings: used as given, from the frame's +y axis (local coordinates have no true "
        "north)");
    return out;
  }
  // On a central meridian the convergence is a rounding error either side of
  // 0: shown as 0, not -0.000000.
  const double shown = std::abs(s.convergence) < 5e-7 ? 0.0 : s.convergence;
  out.push_back(fmt::format(
      "meridian convergence at the origin: {:.6f} degrees (grid north clockwise of true north)",
      shown));
  // The sign is printed apart from the size so that the formula always subtracts the convergence:
  // 1.5 reads "true bearing - 1.500000" and -1.5 reads "true bearing + 1.500000".
  out.push_back(
      s.bearings_rotated
          ? fmt::format("wind bearings: from true north, turned to grid north for the library "
                        "(grid bearing = true bearing {} {:.6f})",
                        shown < 0 ? '+' : '-', std::abs(shown))
          : std::string("wind bearings: taken as grid bearings (wind_bearings = \"grid\")"));
  return out;
}

// An empty list of concentrations also gives true, as all_of holds over no elements; a NaN gives
// false.
bool all_zero(const StudyResult &r) {
  return std::all_of(r.concentration.begin(), r.concentration.end(),
                     [](float c) { return c == 0.0f; });
}

std::string all_zero_note() {
  return "every concentration is exactly 0: no receptor is reached by any road under these "
         "conditions; "
         "check where the receptors lie and the wind bearings";
}

}  // namespace vornel::study
