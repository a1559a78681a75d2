/*
 * Passes one receptor and one link through vornel_matrix_ and turns the resulting cell into the
 * exit status, 0 only on exact equality.
 */
#include <stdio.h>

#include <vornel.h>

int main(void) {
  const int32_t nr = 1, nl = 1, type[] = {1};
  const float rx[] = {30}, ry[] = {0}, rz[] = {1.8f};
  const float x1[] = {0}, y1[] = {-500}, x2[] = {0}, y2[] = {500}, w[] = {30}, h[] = {0};
  const float traffic[] = {7500}, factor[] = {30};
  const float speed = 1, mixing = 1000, averaging = 60, roughness = 10, zero = 0;
  float bearing = 270, c[1] = {0};
  int32_t stability = 4;
  vornel_matrix_(&nr, rx, ry, rz, &nl, x1, y1, x2, y2, w, h, type, traffic, factor, &speed,
                 &bearing, &stability, &mixing, &averaging, &roughness, &zero, &zero, c);
  /* Nine significant digits are enough to identify a float uniquely. */
  printf("%.9g\n", c[0]);
  return c[0] == 4601.085f ? 0 : 1;
}
