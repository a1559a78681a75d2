// Tests of the plain form against worked examples of the method, through the
// whole call and through the exposed steps.  Floats are compared by bits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plain_form.h"
#include "support/call.h"
#include "support/effective_receptor_height.h"
#include "support/float_bits.h"

namespace {

using namespace vornel_plain;
using vornel::testing::bits;
using vornel::testing::show;

// ---------------------------------------------------------------- whole call

using vornel::testing::base_case;
using vornel::testing::base_case_cells;
using vornel::testing::base_case_variations;
using vornel::testing::BaseCaseVariation;
using vornel::testing::Call;
using vornel::testing::effective_height_cases;
using vornel::testing::EffectiveHeightCase;
using vornel::testing::Link;

// Runs the call through the plain form; returns the number of elements it
// evaluated.
uint64_t run_plain(Call &call) {
  // The generic lambda passes on whatever arguments call.run supplies and appends the counter's
  // address as the last one, which is where plain_vornel_matrix_counted expects it.
  uint64_t evaluated = 0;
  call.run(
      static_cast<int32_t>(call.receptors.size()), static_cast<int32_t>(call.links.size()),
      [&evaluated](auto... arguments) { plain_vornel_matrix_counted(arguments..., &evaluated); });
  return evaluated;
}

TEST(PlainWholeCall, BaseCaseAndVariations) {
  for (const BaseCaseVariation &v : base_case_variations) {
    SCOPED_TRACE(v.change);
    // Each variation needs a fresh call, since a run rewrites the bearing in place and adds into
    // the matrix; a reused call would carry both into the next row.
    Call call = base_case();
    v.apply(call);
    run_plain(call);
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE("receptor R" + std::to_string(j + 1));
      // The expected cells are stored as bit patterns and turned back into floats, so no decimal
      // rounding enters the comparison.
      EXPECT_BITS(call.concentration[j], std::bit_cast<float>(v.cells[j]));
    }
  }
}

TEST(PlainWholeCall, MatrixIsAddedInto) {
  Call call = base_case();
  // Starting from 1000 tells adding from overwriting. R1 gains about 4601.085 and ends at
  // 5601.085, while R2 receives nothing and must keep exactly 1000.
  call.concentration.assign(4, 1000.0f);
  run_plain(call);
  EXPECT_BITS(call.concentration[0], 5601.085f);
  EXPECT_BITS(call.concentration[1], 1000.0f);
}

TEST(PlainWholeCall, WritesBearingAndClampsClass) {
  Call call = base_case();
  call.stability_class = 7;
  run_plain(call);
  EXPECT_BITS(call.wind_bearing, 90.0f);
  EXPECT_EQ(6, call.stability_class);
  // A class of 7 must not only be reported as 6 but also give the same matrix as a call that asked
  // for 6.
  Call six = base_case();
  six.stability_class = 6;
  run_plain(six);
  EXPECT_EQ(call.concentration, six.concentration);
}

