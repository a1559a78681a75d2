// run_study: one library call per condition and block of receptors, spread
// over worker threads.  Every call starts from its own zeroed matrix and its
// own copies of the bearing and class (the library rewrites both), and the
// per-receptor sum over links runs in link order, so the result is the same
// to the last bit for any number of threads and any block size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "frame.h"
#include "vornel.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

constexpr std::size_t block_size = 512;  // receptors per library call

// The scenario in the library's argument layout.
struct Arrays {
  std::vector<float> rx, ry, rz;
  std::vector<float> x1, y1, x2, y2, width, height, traffic, emission_factor;
  std::vector<int32_t> type;

  explicit Arrays(const Scenario &s) {
    for (const Receptor &r : s.receptors) {
      rx.push_back(library_coordinate(r.x, s.origin_x));
      ry.push_back(library_coordinate(r.y, s.origin_y));
      rz.push_back(r.z);
    }
    for (const Link &l : s.links) {
      x1.push_back(library_coordinate(l.x1, s.origin_x));
      y1.push_back(library_coordinate(l.y1, s.origin_y));
      x2.push_back(library_coordinate(l.x2, s.origin_x));
      y2.push_back(library_coordinate(l.y2, s.origin_y));
      width.push_back(l.width);
      height.push_back(l.height);
      type.push_back(l.type);
      traffic.push_back(l.traffic);
      emission_factor.push_back(l.emission_factor);
    }
  }
};

// One library call: receptors [first, first + count) under condition w into
// `matrix` (count x links, zeroed here).
void call_library(const Arrays &a, const Condition &w, std::size_t first, std::size_t count,
                  std::vector<float> &matrix) {
  const int32_t receptor_count = static_cast<int32_t>(count);
  const int32_t link_count = static_cast<int32_t>(a.x1.size());
  matrix.assign(count * a.x1.size(), 0.0f);
  float bearing = w.wind_bearing;
  int32_t stability_class = w.stability_class;
  vornel_matrix_(&receptor_count, a.rx.data() + first, a.ry.data() + first, a.rz.data() + first,
                 &link_count, a.x1.data(), a.y1.data(), a.x2.data(), a.y2.data(),
                 a.width.data(), a.height.data(), a.type.data(), a.traffic.data(),
                 a.emission_factor.data(), &w.wind_speed, &bearing, &stability_class,
                 &w.mixing_height, &w.averaging_time, &w.surface_roughness,
                 &w.settling_velocity, &w.deposition_velocity, matrix.data());
}

}  // namespace

StudyResult run_study(const Scenario &s, const RunOptions &options) {
  StudyResult result;
  result.condition_count = s.conditions.size();
  result.receptor_count = s.receptors.size();
  result.link_count = s.links.size();
  const std::size_t nc = result.condition_count, nr = result.receptor_count,
                    nl = result.link_count;
  result.concentration.assign(nc * nr, 0.0f);
  if (options.keep_link_contributions) result.link_contribution.assign(nc * nl * nr, 0.0f);

  const Arrays arrays(s);
  const std::size_t blocks = (nr + block_size - 1) / block_size;
  const std::size_t tasks = nc * blocks;

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;

  auto work = [&] {
    std::vector<float> matrix;
    try {
      for (std::size_t t; (t = next.fetch_add(1)) < tasks;) {
        const std::size_t c = t / blocks, first = (t % blocks) * block_size;
        const std::size_t count = std::min(block_size, nr - first);
        call_library(arrays, s.conditions[c], first, count, matrix);
        for (std::size_t j = 0; j < count; ++j) {
          float sum = 0.0f;
          for (std::size_t i = 0; i < nl; ++i) sum += matrix[i * count + j];
          result.concentration[c * nr + first + j] = sum;
        }
        if (options.keep_link_contributions)
          for (std::size_t i = 0; i < nl; ++i)
            std::copy_n(matrix.begin() + i * count, count,
                        result.link_contribution.begin() + (c * nl + i) * nr + first);
        done.fetch_add(1);
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      next.store(tasks);
    }
    std::lock_guard lock(mutex);
    finished.notify_all();
  };

  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(tasks, 1)));
  std::vector<std::jthread> workers;
  for (unsigned k = 0; k < threads; ++k) workers.emplace_back(work);

  {
    std::unique_lock lock(mutex);
    while (done.load() < tasks && !failure) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      if (options.progress && !failure) {
        lock.unlock();
        options.progress(done.load(), tasks);
        lock.lock();
      }
    }
  }
  workers.clear();  // joins
  if (failure) std::rethrow_exception(failure);
  if (options.progress) options.progress(tasks, tasks);
  return result;
}

float total(const Scenario &s, float roads_concentration) {
  return roads_concentration + s.output.background;
}

double to_ppm(double micrograms_per_cubic_metre, double molecular_weight) {
  return micrograms_per_cubic_metre * 24.45 / (1000.0 * molecular_weight);
}

std::vector<ReceptorSummary> summarize(const Scenario &s, const StudyResult &r) {
  std::vector<ReceptorSummary> out(r.receptor_count);
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    ReceptorSummary &m = out[j];
    double sum = 0;
    for (std::size_t c = 0; c < r.condition_count; ++c) {
      const float t = total(s, r.at(c, j));
      if (c == 0 || t > m.max_total) m.max_total = t, m.max_condition = c;
      sum += t;
    }
    m.mean_total = r.condition_count ? sum / static_cast<double>(r.condition_count) : 0.0;
  }
  return out;
}

}  // namespace vornel::study
