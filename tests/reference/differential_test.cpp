// Differential test: the library against the plain form, bit for bit.
//
// Random calls (random networks, receptors near, far and exactly on the link
// lines, every link type and a few codes outside 1..4, heights across the
// depressed threshold, every class and some above 6, mixing heights across
// the unlimited threshold, deposition and settling on and off, winds across,
// oblique to and exactly along the links, matrices that start non-zero or
// with cells of -0 and NaN) and a
// smaller share of calls outside the defined domain.  Every cell, the
// rewritten wind_bearing and stability_class must carry the same bits, and
// the library must leave its read-only arguments untouched.
//
// Environment: VORNEL_DIFF_SEED overrides the seed; VORNEL_DIFF_CASE=n runs
// case n of each family alone (each case has its own generator, so a failing
// case replays by itself); VORNEL_DIFF_SCALE multiplies the number of calls.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plain_form.h"
#include "support/call.h"
#include "support/float_bits.h"
#include "vornel.h"

namespace {

using vornel::testing::Arguments;
using vornel::testing::bits;
using vornel::testing::invoke;

// A fixed default makes a run without VORNEL_DIFF_SEED produce the same cases each time.
constexpr uint64_t default_seed = 0x5EED0F0A11C0FFEEull;

// An unset and an empty variable both give the fallback. Base 0 lets strtoull read decimal, 0x hex
// and leading-0 octal, so the hex seed printed by run_family can be passed back as it stands.
uint64_t env_u64(const char *name, uint64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

double env_double(const char *name, double fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtod(text, nullptr);
}

// SplitMix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // The state steps by an odd constant, so it visits all 2^64 values before it repeats; the shifts
  // and multiplications then scramble it. The arithmetic is unsigned, where wrap-around is well
  // defined.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, which a double holds exactly, and scales them into [0, 1). For example,
  // next() == 2^63 becomes 2^52 * 2^-53 = 0.5.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Computed in double and rounded once to float, so the result can land on hi itself although
  // unit() stays below 1.
  float uniform(double lo, double hi) { return static_cast<float>(lo + (hi - lo) * unit()); }
  int32_t integer(int32_t lo, int32_t hi) {  // inclusive
    // Needs hi >= lo: with hi == lo - 1 the span is 0 and the modulo divides by zero. For
    // integer(-3, 0) the span is 4, and remainders 0 to 3 give -3 to 0.
    return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool chance(double p) { return unit() < p; }
  template <typename T, size_t N>
  T pick(const T (&items)[N]) {
    // Entries are equally likely, so a value listed twice in a table is drawn twice as often.
    return items[next() % N];
  }

 private:
  // The whole state of the generator: the draws of a case follow from its seed alone.
  uint64_t state_;
};

// Hex notation shows a finite float exactly, so neighbouring values stay distinct in a report. It
// does not identify a NaN's payload, which is why compare() prints the raw bits of a cell as well.
std::string hexf(float x) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", static_cast<double>(x));
  return buf;
}

// Prints at most n values and stops at the end of the vector, so a count larger than the vector
// does not read past it.
std::string float_array(const char *name, const std::vector<float> &v, size_t n) {
  std::string text = std::string("  ") + name + " = {";
  for (size_t k = 0; k < n && k < v.size(); ++k) {
    text += (k ? ", " : "") + hexf(v[k]);
  }
  return text + "}\n";
}

// The call in full, floats as C99 hex, so that it can be replayed.
std::string describe(const Arguments &c) {
  // Negative counts become 0 here, since converting them to size_t would give a huge loop bound.
  // The count lines below still print the value as given.
  size_t nr = c.receptor_count > 0 ? static_cast<size_t>(c.receptor_count) : 0;
  size_t nl = c.link_count > 0 ? static_cast<size_t>(c.link_count) : 0;
  std::string text;
  char buf[128];
  std::snprintf(buf, sizeof buf, "  receptor_count = %" PRId32 "\n", c.receptor_count);
  text += buf;
  text += float_array("receptor_x", c.receptor_x, nr);
  text += float_array("receptor_y", c.receptor_y, nr);
  text += float_array("receptor_z", c.receptor_z, nr);
  std::snprintf(buf, sizeof buf, "  link_count = %" PRId32 "\n", c.link_count);
  text += buf;
  text += float_array("link_x1", c.link_x1, nl);
  text += float_array("link_y1", c.link_y1, nl);
  text += float_array("link_x2", c.link_x2, nl);
  text += float_array("link_y2", c.link_y2, nl);
  text += float_array("link_width", c.link_width, nl);
  text += float_array("link_height", c.link_height, nl);
  text += "  link_type = {";
  // Unlike float_array, this loop has no size check: link_type must hold at least link_count
  // entries.
  for (size_t k = 0; k < nl; ++k) {
    text += (k ? ", " : "") + std::to_string(c.link_type[k]);
  }
  text += "}\n";
  text += float_array("link_traffic", c.link_traffic, nl);
  text += float_array("link_emission_factor", c.link_emission_factor, nl);
  auto scalar = [&](const char *name, float v) {
    text += std::string("  ") + name + " = " + hexf(v) + "\n";
  };
  scalar("wind_speed", c.wind_speed);
  scalar("wind_bearing", c.wind_bearing);
  text += "  stability_class = " + std::to_string(c.stability_class) + "\n";
  scalar("mixing_height", c.mixing_height);
  scalar("averaging_time", c.averaging_time);
  scalar("surface_roughness", c.surface_roughness);
  scalar("settling_velocity", c.settling_velocity);
  scalar("deposition_velocity", c.deposition_velocity);
  // The starting matrix is part of the call, because some families begin with non-zero, -0 or NaN
  // cells and the outcome depends on them.
  text += float_array("concentration (on entry)", c.concentration, c.cells());
  return text;
}

// ------------------------------------------------------------ generation

const float height_choices[] = {0.0f,  0.0f,        5.0f,        -5.0f, -10.0f,
                                -1.5f, -1.5000001f, -1.4999999f, 2.0f,  -3.0f};
// Codes 1 to 4 appear twice and the three others once, so 3 draws in 11 fall outside the range.
const int32_t type_choices[] = {1, 2, 3, 4, 1, 2, 3, 4, 0, 5, -1};
const int32_t class_choices[] = {1, 2, 3, 4, 5, 6, 7, 12};

// The end points of a new link, either end first.
void add_link_ends(Rng &rng, Arguments &c, float x1, float y1, float x2, float y2) {
  // Both coordinates swap together, so the segment stays the same and only its direction is
  // reversed.
  if (rng.chance(0.5)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  c.link_x1.push_back(x1);
  c.link_y1.push_back(y1);
  c.link_x2.push_back(x2);
  c.link_y2.push_back(y2);
}

// Appends one entry to each link vector, which keeps them equally long. It leaves link_count to
// the caller.
void add_link(Rng &rng, Arguments &c) {
  float cx = rng.uniform(-600, 600), cy = rng.uniform(-600, 600);
  // The second chance is drawn only when the first fails: about 15% of links are short, 17% (0.85
  // * 0.2) long and 68% in between.
  float length = rng.chance(0.15)  ? rng.uniform(1, 20)
                 : rng.chance(0.2) ? rng.uniform(800, 3000)
                                   : rng.uniform(20, 800);
  float x1, y1, x2, y2;
  // Values 3 to 5 reach the default, so half of the links are oblique.
  switch (rng.integer(0, 5)) {
    case 0:  // along y
      x1 = x2 = cx;
      y1 = cy - length * 0.5f;
      y2 = cy + length * 0.5f;
      break;
    case 1:  // along x
      y1 = y2 = cy;
      x1 = cx - length * 0.5f;
      x2 = cx + length * 0.5f;
      break;
    case 2:  // diagonal, dx == dy
      // Here length is the extent along each axis, so a value of 100 gives a link about 141 long.
      x1 = cx;
      y1 = cy;
      x2 = cx + length;
      y2 = cy + length;
      break;
    default: {  // oblique
      double a = rng.unit() * 6.283185307179586;
      x1 = cx;
      y1 = cy;
      x2 = static_cast<float>(cx + length * std::cos(a));
      y2 = static_cast<float>(cy + length * std::sin(a));
    }
  }
  add_link_ends(rng, c, x1, y1, x2, y2);
  c.link_width.push_back(rng.chance(0.1)    ? rng.uniform(0.5, 3)
                         : rng.chance(0.05) ? rng.uniform(100, 300)
                                            : rng.uniform(6, 60));
  // About a third of the heights come from a continuous range; the rest come from the table, which
  // holds -1.5 and values just on either side of it.
  c.link_height.push_back(rng.chance(0.3) ? rng.uniform(-12, 12) : rng.pick(height_choices));
  c.link_type.push_back(rng.pick(type_choices));
  c.link_traffic.push_back(rng.uniform(100, 12000));
  c.link_emission_factor.push_back(rng.uniform(0.5, 60));
}

// Places one receptor relative to a randomly chosen link, so at least one link must already be in
// the vectors and link_count must match them; with no links the index draw would divide by zero.
void add_receptor(Rng &rng, Arguments &c) {
  size_t i = static_cast<size_t>(rng.integer(0, c.link_count - 1));
  float x1 = c.link_x1[i], y1 = c.link_y1[i], x2 = c.link_x2[i], y2 = c.link_y2[i];
  float hw = c.link_width[i] * 0.5f;
  float h = std::fabs(c.link_height[i]);
  float x, y;
  // Kinds 0 to 3 take 40% of the draws, 4 to 7 take 10% each, and 8 and 9 share the last 20%.
  int kind = rng.integer(0, 9);
  if (kind <= 3) {  // near the link, either side, beyond the ends too
    // t is the fraction of the way from the first end to the second; values below 0 or above 1 lie
    // beyond the ends.
    double t = -0.2 + 1.4 * rng.unit();
    double off = rng.uniform(-80, 80);
    double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
    // Moves t along the link, then off along its unit normal (-dy, dx) / len. For a link from (0,
    // 0) to (100, 0), t = 0.5 and off = 10 give (50, 10). The link must have a non-zero length.
    x = static_cast<float>(x1 + t * dx - off * dy / len);
    y = static_cast<float>(y1 + t * dy + off * dx / len);
  } else if (kind == 4) {  // exactly on the line of an axis-aligned link
    double t = -0.3 + 1.6 * rng.unit();
    // A coordinate shared by both ends is copied unchanged, so the receptor is on the line bit for
    // bit. On an oblique link both coordinates are rounded and the point is only close to the
    // line.
    x = (x1 == x2) ? x1 : static_cast<float>(x1 + t * (x2 - x1));
    y = (y1 == y2) ? y1 : static_cast<float>(y1 + t * (y2 - y1));
  } else if (kind == 5) {  // an end point, or the mid-point
    int which = rng.integer(0, 2);
    x = which == 0 ? x1 : which == 1 ? x2 : (x1 + x2) * 0.5f;
    y = which == 0 ? y1 : which == 1 ? y2 : (y1 + y2) * 0.5f;
  } else if (kind == 6) {  // at a threshold distance from an along-y link
    // With a width of 10 and a height of 5 or -5, hw is 5 and h is 5, so the first three distances
    // are 5, 15 and 20. The random sign below picks the side.
    const float offsets[] = {hw, hw + (h + h), hw + 3.0f * h, 0.0f, 1.0f};
    float off = rng.pick(offsets) * (rng.chance(0.5) ? 1.0f : -1.0f);
    x = x1 + off;
    // The ends may have been swapped, so the lower and upper y are sorted out here.
    y = rng.uniform(std::fmin(y1, y2), std::fmax(y1, y2));
  } else if (kind == 7) {  // integer grid
    x = static_cast<float>(rng.integer(-700, 700));
    y = static_cast<float>(rng.integer(-700, 700));
  } else {  // far
    x = rng.uniform(-2500, 2500);
    y = rng.uniform(-2500, 2500);
  }
  c.receptor_x.push_back(x);
  c.receptor_y.push_back(y);
  const float z_choices[] = {0.0f, 1.8f, 1.8f, 3.0f, 10.0f, 30.0f};
  c.receptor_z.push_back(rng.chance(0.3) ? rng.uniform(0, 15) : rng.pick(z_choices));
}

// Reads the links for the case that follows one of them, so it must run after they have been
// added.
float pick_wind_bearing(Rng &rng, const Arguments &c) {
  switch (rng.integer(0, 7)) {
    case 0: {  // exact quarter (along or across axis-aligned links)
      // 0 and 360 are the same direction with different bits, so both are tried.
      const float q[] = {0.0f, 90.0f, 180.0f, 270.0f, 360.0f};
      return rng.pick(q);
    }
    case 1: {  // growth-factor boundaries against an eastward link
      // These lie 20, 50 and 70 degrees on either side of 270.
      const float b[] = {290.0f, 320.0f, 340.0f, 250.0f, 220.0f, 200.0f};
      return rng.pick(b);
    }
    case 2:
      return static_cast<float>(45 * rng.integer(0, 7));
    case 3: {  // along one of the links, as nearly as a float allows
      size_t i = static_cast<size_t>(rng.integer(0, c.link_count - 1));
      // atan2 takes the x difference first, which gives a bearing clockwise from +y instead of an
      // angle from +x. For dx = 100, dy = 0 the result is 90; for dx = -100 it is -90, which the
      // next line turns into 270.
      double b =
          std::atan2(c.link_x2[i] - c.link_x1[i], c.link_y2[i] - c.link_y1[i]) * 57.29577951308232;
      return static_cast<float>(b < 0 ? b + 360 : b);
    }
    case 4: {  // outside [0, 360)
      const float odd[] = {540.0f, -180.0f, -200.0f, 900.0f, 179.99998f, 359.9f};
      return rng.pick(odd);
    }
    default:
      return rng.uniform(0, 360);
  }
}

float pick_mixing_height(Rng &rng) {
  switch (rng.integer(0, 7)) {
    case 0:
      return 1000.0f;
    case 1:
      // The largest float below 1000, so the threshold is tried from just beneath as well as
      // exactly on it.
      return std::nextafter(1000.0f, 0.0f);
    case 2:
      return 300.0f;
    case 3:
      return rng.uniform(5, 50);
    case 4:
      return rng.uniform(50, 999);
    case 5:
      return 5000.0f;
    case 6:
      return -300.0f;  // same images as 300 in another order
    default:
      return 1000.0f;
  }
}

void pick_velocities(Rng &rng, Arguments &c) {
  switch (rng.integer(0, 5)) {
    case 0:
    case 1:
      c.settling_velocity = 0;
      c.deposition_velocity = 0;
      break;
    case 2:  // net deposition exactly 0, settling on
      c.settling_velocity = rng.uniform(0.001, 0.05);
      // Halving a float of this size only lowers its exponent and loses no bits, so deposition
      // minus half the settling velocity cancels to exactly 0. Two independent draws would hardly
      // ever do so.
      c.deposition_velocity = c.settling_velocity * 0.5f;
      break;
    case 3:  // net deposition negative
      // Deposition is at most 0.01 while half the settling velocity is at least 0.015, so their
      // difference stays below 0.
      c.deposition_velocity = rng.uniform(0, 0.01);
      c.settling_velocity = rng.uniform(0.03, 0.08);
      break;
    case 4:  // deposition only
      c.settling_velocity = 0;
      c.deposition_velocity = rng.uniform(0.001, 0.1);
      break;
    default:
      c.settling_velocity = rng.uniform(0, 0.05);
      c.deposition_velocity = rng.uniform(0, 0.1);
  }
}

// The order of steps matters: receptors and wind bearing read the links, and the matrix can be
// sized only when both counts are set. The order of draws matters too, since adding or moving one
// changes every later value and the call that a given case number stands for.
Arguments random_call(Rng &rng) {
  Arguments c;
  c.link_count = rng.integer(1, 5);
  for (int32_t i = 0; i < c.link_count; ++i) add_link(rng, c);
  c.receptor_count = rng.integer(1, 40);
  for (int32_t j = 0; j < c.receptor_count; ++j) add_receptor(rng, c);
  c.wind_speed = rng.chance(0.2) ? rng.uniform(0.5, 1.5) : rng.uniform(1, 10);
  c.wind_bearing = pick_wind_bearing(rng, c);
  c.stability_class = rng.pick(class_choices);
  c.mixing_height = pick_mixing_height(rng);
  c.averaging_time = rng.chance(0.3) ? 60.0f : rng.uniform(1, 120);
  c.surface_roughness = rng.chance(0.3) ? 10.0f : rng.uniform(1, 300);
  pick_velocities(rng, c);
  c.concentration.assign(c.cells(), 0.0f);
  // About 30% of calls start from positive values, 14% (0.7 * 0.2) from the special values below,
  // and the rest from +0.
  if (rng.chance(0.3)) {
    for (float &cell : c.concentration) cell = rng.uniform(0, 5000);
  } else if (rng.chance(0.2)) {
    // Cells whose bits an addition of +0 or -0 would change (-0, a
    // signalling NaN) beside cells it would not.
    const float starts[] = {-0.0f,
                            0.0f,
                            1.5f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::signaling_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (float &cell : c.concentration) cell = rng.pick(starts);
  }
  return c;
}

// Winds exactly along or across axis-aligned links: the longest series
// (growth 1.1) and the exact parallel case of the geometry.
Arguments along_road_call(Rng &rng) {
  Arguments c;
  c.link_count = rng.integer(1, 3);
  for (int32_t i = 0; i < c.link_count; ++i) {
    add_link(rng, c);
    // add_link may return any orientation, so one coordinate of the second end is overwritten to
    // make the link axis-aligned.
    if (rng.chance(0.5)) {
      c.link_x2[i] = c.link_x1[i];
    } else {
      c.link_y2[i] = c.link_y1[i];
    }
    // Flattening a link along the axis it already followed collapses it to a point: (0, -50) to
    // (0, 50) becomes (0, -50) twice. The second end is then moved 100 up, since add_receptor
    // divides by the link length.
    if (c.link_x1[i] == c.link_x2[i] && c.link_y1[i] == c.link_y2[i]) {
      c.link_y2[i] = c.link_y1[i] + 100.0f;
    }
  }
  c.receptor_count = rng.integer(1, 30);
  // Receptors come after the flattening, so they are placed against the final links.
  for (int32_t j = 0; j < c.receptor_count; ++j) add_receptor(rng, c);
  const float quarters[] = {0.0f, 90.0f, 180.0f, 270.0f};
  c.wind_bearing = rng.pick(quarters);
  c.wind_speed = rng.uniform(0.5, 6);
  c.stability_class = rng.pick(class_choices);
  c.mixing_height = rng.chance(0.5) ? rng.uniform(5, 60) : pick_mixing_height(rng);
  c.averaging_time = rng.uniform(1, 120);
  c.surface_roughness = rng.uniform(1, 300);
  pick_velocities(rng, c);
  c.concentration.assign(c.cells(), 0.0f);
  if (rng.chance(0.3)) {
    for (float &cell : c.concentration) cell = rng.uniform(-10, 5000);
  }
  return c;
}

// Axis-aligned links, receptors and widths on a 5 m lattice, heights in
// whole metres and winds in steps of 15 degrees: along-link ends, element
// ends and threshold distances then meet exactly, as in the worked series.
Arguments lattice_call(Rng &rng) {
  Arguments c;
  c.link_count = rng.integer(1, 4);
  const float widths[] = {5.0f, 10.0f, 10.0f, 20.0f, 30.0f, 2.0f};
  const float heights[] = {0.0f, 0.0f, 5.0f, 2.0f, -1.5f, -2.0f, -5.0f, -6.0f};
  for (int32_t i = 0; i < c.link_count; ++i) {
    // Small whole multiples of 5 are exact in float, and so are their sums here, so coincidences
    // are not blurred by rounding.
    float a = 5.0f * rng.integer(-40, 40), b = 5.0f * rng.integer(-40, 40);
    float length = 5.0f * rng.integer(1, 60);
    bool along_y = rng.chance(0.5);
    float x1 = a, y1 = b;
    // Only one coordinate moves. With a = 10, b = -5, length = 25 and along_y set, the link runs
    // from (10, -5) to (10, 20).
    float x2 = along_y ? a : a + length, y2 = along_y ? b + length : b;
    add_link_ends(rng, c, x1, y1, x2, y2);
    c.link_width.push_back(rng.pick(widths));
    c.link_height.push_back(rng.pick(heights));
    c.link_type.push_back(rng.pick(type_choices));
    c.link_traffic.push_back(static_cast<float>(rng.integer(100, 10000)));
    c.link_emission_factor.push_back(static_cast<float>(rng.integer(1, 50)));
  }
  c.receptor_count = rng.integer(1, 30);
  for (int32_t j = 0; j < c.receptor_count; ++j) {
    c.receptor_x.push_back(5.0f * rng.integer(-50, 50));
    c.receptor_y.push_back(5.0f * rng.integer(-50, 50));
    const float z[] = {0.0f, 1.8f, 3.0f, 5.0f};
    c.receptor_z.push_back(rng.pick(z));
  }
  c.wind_speed = static_cast<float>(rng.integer(1, 6));
  c.wind_bearing = 15.0f * rng.integer(0, 23);
  c.stability_class = rng.pick(class_choices);
  c.mixing_height = pick_mixing_height(rng);
  c.averaging_time = rng.chance(0.5) ? 60.0f : 30.0f;
  c.surface_roughness = rng.chance(0.5) ? 10.0f : 3.0f;
  pick_velocities(rng, c);
  c.concentration.assign(c.cells(), 0.0f);
  return c;
}

// One perturbation outside the defined domain, on a random call.
Arguments out_of_domain_call(Rng &rng) {
  // The base call is complete before anything is changed, so its receptors were placed against
  // ordinary links, and with counts of at least 1 both indices below are valid.
  Arguments c = random_call(rng);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  size_t i = static_cast<size_t>(rng.integer(0, c.link_count - 1));
  size_t j = static_cast<size_t>(rng.integer(0, c.receptor_count - 1));
  switch (rng.integer(0, 17)) {
    case 0:
      c.stability_class = rng.integer(-5, 0);
      break;
    case 1:
      c.mixing_height = rng.chance(0.5) ? 0.0f : -0.0f;
      break;
    case 2:
      c.mixing_height = nan;
      break;
    case 3:
      // 1e-9 is a small normal float, while 1e-40 is below the smallest normal one and so is
      // subnormal.
      c.mixing_height = rng.chance(0.5) ? 1e-9f : 1e-40f;
      break;
    case 4:
      c.link_width[i] = rng.chance(0.5) ? 0.0f : -c.link_width[i];
      break;
    case 5:
      c.link_width[i] = nan;
      break;
    case 6:  // coincident end points
      c.link_x2[i] = c.link_x1[i];
      c.link_y2[i] = c.link_y1[i];
      break;
    case 7:  // x-extent whose squares underflow
      // x1 is moved to 0 first, because adding 2^-75 to a coordinate of ordinary size would be
      // rounded away. The ends then differ, yet in float the square, 2^-150, rounds to 0.
      c.link_x2[i] = c.link_x1[i] = 0.0f;
      c.link_x2[i] = std::ldexp(1.0f, -75);
      c.link_y2[i] = c.link_y1[i];
      break;
    case 8:
      c.link_x1[i] = rng.chance(0.5) ? nan : inf;
      break;
    case 9:
      c.link_y2[i] = -inf;
      break;
    case 10:
      c.receptor_x[j] = nan;
      break;
    case 11:
      c.receptor_z[j] = inf;
      break;
    case 12:
      c.wind_bearing = nan;
      break;
    case 13:
      c.wind_speed = rng.chance(0.5) ? 0.0f : nan;
      break;
    case 14:
      c.averaging_time = 0.0f;
      break;
    case 15:
      c.link_height[i] = nan;
      break;
    case 16:
      c.mixing_height = -inf;
      break;
    default:
      c.mixing_height = inf;
      break;
  }
  // Replaces any starting values from random_call, so these calls begin from +0.
  c.concentration.assign(c.cells(), 0.0f);
  return c;
}

// Calls with counts of zero or below: only the bearing and class change.
Arguments count_edge_call(Rng &rng) {
  // Only a count changes; the coordinate vectors keep their entries, and same_inputs still checks
  // them in full.
  Arguments c = random_call(rng);
  if (rng.chance(0.5)) {
    c.receptor_count = rng.integer(-3, 0);
  } else {
    c.link_count = rng.integer(-3, 0);
  }
  c.concentration.assign(c.cells(), 0.0f);
  return c;
}

// ------------------------------------------------------------ comparison

bool same_vector_bits(const std::vector<float> &a, const std::vector<float> &b) {
  // Compares bits because == would treat a NaN as different from itself and -0 as equal to +0.
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (bits(a[k]) != bits(b[k])) return false;
  }
  return true;
}

// wind_bearing, stability_class and concentration are left out: the call may rewrite them, and
// compare() checks them against the plain form instead.
bool same_inputs(const Arguments &a, const Arguments &b) {
  return a.receptor_count == b.receptor_count && same_vector_bits(a.receptor_x, b.receptor_x) &&
         same_vector_bits(a.receptor_y, b.receptor_y) &&
         same_vector_bits(a.receptor_z, b.receptor_z) && a.link_count == b.link_count &&
         same_vector_bits(a.link_x1, b.link_x1) && same_vector_bits(a.link_y1, b.link_y1) &&
         same_vector_bits(a.link_x2, b.link_x2) && same_vector_bits(a.link_y2, b.link_y2) &&
         same_vector_bits(a.link_width, b.link_width) &&
         same_vector_bits(a.link_height, b.link_height) && a.link_type == b.link_type &&
         same_vector_bits(a.link_traffic, b.link_traffic) &&
         same_vector_bits(a.link_emission_factor, b.link_emission_factor) &&
         bits(a.wind_speed) == bits(b.wind_speed) &&
         bits(a.mixing_height) == bits(b.mixing_height) &&
         bits(a.averaging_time) == bits(b.averaging_time) &&
         bits(a.surface_roughness) == bits(b.surface_roughness) &&
         bits(a.settling_velocity) == bits(b.settling_velocity) &&
         bits(a.deposition_velocity) == bits(b.deposition_velocity);
}

// Runs both forms on copies of `given`; returns an empty string when they
// agree, else the call and its differences.
std::string compare(const Arguments &given, uint64_t *pairs) {
  // Each form gets its own copy because both write their results into the arguments; given stays
  // as it was for the report.
  Arguments plain = given;
  Arguments library = given;
  plain.pad();
  library.pad();
  // Taken after pad() and before the call, so whatever pad() does to library is in both objects
  // and only a write by the call can make them differ.
  Arguments untouched = library;
  invoke(plain_vornel_matrix, plain);
  invoke(vornel_matrix_, library);
  if (given.receptor_count > 0 && given.link_count > 0) {
    *pairs += static_cast<uint64_t>(given.receptor_count) * static_cast<uint64_t>(given.link_count);
  }

  std::string diff;
  char buf[160];
  if (bits(plain.wind_bearing) != bits(library.wind_bearing)) {
    std::snprintf(buf, sizeof buf, "  wind_bearing: library %s, plain %s\n",
                  hexf(library.wind_bearing).c_str(), hexf(plain.wind_bearing).c_str());
    diff += buf;
  }
  if (plain.stability_class != library.stability_class) {
    std::snprintf(buf, sizeof buf, "  stability_class: library %d, plain %d\n",
                  library.stability_class, plain.stability_class);
    diff += buf;
  }
  if (!same_inputs(untouched, library)) {
    diff += "  the library wrote a read-only argument\n";
  }
  const size_t cells = given.cells();
  // Receptors vary fastest in the matrix. With 4 receptors, cell 6 is reported as receptor 6 % 4 +
  // 1 = 3 and link 6 / 4 + 1 = 2, both counted from 1.
  const size_t stride = given.receptor_count > 0 ? given.receptor_count : 0;
  int shown = 0;
  size_t differing = 0;
  for (size_t k = 0; k < cells; ++k) {
    if (bits(plain.concentration[k]) == bits(library.concentration[k])) continue;
    ++differing;
    // Only the first 12 differing cells are listed; the total below counts them all.
    if (shown++ < 12) {
      std::snprintf(buf, sizeof buf,
                    "  cell %zu (receptor %zu, link %zu): library %s (%08X), "
                    "plain %s (%08X)\n",
                    k, k % stride + 1, k / stride + 1, hexf(library.concentration[k]).c_str(),
                    bits(library.concentration[k]), hexf(plain.concentration[k]).c_str(),
                    bits(plain.concentration[k]));
      diff += buf;
    }
  }
  if (differing > 0) {
    diff += "  " + std::to_string(differing) + " of " + std::to_string(cells) + " cells differ\n";
  }
  if (diff.empty()) return diff;
  return "call:\n" + describe(given) + "differences:\n" + diff;
}

// Runs `count` cases of one family, each from its own generator.
void run_family(const char *family, uint64_t family_tag, int count, Arguments (*make)(Rng &)) {
  const uint64_t seed = env_u64("VORNEL_DIFF_SEED", default_seed);
  const double scale = env_double("VORNEL_DIFF_SCALE", 1.0);
  const char *only = std::getenv("VORNEL_DIFF_CASE");
  int first = 0;
  // The scaled count is cut to a whole number, so 100 calls at a scale of 0.015 run once.
  int last = static_cast<int>(count * scale);
  // A chosen case replaces the whole range, so the scale no longer matters and the number may lie
  // beyond the usual count.
  if (only != nullptr && *only != '\0') {
    first = std::atoi(only);
    last = first + 1;
  }
  uint64_t pairs = 0;
  int failures = 0;
  for (int n = first; n < last; ++n) {
    // The generator depends only on the seed, the family tag and n, not on the cases before it.
    // Case 17 run alone therefore draws the same call as in a full run.
    Rng rng(seed ^ (family_tag * 0x9E3779B97F4A7C15ull) ^
            (static_cast<uint64_t>(n) * 0xD1B54A32D192ED03ull));
    const Arguments call = make(rng);
    std::string diff = compare(call, &pairs);
    if (!diff.empty()) {
      ++failures;
      // Only the first three failures are printed in full; later ones are still counted and appear
      // in the total below.
      if (failures <= 3) {
        // std::hex stays in force on the stream, so std::dec is needed before the case number,
        // which atoi reads back as decimal.
        ADD_FAILURE() << family << " case " << n << " (VORNEL_DIFF_SEED=0x" << std::hex << seed
                      << std::dec << " VORNEL_DIFF_CASE=" << n << ")\n"
                      << diff;
      }
    }
  }
  EXPECT_EQ(0, failures) << family << ": " << failures << " of " << (last - first)
                         << " calls differ";
  // Printed on success too, so the log records the seed and how many calls and pairs were covered.
  std::printf("%s: %d calls, %" PRIu64 " receptor-link pairs, seed 0x%" PRIx64 "\n", family,
              last - first, pairs, seed);
}

// The tag must differ from those of the other families, or two of them would draw from identical
// generators. Changing it changes all the calls of the family.
TEST(Differential, RandomNetworks) { run_family("random networks", 1, 20000, random_call); }

TEST(Differential, WindAlongTheRoads) {
  run_family("wind along the roads", 4, 3000, along_road_call);
}

TEST(Differential, LatticeCoincidences) {
  run_family("lattice coincidences", 5, 8000, lattice_call);
}

TEST(Differential, OutsideTheDomain) {
  run_family("outside the domain", 2, 3000, out_of_domain_call);
}

TEST(Differential, CountsOfZeroOrBelow) {
  run_family("counts of zero or below", 3, 100, count_edge_call);
}

}  // namespace
