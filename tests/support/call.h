// One call of the entry point, with its 23 arguments held in vectors so that
// tests can build scenarios by changing a few fields of a base case; the
// worked base case, and the table of its variations with the bits of their
// cells, which the library's, the plain form's and the tool layers' tests all
// hold their results to.  (The C and Fortran hosts, the installed tree's
// consumer and the Python package's test are programs of their own and write
// the base case's first cells out themselves.)
#ifndef VORNEL_TESTS_CALL_H
#define VORNEL_TESTS_CALL_H

#include <cstdint>
#include <vector>

#include "vornel.h"

namespace vornel::testing {

struct Link {
  float x1, y1, x2, y2;
  float width = 30.0f;
  float height = 0.0f;
  int32_t type = 1;
  float traffic = 7500.0f;
  float emission_factor = 30.0f;
};

struct Receptor {
  float x, y, z = 1.8f;
};

struct Call {
  std::vector<Receptor> receptors;
  std::vector<Link> links;
  float wind_speed = 1.0f;
  float wind_bearing = 270.0f;
  int32_t stability_class = 4;
  float mixing_height = 1000.0f;
  float averaging_time = 60.0f;
  float surface_roughness = 10.0f;
  float settling_velocity = 0.0f;
  float deposition_velocity = 0.0f;
  std::vector<float> concentration;  // empty: zeros of the right size

  // Runs the call through `entry` (the library by default) with the given
  // counts, or the sizes of the vectors.
  template <class Entry = decltype(&vornel_matrix_)>
  void run(int32_t receptor_count, int32_t link_count, Entry entry = &vornel_matrix_) {
    std::vector<float> rx, ry, rz, x1, y1, x2, y2, w, h, tr, ef;
    std::vector<int32_t> ty;
    for (const Receptor &r : receptors) rx.push_back(r.x), ry.push_back(r.y), rz.push_back(r.z);
    for (const Link &l : links) {
      x1.push_back(l.x1), y1.push_back(l.y1), x2.push_back(l.x2), y2.push_back(l.y2);
      w.push_back(l.width), h.push_back(l.height), ty.push_back(l.type);
      tr.push_back(l.traffic), ef.push_back(l.emission_factor);
    }
    if (concentration.empty()) concentration.assign(receptors.size() * links.size(), 0.0f);
    entry(&receptor_count, rx.data(), ry.data(), rz.data(), &link_count, x1.data(), y1.data(),
          x2.data(), y2.data(), w.data(), h.data(), ty.data(), tr.data(), ef.data(), &wind_speed,
          &wind_bearing, &stability_class, &mixing_height, &averaging_time, &surface_roughness,
          &settling_velocity, &deposition_velocity, concentration.data());
  }
  void run() {
    run(static_cast<int32_t>(receptors.size()), static_cast<int32_t>(links.size()));
  }

  float cell(std::size_t receptor, std::size_t link) const {
    return concentration[link * receptors.size() + receptor];
  }
};

// The road of the worked whole-call example: one link from (0, -500) to
// (0, 500), a west wind, and receptors downwind, upwind, on the road and off
// to the side.
inline Call base_case() {
  Call call;
  call.links = {Link{0.0f, -500.0f, 0.0f, 500.0f}};
  call.receptors = {{30.0f, 0.0f}, {-30.0f, 0.0f}, {0.0f, 0.0f}, {100.0f, 200.0f}};
  return call;
}

// The base case's cells by bits, receptors R1..R4: 4601.085, 0 (upwind),
// 4847.9312 and 2022.2253.
inline constexpr uint32_t base_case_cells[4] = {0x458FC8AE, 0, 0x45977F73, 0x44FCC736};

// The base case and its variations, with the bits of receptors R1..R4.
struct BaseCaseVariation {
  const char *change;
  void (*apply)(Call &);
  uint32_t cells[4];
};

inline const BaseCaseVariation base_case_variations[] = {
    {"none", [](Call &) {}, {base_case_cells[0], base_case_cells[1], base_case_cells[2], base_case_cells[3]}},
    {"class 1", [](Call &c) { c.stability_class = 1; }, {0x45749D34, 0, 0x45A0CFE9, 0x449E07CB}},
    {"class 6", [](Call &c) { c.stability_class = 6; }, {0x45A41880, 0, 0x458C55B2, 0x453A8C1F}},
    {"bearing 225", [](Call &c) { c.wind_bearing = 225.0f; }, {0x45A39A8A, 0, 0x45AC8458, 0x450A034A}},
    {"depressed type 3", [](Call &c) { c.links[0].height = -5.0f, c.links[0].type = 3; },
     {0x452BD010, 0, 0x45478A21, 0x44A5579B}},
    {"raised type 4", [](Call &c) { c.links[0].height = 5.0f, c.links[0].type = 4; },
     {0x458FC8AE, 0, 0x452703E6, 0x44FCC736}},
    {"mixing 300, class 2", [](Call &c) { c.mixing_height = 300.0f, c.stability_class = 2; },
     {0x45831D59, 0, 0x459D8ECC, 0x44C12EDD}},
    {"settling and deposition",
     [](Call &c) { c.settling_velocity = 0.01f, c.deposition_velocity = 0.02f; },
     {0x457722FA, 0, 0x458A2399, 0x44C95F9A}},
};

}  // namespace vornel::testing

#endif
