// Powers of a link's growth factor, growth_factor^k in single precision (the
// double power of the widened arguments, rounded to float), for the element
// series.  They are the same for every receptor of a link, so each is
// evaluated once per call and looked up afterwards.  The table fills lazily:
// a link seen by few receptors pays only for the indices its series reach.
#ifndef VORNEL_DISPERSION_GROWTH_POWERS_H
#define VORNEL_DISPERSION_GROWTH_POWERS_H

#include "numerics/single_precision.h"

namespace vornel {

class GrowthPowers {
 public:
  explicit GrowthPowers(float growth_factor) : growth_factor_(growth_factor) {}

  float operator()(int index) {
    if (index >= table_size) return float_pow(growth_factor_, static_cast<float>(index));
    while (filled_ <= index) {
      table_[filled_] = float_pow(growth_factor_, static_cast<float>(filled_));
      ++filled_;
    }
    return table_[index];
  }

  float growth_factor() const { return growth_factor_; }

 private:
  // 1.1^932 already overflows single precision, so no series of a link of
  // positive width reaches past this table; larger indices are computed.
  static constexpr int table_size = 1024;
  float growth_factor_;
  int filled_ = 0;
  float table_[table_size];
};

}  // namespace vornel

#endif
