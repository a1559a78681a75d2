// A time-series study's [statistics] and hourly [weather]: every row of the
// weather file is one hour; rows without a valid wind (a speed of 0 or
// below, or none, or no direction) are kept as missing hours, and hours the
// file skips are missing too.
#include <algorithm>
#include <cmath>
#include <limits>

#include "study/gis.h"
#include "study/hourly_file.h"
#include "study/weather_table.h"
#include "study/time_series/time_series_loading.h"

namespace vornel::study::time_series {

namespace {

// Longest period accepted: a year typed wrongly should not become centuries.
constexpr int64_t max_hours = 20 * 366 * 24;

// Nothing is returned both when the key is absent and when its value was reported, so the caller
// keeps its default in either case.
std::optional<unsigned> whole(Section &s, const char *key, unsigned low, unsigned high) {
  const toml::node *n = s.node(key);
  auto v = s.number(key);
  if (!v) return std::nullopt;
  // NaN is caught by the first comparison, since it is unequal even to its own floor. An infinity
  // passes that one but fails a bound. The cast below therefore sees a whole number within range.
  if (*v != std::floor(*v) || *v < low || *v > high) {
    s.context().error(n, fmt::format("{} must be a whole number from {} to {}, got {}", key, low,
                                     high, show_number(*v)));
    return std::nullopt;
  }
  return static_cast<unsigned>(*v);
}

std::optional<double> share(Section &s, const char *key) {
  const toml::node *n = s.node(key);
  auto v = s.number(key);
  // The negated range also turns away NaN. An absent key passes through as no value, without a
  // report.
  if (v && !(*v > 0 && *v <= 100)) {
    s.context().error(
        n, fmt::format("{} must be above 0 and at most 100, got {}", key, show_number(*v)));
    return std::nullopt;
  }
  return v;
}

}  // namespace

// Fixes the label in advance. The first row then no longer sets it and is compared like the
// others, with whose naming the source in the message.
void ZoneOfRows::expect(std::string z, std::optional<int> o, std::string whose) {
  zone = std::move(z), offset = o, whose_ = std::move(whose), set_ = true;
}

// May change t: a time in another numeric offset is moved to the common one. With +01:00 as the
// label, 13:00+02:00 becomes 12:00+01:00. Callers must therefore use t.hour after this call, not
// before.
bool ZoneOfRows::bring(HourTime &t, std::size_t line) {
  if (!set_) {
    zone = t.zone, offset = t.offset, whose_ = fmt::format("line {}", line), set_ = true;
    return true;
  }
  const ZoneFit fit = to_zone(t, zone, offset);
  if (fit == ZoneFit::same || fit == ZoneFit::moved) return true;
  // The message is made for the first row that does not fit, and later ones are only counted. One
  // wrong offset style in a year of hours thus gives a single report.
  if (!bad_rows_++) {
    bad_line_ = line;
    bad_ =
        fit == ZoneFit::part_hour
            ? fmt::format("time-zone offset \"{}\" differs from \"{}\" of {} by a part of an hour",
                          t.zone, zone, whose_)
            : fmt::format(
                  "time-zone label \"{}\" differs from \"{}\" of {}; every time of a series must "
                  "carry the same label, or numeric offsets (Z, +01:00), which are converted to it",
                  t.zone, zone, whose_);
  }
  return false;
}

void ZoneOfRows::report(std::vector<Problem> &errors) const {
  // Called once after the last row, as the count is not final before that. The count includes the
  // first bad row.
  if (!bad_rows_) return;
  errors.push_back(
      {file_, fmt::format("line {}", bad_line_),
       fmt::format("{}: {}{}", column_, bad_,
                   bad_rows_ > 1 ? fmt::format(" ({} rows from this one on differ)", bad_rows_)
                                 : std::string{})});
}

// A wrong text is reported and then treated like an absent one, so reading can go on and find
// further problems.
HourLabel read_hour_label(Section &s, HourLabel fallback) {
  const auto text = s.text("hour_label");
  if (!text) return fallback;
  if (*text == "start") return HourLabel::start;
  if (*text == "end") return HourLabel::end;
  s.context().error(s.node("hour_label"),
                    fmt::format("hour_label must be \"start\" (hours named 00 to 23 by "
                                "their start) or \"end\" (01 to 24), got \"{}\"",
                                *text));
  return fallback;
}

// Only the presence of the key counts, not its type. A statistics entry that is not a table still
// makes the study a time series, and read_time_series() then reports it.
bool is_time_series_study(const toml::table &root) {
  return std::any_of(std::begin(sections), std::end(sections),
                     [&](const char *key) { return root.contains(key); });
}

// Options not written, or written wrongly, keep the value they came in with. A wrong value adds an
// error, so it is not silently replaced by the default.
void read_statistics(Section &s, StatisticsOptions &o) {
  if (s.has("compute")) {
    o.hourly = o.running = o.daily = o.mean = false;
    const toml::node *n = s.node("compute");
    const toml::array *list = n->as_array();
    const char *allowed =
        "\"hourly\", \"running\", \"nonoverlapping\", \"daily_max_running\", "
        "\"daily\" or \"mean\"";
    if (!list || list->empty())
      s.context().error(n, fmt::format("compute must be a list of {}", allowed));
    // A compute entry that is not a list has been reported above and gives an empty loop here
    // instead of a null dereference.
    for (const toml::node &item : list ? *list : toml::array{}) {
      const auto name = item.value<std::string>();
      // A non-text entry leaves name empty, which equals none of the texts, so it falls through to
      // the error at the end.
      if (name == "hourly") o.hourly = true;
      else if (name == "running") o.running = true;
      else if (name == "nonoverlapping") o.nonoverlapping = true;
      else if (name == "daily_max_running") o.daily_max_running = true;
      else if (name == "daily") o.daily = true;
      else if (name == "mean") o.mean = true;
      else
        s.context().error(Context::entry(item, n),
                          fmt::format("compute: each entry must be {}, got {}", allowed,
                                      name ? "\"" + *name + "\"" : "a non-text value"));
    }
  }
  if (auto v = whole(s, "hourly_rank", 1, max_time_series_rank)) o.hourly_rank = *v;
  if (auto v = whole(s, "running_hours", 2, 24)) o.running_hours = *v;
  if (auto v = whole(s, "running_rank", 1, max_time_series_rank)) o.running_rank = *v;
  if (auto v = share(s, "daily_percentile")) o.daily_percentile = *v;
  if (auto v = whole(s, "daily_rank", 1, max_time_series_rank)) o.daily_rank = *v;
  if (auto v = whole(s, "daily_max_rank", 1, max_time_series_rank)) o.daily_max_rank = *v;
  if (auto m = s.text("percentile_method")) {
    if (*m == "nearest_rank") o.percentile_method = PercentileMethod::nearest_rank;
    else if (*m == "rank_from_highest") o.percentile_method = PercentileMethod::rank_from_highest;
    else
      s.context().error(s.node("percentile_method"),
                        fmt::format("percentile_method must be "
                                    "\"nearest_rank\" or \"rank_from_highest\", got \"{}\"",
                                    *m));
  }
  for (auto [key, out] : {std::pair{"hourly_threshold", &o.hourly_threshold},
                          std::pair{"daily_threshold", &o.daily_threshold},
                          std::pair{"daily_max_threshold", &o.daily_max_threshold}}) {
    const toml::node *n = s.node(key);
    if (auto v = s.number(key)) {
      // A threshold of 0 is accepted. Only a value that passes is stored, so a rejected one leaves
      // the threshold as it was.
      if (std::string m = check_value(Rule::non_negative, key, *v); !m.empty())
        s.context().error(n, m);
      else *out = *v;
    }
  }
  if (auto v = share(s, "completeness")) o.completeness = *v;
  if (auto v = whole(s, "top", 0, max_time_series_rank)) o.top = *v;
}

namespace {

// Whether [weather] names an hourly file and nothing else (reported when not).
bool names_hourly_file(Section &weather) {
  // The file must be the sole source. A condition list or a sweep next to it is refused, because
  // their entries carry no times to place in the series.
  if (!weather.has("condition") && !weather.has("sweep") && weather.has("file")) return true;
  weather.context().error(
      nullptr,
      "a time-series study needs an hourly weather file: [weather] file = \"...\" "
      "(not [[weather.condition]] entries or [weather.sweep])");
  weather.node("time_column"), weather.node("columns"), weather.node("observations");
  return false;
}

// Whether the file has the quantities' columns and a time column
// (reported when not).
bool check_columns(Context &context, const HourlyFile &f, const WeatherDefaults &fallback) {
  // Both checks run even if the first fails, so missing quantity columns and a missing time column
  // are reported in the same run.
  bool ok = f.check_quantity_columns(context, fallback);
  if (!f.time) {
    context.errors.push_back({*f.file, "",
                              fmt::format("no time column '{}' (name it with time_column "
                                          "in [weather])",
                                          f.time_column)});
    ok = false;
  }
  return ok;
}

// One row of the file: its hour and what becomes of it.
struct HourRow {
  // After conversion to the common label, so hours of different rows can be compared directly.
  int64_t hour;
  // Kept because sorting by hour loses the place in the file, which error messages need.
  std::size_t line;
  HourState state;
  Condition condition;
  // Meaningful only while observed is true, otherwise it stays at its initial 0.
  std::size_t record;     // in the observations, when derived
  bool observed = false;  // derived from the observations (not a missing-value row)
};

// A time-series study's hourly file read into hours.
class HourlyReading {
 public:
  // Needs a file that has been opened and has a time column, since the optional parts of f are
  // dereferenced without tests. It keeps references, so context, f and defaults must outlive it.
  // The calls go read_rows(), check_order(), then hand_over() if ok() is still true.
  HourlyReading(Context &context, HourlyFile &f, const WeatherDefaults &defaults, HourLabel label)
      : context_(context),
        f_(f),
        fallback_(defaults),
        label_(label),
        zone_(*f.file, f.time_column) {}

