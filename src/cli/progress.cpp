/*
 * Draws one status line on standard error, each update overwriting the last through a carriage
 * return, until finish blanks it. Rate and time left are averages since construction, so the bar
 * is best built just before the work starts.
 */
#include "cli/progress.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace vornel::cli {

ProgressBar::ProgressBar(std::size_t conditions, const char *unit)
    : conditions_(conditions), unit_(unit), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(std::size_t done, std::size_t total) {
  if (total == 0) return;
  constexpr int width = 30;
  // With 200 conditions, 15 of 60 calls done after 5 s gives 0.25: 50 conditions, 10/s, 15 s left,
  // 7 marks. done must not exceed total, or the count of dots goes negative.
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Work is reported in library calls; shown as conditions, the user's unit.
  const double conditions_done = fraction * static_cast<double>(conditions_);
  const double rate = seconds > 0 ? conditions_done / seconds : 0;
  const double left = rate > 0 ? (static_cast<double>(conditions_) - conditions_done) / rate : 0;
  const int filled = static_cast<int>(fraction * width);
  fmt::print(stderr, "\r[{}{}] {:>6.0f}/{} {}  {:.1f}/s  {:.0f} s left ", std::string(filled, '#'),
             std::string(width - filled, '.'), conditions_done, conditions_, unit_, rate, left);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish() {
  // Nothing is written when no update drew a bar, as in a quiet run.
  if (drawn_) fmt::print(stderr, "\r{:<90}\r", "");
}

}  // namespace vornel::cli
