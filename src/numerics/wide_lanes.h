/*
 * wide_lanes.h - eight independent lanes, for processors with 256-bit
 * vectors (AVX2): eight floats in one register, eight doubles in two.
 *
 * The same operations as lanes.h, with the same guarantee: every lane is
 * the IEEE operation of the scalar type, so that a template over the float
 * type gives each lane the bits of the scalar code.  Floats and their masks
 * are built-in vectors of 32 bytes.  Doubles and their masks are a pair of
 * four-lane vectors of lanes.h (Halves), lanes 0-3 and 4-7: GCC lowers a
 * 64-byte built-in vector lane by lane where the processor has no 512-bit
 * registers, but a pair of 32-byte halves op by op.
 *
 * As in lanes.h, only SSE2 intrinsics appear and every function is always
 * inlined, so that it takes the instruction set of its caller; the eight
 * lanes are meant for callers compiled with target("avx2").
 */
#ifndef VORNEL_NUMERICS_WIDE_LANES_H
#define VORNEL_NUMERICS_WIDE_LANES_H

#include "numerics/lanes.h"

#if defined(__x86_64__)

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vornel::lanes {

using Float8 = float __attribute__((vector_size(32)));
using Int32x8 = std::int32_t __attribute__((vector_size(32)));  // masks of Float8
using Uint32x8 = std::uint32_t __attribute__((vector_size(32)));

// Eight lanes as two vectors of four: low holds lanes 0-3, high 4-7.  Each
// operator applies the four-lane operator to both halves.
template <class V>
struct Halves {
  V low;
  V high;
};

using Double8 = Halves<Double>;
using Int64x8 = Halves<Int64>;  // masks of Double8
using Uint64x8 = Halves<Uint64>;

template <class S>
concept Scalar = std::is_arithmetic_v<S>;

#define VORNEL_HALVES_OPERATOR(op)                                             \
  template <class V>                                                           \
  VORNEL_LANES auto operator op(Halves<V> a, Halves<V> b) {                    \
    return Halves<decltype(a.low op b.low)>{a.low op b.low, a.high op b.high}; \
  }                                                                            \
  template <class V, Scalar S>                                                 \
  VORNEL_LANES auto operator op(Halves<V> a, S b) {                            \
    return Halves<decltype(a.low op b)>{a.low op b, a.high op b};              \
  }                                                                            \
  template <class V, Scalar S>                                                 \
  VORNEL_LANES auto operator op(S a, Halves<V> b) {                            \
    return Halves<decltype(a op b.low)>{a op b.low, a op b.high};              \
  }

VORNEL_HALVES_OPERATOR(+)
VORNEL_HALVES_OPERATOR(-)
VORNEL_HALVES_OPERATOR(*)
VORNEL_HALVES_OPERATOR(/)
VORNEL_HALVES_OPERATOR(&)
VORNEL_HALVES_OPERATOR(|)
VORNEL_HALVES_OPERATOR(^)
VORNEL_HALVES_OPERATOR(<<)
VORNEL_HALVES_OPERATOR(>>)
#undef VORNEL_HALVES_OPERATOR

// Comparisons of halves of 64-bit lanes give Int64x8 masks (Clang's own
// result type, a vector of long long, is another type than Int64's).
#define VORNEL_HALVES_COMPARISON(op)                                                             \
  template <class V>                                                                             \
  VORNEL_LANES Int64x8 operator op(Halves<V> a, Halves<V> b) {                                   \
    return {reinterpret_cast<Int64>(a.low op b.low), reinterpret_cast<Int64>(a.high op b.high)}; \
  }                                                                                              \
  template <class V, Scalar S>                                                                   \
  VORNEL_LANES Int64x8 operator op(Halves<V> a, S b) {                                           \
    return {reinterpret_cast<Int64>(a.low op b), reinterpret_cast<Int64>(a.high op b)};          \
  }

VORNEL_HALVES_COMPARISON(<)
VORNEL_HALVES_COMPARISON(>)
VORNEL_HALVES_COMPARISON(<=)
VORNEL_HALVES_COMPARISON(>=)
VORNEL_HALVES_COMPARISON(==)
VORNEL_HALVES_COMPARISON(!=)

#undef VORNEL_HALVES_COMPARISON

template <class V>
VORNEL_LANES Halves<V> operator-(Halves<V> a) {
  return {-a.low, -a.high};
}

template <class V>
VORNEL_LANES Halves<V> operator~(Halves<V> a) {
  return {~a.low, ~a.high};
}

// Lanes 0-3 and 4-7 of an eight-lane vector, and the vector they make.
VORNEL_LANES Float low_lanes(Float8 x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
VORNEL_LANES Float high_lanes(Float8 x) { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }
VORNEL_LANES Int32 low_lanes(Int32x8 x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
VORNEL_LANES Int32 high_lanes(Int32x8 x) { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }
VORNEL_LANES Uint32 low_lanes(Uint32x8 x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
VORNEL_LANES Uint32 high_lanes(Uint32x8 x) { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }

VORNEL_LANES Float8 join(Float low, Float high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
VORNEL_LANES Int32x8 join(Int32 low, Int32 high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
VORNEL_LANES Uint32x8 join(Uint32 low, Uint32 high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

VORNEL_LANES void store(float *p, Float8 v) { std::memcpy(p, &v, sizeof v); }

template <class V>
inline constexpr bool is_halves = false;
template <class V>
inline constexpr bool is_halves<Halves<V>> = true;

// Halves from consecutive values, each half loaded on its own: copied
// whole, the pair would be moved through the stack in 16-byte pieces, and
// reading a half back would wait on store forwarding.
template <class V, class T>
requires is_halves<V> VORNEL_LANES V load_as(const T *p) {
  using Half = decltype(V{}.low);
  return {load_as<Half>(p), load_as<Half>(p + sizeof(Half) / sizeof(T))};
}

VORNEL_LANES Double8 widen(Float8 x) { return {widen(low_lanes(x)), widen(high_lanes(x))}; }
VORNEL_LANES Double8 to_double(Int32x8 x) {
  return {to_double(low_lanes(x)), to_double(high_lanes(x))};
}
VORNEL_LANES Float8 narrow(Double8 x) { return join(narrow(x.low), narrow(x.high)); }
VORNEL_LANES Int64x8 widen(Int32x8 mask) {
  return {widen(low_lanes(mask)), widen(high_lanes(mask))};
}
VORNEL_LANES Int32x8 narrow_mask(Int64x8 mask) {
  return join(narrow_mask(mask.low), narrow_mask(mask.high));
}
VORNEL_LANES Uint32x8 low_half(Uint64x8 x) { return join(low_half(x.low), low_half(x.high)); }

VORNEL_LANES Uint32x8 to_bits(Float8 x) { return reinterpret_cast<Uint32x8>(x); }
VORNEL_LANES Uint64x8 to_bits(Double8 x) { return {to_bits(x.low), to_bits(x.high)}; }
VORNEL_LANES Float8 from_bits(Uint32x8 x) { return reinterpret_cast<Float8>(x); }
VORNEL_LANES Double8 from_bits(Uint64x8 x) { return {from_bits(x.low), from_bits(x.high)}; }
VORNEL_LANES Int32x8 as_signed(Uint32x8 x) { return reinterpret_cast<Int32x8>(x); }

VORNEL_LANES Float8 select(Int32x8 mask, Float8 a, Float8 b) { return mask ? a : b; }
VORNEL_LANES Float8 select(Int32x8 mask, Float8 a, float b) { return mask ? a : b; }
VORNEL_LANES Double8 select(Int64x8 mask, Double8 a, Double8 b) {
  return {select(mask.low, a.low, b.low), select(mask.high, a.high, b.high)};
}

VORNEL_LANES Float8 abs(Float8 x) {
  return reinterpret_cast<Float8>(reinterpret_cast<Int32x8>(x) & 0x7FFFFFFF);
}
VORNEL_LANES Double8 abs(Double8 x) { return {abs(x.low), abs(x.high)}; }
VORNEL_LANES Int32x8 is_nan(Float8 x) { return x != x; }
VORNEL_LANES Int32x8 sign_bit(Float8 x) { return reinterpret_cast<Int32x8>(x) < 0; }
VORNEL_LANES Double8 sqrt(Double8 x) { return {sqrt(x.low), sqrt(x.high)}; }

// One bit per lane, lane 0 lowest.
VORNEL_LANES unsigned bits(Int32x8 mask) {
  return bits(low_lanes(mask)) | (bits(high_lanes(mask)) << 4);
}
VORNEL_LANES bool any(Int32x8 mask) { return any(low_lanes(mask) | high_lanes(mask)); }
VORNEL_LANES bool all(Int32x8 mask) { return all(low_lanes(mask) & high_lanes(mask)); }
VORNEL_LANES Int32x8 and_not(Int32x8 a, Int32x8 b) { return a & ~b; }
VORNEL_LANES Int32x8 mask_xor(Int32x8 a, Int32x8 b) { return a ^ b; }

// The lanes of v in the order of `order` (lane i of the result is lane
// order[i] of v).  Clang has no shuffle builtin with variable indices; there
// the lanes are picked one by one.
VORNEL_LANES Int32x8 permute(Int32x8 v, Int32x8 order) {
#if defined(__clang__)
  Int32x8 picked;
  for (int i = 0; i < 8; ++i) picked[i] = v[order[i]];
  return picked;
#else
  return __builtin_shuffle(v, order);
#endif
}

VORNEL_LANES Uint64x8 gather(const std::uint64_t *table, Uint64x8 index) {
  return {gather(table, index.low), gather(table, index.high)};
}
VORNEL_LANES Uint64x8 gather(const std::uint64_t *table, Uint32x8 index) {
  return {gather(table, low_lanes(index)), gather(table, high_lanes(index))};
}

}  // namespace vornel::lanes

#endif  // __x86_64__

#endif
