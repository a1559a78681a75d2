// load_scenario: the TOML file and everything it names, read into one
// working frame and checked, with every problem reported.
#include <algorithm>
#include <cmath>

#include "study/loading.h"
#include "study/map_source.h"
#include "study/time_series/time_series_loading.h"

namespace vornel::study {

namespace {

void read_rasters(Context &c, const toml::node &n, std::vector<RasterFormat> &out) {
  const char *allowed = "rasters must be a list of \"cog\" and \"netcdf\"";
  const toml::array *a = n.as_array();
  if (!a) return c.error(&n, fmt::format("{}, got something else", allowed));
  out.clear();
  for (const toml::node &item : *a) {
    const std::optional<std::string> v = item.value<std::string>();
    const auto format = v == "cog"      ? std::optional(RasterFormat::cog)
                        : v == "netcdf" ? std::optional(RasterFormat::netcdf)
                                        : std::nullopt;
    if (!format)
      c.error(
          Context::entry(item, &n),
          fmt::format("{}, got {}", allowed, v ? "\"" + *v + "\"" : "a value that is not a text"));
    else if (std::find(out.begin(), out.end(), *format) != out.end())
      c.error(Context::entry(item, &n), fmt::format("rasters: \"{}\" given twice", *v));
    else out.push_back(*format);
  }
}

// The molar volume of the ppm conversion: given, or that of an ideal gas at
// the reference temperature and pressure, V = R T / p; without either,
// 24.45 L/mol (25 C and 1 atm, the usual rounded value).
void read_reference_conditions(Section &s, OutputOptions &o) {
  constexpr double gas_constant = 8.314462618;  // J/(mol K), CODATA 2018
  const auto volume = s.checked("molar_volume", Rule::positive);
  const auto temperature = s.checked("reference_temperature", Rule::finite);
  const auto pressure = s.checked("reference_pressure", Rule::positive);
  if (volume && (s.has("reference_temperature") || s.has("reference_pressure"))) {
    s.context().error(
        s.node("molar_volume"),
        "give molar_volume or reference_temperature and reference_pressure, not both");
    return;
  }
  // Ranges that hold every reference condition in use and catch a value in
  // kelvin, pascals, hectopascals or atmospheres, or a volume in m3/mol.
  if (volume && (*volume < 1 || *volume > 1000)) {
    s.context().error(
        s.node("molar_volume"),
        fmt::format("molar_volume is in L/mol, from 1 to 1000, got {}", show_number(*volume)));
    return;
  }
  if (temperature && (*temperature < -100 || *temperature > 100)) {
    s.context().error(
        s.node("reference_temperature"),
        fmt::format("reference_temperature is in degrees Celsius, from -100 to 100, got {}",
                    show_number(*temperature)));
    return;
  }
  if (pressure && (*pressure < 10 || *pressure > 500)) {
    s.context().error(s.node("reference_pressure"),
                      fmt::format("reference_pressure is in kPa, from 10 to 500, got {}",
                                  show_number(*pressure)));
    return;
  }
  if (volume) {
    o.molar_volume = *volume;
    o.reference_conditions = fmt::format("a molar volume of {} L/mol", show_number(*volume));
  } else if (temperature || pressure) {
    const double t = temperature.value_or(25), p = pressure.value_or(101.325);  // C, kPa
    o.molar_volume = gas_constant * (t + 273.15) / p;
    o.reference_conditions = fmt::format("{} C and {} kPa", show_number(t), show_number(p));
  }
}

void read_output_section(Section &s, OutputOptions &o) {
  if (auto d = s.text("directory")) o.directory = s.context().resolve(*d);
  if (auto v = s.flag("long_table")) o.long_table = *v;
  if (auto v = s.flag("summary")) o.summary = *v;
  if (auto v = s.flag("link_contributions")) o.link_contributions = *v;
  if (auto v = s.text("points")) {
    if (*v == "gpkg") o.points_format = PointsFormat::gpkg;
    else if (*v == "geojson") o.points_format = PointsFormat::geojson;
    else if (*v == "none") o.points_format = PointsFormat::none;
    else
      s.context().error(
          s.node("points"),
          fmt::format("points must be \"gpkg\", \"geojson\" or \"none\", got \"{}\"", *v));
  }
  if (auto v = s.flag("long_table_grid")) o.long_table_grid = *v;
  if (const toml::node *n = s.node("rasters")) read_rasters(s.context(), *n, o.rasters);
  if (auto v = s.flag("raster_conditions")) o.raster_conditions = *v;
  if (auto v = s.checked("background", Rule::non_negative)) o.background = static_cast<float>(*v);
  if (auto v = s.checked("molecular_weight", Rule::positive)) o.molecular_weight = *v;
  read_reference_conditions(s, o);
}

void bounds_centre(const std::vector<gis::Point> &points, double &cx, double &cy) {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const auto &p : points)
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]),
    y1 = std::max(y1, p[1]);
  cx = points.empty() ? 0 : (x0 + x1) / 2;
  cy = points.empty() ? 0 : (y0 + y1) / 2;
}

