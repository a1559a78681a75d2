/*
 * exp_as_float.cpp - the library path of the float exponential and the
 * batch form.  The batch evaluates exp_kernel four lanes wide (AVX2, chosen
 * at run time) or two lanes wide (SSE2) with the same operations in the same
 * order, so each lane gives the same double as the scalar form and the same
 * decision; lanes out of range or near a float midpoint are redone with the
 * library.
 */
#include "exp_as_float.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornel {

float libm_exp_as_float(float x)
{
    return static_cast<float>(std::exp(static_cast<double>(x)));
}

namespace {

#if defined(__x86_64__)

// Redoes with the library the lanes whose bit is set in redo.  arguments
// holds the block's arguments, copied out of the registers because out may
// be the caller's input array.  Rare, so kept out of the blocks' code.
[[gnu::noinline, gnu::cold]] void redo_lanes(__m128 arguments, float* out, unsigned redo)
{
    float in[4];
    _mm_storeu_ps(in, arguments);
    for (unsigned lane = 0; redo != 0; ++lane, redo >>= 1) {
        if (redo & 1u) {
            out[lane] = libm_exp_as_float(in[lane]);
        }
    }
}

// Vector constants, so that they are memory operands rather than scalars
// broadcast on every use.
namespace sse2 {
constexpr __m128d fast_min = {exp_fast_min, exp_fast_min};
constexpr __m128d fast_max = {exp_fast_max, exp_fast_max};
constexpr __m128d inv_step = {exp_inv_step, exp_inv_step};
constexpr __m128d shifter = {exp_shifter, exp_shifter};
constexpr __m128d step_hi = {exp_step_hi, exp_step_hi};
constexpr __m128d step_lo = {exp_step_lo, exp_step_lo};
constexpr __m128d half = {0.5, 0.5};
constexpr __m128d one = {1.0, 1.0};
constexpr __m128d c3 = {exp_c3, exp_c3};
constexpr __m128d c4 = {exp_c4, exp_c4};
constexpr __m128d c5 = {exp_c5, exp_c5};
}  // namespace sse2

namespace avx2 {
constexpr __m256d fast_min = {exp_fast_min, exp_fast_min, exp_fast_min, exp_fast_min};
constexpr __m256d fast_max = {exp_fast_max, exp_fast_max, exp_fast_max, exp_fast_max};
constexpr __m256d inv_step = {exp_inv_step, exp_inv_step, exp_inv_step, exp_inv_step};
constexpr __m256d shifter = {exp_shifter, exp_shifter, exp_shifter, exp_shifter};
constexpr __m256d step_hi = {exp_step_hi, exp_step_hi, exp_step_hi, exp_step_hi};
constexpr __m256d step_lo = {exp_step_lo, exp_step_lo, exp_step_lo, exp_step_lo};
constexpr __m256d half = {0.5, 0.5, 0.5, 0.5};
constexpr __m256d one = {1.0, 1.0, 1.0, 1.0};
constexpr __m256d c3 = {exp_c3, exp_c3, exp_c3, exp_c3};
constexpr __m256d c4 = {exp_c4, exp_c4, exp_c4, exp_c4};
constexpr __m256d c5 = {exp_c5, exp_c5, exp_c5, exp_c5};
}  // namespace avx2

// Two lanes.  Inlined into the AVX2 loop too, where it is VEX-encoded.
[[gnu::always_inline]] inline void exp_block_sse2(const float* in, float* out)
{
    const __m128i arguments = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(arguments));
    const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(x, sse2::fast_min), _mm_cmple_pd(x, sse2::fast_max));
    const __m128d w = _mm_and_pd(x, in_range);

    __m128d kd = _mm_add_pd(_mm_mul_pd(w, sse2::inv_step), sse2::shifter);
    const __m128i shifted = _mm_castpd_si128(kd);
    kd = _mm_sub_pd(kd, sse2::shifter);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(w, _mm_mul_pd(kd, sse2::step_hi)), _mm_mul_pd(kd, sse2::step_lo));

    const auto k0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(shifted));
    const auto k1 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(shifted, shifted)));
    const __m128i entry = _mm_set_epi64x(static_cast<long long>(exp2_table_bits[k1 & 63]),
                                         static_cast<long long>(exp2_table_bits[k0 & 63]));
    const __m128d scale = _mm_castsi128_pd(_mm_add_epi64(entry, _mm_slli_epi64(shifted, 46)));

    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d low = _mm_add_pd(sse2::half, _mm_mul_pd(r, sse2::c3));
    const __m128d high = _mm_add_pd(sse2::c4, _mm_mul_pd(r, sse2::c5));
    const __m128d p = _mm_add_pd(sse2::one, _mm_add_pd(r, _mm_mul_pd(r2, _mm_add_pd(low, _mm_mul_pd(r2, high)))));
    const __m128d a = _mm_mul_pd(scale, p);

    // The masked low bits are below 2^29, so a signed 32-bit compare of the
    // low halves decides; the high halves are 0 and compare false.
    const __m128i band = _mm_and_si128(_mm_sub_epi64(_mm_castpd_si128(a), _mm_set1_epi64x(midpoint_band_start)),
                                       _mm_set1_epi64x(low29_mask));
    const __m128i safe_low = _mm_cmpgt_epi32(band, _mm_set1_epi32(static_cast<int>(midpoint_band_width)));
    const __m128i safe = _mm_shuffle_epi32(safe_low, _MM_SHUFFLE(2, 2, 0, 0));
    const int decided = _mm_movemask_pd(_mm_and_pd(_mm_castsi128_pd(safe), in_range));

    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(a)));
    if (decided != 0x3) [[unlikely]] {
        redo_lanes(_mm_castsi128_ps(arguments), out, ~static_cast<unsigned>(decided) & 0x3u);
    }
}

