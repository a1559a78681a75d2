// run_series: a period of hours, a batch at a time.  Within a batch the
// library calls (one per computed hour and block of receptors) run in
// parallel, each with its own zeroed matrix, bearing and class, and with the
// hour's traffic and emission factors as the link arrays.  The batch is then
// fed to the running summaries in time order, receptors split over the
// threads, so the statistics are the same for any thread count and batch size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../frame.h"
#include "series_summaries.h"
#include "vornel.h"
#include "vornel/study/series.h"

namespace vornel::study {

namespace {

constexpr std::size_t block_size = 512;  // receptors per library call

struct Geometry {
  std::vector<float> rx, ry, rz, x1, y1, x2, y2, width, height;
  std::vector<int32_t> type;

  explicit Geometry(const Scenario &s) {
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
    }
  }
};

// Receptors [first, first + count) for computed hour c into `matrix`.
void call_library(const Geometry &g, const SeriesPlan &plan, const Condition &w, std::size_t c,
                  std::size_t first, std::size_t count, std::vector<float> &matrix) {
  const int32_t receptor_count = static_cast<int32_t>(count);
  const int32_t link_count = static_cast<int32_t>(g.x1.size());
  matrix.assign(count * g.x1.size(), 0.0f);
  float bearing = w.wind_bearing;
  int32_t stability_class = w.stability_class;
  const float *traffic = plan.traffic.data() + c * g.x1.size();
  const float *emission_factor = plan.emission_factor.data() + c * g.x1.size();
  vornel_matrix_(&receptor_count, g.rx.data() + first, g.ry.data() + first, g.rz.data() + first,
                 &link_count, g.x1.data(), g.y1.data(), g.x2.data(), g.y2.data(), g.width.data(),
                 g.height.data(), g.type.data(), traffic, emission_factor, &w.wind_speed, &bearing,
                 &stability_class, &w.mixing_height, &w.averaging_time, &w.surface_roughness,
                 &w.settling_velocity, &w.deposition_velocity, matrix.data());
}

// Runs task(t, worker_scratch) for t in [0, tasks) on `threads` workers; the
// calling thread waits and reports `progress(tasks done)` every 100 ms.
template <class Task, class Progress>
void parallel_tasks(unsigned threads, std::size_t tasks, Task &&task, Progress &&progress) {
  if (tasks == 0) return;
  std::atomic<std::size_t> next{0}, done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;
  auto work = [&] {
    std::vector<float> scratch;
    try {
      for (std::size_t t; (t = next.fetch_add(1)) < tasks;) {
        task(t, scratch);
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
  const unsigned n = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, tasks));
  {
    std::vector<std::jthread> workers;
    for (unsigned k = 0; k < n; ++k) workers.emplace_back(work);
    std::unique_lock lock(mutex);
    while (done.load() < tasks && !failure) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      progress(done.load());
      lock.lock();
    }
  }  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

SeriesResult run_series(const Scenario &s, const SeriesRunOptions &options) {
  if (!s.series) throw std::invalid_argument("the scenario is not a time-series study");
  const SeriesPlan &plan = *s.series;
  if (auto problems = check_series(s, plan); !problems.empty())
    throw std::invalid_argument(problems.front().text());

  SeriesResult result;
  result.receptor_count = s.receptors.size();
  const std::vector<series::HourFacts> facts = series::hour_facts(plan, result.counts);
  series::Summaries summaries(plan.statistics, result.receptor_count, result.counts.days_in_period, facts);

  const std::size_t nr = s.receptors.size(), nl = s.links.size(), hours = plan.hour_count();
  const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t batch = options.batch_hours ? options.batch_hours
                                                : std::max<std::size_t>(16, 8 * std::size_t{threads});
  const std::size_t blocks = (nr + block_size - 1) / block_size;
  const Geometry geometry(s);
  std::vector<float> roads(std::min(batch, hours) * nr);  // [hour in batch * nr + receptor]
  std::vector<std::size_t> computed;                      // hours of the batch with weather

  for (std::size_t start = 0; start < hours; start += batch) {
    const std::size_t end = std::min(hours, start + batch);
    computed.clear();
    for (std::size_t p = start; p < end; ++p)
      if (facts[p].computed) computed.push_back(p);

    parallel_tasks(
        threads, computed.size() * blocks,
        [&](std::size_t t, std::vector<float> &matrix) {
          const std::size_t p = computed[t / blocks], first = (t % blocks) * block_size;
          const std::size_t count = std::min(block_size, nr - first);
          const auto c = static_cast<std::size_t>(plan.condition[p]);
          call_library(geometry, plan, s.conditions[c], c, first, count, matrix);
          float *out = roads.data() + (p - start) * nr + first;
          for (std::size_t j = 0; j < count; ++j) {
            float sum = 0.0f;
            for (std::size_t i = 0; i < nl; ++i) sum += matrix[i * count + j];  // link order
            out[j] = sum;
          }
        },
        [&](std::size_t done) {
          if (options.progress && blocks)
            options.progress(start + (end - start) * done / (computed.size() * blocks), hours);
        });

    if (options.on_hour)
      for (std::size_t p : computed)
        options.on_hour(static_cast<int64_t>(p), std::span<const float>(roads.data() + (p - start) * nr, nr));

    // Feed the batch: each chunk of receptors sees every hour in time order.
    const std::size_t chunk = 256, chunks = (nr + chunk - 1) / chunk;
    parallel_tasks(
        threads, chunks,
        [&](std::size_t t, std::vector<float> &) {
          for (std::size_t r = t * chunk; r < std::min(nr, (t + 1) * chunk); ++r)
            for (std::size_t p = start; p < end; ++p)
              summaries.feed(r, p, facts[p].computed ? total(s, roads[(p - start) * nr + r]) : 0.0f);
        },
        [](std::size_t) {});
    if (options.progress) options.progress(end, hours);
  }
  if (options.progress) options.progress(hours, hours);
  result.statistics = summaries.finish(result.counts);
  return result;
}

}  // namespace vornel::study
