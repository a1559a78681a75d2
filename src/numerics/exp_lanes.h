/*
 * exp_lanes.h - the float exponential exp_as_float in four lanes.
 *
 * Each lane runs exp_kernel and the midpoint test of exp_kernel.h with the
 * same double operations in the same order as the scalar functions, so it
 * reaches the same double and the same decision; a lane the fast path does
 * not decide (out of range, near a float midpoint) is redone with the
 * library, exactly as exp_as_float does.  The result of every lane is thus
 * (float)std::exp((double)x).
 */
#ifndef VORNEL_NUMERICS_EXP_LANES_H
#define VORNEL_NUMERICS_EXP_LANES_H

#include "exp_as_float.h"
#include "exp_kernel.h"
#include "lanes.h"

#if defined(__x86_64__)

namespace vornel::lanes {

// exp_polynomial of each lane.
VORNEL_LANES Double exp_polynomial(Double r)
{
    const Double r2 = r * r;
    const Double low = 0.5 + r * exp_c3;
    const Double high = exp_c4 + r * exp_c5;
    return 1.0 + (r + r2 * (low + r2 * high));
}

// exp2_of_step of each lane.
VORNEL_LANES Double exp2_of_step(Uint64 shifted_bits)
{
    const Uint64 entry = gather(exp2_table_bits, shifted_bits & 63);
    return reinterpret_cast<Double>(entry + (shifted_bits << 46));
}

// exp_kernel(w) of each lane, |w| <= 88.8.
VORNEL_LANES Double exp_kernel(Double w)
{
    Double kd = w * exp_inv_step + exp_shifter;
    const Uint64 shifted_bits = reinterpret_cast<Uint64>(kd);
    kd = kd - exp_shifter;
    const Double r = (w - kd * exp_step_hi) - kd * exp_step_lo;
    return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// exp_kernel(w, w_lo) of each lane, |w + w_lo| <= 88.8, |w_lo| < 2^-8.
VORNEL_LANES Double exp_kernel(Double w, Double w_lo)
{
    Double kd = (w + w_lo) * exp_inv_step + exp_shifter;
    const Uint64 shifted_bits = reinterpret_cast<Uint64>(kd);
    kd = kd - exp_shifter;
    const Double r = ((w - kd * exp_step_hi) + w_lo) - kd * exp_step_lo;
    return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// rounds_like_libm of each lane.  The masked low bits are below 2^29, so a
// signed comparison of 32-bit lanes decides.
VORNEL_LANES Int32 rounds_like_libm(Double a)
{
    const Uint32 low = low_half(reinterpret_cast<Uint64>(a));
    const Int32 band = reinterpret_cast<Int32>((low - midpoint_band_start) & low29_mask);
    return band > static_cast<std::int32_t>(midpoint_band_width);
}

// Lanes the fast path left undecided, redone with the library.  Rare, so
// kept out of the callers' code.
[[gnu::noinline, gnu::cold]] inline void redo_exp(const float* x, float* result, unsigned redo)
{
    for (int lane = 0; lane < count; ++lane) {
        if (redo & (1u << lane)) {
            result[lane] = libm_exp_as_float(x[lane]);
        }
    }
}

// exp_as_float(x) of each lane.
VORNEL_LANES Float exp_as_float(Float x)
{
    const Int32 in_range = (x >= exp_fast_min) & (x <= exp_fast_max);
    const Double a = exp_kernel(widen(select(in_range, x, Float{})));
    Float result = narrow(a);
    const unsigned decided = bits(in_range & rounds_like_libm(a));
    if (decided != 0xFu) [[unlikely]] {
        float arguments[count], results[count];
        store(arguments, x);
        store(results, result);
        redo_exp(arguments, results, ~decided & 0xFu);
        result = load(results);
    }
    return result;
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
