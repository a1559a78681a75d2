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
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornel {

float libm_exp_as_float(float x)
{
    return static_cast<float>(std::exp(static_cast<double>(x)));
}

namespace {

// Redoes with the library the lanes whose bit is set in redo; in holds the
// block's arguments (a copy, so that out may be the caller's input array).
void redo_lanes(const float* in, float* out, unsigned redo)
{
    for (unsigned lane = 0; redo != 0; ++lane, redo >>= 1) {
        if (redo & 1u) {
            out[lane] = libm_exp_as_float(in[lane]);
        }
    }
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) void exp_block_avx2(const float* in, float* out)
{
    const __m128 arguments = _mm_loadu_ps(in);
    const __m256d x = _mm256_cvtps_pd(arguments);
    const __m256d in_range =
        _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(exp_fast_min), _CMP_GE_OQ),
                      _mm256_cmp_pd(x, _mm256_set1_pd(exp_fast_max), _CMP_LE_OQ));
    const __m256d w = _mm256_and_pd(x, in_range);

    const __m256d shifter = _mm256_set1_pd(exp_shifter);
    __m256d kd = _mm256_add_pd(_mm256_mul_pd(w, _mm256_set1_pd(exp_inv_step)), shifter);
    const __m256i shifted = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shifter);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(w, _mm256_mul_pd(kd, _mm256_set1_pd(exp_step_hi))),
                                    _mm256_mul_pd(kd, _mm256_set1_pd(exp_step_lo)));

    const __m256i index = _mm256_and_si256(shifted, _mm256_set1_epi64x(63));
    const __m256i entry = _mm256_i64gather_epi64(
        reinterpret_cast<const long long*>(exp2_table_bits), index, 8);
    const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(shifted, 46)));

    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d low = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, _mm256_set1_pd(exp_c3)));
    const __m256d high = _mm256_add_pd(_mm256_set1_pd(exp_c4), _mm256_mul_pd(r, _mm256_set1_pd(exp_c5)));
    const __m256d p = _mm256_add_pd(
        _mm256_set1_pd(1.0),
        _mm256_add_pd(r, _mm256_mul_pd(r2, _mm256_add_pd(low, _mm256_mul_pd(r2, high)))));
    const __m256d a = _mm256_mul_pd(scale, p);

    const __m256i band = _mm256_and_si256(
        _mm256_sub_epi64(_mm256_castpd_si256(a), _mm256_set1_epi64x(midpoint_band_start)),
        _mm256_set1_epi64x(low29_mask));
    const __m256i safe = _mm256_cmpgt_epi64(band, _mm256_set1_epi64x(midpoint_band_width));
    const int decided = _mm256_movemask_pd(_mm256_and_pd(_mm256_castsi256_pd(safe), in_range));

    _mm_storeu_ps(out, _mm256_cvtpd_ps(a));
    if (decided != 0xF) {
        float copy[4];
        _mm_storeu_ps(copy, arguments);
        redo_lanes(copy, out, ~static_cast<unsigned>(decided) & 0xFu);
    }
}

// Whole blocks, then the rest through a zero-padded block.
__attribute__((target("avx2"))) void exp_n_avx2(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        exp_block_avx2(in + i, out + i);
    }
    if (i < n) {
        float arguments[4] = {};
        float results[4];
        std::memcpy(arguments, in + i, (n - i) * sizeof(float));
        exp_block_avx2(arguments, results);
        std::memcpy(out + i, results, (n - i) * sizeof(float));
    }
}

void exp_block_sse2(const float* in, float* out)
{
    const __m128i arguments = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(arguments));
    const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(x, _mm_set1_pd(exp_fast_min)),
                                        _mm_cmple_pd(x, _mm_set1_pd(exp_fast_max)));
    const __m128d w = _mm_and_pd(x, in_range);

    const __m128d shifter = _mm_set1_pd(exp_shifter);
    __m128d kd = _mm_add_pd(_mm_mul_pd(w, _mm_set1_pd(exp_inv_step)), shifter);
    const __m128i shifted = _mm_castpd_si128(kd);
    kd = _mm_sub_pd(kd, shifter);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(w, _mm_mul_pd(kd, _mm_set1_pd(exp_step_hi))),
                                 _mm_mul_pd(kd, _mm_set1_pd(exp_step_lo)));

    const auto k0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(shifted));
    const auto k1 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(shifted, shifted)));
    const __m128i entry = _mm_set_epi64x(static_cast<long long>(exp2_table_bits[k1 & 63]),
                                         static_cast<long long>(exp2_table_bits[k0 & 63]));
    const __m128d scale = _mm_castsi128_pd(_mm_add_epi64(entry, _mm_slli_epi64(shifted, 46)));

    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d low = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(r, _mm_set1_pd(exp_c3)));
    const __m128d high = _mm_add_pd(_mm_set1_pd(exp_c4), _mm_mul_pd(r, _mm_set1_pd(exp_c5)));
    const __m128d p = _mm_add_pd(_mm_set1_pd(1.0),
                                 _mm_add_pd(r, _mm_mul_pd(r2, _mm_add_pd(low, _mm_mul_pd(r2, high)))));
    const __m128d a = _mm_mul_pd(scale, p);

    // The masked low bits are below 2^29, so a signed 32-bit compare of the
    // low halves decides; the high halves are 0 and compare false.
    const __m128i band = _mm_and_si128(
        _mm_sub_epi64(_mm_castpd_si128(a), _mm_set1_epi64x(midpoint_band_start)),
        _mm_set1_epi64x(low29_mask));
    const __m128i safe_low = _mm_cmpgt_epi32(band, _mm_set1_epi32(static_cast<int>(midpoint_band_width)));
    const __m128i safe = _mm_shuffle_epi32(safe_low, _MM_SHUFFLE(2, 2, 0, 0));
    const int decided = _mm_movemask_pd(_mm_and_pd(_mm_castsi128_pd(safe), in_range));

    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(a)));
    if (decided != 0x3) {
        float copy[4];
        _mm_storeu_ps(copy, _mm_castsi128_ps(arguments));
        redo_lanes(copy, out, ~static_cast<unsigned>(decided) & 0x3u);
    }
}

void exp_n_sse2(const float* in, float* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        exp_block_sse2(in + i, out + i);
    }
    if (i < n) {
        const float arguments[2] = {in[i], 0.0f};
        float results[2];
        exp_block_sse2(arguments, results);
        out[i] = results[0];
    }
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
