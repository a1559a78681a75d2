/*
 * Tells the user what became of a finished write: problems go to standard error and decide the
 * returned bool, while the lists of written and removed files go to standard output.
 */
#include "cli/output_files.h"

#include <cstdio>

#include <fmt/format.h>

namespace vornel::cli {

void print_output_files(const std::filesystem::path &dir,
                        const std::vector<std::filesystem::path> &files) {
  fmt::print("\nOutputs in {}:\n", dir.string());
  // Files outside dir are held back and listed last with their full path. The comparison is by
  // path text, so "./out" and "out" count as different folders.
  std::vector<std::filesystem::path> elsewhere;
  for (const auto &f : files)
    if (f.parent_path() == dir) fmt::print("  {}\n", f.filename().string());
    else elsewhere.push_back(f);
  for (const auto &f : elsewhere) fmt::print("Also written: {}\n", f.string());
}

// Warnings alone still return true; one error is enough for false.
bool report_written(const study::WriteResult &written) {
  for (const study::Problem &p : written.warnings) fmt::print(stderr, "note: {}\n", p.text());
  if (written.errors.empty()) return true;
  for (const study::Problem &p : written.errors) fmt::print(stderr, "error: {}\n", p.text());
  fmt::print(stderr, "the outputs were not written{}\n",
             written.folder_state.empty() ? std::string{} : "; " + written.folder_state);
  return false;
}

void print_outputs(const study::Scenario &s, const study::WriteResult &written) {
  print_output_files(s.output.directory, written.files);
  if (!written.removed.empty()) {
    fmt::print("Removed, written by an earlier run and not by this one:\n");
    for (const auto &f : written.removed) fmt::print("  {}\n", f.filename().string());
  }
}

}  // namespace vornel::cli
