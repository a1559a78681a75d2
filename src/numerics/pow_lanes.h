/*
 * pow_lanes.h - the float power pow_as_float in four or eight lanes, with the
 * logarithm of each lane's base taken once for several exponents.
 *
 * Each lane runs log_split, exp_kernel and the midpoint test, the templates
 * pow_as_float.h runs, so it reaches the same double and the same decision;
 * a lane outside the fast path (base not a positive normal float, exponent
 * beyond 64, result not a normal float, near a float midpoint) is redone
 * with the library, as pow_as_float does.
 * The result of every lane is thus (float)std::pow((double)x, (double)y).
 */
#ifndef VORNEL_NUMERICS_POW_LANES_H
#define VORNEL_NUMERICS_POW_LANES_H

#include <cfloat>
#include <cmath>

// The lane operations before the templates of exp_kernel.h and log_kernel.h.
#include "numerics/wide_lanes.h"
#include "numerics/exp_lanes.h"
#include "numerics/log_kernel.h"
#include "numerics/pow_as_float.h"

#if defined(__x86_64__)

#include <type_traits>

namespace vornel::lanes {

// F is a float vector of lanes.h or wide_lanes.h.
template <class F>
struct LogOfBase {
  F base;
  decltype(F{} < F{}) fast;  // a positive normal float: its logarithm below is valid
  LogSplit<decltype(widen(F{}))> log;
};

// log_of_base of each lane.  The positive normal floats are those from
// FLT_MIN (2^-126) up to, not including, infinity; other lanes take the
// logarithm of 1 and are left to the library.
template <class F>
requires(!std::is_arithmetic_v<F>) VORNEL_LANES LogOfBase<F> log_of_base(F x) {
  LogOfBase<F> base;
  base.base = x;
  base.fast = (x >= FLT_MIN) & (x < INFINITY);
  base.log = log_split(to_bits(select(base.fast, x, F{} + 1.0f)));
  return base;
}

[[gnu::noinline, gnu::cold]] inline void redo_pow(const float *x, float y, float *result,
                                                  unsigned redo) {
  for (; redo != 0; redo &= redo - 1) {
    const int lane = __builtin_ctz(redo);
    result[lane] = float_pow(x[lane], y);
  }
}

// The kernel of pow_as_float for one exponent; sets the lanes it decides.
template <class F>
VORNEL_LANES F pow_kernel(const LogOfBase<F> &base, float y, decltype(base.fast) &decided) {
  const double wide_y = static_cast<double>(y);
  const auto w = wide_y * base.log.head;
  const auto in_range =
      (w >= static_cast<double>(exp_fast_min)) & (w <= static_cast<double>(exp_fast_max));
  // Lanes out of range run the kernel all the same and are left undecided.
  const auto a = exp_kernel(w, wide_y * base.log.tail);
  using M = decltype(base.fast);
  const M fast = std::fabs(y) <= pow_fast_exponent_max ? base.fast : M{};
  decided = fast & narrow_mask(in_range) & rounds_like_libm(a);
  return narrow(a);
}

// pow_as_float(base, y[k]) of each lane, for n exponents of one base at
// once: one straight run of code and one test of the decisions.
template <class F, int n>
VORNEL_LANES void pow_as_float(const LogOfBase<F> &base, const float (&y)[n], F (&result)[n]) {
  using M = decltype(base.fast);
  M decided[n];
  M all_decided = ~M{};
#pragma GCC unroll 4
  for (int k = 0; k < n; ++k) {
    result[k] = pow_kernel(base, y[k], decided[k]);
    all_decided &= decided[k];
  }
  if (!all(all_decided)) [[unlikely]] {
    float bases[lanes_of<F>], results[lanes_of<F>];
    store(bases, base.base);
    for (int k = 0; k < n; ++k) {
      const unsigned redo = ~bits(decided[k]) & all_lanes<F>;
      if (redo == 0) continue;
      store(results, result[k]);
      redo_pow(bases, y[k], results, redo);
      result[k] = load_as<F>(results);
    }
  }
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
