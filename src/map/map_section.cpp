// The [map] section of a scenario, the checks of a map's options, and the
// map a run draws.  load_scenario() keeps the section as parsed; its keys
// are read here, so that the study layer need not know about maps.
#include <cmath>

#include <fmt/format.h>

#include "map/map_section.h"
#include "study/map_source.h"
#include "study/toml_section.h"
#include "map/statistic.h"

namespace vornel::map {

namespace {

// Both bounds are inclusive and hold for width and height alike, whether the value comes from the
// section or from a MapOptions.
constexpr int smallest_side = 320, largest_side = 20000;

// Returns an empty string for a good side. The value comes in as a double so that 800.5 is refused
// here (its floor is 800) instead of being cut to 800; NaN fails the comparisons and is refused
// too.
std::string side_problem(const char *key, double v) {
  if (v >= smallest_side && v <= largest_side && v == std::floor(v)) return {};
  return fmt::format("{} must be a whole number of pixels from {} to {}, got {}", key,
                     smallest_side, largest_side, show_level(v));
}

// Reports the first problem only. An empty list passes, as it stands for automatic levels. The
// increase is strict: {1, 2, 2} fails at k = 2, because a repeated level would make a band of no
// height.
std::string levels_problem(const std::vector<double> &levels) {
  for (std::size_t k = 0; k < levels.size(); ++k) {
    // Tested before the order, since {1, infinity} would pass as increasing.
    if (!std::isfinite(levels[k]))
      return fmt::format("levels must be finite numbers, got {}", levels[k]);
    if (k > 0 && !(levels[k] > levels[k - 1]))
      return fmt::format("levels must increase, got {} after {}", show_level(levels[k]),
                         show_level(levels[k - 1]));
  }
  return {};
}

// The sides and the levels, checked where they are written.
std::optional<int> side(study::Section &section, const char *key) {
  const std::optional<double> v = section.number(key);
  if (!v) return std::nullopt;
  // A refused side gives nullopt just as an absent key does; only the error left in the context
  // tells them apart.
  if (std::string problem = side_problem(key, *v); !problem.empty()) {
    section.context().error(section.node(key), std::move(problem));
    return std::nullopt;
  }
  return static_cast<int>(*v);
}

void read_levels(study::Section &section, MapOptions &o) {
  const toml::node *n = section.node("levels");
  if (!n) return;
  // Any other string falls through to the next branch and is refused there as not being an array.
  if (n->value<std::string>() == "log") {
    o.logarithmic = true;
  } else if (!n->is_array()) {
    section.context().error(n, fmt::format("levels must be a list of numbers or \"log\", got {}",
                                           study::Section::type_name(*n)));
  } else {
    o.levels = section.numbers("levels");
    if (std::string problem = levels_problem(o.levels); !problem.empty())
      section.context().error(n, problem);
  }
}

}  // namespace

// Collects all the problems instead of stopping at the first. render_map() calls this too, so
// options that never came from a section meet the same limits.
std::vector<Problem> check_map_options(const study::Scenario &s, const MapOptions &o,
                                       const std::filesystem::path &file) {
  std::vector<Problem> out;
  auto problem = [&](std::string message) {
    // An empty message means that a check passed, so the results below can be handed over
    // untested.
    if (!message.empty()) out.push_back({file.string(), "", std::move(message)});
  };
  std::string extension = file.extension().string();
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  for (char &ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (extension != ".png" && extension != ".svg")
    problem(
        fmt::format("a map's file must end in .png or .svg, got \"{}\"", file.filename().string()));
  problem(side_problem("width", o.width));
  problem(side_problem("height", o.height));
  problem(levels_problem(o.levels));
  problem(statistic_problem(s, o.statistic));
  if (s.receptors.empty()) problem("the study has no receptors to map");
  return out;
}

// Absent keys keep their defaults. The request is handed over only when no key gave an error, so a
// half-read section never reaches the caller.
MapSection read_map_section(const study::MapSource &source) {
  study::Context c{source.file, source.folder, {}, {}};
  MapRequest request;
  request.file = "map.png";
  {
    study::Section section(c, *source.table, "[map]");
    if (auto v = section.text("file")) request.file = *v;
    if (auto v = side(section, "width")) request.options.width = *v;
    if (auto v = side(section, "height")) request.options.height = *v;
    if (auto v = section.text("statistic")) request.options.statistic = *v;
    read_levels(section, request.options);
    if (auto v = section.text("title")) request.options.title = *v;
  }  // unknown keys are reported here
  MapSection out;
  // Must stay after the block above, or the errors added when the section closes would be lost.
  out.errors = std::move(c.errors);
  if (out.errors.empty()) out.request = std::move(request);
  return out;
}

// The section supplies file and options, file_override replaces the file alone, and `always` asks
// for a default map when neither is given. No request and no errors means that no map is wanted.
MapPlan plan_map(const study::Scenario &s, const std::filesystem::path &file_override,
                 bool always) {
  MapPlan plan;
  bool from_section = false;
  if (s.map_section) {
    MapSection section = read_map_section(*s.map_section);
    // A faulty section ends the plan even when file_override is given.
    if (!section.errors.empty()) {
      plan.errors = std::move(section.errors);
      return plan;
    }
    if (section.request) {
      from_section = true;
      plan.request = std::move(section.request);
      // With the output folder "out", "map.png" becomes "out/map.png"; an absolute path stays as
      // it is. An override is not joined to that folder.
      if (plan.request->file.is_relative())
        plan.request->file = s.output.directory / plan.request->file;
    }
  }
  if (!file_override.empty()) {
    // A folder named on the command line must be there, or be the output
    // folder that the run makes: a typing error should not make a new folder.
    const std::filesystem::path folder = file_override.parent_path();
    // Compares the paths as text, so it works before the output folder exists: "./out" equals
    // "out".
    auto same = [](const std::filesystem::path &a, const std::filesystem::path &b) {
      return std::filesystem::absolute(a).lexically_normal() ==
             std::filesystem::absolute(b).lexically_normal();
    };
    // A bare file name has an empty parent path and means the current folder, so it skips this
    // test.
    if (!folder.empty() && !std::filesystem::is_directory(folder) &&
        !same(folder, s.output.directory)) {
      plan.errors.push_back({file_override.string(), "",
                             fmt::format("the folder \"{}\" does not exist", folder.string())});
      return plan;
    }
    if (!plan.request) plan.request.emplace();
    plan.request->file = file_override;
  } else if (!plan.request && always) {
    plan.request = MapRequest{s.output.directory / "map.png", {}};
  }
  if (!plan.request) return plan;
  // Needed even after a clean section: the extension, the statistic and the receptors are first
  // checked here.
  plan.errors = check_map_options(s, plan.request->options, plan.request->file);
  // Options from the section are the scenario's: say so.
  if (from_section)
    for (Problem &p : plan.errors) p.file = s.map_section->file, p.place = "[map]";
  if (!plan.errors.empty()) plan.request.reset();
  return plan;
}

}  // namespace vornel::map