std::vector<gis::Point> road_points(const Roads &roads) {
  std::vector<gis::Point> out;
  for (const auto &line : roads.polylines)
    out.insert(out.end(), line.vertices.begin(), line.vertices.end());
  return out;
}

std::vector<gis::Point> link_points(const std::vector<Link> &links) {
  std::vector<gis::Point> out;
  for (const Link &l : links) out.push_back({l.x1, l.y1}), out.push_back({l.x2, l.y2});
  return out;
}

std::vector<gis::Point> receptor_points(const std::vector<Receptor> &rs) {
  std::vector<gis::Point> out;
  for (const Receptor &r : rs) out.push_back({r.x, r.y});
  return out;
}

bool check_metric(Context &c, const std::string &label, const std::string &wkt) {
  const double unit = gis::linear_unit_metres(wkt);
  if (unit == 1.0) return true;
  c.errors.push_back({label, "",
                      fmt::format("coordinate system '{}' has units of {} m; name a "
                                  "metric one with crs = \"...\" at the top of the scenario",
                                  gis::describe(wkt), unit)});
  return false;
}

// The working frame, by one rule: the system the top-level crs names (or
// local coordinates for crs = "local"); else, when any input declares a
// system, the UTM zone of the centre of the roads; else local coordinates.
struct Frame {
  std::string crs;      // WKT; empty for local coordinates
  std::string rule;     // how it was chosen, for the reports
  bool failed = false;  // no frame could be chosen (reported)
};

Frame choose_frame(Context &c, const toml::node *named_node,
                   const std::optional<std::string> &named, const Roads &roads,
                   const ReceptorSources &receptors) {
  if (named && *named == "local") return {"", "named by crs = \"local\""};
  if (named) {
    std::string error;
    Frame f{gis::crs_from_text(*named, error), "named by the scenario's crs"};
    if (!error.empty()) c.error(named_node, "crs: " + error);
    else if (!gis::is_projected(f.crs))
      c.error(named_node, fmt::format("crs must be a projected system in metres, got '{}'",
                                      gis::describe(f.crs)));
    else check_metric(c, c.file, f.crs);
    return f;
  }
  const Source *sources[] = {&roads.source, &roads.inline_source, &receptors.source,
                             &receptors.points_source, &receptors.grid_source};
  if (std::none_of(std::begin(sources), std::end(sources),
                   [](const Source *s) { return !s->crs.empty(); }))
    return {"", "no input names a coordinate system"};
  // The centre of the roads, in the system they are declared in.
  const Source *roads_source = nullptr;
  std::vector<gis::Point> points;
  if (!roads.polylines.empty() && !roads.source.crs.empty())
    roads_source = &roads.source, points = road_points(roads);
  else if (!roads.inline_links.empty() && !roads.inline_source.crs.empty())
    roads_source = &roads.inline_source, points = link_points(roads.inline_links);
  if (!roads_source) {
    const bool undeclared_file = roads.source.file && !roads.source.declared();  // reported as such
    if ((!roads.polylines.empty() || !roads.inline_links.empty()) && !undeclared_file)
      c.error(
          nullptr,
          "the working frame is the UTM zone of the centre of the roads, but the roads name no "
          "coordinate system: name the frame with crs = \"EPSG:...\" at the top of the scenario, "
          "or the roads' system with crs in [roads]");
    return {"", "", true};
  }
  // Roads in longitude and latitude across the antimeridian have their
  // centre there, not on the Greenwich meridian.
  if (gis::is_geographic(roads_source->crs)) {
    const auto [west, east] =
        std::minmax_element(points.begin(), points.end(),
                            [](const gis::Point &a, const gis::Point &b) { return a[0] < b[0]; });
    if (!points.empty() && (*east)[0] - (*west)[0] > 180)
      for (gis::Point &p : points) p[0] += p[0] < 0 ? 360 : 0;
  }
  double cx, cy;
  bounds_centre(points, cx, cy);
  std::string error;
  Frame f{gis::utm_zone_at(roads_source->crs, cx, cy, error),
          "the UTM zone of the centre of the roads"};
  if (!error.empty()) c.errors.push_back({roads_source->label, "", error});
  return f;
}

