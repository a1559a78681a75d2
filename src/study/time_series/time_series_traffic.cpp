// Hour-by-hour traffic and emission factors of a time-series study: the
// [profile] and the rows of the [traffic] table, kept as they are (the plan
// evaluates them hour by hour; see time_series_plan.cpp for the rule).
#include <algorithm>
#include <cmath>
#include <map>

#include "study/gis.h"
#include "study/weather_table.h"
#include "study/time_series/time_series_loading.h"

namespace vornel::study::time_series {

namespace {

// Reads the [profile] and [traffic] tables of a study into its plan, collecting problems in the
// context so that one run can report several. read_table has open_table load the table and build
// the RoadIndex, then passes both to TrafficReading, whose steps depend on their order: read_rows
// parses the rows and takes over the link sets, check_rows sorts them and tests for repeats and
// overflow, and place_in_period keeps the computed hours and moves the sets into the plan. Rows
// refer to their links by set number, so rows that name a road in the same way share one set.
enum Which {
  traffic_value,
  emission_factor_value,
  traffic_scale,
  emission_factor_scale,
  which_count
};
// Indexed by Which, so the order must follow the enum; the column names and the column positions
// are indexed in the same way.
constexpr const char *value_names[which_count] = {"traffic", "emission_factor", "traffic_scale",
                                                  "emission_factor_scale"};

// Gives none only when there is no [profile] table. A table with mistakes still yields a profile,
// and the mistakes are in the context.
std::optional<TrafficProfile> read_profile(Context &context, const toml::table &root) {
  const toml::table *t = root.get_as<toml::table>("profile");
  if (!t) {
    if (root.contains("profile")) context.error(root.get("profile"), "profile must be a table");
    return std::nullopt;
  }
  Section s(context, *t, "[profile]");
  TrafficProfile p;
  // Factors start at 1, so a list that is not given leaves the traffic as it is.
  p.hour_of_day.fill(1.0), p.day_of_week.fill(1.0);
  auto factors = [&](const char *key, auto &out) {
    const toml::node *n = s.node(key);
    if (!n) return;
    const std::vector<double> v = s.numbers(key);
    if (v.size() != out.size()) {
      context.error(n, fmt::format("{} must list {} factors, got {}", key, out.size(), v.size()));
      return;
    }
    // A wrong factor is reported and keeps its 1, and the loop goes on so that the other wrong
    // ones are reported too.
    for (std::size_t k = 0; k < v.size(); ++k)
      if (std::string m = check_value(Rule::non_negative, key, v[k]); !m.empty())
        context.error(n, m);
      else out[k] = v[k];
  };
  factors("hour_of_day", p.hour_of_day);
  factors("day_of_week", p.day_of_week);
  if (!s.has("hour_of_day") && !s.has("day_of_week"))
    context.error(t,
                  "[profile] needs hour_of_day (24 factors) and/or day_of_week (7, Monday first)");
  if (auto a = s.text("applies_to")) {
    if (*a == "traffic" || *a == "emission_factor" || *a == "both")
      p.traffic = *a != "emission_factor", p.emission_factor = *a != "traffic";
    else
      context.error(s.node("applies_to"), fmt::format("applies_to must be \"traffic\", "
                                                      "\"emission_factor\" or \"both\", got \"{}\"",
                                                      *a));
  }
  return p;
}

// Which links a road identifier names, as sets of links shared by the rows
// that name them.
class RoadIndex {
 public:
  // Identifiers are link numbers 1 to n.
  explicit RoadIndex(std::size_t links) : links_(links) {}
  // Identifiers are values of `field` in the roads layer.
  RoadIndex(std::string field, std::string file)
      : field_(std::move(field)), file_(std::move(file)) {}

  // Files the link under the value's text and, when it reads as a number, under that number as
  // well, so a row with "7" can find a feature with "7.0". Links with the same value gather in one
  // set, which is how one road can name several links.
  void add(const std::string &value, std::size_t link) {
    sets_[set_of(by_text_, trim(value))].push_back(static_cast<uint32_t>(link));
    if (auto v = parse_number(value, Rule::finite))
      sets_[set_of(by_number_, *v)].push_back(static_cast<uint32_t>(link));
  }

