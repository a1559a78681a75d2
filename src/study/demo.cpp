// builtin_demo_scenario: a crossroads-like network of three links, roadside
// receptors on both sides of each, and a sweep of the wind round the compass
// for a neutral, light wind: the usual worst-case screening of a junction.
#include <fmt/format.h>

#include "study/loading.h"

namespace vornel::study {

Scenario builtin_demo_scenario() {
  Scenario s;
  s.name = "VORNEL demonstration: a junction, roadside receptors, a wind sweep";
  // A main road along x through a junction at the origin, and a side road north.
  auto road = [](double x1, double y1, double x2, double y2, float traffic, std::string name) {
    Link l;
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
    l.width = 30, l.height = 0, l.type = 1, l.traffic = traffic, l.emission_factor = 30;
    l.source = std::move(name);
    return l;
  };
  s.links = {road(-600, 0, 0, 0, 7500, "main road, west arm"),
             road(0, 0, 600, 0, 6000, "main road, east arm"),
             road(0, 0, 0, 400, 2500, "side road")};
  transect_receptors({10, 25, 50, 100, 200}, 1.8f, s.links, s.receptors);
  for (Receptor &r : s.receptors) r.out_x = r.x, r.out_y = r.y;
  for (int bearing = 0; bearing < 360; bearing += 10) {
    Condition c;
    c.label = fmt::format("bearing {}", bearing);
    c.wind_speed = 1, c.wind_bearing = static_cast<float>(bearing), c.stability_class = 4;
    c.mixing_height = 1000, c.averaging_time = 60, c.surface_roughness = 10;
    s.conditions.push_back(std::move(c));
  }
  s.output.directory = "vornel-demo";
  s.output.points_format = PointsFormat::geojson;
  s.output.molecular_weight = 28.01;  // carbon monoxide
  return s;
}

}  // namespace vornel::study
