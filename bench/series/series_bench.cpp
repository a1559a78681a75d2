// vornel_series_bench: a time-series study of 10,000 receptors (a 100 x 100
// grid) and 50 links (a street grid), hour by hour with a daily traffic
// cycle and changing weather, reduced to every statistic.  Reports the time
// on the chosen number of threads (default: every core) and the peak
// resident memory (getrusage ru_maxrss), next to the sizes the hours would
// take if they were kept.
//
//   vornel_series_bench                 48 hours (a quick look)
//   vornel_series_bench --year          8,760 hours
//   vornel_series_bench --hours 720 --threads 4
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "vornel/study/series.h"

namespace study = vornel::study;

namespace {

study::Scenario make_study(std::size_t hours) {
  study::Scenario s;
  s.name = "series benchmark";
  // A street grid: 5 roads along x and 5 along y, each cut into 5 links.
  for (int road = 0; road < 10; ++road)
    for (int piece = 0; piece < 5; ++piece) {
      study::Link l;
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
      r.x = r.out_x = -990.0 + 20.0 * ix;
      r.y = r.out_y = -990.0 + 20.0 * iy;
      r.z = 1.8f;
      s.receptors.push_back(r);
    }
  auto plan = std::make_shared<study::SeriesPlan>();
  plan->first_hour = 19358 * 24;  // 2023-01-01T00:00
  constexpr double cycle[24] = {0.2, 0.2, 0.2, 0.2, 0.3, 0.5, 1.0, 1.6, 1.8, 1.2, 1.0, 1.0,
                                1.1, 1.1, 1.1, 1.2, 1.6, 2.0, 1.7, 1.2, 0.8, 0.6, 0.4, 0.3};
  for (std::size_t p = 0; p < hours; ++p) {
    if (p % 97 == 13) {  // a calm now and then
      plan->state.push_back(study::HourState::calm);
      plan->condition.push_back(-1);
      continue;
    }
    study::Condition w;
    w.label = study::series_hour_text(*plan, static_cast<int64_t>(p));
    w.wind_speed = 1.0f + static_cast<float>(p % 7) * 0.5f;
    w.wind_bearing = static_cast<float>((p * 37) % 360);
    w.stability_class = 1 + static_cast<int32_t>(p % 6);
    w.mixing_height = p % 24 < 8 ? 400.0f : 1200.0f;
    plan->state.push_back(study::HourState::computed);
    plan->condition.push_back(static_cast<int32_t>(s.conditions.size()));
    s.conditions.push_back(w);
    for (const study::Link &l : s.links) {
      plan->traffic.push_back(static_cast<float>(static_cast<double>(l.traffic) * cycle[p % 24]));
      plan->emission_factor.push_back(l.emission_factor);
    }
  }
  s.series = std::move(plan);
  return s;
}

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char **argv) {
  std::size_t hours = 48;
  unsigned threads = 0;
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--year")) hours = 8760;
    else if (!std::strcmp(argv[k], "--hours") && k + 1 < argc) hours = std::strtoul(argv[++k], nullptr, 10);
    else if (!std::strcmp(argv[k], "--threads") && k + 1 < argc) threads = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: %s [--year | --hours N] [--threads N]\n", argv[0]);
      return 2;
    }
  }
  if (hours == 0) hours = 1;
  const study::Scenario s = make_study(hours);
  const std::size_t nr = s.receptors.size(), nl = s.links.size(), computed = s.conditions.size();
  const unsigned used = threads ? threads : std::max(1u, std::thread::hardware_concurrency());

  struct rusage before{};
  getrusage(RUSAGE_SELF, &before);
  study::SeriesRunOptions options;
  options.threads = used;
  const auto start = std::chrono::steady_clock::now();
  const study::SeriesResult result = study::run_series(s, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage after{};
  getrusage(RUSAGE_SELF, &after);

  double check = 0;  // keeps the result alive and shows it is sane
  for (double v : result.statistics.front().value) check = std::max(check, v);
  const double evaluations = static_cast<double>(computed) * static_cast<double>(nr) * static_cast<double>(nl);
  std::printf("time-series study: %zu receptors x %zu links x %zu hours (%zu computed, %zu calm)\n", nr, nl,
              hours, computed, result.counts.calm);
  std::printf("threads: %u\n", used);
  std::printf("time: %.3f s  (%.1f hours/s, %.3g receptor-link evaluations/s)\n", seconds,
              static_cast<double>(hours) / seconds, evaluations / seconds);
  std::printf("a year of 8760 hours at this rate: %.1f s\n", seconds / static_cast<double>(hours) * 8760.0);
  std::printf("peak resident memory: %.1f MB (ru_maxrss; %.1f MB before the run)\n",
              static_cast<double>(after.ru_maxrss) / 1024.0, static_cast<double>(before.ru_maxrss) / 1024.0);
  std::printf("for comparison, kept in memory a year would need: hour x receptor %.0f MB, "
              "hour x receptor x link %.0f MB (float)\n",
              megabytes(8760.0 * static_cast<double>(nr) * 4), megabytes(8760.0 * static_cast<double>(nr * nl) * 4));
  std::printf("highest 1-hour value: %.6g ug/m3\n", check);
  return 0;
}
