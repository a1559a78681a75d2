// plain_series.cpp - the element series of one receptor-link pair.
//
// Elements are laid from the foot of the perpendicular outward, first upwind
// (positive direction) and then downwind (negative direction), each one
// growth_factor times as long as the one before.  Elements short of the link
// are laid and skipped; the one that reaches a link end is clipped and closes
// its direction.  The flow follows the series' steps one for one, including
// the power computed (and discarded) at the change of direction.
#include <cmath>

#include "plain_form.h"
#include "plain_math.h"

namespace vornel_plain {

void lay_elements(float lower, float upper, float link_width, float growth_factor,
                  const ElementEvaluator &evaluate) {
  // Step 1: start of the pair.
  float step_direction;
  if (upper > 0.0f) {
    step_direction = 1.0f;
  } else {
    step_direction = (lower < 0.0f) ? -1.0f : 1.0f;
  }
  float element_index = 0.0f;
  bool series_continues = true;
  float element_start = 0.0f;
  float element_end = 0.0f;

  enum class Step { start_direction, clip, advance };
  Step step = Step::start_direction;
  for (;;) {
    switch (step) {
      case Step::start_direction:
        if (step_direction == -1.0f && upper > 0.0f && lower >= 0.0f) {
          return;
        }
        element_start = 0.0f;
        element_end = step_direction * link_width;
        step = Step::clip;
        break;

      case Step::clip: {
        if (step_direction != -1.0f) {
          if (lower >= element_start && lower >= element_end) {
            // Wholly before the link's near end.  With its far end at
            // infinity every later element is skipped too: the link lies
            // wholly at infinity, and the series ends.
            if (std::isinf(element_end)) return;
            step = Step::advance;
            break;
          }
          if (lower >= element_start) {
            element_start = lower;
          }
          if (!(upper > element_end)) {
            element_end = upper;
            step_direction = -1.0f;
            element_index = -1.0f;
          }
        } else {
          if (element_start >= upper && element_end >= upper) {
            // Wholly above the link; as above, at infinity the series ends.
            if (std::isinf(element_end)) return;
            step = Step::advance;
            break;
          }
          if (element_start >= upper) {
            element_start = upper;
          }
          if (!(element_end > lower)) {
            element_end = lower;
            series_continues = false;
          }
        }
        Outcome outcome = evaluate(element_start, element_end, step_direction);
        if (outcome == Outcome::end_of_series) {
          return;
        }
        step = Step::advance;
        break;
      }

      case Step::advance: {
        if (!series_continues) {
          return;
        }
        element_index = element_index + 1.0f;
        float p = pow_f(growth_factor, element_index);
        if (element_index == 0.0f) {
          step = Step::start_direction;
          break;
        }
        element_start = element_end;
        float scaled = p * step_direction;
        float length = scaled * link_width;
        element_end = length + element_start;
        step = Step::clip;
        break;
      }
    }
  }
}

}  // namespace vornel_plain
