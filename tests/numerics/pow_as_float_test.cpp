// Bit equality of pow_as_float (with a shared logarithm of the base, in the
// plain form and in lanes) with (float)std::pow((double)x, (double)y): random pairs
// over the ranges of the dispersion laws and beyond, every base of the hot
// range for two exponents, and a table of special pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "lane_forms.h"
#include "numerics/pow_as_float.h"
#include "sweep.h"

namespace vornel::test {
namespace {

float library_pow(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

std::string pair_message(const char *what, float x, float y, float got, float want) {
  char text[200];
  std::snprintf(text, sizeof text, "%s: x 0x%08X, y 0x%08X: got 0x%08X, library 0x%08X", what,
                bits_of(x), bits_of(y), bits_of(got), bits_of(want));
  return text;
}

// Checks x^y1 and x^y2 from one logarithm, and x^y1 in the plain form.
void check_pair(float x, float y1, float y2, Tally &tally) {
  const LogOfBase base = log_of_base(x);
  for (const float y : {y1, y2}) {
    const float want = library_pow(x, y);
    float fast;
    // The fast path's domain: a positive normal base, |y| <= 64, and a
    // result safely inside the normal floats.
    const bool in_domain = base.fast && std::fabs(y) <= pow_fast_exponent_max &&
                           want >= 0x1.02p-126f && want <= 0x1.fcp127f;
    tally.fast_range += in_domain;
    if (try_pow_as_float(base, y, fast)) {
      if (!same_float(fast, want)) {
        tally.fail(pair_message("shared logarithm", x, y, fast, want));
      }
    } else {
      tally.fallbacks += in_domain;
      const float slow = pow_as_float(base, y);
      if (!same_float(slow, want)) {
        tally.fail(pair_message("shared logarithm via library", x, y, slow, want));
      }
    }
    ++tally.checked;
  }
  const float plain = pow_as_float(x, y1);
  const float want = library_pow(x, y1);
  if (!same_float(plain, want)) {
    tally.fail(pair_message("plain", x, y1, plain, want));
  }
}

constexpr std::uint32_t bits_1e_3 = 0x3A83126Fu;  // 0.001
constexpr std::uint32_t bits_1e5 = 0x47C35000u;   // 100000
constexpr std::uint32_t bits_0_25 = 0x3E800000u;
constexpr std::uint32_t bits_2 = 0x40000000u;
constexpr std::uint32_t bits_64 = 0x42800000u;

// Random pairs drawn by chunk so that the sample does not depend on the
// number of threads.
template <typename Draw>
Tally random_pairs(std::uint64_t pairs, std::uint64_t seed, Draw draw) {
  constexpr std::uint64_t chunk = 1 << 16;
  return sweep(pairs, chunk, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
    SplitMix random{seed ^ (begin * 0x9E3779B97F4A7C15u)};
    for (std::uint64_t i = begin; i < end; ++i) {
      float x, y1, y2;
      draw(random, x, y1, y2);
      check_pair(x, y1, y2, t);
    }
  });
}

TEST(PowAsFloat, RandomPairsOverTheDispersionRanges) {
  // Bases 0.001 .. 1e5 and exponents 0.25 .. 2, uniform in their bits;
  // the exact cases are far apart, so the fallbacks are only the rare
  // approximations near a midpoint.
  const std::uint64_t pairs = 60'000'000;
  const Tally tally = random_pairs(pairs, 1, [](SplitMix &random, float &x, float &y1, float &y2) {
    x = float_of(random.in_range(bits_1e_3, bits_1e5));
    y1 = float_of(random.in_range(bits_0_25, bits_2));
    y2 = float_of(random.in_range(bits_0_25, bits_2));
  });
  report("powers", "pow, x in [1e-3, 1e5], y in [0.25, 2]", tally);
  EXPECT_EQ(tally.checked, 2 * pairs);
  EXPECT_LT(tally.fallback_rate(), 2e-5);
}

TEST(PowAsFloat, RandomPairsOverTheWholeFastRange) {
  // Every positive float as base, exponents of either sign up to 64 in
  // magnitude (uniform in their bits, so most are small), and bases near 1
  // with large exponents, where y log x needs the full precision.
  const std::uint64_t pairs = 20'000'000;
  const Tally wide = random_pairs(pairs, 2, [](SplitMix &random, float &x, float &y1, float &y2) {
    x = float_of(random.in_range(1, 0x7F7FFFFFu));
    y1 = float_of(random.in_range(0, bits_64) | (random.in_range(0, 1) << 31));
    y2 = float_of(random.in_range(0, bits_64) | (random.in_range(0, 1) << 31));
  });
  report("powers", "pow, any positive x, |y| <= 64", wide);
  EXPECT_LT(wide.fallback_rate(), 2e-5);

  const Tally near_one =
      random_pairs(pairs, 3, [](SplitMix &random, float &x, float &y1, float &y2) {
        x = float_of(random.in_range(0x3F000000u, 0x40000000u));  // [0.5, 2]
        y1 = float_of(random.in_range(0x41000000u, bits_64) | (random.in_range(0, 1) << 31));
        y2 = float_of(random.in_range(0x41000000u, bits_64) | (random.in_range(0, 1) << 31));
      });
  report("powers", "pow, x in [0.5, 2], 8 <= |y| <= 64", near_one);
  EXPECT_LT(near_one.fallback_rate(), 2e-5);
}

TEST(PowAsFloat, RandomBitPatterns) {
  // Any pair of floats: negative, zero, subnormal, infinite and NaN
  // arguments, all through the library path.
  const Tally tally =
      random_pairs(5'000'000, 4, [](SplitMix &random, float &x, float &y1, float &y2) {
        const std::uint64_t draw = random.next();
        x = float_of(static_cast<std::uint32_t>(draw));
        y1 = float_of(static_cast<std::uint32_t>(draw >> 32));
        y2 = float_of(static_cast<std::uint32_t>(random.next()));
      });
  report("powers", "pow, random bit patterns", tally);
}

TEST(PowAsFloat, EveryBaseFrom1e_3To1e5) {
  // 0.5 gives exact results (4^0.5), 2 exact results and exact midpoints
  // (4097^2 lies halfway between two floats): those the fast path must
  // leave to the library, about 5e-5 of the bases with few bits.
  const std::uint64_t count = bits_1e5 - bits_1e_3 + 1;
  const Tally tally = sweep(count, 1 << 16, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
    for (std::uint64_t i = begin; i < end; ++i) {
      check_pair(float_of(static_cast<std::uint32_t>(bits_1e_3 + i)), 0.5f, 2.0f, t);
    }
  });
  report("powers", "pow, every x in [1e-3, 1e5], y = 0.5 and 2", tally);
  EXPECT_LT(tally.fallback_rate(), 1e-4);