std::string frame_name(const std::string &crs) {
  const std::string code = gis::authority_code(crs);
  return code.empty() ? gis::describe(crs) : fmt::format("{} ({})", code, gis::describe(crs));
}

// Warnings on coordinates that do not fit their declared system: degrees in
// a projected system, or points beyond its area of use.
void check_plausible(Context &c, const Source &source, const std::vector<gis::Point> &points) {
  if (source.crs.empty() || points.empty()) return;
  const bool degrees_like = std::all_of(points.begin(), points.end(), [](const gis::Point &p) {
    return std::abs(p[0]) <= 180 && std::abs(p[1]) <= 90;
  });
  if (degrees_like && !gis::is_geographic(source.crs)) {
    c.warnings.push_back(
        {source.label, "",
         fmt::format("every coordinate lies within +-180, +-90 and looks like longitude and "
                     "latitude, but the system is "
                     "{}, in metres; if they are degrees, give crs = \"EPSG:4326\" in {}",
                     frame_name(source.crs), source.section)});
    return;
  }
  if (const std::size_t outside = gis::outside_area_of_use(source.crs, points))
    c.warnings.push_back(
        {source.label, "",
         fmt::format("{} of {} points lie outside the area of use of {}; is that the right system?",
                     outside, points.size(), frame_name(source.crs))});
}

// Moves a set of points into the working frame.
bool to_frame(Context &c, const Source &source, const Frame &frame,
              std::vector<gis::Point> &points) {
  if (points.empty()) return true;
  if (source.file && !source.declared()) {
    c.errors.push_back({source.label, "",
                        fmt::format("names no coordinate system: add crs = \"EPSG:...\" to {} (or "
                                    "crs = \"local\" for plain metres "
                                    "in a local frame)",
                                    source.section)});
    return false;
  }
  if (!source.crs.empty() && gis::is_geographic(source.crs)) {
    const auto beyond = static_cast<std::size_t>(std::count_if(
        points.begin(), points.end(),
        [](const gis::Point &p) { return !(std::abs(p[0]) <= 360 && std::abs(p[1]) <= 90); }));
    if (beyond) {
      c.errors.push_back(
          {source.label, "",
           fmt::format("{} of {} coordinates lie beyond +-360, +-90 and cannot be the longitude "
                       "and latitude of {} (GDAL "
                       "reads a GeoJSON file without a crs member as longitude and latitude); give "
                       "the system they are in "
                       "with crs = \"EPSG:...\" in {}",
                       beyond, points.size(), frame_name(source.crs), source.section)});
      return false;
    }
  }
  if (frame.failed) return false;
  check_plausible(c, source, points);
  if (!source.crs.empty() && frame.crs.empty()) {
    c.errors.push_back(
        {source.label, "",
         fmt::format("is in {}, but the scenario works in local coordinates (crs = \"local\")",
                     frame_name(source.crs))});
    return false;
  }
  if (source.local && !frame.crs.empty()) {
    c.errors.push_back({source.label, "",
                        fmt::format("is declared local (plain metres), but the study works in {}: "
                                    "give the system it is in with crs "
                                    "in {}",
                                    frame_name(frame.crs), source.section)});
    return false;
  }
  if (source.crs.empty() || frame.crs.empty() || source.crs == frame.crs) return true;
  if (gis::transform(source.crs, frame.crs, points)) return true;
  c.errors.push_back({source.label, "",
                      fmt::format("cannot transform from '{}' to '{}'", gis::describe(source.crs),
                                  gis::describe(frame.crs))});
  return false;
}

