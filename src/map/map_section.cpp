// The [map] section of a scenario, the checks of a map's options, and the
// map a run draws.  The section is read here, from the scenario file again,
// so that the study layer need not know about maps.
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "map_section.h"
#include "statistic.h"

namespace vornel::map {

namespace {

constexpr int smallest_side = 320, largest_side = 20000;

std::string side_problem(const char *key, double v) {
  if (v >= smallest_side && v <= largest_side && v == std::floor(v)) return {};
  return fmt::format("{} must be a whole number of pixels from {} to {}, got {}", key, smallest_side,
                     largest_side, show_level(v));
}

std::string levels_problem(const std::vector<double> &levels) {
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (!std::isfinite(levels[k])) return fmt::format("levels must be finite numbers, got {}", levels[k]);
    if (k > 0 && !(levels[k] > levels[k - 1]))
      return fmt::format("levels must increase, got {} after {}", show_level(levels[k]),
                         show_level(levels[k - 1]));
  }
  return {};
}

std::string describe(const toml::node &n) {
  switch (n.type()) {
    case toml::node_type::string: return fmt::format("\"{}\"", *n.value<std::string>());
    case toml::node_type::integer:
    case toml::node_type::floating_point: return show_level(*n.value<double>());
    case toml::node_type::boolean: return *n.value<bool>() ? "true" : "false";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a list";
    default: return "a date or time";
  }
}

struct Reader {
  std::string file;
  std::vector<Problem> errors;

  void error(const toml::node &n, std::string message) {
    errors.push_back({file, fmt::format("line {}", n.source().begin.line), std::move(message)});
  }
  std::optional<std::string> text(const toml::node &n, std::string_view key) {
    if (n.is_string()) return *n.value<std::string>();
    error(n, fmt::format("{} must be a text in quotes, got {}", key, describe(n)));
    return std::nullopt;
  }
  std::optional<int> side(const toml::node &n, const char *key) {
    const bool number = n.is_integer() || n.is_floating_point();
    const std::string problem = number ? side_problem(key, *n.value<double>())
                                       : fmt::format("{} must be a number, got {}", key, describe(n));
    if (problem.empty()) return static_cast<int>(*n.value<double>());
    error(n, problem);
    return std::nullopt;
  }
  std::vector<double> levels(const toml::node &n) {
    std::vector<double> out;
    const toml::array *a = n.as_array();
    if (!a) {
      error(n, fmt::format("levels must be a list of numbers or \"log\", got {}", describe(n)));
      return out;
    }
    for (const toml::node &item : *a) {
      if (item.is_integer() || item.is_floating_point()) out.push_back(*item.value<double>());
      else error(item, fmt::format("levels must hold numbers, got {}", describe(item)));
    }
    if (std::string problem = levels_problem(out); !problem.empty()) error(n, problem);
    return out;
  }
};

}  // namespace

std::vector<Problem> check_map_options(const study::Scenario &s, const MapOptions &o,
                                       const std::filesystem::path &file) {
  std::vector<Problem> out;
  auto problem = [&](std::string message) {
    if (!message.empty()) out.push_back({file.string(), "", std::move(message)});
  };
  std::string extension = file.extension().string();
  for (char &ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (extension != ".png" && extension != ".svg")
    problem(fmt::format("a map's file must end in .png or .svg, got \"{}\"", file.filename().string()));
  problem(side_problem("width", o.width));
  problem(side_problem("height", o.height));
  problem(levels_problem(o.levels));
  problem(statistic_problem(s, o.statistic));
  if (s.receptors.empty()) problem("the study has no receptors to map");
  return out;
}

MapSection read_map_section(const std::filesystem::path &scenario_file) {
  MapSection out;
  Reader reader{scenario_file.string(), {}};
  toml::table root;
  try {
    root = toml::parse_file(scenario_file.string());
  } catch (const toml::parse_error &e) {
    out.errors.push_back({reader.file, fmt::format("line {}", e.source().begin.line),
                          std::string(e.description())});
    return out;
  }
  const toml::node *section = root.get("map");
  if (!section) return out;
  const toml::table *t = section->as_table();
  if (!t) {
    reader.error(*section, fmt::format("map must be a table, got {}", describe(*section)));
    out.errors = std::move(reader.errors);
    return out;
  }
  MapRequest request;
  request.file = "map.png";
  for (auto &&[key, value] : *t) {
    const std::string_view k = key.str();
    if (k == "file") {
      if (auto v = reader.text(value, k)) request.file = *v;
    } else if (k == "width") {
      if (auto v = reader.side(value, "width")) request.options.width = *v;
    } else if (k == "height") {
      if (auto v = reader.side(value, "height")) request.options.height = *v;
    } else if (k == "statistic") {
      if (auto v = reader.text(value, k)) request.options.statistic = *v;
    } else if (k == "levels") {
      if (value.value<std::string>() == "log") request.options.logarithmic = true;
      else request.options.levels = reader.levels(value);
    } else if (k == "title") {
      if (auto v = reader.text(value, k)) request.options.title = *v;
    } else {
      reader.error(value, fmt::format("unknown key '{}' in [map]; known: file, width, height, "
                                      "statistic, levels, title", k));
    }
  }
  out.errors = std::move(reader.errors);
  if (out.errors.empty()) out.request = std::move(request);
  return out;
}

MapPlan plan_map(const study::Scenario &s, const std::filesystem::path &scenario_file,
                 const std::filesystem::path &file_override, bool always) {
  MapPlan plan;
  bool from_section = false;
  if (!scenario_file.empty()) {
    MapSection section = read_map_section(scenario_file);
    if (!section.errors.empty()) {
      plan.errors = std::move(section.errors);
      return plan;
    }
    if (section.request) {
      from_section = true;
      plan.request = std::move(section.request);
      if (plan.request->file.is_relative()) plan.request->file = s.output.directory / plan.request->file;
    }
  }
  if (!file_override.empty()) {
    // A folder named on the command line must be there, or be the output
    // folder that the run makes: a typing error should not make a new folder.
    const std::filesystem::path folder = file_override.parent_path();
    auto same = [](const std::filesystem::path &a, const std::filesystem::path &b) {
      return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
    };
    if (!folder.empty() && !std::filesystem::is_directory(folder) && !same(folder, s.output.directory)) {
      plan.errors.push_back({file_override.string(), "", fmt::format("the folder \"{}\" does not exist", folder.string())});
      return plan;
    }
    if (!plan.request) plan.request.emplace();
    plan.request->file = file_override;
  } else if (!plan.request && always) {
    plan.request = MapRequest{s.output.directory / "map.png", {}};
  }
  if (!plan.request) return plan;
  plan.errors = check_map_options(s, plan.request->options, plan.request->file);
  // Options from the section are the scenario's: say so.
  if (from_section)
    for (Problem &p : plan.errors) p.file = scenario_file.string(), p.place = "[map]";
  if (!plan.errors.empty()) plan.request.reset();
  return plan;
}

}  // namespace vornel::map
