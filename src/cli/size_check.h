// What a run will write and need, for `vornel check`, and the refusal of a
// per-link table too large to be wanted.
#ifndef VORNEL_CLI_SIZE_CHECK_H
#define VORNEL_CLI_SIZE_CHECK_H

#include <string>

#include "vornel/study/study.h"

namespace vornel::cli {

// Lines for `vornel check`: each output's estimated size and the memory of
// the run on `threads` threads.
void print_estimates(const study::Scenario &scenario, unsigned threads);

// Why a run with per-link contributions should not start: its link table
// would pass 1 GB, or its memory half the machine's; empty when it may.
std::string link_table_refusal(const study::Scenario &scenario, unsigned threads);

}  // namespace vornel::cli

#endif
