// The series of elements of one link as seen from one receptor.
//
// Elements are laid on the along-link axis from the foot of the
// perpendicular (0) outward, first upwind (+1), then again from 0 downwind
// (-1).  The first element of a direction is `link_width` long and element k
// is link_width * growth_factor^k long.  Elements before the link's near end
// are skipped, the one that reaches a link end is clipped to it and closes
// its direction, and every element that overlaps the link is handed, clipped,
// to `evaluate(element_start, element_end, step_direction)`, whose outcome
// steers the series.
#ifndef VORNEL_DISPERSION_ELEMENT_SERIES_H
#define VORNEL_DISPERSION_ELEMENT_SERIES_H

#include <cmath>

#include "dispersion/element_outcome.h"
#include "dispersion/growth_powers.h"

namespace vornel {

template <class Evaluate>
void lay_element_series(float along_link_lower, float along_link_upper,
                        float link_width, GrowthPowers &growth_powers,
                        Evaluate &&evaluate) {
  float step_direction =
      (along_link_upper > 0.0f || !(along_link_lower < 0.0f)) ? 1.0f : -1.0f;
  int element_index = 0;
  bool series_continues = true;

  for (;;) {  // one direction, from the foot outward
    if (step_direction == -1.0f && along_link_upper > 0.0f && along_link_lower >= 0.0f)
      return;  // nothing of the link lies at negative coordinates
    float element_start = 0.0f;
    float element_end = step_direction * link_width;

    for (;;) {  // one element
      bool skipped;
      if (step_direction != -1.0f) {
        skipped = along_link_lower >= element_start && along_link_lower >= element_end;
        if (!skipped) {
          if (along_link_lower >= element_start) element_start = along_link_lower;
          if (!(along_link_upper > element_end)) {
            // Last element upwind: the turn is made before it is evaluated.
            element_end = along_link_upper;
            step_direction = -1.0f;
            element_index = -1;
          }
        }
      } else {
        skipped = element_start >= along_link_upper && element_end >= along_link_upper;
        if (!skipped) {
          if (element_start >= along_link_upper) element_start = along_link_upper;
          if (!(element_end > along_link_lower)) {
            element_end = along_link_lower;
            series_continues = false;
          }
        }
      }
      if (skipped) {
        // A skipped element whose far end is infinite leaves only skipped
        // elements after it: the link lies wholly at infinity on the axis.
        if (std::isinf(element_end)) return;
      } else if (evaluate(element_start, element_end, step_direction) ==
                 ElementOutcome::end_of_series) {
        return;
      }

      if (!series_continues) return;
      ++element_index;
      if (element_index == 0) break;  // restart from the foot, downwind
      const float p = growth_powers(element_index);
      element_start = element_end;
      element_end = (p * step_direction) * link_width + element_start;
    }
  }
}

}  // namespace vornel

#endif
