/*
 * lanes.h - four independent lanes of float, double and integer arithmetic,
 * as GCC vector extensions.
 *
 * Every operation on a lane is the IEEE operation of the scalar type, with
 * the same rounding: a lane computes exactly what the scalar code computes
 * for its own operands.  Comparisons give masks with every bit of a lane set
 * (true) or clear (false), and select(mask, a, b) picks lane by lane.
 *
 * The functions here are always inlined, so that they take the instruction
 * set of the function they are inlined into: a function compiled with
 * target("avx2") holds the four doubles in one ymm register, the default
 * x86-64 build (SSE2) in two xmm registers.  Only SSE2 intrinsics appear,
 * which every x86-64 processor has.
 */
#ifndef VORNEL_NUMERICS_LANES_H
#define VORNEL_NUMERICS_LANES_H

#if defined(__x86_64__)

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#define VORNEL_LANES [[gnu::always_inline]] inline

// Four doubles make a 32-byte vector, which GCC passes in memory rather than
// in a register where AVX is not enabled, and warns so (-Wpsabi).  These
// functions are always inlined and never called across that boundary, so
// code that includes this header is compiled with -Wno-psabi.

namespace vornel::lanes {

inline constexpr int count = 4;

using Float = float __attribute__((vector_size(16)));
using Double = double __attribute__((vector_size(32)));
using Int32 = std::int32_t __attribute__((vector_size(16)));  // masks of Float
using Uint32 = std::uint32_t __attribute__((vector_size(16)));
using Int64 = std::int64_t __attribute__((vector_size(32)));  // masks of Double
using Uint64 = std::uint64_t __attribute__((vector_size(32)));

VORNEL_LANES void store(float *p, Float v) { std::memcpy(p, &v, sizeof v); }

// A vector of lanes of type V (of this header or of wide_lanes.h) from
// consecutive values at p.
template <class V, class T>
VORNEL_LANES V load_as(const T *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lanes of a float vector type, and the bits of all of them.
template <class F>
inline constexpr int lanes_of = sizeof(F) / sizeof(float);
template <class F>
inline constexpr unsigned all_lanes = (1u << lanes_of<F>)-1u;

// Conversions are written lane by lane: GCC turns these forms into single
// instructions (vcvtps2pd, vpmovsxdq, vshufps, ...), but lowers the same
// __builtin_convertvector calls through the halves of the vectors.

// Exact: every float is a double.
VORNEL_LANES Double widen(Float x) {
  return Double{static_cast<double>(x[0]), static_cast<double>(x[1]), static_cast<double>(x[2]),
                static_cast<double>(x[3])};
}

VORNEL_LANES Double to_double(Int32 x) {
  return Double{static_cast<double>(x[0]), static_cast<double>(x[1]), static_cast<double>(x[2]),
                static_cast<double>(x[3])};
}

// Rounded to the nearest float, as static_cast<float> of each lane.
VORNEL_LANES Float narrow(Double x) { return __builtin_convertvector(x, Float); }

VORNEL_LANES Int64 widen(Int32 mask) { return Int64{mask[0], mask[1], mask[2], mask[3]}; }

VORNEL_LANES Int32 narrow_mask(Int64 mask) {
  return Int32{static_cast<std::int32_t>(mask[0]), static_cast<std::int32_t>(mask[1]),
               static_cast<std::int32_t>(mask[2]), static_cast<std::int32_t>(mask[3])};
}

// The low 32 bits of each lane.
VORNEL_LANES Uint32 low_half(Uint64 x) {
  return Uint32{static_cast<std::uint32_t>(x[0]), static_cast<std::uint32_t>(x[1]),
                static_cast<std::uint32_t>(x[2]), static_cast<std::uint32_t>(x[3])};
}

// The bits of each lane, and the lanes of given bits (std::bit_cast).
VORNEL_LANES Uint32 to_bits(Float x) { return reinterpret_cast<Uint32>(x); }
VORNEL_LANES Uint64 to_bits(Double x) { return reinterpret_cast<Uint64>(x); }
VORNEL_LANES Float from_bits(Uint32 x) { return reinterpret_cast<Float>(x); }
VORNEL_LANES Double from_bits(Uint64 x) { return reinterpret_cast<Double>(x); }

VORNEL_LANES Int32 as_signed(Uint32 x) { return reinterpret_cast<Int32>(x); }

VORNEL_LANES Float select(Int32 mask, Float a, Float b) { return mask ? a : b; }
// b in every lane not taken from a, bit for bit.
VORNEL_LANES Float select(Int32 mask, Float a, float b) { return mask ? a : b; }
VORNEL_LANES Double select(Int64 mask, Double a, Double b) { return mask ? a : b; }

// |x|, clearing the sign bit as std::fabs does (NaNs included).
VORNEL_LANES Float abs(Float x) {
  return reinterpret_cast<Float>(reinterpret_cast<Int32>(x) & 0x7FFFFFFF);
}

VORNEL_LANES Double abs(Double x) {
  return reinterpret_cast<Double>(reinterpret_cast<Int64>(x) & 0x7FFFFFFFFFFFFFFF);
}

VORNEL_LANES Int32 is_nan(Float x) { return x != x; }
VORNEL_LANES Int64 is_nan(Double x) { return x != x; }

// std::signbit of each lane, as a mask.
VORNEL_LANES Int32 sign_bit(Float x) { return reinterpret_cast<Int32>(x) < 0; }

// One bit per lane, lane 0 lowest.
VORNEL_LANES unsigned bits(Int32 mask) {
  return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
}

VORNEL_LANES bool any(Int32 mask) { return bits(mask) != 0; }

// a and not b, lane by lane.
VORNEL_LANES Int32 and_not(Int32 a, Int32 b) { return a & ~b; }
VORNEL_LANES Int32 invert(Int32 mask) { return ~mask; }

// Set where exactly one of a and b is set.
VORNEL_LANES Int32 mask_xor(Int32 a, Int32 b) { return a ^ b; }
VORNEL_LANES bool all(Int32 mask) { return bits(mask) == 0xFu; }

// The correctly rounded square root of each lane, as std::sqrt (one
// instruction where math errno is off).
VORNEL_LANES Double sqrt(Double x) {
  return Double{__builtin_sqrt(x[0]), __builtin_sqrt(x[1]), __builtin_sqrt(x[2]),
                __builtin_sqrt(x[3])};
}

// table[index] for each lane.
VORNEL_LANES Uint64 gather(const std::uint64_t *table, Uint64 index) {
  return Uint64{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
}

VORNEL_LANES Uint64 gather(const std::uint64_t *table, Uint32 index) {
  return Uint64{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
