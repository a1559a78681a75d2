// Hour-by-hour traffic and emission factors of a time-series study.
//
// For every computed hour and link:
//   value = the table's absolute value for that hour and road, if given;
//   else    the link's base value x (the table's scale for that hour and
//           road, if given, else the [profile] factor of the hour, else 1).
// A profile factor is hour_of_day[h] x day_of_week[d], in double; a scaled
// value is the double product of the float base and the factor, rounded
// once to float.  The library is then called with these values, so an hour
// is exactly a direct call with them: no concentration is ever scaled.
#include <algorithm>
#include <cmath>
#include <map>

#include "../gis.h"
#include "../weather_table.h"
#include "series_loading.h"

namespace vornel::study::series {

namespace {

// These values index value_names, the names from column_names() and the arrays column and v in
// read_table(), so both lists must keep one order; which_count stays last because it gives their
// length.
enum Which { traffic_value, emission_factor_value, traffic_scale, emission_factor_scale, which_count };
constexpr const char *value_names[which_count] = {"traffic", "emission_factor", "traffic_scale",
                                                  "emission_factor_scale"};

float scaled(float base, double factor) {
  return static_cast<float>(static_cast<double>(base) * factor);
}

struct Profile {
  std::array<double, 24> hour;
  std::array<double, 7> day;
  bool traffic = true, emission_factor = false;
  // Floor division keeps the hour index within 0 to 23 before 1970 too: local hour -1 is day -1,
  // hour -1 + 24 = 23, and weekday (-1 + 7 + 3) % 7 = 2, a Wednesday.
  double factor(int64_t local_hour) const {
    const int64_t d = day_of_hour(local_hour);
    return hour[static_cast<std::size_t>(local_hour - d * 24)] * day[weekday_of_day(d)];
  }
};

// No result means no profile applies, whether the key is absent or is not a table; the second case
// also records an error. A bad list or key is recorded and reading carries on, so one pass can
// report several.
std::optional<Profile> read_profile(Context &context, const toml::table &root) {
  const toml::table *t = root.get_as<toml::table>("profile");
  if (!t) {
    if (root.contains("profile")) context.error(root.get("profile"), "profile must be a table");
    return std::nullopt;
  }
  Section s(context, *t, "[profile]");
  Profile p;
  // Ones are neutral in the product, so a list that is not given, or has the wrong length, leaves
  // the other list's factors as they are.
  p.hour.fill(1.0), p.day.fill(1.0);
  auto factors = [&](const char *key, auto &out) {
    const toml::node *n = s.node(key);
    if (!n) return;
    const std::vector<double> v = s.numbers(key);
    if (v.size() != out.size()) {
      context.error(n, fmt::format("{} must list {} factors, got {}", key, out.size(), v.size()));
      return;
    }
    for (std::size_t k = 0; k < v.size(); ++k)
      if (std::string m = check_value(Rule::non_negative, key, v[k]); !m.empty()) context.error(n, m);
      else out[k] = v[k];
  };
  factors("hour_of_day", p.hour);
  factors("day_of_week", p.day);
  if (!s.has("hour_of_day") && !s.has("day_of_week"))
    context.error(t, "[profile] needs hour_of_day (24 factors) and/or day_of_week (7, Monday first)");
  // Without applies_to the defaults of Profile hold: traffic is scaled and the emission factor is
  // not. "both" turns on both flags, since it differs from each of the single names.
  if (auto a = s.text("applies_to")) {
    if (*a == "traffic" || *a == "emission_factor" || *a == "both")
      p.traffic = *a != "emission_factor", p.emission_factor = *a != "traffic";
    else
      context.error(s.node("applies_to"), fmt::format("applies_to must be \"traffic\", "
                                                      "\"emission_factor\" or \"both\", got \"{}\"", *a));
  }
  return p;
}

// Which links a road identifier names.
class RoadIndex {
 public:
  // Identifiers are link numbers 1 to n.
  explicit RoadIndex(std::size_t links) : links_(links) {}
  // Identifiers are values of `field` in the roads layer.
  RoadIndex(std::string field, std::string file) : field_(std::move(field)), file_(std::move(file)) {}

