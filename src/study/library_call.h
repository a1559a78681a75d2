// Calling the library for a block of receptors, and spreading such calls
// over worker threads.  Plain and time-series studies share both, so that an
// hour of a time series is the same call as a condition of a plain study.
#ifndef VORNEL_STUDY_LIBRARY_CALL_H
#define VORNEL_STUDY_LIBRARY_CALL_H

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::study {

// Receptors per library call.  Each call sets up every link afresh, so
// fewer, larger calls spend less on that: up to 2048 receptors, while a
// call's matrix stays within 4 MB and the calls of the run, `conditions`
// of them per block, still number at least four per worker; never fewer
// than 512.
std::size_t receptors_per_call(std::size_t receptors, std::size_t links, std::size_t conditions,
                               unsigned workers);

// The receptors and links of a scenario in the library's argument layout,
// coordinates relative to the scenario's origin; the links' own traffic and
// emission factors.
struct LibraryArrays {
  std::vector<float> rx, ry, rz;
  std::vector<float> x1, y1, x2, y2, width, height, traffic, emission_factor;
  std::vector<int32_t> type;

  explicit LibraryArrays(const Scenario &scenario);
  std::size_t link_count() const { return x1.size(); }
};

// One library call: receptors [first, first + count) under condition `w`,
// with `traffic` and `emission_factor` (one per link) as the link arrays,
// into `matrix` (count x links, zeroed here).  The call gets its own copies
// of the bearing and class, which the library rewrites.
void call_library(const LibraryArrays &a, const Condition &w, const float *traffic,
                  const float *emission_factor, std::size_t first, std::size_t count,
                  std::vector<float> &matrix);

// The concentration at each receptor of a call's block: the sum over links,
// in link order, so that it does not depend on how receptors were blocked.
void sum_over_links(const std::vector<float> &matrix, std::size_t count, std::size_t links,
                    float *out);

// A result that is not finite: the cell of `link` and `receptor`, or, with
// `link` equal to the link count, the receptor's sum over the links plus the
// background.
struct NonFiniteCell {
  std::size_t link = 0, receptor = 0;
  float value = 0;
};

// The first cell of a call's matrix (lowest link, then receptor) that is not
// finite, else the first receptor whose total is not; receptors of the block
// start at `first`, `sums` holds the block's sums over the links.
std::optional<NonFiniteCell> first_non_finite(const Scenario &scenario,
                                              const std::vector<float> &matrix, std::size_t first,
                                              std::size_t count, const float *sums);

// The first of the cells found by tasks t = group * blocks + block (lowest
// group, then link, then receptor), with its group.
std::optional<std::pair<std::size_t, NonFiniteCell>> first_non_finite(
    const std::vector<std::optional<NonFiniteCell>> &found, std::size_t blocks);

// Throws NonFiniteResult for `cell`, found under `when` ("condition 3
// (bearing 20)", "hour 2024-03-03T05:00").
[[noreturn]] void report_non_finite(const Scenario &scenario, const std::string &when,
                                    const NonFiniteCell &cell);

// Runs task(t, scratch) for t in [0, tasks) on `threads` workers (each with
// its own scratch vector); the calling thread waits and calls
// progress(tasks done) about every 100 ms.  The first exception of a task
// stops the rest and is rethrown here.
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
      if (failure) break;
      lock.unlock();
      progress(done.load());
      lock.lock();
    }
  }  // joins
  if (failure) std::rethrow_exception(failure);
}

// The worker count a run asks for: `threads`, or for 0 every core the
// process may run on (its CPU mask, which taskset or a container may narrow).
inline unsigned worker_count(unsigned threads) {
  if (threads) return threads;
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vornel::study

#endif