// Four lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void exp_block_avx2(const float* in, float* out)
{
    const __m128 arguments = _mm_loadu_ps(in);
    const __m256d x = _mm256_cvtps_pd(arguments);
    const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(x, avx2::fast_min, _CMP_GE_OQ),
                                           _mm256_cmp_pd(x, avx2::fast_max, _CMP_LE_OQ));
    const __m256d w = _mm256_and_pd(x, in_range);

    __m256d kd = _mm256_add_pd(_mm256_mul_pd(w, avx2::inv_step), avx2::shifter);
    const __m256i shifted = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, avx2::shifter);
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(w, _mm256_mul_pd(kd, avx2::step_hi)), _mm256_mul_pd(kd, avx2::step_lo));

    const __m256i index = _mm256_and_si256(shifted, _mm256_set1_epi64x(63));
    const __m256i entry = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(exp2_table_bits), index, 8);
    const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(shifted, 46)));

    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d low = _mm256_add_pd(avx2::half, _mm256_mul_pd(r, avx2::c3));
    const __m256d high = _mm256_add_pd(avx2::c4, _mm256_mul_pd(r, avx2::c5));
    const __m256d p = _mm256_add_pd(
        avx2::one, _mm256_add_pd(r, _mm256_mul_pd(r2, _mm256_add_pd(low, _mm256_mul_pd(r2, high)))));
    const __m256d a = _mm256_mul_pd(scale, p);

    const __m256i band = _mm256_and_si256(
        _mm256_sub_epi64(_mm256_castpd_si256(a), _mm256_set1_epi64x(midpoint_band_start)),
        _mm256_set1_epi64x(low29_mask));
    const __m256i safe = _mm256_cmpgt_epi64(band, _mm256_set1_epi64x(midpoint_band_width));
    const int decided = _mm256_movemask_pd(_mm256_and_pd(_mm256_castsi256_pd(safe), in_range));

    _mm_storeu_ps(out, _mm256_cvtpd_ps(a));
    if (decided != 0xF) [[unlikely]] {
        redo_lanes(arguments, out, ~static_cast<unsigned>(decided) & 0xFu);
    }
}

// One lane through a zero-padded two-lane block.
[[gnu::always_inline]] inline void exp_single_sse2(const float* in, float* out)
{
    const float arguments[2] = {*in, 0.0f};
    float results[2];
    exp_block_sse2(arguments, results);
    *out = results[0];
}

void exp_n_sse2(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        exp_block_sse2(in + i, out + i);
    }
    if (i < n) {
        exp_single_sse2(in + i, out + i);
    }
}

[[gnu::target("avx2")]] void exp_n_avx2(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        exp_block_avx2(in + i, out + i);
    }
    if (i + 2 <= n) {
        exp_block_sse2(in + i, out + i);
        i += 2;
    }
    if (i < n) {
        exp_single_sse2(in + i, out + i);
    }
}

[[gnu::target("avx2")]] void exp_6_avx2(const float* in, float* out)
{
    exp_block_avx2(in, out);
    exp_block_sse2(in + 4, out + 4);
}

void exp_6_sse2(const float* in, float* out)
{
    exp_block_sse2(in, out);
    exp_block_sse2(in + 2, out + 2);
    exp_block_sse2(in + 4, out + 4);
}

#else

// Portable form: the scalar function lane by lane.
void exp_n_scalar(const float* in, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = exp_as_float(in[i]);
    }
}

#endif

}  // namespace

void exp_as_float_n(const float* in, float* out, std::size_t n)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        exp_n_avx2(in, out, n);
    } else {
        exp_n_sse2(in, out, n);
    }
#else
    exp_n_scalar(in, out, n);
#endif
}

void exp_as_float_6(const float in[6], float out[6])
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        exp_6_avx2(in, out);
    } else {
        exp_6_sse2(in, out);
    }
#else
    exp_n_scalar(in, out, 6);
#endif
}

void exp_as_float_n_sse2(const float* in, float* out, std::size_t n)
{
#if defined(__x86_64__)
    exp_n_sse2(in, out, n);
#else
    exp_n_scalar(in, out, n);
#endif
}

void exp_as_float_n_avx2(const float* in, float* out, std::size_t n)
{
#if defined(__x86_64__)
    exp_n_avx2(in, out, n);
#else
    exp_n_scalar(in, out, n);
#endif
}

}  // namespace vornel
