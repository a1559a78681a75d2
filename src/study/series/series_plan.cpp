// A plan's consistency with its scenario, and base traffic for plans built
// in code.
#include <fmt/format.h>

#include "../domain.h"
#include "vornel/study/series.h"

namespace vornel::study {

// Gives each condition the links' own traffic and emission factor. The entries go condition by
// condition, with the links in order inside each, so link l of condition c is at c * links + l:
// with 3 links, link 2 of condition 1 (from 0) is entry 5. check_series() relies on this layout.
// Clearing first lets a plan be refilled after its conditions or links change.
void base_traffic(const Scenario &s, SeriesPlan &plan) {
  plan.traffic.clear(), plan.emission_factor.clear();
  for (std::size_t c = 0; c < s.conditions.size(); ++c)
    for (const Link &l : s.links)
      plan.traffic.push_back(l.traffic), plan.emission_factor.push_back(l.emission_factor);
}

// Gathers problems rather than stopping at the first one, and an empty result means the plan fits
// the scenario. The statistics options come first, then the hours, then the traffic.
std::vector<Problem> check_series(const Scenario &s, const SeriesPlan &plan) {
  std::vector<Problem> out;
  // check_value() results are passed in unconditionally below, so an empty message has to mean "no
  // problem" here.
  auto add = [&](std::string place, std::string message) {
    if (!message.empty()) out.push_back({"", std::move(place), std::move(message)});
  };
  // A rank is checked only while its statistic is switched on, whereas running_hours,
  // daily_percentile, completeness and top are checked in any case.
  const StatisticsOptions &o = plan.statistics;
  const char *stats = "[statistics]";
  if (o.hourly && (o.hourly_rank < 1 || o.hourly_rank > max_series_rank))
    add(stats, fmt::format("hourly_rank must be 1 to {}, got {}", max_series_rank, o.hourly_rank));
  if (o.running && (o.running_rank < 1 || o.running_rank > max_series_rank))
    add(stats, fmt::format("running_rank must be 1 to {}, got {}", max_series_rank, o.running_rank));
  if (o.daily && (o.daily_rank < 1 || o.daily_rank > max_series_rank))
    add(stats, fmt::format("daily_rank must be 1 to {}, got {}", max_series_rank, o.daily_rank));
  if (o.daily_max_running && (o.daily_max_rank < 1 || o.daily_max_rank > max_series_rank))
    add(stats, fmt::format("daily_max_rank must be 1 to {}, got {}", max_series_rank, o.daily_max_rank));
  for (auto [key, value] : {std::pair{"hourly_threshold", o.hourly_threshold},
                            std::pair{"daily_threshold", o.daily_threshold},
                            std::pair{"daily_max_threshold", o.daily_max_threshold}})
    if (value) add(stats, check_value(Rule::non_negative, key, *value));
  if (o.running_hours < 2 || o.running_hours > 24)
    add(stats, fmt::format("running_hours must be 2 to 24, got {}", o.running_hours));
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(o.daily_percentile > 0 && o.daily_percentile <= 100))
    add(stats, fmt::format("daily_percentile must be above 0 and at most 100, got {}", o.daily_percentile));
  if (!(o.completeness > 0 && o.completeness <= 100))
    add(stats, fmt::format("completeness must be above 0 and at most 100, got {}", o.completeness));
  if (o.top > max_series_rank)
    add(stats, fmt::format("top must be 0 to {}, got {}", max_series_rank, o.top));

  const std::size_t n = plan.hour_count(), nl = s.links.size();
  if (n == 0) add("", "the series has no hours");
  if (plan.condition.size() != n)
    add("", fmt::format("the plan has {} condition indices for {} hours", plan.condition.size(), n));
  std::size_t computed = 0;
  for (std::size_t p = 0; p < std::min(n, plan.condition.size()); ++p) {
    const bool has = plan.condition[p] >= 0;
    // An hour has a condition index exactly when it is computed: a calm hour with index 3 and a
    // computed hour with -1 are both reported, as is an index past the last condition.
    if (has != (plan.state[p] == HourState::computed) ||
        (has && static_cast<std::size_t>(plan.condition[p]) >= s.conditions.size()))
      add(series_hour_text(plan, static_cast<int64_t>(p)), "condition index does not fit the hour");
    computed += has;
  }
  if (plan.traffic.size() != s.conditions.size() * nl ||
      plan.emission_factor.size() != s.conditions.size() * nl) {
    add("", fmt::format("the plan needs traffic and emission factors for {} conditions x {} links",
                        s.conditions.size(), nl));
    // The loop below finds condition and link by dividing the entry number, so with wrong sizes it
    // would index past s.conditions.
    return out;
  }
  for (std::size_t k = 0; k < plan.traffic.size(); ++k) {
    // With 3 links, entry 5 is condition 2, link 3, both counted from 1. Without links the vectors
    // are empty here, so the division by nl is not reached.
    const std::string place = fmt::format("condition {} ({}), link {}", k / nl + 1,
                                          s.conditions[k / nl].label, k % nl + 1);
    add(place, check_value(Rule::non_negative, "traffic", plan.traffic[k]));
    add(place, check_value(Rule::non_negative, "emission_factor", plan.emission_factor[k]));
    // The limit counts the problems found earlier too, and keeps one bad input from filling the
    // report with every hour and link.
    if (out.size() > 20) break;
  }
  return out;
}

}  // namespace vornel::study
