/*
 * vornel.h - public interface of libvornel.
 *
 * libvornel estimates the concentration that road traffic causes at points
 * near the road.  The road network is a set of straight links, the points of
 * interest are receptors, and one call evaluates one set of meteorological
 * conditions.  For every link and every receptor the call adds the
 * concentration the link causes at the receptor into a matrix the caller owns.
 *
 * The library reads no files, starts no threads, prints nothing and keeps no
 * state between calls.  Calls may run concurrently as long as they share none
 * of the storage a call writes (wind_bearing, stability_class, concentration).
 *
 * Every argument is passed by address, scalars included, so that the function
 * is callable as a plain Fortran subroutine: `call vornel_matrix(...)` with
 * default (by-reference) arguments binds to `vornel_matrix_`.  Integers are
 * 32-bit signed, reals are IEEE single precision.  Receptor j (1-based) is
 * element j-1 of each receptor array; link i is element i-1 of each link
 * array.
 *
 * Units: metres, metres per second, vehicles per hour, grams per
 * vehicle-mile, minutes, centimetres; results in micrograms per cubic metre.
 *
 * Result matrix: the cell of receptor j and link i is element
 * (i-1) * S + (j-1) of `concentration`, with the column stride
 * S = max(receptor_count, 0).  Cells are only ever added to, never cleared.
 *
 * Inputs outside the defined domain.  The call has no status result; it
 * always returns after bounded work and never reads or writes outside the
 * arrays described here.  Where the arithmetic has no meaning the call adds
 * nothing rather than hang or write garbage:
 *
 *   input                                          effect
 *   ---------------------------------------------  ---------------------------
 *   receptor_count or link_count 0 or below        matrix untouched; the
 *                                                  bearing and class are still
 *                                                  rewritten
 *   stability_class below 1                        nothing added to any cell
 *   mixing_height 0 or not a number                nothing added to any cell
 *   a link with coincident end points (length 0),  nothing added to that
 *   a link_width not above 0 or not a number, or   link's column; other links
 *   non-finite end points                          are unaffected
 *   a link that lies wholly at infinity along a    nothing added for that
 *   receptor's axis                                receptor and link
 *   an element whose images in the ground and the  that element adds nothing;
 *   mixing lid cannot close within the 2^24        an element whose series
 *   images a float counts (a lid tiny against      does close is summed in
 *   the vertical spread)                           full, which for a lid of
 *                                                  millimetres can take
 *                                                  millions of images
 *   the scratch block of link lengths cannot be    the same results as when
 *   allocated                                      it can
 *   any other non-finite or out-of-range value     the arithmetic runs as
 *   (for example averaging_time 0, a receptor      defined; non-finite values
 *   coordinate that is not a number)               reach the affected cells
 *                                                  only
 */
#ifndef VORNEL_H
#define VORNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORNEL_API __attribute__((visibility("default")))
#else
#define VORNEL_API
#endif

/*
 * vornel_matrix_ - add every link's concentration at every receptor into
 * `concentration`, for one set of meteorological conditions.
 *
 *  1 receptor_count        int32, read.  Number of receptors n_r.
 *  2 receptor_x            float[n_r], read.  Receptor x coordinate, m.
 *  3 receptor_y            float[n_r], read.  Receptor y coordinate, m.
 *  4 receptor_z            float[n_r], read.  Receptor height above ground, m.
 *  5 link_count            int32, read.  Number of links n_l.
 *  6 link_x1               float[n_l], read.  x of end point 1, m.
 *  7 link_y1               float[n_l], read.  y of end point 1, m.
 *  8 link_x2               float[n_l], read.  x of end point 2, m.
 *  9 link_y2               float[n_l], read.  y of end point 2, m.
 * 10 link_width            float[n_l], read.  Width of the mixing zone, m,
 *                          above 0 with half of it below 10,000.
 * 11 link_height           float[n_l], read.  Height relative to the
 *                          surrounding ground, m; below -1.5 the link is a
 *                          depressed section.
 * 12 link_type             int32[n_l], read.  1 or 2: source at link_height;
 *                          3 or 4: source at ground, receptor heights taken
 *                          relative to the road near it.  Any other code puts
 *                          the source at link_height and takes receptor
 *                          heights relative to the road, as 3 and 4 do.
 * 13 link_traffic          float[n_l], read.  Traffic volume, vehicles/hour.
 * 14 link_emission_factor  float[n_l], read.  Emission factor, g/vehicle-mile.
 * 15 wind_speed            float, read.  Wind speed, m/s, above 0.
 * 16 wind_bearing          float, read and rewritten.  On entry the compass
 *                          bearing the wind blows from, degrees clockwise from
 *                          +y; on return 180 degrees more (one 360 taken off
 *                          at or above 360), the bearing it blows toward.
 * 17 stability_class       int32, read; rewritten to 6 when above 6.
 *                          1 (most dispersive) to 6 (least).
 * 18 mixing_height         float, read.  Height of the mixing lid, m, above 0;
 *                          1000 or more counts as unlimited.
 * 19 averaging_time        float, read.  Averaging time, minutes, above 0.
 * 20 surface_roughness     float, read.  Surface roughness, cm, above 0.
 * 21 settling_velocity     float, read.  Settling velocity, m/s.
 * 22 deposition_velocity   float, read.  Deposition velocity, m/s.
 * 23 concentration         float[n_r * n_l], added to.  Result matrix,
 *                          micrograms per cubic metre, receptor index fastest.
 */
VORNEL_API void vornel_matrix_(
    const int32_t *receptor_count, const float *receptor_x, const float *receptor_y,
    const float *receptor_z, const int32_t *link_count, const float *link_x1, const float *link_y1,
    const float *link_x2, const float *link_y2, const float *link_width, const float *link_height,
    const int32_t *link_type, const float *link_traffic, const float *link_emission_factor,
    const float *wind_speed, float *wind_bearing, int32_t *stability_class,
    const float *mixing_height, const float *averaging_time, const float *surface_roughness,
    const float *settling_velocity, const float *deposition_velocity, float *concentration);

#ifdef __cplusplus
}
#endif

#endif /* VORNEL_H */
