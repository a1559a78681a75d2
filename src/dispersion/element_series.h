// The series of elements of one link as seen from one receptor.
//
// Elements are laid on the along-link axis from the foot of the
// perpendicular (0) outward, first upwind (+1), then again from 0 downwind
// (-1).  The first element of a direction is `link_width` long and element k
// is link_width * growth_factor^k long; their far ends come from the link's
// table (element_ends.h), negated downwind.  Elements before the link's near
// end are skipped, the one that reaches a link end is clipped to it and
// closes its direction, and every element that overlaps the link is handed,
// clipped, to `evaluate(element_start, element_end, step_direction)`, whose
// outcome steers the series.
#ifndef VORNEL_DISPERSION_ELEMENT_SERIES_H
#define VORNEL_DISPERSION_ELEMENT_SERIES_H

#include <cmath>

#include "dispersion/element_outcome.h"
#include "dispersion/element_ends.h"

namespace vornel {

template <class Evaluate>
void lay_element_series(float along_link_lower, float along_link_upper, ElementEnds &element_ends,
                        Evaluate &&evaluate) {
  float step_direction = (along_link_upper > 0.0f || !(along_link_lower < 0.0f)) ? 1.0f : -1.0f;
  int element_index = 0;
  bool series_continues = true;

  for (;;) {  // one direction, from the foot outward
    if (step_direction == -1.0f && along_link_upper > 0.0f && along_link_lower >= 0.0f)
      return;  // nothing of the link lies at negative coordinates
    float element_start = 0.0f;
    float element_end = step_direction * element_ends.link_width();
    {
      // The elements that lie wholly before the link, passed at once.  The
      // ends never decrease, so element k is skipped exactly when its far
      // end is: lower >= end upwind, -end >= upper downwind.
      int k = 0;
      for (;; ++k) {
        const float end = element_ends(k);
        const bool skipped =
            step_direction != -1.0f ? along_link_lower >= end : -end >= along_link_upper;
        if (!skipped) break;
        // Only skipped elements follow: the link lies wholly at infinity.
        if (std::isinf(end)) return;
      }
      if (k > 0) {
        const float previous_end = element_ends(k - 1);
        const float end = element_ends(k);
        element_index = k;
        element_start = step_direction == -1.0f ? -previous_end : previous_end;
        element_end = step_direction == -1.0f ? -end : end;
      }
    }

    // From here on no element is skipped: each starts where the one before
    // ended, past the link's near end.
    for (;;) {  // one element
      if (step_direction != -1.0f) {
        if (along_link_lower >= element_start) element_start = along_link_lower;
        if (!(along_link_upper > element_end)) {
          // Last element upwind: the turn is made before it is evaluated.
          element_end = along_link_upper;
          step_direction = -1.0f;
          element_index = -1;
        }
      } else {
        if (element_start >= along_link_upper) element_start = along_link_upper;
        if (!(element_end > along_link_lower)) {
          element_end = along_link_lower;
          series_continues = false;
        }
      }
      if (evaluate(element_start, element_end, step_direction) == ElementOutcome::end_of_series)
        return;

      if (!series_continues) return;
      ++element_index;
      if (element_index == 0) break;  // restart from the foot, downwind
      // The end just passed was not clipped: a clipped end turns or ends
      // the series.
      element_start = element_end;
      const float upwind_end = element_ends(element_index);
      element_end = step_direction == -1.0f ? -upwind_end : upwind_end;
    }
  }
}

}  // namespace vornel

#endif
