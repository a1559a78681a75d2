/*
 * Puts the study layer's size and memory estimates into words, either as a listing or as the
 * reason not to start a run. Both functions work from a fresh estimate for the given scenario and
 * thread count, and neither writes any output.
 */
#include "cli/size_check.h"

#include <fmt/format.h>

namespace vornel::cli {

namespace {

constexpr double largest_link_table = 1e9;  // bytes

}  // namespace

void print_estimates(const study::Scenario &s, unsigned threads) {
  const study::RunEstimate e = study::estimate_run(s, threads);
  fmt::print("estimated outputs in {}:\n", s.output.directory.string());
  for (const study::SizeEstimate &o : e.outputs)
    fmt::print("  {:<24} {:>10}\n", o.file.filename().string(), study::show_bytes(o.bytes));
  const double machine = study::machine_memory();
  fmt::print("memory of the run: about {}{}\n", study::show_bytes(e.memory),
             machine > 0 ? fmt::format(" (this machine has {})", study::show_bytes(machine))
                         : std::string{});
}

std::string link_table_refusal(const study::Scenario &s, unsigned threads) {
  if (!s.output.link_contributions) return {};
  const study::RunEstimate e = study::estimate_run(s, threads);
  // Stays 0 when the estimate lists no such file, and then only the memory limit can refuse.
  double table = 0;
  for (const study::SizeEstimate &o : e.outputs)
    if (o.file.filename() == "link_contributions.csv") table = o.bytes;
  const double machine = study::machine_memory();
  // A machine memory of 0 counts as unknown and drops the memory limit. Both limits are inclusive:
  // a table of exactly 1e9 bytes in a run needing 8 GB of 16 passes.
  if (table <= largest_link_table && (machine == 0 || e.memory <= machine / 2)) return {};
  return fmt::format(
      "the per-link contributions of {} conditions x {} receptors x {} links would make "
      "link_contributions.csv about {} and need about {} of memory{}; the limits are 1 GB "
      "and half the memory; give --force to write it anyway",
      s.conditions.size(), s.receptors.size(), s.links.size(), study::show_bytes(table),
      study::show_bytes(e.memory),
      machine > 0 ? fmt::format(" (this machine has {})", study::show_bytes(machine))
                  : std::string{});
}

}  // namespace vornel::cli
