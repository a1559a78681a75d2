/* A host in C: the base case through the shared library, checked by bits. */
#include <stdio.h>
#include <string.h>

#include "vornel.h"

/* Makes one vornel_matrix_ call for four receptors and one link and compares the bits of each cell
   with a stored pattern, so a difference in the last place fails where a tolerance would hide it.
   The turned bearing is checked the same way, and a mismatch in either makes the exit status 1. */
static unsigned bits_of(float x) {
  unsigned b;
  memcpy(&b, &x, sizeof b);
  return b;
}

int main(void) {
  const int32_t nr = 4, nl = 1;
  const float rx[] = {30, -30, 0, 100}, ry[] = {0, 0, 0, 200}, rz[] = {1.8f, 1.8f, 1.8f, 1.8f};
  const float x1[] = {0}, y1[] = {-500}, x2[] = {0}, y2[] = {500}, w[] = {30}, h[] = {0};
  const int32_t type[] = {1};
  const float traffic[] = {7500}, factor[] = {30};
  const float speed = 1, mixing = 1000, averaging = 60, roughness = 10, settling = 0,
              deposition = 0;
  /* Not const, unlike the other weather values: the call writes bearing and class back. */
  float bearing = 270;
  int32_t stability = 4;
  /* Must start at zero, because the call adds to what the cells hold. */
  float c[4] = {0, 0, 0, 0};
  const unsigned want[4] = {0x458FC8AEu, 0u, 0x45977F73u, 0x44FCC736u};

  vornel_matrix_(&nr, rx, ry, rz, &nl, x1, y1, x2, y2, w, h, type, traffic, factor, &speed,
                 &bearing, &stability, &mixing, &averaging, &roughness, &settling, &deposition, c);

  int failed = bits_of(bearing) != bits_of(90.0f);
  for (int j = 0; j < 4; ++j) {
    if (bits_of(c[j]) != want[j]) {
      printf("receptor %d: got %08X, want %08X\n", j + 1, bits_of(c[j]), want[j]);
      failed = 1;
    }
  }
  puts(failed ? "C host: FAILED" : "C host: base case matches by bits");
  return failed;
}