  // The rows, and the one label of their times.
  void read_rows(HourlyWeather &out) {
    rows_.reserve(f_.table->rows.size());
    for (std::size_t r = 0; r < f_.table->rows.size(); ++r) read_row(r);
    // Nothing may read the table after this, so whatever later steps need, such as line numbers
    // and labels, is copied into the rows first.
    f_.table.reset();  // its text is no longer needed: the peak of reading a long period
    zone_.report(context_.errors);
    // Set even when some rows did not fit, in which case read_row() has already made ok() false.
    out.zone = zone_.zone, out.offset = zone_.offset;
  }

  // The hours in time order, each once, over at most max_hours.
  void check_order() {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const HourRow &a, const HourRow &b) { return a.hour < b.hour; });
    // Sorted rows put repeats side by side, so comparing neighbours finds them all. Three rows of
    // one hour give two reports, each against the row before it.
    for (std::size_t k = 1; k < rows_.size(); ++k)
      if (rows_[k].hour == rows_[k - 1].hour) {
        context_.errors.push_back(
            {*f_.file, fmt::format("line {}", rows_[k].line),
             fmt::format("hour {} repeats line {}; every hour must appear once (at a "
                         "clock change give the times their offsets, such as +02:00 "
                         "and +01:00)",
                         rows_[k].condition.label, rows_[k - 1].line)});
        ok_ = false;
      }
    // The limit comes to 20 x 366 x 24 = 175680 hours, first and last included. It matters for
    // memory: read_time_series() allocates an entry for every hour of the span, however few rows
    // the file has.
    if (!rows_.empty() && rows_.back().hour - rows_.front().hour >= max_hours) {
      context_.errors.push_back(
          {*f_.file, "",
           fmt::format("the times span {} to {}, more than 20 years", rows_.front().condition.label,
                       rows_.back().condition.label)});
      ok_ = false;
    }
  }

