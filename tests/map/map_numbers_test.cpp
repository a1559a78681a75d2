// The numbers behind a map: levels, colour bands, the colour map, lattices,
// contour bands, the ground laid onto the page and the scale bar.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "map/colour_map.h"
#include "map/contour_bands.h"
#include "map/lattice.h"
#include "map/levels.h"
#include "map/ground.h"
#include "map/statistic.h"

namespace vornel::map {
namespace {

// The count is an aim for the number of steps, not a limit on the levels: 534.5 to 8760 in 8 steps
// gives 8225.5 / 8, about 1028, so the step is 1000. The ends then move outward to multiples of
// that step, here 0 and 9000, which makes ten levels.
TEST(Levels, AreRoundNumbersEnclosingTheData) {
  struct Case {
    double min, max;
    int count;
    std::vector<double> levels;
  } cases[] = {
      {0, 17104.8, 8, {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000}},
      {534.5, 8760, 8, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}},
      {1.294, 14.93, 8, {0, 2, 4, 6, 8, 10, 12, 14, 16}},
      {0.0123, 0.0871, 6, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09}},
      {3, 23, 8, {2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5, 25}},
      {20, 70, 10, {20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70}},
      {-12, 31, 4, {-20, -10, 0, 10, 20, 30, 40}},
      {5, 5, 8, {5, 5.5}},  // constant: the multiples of a step around it
      {0, 0, 8, {0, 1}},
  };
  for (const Case &c : cases) {
    const std::vector<double> got = nice_levels(c.min, c.max, c.count);
    ASSERT_EQ(got.size(), c.levels.size()) << c.min << " to " << c.max;
    // Levels are compared as printed text, so a last-bit difference between a computed multiple of
    // the step and the literal written here does not count.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(show_level(got[k]), show_level(c.levels[k]))
          << c.min << " to " << c.max << ", level " << k;
    // These two compare the raw numbers instead: a first level even a rounding error above the
    // minimum would leave that value below the lowest band.
    EXPECT_LE(got.front(), c.min);
    EXPECT_GE(got.back(), c.max);
  }
}

TEST(Levels, StepsAreOneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
  for (double range = 1e-4; range < 1e7; range *= 1.37) {
    const double step = nice_step(0, range, 8);
    // The 1e-9 matters when the step is itself a power of ten: a logarithm that comes out just
    // below a whole number would be floored one too low and give a mantissa of 10 instead of 1.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const bool round = std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                       std::fabs(mantissa - 2.5) < 1e-9 || std::fabs(mantissa - 5) < 1e-9;
    EXPECT_TRUE(round) << "range " << range << " step " << step;
    // For 8 steps asked, between 5 and 12.8 may result. Neighbours in the series 1, 2, 2.5, 5, 10
    // differ by a factor of 2 at most, so a round step within 1.6 times range / 8 exists for any
    // range.
    EXPECT_LT(range / step, 8 * 1.6) << range;
    EXPECT_GT(range / step, 8 / 1.6) << range;
  }
}

// No count is passed here; the span decides the spacing. From 3.2 to 870 the 1-2-5 series needs
// nine levels and is kept, but from 0.0042 to 5100 it would need 21, so only the powers of ten
// remain. A constant that sits on a level, such as 10, becomes the lower end of its single band.
TEST(Levels, LogarithmicAreOneTwoAndFiveTimesPowersOfTenEnclosingTheData) {
  const struct {
    double min, max;
    std::vector<double> levels;
  } cases[] = {
      {0.9604, 15.32, {0.5, 1, 2, 5, 10, 20}},
      {1, 10, {1, 2, 5, 10}},  // levels on the data's ends
      {3.2, 870, {2, 5, 10, 20, 50, 100, 200, 500, 1000}},
      {0.0042, 5.1e3, {0.001, 0.01, 0.1, 1, 10, 100, 1000, 1e4}},  // too many steps: decades
      {7, 7, {5, 10}},                                             // constant: the levels about it
      {10, 10, {10, 20}},
  };
  for (const auto &c : cases) {
    const std::vector<double> got = log_levels(c.min, c.max);
    ASSERT_EQ(got.size(), c.levels.size()) << c.min << " to " << c.max;
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_EQ(show_level(got[k]), show_level(c.levels[k]))
          << c.min << " to " << c.max << ", level " << k;
  }
}

