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
    return 1.0 + (r + r2 * (0.5 + r * exp_c3));
}

// exp2_of_step of each lane.
VORNEL_LANES Double exp2_of_step(Uint64 shifted_bits)
{
    const Uint64 entry = gather(exp2_table_bits, shifted_bits & 255);
    return reinterpret_cast<Double>(entry + (shifted_bits << 44));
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

// The constants of the midpoint test as vectors, so that they are memory
// operands rather than integers broadcast on every use.
inline constexpr Uint32 band_start_lanes = {midpoint_band_start, midpoint_band_start,
                                            midpoint_band_start, midpoint_band_start};
inline constexpr Uint32 low29_mask_lanes = {low29_mask, low29_mask, low29_mask, low29_mask};
inline constexpr Int32 band_width_lanes = {midpoint_band_width, midpoint_band_width,
                                           midpoint_band_width, midpoint_band_width};

// rounds_like_libm of each lane.  The low 29 bits of a difference depend
// only on the low 29 bits of its operands, and the masked bits are below
// 2^29, so 32-bit lanes (unsigned for the wrapping difference, then signed
// for the comparison) decide as the scalar 32-bit test does.
VORNEL_LANES Int32 rounds_like_libm(Double a)
{
    const Uint32 low = low_half(reinterpret_cast<Uint64>(a));
    const Int32 band = reinterpret_cast<Int32>((low - band_start_lanes) & low29_mask_lanes);
    return band > band_width_lanes;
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

// exp_as_float(x[k]) of each lane where needed[k] is set, for n
// independent vectors with one test of all their decisions at the end.  A
// vector with no lane needed costs nothing and gives 0; lanes not needed
// may hold any argument and give a value of no meaning, never a library
// call.
template <int n>
VORNEL_LANES void exp_as_float(const Float (&x)[n], const Int32 (&needed)[n], Float (&result)[n])
{
    unsigned undecided[n];
    unsigned any_undecided = 0;
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) {
        result[k] = Float{};
        undecided[k] = 0;
        if (!any(needed[k])) continue;
        // A lane out of range runs the kernel on its argument all the same
        // (harmless: the table index is masked) and is left undecided.
        const Int32 in_range = (x[k] >= exp_fast_min) & (x[k] <= exp_fast_max);
        const Double a = exp_kernel(widen(x[k]));
        result[k] = narrow(a);
        undecided[k] = bits(needed[k] & ~(in_range & rounds_like_libm(a)));
        any_undecided |= undecided[k];
    }
    if (any_undecided != 0) [[unlikely]] {
        for (int k = 0; k < n; ++k) {
            if (undecided[k] == 0) continue;
            float arguments[count], results[count];
            store(arguments, x[k]);
            store(results, result[k]);
            redo_exp(arguments, results, undecided[k]);
            result[k] = load(results);
        }
    }
}

template <int n>
VORNEL_LANES void exp_as_float(const Float (&x)[n], Float (&result)[n])
{
    Int32 needed[n];
    for (int k = 0; k < n; ++k) needed[k] = ~Int32{};
    exp_as_float(x, needed, result);
}

// exp_as_float(x) of each lane.
VORNEL_LANES Float exp_as_float(Float x)
{
    const Float arguments[1] = {x};
    Float results[1];
    exp_as_float(arguments, results);
    return results[0];
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
