/* A host program in C: one straight road, four receptors, one set of
 * weather conditions.  Prints the concentration at each receptor. */
#include <stdio.h>

#include "vornel.h"

int main(void) {
  const int32_t receptor_count = 4;
  const float receptor_x[] = {30.0f, -30.0f, 0.0f, 100.0f};
  const float receptor_y[] = {0.0f, 0.0f, 0.0f, 200.0f};
  const float receptor_z[] = {1.8f, 1.8f, 1.8f, 1.8f};

  /* A road from (0, -500) to (0, 500), 30 m wide, at grade. */
  const int32_t link_count = 1;
  const float x1[] = {0.0f}, y1[] = {-500.0f}, x2[] = {0.0f}, y2[] = {500.0f};
  const float width[] = {30.0f}, height[] = {0.0f};
  const int32_t type[] = {1};
  const float traffic[] = {7500.0f};       /* vehicles per hour */
  const float emission_factor[] = {30.0f}; /* grams per vehicle-mile */

  /* A west wind of 1 m/s, neutral class 4, no mixing lid, one-hour average. */
  const float wind_speed = 1.0f;
  float wind_bearing = 270.0f;
  int32_t stability_class = 4;
  const float mixing_height = 1000.0f, averaging_time = 60.0f, roughness = 10.0f;
  const float settling = 0.0f, deposition = 0.0f;

  float concentration[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  vornel_matrix_(&receptor_count, receptor_x, receptor_y, receptor_z, &link_count, x1, y1, x2, y2,
                 width, height, type, traffic, emission_factor, &wind_speed, &wind_bearing,
                 &stability_class, &mixing_height, &averaging_time, &roughness, &settling,
                 &deposition, concentration);

  printf("receptor        x        y      z   concentration (ug/m3)\n");
  for (int j = 0; j < receptor_count; ++j)
    printf("%8d %8.1f %8.1f %6.1f   %.9g\n", j + 1, receptor_x[j], receptor_y[j], receptor_z[j],
           concentration[j]);
  return 0;
}