// In doubles 0.1 * 3 is slightly more than 0.3, and the text must hide that, as it must hide the
// sign of a negative zero. Values are cut to four significant digits, but digits before the
// decimal point are not rounded away: 17104.816 shows as 17105, not 17100.
TEST(Levels, ShowAsWritten) {
  EXPECT_EQ(show_level(0.1 * 3), "0.3");
  EXPECT_EQ(show_level(17500), "17500");
  EXPECT_EQ(show_level(-0.0), "0");
  EXPECT_EQ(show_value(17104.816), "17105");
  EXPECT_EQ(show_value(8.52197), "8.522");
  EXPECT_EQ(show_value(0.0149308), "0.01493");
}

// Receptors without a value are NaN, so one of them must not spoil the range, and an infinity must
// not stretch it. An empty list has no extremes and reports 0 as its maximum.
TEST(DataRange, IsTheSmallestAndLargestFiniteValue) {
  EXPECT_EQ(data_range({3, -1, NAN, 7, INFINITY, 2}).min, -1);
  EXPECT_EQ(data_range({3, -1, NAN, 7, INFINITY, 2}).max, 7);
  EXPECT_EQ(data_range({}).max, 0);
}

TEST(ColourBands, CloseBetweenLevelsAndOpenAboveTheLastWhenTheDataGoAbove) {
  const std::vector<double> levels = {10, 20, 40};
  const auto closed = colour_bands(levels, {12, 40});
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1].upper, 40);
  // 41 passes the last level and so adds a band from 40 upward. The minimum of 5 lies below the
  // first level but adds no band at the bottom; such a value gets the index -1.
  const auto open = colour_bands(levels, {5, 41});
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[2].lower, 40);
  EXPECT_TRUE(std::isinf(open[2].upper));

  // A band holds its lower level and not its upper one, so 20 falls in band 1 while 19.99 is still
  // in band 0.
  struct Case {
    double value;
    int band;
  } cases[] = {{5, -1}, {10, 0}, {19.99, 0}, {20, 1}, {40, 2}, {1e9, 2}};
  for (const Case &c : cases) EXPECT_EQ(band_of(c.value, open), c.band) << c.value;
  EXPECT_EQ(band_of(40, closed), 1);  // the top closed band holds its upper level
}

TEST(ColourMap, RunsFromViridisPurpleToYellow) {
  const Colour low = viridis(0), high = viridis(1);
  EXPECT_EQ(std::lround(low.r * 255), 0x44);
  EXPECT_EQ(std::lround(low.g * 255), 0x01);
  EXPECT_EQ(std::lround(low.b * 255), 0x54);
  EXPECT_EQ(std::lround(high.r * 255), 0xFD);
  EXPECT_EQ(std::lround(high.g * 255), 0xE7);
  EXPECT_EQ(std::lround(high.b * 255), 0x25);
  EXPECT_EQ(viridis(-3).r, low.r);  // clamped
  EXPECT_EQ(viridis(NAN).g, low.g);
  EXPECT_EQ(viridis(7).g, high.g);
  // Lightness (here the sum of the channels' weights) rises all the way.
  double last = -1;
  // Strictly rising lightness keeps neighbouring bands in order even without hue, as in a grey
  // print. Starting from -1 lets the first sample pass whatever its lightness.
  for (int k = 0; k <= 100; ++k) {
    const Colour c = viridis(k / 100.0);
    const double luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    EXPECT_GT(luma, last) << k;
    last = luma;
  }
  // The first and last bands take the two ends of the colour map, so the position is index /
  // (count - 1): band 4 of 5 sits at 4 / 4 = 1, not at 0.8.
  EXPECT_EQ(band_colour(0, 5).b, low.b);
  EXPECT_EQ(band_colour(4, 5).b, high.b);
}

