// The comparison theta < atan(q) of float values, decided by a threshold on q.
//
// float_atan is non-decreasing in q: the long double arc tangent errs by less
// than 2^-63 relative, far less than the change of atan between neighbouring
// floats wherever the rounded result can change (below q = 2^39, where the
// float result is already its final value near pi/2), and rounding to float
// keeps order.  So for a fixed theta the set of q >= 0 with
// theta < float_atan(q) is all q from some float q_min upward.  Finding q_min
// once, by bisection on the bits of the non-negative floats with float_atan
// itself, turns every later comparison into q >= q_min, exactly.
#ifndef VORNEL_NUMERICS_ATAN_THRESHOLD_H
#define VORNEL_NUMERICS_ATAN_THRESHOLD_H

namespace vornel {

// The smallest float q >= 0 (+infinity included) with theta < float_atan(q);
// not a number when there is none (theta not below atan of infinity, or not a
// number), so that q >= q_min is false for every q.
float atan_threshold(float theta);

}  // namespace vornel

#endif