void receptors_to_frame(Context &c, const Source &source, const Frame &frame,
                        std::vector<Receptor> &rs) {
  std::vector<gis::Point> points = receptor_points(rs);
  if (to_frame(c, source, frame, points))
    for (std::size_t j = 0; j < points.size(); ++j) rs[j].x = points[j][0], rs[j].y = points[j][1];
}

// Distance from (x, y) to the segment of a link, in the working frame.
double distance_to_link(double x, double y, const Link &l) {
  const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((x - l.x1) * dx + (y - l.y1) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(x - (l.x1 + t * dx), y - (l.y1 + t * dy));
}

// A set of receptors that lies wholly farther than this from every link is
// in the wrong place: its values are all 0, or nearly.
constexpr double far_from_roads = 10000;

// The distance from a set of receptors to the nearest link, or 0 as soon as
// one receptor is within far_from_roads of a link.  The links' bounding box
// is a lower bound that spares most of the pairs.
double set_distance(const Receptor *first, const Receptor *last, const std::vector<Link> &links) {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const Link &l : links)
    x0 = std::min({x0, l.x1, l.x2}), x1 = std::max({x1, l.x1, l.x2}),
    y0 = std::min({y0, l.y1, l.y2}), y1 = std::max({y1, l.y1, l.y2});
  double nearest = INFINITY;
  for (const Receptor *r = first; r != last; ++r) {
    const double box =
        std::hypot(std::max({x0 - r->x, 0.0, r->x - x1}), std::max({y0 - r->y, 0.0, r->y - y1}));
    if (box >= nearest) continue;
    for (const Link &l : links) nearest = std::min(nearest, distance_to_link(r->x, r->y, l));
    if (nearest <= far_from_roads) return 0;
  }
  return nearest;
}

struct ReceptorSet {
  std::string name;
  std::size_t first, count;
};

void check_far_sets(Context &c, const Scenario &s, const std::vector<ReceptorSet> &sets,
                    bool intended) {
  if (s.links.empty()) return;
  for (const ReceptorSet &set : sets) {
    if (!set.count) continue;
    const double d = set_distance(s.receptors.data() + set.first,
                                  s.receptors.data() + set.first + set.count, s.links);
    if (!(d > far_from_roads)) continue;
    const std::string message = fmt::format(
        "{}: all {} receptors lie farther than {} km from every link (the nearest {} km away); "
        "is a coordinate system wrong?",
        set.name, set.count, far_from_roads / 1000, fmt::format("{:.1f}", d / 1000));
    if (intended)
      c.warnings.push_back({c.file, "", message + " (far_from_roads = true: intended)"});
    else c.error(nullptr, message + " If it is intended, say far_from_roads = true in [receptors]");
  }
}

// Each straight segment of each polyline becomes a link; a segment whose end
// points coincide as the library would see them is dropped with a warning.
void segments(Context &c, const Roads &roads, Scenario &s) {
  for (const auto &line : roads.polylines)
    for (std::size_t k = 0; k + 1 < line.vertices.size(); ++k) {
      Link link = line.attributes;
      link.x1 = line.vertices[k][0], link.y1 = line.vertices[k][1];
      link.x2 = line.vertices[k + 1][0], link.y2 = line.vertices[k + 1][1];
      link.source = fmt::format("{}: {}, segment {}", roads.source.label, line.place, k + 1);
      if (static_cast<float>(link.x1 - s.origin_x) == static_cast<float>(link.x2 - s.origin_x) &&
          static_cast<float>(link.y1 - s.origin_y) == static_cast<float>(link.y2 - s.origin_y)) {
        c.warnings.push_back({roads.source.label, fmt::format("{}, segment {}", line.place, k + 1),
                              "repeated vertex: zero-length segment dropped"});
        continue;
      }
      s.links.push_back(std::move(link));
    }
}

