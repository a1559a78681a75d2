// The dispersion constants of the six stability classes, for a roughness of
// 3 cm (sigma_y) and 10 cm (sigma_z) and an averaging time of 3 minutes.
#ifndef VORNEL_SETUP_CLASS_DISPERSION_TABLE_H
#define VORNEL_SETUP_CLASS_DISPERSION_TABLE_H

#include <cstdint>

namespace vornel {

struct ClassDispersion {
  float sigma_y_at_1m;
  float sigma_y_at_10km;
  float sigma_z_at_10km;
};

inline constexpr int32_t class_count = 6;

// Row c - 1 holds stability class c (1 most dispersive, 6 least).
inline constexpr ClassDispersion class_dispersion_table[class_count] = {
    {0.46f, 1831.0f, 1112.0f}, {0.29f, 1155.0f, 556.0f}, {0.18f, 717.0f, 353.0f},
    {0.11f, 438.0f, 219.0f},   {0.087f, 346.0f, 124.0f}, {0.057f, 227.0f, 56.0f},
};

}  // namespace vornel

#endif
