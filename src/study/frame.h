// The library's plane: working-frame coordinates less the scenario's origin,
// narrowed to float.
#ifndef VORNEL_STUDY_FRAME_H
#define VORNEL_STUDY_FRAME_H

namespace vornel::study {

inline float library_coordinate(double working, double origin) {
  return static_cast<float>(working - origin);
}

}  // namespace vornel::study

#endif
