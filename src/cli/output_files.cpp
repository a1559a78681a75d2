#include "output_files.h"

#include <fmt/format.h>

namespace vornel::cli {

void print_output_files(const std::filesystem::path &dir, const std::vector<std::filesystem::path> &files) {
  fmt::print("\nOutputs in {}:\n", dir.string());
  std::vector<std::filesystem::path> elsewhere;
  for (const auto &f : files)
    if (f.parent_path() == dir) fmt::print("  {}\n", f.filename().string());
    else elsewhere.push_back(f);
  for (const auto &f : elsewhere) fmt::print("Also written: {}\n", f.string());
}

}  // namespace vornel::cli
