/*
 * pow_as_float.cpp - the library path of the float power, kept out of line
 * so that the inline fast path stays small.
 */
#include "pow_as_float.h"

#include <cmath>

namespace vornel {

float libm_pow_as_float(float x, float y)
{
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

}  // namespace vornel
