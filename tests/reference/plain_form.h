// plain_form.h - the plain form of the concentration computation.
//
// A second, deliberately naive implementation of vornel_matrix_: every step is
// done where and as often as the method writes it (the angle functions, the
// growth power and the arc tangent on every element; no caching), in the
// stated precision and grouping.  It is slow on purpose.  It serves as the
// oracle of the differential test and as the yardstick of the benchmark; it is
// never linked into libvornel.
//
// The internal steps are exposed below so that their worked examples can be
// checked one at a time.
#ifndef VORNEL_PLAIN_FORM_H
#define VORNEL_PLAIN_FORM_H

#include <cstdint>
#include <functional>

// Same arguments, same order and same effect as vornel_matrix_.
void plain_vornel_matrix(const int32_t *receptor_count, const float *receptor_x,
                         const float *receptor_y, const float *receptor_z,
                         const int32_t *link_count, const float *link_x1, const float *link_y1,
                         const float *link_x2, const float *link_y2, const float *link_width,
                         const float *link_height, const int32_t *link_type,
                         const float *link_traffic, const float *link_emission_factor,
                         const float *wind_speed, float *wind_bearing, int32_t *stability_class,
                         const float *mixing_height, const float *averaging_time,
                         const float *surface_roughness, const float *settling_velocity,
                         const float *deposition_velocity, float *concentration);

// As plain_vornel_matrix; when elements_evaluated is not null it receives the
// number of elements handed to the element evaluation (those that survive
// the series' clipping), summed over all pairs.
void plain_vornel_matrix_counted(
    const int32_t *receptor_count, const float *receptor_x, const float *receptor_y,
    const float *receptor_z, const int32_t *link_count, const float *link_x1, const float *link_y1,
    const float *link_x2, const float *link_y2, const float *link_width, const float *link_height,
    const int32_t *link_type, const float *link_traffic, const float *link_emission_factor,
    const float *wind_speed, float *wind_bearing, int32_t *stability_class,
    const float *mixing_height, const float *averaging_time, const float *surface_roughness,
    const float *settling_velocity, const float *deposition_velocity, float *concentration,
    uint64_t *elements_evaluated);

namespace vornel_plain {

// What one call fixes once, before any link.
struct CallSetup {
  bool usable;  // false for a class below 1: no table row exists
  int32_t class_in_use;
  float averaging_factor;  // T
  float sigma_y_coefficient;
  float sigma_y_exponent;
  float log_sigma_z_far;
  float net_deposition_velocity;
};

// Rewrites wind_bearing (and stability_class above 6) in place.
CallSetup call_setup(float *wind_bearing, int32_t *stability_class, float averaging_time,
                     float surface_roughness, float settling_velocity, float deposition_velocity);

// Per-link quantities.
struct LinkSetup {
  float source_height;
  float half_width;
  float source_strength;
  double length;  // link_length after the floor
  float link_bearing;
  float wind_angle_degrees;  // d, the acute angle between wind and link
  float growth_factor;
  float crossing_angle;
  bool depressed;
  float depression_factor;
  float sigma_z_coefficient;
  float sigma_z_exponent;
};

// link_length is the driver's length of this link (float root, widened).
LinkSetup link_setup(float x1, float y1, float x2, float y2, float width, float height,
                     int32_t type, float traffic, float emission_factor, double link_length,
                     float wind_speed, float wind_bearing, float averaging_time,
                     float log_sigma_z_far);

// The driver's length of a link: float root of the float sum of squares.
double driver_link_length(float x1, float y1, float x2, float y2);

// Receptor placed in the along-link frame of one link.
struct Placement {
  double signed_distance;
  float along_link_lower;
  float along_link_upper;
  float effective_receptor_height;
};

// Receptor height relative to a link of type 3 or 4 (or a code outside 1..4)
// near it; the height itself for types 1 and 2.
float effective_receptor_height(float rz, double signed_distance, float half_width,
                                float link_height, int32_t type);

Placement place_receptor(float rx, float ry, float rz, float x1, float y1, float x2, float y2,
                         double link_length, float half_width, float link_height, int32_t type,
                         float wind_bearing);

enum class Outcome { added, nothing_added, end_of_series };

// Lays the element series of one pair and calls evaluate for every element
// that overlaps the link (start, end, step_direction).
using ElementEvaluator = std::function<Outcome(float, float, float)>;
void lay_elements(float along_link_lower, float along_link_upper, float link_width,
                  float growth_factor, const ElementEvaluator &evaluate);

// Everything one element evaluation needs besides its two ends.
struct ElementContext {
  const LinkSetup *link;
  const CallSetup *setup;
  float link_height;
  double signed_distance;
  float effective_receptor_height;
  float wind_speed;
  float settling_velocity;
  float mixing_height;
};

// Evaluates one element and adds its contribution into *cell.
Outcome evaluate_element(const ElementContext &context, float element_start, float element_end,
                         float step_direction, float *cell);

// Upper-tail probability of the standard normal, shortened 26.2.17 form.
float tail_probability(float r);

}  // namespace vornel_plain

#endif
