// The entry point as a host sees it: counts, write-backs, matrix layout and
// accumulation.
#include <cmath>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

constexpr float sentinel = 1.5f;

Call two_links() {
  Call call = base_case();
  call.links.push_back(Link{-200.0f, 100.0f, 300.0f, 150.0f});
  return call;
}

TEST(Boundary, CountsOfZeroOrBelowLeaveTheMatrixButRewriteBearingAndClass) {
  const struct {
    int32_t receptors, links;
  } counts[] = {
      {4, 0}, {4, -3}, {0, 2}, {-1, 2}, {0, 0}, {INT32_MIN, INT32_MIN},
  };
  for (const auto &c : counts) {
    SCOPED_TRACE(::testing::Message() << c.receptors << " receptors, " << c.links << " links");
    Call call = two_links();
    call.stability_class = 7;
    call.concentration.assign(8, sentinel);
    call.run(c.receptors, c.links);
    for (float v : call.concentration) EXPECT_BITS(v, sentinel);
    EXPECT_BITS(call.wind_bearing, 90.0f);
    EXPECT_EQ(call.stability_class, 6);
  }
}

TEST(Boundary, CellOfReceptorAndLinkIsLinkTimesStridePlusReceptor) {
  // Each cell of a 3-receptor, 2-link call equals the call of that one pair.
  Call all = two_links();
  all.receptors.pop_back();
  all.run();
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      SCOPED_TRACE(::testing::Message() << "receptor " << j << ", link " << i);
      Call one = all;
      one.receptors = {all.receptors[j]};
      one.links = {all.links[i]};
      one.wind_bearing = 270.0f;
      one.concentration.clear();
      one.run();
      EXPECT_BITS(all.concentration[i * 3 + j], one.concentration[0]);
    }
  EXPECT_GT(all.concentration[4], 0.0f);  // receptor 2 (upwind of link 1) and link 2
}

TEST(Boundary, SuccessiveCallsOnOneBearingTurnTheWindEachTime) {
  Call call = base_case();
  call.run();
  EXPECT_BITS(call.wind_bearing, 90.0f);
  const std::vector<float> first = call.concentration;
  call.concentration.clear();
  call.run();  // from 90: the wind now blows toward 270
  EXPECT_BITS(call.wind_bearing, 270.0f);
  Call east = base_case();
  east.wind_bearing = 90.0f;
  east.run();
  for (int j = 0; j < 4; ++j) EXPECT_BITS(call.cell(j, 0), east.cell(j, 0));
  EXPECT_BITS(call.cell(1, 0), first[0]);  // mirror images across the road
}

TEST(Boundary, ClassAboveSixIsEvaluatedAsSix) {
  Call six = base_case(), seven = base_case();
  six.stability_class = 6;
  seven.stability_class = 7;
  six.run();
  seven.run();
  EXPECT_EQ(seven.stability_class, 6);
  for (int j = 0; j < 4; ++j) EXPECT_BITS(seven.cell(j, 0), six.cell(j, 0));
}

}  // namespace
}  // namespace vornel::testing
