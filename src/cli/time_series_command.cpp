/*
 * Carries a time-series study from its plan to its written outputs. The engine runs the hours and
 * calls back into the progress bar and the hourly recorder. The map and the recorded hours then go
 * to the writer together with the statistics, and a summary follows only if the writing succeeded.
 * The scenario must hold a time series, since its plan is dereferenced unchecked.
 */
#include "cli/time_series_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "cli/output_files.h"
#include "cli/progress.h"
#include "vornel/study/time_series.h"

namespace vornel::cli {

namespace {

// Counts an hour as missing whatever the reason, by testing for the one state that is not.
std::size_t missing_hours(const study::TimeSeriesPlan &plan) {
  return static_cast<std::size_t>(
      std::count_if(plan.state.begin(), plan.state.end(),
                    [](study::HourState h) { return h != study::HourState::computed; }));
}

// The highest receptor of every statistic, for a first look.
void print_summary(const study::Scenario &s, const study::TimeSeriesResult &r,
                   const study::WriteResult &written) {
  const study::TimeSeriesCounts &n = r.counts;
  fmt::print(
      "{}\n{} links, {} receptors, {} hours: {} computed, {} missing ({} without weather, "
      "{} calm, {} without direction{})\n",
      s.name, s.links.size(), s.receptors.size(), n.hours, n.computed, n.hours - n.computed,
      n.no_weather, n.calm, n.no_direction,
      s.observed_weather ? fmt::format(", {} without a class", n.no_class) : std::string{});
  for (const std::string &line : study::frame_report(s)) fmt::print("{}\n", line);
  if (study::all_zero(s, r)) fmt::print("\n{}\n", study::all_zero_note());
  fmt::print("\n");
  fmt::print(
      "Highest receptor per statistic (ug/m3{}):\n",
      s.output.background != 0 ? fmt::format(", background {} included", s.output.background) : "");
  for (const study::StatisticColumn &c : r.statistics) {
    // The receptor count, one past the last index, stands for no receptor found yet. Only a
    // strictly larger value replaces the best, so a tie keeps the lowest index: with values 3, 7,
    // 7 the best is index 1, printed as receptor 2.
    std::size_t best = r.receptor_count;
    for (std::size_t j = 0; j < r.receptor_count; ++j)
      if (c.exists[j] && (best == r.receptor_count || c.value[j] > c.value[best])) best = j;
    if (best == r.receptor_count) {
      fmt::print("  {:<14} none (too few valid values)\n", c.name);
      continue;
    }
    fmt::print("  {:<14} {:>12.6g}  receptor {} ({})  {}\n", c.name, c.value[best], best + 1,
               s.receptors[best].name,
               study::time_series_when_text(*s.time_series, c, c.when[best]));
  }
  print_outputs(s, written);
}

}  // namespace

int run_time_series_study(const study::Scenario &s, unsigned threads, bool quiet,
                          const std::optional<map::MapRequest> &map) {
  if (s.output.link_contributions)
    fmt::print(stderr,
               "warning: a time-series study writes statistics only, no per-link contributions\n");
  study::TimeSeriesRunOptions options;
  options.threads = threads;
  // Declared before the run because the progress callback holds it by reference. The callback is
  // set only for a terminal, so a redirected standard error gets no carriage returns.
  ProgressBar bar(s.time_series->hour_count(), "hours");
  if (!quiet && ::isatty(STDERR_FILENO))
    options.progress = [&](std::size_t done, std::size_t total) { bar.update(done, total); };
  std::optional<study::HourlyRecorder> hourly;  // [hourly]: the chosen receptors' hours
  if (s.time_series->hourly) {
    // Built before the run, since on_hour fills it hour by hour through a reference.
    hourly.emplace(s);
    options.on_hour = [&](int64_t hour, std::span<const float> roads) {
      hourly->record(hour, roads);
    };
  }
  const study::TimeSeriesResult result = study::run_time_series(s, options);
  // Wipes the bar first, so that later notes and errors start on a clear line.
  bar.finish();
  std::vector<study::StagedFile> more;  // the map and hourly values, put in place with the tables
  if (map)
    more.push_back(map::staged_map(s, map::map_values(s, result, map->options.statistic), *map));
  if (hourly)
    for (study::StagedFile &f : hourly->staged()) more.push_back(std::move(f));
  const study::WriteResult written = study::write_time_series_outputs(s, result, more);
  // Comes before the quiet test, so quiet suppresses the summary but not the notes and errors.
  if (!report_written(written)) return 1;
  if (!quiet) print_summary(s, result, written);
  return 0;
}

void print_time_series_check(const study::Scenario &s) {
  const study::TimeSeriesPlan &plan = *s.time_series;
  // Hours are indexed from 0, so a plan of 8760 hours ends at index 8759. The count is made signed
  // before 1 is taken off, which keeps an empty plan from wrapping round.
  fmt::print("time series: {} to {}, {} hours, {} of them missing\n",
             study::time_series_hour_text(plan, 0),
             study::time_series_hour_text(plan, static_cast<int64_t>(plan.hour_count()) - 1),
             plan.hour_count(), missing_hours(plan));
}

}  // namespace vornel::cli
