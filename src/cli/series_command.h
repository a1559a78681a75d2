// `vornel run` for a time-series study: hours through the study layer's
// series engine, a progress bar counting hours, the statistics written.
#ifndef VORNEL_CLI_SERIES_COMMAND_H
#define VORNEL_CLI_SERIES_COMMAND_H

#include "vornel/study/study.h"

namespace vornel::cli {

// Returns the exit code: 0, or 1 when the outputs cannot be written.
int run_series_study(const study::Scenario &scenario, unsigned threads, bool quiet);

// One line for `vornel check`: the period and its missing hours.
void print_series_check(const study::Scenario &scenario);

}  // namespace vornel::cli

#endif
