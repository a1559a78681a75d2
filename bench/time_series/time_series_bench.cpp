// vornel_time_series_bench: a time-series study of 10,000 receptors (a 100 x 100
// grid) and 50 links (a street grid), hour by hour with a daily traffic
// cycle and changing weather, reduced to every statistic.  Reports the time
// on the chosen number of threads (default: every core) and the peak
// resident memory (getrusage ru_maxrss), next to the sizes the hours would
// take if they were kept.
//
//   vornel_time_series_bench                 48 hours (a quick look)
//   vornel_time_series_bench --year          8,760 hours
//   vornel_time_series_bench --hours 720 --threads 4
//   vornel_time_series_bench --memory        2,000 links x 10 receptors x 1 and 2 years
//                                       from files, peak memory of each
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "vornel/study/time_series.h"

namespace study = vornel::study;

namespace {

// Measures a time-series run in one of two ways. By default main builds the scenario in memory
// with make_study, runs it in this process and prints the time and the peak memory. With --memory,
// memory_rows instead writes a one-year and a two-year study as files and has measure load and run
// each in a forked child, so that each peak belongs to one run. The child sends its time and sizes
// back through a pipe, and its peak memory comes from the kernel when the parent reaps it. The
// difference of the two peaks shows what another year of hours costs.
study::Scenario make_study(std::size_t hours) {
  study::Scenario s;
  s.name = "series benchmark";
  // A street grid: 5 roads along x and 5 along y, each cut into 5 links.
  for (int road = 0; road < 10; ++road)
    for (int piece = 0; piece < 5; ++piece) {
      study::Link l;
      // Roads lie at -800, -400, 0, 400 and 800, and the pieces of each run end to end from -1000
      // to 1000.
      const double across = -800.0 + 400.0 * (road % 5), a = -1000.0 + 400.0 * piece, b = a + 400.0;
      if (road < 5) l.x1 = a, l.y1 = across, l.x2 = b, l.y2 = across;
      else l.x1 = across, l.y1 = a, l.x2 = across, l.y2 = b;
      l.width = 20 + 2.0f * static_cast<float>(road % 3);
      l.traffic = 800 + 150.0f * static_cast<float>(road);
      l.emission_factor = 2.5f;
      s.links.push_back(l);
    }
  for (int iy = 0; iy < 100; ++iy)
    for (int ix = 0; ix < 100; ++ix) {
      study::Receptor r;
      // Coordinates run from -990 to 990 in steps of 20 m, which keeps each receptor at least 10 m
      // from every road's centreline.
      r.x = r.out_x = -990.0 + 20.0 * ix;
      r.y = r.out_y = -990.0 + 20.0 * iy;
      r.z = 1.8f;
      s.receptors.push_back(r);
    }
  auto plan = std::make_shared<study::TimeSeriesPlan>();
  // Hours since 1970-01-01T00:00, set before the loop because the labels are made from the plan.
  plan->first_hour = 19358 * 24;  // 2023-01-01T00:00
  constexpr double cycle[24] = {0.2, 0.2, 0.2, 0.2, 0.3, 0.5, 1.0, 1.6, 1.8, 1.2, 1.0, 1.0,
                                1.1, 1.1, 1.1, 1.2, 1.6, 2.0, 1.7, 1.2, 0.8, 0.6, 0.4, 0.3};
  for (std::size_t p = 0; p < hours; ++p) {
    // The first calm is hour 13, and each later one falls an hour later in the day, since 97 is 4
    // * 24 + 1. A 48-hour run has one calm, a year 91.
    if (p % 97 == 13) {  // a calm now and then
      plan->state.push_back(study::HourState::calm);
      // Keeps condition in step with state, one entry per hour, although a calm adds nothing to
      // s.conditions.
      plan->condition.push_back(-1);
      continue;
    }
    study::Condition w;
    w.label = study::time_series_hour_text(*plan, static_cast<int64_t>(p));
    w.wind_speed = 1.0f + static_cast<float>(p % 7) * 0.5f;
    // 37 and 360 share no factor, so all 360 whole-degree bearings occur before one repeats.
    w.wind_bearing = static_cast<float>((p * 37) % 360);
    w.stability_class = 1 + static_cast<int32_t>(p % 6);
    w.mixing_height = p % 24 < 8 ? 400.0f : 1200.0f;
    plan->state.push_back(study::HourState::computed);
    // The size is read before the push below, so it is the index of the condition about to be
    // added. Hour 12 gets 12, calm hour 13 gets -1 and hour 14 gets 13.
    plan->condition.push_back(static_cast<int32_t>(s.conditions.size()));
    s.conditions.push_back(w);
  }
  study::TrafficProfile profile;
  std::copy(std::begin(cycle), std::end(cycle), profile.hour_of_day.begin());
  profile.day_of_week.fill(1.0);
  // The daily cycle is held once as 24 factors, so the plan built here does not grow with links
  // times hours.
  plan->profile = profile;
  s.time_series = std::move(plan);
  return s;
}

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

// A study of 2,000 links (40 roads of 50 links) and 10 receptors as files:
// roads, hourly weather for `years` from 2023-01-01, a profile and a traffic
// table of one road's rush hours.
void write_files(const std::filesystem::path &dir, int years) {
  std::filesystem::create_directories(dir);
  std::ofstream roads(dir / "roads.csv");
  roads << "WKT,id,width,height,type,traffic,emission_factor\n";
  for (int road = 0; road < 40; ++road) {
    roads << "\"LINESTRING (";
    // 51 vertices, 100 m apart, make the 50 links of a road. The WKT text holds commas, so the
    // field is quoted.
    for (int k = 0; k <= 50; ++k)
      roads << (k ? "," : "") << -2500 + 100 * k << " " << -2000 + 100 * road;
    roads << ")\",R" << road << ",20,0,1," << 800 + 50 * road << ",2.5\n";
  }
  std::ofstream weather(dir / "weather.csv");
  weather << "time,wind_speed,wind_bearing,stability_class,mixing_height\n";
  const int64_t first_day = 19358;  // 2023-01-01
  // A year is always 8,760 hours here, so two years are 17,520 hours or 730 days.
  const int64_t hours = static_cast<int64_t>(years) * 8760;
  study::TimeSeriesPlan calendar;  // only names the hours: the period's first hour and its zone
  calendar.first_hour = first_day * 24;
  calendar.zone = "+01:00";
  for (int64_t p = 0; p < hours; ++p) {
    const std::string t = study::time_series_hour_text(calendar, p);
    // Follows the same weather formulas as make_study, but without calms: the speed is never below
    // 1.0.
    weather << t << "," << 1.0 + static_cast<double>(p % 7) * 0.5 << "," << (p * 37) % 360 << ","
            << 1 + p % 6 << "," << (p % 24 < 8 ? 400 : 1200) << "\n";
  }
  std::ofstream traffic(dir / "traffic.csv");
  traffic << "time,road,traffic_scale\n";
  for (int64_t day = 0; day < hours / 24; ++day)
    for (int h : {7, 8, 17, 18})
      traffic << study::time_series_hour_text(calendar, day * 24 + h) << ",R3,1.5\n";
  std::string receptors;  // ten points between the roads
  for (int k = 0; k < 10; ++k)
    receptors += "[[receptors.point]]\nx = " + std::to_string(-2000 + 400 * k) +
                 "\ny = " + std::to_string(-1950 + 400 * k) + "\n";
  // The points are spliced in after the keys of [receptors] and before [weather]. The temporary
  // stream is closed at the end of this statement, and the named ones when the function returns,
  // so the files are complete before measure reads them.
  std::ofstream(dir / "study.toml") << R"(name = "series memory"
[roads]
file = "roads.csv"
crs = "local"
[receptors]
z = 1.8
)" + receptors + R"(
[weather]
file = "weather.csv"
averaging_time = 60
surface_roughness = 50
[traffic]
file = "traffic.csv"
road_field = "id"
[profile]
hour_of_day = [0.2, 0.2, 0.2, 0.2, 0.3, 0.5, 1.0, 1.6, 1.8, 1.2, 1.0, 1.0, 1.1, 1.1, 1.1, 1.2, 1.6, 2.0, 1.7, 1.2, 0.8, 0.6, 0.4, 0.3]
[statistics]
compute = ["hourly", "running", "nonoverlapping", "daily_max_running", "daily", "mean"]
hourly_threshold = 200
daily_threshold = 50
)";
}