  // Files the link under its trimmed text and, when that reads as a finite number, under the
  // number too, so that an identifier spelt differently in the table can still match by value.
  // Several links may share one identifier.
  void add(const std::string &value, std::size_t link) {
    by_text_[trim(value)].push_back(link);
    if (auto v = parse_number(value, Rule::finite)) by_number_[*v].push_back(link);
  }

  // The links, or a message saying what the identifier could have been.
  const std::vector<std::size_t> *find(const std::string &id, std::vector<std::size_t> &scratch,
                                       std::string &error) const {
    const auto v = parse_number(id, Rule::finite);
    // An empty field_ means link numbers. The range is tested before the cast, and floor() turns
    // away fractions: with 5 links "3" gives index 2, while "0", "2.5" and "6" match nothing.
    if (field_.empty()) {
      if (v && *v >= 1 && *v <= static_cast<double>(links_) && *v == std::floor(*v)) {
        // The result points into the caller's scratch, so it holds only until the next call with
        // the same scratch.
        scratch.assign(1, static_cast<std::size_t>(*v) - 1);
        return &scratch;
      }
      error = fmt::format("link \"{}\" matches no road: without road_field in [traffic] a road "
                          "is a link number from 1 to {}", id, links_);
      return nullptr;
    }
    // Text is tried first, so an exact spelling wins over links that merely have an equal number.
    if (auto it = by_text_.find(trim(id)); it != by_text_.end()) return &it->second;
    if (v)
      if (auto it = by_number_.find(*v); it != by_number_.end()) return &it->second;
    error = fmt::format("road \"{}\" matches no road: no feature of {} has it in field '{}'", id, file_, field_);
    return nullptr;
  }