  // The computed hours and the missing ones, and the observations' states.
  void hand_over(HourlyWeather &out) {
    // Moves the conditions out of the rows, so it can be called once. It expects the sorted,
    // unique rows that check_order() has confirmed.
    out.times.reserve(rows_.size()), out.conditions.reserve(rows_.size());
    for (HourRow &row : rows_) {
      // Done here and not while reading, because the low-speed treatment can still change the
      // state after the observations were evaluated.
      if (row.observed) f_.observer->set_state(row.record, std::string(hour_state_text(row.state)));
      if (row.state == HourState::computed) {
        // Times and conditions are pushed together, so the same index names the same hour in both.
        // read_time_series() relies on this when it gives each hour its condition.
        out.times.push_back({row.hour, out.zone, std::nullopt});
        out.conditions.push_back(std::move(row.condition));
      } else {
        out.missing.emplace_back(row.hour, row.state);
      }
    }
    if (f_.observer) out.observed = f_.observer->finish();
  }

  // Turns false at the first problem and never back, so it can be asked once after all steps.
  bool ok() const { return ok_; }
  const SpeedCounts &counts() const { return counts_; }

 private:
  // The quantities of one row, as written or from [weather]; `speed` as
  // written, in its declared unit.
  struct Quantities {
    // Given and value together tell three cases apart: not given means an empty cell without a
    // default, given without a value means a missing code or a wrong cell, and otherwise the
    // number is there.
    bool speed_given = true, bearing_given = true;
    std::optional<double> speed;
    bool missing = false;  // a missing-value code
  };

