// A call whose scratch block cannot be obtained gives the same results as
// one whose block can.  The test replaces the program's non-throwing array
// allocation, which the library's request for its scratch block goes
// through, with one that fails on demand.
#include <cstdlib>
#include <new>

#include "support/call.h"
#include "support/float_bits.h"

namespace {
bool refuse_arrays = false;
int refused = 0;
}  // namespace

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  if (refuse_arrays) {
    ++refused;
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace vornel::testing {
namespace {

TEST(AllocationFailure, ResultsAreTheSameWithoutTheScratchBlock) {
  Call with_block = base_case();
  with_block.links.push_back(Link{-200.0f, 100.0f, 300.0f, 150.0f});
  Call without_block = with_block;
  with_block.run();

  refuse_arrays = true;
  without_block.run();
  refuse_arrays = false;

  ASSERT_GE(refused, 1);
  EXPECT_BITS(without_block.wind_bearing, with_block.wind_bearing);
  for (std::size_t k = 0; k < with_block.concentration.size(); ++k)
    EXPECT_BITS(without_block.concentration[k], with_block.concentration[k]);
}

}  // namespace
}  // namespace vornel::testing