  // Every link: for a table without a road column.
  uint32_t all(std::size_t links) {
    // Built on the first call and then reused, so a table without a road column holds one full set
    // and not one per row.
    if (!all_) {
      all_ = static_cast<uint32_t>(sets_.size());
      sets_.emplace_back();
      for (std::size_t i = 0; i < links; ++i) sets_.back().push_back(static_cast<uint32_t>(i));
    }
    return *all_;
  }

  // The set of links, or a message saying what the identifier could have been.
  std::optional<uint32_t> find(const std::string &id, std::string &error) {
    const auto v = parse_number(id, Rule::finite);
    if (field_.empty()) {
      // The range is tested before the cast below, and the floor test turns away numbers such as
      // 2.5. With no links, nothing passes.
      if (v && *v >= 1 && *v <= static_cast<double>(links_) && *v == std::floor(*v)) {
        const auto link = static_cast<std::size_t>(*v) - 1;
        const uint32_t set = set_of(by_link_, link);
        // An empty set is one that set_of has just added; on later calls the link is already in it
        // and must not be added twice.
        if (sets_[set].empty()) sets_[set].push_back(static_cast<uint32_t>(link));
        return set;
      }
      error = fmt::format(
          "link \"{}\" matches no road: without road_field in [traffic] a road "
          "is a link number from 1 to {}",
          id, links_);
      return std::nullopt;
    }
    // Exact text goes before the number, so roads "07" and "7" stay apart when the row writes them
    // as the layer does.
    if (auto it = by_text_.find(trim(id)); it != by_text_.end()) return it->second;
    if (v)
      if (auto it = by_number_.find(*v); it != by_number_.end()) return it->second;
    error = fmt::format("road \"{}\" matches no road: no feature of {} has it in field '{}'", id,
                        file_, field_);
    return std::nullopt;
  }

  // Call this after the last find or all: set numbers already handed out index the returned
  // vector, and the index no longer holds the sets.
  std::vector<std::vector<uint32_t>> take_sets() { return std::move(sets_); }