  // 1 gives the base itself and -1 its reciprocal: every 7th base.
  const Tally unit =
      sweep(count / 7, 1 << 16, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
        for (std::uint64_t i = begin; i < end; ++i) {
          check_pair(float_of(static_cast<std::uint32_t>(bits_1e_3 + 7 * i)), 1.0f, -1.0f, t);
        }
      });
  report("powers", "pow, every 7th x in [1e-3, 1e5], y = 1 and -1", unit);
  EXPECT_LT(unit.fallback_rate(), 2e-5);
}

TEST(PowAsFloat, SpecialPairs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float min_normal = std::numeric_limits<float>::min();
  const float min_subnormal = std::numeric_limits<float>::denorm_min();
  const float max = std::numeric_limits<float>::max();
  const float pairs[][2] = {
      {1.0f, nan},           {nan, 0.0f},           {nan, -0.0f},
      {nan, 1.0f},           {2.0f, nan},  // NaN rules
      {1.0f, inf},           {1.0f, -inf},          {-1.0f, inf},
      {0.5f, inf},           {2.0f, -inf},  // infinite y
      {inf, 0.5f},           {inf, -0.5f},          {-inf, 3.0f},
      {-inf, -3.0f},  // infinite x
      {0.0f, -1.0f},         {-0.0f, -1.0f},        {0.0f, 0.5f},
      {-0.0f, 3.0f},         {0.0f, 0.0f},          {-2.0f, 3.0f},
      {-2.0f, 0.5f},         {-8.0f, -1.0f / 3.0f}, {-1.0f, 1e9f},  // negative x
      {min_subnormal, 0.5f}, {min_subnormal, 1.0f}, {min_normal, 0.5f},
      {min_normal, 1.0f},    {max, 1.0f},           {max, 0.5f},
      {max, 1.0001f},        {max, -1.0f},          {1e5f, 7.7f},
      {1e5f, 7.71f},         {1e-3f, 12.6f},        {1e-3f, 12.7f},  // near overflow, underflow
      {1.0f, 0.0f},          {1.0f, 64.0f},         {3.0f, 0.0f},
      {3.0f, 1.0f},          {3.0f, -0.0f},         {4097.0f, 2.0f},
      {4.0f, 0.5f},          {0.25f, -0.5f},        {10.0f, 3.0f},   // exact and midpoint results
      {2.0f, 64.0f},         {2.0f, 64.00001f},     {2.0f, -64.0f},  // end of the exponent range
      {1.0000001f, 64.0f},   {0.99999994f, -64.0f}, {1.0000001f, 1e6f},
      {1e-3f, 0.5f},         {1e5f, 1.5f},          {30.0f, 0.894f},
      {5000.0f, 0.75f},
  };
  Tally tally;
  for (const auto &p : pairs) {
    check_pair(p[0], p[1], p[1], tally);
  }
  report("powers", "pow, special pairs", tally);
}