// Inputs outside the defined domain add nothing but still rewrite the
// bearing (and clamp the class).
TEST(PlainWholeCall, OutOfDomainAddsNothing) {
  struct Row {
    const char *what;
    void (*apply)(Call &);
  } rows[] = {
      {"class 0", [](Call &c) { c.stability_class = 0; }},
      {"class -3", [](Call &c) { c.stability_class = -3; }},
      {"mixing height +0", [](Call &c) { c.mixing_height = 0.0f; }},
      {"mixing height -0", [](Call &c) { c.mixing_height = -0.0f; }},
      {"mixing height NaN", [](Call &c) { c.mixing_height = NAN; }},
      {"width 0", [](Call &c) { c.links[0].width = 0.0f; }},
      {"width -30", [](Call &c) { c.links[0].width = -30.0f; }},
      {"width NaN", [](Call &c) { c.links[0].width = NAN; }},
      {"coincident ends", [](Call &c) { c.links[0].y2 = c.links[0].y1; }},
      {"end point infinite", [](Call &c) { c.links[0].x2 = INFINITY; }},
      {"end point NaN", [](Call &c) { c.links[0].y1 = NAN; }},
      {"lid too low for 2^24 images", [](Call &c) { c.mixing_height = 1e-9f; }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Call call = base_case();
    // Set before the row is applied, so the class rows can overwrite it and the others run with a
    // class above 6.
    call.stability_class = 9;
    row.apply(call);
    run_plain(call);
    EXPECT_BITS(call.wind_bearing, 90.0f);
    // Comparing bits with 0 also rejects a cell of -0, which an ordinary float comparison would
    // accept.
    for (float cell : call.concentration) EXPECT_EQ(0u, bits(cell));
  }
  // The clamp works only from above: a class of 0 stays 0 and makes the call unusable. A class of
  // 8 is clamped to 6 even though the zero mixing height stops the call afterwards.
  Call low = base_case();
  low.stability_class = 0;
  run_plain(low);
  EXPECT_EQ(0, low.stability_class);
  Call clamped = base_case();
  clamped.stability_class = 8;
  clamped.mixing_height = 0.0f;
  run_plain(clamped);
  EXPECT_EQ(6, clamped.stability_class);
}

// A link that adds nothing leaves the other links' columns as they are.
TEST(PlainWholeCall, UnusableLinkLeavesOthersAlone) {
  Call call = base_case();
  call.receptors = {{30.0f, 0.0f}, {100.0f, 200.0f}};
  // The braced list copies links[0] before the old contents are replaced. The middle link has
  // coincident ends, so its column, cells 2 and 3, must stay zero, and the third link must still
  // land in cells 4 and 5.
  call.links = {call.links[0], Link{5.0f, 5.0f, 5.0f, 5.0f}, call.links[0]};
  run_plain(call);
  const uint32_t expected[6] = {base_case_cells[0], base_case_cells[3], 0, 0,
                                base_case_cells[0], base_case_cells[3]};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_BITS(call.concentration[k], std::bit_cast<float>(expected[k]));
  }
}

// A small positive mixing height still runs its full image sum.
TEST(PlainWholeCall, SmallMixingHeightIsFinite) {
  Call call = base_case();
  // Below the 1000 at which evaluate_element treats the lid as absent, so the image loop goes past
  // index 0 and has to close by itself, once a pair of indices k and -k adds nothing.
  call.mixing_height = 5.0f;
  run_plain(call);
  // Index 1 is left out because that receptor gets nothing in the base case, so a test for a
  // positive value would fail there.
  for (int j : {0, 2, 3}) {
    EXPECT_TRUE(std::isfinite(call.concentration[j]));
    EXPECT_GT(call.concentration[j], 0.0f);
  }
}

// Elements handed to the evaluation: the upwind receptor gets [0, 30],
// [30, 150], [150, 510]; along the wind toward +y with width 10 the series
// evaluates 19 upwind elements, [0, -10] and the ending [-10, -21].
TEST(PlainWholeCall, ElementCounts) {
  Call upwind = base_case();
  upwind.receptors = {{-30.0f, 10.0f}};
  // All three elements are counted although none adds anything. The last one reaches the link end,
  // is evaluated with direction -1 and ends the series, so the negative side is never laid.
  EXPECT_EQ(3u, run_plain(upwind));
  EXPECT_EQ(0u, bits(upwind.concentration[0]));

  Call along = base_case();
  along.receptors = {{30.0f, 0.0f}};
  along.links[0].width = 10.0f;
  along.wind_bearing = 180.0f;
  // With growth 1.1 the ends lie at 100 * (1.1^n - 1): about 456 after 18 elements and 512 after
  // 19, so the 19th is clipped at 500. On the other side, [0, -10] has its centre at about -4.995
  // after the small crossing angle and just passes the reach test against -5. [-10, -21] lies near
  // -15.5 against -5.5 and ends the series.
  EXPECT_EQ(21u, run_plain(along));
}