TEST(Lattice, IsFoundInAnyOrderAndMapsNodesToPoints) {
  // A 4 x 3 lattice, uneven in x, listed shuffled, with last-bit noise.
  const double xs[] = {-30, 0, 10, 45}, ys[] = {100, 150, 200};
  std::vector<double> x, y;
  // Each k is a node number counted row by row: 7 is column 7 % 4 = 3 and row 7 / 4 = 1, the point
  // near (45, 150).
  for (int k : {7, 0, 11, 3, 5, 9, 1, 10, 6, 2, 8, 4}) {
    x.push_back(xs[k % 4] + (k % 2 ? 1e-7 : 0));
    y.push_back(ys[k / 4]);
  }
  const auto l = find_lattice(x, y);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->xs.size(), 4u);
  EXPECT_EQ(l->ys.size(), 3u);
  for (std::size_t iy = 0; iy < 3; ++iy)
    for (std::size_t ix = 0; ix < 4; ++ix) {
      // The table of points runs row by row with x fastest and holds positions in the input lists,
      // so it undoes the shuffle.
      const std::size_t p = l->point[iy * 4 + ix];
      EXPECT_NEAR(x[p], xs[ix], 1e-6);
      EXPECT_EQ(y[p], ys[iy]);
    }
}

// A grid among other receptors is the lattice a map contours; the others are
// dots.  The cells about a receptor without a value are 'no value'.
TEST(Lattice, OfAMapIsTheGridAmongOtherReceptorsWithItsCellsWithoutAValue) {
  study::Scenario s;
  s.receptors.resize(2);  // two points before the grid
  s.receptors[0].x = 5, s.receptors[1].x = 17;
  for (int iy = 0; iy < 3; ++iy)
    for (int ix = 0; ix < 4; ++ix) {
      study::Receptor r;
      r.x = 100 + 10.0 * ix, r.y = 200 + 10.0 * iy;
      s.receptors.push_back(r);
    }
  // The grid names its first receptor by index, 2 here because two points come before it, then its
  // 4 columns, 3 rows, lower left corner (100, 200) and spacing of 10.
  s.grids.push_back({2, 4, 3, 100, 200, 10, {}});
  const auto l = map_lattice(s);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->xs, (std::vector<double>{100, 110, 120, 130}));
  EXPECT_EQ(l->ys, (std::vector<double>{200, 210, 220}));
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(l->point[k], 2 + k);
  const std::vector<bool> on = on_lattice(*l, s.receptors.size());
  EXPECT_FALSE(on[0] || on[1]);
  EXPECT_EQ(std::count(on.begin(), on.end(), true), 12);

  // The values are indexed by receptor, not by node, so the offset of 2 is needed to reach a node
  // of the grid below.
  std::vector<double> values(s.receptors.size(), 1.0);
  EXPECT_TRUE(no_value_cells(*l, values).empty());
  values[2 + 1 * 4 + 1] = NAN;  // the node (110, 210): the four cells about it
  values[2 + 0 * 4 + 3] = NAN;  // the corner (130, 200): one cell
  const auto cells = no_value_cells(*l, values);
  ASSERT_EQ(cells.size(), 5u);
  const double lower_left[][2] = {{100, 200}, {110, 200}, {120, 200}, {100, 210}, {110, 210}};
  // The cells come out row by row from the lower left. The inner node spoils four and the corner
  // spoils the one at (120, 200); none is shared, hence five.
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(cells[k][0].x, lower_left[k][0]);
    EXPECT_EQ(cells[k][0].y, lower_left[k][1]);
    // A positive area means the corners run counter-clockwise, and 100 is the full 10 x 10 cell.
    EXPECT_EQ(signed_area(cells[k]), 100.0);
  }
  // Without a grid, the receptors' own lattice, if they form one.
  s.grids.clear();
  // The two leading points are not part of the regular pattern, so the receptors as a whole form
  // no lattice until they are removed.
  EXPECT_FALSE(map_lattice(s));
  s.receptors.erase(s.receptors.begin(), s.receptors.begin() + 2);
  EXPECT_TRUE(map_lattice(s));
}

