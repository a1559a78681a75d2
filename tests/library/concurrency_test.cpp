// Calls from many threads at once, each on its own bearing, class and
// matrix, give exactly the serial results: the library keeps no state and
// writes nothing outside a call's own arguments.
#include <random>
#include <thread>
#include <vector>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// Builds calls from seeds, runs one set serially and an identical set on eight threads, then
// compares bearing, class and cells. The seed alone fixes a scenario, so two builds from the same
// seed have equal inputs.
Call scenario(int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-300.0f, 300.0f);
  Call call;
  for (int i = 0; i < 4; ++i)
    call.links.push_back({coord(rng), coord(rng), coord(rng), coord(rng), 20.0f, 0.0f, 1 + i % 4});
  for (int j = 0; j < 12; ++j) call.receptors.push_back({coord(rng), coord(rng), 1.5f});
  call.wind_bearing = std::uniform_real_distribution<float>(0.0f, 360.0f)(rng);
  // Seeds with remainder 6 give class 7, which the call rewrites to 6, so the class write-back is
  // exercised too.
  call.stability_class = 1 + seed % 7;
  call.mixing_height = seed % 2 ? 400.0f : 1000.0f;
  call.settling_velocity = seed % 3 ? 0.0f : 0.01f;
  call.deposition_velocity = seed % 3 ? 0.0f : 0.02f;
  return call;
}

TEST(Concurrency, ParallelCallsEqualSerialCallsByBits) {
  constexpr int threads = 8, calls_per_thread = 20;
  std::vector<Call> serial, parallel;
  for (int k = 0; k < threads * calls_per_thread; ++k) {
    serial.push_back(scenario(k));
    serial.back().run();
    // Built afresh rather than copied from the serial call, whose run has already turned its
    // bearing.
    parallel.push_back(scenario(k));
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&parallel, t] {
      // Thread t takes calls t, t + 8, t + 16 and so on, 20 in all. No two threads share a Call,
      // and the vector no longer grows, so no lock is needed.
      for (int k = t; k < threads * calls_per_thread; k += threads) parallel[k].run();
    });
  for (std::thread &thread : pool) thread.join();

  for (std::size_t k = 0; k < serial.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "call " << k);
    EXPECT_BITS(parallel[k].wind_bearing, serial[k].wind_bearing);
    EXPECT_EQ(parallel[k].stability_class, serial[k].stability_class);
    for (std::size_t c = 0; c < serial[k].concentration.size(); ++c)
      EXPECT_BITS(parallel[k].concentration[c], serial[k].concentration[c]);
  }
}

}  // namespace
}  // namespace vornel::testing