// Appends the grid's receptors, row by row from y_min, and says where they are.
ReceptorGrid grid(const Grid &g, const std::string &crs, std::vector<Receptor> &out) {
  const auto nx = static_cast<std::size_t>(grid_nodes(g.x_min, g.x_max, g.spacing));
  const auto ny = static_cast<std::size_t>(grid_nodes(g.y_min, g.y_max, g.spacing));
  const ReceptorGrid placed{out.size(), nx, ny, g.x_min, g.y_min, g.spacing, crs};
  for (std::size_t iy = 0; iy < ny; ++iy)
    for (std::size_t ix = 0; ix < nx; ++ix) {
      Receptor r;
      r.x = g.x_min + static_cast<double>(ix) * g.spacing;
      r.y = g.y_min + static_cast<double>(iy) * g.spacing;
      r.z = g.z;
      r.name = fmt::format("G{}_{}", ix + 1, iy + 1);
      out.push_back(std::move(r));
    }
  return placed;
}

// Warnings on the lid: a low one (a unit slip, or a lid the images make
// slow), and receptors or sources above it, which the elements mostly do not
// reach.
void warn_lid(Context &c, const Scenario &s) {
  std::size_t low = 0;
  float lowest = INFINITY;
  for (const Condition &w : s.conditions)
    if (w.mixing_height < 1000.0f) {
      low += w.mixing_height < 10.0f;
      lowest = std::min(lowest, w.mixing_height);
    }
  if (low)
    c.warnings.push_back(
        {c.file, "[weather]",
         fmt::format(
             "{} condition{} with a mixing height below 10 m (the lowest {} m): is it in metres?",
             low, low == 1 ? "" : "s", show_number(lowest))});
  if (!(lowest < 1000.0f)) return;
  const auto receptors = static_cast<std::size_t>(std::count_if(
      s.receptors.begin(), s.receptors.end(), [&](const Receptor &r) { return r.z > lowest; }));
  const auto links = static_cast<std::size_t>(std::count_if(
      s.links.begin(), s.links.end(), [&](const Link &l) { return l.height > lowest; }));
  if (receptors || links)
    c.warnings.push_back({c.file, "",
                          fmt::format("{} receptor{} and {} link{} lie above the lowest mixing "
                                      "height, {} m; the plume under the lid "
                                      "hardly reaches them",
                                      receptors, receptors == 1 ? "" : "s", links,
                                      links == 1 ? "" : "s", show_number(lowest))});
}

// The library measures distances and directions in the working frame as if
// it were the ground.  A UTM zone departs from that by at most about 0.1%
// in length and not at all in direction, a national grid likewise; a
// Mercator system far from the equator (EPSG:3857 doubles lengths at 60 N)
// or an equal-area system far from its centre (EPSG:3035 in the Canaries:
// 1.7% and 4 degrees) gives wrong concentrations.  Beyond the first limits
// a frame is refused, beyond the second it is warned of.
constexpr double max_scale_error = 0.01, noted_scale_error = 0.005;
constexpr double max_bearing_error = 1, noted_bearing_error = 0.1;  // degrees

