// The crosswind limits of the zero-contribution proof (zero_contribution.h)
// for four lanes at once; code that uses it includes numerics/lanes.h.
#ifndef VORNEL_DISPERSION_ZERO_CONTRIBUTION_LANES_H
#define VORNEL_DISPERSION_ZERO_CONTRIBUTION_LANES_H

#if defined(__x86_64__)

#include <cmath>

#include "dispersion/zero_contribution.h"
#include "numerics/lanes.h"

namespace vornel {

// crosswind_limit(x) of each lane set in `looked_up`, infinity in the
// others.  The vector is built from the four values in registers: read back
// from four scalar stores, it would wait for store forwarding, which cannot
// join them.
VORNEL_LANES lanes::Float crosswind_limits(ZeroContributionProof &proof, lanes::Float x,
                                           unsigned looked_up) {
  float distance[lanes::count];
  lanes::store(distance, x);
  const auto limit = [&](int lane) {
    return looked_up & (1u << lane) ? proof.crosswind_limit(distance[lane]) : INFINITY;
  };
  return lanes::Float{limit(0), limit(1), limit(2), limit(3)};
}

}  // namespace vornel

#endif  // __x86_64__

#endif
