// The SRDT method; see srdt.h for the source.
#include "study/observations/srdt.h"

namespace vornel::study::observations {

int radiation_band(double radiation) {
  if (radiation >= 925) return 1;
  if (radiation >= 675) return 2;
  if (radiation >= 175) return 3;
  return 4;
}

int srdt_day_class(double speed, int band) {
  // Rows: below 2, 2-3, 3-5, 5-6, 6 and above (m/s); columns: bands 1 to 4.
  static constexpr int table[5][4] = {
      {1, 1, 2, 4}, {1, 2, 3, 4}, {2, 2, 3, 4}, {3, 3, 4, 4}, {3, 4, 4, 4}};
  const int row = speed < 2 ? 0 : speed < 3 ? 1 : speed < 5 ? 2 : speed < 6 ? 3 : 4;
  return table[row][band - 1];
}

int srdt_night_class(double speed, double difference) {
  // Rows: below 2.0, 2.0-2.5, 2.5 and above (m/s); columns: delta-T below 0, 0 and above.
  static constexpr int table[3][2] = {{5, 6}, {4, 5}, {4, 4}};
  const int row = speed < 2.0 ? 0 : speed < 2.5 ? 1 : 2;
  return table[row][difference < 0 ? 0 : 1];
}

}  // namespace vornel::study::observations
