// The effective receptor height beside a depressed and a raised section, as
// a table of exact cases shared by the library's tests and the plain form's:
// half-width 15 m, receptor height 1.8 m, a type-3 link at -6 m and a type-4
// link at +5 m.  Each distance holds for either sign of the signed distance.
#ifndef VORNEL_TESTS_EFFECTIVE_RECEPTOR_HEIGHT_H
#define VORNEL_TESTS_EFFECTIVE_RECEPTOR_HEIGHT_H

namespace vornel::testing {

struct EffectiveHeightCase {
  double distance;  // |signed_distance|, the decimal value in double
  float depressed;  // type 3 at -6 m
  float raised;     // type 4 at +5 m
};

inline constexpr EffectiveHeightCase effective_height_cases[] = {
    {0, 7.8000002f, -3.2f},
    {10, 7.8000002f, -3.2f},
    {15, 7.8000002f, -3.2f},
    {15.2, 7.6999998f, -3.1000001f},
    {20, 5.3000002f, -0.70000005f},
    {21, 4.8000002f, -0.20000005f},
    {26.9, 1.8499999f, 1.8f},
    {27, 1.8f, 1.8f},
    {40, 1.8f, 1.8f},
};

}  // namespace vornel::testing

#endif