 private:
  static std::string trim(const std::string &s) {
    // For a blank string both searches give npos, so testing one of them is enough.
    const auto a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string{} : s.substr(a, b - a + 1);
  }
  template <class Key>
  uint32_t set_of(std::map<Key, uint32_t> &by, const Key &key) {
    // A new key gets the current size as its number, and the set appended next lands at that
    // position. Adding to sets_ anywhere else must keep number and position in step.
    auto [it, added] = by.try_emplace(key, static_cast<uint32_t>(sets_.size()));
    if (added) sets_.emplace_back();
    return it->second;
  }
  // Used only when field_ is empty, which is also how find tells link numbers from field values.
  std::size_t links_ = 0;
  std::string field_, file_;
  std::map<std::string, uint32_t> by_text_;
  std::map<double, uint32_t> by_number_;
  std::map<std::size_t, uint32_t> by_link_;
  std::optional<uint32_t> all_;
  std::vector<std::vector<uint32_t>> sets_;
};

// The road identifiers of the links: re-reads `field` of the roads layer
// and gives each link the value of the feature it came from.
std::optional<RoadIndex> road_index(Context &context, const toml::table &root, Section &traffic,
                                    const Scenario &s) {
  const auto field = traffic.text("road_field");
  // Link numbers are used only when the key is absent. A road_field that is there but gave no text
  // ends with none, since falling back could match rows to the wrong roads.
  if (!field)
    return traffic.has("road_field") ? std::nullopt : std::optional(RoadIndex(s.links.size()));
  const toml::table *roads = root.get_as<toml::table>("roads");
  const auto file = roads ? roads->get_as<std::string>("file") : nullptr;
  if (!file) {
    context.error(traffic.node("road_field"),
                  "road_field names a field of the roads file, but [roads] has no file");
    return std::nullopt;
  }
  const auto layer_name = roads->get_as<std::string>("layer");
  const auto layer = gis::read_layer(context.resolve(file->get()), file->get(),
                                     layer_name ? layer_name->get() : std::string{},
                                     gis::Geometry::lines, {*field}, context.errors);
  if (!layer) return std::nullopt;
  // One field was asked for, so index 0 is road_field here and in the feature values below.
  if (!layer->field_present[0]) {
    context.errors.push_back(
        {file->get(), "", fmt::format("no field '{}' (named by road_field in [traffic])", *field)});
    return std::nullopt;
  }
  RoadIndex index(*field, file->get());
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    // Feature numbers count from 1. A link whose number is out of range, or whose field is null,
    // gets no identifier, so no row can name it.
    const std::size_t f = s.links[i].feature;
    if (f >= 1 && f <= layer->features.size() && !layer->features[f - 1].values[0].null)
      index.add(layer->features[f - 1].values[0].text, i);
  }
  return index;
}

// The [traffic] table: its file, how its times name their hours, its
// columns and its rows of text.
struct TrafficTable {
  std::string file, time_column;
  HourLabel label;
  ColumnNames columns;
  gis::Table table;
  std::optional<std::size_t> time, road;                       // the time and road columns
  std::array<std::optional<std::size_t>, which_count> column;  // of each value, when there
};

// [traffic]'s keys, the roads' identifiers and the table; none when one of
// them is missing or wrong (reported).
std::optional<TrafficTable> open_table(Context &context, const toml::table &root, Section &traffic,
                                       const Scenario &s, const HourlyWeather &weather,
                                       std::optional<RoadIndex> &roads) {
  const auto file = traffic.text("file");
  if (!file && !traffic.has("file"))
    context.error(nullptr, "[traffic] needs file = \"...\" (a table of hourly traffic)");
  TrafficTable t;
  t.time_column = traffic.text("time_column").value_or("time");
  t.label = read_hour_label(traffic, weather.label);
  // Remembered because a missing road column means different things: an error when the user named
  // it, but rows that apply to every link when only the default "road" is absent.
  const bool road_named = traffic.has("road_column");
  const std::string road_column = traffic.text("road_column").value_or("road");
  t.columns = column_names(traffic, value_names);
  roads = road_index(context, root, traffic, s);
  // Tested only after the other keys and the roads have been read, so their errors are reported
  // along with a missing file.
  if (!file || !roads || !traffic.existing_file("file")) return std::nullopt;
  auto table = gis::read_table(context.resolve(*file), *file, context.errors);
  if (!table) return std::nullopt;
  t.file = *file, t.table = std::move(*table);
  auto missing = [&](std::string message) {
    context.errors.push_back({t.file, "", std::move(message)});
  };
  bool ok = true;
  t.time = column_index(t.table, t.time_column), t.road = column_index(t.table, road_column);
  if (!t.time) missing(fmt::format("no time column '{}'", t.time_column)), ok = false;
  if (!t.road && road_named) missing(fmt::format("no road column '{}'", road_column)), ok = false;
  const std::vector<std::string> &names = t.columns.name;
  bool any = false;
  for (int k = 0; k < which_count; ++k) {
    t.column[k] = column_index(t.table, names[k]);
    any = any || t.column[k];
    // A default column may be absent; only one the user renamed has to exist. The check below
    // still asks for at least one of the four.
    if (!t.column[k] && t.columns.renamed[k])
      missing(fmt::format("no column '{}'", names[k])), ok = false;
  }
  if (!any)
    missing(fmt::format("has none of the columns {}, {}, {} or {}", names[0], names[1], names[2],
                        names[3])),
        ok = false;
  if (!ok) return std::nullopt;
  if (t.table.rows.empty()) {
    missing("holds no rows, only a header");
    return std::nullopt;
  }
  return t;
}

// The rows of a [traffic] table read, checked and put in the period.
class TrafficReading {
 public:
  // Keeps references, so the table, the index and the scenario must outlive this object.
  TrafficReading(Context &context, TrafficTable &t, RoadIndex &roads, const Scenario &s)
      : context_(context), t_(t), roads_(roads), s_(s), zone_(t.file, t.time_column) {}

  // Every row, by the local hour it names (in the weather's label, when
  // the period is known).
  void read_rows(const HourlyWeather &weather, bool period_known) {
    // Must come before the rows, because read_row passes each parsed time through zone_.
    if (period_known) zone_.expect(weather.zone, weather.offset, "the weather");
    for (std::size_t r = 0; r < t_.table.rows.size(); ++r) read_row(r);
    zone_.report(context_.errors);
    // Taken after the last row, since reading a row can still add sets. check_rows and
    // place_in_period look links up in this copy.
    sets_ = roads_.take_sets();
  }

