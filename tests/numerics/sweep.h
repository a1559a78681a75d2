// sweep.h - runs a check over a range of indices on every hardware thread and
// gathers counts and the first failure messages.
#ifndef VORNEL_TESTS_NUMERICS_SWEEP_H
#define VORNEL_TESTS_NUMERICS_SWEEP_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vornel::test {

inline std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

inline float float_of(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Bit equality, signed zeros and NaNs included: both sides come from the
// same build, so even a NaN must carry the same sign and payload.
inline bool same_float(float a, float b) { return bits_of(a) == bits_of(b); }

struct Tally {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t fallbacks = 0;   // arguments the fast path left to the library
  std::uint64_t fast_range = 0;  // arguments the fast path could take
  double largest_error = 0;      // for the accuracy checks
  std::vector<std::string> failures;

  void fail(const std::string &message) {
    ++mismatches;
    if (failures.size() < 10) {
      failures.push_back(message);
    }
  }

  void add(const Tally &other) {
    checked += other.checked;
    mismatches += other.mismatches;
    fallbacks += other.fallbacks;
    fast_range += other.fast_range;
    largest_error = std::max(largest_error, other.largest_error);
    for (const auto &f : other.failures) {
      if (failures.size() < 10) {
        failures.push_back(f);
      }
    }
  }

  double fallback_rate() const {
    return fast_range == 0 ? 0.0 : static_cast<double>(fallbacks) / static_cast<double>(fast_range);
  }
};

// Calls check(begin, end, tally) over [0, count) in chunks of chunk indices,
// spread over the hardware threads.
template <typename Check>
Tally sweep(std::uint64_t count, std::uint64_t chunk, Check check) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t chunks = (count + chunk - 1) / chunk;
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint64_t c = t; c < chunks; c += threads) {
        const std::uint64_t begin = c * chunk;
        check(begin, std::min(count, begin + chunk), tallies[t]);
      }
    });
  }
  Tally total;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total.add(tallies[t]);
  }
  return total;
}

inline std::string hex_message(const char *what, std::uint32_t input_bits, float got, float want) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: input 0x%08X: got 0x%08X, library 0x%08X", what, input_bits,
                bits_of(got), bits_of(want));
  return text;
}

// splitmix64, a small fast generator with a full period, one per chunk.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high] (inclusive), high - low < 2^32.
  std::uint32_t in_range(std::uint32_t low, std::uint32_t high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::uint32_t>(((next() >> 32) * span) >> 32);
  }
};

// Prints the counts of a sweep over values of the given kind and fails the
// test on its mismatches, naming the first few.
inline void report(const char *kind, const char *what, const Tally &tally) {
  std::printf(
      "%s: %llu %s checked, %llu mismatches, %llu fallbacks of %llu in the fast range"
      " (rate %.3g)\n",
      what, static_cast<unsigned long long>(tally.checked), kind,
      static_cast<unsigned long long>(tally.mismatches),
      static_cast<unsigned long long>(tally.fallbacks),
      static_cast<unsigned long long>(tally.fast_range), tally.fallback_rate());
  for (const auto &f : tally.failures) {
    ADD_FAILURE() << f;
  }
  EXPECT_EQ(tally.mismatches, 0u);
}

}  // namespace vornel::test

#endif