// A grid that names its own system is regular there, not in the working
// frame: its lattice is the grid's, and each node is drawn where its
// receptor lies in the frame (here turned by 30 degrees and shifted).
TEST(Lattice, OfAGridInItsOwnSystemPlacesEachNodeOnItsReceptor) {
  study::Scenario s;
  s.working_crs = "the frame";
  const double c = std::cos(M_PI / 6), n = std::sin(M_PI / 6);
  for (int iy = 0; iy < 3; ++iy)
    for (int ix = 0; ix < 4; ++ix) {
      const double u = 1000 + 10.0 * ix, v = 2000 + 10.0 * iy;
      study::Receptor r;
      // The node (1000, 2000) lands near (366.03, 1932.05). After the turn the twelve receptors
      // have twelve different x, so a search of the frame coordinates for columns would find no
      // lattice; it has to come from the grid's own numbers.
      r.x = 500 + u * c - v * n, r.y = -300 + u * n + v * c;
      s.receptors.push_back(r);
    }
  s.grids.push_back({0, 4, 3, 1000, 2000, 10, "the grid's system"});
  const auto l = map_lattice(s);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->xs, (std::vector<double>{1000, 1010, 1020, 1030}));
  EXPECT_EQ(l->ys, (std::vector<double>{2000, 2010, 2020}));
  for (std::size_t iy = 0; iy < 3; ++iy)
    for (std::size_t ix = 0; ix < 4; ++ix) {
      const Point f = frame_point(*l, {l->xs[ix], l->ys[iy]});
      const study::Receptor &r = s.receptors[l->point[iy * 4 + ix]];
      // Exact equality is meant: a node must return the stored place of its receptor, not one
      // worked out again with rounding.
      EXPECT_EQ(f.x, r.x) << ix << " " << iy;
      EXPECT_EQ(f.y, r.y) << ix << " " << iy;
    }
  // In the frame's own system the lattice is where its receptors are.
  s.grids[0].crs = s.working_crs;
  for (int ix = 0; ix < 4; ++ix) s.receptors[ix].x = 1000 + 10.0 * ix;
  const auto same = map_lattice(s);
  ASSERT_TRUE(same);
  // An empty frame marks a lattice whose coordinates already are frame coordinates, and
  // frame_point then returns its argument unchanged.
  EXPECT_TRUE(same->frame.empty());
  EXPECT_EQ(frame_point(*same, {1010, 2020}).x, 1010);
  EXPECT_EQ(frame_point(*same, {1010, 2020}).y, 2020);
}

TEST(Lattice, IsNotFoundWhenANodeIsMissingSharedOrExtra) {
  // Points are listed row by row with x fastest, so in a 3 x 3 grid index 8 is the node (20, 20).
  // Moving it onto (0, 0) keeps nine points, three columns and three rows, so comparing counts
  // alone would not notice the empty node.
  auto grid = [](int nx, int ny) {
    std::pair<std::vector<double>, std::vector<double>> g;
    for (int iy = 0; iy < ny; ++iy)
      for (int ix = 0; ix < nx; ++ix) g.first.push_back(ix * 10.0), g.second.push_back(iy * 10.0);
    return g;
  };
  struct Case {
    const char *what;
    std::vector<double> x, y;
  };
  auto [x, y] = grid(3, 3);
  std::vector<Case> cases;
  {
    Case c{"a node missing", x, y};
    c.x.pop_back(), c.y.pop_back();
    cases.push_back(c);
  }
  {
    Case c{"two points at one node, one node empty", x, y};
    c.x[8] = 0, c.y[8] = 0;
    cases.push_back(c);
  }
  {
    Case c{"a point off the lattice", x, y};
    c.x.push_back(5), c.y.push_back(5);
    cases.push_back(c);
  }
  {
    auto [rx, ry] = grid(5, 1);
    cases.push_back({"a single row", rx, ry});
  }
  {
    // Roadside transects: points on two perpendicular lines.
    cases.push_back({"transects",
                     {-300, -300, -300, -300, 10, 25, -10, -25},
                     {10, 25, -10, -25, 200, 200, 200, 200}});
  }
  // The transects have five different x and five different y, which would need 25 nodes for their
  // eight points. The stray point at (5, 5) likewise asks for a fourth row and column.
  for (const Case &c : cases) EXPECT_FALSE(find_lattice(c.x, c.y)) << c.what;
}

// Each polygon must have a positive area on its own, since one wound the other way would subtract
// from the sum and could hide an overlap. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
double total_area(const std::vector<Polygon> &polygons) {
  double a = 0;
  for (const Polygon &p : polygons) {
    EXPECT_GT(signed_area(p), 0);
    a += signed_area(p);
  }
  return a;
}

