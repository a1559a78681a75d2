// One call of the entry point, with its 23 arguments held in vectors so that
// tests can build scenarios by changing a few fields of a base case; the
// worked base case, and the table of its variations with the bits of their
// cells, which the library's, the plain form's and the tool layers' tests all
// hold their results to.  (The C and Fortran hosts, the installed tree's
// consumer and the Python package's test are programs of their own and write
// the base case's first cells out themselves.)
#ifndef VORNEL_TESTS_CALL_H
#define VORNEL_TESTS_CALL_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vornel.h"

namespace vornel::testing {

// The 23 arguments as the entry point receives them: counts that may differ
// from the arrays' sizes (zero, negative), the arrays, the scalars.
struct Arguments {
  int32_t receptor_count = 0;
  std::vector<float> receptor_x, receptor_y, receptor_z;
  int32_t link_count = 0;
  std::vector<float> link_x1, link_y1, link_x2, link_y2, link_width, link_height;
  std::vector<int32_t> link_type;
  std::vector<float> link_traffic, link_emission_factor;
  float wind_speed = 1, wind_bearing = 0;
  int32_t stability_class = 4;
  float mixing_height = 1000, averaging_time = 60, surface_roughness = 10, settling_velocity = 0,
        deposition_velocity = 0;
  std::vector<float> concentration;

  // The cells the counts address.
  std::size_t cells() const {
    const int64_t r = receptor_count > 0 ? receptor_count : 0;
    const int64_t l = link_count > 0 ? link_count : 0;
    return static_cast<std::size_t>(r * l);
  }
  // Arrays hold at least one element so that every address is valid.
  void pad() {
    for (auto *v :
         {&receptor_x, &receptor_y, &receptor_z, &link_x1, &link_y1, &link_x2, &link_y2,
          &link_width, &link_height, &link_traffic, &link_emission_factor, &concentration}) {
      if (v->empty()) v->push_back(0.0f);
    }
    if (link_type.empty()) link_type.push_back(1);
  }
};

// The one place the tests spell out the call: `entry` is the library's
// vornel_matrix_, the plain form's, or a wrapper of either.
template <class Entry>
void invoke(Entry entry, Arguments &a) {
  entry(&a.receptor_count, a.receptor_x.data(), a.receptor_y.data(), a.receptor_z.data(),
        &a.link_count, a.link_x1.data(), a.link_y1.data(), a.link_x2.data(), a.link_y2.data(),
        a.link_width.data(), a.link_height.data(), a.link_type.data(), a.link_traffic.data(),
        a.link_emission_factor.data(), &a.wind_speed, &a.wind_bearing, &a.stability_class,
        &a.mixing_height, &a.averaging_time, &a.surface_roughness, &a.settling_velocity,
        &a.deposition_velocity, a.concentration.data());
}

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
    Arguments a;
    a.receptor_count = receptor_count, a.link_count = link_count;
    for (const Receptor &r : receptors)
      a.receptor_x.push_back(r.x), a.receptor_y.push_back(r.y), a.receptor_z.push_back(r.z);
    for (const Link &l : links) {
      a.link_x1.push_back(l.x1), a.link_y1.push_back(l.y1), a.link_x2.push_back(l.x2),
          a.link_y2.push_back(l.y2);
      a.link_width.push_back(l.width), a.link_height.push_back(l.height),
          a.link_type.push_back(l.type);
      a.link_traffic.push_back(l.traffic), a.link_emission_factor.push_back(l.emission_factor);
    }
    a.wind_speed = wind_speed, a.wind_bearing = wind_bearing, a.stability_class = stability_class;
    a.mixing_height = mixing_height, a.averaging_time = averaging_time;
    a.surface_roughness = surface_roughness, a.settling_velocity = settling_velocity;
    a.deposition_velocity = deposition_velocity;
    if (concentration.empty()) concentration.assign(receptors.size() * links.size(), 0.0f);
    a.concentration = std::move(concentration);
    invoke(entry, a);
    wind_bearing = a.wind_bearing, stability_class = a.stability_class;
    concentration = std::move(a.concentration);
  }
  void run() { run(static_cast<int32_t>(receptors.size()), static_cast<int32_t>(links.size())); }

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
    {"none",
     [](Call &) {},
     {base_case_cells[0], base_case_cells[1], base_case_cells[2], base_case_cells[3]}},
    {"class 1", [](Call &c) { c.stability_class = 1; }, {0x45749D34, 0, 0x45A0CFE9, 0x449E07CB}},
    {"class 6", [](Call &c) { c.stability_class = 6; }, {0x45A41880, 0, 0x458C55B2, 0x453A8C1F}},
    {"bearing 225",
     [](Call &c) { c.wind_bearing = 225.0f; },
     {0x45A39A8A, 0, 0x45AC8458, 0x450A034A}},
    {"depressed type 3",
     [](Call &c) { c.links[0].height = -5.0f, c.links[0].type = 3; },
     {0x452BD010, 0, 0x45478A21, 0x44A5579B}},
    {"raised type 4",
     [](Call &c) { c.links[0].height = 5.0f, c.links[0].type = 4; },
     {0x458FC8AE, 0, 0x452703E6, 0x44FCC736}},
    {"mixing 300, class 2",
     [](Call &c) { c.mixing_height = 300.0f, c.stability_class = 2; },
     {0x45831D59, 0, 0x459D8ECC, 0x44C12EDD}},
    {"settling and deposition",
     [](Call &c) { c.settling_velocity = 0.01f, c.deposition_velocity = 0.02f; },
     {0x457722FA, 0, 0x458A2399, 0x44C95F9A}},
};

}  // namespace vornel::testing

#endif
