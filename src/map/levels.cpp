// Round contour levels (the 1-2-2.5-5 steps of graph axes) and the bands of
// the colour scale.
#include "map/levels.h"

#include <cmath>
#include <limits>

namespace vornel::map {

double nice_step(double min, double max, int count) {
  double raw = (max - min) / (count > 0 ? count : 1);
  if (!(raw > 0)) raw = std::fabs(min) > 0 ? std::fabs(min) / (count > 0 ? count : 1) : 1.0;
  // The round step nearest the raw one, by ratio.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double best = power;
  for (double f : {2.0, 2.5, 5.0, 10.0})
    if (std::fabs(std::log(f * power / raw)) < std::fabs(std::log(best / raw))) best = f * power;
  return best;
}

std::vector<double> nice_levels(double min, double max, int count) {
  const double step = nice_step(min, max, count);
  // Levels are k * step for whole k, so that they print as round numbers.
  double k0 = std::floor(min / step), k1 = std::ceil(max / step);
  if (k1 <= k0) k1 = k0 + 1;
  std::vector<double> levels;
  for (double k = k0; k <= k1; ++k) levels.push_back(k * step);
  return levels;
}

std::vector<double> log_levels(double min, double max, int most) {
  const double first_power = std::floor(std::log10(min)), last_power = std::ceil(std::log10(max));
  for (const std::vector<double> &mantissas :
       {std::vector<double>{1, 2, 5}, std::vector<double>{1}}) {
    std::vector<double> levels;
    for (double power = first_power; power <= last_power; ++power)
      for (double m : mantissas) {
        const double level = m * std::pow(10.0, power);
        // From the last level at or below min to the first at or above max.
        if (levels.size() >= 2 && levels.back() >= max) break;
        if (level <= min) levels.clear();
        levels.push_back(level);
      }
    if (int(levels.size()) <= most || mantissas.size() == 1) return levels;
  }
  return {};
}

Range data_range(const std::vector<double> &values) {
  Range r;
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (!any || v < r.min) r.min = v;
    if (!any || v > r.max) r.max = v;
    any = true;
  }
  return r;
}

std::vector<Band> colour_bands(const std::vector<double> &levels, const Range &data) {
  std::vector<Band> bands;
  for (std::size_t k = 0; k + 1 < levels.size(); ++k) bands.push_back({levels[k], levels[k + 1]});
  if (!levels.empty() && (levels.size() == 1 || data.max > levels.back()))
    bands.push_back({levels.back(), std::numeric_limits<double>::infinity()});
  return bands;
}

int band_of(double value, const std::vector<Band> &bands) {
  // Each band holds its lower level; the top band also what lies above it.
  for (std::size_t k = bands.size(); k-- > 0;)
    if (value >= bands[k].lower) return static_cast<int>(k);
  return -1;
}

}  // namespace vornel::map
