// Bit equality of exp_as_float (scalar, and its lane form in SSE2 and AVX2)
// with (float)std::exp((double)x): every float in [-104, 89], a sample of all
// the others, and a table of special and hard arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "numerics/exp_as_float.h"
#include "lane_forms.h"
#include "sweep.h"

namespace vornel::test {
namespace {

float library_exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

// The forms under test; the scalar one also counts the fast path's
// fallbacks.  Each is checked on every float of the hot range or a sample.
enum Forms : unsigned {
  scalar = 1,
  lanes = 2,       // the lane form this processor runs: AVX2 where it has it
  both_lanes = 4,  // the SSE2 and the AVX2 lane forms, each on its own
  all_forms = 7,
};

// Checks the given forms on the floats whose bits are given.
void check_forms(const std::vector<std::uint32_t> &bits, unsigned forms, Tally &tally) {
  const std::size_t n = bits.size();
  thread_local std::vector<float> in, want, out;
  in.resize(n);
  want.resize(n);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    in[i] = float_of(bits[i]);
    want[i] = library_exp(in[i]);
  }
  const auto compare = [&](const char *what) {
    for (std::size_t k = 0; k < n; ++k) {
      if (!same_float(out[k], want[k])) {
        tally.fail(hex_message(what, bits[k], out[k], want[k]));
      }
    }
  };
  if (forms & scalar) {
    for (std::size_t k = 0; k < n; ++k) {
      const bool in_range = in[k] >= exp_fast_min && in[k] <= exp_fast_max;
      tally.fast_range += in_range;
      if (!try_exp_as_float(in[k], out[k])) {
        tally.fallbacks += in_range;
        out[k] = exp_as_float(in[k]);
      }
    }
    compare("scalar");
  }
  if (forms & lanes) {
    (has_avx2() ? exp_lanes_avx2 : exp_lanes_sse2)(in.data(), out.data(), n);
    compare("lanes");
  }
  if (forms & both_lanes) {
    exp_lanes_sse2(in.data(), out.data(), n);
    compare("SSE2 lanes");
    if (has_avx2()) {
      exp_lanes_avx2(in.data(), out.data(), n);
      compare("AVX2 lanes");
    }
  }
  tally.checked += n;
}

constexpr std::uint32_t minus_zero = 0x80000000u;
constexpr std::uint32_t minus_104 = 0xC2D00000u;
constexpr std::uint32_t plus_89 = 0x42B20000u;

// Indices 0 .. negatives-1 stand for [-104, -0], the rest for [+0, 89].
constexpr std::uint64_t negatives = minus_104 - minus_zero + 1;
constexpr std::uint64_t hot_count = negatives + plus_89 + 1;

std::uint32_t hot_float_bits(std::uint64_t i) {
  return i < negatives ? static_cast<std::uint32_t>(minus_zero + i)
                       : static_cast<std::uint32_t>(i - negatives);
}

TEST(ExpAsFloat, EveryFloatFromMinus104To89) {
  // The scalar form and the lane form this processor runs.
  const Tally tally =
      sweep(hot_count, 1 << 14, [](std::uint64_t begin, std::uint64_t end, Tally &t) {
        std::vector<std::uint32_t> bits(end - begin);
        for (std::uint64_t i = begin; i < end; ++i) {
          bits[i - begin] = hot_float_bits(i);
        }
        check_forms(bits, scalar | lanes, t);
      });
  report("floats", "exp, every float in [-104, 89]", tally);
  EXPECT_EQ(tally.checked, hot_count);
  EXPECT_LT(tally.fallback_rate(), 2e-5);
}

TEST(ExpAsFloat, EveryTwelfthFloatFromMinus104To89) {
  // Every form, each instruction set on its own, on 1.9e8 floats.
  const std::uint64_t count = hot_count / 12;
  const Tally tally = sweep(count, 1 << 14, [](std::uint64_t begin, std::uint64_t end, Tally &t) {
    std::vector<std::uint32_t> bits(end - begin);
    for (std::uint64_t i = begin; i < end; ++i) {
      bits[i - begin] = hot_float_bits(12 * i + i % 12);
    }
    check_forms(bits, all_forms, t);
  });
  report("floats", "exp, every 12th float in [-104, 89]", tally);
}

TEST(ExpAsFloat, SampleOfAllOtherFloats) {
  // Every 61st pattern above 89 and below -104 (infinities and NaNs
  // included), and the first 2^16 patterns beyond each end of the range.
  std::vector<std::uint32_t> all;
  for (std::uint64_t b = plus_89 + 1; b <= 0x7FFFFFFFu; b += 61) {
    all.push_back(static_cast<std::uint32_t>(b));
  }
  for (std::uint64_t b = minus_104 + 1; b <= 0xFFFFFFFFu; b += 61) {
    all.push_back(static_cast<std::uint32_t>(b));
  }
  for (std::uint32_t d = 1; d <= 1u << 16; ++d) {
    all.push_back(plus_89 + d);
    all.push_back(minus_104 + d);
  }
  for (std::uint32_t b : {0x7F800000u, 0xFF800000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    all.push_back(b);
  }
  const Tally tally =
      sweep(all.size(), 1 << 15, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
        check_forms(std::vector<std::uint32_t>(all.begin() + begin, all.begin() + end), all_forms,
                    t);
      });
  report("floats", "exp, sample outside [-104, 89]", tally);
  EXPECT_EQ(tally.fast_range, 0u);
}

// Special arguments, the ends of the fast range and of the float results,
// and arguments whose approximation falls near a float midpoint.
TEST(ExpAsFloat, SpecialAndHardArguments) {
  const std::vector<std::uint32_t> table = {
      0x7FC00000,
      0xFFC00000,
      0x7F800001,  // NaNs
      0x7F800000,
      0xFF800000,  // +inf -> inf, -inf -> 0
      0x00000000,
      0x80000000,  // +-0 -> 1
      0x00000001,
      0x80000001,  // smallest subnormals -> 1
      0x7F7FFFFF,
      0xFF7FFFFF,  // +-FLT_MAX -> inf, 0
      0x3F800000,
      0xBF800000,  // +-1
      0x42B170A4,
      0x42B170A5,  // 88.72, end of the fast range, and next
      0x42B17217,
      0x42B17218,  // last finite result, first overflow
      0xC2AEA8F6,
      0xC2AEA8F7,  // -87.33, end of the fast range, and next
      0xC2AEAC4F,
      0xC2AEAC50,  // last normal result, first subnormal
      0xC2CFF1B4,
      0xC2CFF1B5,  // last nonzero result, first zero
      0xC1480000,  // -12.5, end of the tail arguments
      0xC2300000,  // -44, end of the image arguments
      // Library value within 16 ulp of double of a float midpoint.
      0x33800000,
      0xB3000000,
      0x3FE67199,
      0x4001B249,
      0x4288942B,
      0xC0781533,
      0xC13D6631,
      0xC16912CD,
  };
  Tally tally;
  check_forms(table, all_forms, tally);
  report("floats", "exp, special arguments", tally);
  // The 8 arguments near midpoints take the library path in range.
  EXPECT_EQ(tally.fallbacks, 8u);
}

// Arrays of every length up to 9, in place, with lanes that need the
// library mixed among lanes that do not.
TEST(ExpAsFloat, LaneFormsInPlace) {
  const float arguments[9] = {-0.5f,
                              std::numeric_limits<float>::quiet_NaN(),
                              -12.5f,
                              100.0f,
                              float_of(0xC16912CD),
                              3.0f,
                              -1000.0f,
                              float_of(0x33800000),
                              -44.0f};
  using Form = void (*)(const float *, float *, std::size_t);
  std::vector<Form> forms = {exp_lanes_sse2};
  if (has_avx2()) {
    forms.push_back(exp_lanes_avx2);
  }
  for (Form form : forms) {
    for (std::size_t n = 0; n <= 9; ++n) {
      float data[10];
      std::copy(arguments, arguments + 9, data);
      data[9] = 7.0f;  // beyond n, must stay untouched
      form(data, data, n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(same_float(data[i], library_exp(arguments[i])))
            << "length " << n << ", lane " << i << ": 0x" << std::hex << bits_of(data[i]);
      }
      for (std::size_t i = n; i < 10; ++i) {
        EXPECT_EQ(bits_of(data[i]), bits_of(i < 9 ? arguments[i] : 7.0f)) << "length " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vornel::test
