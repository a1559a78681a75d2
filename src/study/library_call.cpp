// The library's argument layout for a scenario, and one call for a block of
// receptors.
#include "library_call.h"

#include "frame.h"
#include "vornel.h"

namespace vornel::study {

LibraryArrays::LibraryArrays(const Scenario &s) {
  for (const Receptor &r : s.receptors) {
    rx.push_back(library_coordinate(r.x, s.origin_x));
    ry.push_back(library_coordinate(r.y, s.origin_y));
    rz.push_back(r.z);
  }
  for (const Link &l : s.links) {
    x1.push_back(library_coordinate(l.x1, s.origin_x));
    y1.push_back(library_coordinate(l.y1, s.origin_y));
    x2.push_back(library_coordinate(l.x2, s.origin_x));
    y2.push_back(library_coordinate(l.y2, s.origin_y));
    width.push_back(l.width);
    height.push_back(l.height);
    type.push_back(l.type);
    traffic.push_back(l.traffic);
    emission_factor.push_back(l.emission_factor);
  }
}

void call_library(const LibraryArrays &a, const Condition &w, const float *traffic,
                  const float *emission_factor, std::size_t first, std::size_t count,
                  std::vector<float> &matrix) {
  const int32_t receptor_count = static_cast<int32_t>(count);
  const int32_t link_count = static_cast<int32_t>(a.link_count());
  matrix.assign(count * a.link_count(), 0.0f);
  float bearing = w.wind_bearing;
  int32_t stability_class = w.stability_class;
  vornel_matrix_(&receptor_count, a.rx.data() + first, a.ry.data() + first, a.rz.data() + first,
                 &link_count, a.x1.data(), a.y1.data(), a.x2.data(), a.y2.data(), a.width.data(),
                 a.height.data(), a.type.data(), traffic, emission_factor, &w.wind_speed, &bearing,
                 &stability_class, &w.mixing_height, &w.averaging_time, &w.surface_roughness,
                 &w.settling_velocity, &w.deposition_velocity, matrix.data());
}

void sum_over_links(const std::vector<float> &matrix, std::size_t count, std::size_t links, float *out) {
  for (std::size_t j = 0; j < count; ++j) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < links; ++i) sum += matrix[i * count + j];
    out[j] = sum;
  }
}

}  // namespace vornel::study
