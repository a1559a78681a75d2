// Whole calls through the exported entry point of the shared library: the
// base case and its variations, cell by cell, by bits.
#include <string>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

TEST(WholeCall, BaseCaseAndVariationsMatchByBits) {
  for (const BaseCaseVariation &v : base_case_variations) {
    SCOPED_TRACE(v.change);
    Call call = base_case();
    v.apply(call);
    call.run();
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE("receptor R" + std::to_string(j + 1));
      EXPECT_BITS(call.cell(j, 0), from_bits(v.cells[j]));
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
