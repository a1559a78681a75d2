// The library's argument layout for a scenario, and one call for a block of
// receptors.
#include "study/library_call.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "study/frame.h"
#include "vornel.h"

namespace vornel::study {

// Lays a scenario out as flat float arrays, calls the library on a block of receptors, reduces the
// matrix to one sum per receptor, and finds and reports results that are not finite. The arrays
// keep the scenario's order, so an index into them is also an index into its receptors or links.
// call_library() fills a matrix stored link by link, with link i and block receptor j at i * count
// + j; sum_over_links() and first_non_finite() read it with that same stride. The sums must be
// ready before first_non_finite() runs, since it also tests the totals made from them.
LibraryArrays::LibraryArrays(const Scenario &s) {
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

void call_library(const LibraryArrays &a, const Condition &w, const float *traffic,
                  const float *emission_factor, std::size_t first, std::size_t count,
                  std::vector<float> &matrix) {
  const int32_t receptor_count = static_cast<int32_t>(count);
  const int32_t link_count = static_cast<int32_t>(a.link_count());
  // Assigning sets both size and contents, so a matrix reused from an earlier, larger block leaves
  // no old cells behind, and its size divided by count gives the link count.
  matrix.assign(count * a.link_count(), 0.0f);
  float bearing = w.wind_bearing;
  int32_t stability_class = w.stability_class;
  // Only the receptor arrays are shifted by first; the link arrays go in whole. Receptor j of the
  // matrix is therefore receptor first + j of the scenario.
  vornel_matrix_(&receptor_count, a.rx.data() + first, a.ry.data() + first, a.rz.data() + first,
                 &link_count, a.x1.data(), a.y1.data(), a.x2.data(), a.y2.data(), a.width.data(),
                 a.height.data(), a.type.data(), traffic, emission_factor, &w.wind_speed, &bearing,
                 &stability_class, &w.mixing_height, &w.averaging_time, &w.surface_roughness,
                 &w.settling_velocity, &w.deposition_velocity, matrix.data());
}

void sum_over_links(const std::vector<float> &matrix, std::size_t count, std::size_t links,
                    float *out) {
  for (std::size_t j = 0; j < count; ++j) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < links; ++i) sum += matrix[i * count + j];
    out[j] = sum;
  }
}

std::optional<NonFiniteCell> first_non_finite(const Scenario &s, const std::vector<float> &matrix,
                                              std::size_t first, std::size_t count,
                                              const float *sums) {
  // An empty block would divide by zero; with zero links both searches below end at once and the
  // result is none.
  const std::size_t links = count ? matrix.size() / count : 0;
  for (std::size_t i = 0; i < links; ++i)
    for (std::size_t j = 0; j < count; ++j)
      if (!std::isfinite(matrix[i * count + j]))
        return NonFiniteCell{i, first + j, matrix[i * count + j]};
  // Finite cells can still add up to a total beyond the range of a float, so the totals need a
  // test of their own.
  for (std::size_t j = 0; j < count; ++j)
    if (const float t = total(s, sums[j]); !std::isfinite(t))
      return NonFiniteCell{links, first + j, t};
  return std::nullopt;
}

std::optional<std::pair<std::size_t, NonFiniteCell>> first_non_finite(
    const std::vector<std::optional<NonFiniteCell>> &found, std::size_t blocks) {
  std::optional<std::pair<std::size_t, NonFiniteCell>> best;
  for (std::size_t t = 0; t < found.size(); ++t) {
    if (!found[t]) continue;
    const std::size_t group = t / blocks;
    // Tasks are numbered group by group, so no later group can win. Within a group the search goes
    // on, because a later block may hold a lower link.
    if (best && best->first < group) break;
    const NonFiniteCell &c = *found[t];
    if (!best ||
        std::pair(c.link, c.receptor) < std::pair(best->second.link, best->second.receptor))
      best = std::pair(group, c);
  }
  return best;
}

void report_non_finite(const Scenario &s, const std::string &when, const NonFiniteCell &c) {
  const Receptor &r = s.receptors[c.receptor];
  const std::string receptor = fmt::format("receptor {} ({})", c.receptor + 1, r.name);
  if (c.link < s.links.size())
    throw NonFiniteResult(
        fmt::format("{}, link {} ({}), {}: the library gave {}, not a finite number; the run "
                    "stops and writes nothing",
                    when, c.link + 1, s.links[c.link].source, receptor, c.value));
  throw NonFiniteResult(
      fmt::format("{}, {}: the total over the links with the background is {}, not a finite "
                  "number; the run stops and writes nothing",
                  when, receptor, c.value));
}

std::size_t receptors_per_call(std::size_t receptors, std::size_t links, std::size_t conditions,
                               unsigned workers) {
  constexpr std::size_t fewest = 512, most = 2048, matrix_floats = std::size_t{1} << 20;
  // With 1000 links this gives 1048 receptors; 100 links would give 10485, cut to 2048, and 5000
  // would give 209, raised to 512.
  std::size_t block = std::clamp(matrix_floats / std::max<std::size_t>(links, 1), fewest, most);
  const auto calls = [&](std::size_t b) { return conditions * ((receptors + b - 1) / b); };
  while (block > fewest && calls(block) < 4 * std::size_t{workers}) block /= 2;
  // Halving can overshoot: 1048 becomes 524, then 262, which is brought back to 512.
  return std::max(block, fewest);
}

}  // namespace vornel::study