 private:
  static std::string trim(const std::string &s) {
    const auto a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string{} : s.substr(a, b - a + 1);
  }
  std::size_t links_ = 0;
  std::string field_, file_;
  std::map<std::string, std::vector<std::size_t>> by_text_;
  std::map<double, std::vector<std::size_t>> by_number_;
};

// The road identifiers of the links: re-reads `field` of the roads layer
// and gives each link the value of the feature it came from.
std::optional<RoadIndex> road_index(Context &context, const toml::table &root, Section &traffic,
                                    const Scenario &s) {
  const auto field = traffic.text("road_field");
  // A road_field that is present but yields no text gives no index; falling back to link numbers
  // could match the table's identifiers to the wrong roads.
  if (!field) return traffic.has("road_field") ? std::nullopt : std::optional(RoadIndex(s.links.size()));
  const toml::table *roads = root.get_as<toml::table>("roads");
  const auto file = roads ? roads->get_as<std::string>("file") : nullptr;
  if (!file) {
    context.error(traffic.node("road_field"), "road_field names a field of the roads file, but [roads] has no file");
    return std::nullopt;
  }
  const auto layer_name = roads->get_as<std::string>("layer");
  const auto layer = gis::read_layer(context.resolve(file->get()), file->get(),
                                     layer_name ? layer_name->get() : std::string{}, gis::Geometry::lines,
                                     {*field}, context.errors);
  if (!layer) return std::nullopt;
  if (!layer->field_present[0]) {
    context.errors.push_back({file->get(), "", fmt::format("no field '{}' (named by road_field in [traffic])", *field)});
    return std::nullopt;
  }
  RoadIndex index(*field, file->get());
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    const std::size_t f = s.links[i].feature;
    // Feature numbers count from 1, so feature 1 is features[0]. A link whose number lies outside
    // the layer, or whose field is null, gets no identifier and cannot be named by a row.
    if (f >= 1 && f <= layer->features.size() && !layer->features[f - 1].values[0].null)
      index.add(layer->features[f - 1].values[0].text, i);
  }
  return index;
}

void read_table(Context &context, const toml::table &root, Section &traffic, const Scenario &s,
                SeriesPlan &plan) {
  const auto file = traffic.text("file");
  if (!file && !traffic.has("file")) context.error(nullptr, "[traffic] needs file = \"...\" (a table of hourly traffic)");
  const std::string time_column = traffic.text("time_column").value_or("time");
  const bool road_named = traffic.has("road_column");
  const std::string road_column = traffic.text("road_column").value_or("road");
  const ColumnNames columns = column_names(traffic, value_names);
  const std::vector<std::string> &names = columns.name;
  auto roads = road_index(context, root, traffic, s);
  if (!file || !roads) return;
  const auto table = gis::read_table(context.resolve(*file), *file, context.errors);
  if (!table) return;
  auto find = [&](const std::string &name) { return column_index(*table, name); };
  bool ok = true;
  const auto time = find(time_column), road = find(road_column);
  if (!time) context.errors.push_back({*file, "", fmt::format("no time column '{}'", time_column)}), ok = false;
  // Only a road column named in the settings must exist: when the default "road" is not found,
  // each row applies to every link.
  if (!road && road_named)
    context.errors.push_back({*file, "", fmt::format("no road column '{}'", road_column)}), ok = false;
  std::array<std::optional<std::size_t>, which_count> column;
  bool any = false;
  for (int k = 0; k < which_count; ++k) {
    column[k] = find(names[k]);
    any = any || column[k];
    if (!column[k] && columns.renamed[k])
      context.errors.push_back({*file, "", fmt::format("no column '{}'", names[k])}), ok = false;
  }
  if (!any)
    context.errors.push_back({*file, "", fmt::format("has none of the columns {}, {}, {} or {}", names[0],
                                                     names[1], names[2], names[3])}), ok = false;
  if (!ok) return;

  // set_by below has one entry for each hour of the period and link, computed or not: 8760 hours
  // and 1000 links take 8.76 million entries, about 35 MB. Zero can mean "not yet given" because
  // row line numbers start at 2.
  const std::size_t nl = s.links.size(), hours = plan.hour_count();
  // The line that set each (hour, link), to catch a second row for it.
  std::vector<uint32_t> set_by(hours * nl, 0);
  std::size_t outside = 0;
  std::vector<std::size_t> all(nl), scratch;
  for (std::size_t i = 0; i < nl; ++i) all[i] = i;
  for (std::size_t r = 0; r < table->rows.size(); ++r) {
    const auto &cells = table->rows[r];
    const auto line = static_cast<uint32_t>(r + 2);
    const std::string place = fmt::format("line {}", line);
    auto fail = [&](std::string message) { context.errors.push_back({*file, place, std::move(message)}); };
    HourTime t;
    std::string error;
    if (!parse_hour(cells[*time], t, error)) {
      fail(fmt::format("{}: {}, got \"{}\"", time_column, error, cells[*time]));
      continue;
    }
    if (t.zone != plan.zone) {
      fail(fmt::format("{}: time-zone label \"{}\" differs from the weather's \"{}\"", time_column, t.zone, plan.zone));
      continue;
    }
    const std::vector<std::size_t> *links = &all;
    if (road) {
      links = roads->find(cells[*road], scratch, error);
      if (!links) {
        fail(error);
        continue;
      }
    }
    std::array<std::optional<double>, which_count> v;
    bool row_ok = true;
    for (int k = 0; k < which_count; ++k) {
      // An empty cell sets nothing, so the link keeps what read_traffic() put there: its base
      // value, scaled by the profile where that applies.
      if (!column[k] || cells[*column[k]].empty()) continue;
      std::string m;
      v[k] = cell_number(cells[*column[k]], Rule::non_negative, names[k], m);
      if (!m.empty()) fail(std::move(m)), row_ok = false;
    }
    // The clash is judged by row, not by column: a table may hold both columns as long as no row
    // fills both.
    if (v[traffic_value] && v[traffic_scale])
      fail(fmt::format("give {} or {}, not both", names[traffic_value], names[traffic_scale])), row_ok = false;
    if (v[emission_factor_value] && v[emission_factor_scale])
      fail(fmt::format("give {} or {}, not both", names[emission_factor_value], names[emission_factor_scale])),
          row_ok = false;
    if (!row_ok) continue;
    // Comes after the other checks, so a malformed row outside the period is still an error, and
    // before the subtraction, whose cast to an unsigned index needs an hour not earlier than the
    // first.
    if (t.hour < plan.first_hour || t.hour >= plan.first_hour + static_cast<int64_t>(hours)) {
      ++outside;
      continue;
    }
    const auto p = static_cast<std::size_t>(t.hour - plan.first_hour);
    for (std::size_t i : *links) {
      uint32_t &first = set_by[p * nl + i];
      // The first clash ends the row, so a road of many links gives one message and not one per
      // link. Links handled before it keep this row's values, but the error stays recorded.
      if (first) {
        fail(fmt::format("hour {} of link {} was already given at line {}; every road and hour "
                         "must appear once", format_hour(t.hour, t.zone), i + 1, first));
        break;
      }
      // Set before the test for a computed hour, so a second row for an hour that is not computed
      // is caught as well.
      first = line;
      if (plan.condition[p] < 0) continue;  // not computed
      // Values lie by condition, then by link, as in read_traffic(): condition 2 and link index 3
      // of 5 links give cell 2 * 5 + 3 = 13.
      const std::size_t cell = static_cast<std::size_t>(plan.condition[p]) * nl + i;
      const Link &link = s.links[i];
      float &traffic_out = plan.traffic[cell], &ef_out = plan.emission_factor[cell];
      // A table scale multiplies the link's base value and not the cell, so it replaces the
      // profile factor: with base 1000 and profile factor 0.5 the cell holds 500, and a scale of
      // 0.8 makes it 800, not 400.
      if (v[traffic_value]) traffic_out = static_cast<float>(*v[traffic_value]);
      else if (v[traffic_scale]) traffic_out = scaled(link.traffic, *v[traffic_scale]);
      if (v[emission_factor_value]) ef_out = static_cast<float>(*v[emission_factor_value]);
      else if (v[emission_factor_scale]) ef_out = scaled(link.emission_factor, *v[emission_factor_scale]);
      // Tested after the conversion to float, because a double such as 1e39 is finite but lies
      // beyond the float range, which ends near 3.4e38. Both values are tested, even one this row
      // left alone.
      for (auto [value, name] : {std::pair{traffic_out, "traffic"}, std::pair{ef_out, "emission_factor"}})
        if (!std::isfinite(value)) {
          fail(fmt::format("{} of link {} comes to {}, beyond a float", name, i + 1, value));
          break;
        }
    }
  }
  if (outside)
    context.warnings.push_back({*file, "", fmt::format("{} row{} outside the weather's period "
                                                       "{} to {}, not used", outside, outside == 1 ? "" : "s",
                                                       series_hour_text(plan, 0),
                                                       series_hour_text(plan, static_cast<int64_t>(hours) - 1))});
}

}  // namespace

