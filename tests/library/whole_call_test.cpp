// Whole calls through the exported entry point of the shared library: the
// base case and its variations, cell by cell, by bits.
#include <functional>
#include <string>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

struct WholeCallCase {
  std::string change;
  std::function<void(Call &)> apply;
  uint32_t expected[4];  // receptors R1..R4
};

const WholeCallCase whole_call_cases[] = {
    {"none", [](Call &) {}, {0x458FC8AE, 0, 0x45977F73, 0x44FCC736}},
    {"class 1", [](Call &c) { c.stability_class = 1; },
     {0x45749D34, 0, 0x45A0CFE9, 0x449E07CB}},
    {"class 6", [](Call &c) { c.stability_class = 6; },
     {0x45A41880, 0, 0x458C55B2, 0x453A8C1F}},
    {"bearing 225", [](Call &c) { c.wind_bearing = 225.0f; },
     {0x45A39A8A, 0, 0x45AC8458, 0x450A034A}},
    {"depressed type 3",
     [](Call &c) { c.links[0].height = -5.0f, c.links[0].type = 3; },
     {0x452BD010, 0, 0x45478A21, 0x44A5579B}},
    {"raised type 4", [](Call &c) { c.links[0].height = 5.0f, c.links[0].type = 4; },
     {0x458FC8AE, 0, 0x452703E6, 0x44FCC736}},
    {"mixing 300, class 2",
     [](Call &c) { c.mixing_height = 300.0f, c.stability_class = 2; },
     {0x45831D59, 0, 0x459D8ECC, 0x44C12EDD}},
    {"settling and deposition",
     [](Call &c) { c.settling_velocity = 0.01f, c.deposition_velocity = 0.02f; },
     {0x457722FA, 0, 0x458A2399, 0x44C95F9A}},
};

TEST(WholeCall, BaseCaseAndVariationsMatchByBits) {
  for (const WholeCallCase &c : whole_call_cases) {
    SCOPED_TRACE(c.change);
    Call call = base_case();
    c.apply(call);
    call.run();
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE("receptor R" + std::to_string(j + 1));
      EXPECT_BITS(call.cell(j, 0), from_bits(c.expected[j]));
    }
  }
}

TEST(WholeCall, ContributionsAddToWhatTheMatrixHolds) {
  Call call = base_case();
  call.concentration.assign(4, 1000.0f);
  call.run();
  EXPECT_BITS(call.cell(0, 0), 5601.085f);
  EXPECT_BITS(call.cell(1, 0), 1000.0f);  // upwind: nothing added
}

}  // namespace
}  // namespace vornel::testing