void check_distortion(Context &c, const toml::node *named_node, const std::string &crs,
                      const Scenario &s) {
  const auto d = gis::distortion(crs, s.origin_x, s.origin_y, s.convergence);
  if (!d) {
    c.errors.push_back(
        {c.file, "", fmt::format("cannot find the scale of {} at the origin", frame_name(crs))});
    return;
  }
  const std::string advice =
      "leave out crs to work in the UTM zone of the roads, or name a conformal system made for the "
      "site";
  const std::string frame = "the working frame " + frame_name(crs);
  if (d->scale_error > noted_scale_error) {
    const std::string m = fmt::format(
        "{} is not true to scale at the origin: lengths in it differ from "
        "those on the ground by up to {:.2f}%",
        frame, d->scale_error * 100);
    if (d->scale_error > max_scale_error)
      c.error(named_node,
              fmt::format("{} (at most {}% is allowed); {}", m, max_scale_error * 100, advice));
    else
      c.warnings.push_back(
          {c.file, "", fmt::format("{}, and so do the distances the model uses", m)});
  }
  if (s.bearings_rotated && d->bearing_error > noted_bearing_error) {
    const std::string m = fmt::format(
        "{} does not keep angles at the origin: turning true bearings by the convergence leaves "
        "some "
        "wrong by up to {:.2f} degrees",
        frame, d->bearing_error);
    if (d->bearing_error > max_bearing_error)
      c.error(named_node,
              fmt::format("{} (at most {} is allowed); {}", m, max_bearing_error, advice));
    else c.warnings.push_back({c.file, "", m});
  }
}

// The scenario file parsed; none when it is missing or not TOML (reported).
std::optional<toml::table> parse_scenario(const std::filesystem::path &file, const Context &c,
                                          LoadResult &result) {
  try {
    if (!std::filesystem::exists(file)) {
      result.errors.push_back({c.file, "", "scenario file not found"});
      return std::nullopt;
    }
    return toml::parse_file(file.string());
  } catch (const toml::parse_error &e) {
    result.errors.push_back(
        {c.file, fmt::format("line {}", e.source().begin.line), std::string(e.description())});
    return std::nullopt;
  }
}

// What the top level of a scenario says beyond its sections' contents.
struct TopLevel {
  std::optional<std::string> named_crs;
  const toml::node *named_node = nullptr;
  const toml::table *weather_table = nullptr;  // read once the links are known
  bool grid_bearings = false;
};

// The top-level keys, [roads], [receptors] and [output]; the weather is
// read once the links are known (the station of observations defaults to
// the centre of the roads).
TopLevel read_top_level(Context &c, const std::shared_ptr<const toml::table> &document,
                        const std::filesystem::path &file, Scenario &s, Roads &roads,
                        ReceptorSources &receptors) {
  TopLevel out;
  Section top(c, *document, "the scenario");
  s.name = top.text("name").value_or(file.stem().string());
  out.named_crs = top.text("crs");
  out.named_node = top.node("crs");
  if (const auto b = top.text("wind_bearings")) {
    if (*b == "grid" || *b == "true") out.grid_bearings = *b == "grid";
    else
      c.error(
          top.node("wind_bearings"),
          fmt::format("wind_bearings must be \"true\" (from true north, the default) or \"grid\" "
                      "(already from the working frame's grid north), got \"{}\"",
                      *b));
  }
  if (const toml::table *t = top.table("map"))  // its keys are read by the map layer
    s.map_section = std::make_shared<const MapSource>(MapSource{c.file, c.folder, document, t});
  const char *required[] = {"roads", "receptors", "weather"};
  for (const char *key : required)
    if (!top.has(key)) c.error(nullptr, fmt::format("[{}] missing", key));
  if (const toml::table *t = top.table("roads")) {
    Section section(c, *t, "[roads]");
    read_roads(section, roads);
  }
  if (const toml::table *t = top.table("receptors")) {
    Section section(c, *t, "[receptors]");
    read_receptors(section, receptors);
  }
  for (const char *key : time_series::sections) top.node(key);
  out.weather_table = top.table("weather");
  if (const toml::table *t = top.table("output")) {
    Section section(c, *t, "[output]");
    read_output_section(section, s.output);
  }
  return out;
}

// The roads' vertices and the inline links' end points moved into the frame.
void roads_to_frame(Context &c, const Frame &frame, Roads &roads) {
  std::vector<gis::Point> vertices = road_points(roads);
  if (to_frame(c, roads.source, frame, vertices)) {
    std::size_t k = 0;
    for (auto &line : roads.polylines)
      for (auto &v : line.vertices) v = vertices[k++];
  }
  std::vector<gis::Point> ends = link_points(roads.inline_links);
  if (to_frame(c, roads.inline_source, frame, ends))
    for (std::size_t i = 0; i < roads.inline_links.size(); ++i) {
      Link &l = roads.inline_links[i];
      l.x1 = ends[2 * i][0], l.y1 = ends[2 * i][1], l.x2 = ends[2 * i + 1][0],
      l.y2 = ends[2 * i + 1][1];
    }
}

