/*
 * Runs the exp and pow lane kernels over float arrays of any length, one vector at a time. Each
 * vector is loaded through a padded buffer, evaluated, and stored back only as far as the array
 * reaches. The exported functions choose the vector type, and with it the step.
 */
#include "lane_forms.h"

#include <algorithm>

#include "numerics/exp_lanes.h"
#include "numerics/pow_lanes.h"

namespace vornel::test {
namespace {

using namespace vornel::lanes;

// The lanes of F from a, the ones past n filled with `fill`.
template <class F>
[[gnu::always_inline]] inline F load_padded(const float *a, std::size_t n, float fill) {
  constexpr std::size_t lanes = lanes_of<F>;
  float padded[lanes];
  std::fill(padded, padded + lanes, fill);
  // Here n counts the elements left, which may exceed one vector.
  std::copy(a, a + std::min(n, lanes), padded);
  return load_as<F>(padded);
}

template <class F>
[[gnu::always_inline]] inline void store_part(float *a, std::size_t n, F v) {
  constexpr std::size_t lanes = lanes_of<F>;
  float values[lanes];
  store(values, v);
  // Copying only live lanes leaves elements past n untouched.
  std::copy(values, values + std::min(n, lanes), a);
}

// Forced inlining compiles the body under the caller's target, AVX2 included.
template <class F>
[[gnu::always_inline]] inline void exp_lanes(const float *in, float *out, std::size_t n) {
  for (std::size_t i = 0; i < n; i += lanes_of<F>) {
    // With n = 9 and four lanes, i = 8 loads one element and three zeros.
    store_part(out + i, n - i, exp_as_float(load_padded<F>(in + i, n - i, 0.0f)));
  }
}

template <class F>
[[gnu::always_inline]] inline void pow_lanes(const float *x, float y1, float y2, float *out1,
                                             float *out2, std::size_t n) {
  const float y[2] = {y1, y2};
  for (std::size_t i = 0; i < n; i += lanes_of<F>) {
    F powers[2];
    // Padding bases of 1 are positive and normal; their powers are dropped.
    pow_as_float(log_of_base(load_padded<F>(x + i, n - i, 1.0f)), y, powers);
    store_part(out1 + i, n - i, powers[0]);
    store_part(out2 + i, n - i, powers[1]);
  }
}

}  // namespace

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

void exp_lanes_sse2(const float *in, float *out, std::size_t n) { exp_lanes<Float>(in, out, n); }

[[gnu::target("avx2")]] void exp_lanes_avx2(const float *in, float *out, std::size_t n) {
  exp_lanes<Float8>(in, out, n);
}

void pow_lanes_sse2(const float *x, float y1, float y2, float *out1, float *out2, std::size_t n) {
  pow_lanes<Float>(x, y1, y2, out1, out2, n);
}

[[gnu::target("avx2")]] void pow_lanes_avx2(const float *x, float y1, float y2, float *out1,
                                            float *out2, std::size_t n) {
  pow_lanes<Float8>(x, y1, y2, out1, out2, n);
}

}  // namespace vornel::test
