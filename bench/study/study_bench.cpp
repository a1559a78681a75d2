// A study of 10,000 receptors x 50 links x 72 conditions (by default), run
// on one thread and on every core; prints both times, the rate of
// receptor-link pairs and the speed-up, and checks that the two runs agree
// to the last bit.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

double seconds_for(const study::Scenario &s, unsigned threads, study::StudyResult &out) {
  study::RunOptions o;
  o.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  out = study::run_study(s, o);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  const int receptors = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int links = argc > 2 ? std::atoi(argv[2]) : 50;
  const int conditions = argc > 3 ? std::atoi(argv[3]) : 72;
  if (receptors < 1 || links < 1 || conditions < 1) {
    std::fprintf(stderr, "usage: vornel_study_bench [receptors links conditions]\n");
    return 2;
  }
  const study::Scenario s = bench_study(receptors, links, conditions);
  if (!study::check_domain(s).empty()) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double pairs = double(receptors) * links * conditions;
  std::printf("study: %d receptors x %d links x %d conditions = %.3g receptor-link pairs\n",
              receptors, links, conditions, pairs);
  study::StudyResult one, all;
  const double t1 = seconds_for(s, 1, one);
  std::printf("1 thread:   %8.2f s  %10.3g pairs/s\n", t1, pairs / t1);
  const double tn = seconds_for(s, cores, all);
  std::printf("%u threads: %8.2f s  %10.3g pairs/s\n", cores, tn, pairs / tn);
  std::printf("speed-up:   %8.2f on %u cores\n", t1 / tn, cores);
  const bool same = std::memcmp(one.concentration.data(), all.concentration.data(),
                                one.concentration.size() * sizeof(float)) == 0;
  std::printf("results identical to the last bit: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