// Works in two passes: each computed hour first gets the base values with the profile, then the
// table overwrites the cells it names. The order matters, because read_table() leaves a cell alone
// where its row gives no value.
void read_traffic(Context &context, const toml::table &root, const Scenario &s, SeriesPlan &plan) {
  const std::size_t nl = s.links.size();
  const auto profile = read_profile(context, root);
  plan.traffic.assign(s.conditions.size() * nl, 0.0f);
  plan.emission_factor.assign(s.conditions.size() * nl, 0.0f);
  for (std::size_t p = 0; p < plan.hour_count(); ++p) {
    // A negative condition marks an hour that is not computed; it has no cells, and cast to an
    // index it would lie far outside the arrays.
    if (plan.condition[p] < 0) continue;
    const double factor = profile ? profile->factor(plan.first_hour + static_cast<int64_t>(p)) : 1.0;
    for (std::size_t i = 0; i < nl; ++i) {
      const std::size_t cell = static_cast<std::size_t>(plan.condition[p]) * nl + i;
      const Link &l = s.links[i];
      plan.traffic[cell] = profile && profile->traffic ? scaled(l.traffic, factor) : l.traffic;
      plan.emission_factor[cell] = profile && profile->emission_factor ? scaled(l.emission_factor, factor)
                                                                       : l.emission_factor;
    }
  }
  if (const toml::table *t = root.get_as<toml::table>("traffic")) {
    Section section(context, *t, "[traffic]");
    read_table(context, root, section, s, plan);
  } else if (root.contains("traffic")) {
    context.error(root.get("traffic"), "traffic must be a table");
  }
}

}  // namespace vornel::study::series