// Loads and runs the study in `dir` in a child process; its peak memory (MB) and time.
bool measure(const std::filesystem::path &dir, unsigned threads, double &peak, double &seconds) {
  int pipe_fd[2];
  // Empties the buffer before the fork, so the child gets no copy of pending text.
  std::fflush(stdout);
  if (::pipe(pipe_fd) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fd[0]);
    // Loading is timed together with the run.
    const auto start = std::chrono::steady_clock::now();
    const study::LoadResult loaded = study::load_scenario(dir / "study.toml");
    for (const study::Problem &p : loaded.errors) std::fprintf(stderr, "%s\n", p.text().c_str());
    if (!loaded.scenario) _exit(3);
    study::TimeSeriesRunOptions options;
    options.threads = threads;
    const study::TimeSeriesResult r = study::run_time_series(*loaded.scenario, options);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t facts[3] = {loaded.scenario->links.size(), loaded.scenario->receptors.size(),
                                  r.counts.hours};
    // The parent reads the same items in the same order and sizes. Any nonzero exit code makes
    // measure return false.
    if (::write(pipe_fd[1], &s, sizeof s) != sizeof s ||
        ::write(pipe_fd[1], facts, sizeof facts) != sizeof facts)
      _exit(4);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
  }
  ::close(pipe_fd[1]);
  std::size_t facts[3] = {};
  // Blocks until the child has finished its run. The parent's own write end must be closed by now:
  // then a child that exits early, or a failed fork, gives end of file instead of an endless wait.
  const bool got = ::read(pipe_fd[0], &seconds, sizeof seconds) == sizeof seconds &&
                   ::read(pipe_fd[0], facts, sizeof facts) == sizeof facts;
  ::close(pipe_fd[0]);
  int status = 0;
  struct rusage usage {};
  // A failed fork is tested first, because wait4 with -1 would wait for any child. got comes last,
  // so a child that sent nothing is still reaped.
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) || !got)
    return false;
  // Linux gives ru_maxrss in kilobytes.
  peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf(
      "  %zu links x %zu receptors x %zu hours: peak resident memory %.1f MB, load and run %.2f "
      "s\n",
      facts[0], facts[1], facts[2], peak, seconds);
  return true;
}