// -------------------------------------------------------- set-up of the call

TEST(PlainCallSetup, WindBearingRewrite) {
  // Each row is the given bearing and its rewritten value. The rewrite is one shift by 180, not a
  // reduction to a full circle: 540 gives 360, 900 gives 720 and -200 gives -20. For 179.99998 the
  // float sum with 180 rounds to 360, and the expected result is 0.
  const float cases[][2] = {
      {270.0f, 90.0f},      {0.0f, 180.0f},     {180.0f, 0.0f},
      {359.9f, 179.90002f}, {179.99998f, 0.0f}, {540.0f, 360.0f},
      {-180.0f, 0.0f},      {-200.0f, -20.0f},  {900.0f, 720.0f},
  };
  for (const auto &c : cases) {
    float bearing = c[0];
    int32_t cls = 4;
    call_setup(&bearing, &cls, 60.0f, 10.0f, 0.0f, 0.0f);
    SCOPED_TRACE(show(c[0]));
    EXPECT_BITS(bearing, c[1]);
  }
}

TEST(PlainCallSetup, DispersionLaws) {
  struct Row {
    int32_t cls;
    float averaging_time, roughness;
    float coefficient, exponent, sz_far;  // 0 where not given
  } rows[] = {
      {4, 3.0f, 3.0f, 0.11f, 0.90002030f, 201.29947f},
      {4, 60.0f, 10.0f, 0.0f, 0.88302678f, 398.70358f},
      {1, 1.0f, 1.0f, 0.29642126f, 0.0f, 0.0f},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.cls);
    float bearing = 0.0f;
    int32_t cls = row.cls;
    CallSetup setup = call_setup(&bearing, &cls, row.averaging_time, row.roughness, 0, 0);
    // A zero in the table marks a value the example does not state, so it is skipped rather than
    // compared.
    if (row.coefficient != 0.0f) {
      EXPECT_BITS(setup.sigma_y_coefficient, row.coefficient);
    }
    if (row.exponent != 0.0f) {
      EXPECT_BITS(setup.sigma_y_exponent, row.exponent);
    }
    if (row.sz_far != 0.0f) {
      // The table lists the spread itself while the set-up holds its logarithm. The log is taken
      // in double and then rounded once to float, because the comparison is by bits.
      EXPECT_BITS(setup.log_sigma_z_far, static_cast<float>(std::log(double{row.sz_far})));
    }
  }
}

TEST(PlainCallSetup, ClassClampAndNetDeposition) {
  for (int32_t given : {6, 7, 100}) {
    float bearing = 0.0f;
    int32_t cls = given;
    // 0.005f is exactly half of 0.01f in binary, so the net velocity can be expected as exactly
    // +0. That exact zero matters: deposition_term_of switches the correction off only when the
    // value equals 0.
    CallSetup setup = call_setup(&bearing, &cls, 60.0f, 10.0f, 0.01f, 0.005f);
    EXPECT_EQ(6, cls);
    EXPECT_EQ(6, setup.class_in_use);
    EXPECT_EQ(0u, bits(setup.net_deposition_velocity));
  }
}

// ------------------------------------------------------------- link set-up

LinkSetup setup_link(float x2, float y2, float wind_bearing, float height = 0, int32_t type = 1,
                     float x1 = 0, float y1 = 0) {
  // The length goes through driver_link_length, just as the driver does it, so the floor in
  // link_setup sees the same input. The wind bearing is passed by value and must already be in its
  // rewritten form.
  return link_setup(x1, y1, x2, y2, 30.0f, height, type, 7500.0f, 30.0f,
                    driver_link_length(x1, y1, x2, y2), 1.0f, wind_bearing, 60.0f, 6.0f);
}

