// Checks of the facts the bit-exactness proofs rest on, against 113-bit
// references (libquadmath): the tables and split constants are what their
// comments say, exp_kernel stays within its relative error bound and
// log_split within its absolute error bound.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <cstdio>

#include "numerics/exp_kernel.h"
#include "numerics/log_kernel.h"
#include "sweep.h"

namespace vornel::test {
namespace {

constexpr double u = 0x1p-53;

bool is_multiple_of(double value, double grid) {
  const double steps = value / grid;  // exact: grid is a power of two
  return steps == static_cast<double>(static_cast<long long>(steps));
}

TEST(ExpKernel, TableHoldsTwoToTheJOver256RoundedToNearest) {
  for (std::uint64_t j = 0; j < 256; ++j) {
    const double entry = std::bit_cast<double>(exp2_table_bits[j] + (j << 44));
    const __float128 exact = exp2q(static_cast<__float128>(j) / 256);
    EXPECT_EQ(entry, static_cast<double>(exact)) << "entry " << j;
  }
}

TEST(ExpKernel, SplitOfLn2Over256) {
  const __float128 step = logq(2) / 256;
  EXPECT_TRUE(is_multiple_of(exp_step_hi, 0x1p-40));
  // A multiple of 2^-37 below 2^-8: 29 significant bits at most, so that
  // k * C_hi is exact for |k| < 2^16.
  EXPECT_TRUE(is_multiple_of(exp_step_hi, 0x1p-37));
  EXPECT_LT(std::fabs(exp_step_hi), 0x1p-8);
  EXPECT_EQ(exp_step_lo, static_cast<double>(step - exp_step_hi));
  EXPECT_LT(fabsq(step - exp_step_hi - exp_step_lo), static_cast<__float128>(0x1p-97));
  EXPECT_EQ(exp_inv_step, static_cast<double>(256 / logq(2)));
  EXPECT_EQ(exp_c3, 1.0 / 6);
}

// Relative error of exp_kernel over the whole argument range, with and
// without a low part; the bound 1266 u is the one the proof uses.
TEST(ExpKernel, RelativeErrorBelowBound) {
  const Tally tally =
      sweep(4'000'000, 1 << 16, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
        SplitMix random{begin + 11};
        for (std::uint64_t i = begin; i < end; ++i) {
          const double w = (static_cast<double>(random.next() >> 11) * 0x1p-53 - 0.5) * 2 * 88.8;
          const double w_lo =
              (i & 1) ? (static_cast<double>(random.next() >> 11) * 0x1p-53 - 0.5) * 0x1p-9 : 0.0;
          const double a = (i & 1) ? exp_kernel(w, w_lo) : exp_kernel(w);
          const __float128 exact = expq(static_cast<__float128>(w) + w_lo);
          const double error = static_cast<double>(fabsq(a - exact) / exact) / u;
          t.largest_error = std::max(t.largest_error, error);
          if (!(error < 1266.0)) {
            char text[120];
            std::snprintf(text, sizeof text, "w %a, w_lo %a: error %.3f u", w, w_lo, error);
            t.fail(text);
          }
          ++t.checked;
        }
      });
  std::printf("exp_kernel: largest relative error %.3f u in %llu samples\n", tally.largest_error,
              static_cast<unsigned long long>(tally.checked));
  for (const auto &f : tally.failures) {
    ADD_FAILURE() << f;
  }
  EXPECT_EQ(tally.mismatches, 0u);
}

TEST(LogKernel, SplitOfLn2) {
  const __float128 ln2 = logq(2);
  EXPECT_TRUE(is_multiple_of(log_ln2_hi, 0x1p-44));
  EXPECT_EQ(log_ln2_lo, static_cast<double>(ln2 - log_ln2_hi));
  EXPECT_LT(fabsq(ln2 - log_ln2_hi - log_ln2_lo), static_cast<__float128>(0x1p-100));
  EXPECT_EQ(log_c3, 1.0 / 3);
  EXPECT_EQ(log_c4, -1.0 / 4);
  EXPECT_EQ(log_c5, 1.0 / 5);
  EXPECT_EQ(log_c6, -1.0 / 6);
  EXPECT_EQ(log_c7, 1.0 / 7);
}

// Each entry: inv_c a float, its logarithm split on the grid 2^-44, and
// |m inv_c - 1| <= 0.003892 over the whole subinterval of m.
TEST(LogKernel, TableEntries) {
  for (std::uint32_t i = 0; i < 128; ++i) {
    const double inv_c = std::bit_cast<double>(log_table[i].inv_c);
    const double log_c_hi = std::bit_cast<double>(log_table[i].log_c_hi);
    const double log_c_lo = std::bit_cast<double>(log_table[i].log_c_lo);
    EXPECT_EQ(static_cast<double>(static_cast<float>(inv_c)), inv_c) << "entry " << i;
    EXPECT_TRUE(is_multiple_of(log_c_hi, 0x1p-44)) << "entry " << i;
    const __float128 log_c = -logq(inv_c);
    EXPECT_LT(fabsq(log_c - log_c_hi - log_c_lo), static_cast<__float128>(0x1p-95))
        << "entry " << i;
    const float m_first = float_of(log_offset + (i << 16));
    const float m_last = float_of(log_offset + ((i + 1) << 16) - 1);
    for (const float m : {m_first, m_last}) {
      EXPECT_LE(std::fabs(static_cast<double>(m) * inv_c - 1.0), 0.003892)
          << "entry " << i << ", m " << m;
    }
  }
}

// Absolute error of head + tail against log x, below the 2^-66 used by the
// proof: random positive normal floats and every float in [0.98, 1.02].
TEST(LogKernel, AbsoluteErrorBelowBound) {
  const std::uint32_t near_one_first = bits_of(0.98f);
  const std::uint64_t near_one = bits_of(1.02f) - near_one_first + 1;
  const std::uint64_t random_count = 4'000'000;
  const Tally tally = sweep(
      near_one + random_count, 1 << 13, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
        SplitMix random{begin + 5};
        for (std::uint64_t i = begin; i < end; ++i) {
          const std::uint32_t x_bits = i < near_one ? near_one_first + static_cast<std::uint32_t>(i)
                                                    : random.in_range(0x00800000u, 0x7F7FFFFFu);
          const LogSplit log = log_split(x_bits);
          const __float128 exact = logq(float_of(x_bits));
          const double error = static_cast<double>(fabsq(log.head + (log.tail - exact)));
          t.largest_error = std::max(t.largest_error, error);
          if (!(error < 0x1p-66) || (std::bit_cast<std::uint64_t>(log.head) & 0xFFFFFF) != 0) {
            char text[120];
            std::snprintf(text, sizeof text, "x 0x%08X: error %a, head %a", x_bits, error,
                          log.head);
            t.fail(text);
          }
          ++t.checked;
        }
      });
  std::printf("log_split: largest absolute error 2^%.2f in %llu floats\n",
              std::log2(tally.largest_error), static_cast<unsigned long long>(tally.checked));
  for (const auto &f : tally.failures) {
    ADD_FAILURE() << f;
  }
  EXPECT_EQ(tally.mismatches, 0u);
}

}  // namespace
}  // namespace vornel::test