// The lane form, SSE2 and AVX2: eight bases per call (two vectors of four
// lanes, or one of eight), two exponents from one logarithm of each, against
// the library for every lane.  Bases from the
// dispersion range, from all positive floats and from all bit patterns
// (zero, negative, subnormal, infinite and NaN lanes among ordinary ones);
// exponents from the dispersion range and up to 64 in magnitude.
TEST(PowAsFloat, LaneForms) {
  using Form = void (*)(const float *, float, float, float *, float *, std::size_t);
  std::vector<std::pair<const char *, Form>> forms = {{"SSE2 lanes", pow_lanes_sse2}};
  if (has_avx2()) {
    forms.push_back({"AVX2 lanes", pow_lanes_avx2});
  }
  const std::uint64_t draws = 4'000'000;
  for (const auto &named_form : forms) {
    const char *what = named_form.first;
    const Form form = named_form.second;
    const Tally tally =
        sweep(draws, 1 << 14, [&](std::uint64_t begin, std::uint64_t end, Tally &t) {
          SplitMix random{0x1A4E5 ^ (begin * 0x9E3779B97F4A7C15u)};
          for (std::uint64_t i = begin; i < end; ++i) {
            float x[8], got1[8], got2[8];
            const bool dispersion = i % 2 == 0;
            for (float &b : x) {
              const std::uint64_t kind = random.in_range(0, 7);
              b = kind == 0   ? float_of(static_cast<std::uint32_t>(random.next()))
                  : kind == 1 ? float_of(random.in_range(1, 0x7F7FFFFFu))
                              : float_of(random.in_range(bits_1e_3, bits_1e5));
            }
            const float y1 =
                dispersion ? float_of(random.in_range(bits_0_25, bits_2))
                           : float_of(random.in_range(0, bits_64) | (random.in_range(0, 1) << 31));
            const float y2 =
                dispersion ? float_of(random.in_range(bits_0_25, bits_2))
                           : float_of(random.in_range(0, bits_64) | (random.in_range(0, 1) << 31));
            form(x, y1, y2, got1, got2, 8);
            for (int lane = 0; lane < 8; ++lane) {
              if (!same_float(got1[lane], library_pow(x[lane], y1))) {
                t.fail(pair_message(what, x[lane], y1, got1[lane], library_pow(x[lane], y1)));
              }
              if (!same_float(got2[lane], library_pow(x[lane], y2))) {
                t.fail(pair_message(what, x[lane], y2, got2[lane], library_pow(x[lane], y2)));
              }
            }
            t.checked += 16;
          }
        });
    report("powers", what, tally);
    EXPECT_EQ(tally.checked, 16 * draws);
  }
}

}  // namespace
}  // namespace vornel::test
