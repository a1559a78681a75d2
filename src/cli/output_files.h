// What writing a run's outputs came to, for the terminal: notes and errors
// on standard error, the files written (and removed) on standard output.
#ifndef VORNEL_CLI_OUTPUT_FILES_H
#define VORNEL_CLI_OUTPUT_FILES_H

#include <filesystem>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::cli {

// "Outputs in DIR:" and the files: by name those in DIR, by their path
// those written elsewhere (a map named with --map).
void print_output_files(const std::filesystem::path &dir,
                        const std::vector<std::filesystem::path> &files);

// Prints the notes (an interrupted earlier run recovered, ...) and, when the
// outputs were not written, the errors and what the output folder holds.
// True when they were written.
bool report_written(const study::WriteResult &written);

// The files put in place (as print_output_files), and those of an earlier
// run removed.
void print_outputs(const study::Scenario &scenario, const study::WriteResult &written);

}  // namespace vornel::cli

#endif
