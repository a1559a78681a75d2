// vornel: run or check a near-road dispersion study from the command line.
// Parses arguments and reports; the work is done by the study layer.
// Exit codes: 0 success, 1 input errors, 2 usage errors.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/output_files.h"
#include "cli/progress.h"
#include "cli/time_series_command.h"
#include "cli/size_check.h"
#include "vornel/map/map.h"
#include "vornel/study/observations.h"
#include "vornel/study/study.h"

namespace study = vornel::study;

namespace {

// Also the code when outputs cannot be written and when an exception escapes a command, so 1 does
// not by itself mean a faulty scenario.
constexpr int exit_input = 1;
constexpr int exit_usage = 2;
// Upper bound enforced by the --threads validator. The "1 to 1024" label given to that validator
// is typed by hand and has to change with this value.
constexpr unsigned long max_threads = 1024;

// The first argument that is not an option must name a command.
std::optional<std::string> unknown_command(int argc, char **argv) {
  // Runs before CLI11 parses, so a mistyped command can be named in the message: `vornel -q rnu`
  // yields "rnu", while a leading option other than quiet ends the search and leaves the outcome
  // to CLI11.
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-q" || a == "--quiet") continue;
    if (!a.empty() && a[0] == '-') return std::nullopt;  // --help, --version, or CLI11's own error
    if (a == "run" || a == "check") return std::nullopt;
    return a;
  }
  return std::nullopt;
}

constexpr const char *examples = R"(Examples:
  vornel run                          run the built-in demonstration study into ./vornel-demo/
  vornel run study.toml               run a scenario; outputs go where its [output] says
  vornel run study.toml -o results    ... into ./results/ instead
  vornel run study.toml --threads 1   single-threaded (same numbers, to the last bit)
  vornel run study.toml --map m.svg   also draw a map of the highest total (or first statistic) at each receptor
  vornel check study.toml             check a scenario and every file it names, run nothing
)";

void print_problems(const std::vector<study::Problem> &problems, const char *kind) {
  for (const study::Problem &p : problems) fmt::print(stderr, "{}: {}\n", kind, p.text());
}

// Returns the exit code so that callers can end with `return report_errors(...)`. The closing line
// states that nothing was written, so call it only before the outputs are written.
int report_errors(const std::vector<study::Problem> &errors) {
  print_problems(errors, "error");
  fmt::print(stderr, "{} problem{} found; nothing was written\n", errors.size(),
             errors.size() == 1 ? "" : "s");
  return exit_input;
}

// The receptors with the highest totals, for a first look at the result.
void print_summary(const study::Scenario &s, const study::StudyResult &r,
                   const study::WriteResult &written) {
  const auto summary = study::summarize(s, r);
  // Positions are sorted instead of the summaries, because j must still index summary and
  // s.receptors alike. The stable sort leaves receptors with equal maxima in scenario order.
  std::vector<std::size_t> order(summary.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return summary[a].max_total > summary[b].max_total;
  });
  fmt::print("{}\n{} links, {} receptors, {} conditions\n", s.name, r.link_count, r.receptor_count,
             r.condition_count);
  for (const std::string &line : study::frame_report(s)) fmt::print("{}\n", line);
  if (study::all_zero(r)) fmt::print("\n{}\n", study::all_zero_note());
  fmt::print("\n");
  fmt::print(
      "Highest totals (ug/m3{}):\n",
      s.output.background != 0 ? fmt::format(", background {} included", s.output.background) : "");
  fmt::print("  {:>8}  {:<20} {:>12} {:>12} {:>6} {:>12}  {}\n", "receptor", "name", "x", "y", "z",
             "max", "condition");
  // Five rows at most; a study with three receptors prints three.
  for (std::size_t k = 0; k < std::min<std::size_t>(order.size(), 5); ++k) {
    const std::size_t j = order[k];
    const study::Receptor &p = s.receptors[j];
    fmt::print("  {:>8}  {:<20} {:>12.10g} {:>12.10g} {:>6.3g} {:>12.6g}  {}\n", j + 1, p.name,
               p.out_x, p.out_y, p.z, summary[j].max_total,
               s.conditions[summary[j].max_condition].label);
  }
  vornel::cli::print_outputs(s, written);
}

