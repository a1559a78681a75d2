/*
 * exp_as_float.cpp - the library path of the float exponential, kept out of
 * line so that the inline fast path (and its lane form, exp_lanes.h) stays
 * small.
 */
#include "exp_as_float.h"

#include <cmath>

namespace vornel {

float libm_exp_as_float(float x)
{
    return static_cast<float>(std::exp(static_cast<double>(x)));
}

}  // namespace vornel