TEST(PlainLinkSetup, BearingGrowthAndCrossingAngle) {
  // A link toward +y has bearing 360, not 0. Wind 110 against bearing 90 is 20 degrees, or 0.349
  // radians, with growth 1.5; 50 degrees gives 2 and 70 gives 4. The angles stop at 0.00017 and
  // 1.5706 rather than 0 and pi/2, because evaluate_element divides by the sine, tangent and
  // cosine.
  struct Row {
    float x2, y2, wind;
    float bearing, growth, crossing;
  } rows[] = {
      {0, 100, 0, 360.0f, 1.1f, 0.00017f},     {0, -100, 0, 180.0f, 1.1f, 0.00017f},
      {100, 0, 0, 90.0f, 4.0f, 1.5706f},       {-100, 0, 0, 270.0f, 4.0f, 1.5706f},
      {100, 0, 110, 90.0f, 1.5f, 0.34906584f}, {100, 0, 140, 90.0f, 2.0f, 0.87266463f},
      {100, 0, 160, 90.0f, 4.0f, 1.2217305f},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(show(row.x2) + " " + show(row.y2) + " wind " + show(row.wind));
    LinkSetup link = setup_link(row.x2, row.y2, row.wind);
    EXPECT_BITS(link.link_bearing, row.bearing);
    EXPECT_BITS(link.growth_factor, row.growth);
    EXPECT_BITS(link.crossing_angle, row.crossing);
  }
}

TEST(PlainLinkSetup, DepressionSourceHeightAndStrength) {
  // The limit is strict: -1.5 is not depressed and keeps factor 1, while the nearest float below
  // it already is. evaluate_element tests link_height < -1.5f on its own, so the two limits must
  // agree.
  const float depression[][2] = {{-1.5f, 1.0f}, {-1.5000001f, 1.0080644f}, {-10.0f, 4.8677974f}};
  for (const auto &d : depression) {
    LinkSetup link = setup_link(0, 100, 0, d[0]);
    EXPECT_EQ(d[0] < -1.5f, link.depressed);
    EXPECT_BITS(link.depression_factor, d[1]);
  }
  for (int32_t type : {0, 1, 2, 5}) EXPECT_BITS(setup_link(0, 100, 0, 5, type).source_height, 5.0f);
  // Types 3 and 4 put the source at height 0 whatever the link height; the other codes tried,
  // including 0 and 5, keep the height of 5.
  for (int32_t type : {3, 4}) EXPECT_BITS(setup_link(0, 100, 0, 5, type).source_height, 0.0f);
  LinkSetup strength =
      link_setup(0, 0, 0, 100, 30, 0, 1, 1000.0f, 10.0f, 100.0, 1.0f, 0.0f, 60.0f, 6.0f);
  // Traffic 1000 times emission factor 10 is 10000, and the expected strength is 0.1726 of that.
  EXPECT_BITS(strength.source_strength, 1726.0f);
}

TEST(PlainLinkSetup, LengthFloorWhereSquaresUnderflow) {
  // The square, 2^-150, is half the smallest positive float and rounds to 0, so the driver's
  // length is 0. link_setup must still return the true 2^-75, or the driver would skip this link
  // as one of zero length.
  const float tiny = std::ldexp(1.0f, -75);
  EXPECT_EQ(0.0, driver_link_length(0, 0, tiny, 0));
  LinkSetup link = setup_link(tiny, 0, 0);
  EXPECT_EQ(static_cast<double>(tiny), link.length);
  EXPECT_BITS(link.link_bearing, 90.0f);
}

// ------------------------------------------------------- receptor geometry