int run(const std::string &scenario_file, const std::string &output, unsigned threads, bool quiet,
        bool links, bool force, const std::string &map_file) {
  study::Scenario s;
  // An empty file name selects the built-in demonstration, which skips loading but passes through
  // the same checks below.
  if (scenario_file.empty()) {
    s = study::builtin_demo_scenario();
  } else {
    study::LoadResult loaded = study::load_scenario(scenario_file);
    // Warnings go out before the load is tested, so they also appear beside the errors of a failed
    // load.
    print_problems(loaded.warnings, "warning");
    if (!loaded.scenario) return report_errors(loaded.errors);
    s = std::move(*loaded.scenario);
  }
  // Command-line settings are applied before the domain check, the map plan and the size check, so
  // those judge the study as it will run. Leaving out -o or --links keeps the scenario's own
  // choice, whereas threads is overwritten each time, with 0 when --threads is absent.
  if (!output.empty()) s.output.directory = output;
  if (links) s.output.link_contributions = true;
  s.output.threads = threads;
  if (auto problems = study::check_domain(s); !problems.empty()) return report_errors(problems);
  const vornel::map::MapPlan map = vornel::map::plan_map(s, map_file, scenario_file.empty());
  if (!map.errors.empty()) return report_errors(map.errors);
  // A scenario with a time series is handed over at this point; the size check, progress bar and
  // summary below serve the other studies.
  if (s.time_series)
    return vornel::cli::run_time_series_study(s, threads, quiet, map.request);  // hourly statistics
  // An empty refusal lets the run go ahead. Otherwise its text is reported as an error before the
  // computation starts, unless --force was given.
  if (const std::string refusal = vornel::cli::link_table_refusal(s, threads);
      !refusal.empty() && !force)
    return report_errors({{"", "", refusal}});

  study::RunOptions options;
  options.threads = threads;
  options.keep_link_contributions = s.output.link_contributions;
  vornel::cli::ProgressBar bar(s.conditions.size());
  // The callback is installed only when standard error is a terminal, so a redirected log gets no
  // progress updates. It holds bar by reference, so bar has to outlive run_study.
  if (!quiet && ::isatty(STDERR_FILENO))
    options.progress = [&](std::size_t done, std::size_t total) { bar.update(done, total); };
  const study::StudyResult result = study::run_study(s, options);
  bar.finish();

  // The map is one more output: put in place with the tables, or none is.
  std::vector<study::StagedFile> more;
  if (map.request)
    more.push_back(vornel::map::staged_map(
        s, vornel::map::map_values(s, result, map.request->options.statistic), *map.request));
  const study::WriteResult written = study::write_outputs(s, result, more);
  // Write errors and notes are reported even under --quiet; the summary is not.
  if (!vornel::cli::report_written(written)) return exit_input;
  if (!quiet) print_summary(s, result, written);
  return 0;
}