  // At most one row per hour and link; every value within a float.
  void check_rows() {
    // The stable sort keeps file order within an hour, so a repeat is reported at the later line
    // and points to the earlier one.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Read &a, const Read &b) { return a.hour < b.hour; });
    const std::size_t nl = s_.links.size();
    // Storing a group number per link saves clearing the array for each hour.
    std::vector<uint32_t> seen_in(nl, 0),
        seen_line(nl, 0);  // group (1-based) and line that set a link
    uint32_t group = 0;
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      const Read &r = rows_[k];
      // Hours 5, 5, 6 give groups 1, 1, 2. The first row always starts group 1, so the initial 0
      // in seen_in matches no group.
      group += k == 0 || r.hour != rows_[k - 1].hour;
      const std::string place = fmt::format("line {}", r.line);
      for (uint32_t i : sets_[r.row.links]) {
        if (seen_in[i] == group) {
          context_.errors.push_back(
              {t_.file, place,
               fmt::format("hour {} of link {} was already given at line {}; "
                           "every road and hour must appear once",
                           format_hour(r.hour, zone_.zone, t_.label), i + 1, seen_line[i])});
          // One message per row is enough, even when its road has many links that are all
          // repeated.
          break;
        }
        seen_in[i] = group, seen_line[i] = r.line;
      }
      check_finite(r, place);
    }
  }

  // The rows of computed hours of the period, into the plan.
  void place_in_period(TimeSeriesPlan &plan) {
    const auto hours = static_cast<int64_t>(plan.hour_count());
    std::size_t outside = 0;
    for (const Read &r : rows_) {
      // Position within the period: with first_hour 100 and 24 hours, hour 99 gives -1 and is
      // outside, while 123 gives 23, the last one.
      const int64_t p = r.hour - plan.first_hour;
      if (p < 0 || p >= hours) {
        ++outside;
        continue;
      }
      // Such a row lies inside the period, so it is dropped without being counted as outside.
      if (plan.condition[static_cast<std::size_t>(p)] < 0) continue;  // not computed
      TrafficRow row = r.row;
      row.hour = static_cast<uint32_t>(p);
      plan.traffic_rows.push_back(row);
    }
    // The sets move as a whole, so the numbers in row.links stay valid in the plan. check_rows has
    // to run before this because it reads them.
    plan.link_sets = std::move(sets_);
    const std::string period = fmt::format("{} to {}", time_series_hour_text(plan, 0),
                                           time_series_hour_text(plan, hours - 1));
    // Compared with all rows of the table, not just those that were read: if some rows failed,
    // their errors are already listed and this comes out as a warning.
    if (outside && outside == t_.table.rows.size())
      context_.errors.push_back(
          {t_.file, "",
           fmt::format("none of its {} rows lies in the weather's period {}", outside, period)});
    else if (outside)
      context_.warnings.push_back({t_.file, "",
                                   fmt::format("{} row{} outside the weather's period {}, not used",
                                               outside, outside == 1 ? "" : "s", period)});
  }

 private:
  struct Read {
    int64_t hour;
    // Kept because sorting by hour loses the row's place in the file, which later messages still
    // need.
    uint32_t line;
    TrafficRow row;  // its hour not yet of the period
  };

  void read_row(std::size_t r) {
    const auto &cells = t_.table.rows[r];
    const auto line = static_cast<uint32_t>(r + 2);
    const std::string place = fmt::format("line {}", line);
    HourTime t;
    std::string error;
    if (!parse_hour(cells[*t_.time], t, error, t_.label)) {
      fail(place, fmt::format("{}: {}, got \"{}\"", t_.time_column, error, cells[*t_.time]));
      return;
    }
    // A row whose time cannot be brought to the common label is left out; read_rows has zone_
    // report once, after all rows.
    if (!zone_.bring(t, line)) return;
    Read read{t.hour, line, {}};
    if (t_.road) {
      const auto set = roads_.find(cells[*t_.road], error);
      if (!set) return fail(place, error);
      read.row.links = *set;
    } else {
      read.row.links = roads_.all(s_.links.size());
    }
    // A row with blank value cells is still kept, so it counts as giving its hour when check_rows
    // looks for repeats.
    if (read_values(cells, place, read.row)) rows_.push_back(read);
  }