  // Goes through all quantities without stopping at a bad one, so one run reports every wrong cell
  // of the row. Numbers are stored in c, and what the wind classification needs is returned.
  Quantities read_quantities(std::size_t r, const std::string &place, Condition &c) {
    Quantities q;
    for (std::size_t k = 0; k < quantity_count; ++k) {
      // Quantities worked out from the observations have no value to read here; derive() fills
      // them in.
      if (f_.derived(k)) continue;
      const WeatherCell cell = f_.cell(r, k, place, context_);
      if (cell.state == WeatherCell::State::missing) {
        q.missing = true;
        continue;
      }
      if (cell.state == WeatherCell::State::wrong) {
        ok_ = false;
        continue;
      }
      // An empty cell takes the value from [weather]. With a default speed of 3, a blank speed
      // cell gives 3, while a cell holding a number ignores the default.
      const std::optional<double> v =
          cell.state == WeatherCell::State::number ? cell.value : fallback_.values[k];
      if (k == speed_quantity) q.speed = v;
      if (v) set_quantity(c, k, *v);
      else if (k == speed_quantity) q.speed_given = false;
      else if (k == bearing_quantity) q.bearing_given = false;
      else {
        // A wrong value in [weather] has been reported where it is written.
        if (!fallback_.written[k])
          context_.errors.push_back(
              {*f_.file, place,
               fmt::format("{} is empty and [weather] gives no value", f_.columns.name[k])});
        ok_ = false;
      }
    }
    return q;
  }

  // The state of an hour from its wind: a missing-value code makes the
  // hour missing, whatever else the row holds; a calm (often written
  // without a direction) counts as a calm.  False for a negative speed
  // (reported): the row is no hour.
  bool classify(const Quantities &q, const std::string &place, HourState &state) {
    // The order of the tests decides the outcome. A missing code comes before a negative speed, so
    // such a row is a missing hour and not an error. A speed of 0 comes before the direction, so a
    // calm without one counts as calm.
    if (q.missing) {
      state = HourState::no_weather;
      ++counts_.missing;
    } else if (!q.speed_given) {
      state = HourState::calm;
    } else if (!q.speed) {
      // a wrong speed, reported
    } else if (*q.speed < 0) {
      context_.errors.push_back(
          {*f_.file, place, negative_speed(f_.columns.name[speed_quantity], *q.speed)});
      ok_ = false;
      return false;
    } else if (*q.speed == 0) {
      state = HourState::calm;
    } else if (!q.bearing_given) {
      // Reached with a positive speed only. If no branch applies, state keeps the computed it was
      // given by read_row().
      state = HourState::no_direction;
    }
    return true;
  }

