// The crosswind limits of the zero-contribution proof (zero_contribution.h)
// for four or eight lanes at once; code that uses it includes numerics/lanes.h.
#ifndef VORNEL_DISPERSION_ZERO_CONTRIBUTION_LANES_H
#define VORNEL_DISPERSION_ZERO_CONTRIBUTION_LANES_H

#if defined(__x86_64__)

#include <cmath>
#include <utility>

#include "dispersion/zero_contribution.h"
#include "numerics/wide_lanes.h"

namespace vornel {

// crosswind_limit(x) of each lane set in `looked_up`, infinity in the
// others, for a float vector F of lanes.h or wide_lanes.h.  The vector is
// built from the values in registers: read back from scalar stores, it
// would wait for store forwarding, which cannot join them.
template <class F>
VORNEL_LANES F crosswind_limits(ZeroContributionProof &proof, F x, unsigned looked_up) {
  float distance[lanes::lanes_of<F>];
  lanes::store(distance, x);
  const auto limit = [&](int lane) VORNEL_LANES_LAMBDA {
    return looked_up & (1u << lane) ? proof.crosswind_limit(distance[lane]) : INFINITY;
  };
  return [&]<int... lane>(std::integer_sequence<int, lane...>) VORNEL_LANES_LAMBDA {
    return F{limit(lane)...};
  }
  (std::make_integer_sequence<int, lanes::lanes_of<F>>{});
}

}  // namespace vornel

#endif  // __x86_64__

#endif