  // The row's traffic and emission factor, each a value or a scale; false
  // when a cell is wrong (reported).
  bool read_values(const std::vector<std::string> &cells, const std::string &place,
                   TrafficRow &row) {
    const std::vector<std::string> &names = t_.columns.name;
    std::array<std::optional<double>, which_count> v;
    bool row_ok = true;
    for (int k = 0; k < which_count; ++k) {
      // A blank cell counts as not given, just like an absent column, and leaves that quantity
      // unset for the row.
      if (!t_.column[k] || cells[*t_.column[k]].empty()) continue;
      std::string m;
      v[k] = cell_number(cells[*t_.column[k]], Rule::non_negative, names[k], m);
      // Carries on after a bad cell so that the row's other cells are checked as well.
      if (!m.empty()) fail(place, std::move(m)), row_ok = false;
    }
    for (int q = 0; q < 2; ++q) {  // traffic, emission factor: a value or a scale
      const auto &value = v[q == 0 ? traffic_value : emission_factor_value];
      const auto &scale = v[q == 0 ? traffic_scale : emission_factor_scale];
      if (value && scale) {
        fail(place, fmt::format("give {} or {}, not both",
                                names[q == 0 ? traffic_value : emission_factor_value],
                                names[q == 0 ? traffic_scale : emission_factor_scale]));
        row_ok = false;
      } else if (value || scale) {
        // A scale is stored as it is, not applied, because the links of one set can have different
        // figures of their own.
        row.kind[q] = value ? TrafficRow::Kind::value : TrafficRow::Kind::scale;
        row.amount[q] = value ? *value : *scale;
      }
    }
    return row_ok;
  }

  // Each link's traffic and emission factor as the row makes them, within a float.
  void check_finite(const Read &r, const std::string &place) {
    for (int q = 0; q < 2; ++q) {
      if (r.row.kind[q] == TrafficRow::Kind::none) continue;
      // Tested link by link, since a scale works on the link's own figure: the same row can fit a
      // float on one link and exceed it on another.
      for (uint32_t i : sets_[r.row.links]) {
        const float value =
            row_value(r.row, q, q ? s_.links[i].emission_factor : s_.links[i].traffic);
        if (!std::isfinite(value)) {
          context_.errors.push_back({t_.file, place,
                                     fmt::format("{} of link {} comes to {}, beyond a float",
                                                 q ? "emission_factor" : "traffic", i + 1, value)});
          // Leaves only the loop over links, so the emission factor is still tested after a
          // traffic error.
          break;
        }
      }
    }
  }

  void fail(const std::string &place, std::string message) {
    context_.errors.push_back({t_.file, place, std::move(message)});
  }

  Context &context_;
  TrafficTable &t_;
  RoadIndex &roads_;
  const Scenario &s_;
  ZoneOfRows zone_;
  std::vector<Read> rows_;
  std::vector<std::vector<uint32_t>> sets_;
};

void read_table(Context &context, const toml::table &root, Section &traffic, const Scenario &s,
                const HourlyWeather &weather, bool period_known, TimeSeriesPlan &plan) {
  std::optional<RoadIndex> roads;
  std::optional<TrafficTable> table = open_table(context, root, traffic, s, weather, roads);
  // open_table gives no table when the road index failed, so `roads` holds a value from here on.
  if (!table) return;
  TrafficReading reading(context, *table, *roads, s);
  reading.read_rows(weather, period_known);
  // Runs even when the period is unknown, so mistakes in the table are reported in the same run.
  // Placing the rows needs the plan's first hour and conditions, hence the test below.
  reading.check_rows();
  if (period_known) reading.place_in_period(plan);
}

}  // namespace

void read_traffic(Context &context, const toml::table &root, const Scenario &s,
                  const HourlyWeather &weather, bool period_known, TimeSeriesPlan &plan) {
  plan.profile = read_profile(context, root);
  if (const toml::table *t = root.get_as<toml::table>("traffic")) {
    Section section(context, *t, "[traffic]");
    read_table(context, root, section, s, weather, period_known, plan);
  } else if (root.contains("traffic")) {
    // Without a traffic key nothing is reported and no rows are added; a key of another type is an
    // error.
    context.error(root.get("traffic"), "traffic must be a table");
  }
}

}  // namespace vornel::study::time_series
