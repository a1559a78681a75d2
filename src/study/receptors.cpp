// [receptors]: a point layer or CSV with x, y (and z) columns, inline points,
// a regular grid, and roadside transects; every source is optional and they
// add up in that order.
#include <algorithm>
#include <array>

#include "study/loading.h"

namespace vornel::study {

namespace {

// More receptors than this is a typing error, not a study.
constexpr double max_grid_points = 1e7;

// Each [[receptors.point]] table gives at most one receptor. A table with a problem is reported
// and skipped, and the loop goes on, so one load shows the problems of all entries. The default
// name counts tables, not accepted points: if the second of three is refused, the third is still
// P3.
void read_points(Section &receptors, float z, std::vector<Receptor> &out) {
  const auto tables = receptors.tables("point");
  for (std::size_t k = 0; k < tables.size(); ++k) {
    Section s(receptors.context(), *tables[k], "[[receptors.point]]");
    Receptor r;
    r.name = s.text("name").value_or(fmt::format("P{}", k + 1));
    r.source = fmt::format("{}: {} (receptor {})", receptors.context().file,
                           Context::line_of(tables[k]), r.name);
    auto x = s.checked("x", Rule::finite), y = s.checked("y", Rule::finite);
    auto height = s.checked("z", Rule::height);
    for (const char *key : {"x", "y"})
      if (!s.has(key))
        receptors.context().error(tables[k], fmt::format("point {}: {} missing", k + 1, key));
    // A z that is written but refused drops the point instead of quietly giving it the default
    // height.
    if (!x || !y || (s.has("z") && !height)) continue;
    r.x = r.out_x = *x;
    r.y = r.out_y = *y;
    r.z = height ? static_cast<float>(*height) : z;
    out.push_back(std::move(r));
  }
}

// An empty result means either that there is no grid table or that the grid was refused; in the
// second case the errors in the context make the load fail.
std::optional<Grid> read_grid(Section &receptors, float z, Source &source) {
  const toml::table *t = receptors.table("grid");
  if (!t) return std::nullopt;
  Section s(receptors.context(), *t, "[receptors.grid]");
  source.label = "[receptors.grid]";
  // The grid has its own crs key and takes nothing from [receptors] crs. Without one its crs stays
  // empty, and gather_receptors lays the lattice out in the working frame.
  declare_crs(s, "", source);
  Grid g{};
  // The two arrays run in parallel, and index 4 must stay the spacing, because the loop picks the
  // positive rule by that number.
  double *values[] = {&g.x_min, &g.x_max, &g.y_min, &g.y_max, &g.spacing};
  const char *names[] = {"x_min", "x_max", "y_min", "y_max", "spacing"};
  bool ok = true;
  for (int k = 0; k < 5; ++k) {
    auto v = s.checked(names[k], k == 4 ? Rule::positive : Rule::finite);
    if (v) *values[k] = *v;
    else if (ok = false; !s.has(names[k]))
      receptors.context().error(t, fmt::format("[receptors.grid]: {} missing", names[k]));
  }
  auto height = s.checked("z", Rule::height);
  if (s.has("z") && !height) ok = false;
  g.z = height ? static_cast<float>(*height) : z;
  if (!ok) return std::nullopt;
  // Equal limits pass; only reversed ones are refused.
  if (g.x_max < g.x_min || g.y_max < g.y_min) {
    receptors.context().error(
        t, "[receptors.grid]: x_max and y_max must not be below x_min and y_min");
    return std::nullopt;
  }
  // The product stays a double and is compared before grid() converts the node counts to integers,
  // so an absurd spacing cannot overflow. For example, 4000 by 4000 nodes make 1.6e7 points, above
  // the 1e7 allowed.
  const double count =
      grid_nodes(g.x_min, g.x_max, g.spacing) * grid_nodes(g.y_min, g.y_max, g.spacing);
  if (count > max_grid_points) {
    receptors.context().error(
        t, fmt::format("[receptors.grid]: {} points, at most {} allowed", count, max_grid_points));
    return std::nullopt;
  }
  return g;
}

// Only the distances and the height are read here; transect_receptors places the points later,
// when the links are in the working frame. Without a z key, transect_z keeps the default that the
// caller must have set.
void read_transects(Section &receptors, ReceptorSources &out) {
  const toml::table *t = receptors.table("transects");
  if (!t) return;
  Section s(receptors.context(), *t, "[receptors.transects]");
  if (auto z = s.checked("z", Rule::height)) out.transect_z = static_cast<float>(*z);
  out.transect_distances = s.numbers("distances");
  if (!s.has("distances")) receptors.context().error(t, "[receptors.transects]: distances missing");
  // Each distance is used on both sides of a link, so 0 would put two receptors on the same
  // midpoint. An empty message from check_value means the value passes.
  for (double d : out.transect_distances)
    if (std::string m = check_value(Rule::positive, "distances", d); !m.empty())
      receptors.context().error(s.node("distances"), m);
}

void read_file(Section &receptors, float z, ReceptorSources &out) {
  Context &context = receptors.context();
  const auto file = receptors.text("file");
  const auto layer_name = receptors.text("layer").value_or("");
  // Columns: x and y (of a CSV), z and name, each renamable.
  std::array<std::string, 4> field = {"x", "y", "z", "name"};
  // Only names written in [receptors.fields] are collected. A default name such as z may be absent
  // from the file without an error from check_named_fields.
  std::vector<std::pair<std::string, std::string>> named;
  const toml::node *xy_node = nullptr;
  if (const toml::table *names = receptors.table("fields")) {
    Section f(context, *names, "[receptors.fields]");
    // Each entry starts as both the key to look up and the default column name, so the key is
    // copied before the name is overwritten.
    for (std::string &name : field)
      if (const std::string key = name; auto v = f.text(key)) {
        name = *v, named.emplace_back(key, *v);
        if (key == "x" || key == "y") xy_node = f.node(key);
      }
  }
  if (!file) return;
  out.source.label = *file;
  out.source.file = true;
  if (!receptors.existing_file("file")) return;
  const std::filesystem::path path = context.resolve(*file);
  const bool csv = gis::is_csv(path);
  if (!csv && xy_node) {
    context.error(xy_node,
                  fmt::format("[receptors.fields] x and y name the columns of a CSV; {} has point "
                              "geometries",
                              *file));
    return;
  }
  // The order of the requested fields fixes the indices used below: 0 is the height and 1 the
  // name, in field_present and in each feature's values.
  const auto layer = gis::read_layer(path, *file, layer_name, gis::Geometry::points,
                                     {field[2], field[3]}, context.errors, {field[0], field[1]});
  if (!layer) return;
  declare_crs(receptors, layer->crs, out.source, layer->crs_assumed);
  check_named_fields(context, *file, *layer, "[receptors.fields]", named);
  warn_z(context, *file, *layer, "receptor heights come from the z field or default");
  const auto has = [&](const std::string &name) {
    return std::find(layer->field_names.begin(), layer->field_names.end(), name) !=
           layer->field_names.end();
  };
  // A CSV needs both coordinate columns or one geometry column spelled exactly as listed; x alone
  // is not enough.
  if (csv && !(has(field[0]) && has(field[1])) && !has("WKT") && !has("wkt") && !has("geometry") &&
      !has("geom")) {
    std::string fields;
    for (const std::string &f : layer->field_names) fields += (fields.empty() ? "" : ", ") + f;
    context.errors.push_back({*file, "",
                              fmt::format("no columns '{}' and '{}' for the receptors' x and y "
                                          "(name them in [receptors.fields]); its columns are: {}",
                                          field[0], field[1], fields)});
    return;
  }
  const std::string &z_field = field[2];
  if (layer->features.empty()) context.errors.push_back({*file, "", "holds no receptors"});
  // Refused features count too, so R3 is the third feature of the file even if the second was
  // dropped.
  std::size_t ordinal = 0;
  for (const gis::Feature &f : layer->features) {
    ++ordinal;
    if (!f.geometry_problem.empty()) {
      context.errors.push_back({*file, f.place, f.geometry_problem});
      continue;
    }
    Receptor r;
    // The geometry check above must come first, since the first vertex is read without a further
    // test. x and y move to the working frame later, while out_x and out_y can stay as read when
    // results go out in the file's system.
    r.x = r.out_x = f.parts[0][0][0];
    r.y = r.out_y = f.parts[0][0][1];
    if (!std::isfinite(r.x) || !std::isfinite(r.y)) {
      context.errors.push_back({*file, f.place, "coordinates must be finite numbers"});
      continue;
    }
    // An absent column or an empty cell gives the default height; a bad value is reported and
    // drops the receptor.
    auto height = layer->field_present[0]
                      ? attribute(context, *file, f, 0, z_field, z, false, Rule::height)
                      : std::optional<double>(z);
    if (!height) continue;
    r.z = static_cast<float>(*height);
    r.name = layer->field_present[1] && !f.values[1].null ? f.values[1].text
                                                          : fmt::format("R{}", ordinal);
    r.source = fmt::format("{}: {} (receptor {})", *file, f.place, r.name);
    out.from_file.push_back(std::move(r));
  }
}

}  // namespace

// The default height comes first because the readers take it as an argument, and the file comes
// before the points because they may share its declared system.
void read_receptors(Section &receptors, ReceptorSources &out) {
  const float z = static_cast<float>(receptors.checked("z", Rule::height).value_or(1.8));
  out.far_from_roads = receptors.flag("far_from_roads").value_or(false);
  receptors.node("crs");  // read with the file or the points
  read_file(receptors, z, out);
  read_points(receptors, z, out.inline_points);
  // The system is declared only if there are points, since choose_frame counts any declared
  // system, even one that no receptor uses.
  if (!out.inline_points.empty()) {
    // [receptors] crs is the system of the file and of the inline points.
    out.points_source.label = "[[receptors.point]] entries";
    // Copying what the file's reader found avoids reporting a bad crs twice. Without the key, the
    // points do not inherit the system stored in the file.
    if (out.source.file && receptors.has("crs")) {
      out.points_source.section = out.source.section;
      out.points_source.crs = out.source.crs;
      out.points_source.local = out.source.local;
    } else {
      declare_crs(receptors, "", out.points_source);
    }
  }
  out.grid = read_grid(receptors, z, out.grid_source);
  // This must precede read_transects, which replaces it only when the transects have a z of their
  // own.
  out.transect_z = z;
  read_transects(receptors, out);
}

}  // namespace vornel::study
