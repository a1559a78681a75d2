// vornel_bench - time per call and per evaluated element of the library and
// of the plain form, side by side, on named scenarios:
//
//   grid_oblique            50 links x 2,000 receptors on a grid within 500 m
//                           of the roads, unlimited mixing, no deposition,
//                           wind oblique to the roads
//   grid_mixing_deposition  the same with a 300 m lid, settling and deposition
//   grid_along_roads        wind exactly along the north-south roads (growth
//                           1.1, the longest series)
//   long_link               one 10 km link and 100,000 receptors
//
// The element count of a scenario is the plain form's count of elements
// handed to the element evaluation; it is used for both forms.  A summary
// table with the speed-up (plain time / library time) follows the benchmark
// output, from the fastest repetition of each benchmark; on a shared machine
// run, for example,
//   vornel_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The output begins with the processor's model and the vector forms the
// library evaluates with on it, since both decide the speed-up.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "plain_form.h"
#include "vornel.h"

namespace {

struct Scenario {
  std::string name;
  std::vector<float> rx, ry, rz;
  std::vector<float> x1, y1, x2, y2, width, height, traffic, emission;
  std::vector<int32_t> type;
  float wind_speed = 2.0f, wind_bearing = 0.0f;
  int32_t stability_class = 4;
  float mixing_height = 1000.0f, averaging_time = 60.0f, roughness = 10.0f;
  float settling = 0.0f, deposition = 0.0f;
  uint64_t elements = 0;  // plain form's count, one call
};

using Entry = decltype(&vornel_matrix_);

// One call of `entry` on the scenario; wind_bearing and the class are given
// afresh each time since the call rewrites them.
void call(Entry entry, const Scenario &s, std::vector<float> &concentration) {
  int32_t n_r = static_cast<int32_t>(s.rx.size());
  int32_t n_l = static_cast<int32_t>(s.x1.size());
  float bearing = s.wind_bearing;
  int32_t cls = s.stability_class;
  entry(&n_r, s.rx.data(), s.ry.data(), s.rz.data(), &n_l, s.x1.data(), s.y1.data(), s.x2.data(),
        s.y2.data(), s.width.data(), s.height.data(), s.type.data(), s.traffic.data(),
        s.emission.data(), &s.wind_speed, &bearing, &cls, &s.mixing_height, &s.averaging_time,
        &s.roughness, &s.settling, &s.deposition, concentration.data());
}

uint64_t count_elements(const Scenario &s) {
  int32_t n_r = static_cast<int32_t>(s.rx.size());
  int32_t n_l = static_cast<int32_t>(s.x1.size());
  float bearing = s.wind_bearing;
  int32_t cls = s.stability_class;
  std::vector<float> concentration(s.rx.size() * s.x1.size(), 0.0f);
  uint64_t elements = 0;
  plain_vornel_matrix_counted(
      &n_r, s.rx.data(), s.ry.data(), s.rz.data(), &n_l, s.x1.data(), s.y1.data(), s.x2.data(),
      s.y2.data(), s.width.data(), s.height.data(), s.type.data(), s.traffic.data(),
      s.emission.data(), &s.wind_speed, &bearing, &cls, &s.mixing_height, &s.averaging_time,
      &s.roughness, &s.settling, &s.deposition, concentration.data(), &elements);
  return elements;
}

void add_link(Scenario &s, float x1, float y1, float x2, float y2) {
  s.x1.push_back(x1);
  s.y1.push_back(y1);
  s.x2.push_back(x2);
  s.y2.push_back(y2);
  s.width.push_back(20.0f);
  s.height.push_back(0.0f);
  s.type.push_back(1);
  s.traffic.push_back(3000.0f);
  s.emission.push_back(5.0f);
}

// Five north-south and five east-west roads 500 m apart over 2 km, each cut
// into five 400 m links (50 links); a 50 x 40 receptor grid over the same
// square, every receptor within 250 m of a road.
Scenario road_grid(const std::string &name) {
  Scenario s;
  s.name = name;
  for (int r = 0; r < 5; ++r) {
    float c = 500.0f * r;
    for (int k = 0; k < 5; ++k) {
      float a = 400.0f * k, b = 400.0f * (k + 1);
      add_link(s, c, a, c, b);  // north-south
      add_link(s, a, c, b, c);  // east-west
    }
  }
  for (int i = 0; i < 50; ++i) {
    for (int j = 0; j < 40; ++j) {
      s.rx.push_back(20.0f + 40.0f * i + 3.0f);
      s.ry.push_back(25.0f + 50.0f * j + 7.0f);
      s.rz.push_back(1.8f);
    }
  }
  return s;
}

std::vector<Scenario> make_scenarios() {
  std::vector<Scenario> all;

  Scenario oblique = road_grid("grid_oblique");
  oblique.wind_bearing = 210.0f;  // 30 degrees off the north-south roads
  all.push_back(oblique);

  Scenario lid = road_grid("grid_mixing_deposition");
  lid.wind_bearing = 210.0f;
  lid.mixing_height = 300.0f;
  lid.settling = 0.01f;
  lid.deposition = 0.02f;
  all.push_back(lid);

  Scenario along = road_grid("grid_along_roads");
  along.wind_bearing = 180.0f;  // blows toward +y, along the north-south roads
  all.push_back(along);

  Scenario long_link;
  long_link.name = "long_link";
  add_link(long_link, 0.0f, -5000.0f, 0.0f, 5000.0f);
  for (int i = 0; i < 100; ++i) {     // -495 .. 495 m across the link
    for (int j = 0; j < 1000; ++j) {  // every 10 m along it
      long_link.rx.push_back(-495.0f + 10.0f * i);
      long_link.ry.push_back(-4995.0f + 10.0f * j);
      long_link.rz.push_back(1.8f);
    }
  }
  long_link.wind_bearing = 240.0f;  // 60 degrees off the link
  all.push_back(long_link);

  for (Scenario &s : all) s.elements = count_elements(s);
  return all;
}

void run_scenario(benchmark::State &state, const Scenario *s, Entry entry) {
  std::vector<float> concentration(s->rx.size() * s->x1.size(), 0.0f);
  for (auto _ : state) {
    call(entry, *s, concentration);
    benchmark::DoNotOptimize(concentration.data());
    benchmark::ClobberMemory();
  }
  const double elements = static_cast<double>(s->elements);
  state.counters["elements"] = elements;
  state.counters["per_element"] =
      benchmark::Counter(elements * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Console output as usual, plus the per-iteration time of every benchmark,
// the fastest of its repetitions, kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The fastest repetition: on a shared machine the other runs are the
      // ones that other work slowed down.
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [entry, added] = seconds_.emplace(run.benchmark_name(), seconds);
      if (!added && seconds < entry->second) entry->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double> &seconds() const { return seconds_; }

 private:
  std::map<std::string, double> seconds_;
};

void print_summary(const std::vector<Scenario> &scenarios,
                   const std::map<std::string, double> &seconds) {
  std::printf("\n%-24s %12s %11s %11s %11s %11s %9s\n", "scenario", "elements", "library ms",
              "plain ms", "library ns", "plain ns", "speed-up");
  std::printf("%-24s %12s %11s %11s %11s %11s %9s\n", "", "per call", "per call", "per call",
              "per element", "per element", "plain/lib");
  for (const Scenario &s : scenarios) {
    auto lib = seconds.find(s.name + "/library");
    auto plain = seconds.find(s.name + "/plain");
    if (lib == seconds.end() || plain == seconds.end()) continue;
    double n = static_cast<double>(s.elements);
    std::printf("%-24s %12llu %11.2f %11.2f %11.2f %11.2f %9.2f\n", s.name.c_str(),
                static_cast<unsigned long long>(s.elements), lib->second * 1e3, plain->second * 1e3,
                lib->second / n * 1e9, plain->second / n * 1e9, plain->second / lib->second);
  }
}

// The value of the first line of /proc/cpuinfo whose key is `key`, or "".
std::string cpuinfo(const char *key) {
  std::string value;
  if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, key, length) != 0 || std::strchr(" \t:", line[length]) == nullptr)
        continue;
      const char *colon = std::strchr(line, ':');
      if (colon == nullptr) continue;
      value = colon + 1 + std::strspn(colon + 1, " \t");
      value.erase(value.find_last_not_of("\n") + 1);
      break;
    }
    std::fclose(f);
  }
  return value;
}

// The processor's model name with its family and model numbers, which tell
// apart processors that a virtual machine gives one name.
std::string processor() {
  const std::string name = cpuinfo("model name");
  if (name.empty()) return "unknown";
  return name + " (family " + cpuinfo("cpu family") + ", model " + cpuinfo("model") + ")";
}

// The library's run-time choice (fastest_forms in the library): AVX2 where
// the processor has it, SSE2 on other x86-64 processors, scalar elsewhere.
const char *vector_forms() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") ? "AVX2 (eight lanes)" : "SSE2 (four lanes)";
#else
  return "scalar";
#endif
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("processor: %s\nvector forms: %s\n", processor().c_str(), vector_forms());
  static const std::vector<Scenario> scenarios = make_scenarios();
  for (const Scenario &s : scenarios) {
    benchmark::RegisterBenchmark((s.name + "/library").c_str(), run_scenario, &s, &vornel_matrix_)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((s.name + "/plain").c_str(), run_scenario, &s,
                                 &plain_vornel_matrix)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(scenarios, reporter.seconds());
  benchmark::Shutdown();
  return 0;
}
