// [roads]: a GIS layer of lines and/or inline links, with attribute defaults
// and the names of the fields that hold them.
#include <algorithm>

#include "study/loading.h"

namespace vornel::study {

namespace {

// The name serves as the key in [roads] and [[roads.link]] and as the default field name in the
// layer.
struct Attribute {
  const char *name;
  Rule rule;
};
// The position in this table is the index k used by set_attribute, the defaults, the field names
// and the layer's values. Reordering the entries means changing the switch too, and a sixth entry
// would land in its default branch and overwrite emission_factor.
constexpr Attribute link_attributes[] = {
    {"width", Rule::width},
    {"height", Rule::finite},
    {"type", Rule::link_type},
    {"traffic", Rule::traffic},
    {"emission_factor", Rule::emission_factor},
};

// Callers pass values that have already met their Rule; nothing is checked here. The casts narrow
// to the types of Link, and the one for type would drop a fraction.
void set_attribute(Link &link, std::size_t k, double v) {
  switch (k) {
    case 0:
      link.width = static_cast<float>(v);
      break;
    case 1:
      link.height = static_cast<float>(v);
      break;
    case 2:
      link.type = static_cast<int32_t>(v);
      break;
    case 3:
      link.traffic = static_cast<float>(v);
      break;
    default:
      link.emission_factor = static_cast<float>(v);
      break;
  }
}

// The fallback pointer must lead to one entry per link attribute, in table order, as its length is
// not passed. All coordinates and attributes are examined before the link is kept or dropped, so
// several problems of one link show in a single load.
void read_inline_link(Section &roads, const toml::table &table,
                      const std::optional<double> *fallback, std::size_t index,
                      std::vector<Link> &links) {
  Section s(roads.context(), table, "[[roads.link]]");
  Link link;
  link.source = fmt::format("{}: {}", roads.context().file, Context::line_of(&table));
  bool ok = true;
  double *coordinates[] = {&link.x1, &link.y1, &link.x2, &link.y2};
  const char *names[] = {"x1", "y1", "x2", "y2"};
  // The comma expression clears ok for a missing and for a refused coordinate alike, but the
  // message here is only for the missing key.
  for (int k = 0; k < 4; ++k) {
    if (auto v = s.checked(names[k], Rule::finite)) *coordinates[k] = *v;
    else if (ok = false; !s.has(names[k]))
      roads.context().error(&table, fmt::format("link {}: {} missing", index + 1, names[k]));
  }
  // The link's own value wins over the default from [roads]; a link fails here only when neither
  // is usable.
  for (std::size_t k = 0; k < std::size(link_attributes); ++k) {
    const Attribute &a = link_attributes[k];
    if (auto v = s.checked(a.name, a.rule)) set_attribute(link, k, *v);
    else if (fallback[k]) set_attribute(link, k, *fallback[k]);
    else if (ok = false; !s.has(a.name))
      roads.context().error(&table, fmt::format("link {}: {} missing, and [roads] gives no default",
                                                index + 1, a.name));
  }
  // The comparison is exact and in double, so (5, 5) to (5, 5) is reported and (5, 5) to (5,
  // 5.001) passes. End points that meet only after narrowing to float are left to the checks at
  // the end of load_scenario.
  if (ok && link.x1 == link.x2 && link.y1 == link.y2)
    roads.context().error(
        &table, fmt::format("link {}: end points must be distinct, both are ({}, {})", index + 1,
                            link.x1, link.y1));
  if (ok) links.push_back(std::move(link));
}

}  // namespace

// The own argument is the system read from the file, or empty for inline entries and grids. The
// result has three forms: a system in crs, the local flag with crs left empty, or neither.
// to_frame tells them apart and refuses a file that has neither.
void declare_crs(Section &section, const std::string &own, Source &source, bool own_assumed) {
  // Set before any return, because later messages name this section as the place to add or correct
  // crs.
  source.section = section.name();
  const auto declared = section.text("crs");
  if (!declared) {
    source.crs = own;
    return;
  }
  if (*declared == "local") {
    source.local = true;
  } else {
    std::string error;
    source.crs = gis::crs_from_text(*declared, error);
    // Returning here keeps an unreadable crs from also being compared with the file's system
    // below.
    if (!error.empty()) return section.context().error(section.node("crs"), "crs: " + error);
  }
  // Overriding what a file says is for files that say it wrong; a crs key
  // meant as the working frame would move the layer silently.
  if (!own.empty() && !own_assumed && (source.local || !gis::same_system(own, source.crs))) {
    const std::string code = gis::authority_code(own);
    section.context().warnings.push_back(
        {source.label, "",
         fmt::format("the file declares {}{}; {} crs = \"{}\" takes its coordinates as that system "
                     "instead (the working "
                     "frame is the top-level crs)",
                     code.empty() ? "" : code + " ", gis::describe(own), section.name(),
                     *declared)});
  }
}

// A field named in a [*.fields] table must be one the file has (a misspelt
// name would silently give every feature the default).
void check_named_fields(Context &context, const std::string &file, const gis::Layer &layer,
                        const std::string &table,
                        const std::vector<std::pair<std::string, std::string>> &named) {
  std::string fields;
  for (const std::string &f : layer.field_names) fields += (fields.empty() ? "" : ", ") + f;
  for (const auto &[key, field] : named)
    if (std::find(layer.field_names.begin(), layer.field_names.end(), field) ==
        layer.field_names.end())
      context.errors.push_back(
          {file, "",
           fmt::format("{} {} = \"{}\": the file has no field '{}'; its fields "
                       "are: {}",
                       table, key, field, field, fields.empty() ? "none" : fields)});
}

void warn_z(Context &context, const std::string &file, const gis::Layer &layer, const char *what) {
  if (layer.has_z)
    context.warnings.push_back({file, "",
                                fmt::format("the geometries have z coordinates, which are ignored "
                                            "({})",
                                            what)});
}

// Gives the value of one field of one feature, or nothing when it cannot be used. A filled cell
// wins, then the fallback. Text that is no number is an error and never turns into the default.
// The index is the field's position in the list given to read_layer, and callers first make sure
// that the field is present.
std::optional<double> attribute(Context &context, const std::string &label,
                                const gis::Feature &feature, std::size_t index,
                                const std::string &field, std::optional<double> fallback,
                                bool fallback_written, Rule rule) {
  const gis::Value &v = feature.values[index];
  std::optional<double> value = fallback;
  if (!v.null) {
    // Numbers may arrive as text, so both forms are accepted here.
    value = v.numeric ? std::optional(v.number) : parse_number(v.text, rule);
    if (!value) {
      context.errors.push_back({label, feature.place, not_a_number(rule, field, v.text)});
      return std::nullopt;
    }
  } else if (!value) {
    if (fallback_written) return std::nullopt;  // the bad default is reported at its line
    context.errors.push_back({label, feature.place,
                              fmt::format("{} is empty and the scenario gives no default", field)});
    return std::nullopt;
  }
  // Numeric cells meet the rule only at this point. A fallback passes through the same test.
  if (std::string m = check_value(rule, field, *value); !m.empty()) {
    context.errors.push_back({label, feature.place, std::move(m)});
    return std::nullopt;
  }
  return value;
}

// Inline links and the file are independent sources that add up, and at least one must be given.
// Inline links go out complete, while lines from the file stay polylines until segments() cuts
// them in the working frame.
void read_roads(Section &roads, Roads &out) {
  Context &context = roads.context();
  // Defaults for every link, each checked where it is written.
  std::optional<double> fallback[std::size(link_attributes)];
  // An empty entry means the default is absent or was refused; roads.has tells the two apart
  // further down.
  for (std::size_t k = 0; k < std::size(link_attributes); ++k)
    fallback[k] = roads.checked(link_attributes[k].name, link_attributes[k].rule);

  std::vector<std::string> fields;
  std::vector<std::pair<std::string, std::string>> named;  // key, field from [roads.fields]
  for (const Attribute &a : link_attributes) fields.emplace_back(a.name);
  if (const toml::table *names = roads.table("fields")) {
    Section f(context, *names, "[roads.fields]");
    for (std::size_t k = 0; k < std::size(link_attributes); ++k)
      if (auto name = f.text(link_attributes[k].name))
        fields[k] = *name, named.emplace_back(link_attributes[k].name, *name);
  }

  const auto inline_tables = roads.tables("link");
  for (std::size_t i = 0; i < inline_tables.size(); ++i)
    read_inline_link(roads, *inline_tables[i], fallback, i, out.inline_links);

  const auto file = roads.text("file");
  const auto layer_name = roads.text("layer").value_or("");
  out.inline_source.label = "[[roads.link]] entries";
  // Inline links get a system only from the crs key of [roads], never from the one stored in the
  // file.
  declare_crs(roads, "", out.inline_source);
  if (!file) {
    // This counts tables, not accepted links, so a lone link that was refused does not also bring
    // this message.
    if (inline_tables.empty())
      context.error(nullptr, "[roads] needs a file or [[roads.link]] entries");
    return;
  }
  // Label and flag are set before the file is opened. If it cannot be read, choose_frame sees a
  // file without a system and holds back its own complaint about the roads.
  out.source.label = *file;
  out.source.file = true;
  if (!roads.existing_file("file")) return;
  // The fields are requested in the order of link_attributes, so field_present[k] and values[k]
  // belong to attribute k.
  const auto layer = gis::read_layer(context.resolve(*file), *file, layer_name,
                                     gis::Geometry::lines, fields, context.errors);
  if (!layer) return;
  declare_crs(roads, layer->crs, out.source, layer->crs_assumed);
  check_named_fields(context, *file, *layer, "[roads.fields]", named);
  warn_z(context, *file, *layer, "link heights come from the height field or default");
  // An absent field is reported once here rather than for each feature. Nothing is added if the
  // default was written but refused, or if the field was renamed, as those cases are reported
  // elsewhere.
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (!layer->field_present[k] && !fallback[k] && !roads.has(link_attributes[k].name) &&
        fields[k] == link_attributes[k].name)
      context.errors.push_back({*file, "",
                                fmt::format("no field '{}' and no default {} in [roads]", fields[k],
                                            link_attributes[k].name)});
  if (layer->features.empty()) context.errors.push_back({*file, "", "holds no road features"});
  for (const gis::Feature &f : layer->features) {
    // The flag covers the whole feature: after one bad part, later parts are still checked but no
    // longer kept.
    bool ok = f.geometry_problem.empty();
    if (!ok) context.errors.push_back({*file, f.place, f.geometry_problem});
    Link attributes;
    // The feature number is its position counted from 1, found by pointer difference. The loop
    // variable must therefore stay a reference into layer->features; a copy would break the
    // subtraction.
    attributes.feature = static_cast<std::size_t>(&f - layer->features.data()) + 1;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (!layer->field_present[k]) {
        if (fallback[k]) set_attribute(attributes, k, *fallback[k]);
        else ok = false;  // reported once for the file
        continue;
      }
      // Passing whether the default was written lets attribute() stay silent on an empty cell
      // whose default was already reported.
      auto v = attribute(context, *file, f, k, fields[k], fallback[k],
                         roads.has(link_attributes[k].name), link_attributes[k].rule);
      if (v) set_attribute(attributes, k, *v);
      else ok = false;
    }
    // Each part becomes its own polyline with a copy of the feature's attributes. A feature with
    // two parts gets ", part 1" and ", part 2" after its place; a single part keeps the place
    // unchanged.
    for (std::size_t p = 0; p < f.parts.size(); ++p) {
      Roads::Polyline line{
          f.parts.size() > 1 ? fmt::format("{}, part {}", f.place, p + 1) : f.place, f.parts[p],
          attributes};
      // segments() makes one link from each pair of neighbouring vertices, so four vertices give
      // up to three links and a single vertex would give none.
      if (line.vertices.size() < 2) {
        context.errors.push_back({*file, line.place, "a line needs at least two vertices"});
        ok = false;
      }
      // The loop stops at the first bad vertex, which limits this message to one per line.
      for (const gis::Point &v : line.vertices)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) {
          context.errors.push_back({*file, line.place, "coordinates must be finite numbers"});
          ok = false;
          break;
        }
      if (ok) out.polylines.push_back(std::move(line));
    }
  }
}

}  // namespace vornel::study
