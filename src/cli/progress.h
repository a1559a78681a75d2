// A one-line progress bar on standard error: calls done, rate, time left.
#ifndef VORNEL_CLI_PROGRESS_H
#define VORNEL_CLI_PROGRESS_H

#include <chrono>
#include <cstddef>

namespace vornel::cli {

class ProgressBar {
 public:
  // `unit` names what is counted: "conditions", or "hours" for a time series.
  explicit ProgressBar(std::size_t conditions, const char *unit = "conditions");
  void update(std::size_t done, std::size_t total);
  void finish();

 private:
  std::size_t conditions_;
  const char *unit_;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

}  // namespace vornel::cli

#endif