TEST(PlainGeometry, AlongLinkFrame) {
  // The link runs from (0, -500) to (0, 500), so upper minus lower is 1000 in every row. Turning
  // the wind from 0 to 180 mirrors the limits: 200 to 1200 becomes -1200 to -200. The sign of the
  // distance is not simply the side of the link, since at 180 both x = 30 and x = -30 expect +30.
  struct Row {
    float rx, ry, wind;
    double signed_distance;
    float lower, upper;
  } rows[] = {
      {30, 0, 90, 30, -500, 500},  {-30, 10, 90, -30, -490, 510}, {0, 100, 90, 0, -600, 400},
      {30, 0, 180, 30, -500, 500}, {-30, 0, 180, 30, -500, 500},  {30, 0, 0, 30, -500, 500},
      {-30, 0, 0, -30, -500, 500}, {30, 700, 0, 30, 200, 1200},   {30, 700, 180, 30, -1200, -200},
      {0, 600, 0, 0, 100, 1100},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(show(row.rx) + " " + show(row.ry) + " wind " + show(row.wind));
    Placement p =
        place_receptor(row.rx, row.ry, 1.8f, 0, -500, 0, 500, 1000.0, 15.0f, 0.0f, 1, row.wind);
    EXPECT_EQ(row.signed_distance, p.signed_distance);
    EXPECT_BITS(p.along_link_lower, row.lower);
    EXPECT_BITS(p.along_link_upper, row.upper);
  }
}

TEST(PlainGeometry, EffectiveReceptorHeight) {
  for (const EffectiveHeightCase &row : effective_height_cases) {
    // Both sides of the link must give the same height, so each distance is tried with either
    // sign.
    for (double sd : {row.distance, -row.distance}) {
      SCOPED_TRACE(sd);
      auto height = [&](float h, int32_t type) {
        return effective_receptor_height(1.8f, sd, 15.0f, h, type);
      };
      EXPECT_BITS(height(-6.0f, 3), row.depressed);
      EXPECT_BITS(height(5.0f, 4), row.raised);
      // A code outside 1 to 4 follows the type 4 result, while types 1 and 2, and type 3 at link
      // height 0, return the receptor height of 1.8 unchanged.
      EXPECT_BITS(height(5.0f, 7), row.raised);
      EXPECT_BITS(height(5.0f, 1), 1.8f);
      EXPECT_BITS(height(-6.0f, 2), 1.8f);
      EXPECT_BITS(height(0.0f, 3), 1.8f);
    }
  }
}

// ------------------------------------------------------------ element series

struct Laid {
  float start, end, direction;
};

// Lays the series with an evaluation that answers `answer` for every element.
std::vector<Laid> lay(float lower, float upper, float width, float growth,
                      Outcome (*answer)(float direction) = nullptr) {
  std::vector<Laid> laid;
  lay_elements(lower, upper, width, growth, [&](float start, float end, float direction) {
    // Recorded before answering, so an element that ends the series still appears in the list.
    // Without an answer function every element reports added, and only the link ends stop the
    // series.
    laid.push_back({start, end, direction});
    return answer ? answer(direction) : Outcome::added;
  });
  return laid;
}

std::string describe(const std::vector<Laid> &laid) {
  std::string text;
  char buf[96];
  for (const Laid &e : laid) {
    // Nine significant digits are enough to tell any two floats apart, so a failure that differs
    // by a single bit still shows in the text.
    std::snprintf(buf, sizeof buf, "[%.9g, %.9g]%s ", double{e.start}, double{e.end},
                  e.direction < 0 ? "-" : "+");
    text += buf;
  }
  return text;
}

