// numerics_bench.cpp - time per call of the library forms and the fast forms
// of the float exponential and power, on arguments like those of the
// element evaluation.  Not a test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/exp_as_float.h"
#include "lane_forms.h"
#include "numerics/pow_as_float.h"

namespace {

// Times float exponentials and powers in three shapes: one exponential per iteration, six per
// iteration, and two powers of one base. Each benchmark builds its inputs before the timed loop
// and walks through them with a wrapping index, so the cost of making them is left out. The
// generators start from fixed seeds, so the forms being compared see the same numbers in the same
// order. Results go through DoNotOptimize, without which the compiler could drop the calls.
constexpr std::size_t count = 4096;

// Tail arguments (r*r)*-0.5f for r in [0, 5], in a scattered order.
std::vector<float> tail_arguments() {
  std::vector<float> v(count);
  std::uint32_t state = 12345;
  for (float &x : v) {
    state = state * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits, which a float holds exactly, and 0x1p-24f scales them to
    // [0, 1). A state of 0x80000000 gives 0.5, so r is 2.5 and x is -3.125.
    const float r = static_cast<float>(state >> 8) * 0x1p-24f * 5.0f;
    x = (r * r) * -0.5f;
  }
  return v;
}

// Effective distances 1e-3 .. 1e5, spread evenly in the logarithm.
std::vector<float> distances() {
  std::vector<float> v(count);
  std::uint32_t state = 777;
  for (float &x : v) {
    state = state * 1664525u + 1013904223u;
    // The exponent runs from -6.9 to just under 11.5; a halfway draw gives exp(2.3), about 10.
    x = static_cast<float>(std::exp(-6.9 + 18.4 * static_cast<double>(state >> 8) * 0x1p-24));
  }
  return v;
}

void exp_library(benchmark::State &state) {
  const auto in = tail_arguments();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vornel::float_exp(in[i]));
    i = (i + 1) % count;
  }
}

void exp_fast(benchmark::State &state) {
  const auto in = tail_arguments();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vornel::exp_as_float(in[i]));
    i = (i + 1) % count;
  }
}

// Six exponentials per iteration.
void exp6_library(benchmark::State &state) {
  const auto in = tail_arguments();
  float out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 6; ++k) {
      out[k] = vornel::float_exp(in[i + k]);
    }
    benchmark::DoNotOptimize(out);
    // Starts stay below 4090, so in[i + 5] reaches in[4094] at most. After 4086 the next start is
    // 2, not 0, so later passes group the arguments differently.
    i = (i + 6) % (count - 6);
  }
}

void exp6_scalar(benchmark::State &state) {
  const auto in = tail_arguments();
  float out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 6; ++k) {
      out[k] = vornel::exp_as_float(in[i + k]);
    }
    benchmark::DoNotOptimize(out);
    i = (i + 6) % (count - 6);
  }
}

template <void (*lanes)(const float *, float *, std::size_t)>
void exp6_lanes(benchmark::State &state) {
  // Tested before the loop, since AVX2 instructions would fault on a processor without them.
  if (lanes == vornel::test::exp_lanes_avx2 && !vornel::test::has_avx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const auto in = tail_arguments();
  float out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    lanes(&in[i], out, 6);
    benchmark::DoNotOptimize(out);
    i = (i + 6) % (count - 6);
  }
}

// Two powers of one base per iteration, as for sigma_z and sigma_y.
void pow_pair_library(benchmark::State &state) {
  const auto x = distances();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vornel::float_pow(x[i], 0.894f));
    benchmark::DoNotOptimize(vornel::float_pow(x[i], 1.18f));
    i = (i + 1) % count;
  }
}

void pow_pair_plain(benchmark::State &state) {
  const auto x = distances();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vornel::pow_as_float(x[i], 0.894f));
    benchmark::DoNotOptimize(vornel::pow_as_float(x[i], 1.18f));
    i = (i + 1) % count;
  }
}

void pow_pair_shared(benchmark::State &state) {
  const auto x = distances();
  std::size_t i = 0;
  for (auto _ : state) {
    // Inside the loop, so the measured time includes this step once per pair.
    const vornel::LogOfBase base = vornel::log_of_base(x[i]);
    benchmark::DoNotOptimize(vornel::pow_as_float(base, 0.894f));
    benchmark::DoNotOptimize(vornel::pow_as_float(base, 1.18f));
    i = (i + 1) % count;
  }
}

}  // namespace

BENCHMARK(exp_library);
BENCHMARK(exp_fast);
BENCHMARK(exp6_library);
BENCHMARK(exp6_scalar);
BENCHMARK(exp6_lanes<vornel::test::exp_lanes_sse2>)->Name("exp6_sse2_lanes");
BENCHMARK(exp6_lanes<vornel::test::exp_lanes_avx2>)->Name("exp6_avx2_lanes");
BENCHMARK(pow_pair_library);
BENCHMARK(pow_pair_plain);
BENCHMARK(pow_pair_shared);

BENCHMARK_MAIN();
