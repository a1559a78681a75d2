// libFuzzer target: arbitrary bytes become a whole argument block, and the
// entry point must return without a crash, a sanitizer report or a hang.
//
// The bytes are read in one of two modes.  "Wild" takes every float as raw
// bits (NaN, infinities, subnormals and extremes included).  "Plausible"
// maps 16-bit values onto the ranges of real studies, where the long image
// series of small mixing heights live.  The work of a call is bounded, but an
// element whose image series closes is summed in full, which may take up to
// 2^24 image pairs (seconds per element) when the mixing height is tiny
// against the spreads and heights.  So that each input stays fast, wild mode
// draws the mixing height from values whose image series are short (unlimited,
// zero, not a number, infinite) and plausible mode keeps it at 1 m or more;
// the tests of inputs outside the domain cover tiny mixing heights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "vornel.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  float raw_float() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A value in [low, high] from 16 bits.
  float in_range(float low, float high) { return low + (high - low) * (u16() / 65535.0f); }

 private:
  const uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

float wild_mixing_height(Bytes &in) {
  const float inf = std::numeric_limits<float>::infinity();
  switch (in.byte() % 7) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return std::numeric_limits<float>::quiet_NaN();
    case 3:
      return inf;
    case 4:
      return -inf;
    case 5:
      return std::copysign(1000.0f + std::fabs(in.raw_float()), 1.0f);
    default:
      return in.in_range(1000.0f, 1e6f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  const uint8_t mode = in.byte();
  const bool wild = mode & 1;
  // Counts from -1 to 4: small, and sometimes zero or below.
  const int32_t receptor_count = static_cast<int32_t>(in.byte() % 6) - 1;
  const int32_t link_count = static_cast<int32_t>(in.byte() % 5) - 1;
  const std::size_t n_r = receptor_count > 0 ? receptor_count : 0;
  const std::size_t n_l = link_count > 0 ? link_count : 0;

  const auto value = [&](float low, float high) {
    return wild ? in.raw_float() : in.in_range(low, high);
  };
  std::vector<float> rx(n_r), ry(n_r), rz(n_r);
  for (std::size_t j = 0; j < n_r; ++j)
    rx[j] = value(-2000, 2000), ry[j] = value(-2000, 2000), rz[j] = value(-5, 30);
  std::vector<float> x1(n_l), y1(n_l), x2(n_l), y2(n_l), width(n_l), height(n_l), traffic(n_l),
      factor(n_l);
  std::vector<int32_t> type(n_l);
  for (std::size_t i = 0; i < n_l; ++i) {
    x1[i] = value(-2000, 2000), y1[i] = value(-2000, 2000);
    x2[i] = value(-2000, 2000), y2[i] = value(-2000, 2000);
    width[i] = value(-5, 60), height[i] = value(-12, 12);
    traffic[i] = value(0, 8000), factor[i] = value(0, 50);
    type[i] = static_cast<int8_t>(in.byte()) % 7;
  }
  const float wind_speed = value(0, 15);
  float wind_bearing = value(-400, 800);
  int32_t stability_class = static_cast<int8_t>(in.byte());
  const float mixing_height = wild ? wild_mixing_height(in) : in.in_range(1, 2000);
  const float averaging_time = value(0, 1440);
  const float roughness = value(0, 400);
  const float settling = value(-0.05f, 0.05f);
  const float deposition = value(-0.05f, 0.05f);
  std::vector<float> concentration(n_r * n_l);
  for (float &c : concentration) c = value(-1e3f, 1e3f);

  vornel_matrix_(&receptor_count, rx.data(), ry.data(), rz.data(), &link_count, x1.data(),
                 y1.data(), x2.data(), y2.data(), width.data(), height.data(), type.data(),
                 traffic.data(), factor.data(), &wind_speed, &wind_bearing, &stability_class,
                 &mixing_height, &averaging_time, &roughness, &settling, &deposition,
                 concentration.data());
  return 0;
}
