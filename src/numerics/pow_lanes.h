/*
 * pow_lanes.h - the float power pow_as_float in four lanes, with the
 * logarithm of each lane's base taken once for several exponents.
 *
 * Each lane runs log_split, exp_kernel and the midpoint test with the same
 * double operations in the same order as pow_as_float.h, so it reaches the
 * same double and the same decision; a lane outside the fast path (base not
 * a positive normal float, exponent beyond 64, result not a normal float,
 * near a float midpoint) is redone with the library, as pow_as_float does.
 * The result of every lane is thus (float)std::pow((double)x, (double)y).
 */
#ifndef VORNEL_NUMERICS_POW_LANES_H
#define VORNEL_NUMERICS_POW_LANES_H

#include <cfloat>
#include <cmath>

#include "exp_lanes.h"
#include "lanes.h"
#include "log_kernel.h"
#include "pow_as_float.h"

#if defined(__x86_64__)

namespace vornel::lanes {

struct LogOfBase {
    Float base;
    Int32 fast;  // a positive normal float: its logarithm below is valid
    Double head;
    Double tail;
};

// log_split of each lane; x_bits the bits of positive normal floats.
VORNEL_LANES void log_split(Uint32 x_bits, Double& head, Double& tail)
{
    const Uint32 shifted = x_bits - log_offset;
    const Double e = to_double(reinterpret_cast<Int32>(shifted) >> 23);
    const Uint32 index = (shifted >> 16) & 127;
    const std::uint64_t* table = &log_table[0].inv_c;
    const Uint32 row = index * 3;
    const Double inv_c = reinterpret_cast<Double>(gather(table, row));
    const Double log_c_hi = reinterpret_cast<Double>(gather(table + 1, row));
    const Double log_c_lo = reinterpret_cast<Double>(gather(table + 2, row));
    const Float m = reinterpret_cast<Float>(x_bits - (shifted & 0xFF800000u));

    const Double z = widen(m) * inv_c - 1.0;
    const Double a = e * log_ln2_hi + log_c_hi;

    // TwoSum: s + s_error = a + z exactly.
    const Double s = a + z;
    const Double z_part = s - a;
    const Double s_error = (a - (s - z_part)) + (z - z_part);

    const Double q = -0.5 + z * (log_c3 + z * (log_c4 + z * (log_c5 + z * (log_c6 + z * log_c7))));
    const Double small = ((s_error + e * log_ln2_lo) + log_c_lo) + (z * z) * q;

    head = reinterpret_cast<Double>(reinterpret_cast<Uint64>(s) & 0xFFFFFFFFFF000000u);
    tail = (s - head) + small;
}

// log_of_base of each lane.  The positive normal floats are those from
// FLT_MIN (2^-126) up to, not including, infinity; other lanes take the
// logarithm of 1 and are left to the library.
VORNEL_LANES LogOfBase log_of_base(Float x)
{
    LogOfBase base;
    base.base = x;
    base.fast = (x >= FLT_MIN) & (x < INFINITY);
    log_split(reinterpret_cast<Uint32>(select(base.fast, x, Float{} + 1.0f)), base.head, base.tail);
    return base;
}

[[gnu::noinline, gnu::cold]] inline void redo_pow(const float* x, float y, float* result, unsigned redo)
{
    for (int lane = 0; lane < count; ++lane) {
        if (redo & (1u << lane)) {
            result[lane] = libm_pow_as_float(x[lane], y);
        }
    }
}

// The kernel of pow_as_float for one exponent; sets the lanes it decides.
VORNEL_LANES Float pow_kernel(const LogOfBase& base, float y, unsigned& decided)
{
    const double wide_y = static_cast<double>(y);
    const Double w = wide_y * base.head;
    const Int64 in_range = (w >= static_cast<double>(exp_fast_min)) & (w <= static_cast<double>(exp_fast_max));
    // Lanes out of range run the kernel all the same and are left undecided.
    const Double a = exp_kernel(w, wide_y * base.tail);
    const Int32 fast = std::fabs(y) <= pow_fast_exponent_max ? base.fast : Int32{};
    decided = bits(fast & narrow_mask(in_range) & rounds_like_libm(a));
    return narrow(a);
}

// pow_as_float(base, y[k]) of each lane, for n exponents of one base at
// once: one straight run of code and one test of the decisions.
template <int n>
VORNEL_LANES void pow_as_float(const LogOfBase& base, const float (&y)[n], Float (&result)[n])
{
    unsigned decided[n];
    unsigned all_decided = 0xFu;
#pragma GCC unroll 4
    for (int k = 0; k < n; ++k) {
        result[k] = pow_kernel(base, y[k], decided[k]);
        all_decided &= decided[k];
    }
    if (all_decided != 0xFu) [[unlikely]] {
        float bases[count], results[count];
        store(bases, base.base);
        for (int k = 0; k < n; ++k) {
            if (decided[k] == 0xFu) continue;
            store(results, result[k]);
            redo_pow(bases, y[k], results, ~decided[k] & 0xFu);
            result[k] = load(results);
        }
    }
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
