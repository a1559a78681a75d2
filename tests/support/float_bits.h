// Bit-exact comparison of floats in tests: signed zeros and NaNs count.
#ifndef VORNEL_TESTS_FLOAT_BITS_H
#define VORNEL_TESTS_FLOAT_BITS_H

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace vornel::testing {

inline uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }
inline uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

inline std::string show(float x) {
  char text[64];
  // Nine significant digits tell any two finite floats apart; the pattern also separates NaNs.
  std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(x), bits(x));
  return text;
}
inline std::string show(double x) {
  char text[64];
  // The cast matches %llX, since uint64_t may be unsigned long.
  std::snprintf(text, sizeof text, "%.17g (0x%016llX)", x,
                static_cast<unsigned long long>(bits(x)));
  return text;
}

// Both arguments must deduce one T, so a float checked against the double literal 1.0 does not
// compile; write 1.0f.
template <class T>
::testing::AssertionResult same_bits(T actual, T expected) {
  if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(actual) << ", want " << show(expected);
}

}  // namespace vornel::testing

#define EXPECT_BITS(actual, expected) \
  EXPECT_TRUE(::vornel::testing::same_bits((actual), (expected)))

#endif