int memory_rows(unsigned threads) {
  // The process id keeps runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vornel-series-bench-" + std::to_string(::getpid()));
  std::printf(
      "whole studies from files (load_scenario and run_time_series, each in its own process; "
      "ru_maxrss), "
      "threads: %u\n",
      threads);
  double peak[2] = {}, seconds = 0;
  bool ok = true;
  for (int years = 1; years <= 2 && ok; ++years) {
    write_files(dir / std::to_string(years), years);
    ok = measure(dir / std::to_string(years), threads, peak[years - 1], seconds);
  }
  // Comes before the test of ok, so the files are removed after a failed measurement too.
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "the memory study failed\n");
    return 1;
  }
  // The comparison figure takes 8 bytes per link and hour: 8760 * 2000 * 8 bytes is about 134 MB.
  std::printf(
      "  two years less one: %+.1f MB (kept per link and hour, the plan would add %.0f MB a "
      "year)\n",
      peak[1] - peak[0], megabytes(8760.0 * 2000 * 8));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::size_t hours = 48;
  unsigned threads = 0;
  bool memory = false;
  for (int k = 1; k < argc; ++k) {
    // For the hours the last option wins. An option that lacks its value falls through to the
    // usage message.
    if (!std::strcmp(argv[k], "--memory")) memory = true;
    else if (!std::strcmp(argv[k], "--year")) hours = 8760;
    else if (!std::strcmp(argv[k], "--hours") && k + 1 < argc)
      hours = std::strtoul(argv[++k], nullptr, 10);
    else if (!std::strcmp(argv[k], "--threads") && k + 1 < argc)
      threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: %s [--year | --hours N | --memory] [--threads N]\n", argv[0]);
      return 2;
    }
  }
  // Branches off before make_study, so the forked children do not inherit the in-memory scenario
  // and count it in their peaks.
  if (memory)
    return memory_rows(threads ? threads : std::max(1u, std::thread::hardware_concurrency()));
  // Also catches text that strtoul cannot read, which gives 0; the yearly estimate below divides
  // by hours.
  if (hours == 0) hours = 1;
  const study::Scenario s = make_study(hours);
  const std::size_t nr = s.receptors.size(), nl = s.links.size(), computed = s.conditions.size();
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  const unsigned used = threads ? threads : std::max(1u, std::thread::hardware_concurrency());

  struct rusage before {};
  // Taken after make_study, so this peak already includes the scenario.
  getrusage(RUSAGE_SELF, &before);
  study::TimeSeriesRunOptions options;
  options.threads = used;
  const auto start = std::chrono::steady_clock::now();
  const study::TimeSeriesResult result = study::run_time_series(s, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);

  // The last line printed calls this the 1-hour value, so it relies on the first statistic being
  // the hourly one.
  double check = 0;  // keeps the result alive and shows it is sane
  for (double v : result.statistics.front().value) check = std::max(check, v);
  // Calm hours are left out: 48 hours give 47 * 10,000 * 50, or 23.5 million evaluations.
  const double evaluations =
      static_cast<double>(computed) * static_cast<double>(nr) * static_cast<double>(nl);
  std::printf("time-series study: %zu receptors x %zu links x %zu hours (%zu computed, %zu calm)\n",
              nr, nl, hours, computed, result.counts.calm);
  std::printf("threads: %u\n", used);
  std::printf("time: %.3f s  (%.1f hours/s, %.3g receptor-link evaluations/s)\n", seconds,
              static_cast<double>(hours) / seconds, evaluations / seconds);
  // Scales linearly; from the default 48 hours the factor is 182.5.
  std::printf("a year of 8760 hours at this rate: %.1f s\n",
              seconds / static_cast<double>(hours) * 8760.0);
  std::printf("peak resident memory: %.1f MB (ru_maxrss; %.1f MB before the run)\n",
              static_cast<double>(after.ru_maxrss) / 1024.0,
              static_cast<double>(before.ru_maxrss) / 1024.0);
  std::printf(
      "for comparison, kept in memory a year would need: hour x receptor %.0f MB, "
      "hour x receptor x link %.0f MB (float)\n",
      megabytes(8760.0 * static_cast<double>(nr) * 4),
      megabytes(8760.0 * static_cast<double>(nr * nl) * 4));
  std::printf("highest 1-hour value: %.6g ug/m3\n", check);
  return 0;
}