  // The class and mixing height derived from the observations, the speed
  // in m/s.  False when a cell of the observations is bad (reported).
  bool derive(std::size_t r, const std::string &place, const Quantities &q, HourRow &row) {
    // Runs for calm and missing rows as well, so the observations hold a record for them too.
    const auto hour = f_.observer->derive(*f_.table, r, q.speed, place, context_);
    if (!hour.ok) return false;
    // The row's condition is left alone and observed stays false, so hand_over() does not
    // overwrite the text set here.
    if (q.missing) {
      f_.observer->set_state(hour.record,
                             "missing value");  // listed in weather_used.csv all the same
      return true;
    }
    // Replaces the speed as written in the file with the one in m/s, which treat_low_speed() and
    // the domain check expect.
    if (q.speed) row.condition.wind_speed = static_cast<float>(f_.observer->speed_m_s(*q.speed));
    if (hour.stability_class) {
      row.condition.stability_class = *hour.stability_class;
      // Mixing height is taken together with the class; an hour without a class is not computed
      // and needs neither.
      row.condition.mixing_height = hour.mixing_height;
    } else if (row.state == HourState::computed) {
      row.state = HourState::no_class;
    }
    row.record = hour.record;
    row.observed = true;
    return true;
  }

  // calm_below and minimum_speed, on the speed in m/s, then the speed's
  // domain check.
  void treat_low_speed(const std::string &place, HourRow &row) {
    // Hours without a class are treated too, so a speed below calm_below makes them calm and they
    // are counted under that reason. Hours already calm, missing or without direction have nothing
    // to treat.
    if (row.state != HourState::computed && row.state != HourState::no_class) return;
    double v = row.condition.wind_speed;
    // v is passed by reference and may be changed. With a minimum speed of 1, a speed of 0.6 comes
    // back as 1 and is then stored in the condition.
    switch (treat_speed(f_.treatment, true, v)) {
      case SpeedOutcome::calm:
        row.state = HourState::calm;
        ++counts_.calm;
        break;
      case SpeedOutcome::raised:
        ++counts_.raised;
        row.condition.wind_speed = static_cast<float>(v);
        break;
      default:
        break;
    }
    // Applied after the treatment, because a speed too low for the domain may have been raised
    // into it or turned into a calm. Hours that will not be computed need no check.
    if (row.state != HourState::computed) return;
    if (std::string m = check_value(Rule::wind_speed, f_.columns.name[speed_quantity],
                                    row.condition.wind_speed);
        !m.empty()) {
      context_.errors.push_back({*f_.file, place, std::move(m)});
      ok_ = false;
    }
  }

  // Turns one row into an HourRow. A row with an unreadable time, a negative speed or a bad
  // observation is dropped, and each of these makes ok() false, so a successful reading has kept
  // every row.
  void read_row(std::size_t r) {
    const std::string &time_text = f_.table->rows[r][*f_.time];
    const std::size_t line = r + 2;  // the header is line 1
    const std::string place = fmt::format("line {}", line);
    HourTime t;
    std::string error;
    if (!parse_hour(time_text, t, error, label_)) {
      context_.errors.push_back(
          {*f_.file, place, fmt::format("{}: {}, got \"{}\"", f_.time_column, error, time_text)});
      ok_ = false;
      return;
    }
    // Comes before the row is built, since it can change t.hour. A time that does not fit still
    // lets the row be read on, so that its other problems show up.
    if (!zone_.bring(t, line)) ok_ = false;
    HourRow row{t.hour, line, HourState::computed, {}, 0};
    const Quantities q = read_quantities(r, place, row.condition);
    // Classification comes before derivation, as derive() changes only a state that is still
    // computed. The low-speed treatment comes last because it needs the speed in m/s.
    if (!classify(q, place, row.state)) return;
    if (f_.observer && !derive(r, place, q, row)) {
      ok_ = false;
      return;
    }
    treat_low_speed(place, row);
    // Made from the converted time, so labels of rows written in different offsets agree. The
    // messages of check_order() use it as well.
    row.condition.label = format_hour(t.hour, t.zone, label_);
    rows_.push_back(std::move(row));
  }