TEST(PlainSeries, WorkedSeries) {
  // Lengths grow geometrically from the foot at 0: width 10 and growth 1.5 give 10, 15 and 22.5,
  // so ends at 10, 25 and 47.5, and the next end, 81.25, is clipped to the link end at 60.
  // Elements short of the link, or only touching it, are not handed over: for 30 to 100 the first
  // is [25, 47.5] cut to [30, 47.5]. On the negative side the start is nearer the foot, so end is
  // below start.
  struct Row {
    const char *what;
    float lower, upper, width, growth;
    std::vector<std::pair<float, float>> expected;
  } rows[] = {
      {"foot inside",
       -25,
       60,
       10,
       1.5f,
       {{0, 10}, {10, 25}, {25, 47.5f}, {47.5f, 60}, {0, -10}, {-10, -25}}},
      {"wholly positive", 30, 100, 10, 1.5f, {{30, 47.5f}, {47.5f, 81.25f}, {81.25f, 100}}},
      {"wholly negative", -100, -30, 10, 1.5f, {{-30, -47.5f}, {-47.5f, -81.25f}, {-81.25f, -100}}},
      {"shorter than one element", -3, 4, 10, 4.0f, {{0, 4}, {0, -3}}},
      {"foot at lower end", 0, 50, 10, 2.0f, {{0, 10}, {10, 30}, {30, 50}}},
      {"foot at upper end", -100, 0, 10, 2.0f, {{0, -10}, {-10, -30}, {-30, -70}, {-70, -100}}},
      {"ends on link ends", -10, 25, 10, 1.5f, {{0, 10}, {10, 25}, {0, -10}}},
      {"touches near end",
       10,
       100,
       10,
       1.5f,
       {{10, 25}, {25, 47.5f}, {47.5f, 81.25f}, {81.25f, 100}}},
      {"touches near end, negative",
       -100,
       -10,
       10,
       1.5f,
       {{-10, -25}, {-25, -47.5f}, {-47.5f, -81.25f}, {-81.25f, -100}}},
      {"float growth",
       0,
       80,
       10,
       1.1f,
       {{0, 10},
        {10, 21},
        {21, 33.099998f},
        {33.099998f, 46.41f},
        {46.41f, 61.051003f},
        {61.051003f, 77.156105f},
        {77.156105f, 80}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Laid> laid = lay(row.lower, row.upper, row.width, row.growth);
    SCOPED_TRACE(describe(laid));
    // Has to be an assertion that stops the test, because the loop below indexes both lists by the
    // same k.
    ASSERT_EQ(row.expected.size(), laid.size());
    for (size_t k = 0; k < laid.size(); ++k) {
      EXPECT_BITS(laid[k].start, row.expected[k].first);
      EXPECT_BITS(laid[k].end, row.expected[k].second);
    }
  }
}

// A receptor upwind of everything: the last positive element is evaluated
// with the direction already -1 and ends the series.
TEST(PlainSeries, EndOfSeriesFromLastPositiveElement) {
  // Lengths of 30, 120 and 480 give ends at 30, 150 and 630, the last clipped to 510. Since that
  // element already carries direction -1, end_of_series takes effect there and nothing down to
  // -490 is laid.
  std::vector<Laid> laid = lay(-490, 510, 30, 4.0f, [](float direction) {
    return direction < 0 ? Outcome::end_of_series : Outcome::nothing_added;
  });
  SCOPED_TRACE(describe(laid));
  ASSERT_EQ(3u, laid.size());
  EXPECT_BITS(laid[2].start, 150.0f);
  EXPECT_BITS(laid[2].end, 510.0f);
  EXPECT_BITS(laid[2].direction, -1.0f);
}

// ------------------------------------------------------------ element terms

TEST(PlainElement, TailProbabilityEnds) {
  // evaluate_element replaces the tail by 0 only above 5, so the value at 5 is the size of the
  // jump at that cut, under 3e-7.
  float at_five = tail_probability(5.0f);
  EXPECT_GT(at_five, 2.8e-7f);
  EXPECT_LT(at_five, 3.0e-7f);
  float at_zero = tail_probability(0.0f);
  // The shortened coefficients sum to 1.2533 at r = 0, and times 0.3989 that is about 0.49994, so
  // the result stays just below one half instead of reaching it.
  EXPECT_LT(at_zero, 0.5f);
  EXPECT_GT(at_zero, 0.499f);
}

}  // namespace
