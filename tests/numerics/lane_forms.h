// lane_forms.h - the lane kernels of the library (exp_lanes.h, pow_lanes.h)
// applied to arrays, compiled once for SSE2 and once for AVX2, so that the
// tests can check every lane against the defining forms.
#ifndef VORNEL_TESTS_NUMERICS_LANE_FORMS_H
#define VORNEL_TESTS_NUMERICS_LANE_FORMS_H

#include <cstddef>

namespace vornel::test {

bool has_avx2();

// out[i] = exp_as_float(in[i]) for i < n, four lanes at a time in SSE2 and
// eight in AVX2, as the library evaluates; in and out may be the same
// array.  The AVX2 form needs a processor that has it.
void exp_lanes_sse2(const float *in, float *out, std::size_t n);
void exp_lanes_avx2(const float *in, float *out, std::size_t n);

// out1[i] = pow_as_float(x[i], y1), out2[i] = pow_as_float(x[i], y2), the
// two powers from one logarithm of each base, four or eight bases at a time.
void pow_lanes_sse2(const float *x, float y1, float y2, float *out1, float *out2, std::size_t n);
void pow_lanes_avx2(const float *x, float y1, float y2, float *out1, float *out2, std::size_t n);

}  // namespace vornel::test

#endif