  Context &context_;
  HourlyFile &f_;
  const WeatherDefaults &fallback_;
  HourLabel label_;
  ZoneOfRows zone_;  // every row to the first row's label
  SpeedCounts counts_;
  std::vector<HourRow> rows_;
  bool ok_ = true;
};

}  // namespace

// Returns false after reporting problems, and out is then incomplete. On success the file had at
// least one row and out holds each row's hour, either as computed or as missing.
bool read_hourly_weather(Section &weather, const Scenario &scenario, HourlyWeather &out) {
  Context &context = weather.context();
  // A wind speed of 0 is a calm hour, not an error; the speed is checked
  // once [weather]'s treatment of low speeds applies.
  const WeatherDefaults defaults = weather_defaults(weather, Rule::finite);
  const SpeedTreatment treatment = read_speed_treatment(weather);
  if (!names_hourly_file(weather)) return false;
  HourlyFile f =
      declare_hourly_file(weather, treatment, defaults.values[mixing_quantity], scenario);
  // Read before the file is opened, because the label decides how the time texts are parsed, and
  // the observer needs the same one.
  out.label = read_hour_label(weather, HourLabel::start);
  if (f.observer) f.observer->label = out.label;
  if (!f.open(weather) || !check_columns(context, f, defaults)) return false;
  // Caught here so that the period, which runs from the first row to the last, has both ends.
  if (f.table->rows.empty()) {
    context.errors.push_back({*f.file, "", "holds no rows"});
    return false;
  }
  HourlyReading reading(context, f, defaults, out.label);
  reading.read_rows(out);
  reading.check_order();
  // Asked after all rows were read and ordered, so the user sees the problems of the whole file at
  // once.
  if (!reading.ok()) return false;
  reading.hand_over(out);
  // Comes after hand_over(), which fills the conditions that this looks at.
  warn_speeds(context, *f.file, treatment, reading.counts(), out.conditions, "hour");
  return true;
}

// [hourly]: which receptors' hours to write, and in which formats.
void read_hourly_output(Context &context, const toml::table &root, const Scenario &s,
                        TimeSeriesPlan &plan) {
  // Without the section plan.hourly is left unset and nothing is reported.
  const toml::node *n = root.get("hourly");
  if (!n) return;
  const toml::table *t = n->as_table();
  if (!t) return context.error(n, "hourly must be a table");
  Section section(context, *t, "[hourly]");
  HourlyOutput o;
  const std::size_t nr = s.receptors.size();
  const toml::node *list = section.node("receptors");
  // The text holds a placeholder for the number of receptors, so it is formatted at run time where
  // it is used.
  const char *allowed =
      "receptors must be \"all\" or a list of receptor names (texts) and numbers (1 to {})";
  if (!list) {
    context.error(t, fmt::format("[hourly] needs {}", fmt::format(fmt::runtime(allowed), nr)));
  } else if (list->value<std::string>() == "all") {
    for (std::size_t j = 0; j < nr; ++j) o.receptors.push_back(j);
  } else if (const toml::array *items = list->as_array(); items && !items->empty()) {
    for (const toml::node &item : *items) {
      const std::size_t before = o.receptors.size();
      if (auto name = item.value<std::string>()) {
        // Names need not be unique: every receptor with this name is taken. A text such as "3" is
        // a name, whereas the number 3 means the third receptor.
        for (std::size_t j = 0; j < nr; ++j)
          if (s.receptors[j].name == *name) o.receptors.push_back(j);
        if (o.receptors.size() == before)
          context.error(&item, fmt::format("[hourly] receptors: no receptor is "
                                           "named \"{}\"",
                                           *name));
      } else if (auto number = item.value<int64_t>(); number && item.is_integer() && *number >= 1 &&
                                                      static_cast<std::size_t>(*number) <= nr) {
        o.receptors.push_back(static_cast<std::size_t>(*number) - 1);
      } else {
        context.error(&item, fmt::format(fmt::runtime(allowed), nr));
      }
    }
  } else {
    context.error(list, fmt::format(fmt::runtime(allowed), nr));
  }
  if (const toml::node *formats = section.node("formats")) {
    // A list replaces the default formats instead of adding to them, so naming just one switches
    // the other off.
    o.csv = o.netcdf = false;
    const toml::array *items = formats->as_array();
    if (!items || items->empty())
      context.error(formats, "formats must be a list of \"csv\" and \"netcdf\"");
    for (const toml::node &item : items ? *items : toml::array{}) {
      const auto f = item.value<std::string>();
      if (f == "csv") o.csv = true;
      else if (f == "netcdf") o.netcdf = true;
      else
        context.error(&item,
                      fmt::format("formats: each entry must be \"csv\" or \"netcdf\", got {}",
                                  f ? "\"" + *f + "\"" : std::string("a non-text value")));
    }
  }
  plan.hourly = std::move(o);
}