// Loads the scenario and plans its map as run does, but stops short of computing the study. Under
// --quiet the exit code and the problem messages carry the result.
int check(const std::string &scenario_file, bool quiet, bool links) {
  study::LoadResult loaded = study::load_scenario(scenario_file);
  print_problems(loaded.warnings, "warning");
  if (!loaded.scenario) return report_errors(loaded.errors);
  study::Scenario &s = *loaded.scenario;
  // Has to precede print_estimates, so that the estimate takes the link contributions into
  // account.
  if (links) s.output.link_contributions = true;
  const vornel::map::MapPlan map = vornel::map::plan_map(s, {}, false);
  if (!map.errors.empty()) return report_errors(map.errors);
  if (!quiet) {
    fmt::print("{}: ok: {} links, {} receptors, {} conditions\n", scenario_file, s.links.size(),
               s.receptors.size(), s.conditions.size());
    for (const std::string &line : study::frame_report(s)) fmt::print("  {}\n", line);
  }
  if (!quiet && s.time_series) vornel::cli::print_time_series_check(s);
  // The 0 is the same thread value that run receives when --threads is absent.
  if (!quiet) vornel::cli::print_estimates(s, 0);
  if (!quiet && s.observed_weather)
    for (const std::string &line : s.observed_weather->summary) fmt::print("{}\n", line);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{
      "vornel: concentrations of traffic pollution near roads, for many weather conditions"};
  app.set_version_flag("--version", std::string("vornel ") + VORNEL_VERSION);
  app.footer(examples);
  // Exactly one command must be given, which is why the dispatch at the end can treat anything but
  // run as check.
  app.require_subcommand(1);

  bool quiet = false;
  // The same variable is bound here and in both commands, so `vornel -q run` and `vornel run -q`
  // act alike.
  app.add_flag("-q,--quiet", quiet, "No progress bar and no summary; errors only");

  std::string run_file, output;
  unsigned threads = 0;
  bool links = false;
  CLI::App *run_cmd =
      app.add_subcommand("run", "Run a scenario (with none: the built-in demonstration)");
  run_cmd->add_option("scenario", run_file, "Scenario file (TOML)");
  run_cmd->add_option("-o,--output", output, "Output folder, instead of the scenario's");
  run_cmd
      ->add_option("-t,--threads", threads,
                   "Worker threads (default: every core this process may use)")
      ->check(CLI::Validator(
          [](std::string &text) {
            unsigned long n = 0;
            std::size_t end = 0;
            // stoul stops at the first character that is not a digit, so "4x" leaves end at 1
            // against a size of 2 and fails. Text without a number, or too large for the type,
            // throws and leaves end at 0. For empty text end equals the size, but n is still 0 and
            // fails the lower bound. "-1" wraps to a huge value and fails the upper one.
            try {
              n = std::stoul(text, &end);
            } catch (const std::exception &) {
              end = 0;
            }
            return end == text.size() && n >= 1 && n <= max_threads
                       ? std::string{}
                       : fmt::format("must be a whole number from 1 to {}, got {}", max_threads,
                                     text);
          },
          "1 to 1024"));
  run_cmd->add_flag("--links", links, "Also write the contribution of every link");
  bool force = false;
  run_cmd->add_flag("--force", force,
                    "Write the per-link contributions even past 1 GB or half the memory");
  std::string map_file;
  run_cmd->add_option("--map", map_file, "Also draw a map into FILE.png or FILE.svg")
      ->type_name("FILE");
  run_cmd->add_flag("-q,--quiet", quiet, "No progress bar and no summary; errors only");

  std::string check_file;
  CLI::App *check_cmd = app.add_subcommand("check", "Check a scenario and the files it names");
  check_cmd->add_option("scenario", check_file, "Scenario file (TOML)")->required();
  check_cmd->add_flag("-q,--quiet", quiet, "Errors only");
  bool check_links = false;
  check_cmd->add_flag("--links", check_links,
                      "Estimate the outputs with the contribution of every link");

  if (argc == 1) {
    fmt::print(stderr, "vornel: a command is needed: run or check (see vornel --help)\n");
    return exit_usage;
  }
  if (const auto command = unknown_command(argc, argv)) {
    fmt::print(stderr,
               "vornel: unknown command '{}': the commands are run and check (see vornel --help)\n",
               *command);
    return exit_usage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // app.exit prints the help, version or error text. It returns 0 for --help and --version, and
    // CLI11's various error codes are folded into the single usage code.
    return app.exit(e) == 0 ? 0 : exit_usage;
  }
  // Turns exceptions from either command into a message and an exit code instead of letting them
  // terminate the process.
  try {
    if (*run_cmd) return run(run_file, output, threads, quiet, links, force, map_file);
    return check(check_file, quiet, check_links);
  } catch (const std::exception &e) {
    fmt::print(stderr, "error: {}\n", e.what());
    return exit_input;
  }
}
