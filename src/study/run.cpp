// run_study: one library call per condition and block of receptors, spread
// over worker threads.  Every call starts from its own zeroed matrix and its
// own copies of the bearing and class (the library rewrites both), and the
// per-receptor sum over links runs in link order, so the result is the same
// to the last bit for any number of threads and any block size.
#include <fmt/format.h>

#include "study/library_call.h"
#include "vornel/study/study.h"

namespace vornel::study {

StudyResult run_study(const Scenario &s, const RunOptions &options) {
  StudyResult result;
  result.condition_count = s.conditions.size();
  result.receptor_count = s.receptors.size();
  result.link_count = s.links.size();
  const std::size_t nc = result.condition_count, nr = result.receptor_count, nl = result.link_count;
  result.concentration.assign(nc * nr, 0.0f);
  if (options.keep_link_contributions) result.link_contribution.assign(nc * nl * nr, 0.0f);

  const LibraryArrays arrays(s);
  const unsigned workers = worker_count(options.threads);
  const std::size_t block = receptors_per_call(nr, nl, nc, workers);
  const std::size_t blocks = (nr + block - 1) / block;
  const std::size_t tasks = nc * blocks;
  std::vector<std::optional<NonFiniteCell>> non_finite(tasks);
  parallel_tasks(
      workers, tasks,
      [&](std::size_t t, std::vector<float> &matrix) {
        const std::size_t c = t / blocks, first = (t % blocks) * block;
        const std::size_t count = std::min(block, nr - first);
        call_library(arrays, s.conditions[c], arrays.traffic.data(), arrays.emission_factor.data(),
                     first, count, matrix);
        float *sums = result.concentration.data() + c * nr + first;
        sum_over_links(matrix, count, nl, sums);
        non_finite[t] = first_non_finite(s, matrix, first, count, sums);
        if (options.keep_link_contributions)
          for (std::size_t i = 0; i < nl; ++i)
            std::copy_n(matrix.begin() + i * count, count,
                        result.link_contribution.begin() + (c * nl + i) * nr + first);
      },
      [&](std::size_t done) {
        if (options.progress) options.progress(done, tasks);
      });
  if (const auto bad = first_non_finite(non_finite, blocks))
    report_non_finite(
        s, fmt::format("condition {} ({})", bad->first + 1, s.conditions[bad->first].label),
        bad->second);
  if (options.progress) options.progress(tasks, tasks);
  return result;
}

float total(const Scenario &s, float roads_concentration) {
  return roads_concentration + s.output.background;
}

double to_ppm(double micrograms_per_cubic_metre, double molecular_weight, double molar_volume) {
  return micrograms_per_cubic_metre * molar_volume / (1000.0 * molecular_weight);
}

double to_ppm(const Scenario &s, double micrograms_per_cubic_metre) {
  return to_ppm(micrograms_per_cubic_metre, *s.output.molecular_weight, s.output.molar_volume);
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