// The library sees coordinates relative to the centre of the roads,
// rounded to a kilometre.
void place_origin(const Roads &roads, Scenario &s) {
  std::vector<gis::Point> all_roads = road_points(roads);
  const std::vector<gis::Point> inline_ends = link_points(roads.inline_links);
  all_roads.insert(all_roads.end(), inline_ends.begin(), inline_ends.end());
  bounds_centre(all_roads, s.origin_x, s.origin_y);
  s.origin_x = std::round(s.origin_x / 1000) * 1000;
  s.origin_y = std::round(s.origin_y / 1000) * 1000;
}

// Every set of receptors, in the frame, one after the other in s.receptors;
// the sets as placed.
std::vector<ReceptorSet> gather_receptors(Context &c, const Frame &frame,
                                          const ReceptorSources &receptors, Scenario &s) {
  std::vector<ReceptorSet> sets;
  auto add_set = [&](std::string name, const std::vector<Receptor> &rs) {
    sets.push_back({std::move(name), s.receptors.size(), rs.size()});
    s.receptors.insert(s.receptors.end(), rs.begin(), rs.end());
  };
  add_set(fmt::format("[receptors] file {}", receptors.source.label), receptors.from_file);
  add_set("[[receptors.point]] entries", receptors.inline_points);
  if (receptors.grid) {
    // The lattice is regular in its own system: the working frame, or the one
    // [receptors.grid] names.
    std::vector<Receptor> lattice;
    ReceptorGrid placed = grid(
        *receptors.grid,
        receptors.grid_source.crs.empty() ? s.working_crs : receptors.grid_source.crs, lattice);
    placed.first = s.receptors.size();
    receptors_to_frame(c, receptors.grid_source, frame, lattice);
    s.grids.push_back(placed);
    add_set("[receptors.grid]", lattice);
  }
  std::vector<Receptor> transects;
  transect_receptors(receptors.transect_distances, receptors.transect_z, s.links, transects);
  add_set("[receptors.transects]", transects);
  return sets;
}

// The weather of a plain or a time-series study.
void read_study_weather(Context &c, const toml::table &root, const toml::table *weather_table,
                        Scenario &s) {
  if (time_series::is_time_series_study(root)) {
    time_series::read_time_series(c, root, s);
    if (s.output.raster_conditions)
      c.error(nullptr,
              "[output] raster_conditions: a time-series study has statistics, not conditions, to "
              "write");
  } else if (weather_table) {
    Section section(c, *weather_table, "[weather]");
    read_weather(section, s);
  }
}

// Wind bearings are given from true north; the library's frame has grid
// north as its +y axis.  The convergence at the origin turns one into the
// other (its change across a study of a few kilometres is far below the
// precision of a wind direction).
void turn_bearings(Context &c, const Frame &frame, const TopLevel &top, Scenario &s) {
  if (frame.crs.empty()) return;
  s.convergence = gis::meridian_convergence(frame.crs, s.origin_x, s.origin_y);
  if (!std::isfinite(s.convergence)) {
    c.errors.push_back({c.file, "",
                        fmt::format("cannot find the meridian convergence of {} at the origin",
                                    frame_name(frame.crs))});
    s.convergence = 0;
  }
  s.bearings_rotated = !top.grid_bearings;
  if (s.bearings_rotated)
    for (Condition &w : s.conditions) w.wind_bearing = grid_bearing(w.wind_bearing, s.convergence);
  if (c.errors.empty()) check_distortion(c, top.named_node, frame.crs, s);
}