TEST(ContourBands, CutALinearFieldExactly) {
  // v = x on [0, 10] x [0, 4], uneven columns: band [2, 4.5] is 2.5 x 4.
  const std::vector<double> xs = {0, 1, 3, 7, 10}, ys = {0, 2, 4};
  std::vector<double> v;
  for (double y : ys)
    for (double x : xs) v.push_back(x + 0 * y);
  // Both limits fall inside columns: 2 is halfway from 1 to 3, and 4.5 is 3/8 of the way from 3 to
  // 7. The exact area therefore depends on linear interpolation along the cell edges.
  EXPECT_NEAR(total_area(band_polygons(xs, ys, v, 2, 4.5)), 10.0, 1e-12);
  EXPECT_NEAR(total_area(band_polygons(xs, ys, v, 8, INFINITY)), 8.0, 1e-12);
  EXPECT_NEAR(total_area(band_polygons(xs, ys, v, -5, 50)), 40.0, 1e-12);
  EXPECT_TRUE(band_polygons(xs, ys, v, 11, 12).empty());
}

TEST(ContourBands, OfAllLevelsTileTheGrid) {
  // A peaked field; the bands between nice levels cover the grid once.
  std::vector<double> xs, ys, v;
  for (int k = 0; k <= 20; ++k) xs.push_back(k * 5.0), ys.push_back(k * 3.0);
  for (double y : ys)
    for (double x : xs)
      v.push_back(100 * std::exp(-((x - 40) * (x - 40) + (y - 30) * (y - 30)) / 400));
  const Range r = data_range(v);
  const std::vector<double> levels = nice_levels(r.min, r.max, 8);
  double area = 0;
  for (std::size_t k = 0; k + 1 < levels.size(); ++k)
    area += total_area(band_polygons(xs, ys, v, levels[k], levels[k + 1]));
  // A gap between neighbouring bands would lower the sum and an overlap would raise it. Bands
  // share only their common level, a line without area, and the levels enclose the data, so
  // nothing is left outside.
  EXPECT_NEAR(area, 100.0 * 60.0, 1e-9);
  // The top band is a small patch around the peak.
  const double top = total_area(band_polygons(xs, ys, v, levels[levels.size() - 2], INFINITY));
  EXPECT_GT(top, 0);
  EXPECT_LT(top, 0.1 * 6000);
}

TEST(GroundToPage, KeepsOneScaleAndCentresTheGround) {
  const Extent e{-600, -200, 600, 400};  // 1200 x 600 m
  const Box box{24, 112, 1252, 1064};
  const GroundToPage p = fit(e, box);
  // The width allows 1252 / 1200 = 1.043 and the height 1064 / 600 = 1.773; the smaller must win
  // or the ground would overflow the box. The ground is then 626 high on the page, with 219 spare
  // above and below.
  EXPECT_DOUBLE_EQ(p.scale, 1252.0 / 1200.0);  // width limits
  const Point c = p.to_page(0, 100), lower_left = p.to_page(-600, -200),
              upper_right = p.to_page(600, 400);
  EXPECT_DOUBLE_EQ(c.x, 24 + 1252 / 2.0);
  EXPECT_DOUBLE_EQ(c.y, 112 + 1064 / 2.0);
  EXPECT_NEAR(lower_left.x, box.left, 1e-9);
  EXPECT_NEAR(upper_right.x, box.left + box.width, 1e-9);
  EXPECT_GT(lower_left.y, upper_right.y);  // north is up
  EXPECT_NEAR((lower_left.y - upper_right.y) / 600, p.scale, 1e-12);
}

// Lengths are 1, 2 or 5 times a power of ten, without the 2.5 that levels may use: 361 gives 200,
// since the next length is 500. A limit that is itself such a length is used in full, so 200 stays
// 200 while 199.9 drops to 100.
TEST(ScaleBar, IsTheLongestRoundLengthThatFits) {
  struct Case {
    double at_most, length;
  } cases[] = {{361, 200},   {200, 200},   {199.9, 100}, {999, 500},
               {1000, 1000}, {4300, 2000}, {7.5, 5},     {0.9, 0.5}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(scale_bar_length(c.at_most), c.length) << c.at_most;
}

}  // namespace
}  // namespace vornel::map
