/*
 * exp_lanes.h - the float exponential exp_as_float in four or eight lanes.
 *
 * Each lane runs exp_kernel and the midpoint test of exp_kernel.h, the
 * templates the scalar exp_as_float runs, so it reaches the same double and
 * the same decision; a lane the fast path does not decide (out of range,
 * near a float midpoint) is redone with the library, exactly as
 * exp_as_float does.  The result of every lane is thus
 * (float)std::exp((double)x).
 */
#ifndef VORNEL_NUMERICS_EXP_LANES_H
#define VORNEL_NUMERICS_EXP_LANES_H

// The lane operations before the templates of exp_kernel.h.
#include "numerics/wide_lanes.h"
#include "numerics/exp_as_float.h"
#include "numerics/exp_kernel.h"

#if defined(__x86_64__)

#include <type_traits>

namespace vornel::lanes {

// Lanes the fast path left undecided, redone with the library.  Rare, so
// kept out of the callers' code.
[[gnu::noinline, gnu::cold]] inline void redo_exp(const float *x, float *result, unsigned redo) {
  for (; redo != 0; redo &= redo - 1) {
    const int lane = __builtin_ctz(redo);
    result[lane] = float_exp(x[lane]);
  }
}

// exp_as_float(x[k]) of each lane where needed[k] is set, for n
// independent vectors with one test of all their decisions at the end.  A
// vector with no lane needed costs nothing and gives 0; lanes not needed
// may hold any argument and give a value of no meaning, never a library
// call.  F is a float vector of lanes.h or wide_lanes.h, M its mask.
template <class F, class M, int n>
VORNEL_LANES void exp_as_float(const F (&x)[n], const M (&needed)[n], F (&result)[n]) {
  M undecided[n];
  M any_undecided = M{};
#pragma GCC unroll 8
  for (int k = 0; k < n; ++k) {
    result[k] = F{};
    undecided[k] = M{};
    if (!any(needed[k])) continue;
    // A lane out of range runs the kernel on its argument all the same
    // (harmless: the table index is masked) and is left undecided.
    const M in_range = (x[k] >= exp_fast_min) & (x[k] <= exp_fast_max);
    const auto a = exp_kernel(widen(x[k]));
    result[k] = narrow(a);
    undecided[k] = needed[k] & ~(in_range & rounds_like_libm(a));
    any_undecided |= undecided[k];
  }
  if (any(any_undecided)) [[unlikely]] {
    for (int k = 0; k < n; ++k) {
      const unsigned redo = bits(undecided[k]);
      if (redo == 0) continue;
      float arguments[lanes_of<F>], results[lanes_of<F>];
      store(arguments, x[k]);
      store(results, result[k]);
      redo_exp(arguments, results, redo);
      result[k] = load_as<F>(results);
    }
  }
}

template <class F, int n>
VORNEL_LANES void exp_as_float(const F (&x)[n], F (&result)[n]) {
  using M = decltype(x[0] < x[0]);
  M needed[n];
  for (int k = 0; k < n; ++k) needed[k] = ~M{};
  exp_as_float(x, needed, result);
}

// exp_as_float(x) of each lane.
template <class F>
requires(!std::is_arithmetic_v<F>) VORNEL_LANES F exp_as_float(F x) {
  const F arguments[1] = {x};
  F results[1];
  exp_as_float(arguments, results);
  return results[0];
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
