#ifndef VORNEL_DISPERSION_ELEMENT_OUTCOME_H
#define VORNEL_DISPERSION_ELEMENT_OUTCOME_H

namespace vornel {

// What the evaluation of one element tells the element series.
enum class ElementOutcome {
  added,                // the contribution went into the matrix cell
  nothing_added_go_on,  // nothing added; the series goes on
  end_of_series,        // wholly downwind while laying toward -1: stop
};

}  // namespace vornel

#endif
