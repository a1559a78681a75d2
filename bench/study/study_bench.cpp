// A study of 10,000 receptors x 50 links x 72 conditions (by default), run
// on one thread and on every core (or --threads N); prints both times, the
// rate of receptor-link pairs and the speed-up, and checks that the two runs
// agree to the last bit.  With --outputs DIR each run also writes its tables
// (DIR/1-thread, DIR/N-threads), timed with the run, and the tables of the
// two runs must be the same bytes; a third run on N threads formats the
// tables on one (DIR/serial-tables), for the gain of formatting in blocks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vornel/study/study.h"

namespace study = vornel::study;

namespace {

// A network of straight links over a 2 km square, a square grid of
// receptors over it, and a sweep of wind bearings in equal steps.
study::Scenario bench_study(int receptors, int links, int conditions) {
  study::Scenario s;
  s.name = "benchmark";
  for (int i = 0; i < links; ++i) {
    study::Link l;
    const double angle = 0.7 * i, cx = -800 + 1600.0 * ((i * 37) % links) / links,
                 cy = -800 + 1600.0 * ((i * 61) % links) / links;
    l.x1 = cx - 300 * std::cos(angle), l.y1 = cy - 300 * std::sin(angle);
    l.x2 = cx + 300 * std::cos(angle), l.y2 = cy + 300 * std::sin(angle);
    l.width = 20 + i % 3 * 5, l.height = i % 7 == 0 ? -4.0f : 0.0f, l.type = 1 + i % 4;
    l.traffic = 1000 + 100 * (i % 50), l.emission_factor = 25;
    s.links.push_back(l);
  }
  const int side = static_cast<int>(std::ceil(std::sqrt(receptors)));
  for (int j = 0; j < receptors; ++j) {
    study::Receptor r;
    r.x = r.out_x = -1000 + 2000.0 * (j % side) / side;
    r.y = r.out_y = -1000 + 2000.0 * (j / side) / side;
    r.z = 1.8f;
    s.receptors.push_back(r);
  }
  for (int k = 0; k < conditions; ++k) {
    study::Condition c;
    c.wind_bearing = static_cast<float>(360.0 * k / conditions);
    c.wind_speed = 1.5f, c.stability_class = 1 + k % 6;
    c.mixing_height = 800, c.averaging_time = 60, c.surface_roughness = 30;
    s.conditions.push_back(c);
  }
  return s;
}

// The time of one run on `threads` threads, with its outputs written into
// `outputs` when that is given; `written` is cleared when they cannot be.
double seconds_for(study::Scenario s, unsigned threads, const std::filesystem::path &outputs,
                   study::StudyResult &out, bool &written, unsigned table_threads = 0) {
  study::RunOptions o;
  o.threads = threads;
  s.output.threads = table_threads ? table_threads : threads;
  s.output.directory = outputs;
  const auto start = std::chrono::steady_clock::now();
  out = study::run_study(s, o);
  if (!outputs.empty())
    for (const study::Problem &p : study::write_outputs(s, out).errors) {
      std::fprintf(stderr, "%s\n", p.text().c_str());
      written = false;
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string contents(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char **argv) {
  std::filesystem::path outputs;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<int> sizes;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--outputs") == 0 && k + 1 < argc) outputs = argv[++k];
    else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc)
      threads = unsigned(std::atoi(argv[++k]));
    else sizes.push_back(std::atoi(argv[k]));
  }
  const int receptors = sizes.size() > 0 ? sizes[0] : 10000;
  const int links = sizes.size() > 1 ? sizes[1] : 50;
  const int conditions = sizes.size() > 2 ? sizes[2] : 72;
  if (receptors < 1 || links < 1 || conditions < 1 || threads < 1 || sizes.size() > 3) {
    std::fprintf(
        stderr,
        "usage: vornel_study_bench [--outputs DIR] [--threads N] [receptors links conditions]\n");
    return 2;
  }
  study::Scenario s = bench_study(receptors, links, conditions);
  if (!study::check_domain(s).empty()) return 1;
  s.output.points_format =
      study::PointsFormat::none;  // the tables: the point layer is written by GDAL, on one thread
  const double pairs = double(receptors) * links * conditions;
  std::printf("study: %d receptors x %d links x %d conditions = %.3g receptor-link pairs%s\n",
              receptors, links, conditions, pairs, outputs.empty() ? "" : ", with the tables");
  const std::filesystem::path out1 = outputs.empty() ? outputs : outputs / "1-thread";
  const std::filesystem::path outn =
      outputs.empty() ? outputs : outputs / fmt::format("{}-threads", threads);
  study::StudyResult one, all;
  bool written = true;
  const double t1 = seconds_for(s, 1, out1, one, written);
  std::printf("1 thread:   %8.2f s  %10.3g pairs/s\n", t1, pairs / t1);
  const double tn = seconds_for(s, threads, outn, all, written);
  std::printf("%u threads: %8.2f s  %10.3g pairs/s\n", threads, tn, pairs / tn);
  std::printf("speed-up:   %8.2f on %u threads\n", t1 / tn, threads);
  if (!outputs.empty()) {  // the tables formatted on one thread, as a writer without blocks would
    study::StudyResult serial;
    const double ts = seconds_for(s, threads, outputs / "serial-tables", serial, written, 1);
    std::printf("%u threads, tables formatted on 1: %8.2f s, speed-up %.2f\n", threads, ts,
                t1 / ts);
  }
  bool same = std::memcmp(one.concentration.data(), all.concentration.data(),
                          one.concentration.size() * sizeof(float)) == 0;
  if (!outputs.empty())
    for (const char *table : {"concentrations.csv", "summary.csv"})
      same = same && contents(out1 / table) == contents(outn / table);
  if (!written) {
    std::printf("the tables could not all be written: nothing to compare\n");
    return 1;
  }
  std::printf("results%s identical to the last bit: %s\n", outputs.empty() ? "" : " and tables",
              same ? "yes" : "NO");
  return same ? 0 : 1;
}
