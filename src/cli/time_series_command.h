// `vornel run` for a time-series study: hours through the study layer's
// time-series engine, a progress bar counting hours, the statistics written.
#ifndef VORNEL_CLI_TIME_SERIES_COMMAND_H
#define VORNEL_CLI_TIME_SERIES_COMMAND_H

#include <optional>

#include "vornel/map/map.h"
#include "vornel/study/study.h"

namespace vornel::cli {

// Runs the study and writes its outputs, with the map of `map` when there is
// one.  Returns the exit code: 0, or 1 when the outputs cannot be written.
int run_time_series_study(const study::Scenario &scenario, unsigned threads, bool quiet,
                          const std::optional<map::MapRequest> &map);

// One line for `vornel check`: the period and its missing hours.
void print_time_series_check(const study::Scenario &scenario);

}  // namespace vornel::cli

#endif
