// run_time_series: a period of hours, a batch at a time.  Within a batch the
// library calls (one per computed hour and block of receptors) run in
// parallel, each with its own zeroed matrix, bearing and class, and with the
// hour's traffic and emission factors as the link arrays, evaluated from the
// plan for the batch only (memory does not grow with the period).  The batch is then
// fed to the running summaries in time order, receptors split over the
// threads, so the statistics are the same for any thread count and batch size.
#include <algorithm>
#include <stdexcept>

#include "study/library_call.h"
#include "study/time_series/time_series_summaries.h"
#include "vornel/study/time_series.h"

namespace vornel::study {

TimeSeriesResult run_time_series(const Scenario &s, const TimeSeriesRunOptions &options) {
  if (!s.time_series) throw std::invalid_argument("the scenario is not a time-series study");
  const TimeSeriesPlan &plan = *s.time_series;
  if (auto problems = check_time_series(s, plan); !problems.empty())
    throw std::invalid_argument(problems.front().text());

  TimeSeriesResult result;
  result.receptor_count = s.receptors.size();
  const std::vector<time_series::HourFacts> facts = time_series::hour_facts(plan, result.counts);
  time_series::Summaries summaries(plan.statistics, result.receptor_count, facts, result.counts);

  const std::size_t nr = s.receptors.size(), nl = s.links.size(), hours = plan.hour_count();
  const unsigned threads = worker_count(options.threads);
  const std::size_t batch = options.batch_hours
                                ? options.batch_hours
                                : std::max<std::size_t>(16, 8 * std::size_t{threads});
  const std::size_t block = receptors_per_call(nr, nl, std::min(batch, hours), threads);
  const std::size_t blocks = (nr + block - 1) / block;
  const LibraryArrays arrays(s);
  std::vector<float> roads(std::min(batch, hours) * nr);  // [hour in batch * nr + receptor]
  std::vector<std::size_t> computed;                      // hours of the batch with weather
  // The link values of the batch's computed hours: [k * nl + link].
  std::vector<float> traffic(std::min(batch, hours) * nl),
      emission_factor(std::min(batch, hours) * nl);

  for (std::size_t start = 0; start < hours; start += batch) {
    const std::size_t end = std::min(hours, start + batch);
    computed.clear();
    for (std::size_t p = start; p < end; ++p)
      if (facts[p].computed) {
        plan.link_values(s, p, traffic.data() + computed.size() * nl,
                         emission_factor.data() + computed.size() * nl);
        computed.push_back(p);
      }

    std::vector<std::optional<NonFiniteCell>> non_finite(computed.size() * blocks);
    parallel_tasks(
        threads, computed.size() * blocks,
        [&](std::size_t t, std::vector<float> &matrix) {
          const std::size_t k = t / blocks, p = computed[k], first = (t % blocks) * block;
          const std::size_t count = std::min(block, nr - first);
          const auto c = static_cast<std::size_t>(plan.condition[p]);
          call_library(arrays, s.conditions[c], traffic.data() + k * nl,
                       emission_factor.data() + k * nl, first, count, matrix);
          float *sums = roads.data() + (p - start) * nr + first;
          sum_over_links(matrix, count, nl, sums);
          non_finite[t] = first_non_finite(s, matrix, first, count, sums);
        },
        [&](std::size_t done) {
          if (options.progress && blocks)
            options.progress(start + (end - start) * done / (computed.size() * blocks), hours);
        });

    // Batches run in time order, so the first batch with a value that is
    // not finite holds the first one.
    if (const auto bad = first_non_finite(non_finite, blocks))
      report_non_finite(
          s, "hour " + time_series_hour_text(plan, static_cast<int64_t>(computed[bad->first])),
          bad->second);

    if (options.on_hour)
      for (std::size_t p : computed)
        options.on_hour(static_cast<int64_t>(p),
                        std::span<const float>(roads.data() + (p - start) * nr, nr));

    // Feed the batch: each chunk of receptors sees every hour in time order.
    const std::size_t chunk = 256, chunks = (nr + chunk - 1) / chunk;
    parallel_tasks(
        threads, chunks,
        [&](std::size_t t, std::vector<float> &) {
          for (std::size_t r = t * chunk; r < std::min(nr, (t + 1) * chunk); ++r)
            for (std::size_t p = start; p < end; ++p)
              summaries.feed(r, p,
                             facts[p].computed ? total(s, roads[(p - start) * nr + r]) : 0.0f);
        },
        [](std::size_t) {});
    if (options.progress) options.progress(end, hours);
  }
  if (options.progress) options.progress(hours, hours);
  result.statistics = summaries.finish(result.counts);
  return result;
}

}  // namespace vornel::study