// Builds the plan on the side and hands it to s as the last step. Problems are gathered in context
// throughout. If the weather fails, the function returns early and s gets neither conditions nor a
// plan from it.
void read_time_series(Context &context, const toml::table &root, Scenario &s) {
  auto plan = std::make_shared<TimeSeriesPlan>();
  if (const toml::node *n = root.get("statistics")) {
    if (const toml::table *t = n->as_table()) {
      Section section(context, *t, "[statistics]");
      read_statistics(section, plan->statistics);
    } else {
      context.error(n, "statistics must be a table");
    }
  }
  // Placed before the weather so that mistakes in [hourly] are reported even when the weather
  // cannot be read. It looks up receptors by name and number, so they must already be in s.
  read_hourly_output(context, root, s, *plan);
  const toml::table *weather_table = root.get_as<toml::table>("weather");
  if (!weather_table) return;  // reported by load_scenario
  HourlyWeather weather;
  bool weather_ok;
  {
    Section section(context, *weather_table, "[weather]");
    weather_ok = read_hourly_weather(section, s, weather);
  }
  if (!weather_ok) {
    // The traffic table is still read, for its own problems in the same run.
    if (!s.links.empty()) read_traffic(context, root, s, weather, false, *plan);
    return;
  }
  // The period runs from the first row to the last; hours it has no row for
  // are missing.
  int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
  // Both lists are searched, because the first or last row of the file may be a missing hour. At
  // least one row exists after a successful reading, so both limits are replaced by real hours.
  for (const HourTime &t : weather.times)
    first = std::min(first, t.hour), last = std::max(last, t.hour);
  for (const auto &[hour, state] : weather.missing)
    first = std::min(first, hour), last = std::max(last, hour);
  plan->first_hour = first;
  plan->zone = weather.zone;
  plan->hour_ending = weather.label == HourLabel::end;
  // Both ends count: hours 100 to 123 make 24.
  const auto hours = static_cast<std::size_t>(last - first + 1);
  // Every hour starts as missing with no condition, and the rows then overwrite theirs. With rows
  // for hours 0, 1 and 3, index 2 is touched by neither loop and stays without weather.
  plan->state.assign(hours, HourState::no_weather);
  plan->condition.assign(hours, -1);
  for (const auto &[hour, state] : weather.missing)
    plan->state[static_cast<std::size_t>(hour - first)] = state;
  for (std::size_t c = 0; c < weather.times.size(); ++c) {
    const auto p = static_cast<std::size_t>(weather.times[c].hour - first);
    plan->state[p] = HourState::computed;
    // The index points into weather.conditions, which becomes s.conditions below in the same
    // order. Reordering or filtering that list in between would give hours the wrong weather.
    plan->condition[p] = static_cast<int32_t>(c);
  }
  // Reported without returning, so the traffic table is still read and its problems appear in the
  // same run.
  if (weather.conditions.empty())
    context.errors.push_back({context.file, "[weather]", "no hour of the series has a valid wind"});
  s.conditions = std::move(weather.conditions);
  s.observed_weather = std::move(weather.observed);
  // The period and states must be in the plan before this call. The conditions have been moved out
  // of weather by now, but its times, zone and offset are still there.
  if (!s.links.empty()) read_traffic(context, root, s, weather, true, *plan);
  s.time_series = std::move(plan);
}

}  // namespace vornel::study::time_series
