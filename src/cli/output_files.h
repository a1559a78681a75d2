// The list of files a run wrote, for its summary.
#ifndef VORNEL_CLI_OUTPUT_FILES_H
#define VORNEL_CLI_OUTPUT_FILES_H

#include <filesystem>
#include <vector>

namespace vornel::cli {

// "Outputs in DIR:" and the files: by name those in DIR, by their path
// those written elsewhere (a map named with --map).
void print_output_files(const std::filesystem::path &dir, const std::vector<std::filesystem::path> &files);

}  // namespace vornel::cli

#endif