// Results go out in the receptors' system if they came from a file, else
// the roads' system; receptors from a file in that system keep their
// coordinates as read.
void output_coordinates(Context &c, const Frame &frame, const Roads &roads,
                        const ReceptorSources &receptors, Scenario &s) {
  s.output_crs = !receptors.source.crs.empty() ? receptors.source.crs
                 : !roads.source.crs.empty()   ? roads.source.crs
                                               : frame.crs;
  if (frame.crs.empty()) s.output_crs.clear();
  const std::size_t kept = !receptors.source.crs.empty() && receptors.source.crs == s.output_crs
                               ? receptors.from_file.size()
                               : 0;
  if (!c.errors.empty()) return;
  std::vector<gis::Point> out;
  for (std::size_t j = kept; j < s.receptors.size(); ++j)
    out.push_back({s.receptors[j].x, s.receptors[j].y});
  if (!gis::transform(frame.crs, s.output_crs, out))
    c.errors.push_back({c.file, "", "cannot transform the receptors into the output system"});
  else
    for (std::size_t j = kept, k = 0; j < s.receptors.size(); ++j, ++k)
      s.receptors[j].out_x = out[k][0], s.receptors[j].out_y = out[k][1];
}

}  // namespace

float grid_bearing(float true_bearing, double convergence) {
  double b = static_cast<double>(true_bearing) - convergence;
  if (b < 0) b += 360;
  if (b >= 360) b -= 360;
  return static_cast<float>(b);
}

// Receptors on the perpendicular through each link's midpoint, on its left
// (+) and right (-) as seen from end point 1.
void transect_receptors(const std::vector<double> &distances, float z,
                        const std::vector<Link> &links, std::vector<Receptor> &out) {
  for (std::size_t i = 0; i < links.size(); ++i) {
    const Link &l = links[i];
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1, length = std::hypot(dx, dy);
    const double mx = (l.x1 + l.x2) / 2, my = (l.y1 + l.y2) / 2;
    for (double d : distances)
      for (int side : {+1, -1}) {
        Receptor r;
        r.x = mx - side * d * dy / length;
        r.y = my + side * d * dx / length;
        r.z = z;
        r.name = fmt::format("link {} {}{} m", i + 1, side > 0 ? '+' : '-', d);
        out.push_back(std::move(r));
      }
  }
}

LoadResult load_scenario(const std::filesystem::path &file) {
  Context c{file.string(), file.parent_path(), {}, {}};
  LoadResult result;
  std::optional<toml::table> parsed = parse_scenario(file, c, result);
  if (!parsed) return result;
  const auto root = std::make_shared<const toml::table>(std::move(*parsed));

  Scenario s;
  s.file = file;
  s.output.directory = c.resolve(file.stem().string() + "-results");
  Roads roads;
  ReceptorSources receptors;
  const TopLevel top = read_top_level(c, root, file, s, roads, receptors);

  // One working frame for everything.
  const Frame frame = choose_frame(c, top.named_node, top.named_crs, roads, receptors);
  s.working_crs = frame.crs;
  s.frame_rule = frame.rule;
  roads_to_frame(c, frame, roads);
  receptors_to_frame(c, receptors.source, frame, receptors.from_file);
  receptors_to_frame(c, receptors.points_source, frame, receptors.inline_points);
  place_origin(roads, s);

  s.links = roads.inline_links;
  segments(c, roads, s);
  const std::vector<ReceptorSet> sets = gather_receptors(c, frame, receptors, s);
  if (c.errors.empty()) check_far_sets(c, s, sets, receptors.far_from_roads);
  read_study_weather(c, *root, top.weather_table, s);
  turn_bearings(c, frame, top, s);
  output_coordinates(c, frame, roads, receptors, s);

  // What the readers could not see: coordinates after projection, end
  // points that meet once narrowed to float, empty sets.
  if (c.errors.empty())
    for (Problem &p : check_domain(s)) c.errors.push_back(std::move(p));
  if (c.errors.empty()) warn_lid(c, s);

  s.warnings = c.warnings;
  result.errors = std::move(c.errors);
  result.warnings = std::move(c.warnings);
  if (result.errors.empty()) result.scenario = std::move(s);
  return result;
}

}  // namespace vornel::study
