// [weather.observations]: the declared units, the station and the method,
// and the derivation of every hour of the weather file.
#include "study/observations/observed_weather.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <map>
#include <set>

#include <fmt/format.h>

#include "study/time_series/time_series_time.h"
#include "study/text_file.h"
#include "study/observations/solar_position.h"
#include "study/observations/srdt.h"
#include "study/observations/turner.h"

namespace vornel::study::observations {

namespace {

// Derives a stability class and a mixing height for each row of an hourly weather table, and keeps
// the inputs and intermediate values for weather_used.csv. Observer::read() checks the section and
// fills in a Derivation; bind() must then find the columns before derive() takes a row, because
// derive() uses the time column's index unchecked. A row that passes leaves a Record, whose index
// lets set_state() add to it later. finish() sorts the records and moves their cells out, so it
// comes last. Bad input is gathered in the Context's errors and marks the hour not ok, so that
// several problems can be reported together.
constexpr double metres_per_knot = 0.514444;
constexpr double metres_per_foot = 0.3048;
constexpr double max_radiation = 1500;  // W/m2, above the solar constant at the ground
// Indexed by class number: 1 is A and 7 is G. Position 0, where no class was derived, is only a
// filler.
constexpr const char *letters = "?ABCDEFG";

// Offsets from UTC, in minutes, of the labels that say one: "Z", "+01:00",
// "+0100", "+01", " UTC", " GMT".
std::optional<int> label_offset(const std::string &label) {
  if (label == "Z" || label == " UTC" || label == " GMT") return 0;
  if (label.size() < 3 || (label[0] != '+' && label[0] != '-')) return std::nullopt;
  auto two = [&](std::size_t at) { return (label[at] - '0') * 10 + (label[at + 1] - '0'); };
  for (char c : label.substr(1))
    if (c != ':' && (c < '0' || c > '9')) return std::nullopt;
  const int hours = two(1);
  // The minutes start after the colon if there is one: at index 4 in "+01:30", at index 3 in
  // "+0130". Both give 90. A bare "+01" has no minutes and gives 60.
  std::size_t m = label.size() > 3 && label[3] == ':' ? 4 : 3;
  const int minutes = label.size() >= m + 2 ? two(m) : 0;
  // The length must fit one of these forms exactly, so "+013", with half a minute field, is
  // refused and not read as one hour.
  if (hours > 14 || minutes > 59 || (label.size() != 3 && label.size() != m + 2))
    return std::nullopt;
  // The sign covers hours and minutes together: "-05:30" is -330, not -270.
  return (label[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

std::string number_text(double v) { return show_number(v); }

// The declared choice of a key among `allowed`; reported when missing or wrong.
std::optional<std::string> choice(Section &s, const char *key,
                                  std::initializer_list<const char *> allowed,
                                  const std::string &why) {
  std::string list;
  for (const char *a : allowed) list += fmt::format("{}\"{}\"", list.empty() ? "" : " or ", a);
  const auto v = s.text(key);
  // A missing key has no place in the file to point to, so the error carries no node and names the
  // section in its text instead.
  if (!s.has(key)) {
    s.context().error(nullptr,
                      fmt::format("[weather.observations]: {} missing ({}): {}", key, why, list));
    return std::nullopt;
  }
  // The key is there but gave no text; the caller gets none, with no message from here.
  if (!v) return std::nullopt;
  if (std::find_if(allowed.begin(), allowed.end(), [&](const char *a) { return *v == a; }) ==
      allowed.end()) {
    s.context().error(s.node(key), fmt::format("{} must be {}, got \"{}\"", key, list, *v));
    return std::nullopt;
  }
  return v;
}

// A text without a number is a missing-value code or a value that failed its check.
// mixing_height() relies on empty() to tell a code from a cell left blank.
struct Cell {
  std::string text;  // as written, spaces around it removed
  std::optional<double> number;
  bool empty() const { return text.empty(); }
};

// The settings are public because Observer::read() fills them one at a time; the methods here only
// read them. The private members change: bind() sets the column indexes and derive() adds records.
class Derivation final : public Observer {
 public:
  enum class Method { turner, srdt } method = Method::turner;
  bool knots = false, oktas = false, metres = false;
  // Compared with the trimmed cell as text, so it may be a word as well as a number.
  std::optional<std::string> unlimited_code;
  // Used only to name the output column and to word the notes; the temperature difference itself
  // is read from the file and not scaled by them.
  std::array<double, 2> heights{};  // lower, upper
  double latitude = 0, longitude = 0;
  // Affects only how the notes say where the station's position came from.
  bool site_given = false;
  std::optional<int> declared_offset;
  std::string declared_offset_text;
  // Classes A to F at index 0 to 5. G needs no entry, since derive() looks it up as F.
  std::optional<std::array<double, 6>> mixing_table;
  std::optional<double> mixing_constant;
  std::string time_column;
  // In order: total cloud cover, ceiling, solar radiation, temperature difference. The first two
  // serve Turner's method, the last two SRDT.
  std::array<std::string, 4> names;  // of observation_columns
  std::string speed_name, mixing_name;

  // Goes through the columns without stopping at the first one missing, so one run names them all.
  // Only the chosen method's columns are required, and the other method's indexes stay unset.
  bool bind(const gis::Table &table, const std::string &file, Context &context) override {
    file_ = file;
    bool ok = true;
    auto need = [&](const std::string &name, const std::string &why) -> std::optional<std::size_t> {
      auto c = column_index(table, name);
      if (!c) {
        context.errors.push_back({file, "", fmt::format("no column '{}' ({})", name, why)});
        ok = false;
      }
      return c;
    };
    time_ =
        need(time_column, "the sun's position needs each hour's time; name it with time_column");
    speed_ = need(speed_name, "every method needs the wind speed");
    if (method == Method::turner) {
      cover_ = need(names[0], "Turner's method needs the total cloud cover");
      ceiling_ = need(
          names[1], "Turner's method needs the ceiling height; leave a cell empty for no ceiling");
    } else {
      radiation_ = need(names[2], "the SRDT method needs the global solar radiation by day");
      difference_ =
          need(names[3], "the SRDT method needs the vertical temperature difference by night");
    }
    // Looked up without need(), because the column is optional as long as a class table or a
    // constant can supply the height.
    mixing_ = column_index(table, mixing_name);
    if (column_index(table, "stability_class"))
      context.warnings.push_back({file, "",
                                  "column 'stability_class' is not used: the classes are derived "
                                  "from the observations ([weather.observations])"});
    if (!mixing_ && !mixing_table && !mixing_constant) {
      context.errors.push_back({file, "",
                                fmt::format("no mixing height: give a column '{}', "
                                            "mixing_height_by_class in [weather.observations] or "
                                            "mixing_height in [weather]",
                                            mixing_name)});
      ok = false;
    }
    return ok;
  }

  // Speeds stay in the declared unit until here: 10 knots become 5.14444 m/s.
  double speed_m_s(double v) const override { return knots ? v * metres_per_knot : v; }

  // Cells are appended in the order of the columns that finish() lists, so a change to either must
  // be made in both. The record is stored only at the end: a row that returns early has ok false,
  // adds nothing, and its record index is taken again by the next row.
  Hour derive(const gis::Table &table, std::size_t row, std::optional<double> speed,
              const std::string &place, Context &context) override {
    Hour out;
    out.record = records_.size();
    Record rec;
    RowCells cells{table.rows[row], missing_values, file_, place, context, out};
    const Sun sun = hour_and_sun(cells, speed, rec);
    // Read before the method's own cells are judged, so that a bad mixing height is reported
    // together with other bad cells in the row.
    const Cell mixing = cells.cell(mixing_, mixing_name, Rule::positive);
    Derived d;
    // Written as a negated comparison so that a NaN speed is caught along with a negative one. The
    // first cause found is kept: the methods set theirs only while this is empty.
    if (!speed || !(*speed >= 0)) d.cause = "no wind speed";
    if (method == Method::turner ? !turner_row(cells, speed, sun, rec, d)
                                 : !srdt_row(cells, speed, sun, rec, d))
      return out;
    if (!out.ok) return out;
    // Written before mixing_height() can set the class back to 0. An hour that lacks only its
    // mixing height thus still shows its letter, with the three cells after it empty.
    rec.cells.push_back(d.derived ? std::string(1, letters[d.derived]) : std::string{});
    // Class G goes to the library as F: the library itself takes a class above 6 as 6.
    const int passed = std::min(d.derived, 6);
    std::string from;
    if (d.derived && !mixing_height(cells, mixing, passed, d, from)) return out;
    if (d.derived) {
      out.stability_class = passed;
      rec.cells.insert(rec.cells.end(),
                       {std::to_string(passed), fmt::format("{}", out.mixing_height), from});
    } else {
      // Empty cells hold the places, so the state still falls under its own heading.
      rec.cells.insert(rec.cells.end(), {"", "", ""});
    }
    rec.derived = d.derived;
    rec.day = sun.day;
    rec.cause = d.cause;
    records_.push_back(std::move(rec));
    return out;
  }

  // The index is the one derive() returned for an hour that was ok. It is valid only until
  // finish(), which reorders the records.
  void set_state(std::size_t record, std::string state) override {
    records_[record].state = std::move(state);
  }

  std::shared_ptr<const ObservedWeather> finish() override {
    auto w = std::make_shared<ObservedWeather>();
    // Sorting by UTC puts rows with different offsets into true time order; the stable sort keeps
    // rows of the same hour as the file has them.
    std::stable_sort(records_.begin(), records_.end(), [](const Record &a, const Record &b) {
      return a.utc_minutes < b.utc_minutes;
    });
    // Units go into the headings, so a speed column named "ws" is written as "ws_kt" or "ws_m_s".
    // The rows hold as many cells as there are headings less one, the last being the state.
    w->columns = {time_column, "utc_middle_of_hour", "day_night", "solar_altitude_deg",
                  speed_name + (knots ? "_kt" : "_m_s")};
    if (method == Method::turner)
      w->columns.insert(
          w->columns.end(),
          {"wind_speed_whole_kt", names[0] + (oktas ? "_oktas" : "_tenths"), "cloud_cover_tenths",
           names[1] + (metres ? "_m" : "_ft"), "insolation_class", "net_radiation_index"});
    else
      w->columns.insert(w->columns.end(),
                        {"wind_speed_m_s_used", names[2] + "_w_m2", "radiation_band",
                         fmt::format("{}_{}m_minus_{}m_c", names[3], number_text(heights[1]),
                                     number_text(heights[0]))});
    w->columns.insert(w->columns.end(), {"stability_class", "class_passed", "mixing_height_m",
                                         "mixing_height_from", "state"});
    // Moves out only the cells and the state. summary(), called afterwards, still finds the class,
    // the day flag and the cause in the records.
    for (Record &r : records_) w->hours.push_back({std::move(r.cells), std::move(r.state)});
    w->notes = notes();
    w->summary = summary();
    return w;
  }

 private:
  struct Record {
    double utc_minutes = 0;  // the middle of the hour: time order across offsets
    std::vector<std::string> cells;
    std::string state;
    // 0 for no class, else 1 to 7 for A to G as derived, before G is lowered to F for the library.
    int derived = 0;
    bool day = false;
    // Why the hour has no class; summary() counts hours by this text, so the same reason must be
    // worded the same each time.
    std::string cause;
  };

  // The cells of one row, read and checked; a bad one is reported and
  // marks the hour not ok.
  struct RowCells {
    // References to derive()'s arguments, its result and the Derivation's own members, so a
    // RowCells must not outlive the call that made it.
    const std::vector<std::string> &cells;
    const std::vector<double> &missing_values;
    const std::string &file, &place;
    Context &context;
    Hour &out;

    // Records the error without stopping: the caller goes on to the row's other cells and tests ok
    // once they are read.
    void fail(std::string message) {
      context.errors.push_back({file, place, std::move(message)});
      out.ok = false;
    }
    // The cell as written, spaces around it removed; empty without a column.
    std::string text(const std::optional<std::size_t> &column) const {
      if (!column) return std::string{};
      std::string_view t = cells[*column];
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
      return std::string(t);
    }
    // A number, or none for an empty cell or a missing-value code.
    std::optional<double> number(const std::string &written, const std::string &name, Rule rule) {
      if (written.empty()) return std::nullopt;
      // Codes are looked for before the value is checked for reporting, so a code outside the
      // allowed range counts as missing, not as an error. They are compared as numbers, not as
      // text.
      if (const auto v = parse_number(written, rule);
          v && std::find(missing_values.begin(), missing_values.end(), *v) != missing_values.end())
        return std::nullopt;
      std::string m;
      // An empty message means the value was accepted; only a message marks the hour as failed.
      auto v = cell_number(written, rule, name, m);
      if (!m.empty()) fail(std::move(m));
      return v;
    }
    Cell cell(const std::optional<std::size_t> &column, const std::string &name, Rule rule) {
      Cell c{text(column), std::nullopt};
      c.number = number(c.text, name, rule);
      return c;
    }
  };

  // The class derived so far, or why there is none.
  struct Derived {
    int derived = 0;
    std::string cause;
  };

  // Whether the sun is up in the middle of the hour, and how high.
  struct Sun {
    bool day;
    double altitude;  // degrees
  };

  // The hour's time and the sun at its middle, into the record's first
  // cells.  The time names the hour by its start or end (label); a bad time
  // is reported and the other cells are still checked.
  Sun hour_and_sun(RowCells &cells, std::optional<double> speed, Record &rec) {
    time_series::HourTime t;
    std::string error;
    const std::string &time_text = cells.cells[*time_];
    std::optional<int> offset;
    // When the time cannot be read, the sun below is still worked out from what t holds, but the
    // result is not kept: the hour is no longer ok, so derive() stores no record.
    if (time_series::parse_hour(time_text, t, error, label))
      offset = time_offset(t, cells.place, time_text, cells.context, cells.out);
    else cells.fail(fmt::format("{}: {}, got \"{}\"", time_column, error, time_text));
    // Local hours to minutes, less the offset, plus 30 for the middle of the hour. An hour count
    // of 10 at +01:00 gives 600 - 60 + 30 = 570, which is 09:30 UTC.
    const double utc_minutes = static_cast<double>(t.hour) * 60 - offset.value_or(0) + 30;
    rec.utc_minutes = utc_minutes;
    const double utc_days = utc_minutes / 1440;
    const SunPosition sun = sun_position(utc_days, latitude, longitude);
    // The methods draw the line between day and night differently: Turner's depends on the times
    // of sunrise and sunset, so it needs the date and place, while SRDT needs only the altitude.
    const bool day =
        method == Method::turner ? turner_day(utc_days, latitude, longitude) : sun_up(sun.altitude);
    // Assigned, not appended: this must run before turner_row() or srdt_row() adds cells, or
    // theirs would be lost.
    rec.cells = {time_series::format_hour(t.hour, t.zone, label), utc_text(utc_minutes),
                 day ? "day" : "night", number_text(sun.altitude),
                 speed ? number_text(*speed) : std::string{}};
    return {day, sun.altitude};
  }

  // Turner's method: the class from the wind, the cloud cover and the
  // ceiling.  False when a cell is bad (reported).
  bool turner_row(RowCells &cells, std::optional<double> speed, const Sun &sun, Record &rec,
                  Derived &d) {
    const bool day = sun.day;
    const Cell cover = cells.cell(cover_, names[0], Rule::finite);
    // Kept as text at first, because an empty cell or the declared code means there is no ceiling
    // and must not be parsed as a number.
    const std::string ceiling = cells.text(ceiling_);
    const double top = oktas ? 8 : 10;
    if (cover.number && !(*cover.number >= 0 && *cover.number <= top))
      cells.fail(fmt::format("{} must be 0 to {} {}, got {}", names[0], top,
                             oktas ? "oktas" : "tenths", cover.text));
    // Infinity stands for no ceiling. The second value is one foot in the column's unit, so the
    // ceiling itself is passed on as written, without conversion here.
    Ceiling limit{INFINITY, metres ? metres_per_foot : 1.0};
    const bool unlimited = ceiling.empty() || (unlimited_code && ceiling == *unlimited_code);
    bool ceiling_missing = false;  // a missing-value code
    if (!unlimited) {
      const auto v = cells.number(ceiling, names[1], Rule::finite);
      if (v && *v < 0)
        cells.fail(fmt::format("{} must be 0 or above ({}), got {}", names[1],
                               metres ? "metres" : "feet", ceiling));
      // No number means either a missing-value code or a bad cell, and only a bad cell clears ok.
      // If an earlier cell already failed, the flag stays false, but the row is given up just
      // below anyway.
      if (v) limit.value = *v;
      else ceiling_missing = cells.out.ok;
    }
    // Tested after both cells have been read, so a row with a bad cover and a bad ceiling gets
    // both messages.
    if (!cells.out.ok) return false;
    // The class table works in whole knots: 5 m/s is 9.72 knots and is rounded to 10. NaN marks a
    // missing speed; its cause is already set, so it does not reach the table.
    const double wind_knots = speed ? whole_knots(knots ? *speed : *speed / metres_per_knot) : NAN;
    // 7 oktas become 8.75 tenths; the result is not rounded.
    const double tenths = cover.number ? (oktas ? *cover.number * 10 / 8 : *cover.number) : NAN;
    const int insolation = insolation_class(sun.altitude);
    int index = 0;
    if (!cover.number && d.cause.empty()) d.cause = "no cloud cover";
    // The ceiling matters under a 10/10 cover, and by day under one above 5/10.
    if (ceiling_missing && cover.number && (tenths == 10 || (day && tenths > 5)) && d.cause.empty())
      d.cause = "no ceiling";
    // A missing ceiling that has no bearing on the result leaves the limit at infinity, and the
    // hour still gets its class.
    if (cover.number && d.cause.empty())
      index = net_radiation_index(day, insolation, tenths, limit);
    if (d.cause.empty()) d.derived = turner_class(wind_knots, index);
    rec.cells.push_back(std::isnan(wind_knots) ? std::string{} : number_text(wind_knots));
    rec.cells.push_back(cover.text);
    rec.cells.push_back(cover.number ? number_text(tenths) : std::string{});
    // Shows "unlimited" for both an empty cell and the declared code, so the output tells no
    // ceiling apart from a missing-value code, which is shown as written.
    rec.cells.push_back(unlimited ? std::string("unlimited") : ceiling);
    // The insolation class is worked out at night too, but left blank there because it describes
    // daylight.
    rec.cells.push_back(day ? std::to_string(insolation) : std::string{});
    rec.cells.push_back(d.derived ? std::to_string(index) : std::string{});
    return true;
  }

  // SRDT: the class from the wind and the solar radiation by day or the
  // temperature difference by night.  False when a cell is bad (reported).
  bool srdt_row(RowCells &cells, std::optional<double> speed, const Sun &sun, Record &rec,
                Derived &d) {
    const bool day = sun.day;
    // Both cells are read whatever the time of day, so a malformed value is reported even in an
    // hour whose class does not depend on it. The radiation limits likewise apply at night.
    const Cell radiation = cells.cell(radiation_, names[2], Rule::finite);
    const Cell difference = cells.cell(difference_, names[3], Rule::finite);
    if (radiation.number && !(*radiation.number >= 0 && *radiation.number <= max_radiation))
      cells.fail(
          fmt::format("{} must be 0 to {} W/m2, got {}", names[2], max_radiation, radiation.text));
    if (!cells.out.ok) return false;
    // Converted to m/s but not rounded, unlike the whole knots of Turner's method.
    const double speed_ms = speed ? speed_m_s(*speed) : NAN;
    // 0 means no band, at night or without a radiation value; the bands count from 1, hence the -
    // 1 when the name is looked up.
    int band = 0;
    if (day && radiation.number) band = radiation_band(*radiation.number);
    if (d.cause.empty()) {
      if (day && !radiation.number) d.cause = "no solar radiation by day";
      else if (!day && !difference.number) d.cause = "no temperature difference by night";
      else
        d.derived =
            day ? srdt_day_class(speed_ms, band) : srdt_night_class(speed_ms, *difference.number);
    }
    rec.cells.push_back(std::isnan(speed_ms) ? std::string{} : number_text(speed_ms));
    rec.cells.push_back(radiation.text);
    rec.cells.push_back(band ? band_names[band - 1] : "");
    rec.cells.push_back(difference.text);
    return true;
  }

  // The mixing height of a derived class `passed`: the column's, the class
  // table's or the constant, and where it came from.  A missing-value code
  // leaves the hour without a class; false when there is none at all
  // (reported).
  bool mixing_height(RowCells &cells, const Cell &mixing, int passed, Derived &d,
                     std::string &from) {
    Hour &out = cells.out;
    // The column comes first, then the class table, then the constant. A missing-value code has no
    // number either, so it also falls through to the table or the constant and costs the hour its
    // class only when neither is given.
    if (mixing.number) {
      out.mixing_height = static_cast<float>(*mixing.number), from = "column";
    } else if (mixing_table) {
      // passed is 1 to 6 here, since derive() calls this only for a derived class and has already
      // turned G into F.
      out.mixing_height = static_cast<float>((*mixing_table)[passed - 1]), from = "class table";
    } else if (mixing_constant) {
      out.mixing_height = static_cast<float>(*mixing_constant), from = "constant";
    } else if (!mixing.empty()) {  // a missing-value code
      // Setting the class back to 0 makes derive() write blanks and summary() count the hour under
      // this cause.
      d.cause = "no mixing height", d.derived = 0;
    } else {
      // A blank cell with nothing to fall back on is an error, while a missing-value code in the
      // same place only leaves the hour unclassed.
      cells.fail(fmt::format(
          "{} is empty and neither mixing_height_by_class in [weather.observations] nor "
          "mixing_height in [weather] gives one",
          mixing_name));
      return false;
    }
    return true;
  }

  static constexpr const char *band_names[4] = {">= 925", "675 to < 925", "175 to < 675", "< 175"};

  // The offset of the time's label, else the declared one; one report per
  // label that has none or disagrees.
  std::optional<int> time_offset(const time_series::HourTime &t, const std::string &place,
                                 const std::string &text, Context &context, Hour &out) {
    const std::optional<int> own = label_offset(t.zone);
    std::string problem;
    // Offsets are compared in minutes, so "+01:00" in the file agrees with "+0100" in the section.
    // Two that differ are refused rather than one being preferred.
    if (own && declared_offset && *own != *declared_offset)
      problem = fmt::format(
          "{}: the offset of \"{}\" differs from utc_offset = \"{}\" in [weather.observations]",
          time_column, text, declared_offset_text);
    else if (!own && !declared_offset)
      problem = fmt::format(
          "{}: \"{}\" carries no offset from UTC; the sun's position needs one: give the "
          "times one (Z, +01:00) or declare utc_offset in [weather.observations]",
          time_column, text);
    if (problem.empty()) return own ? own : declared_offset;
    // The hour fails each time, but the message appears only when its label is first added to the
    // set; otherwise a year of hourly rows could repeat it thousands of times.
    out.ok = false;
    if (reported_labels_.insert(t.zone).second) context.errors.push_back({file_, place, problem});
    return std::nullopt;
  }

  static std::string utc_text(double minutes) {
    const auto whole = static_cast<int64_t>(std::floor(minutes));
    // Integer division rounds toward zero, so times before the epoch need rounding down by hand:
    // -30 minutes gives hour -1 and minute 30, not hour 0 and minute -30.
    const int64_t hour = whole >= 0 ? whole / 60 : -((-whole + 59) / 60);
    // The first 13 characters run to the hour, as in "2024-03-03T05"; the minutes are then put on
    // from the remainder.
    return fmt::format("{}:{:02}Z", time_series::format_hour(hour, "").substr(0, 13),
                       whole - hour * 60);
  }

  // Built from the settings in force rather than fixed text, so a change to a method, unit or
  // fallback order above must be matched here.
  std::vector<std::string> notes() const {
    std::vector<std::string> n;
    if (method == Method::turner)
      n.push_back(
          "stability classes: derived from the observations by Turner's method (Turner 1964; US "
          "EPA "
          "EPA-454/R-99-005, section 6.4) from the wind speed, the total cloud cover, the ceiling "
          "and "
          "the sun's altitude");
    else
      n.push_back(fmt::format(
          "stability classes: derived by the solar radiation / delta-T method (Bowen, Dewart "
          "and Chen 1983; US EPA EPA-454/R-99-005, section 6.4): the wind speed with the "
          "global solar radiation by day, with the temperature at {} m minus that at {} m "
          "by night",
          number_text(heights[1]), number_text(heights[0])));
    n.push_back(fmt::format("station: latitude {}, longitude {} ({})", number_text(latitude),
                            number_text(longitude),
                            site_given ? "[weather.observations]" : "the centre of the roads"));
    const std::string offsets =
        declared_offset
            ? fmt::format("the label's offset, else utc_offset = \"{}\"", declared_offset_text)
            : std::string("the label's offset");
    n.push_back(fmt::format(
        "times: each label {} its hour; the sun is taken at the middle of the hour, in UTC "
        "by {}",
        label == time_series::HourLabel::end ? "ends" : "starts", offsets));
    n.push_back(
        "sun: Michalsky (1988), the Astronomical Almanac's approximate solar position; geometric "
        "altitude; sunrise and sunset with the sun's centre at -0.833 degrees");
    if (method == Method::turner) {
      n.push_back("day and night: night from one hour before sunset to one hour after sunrise");
      n.push_back(fmt::format(
          "units: wind speed in {}, rounded to the nearest whole knot (halves up) for the "
          "table; cloud cover in {}; ceiling in {}, empty{} for no ceiling",
          knots ? "knots" : "m/s (1 kt = 0.514444 m/s)",
          oktas ? "oktas (x 10/8 to tenths)" : "tenths",
          metres ? "metres (1 ft = 0.3048 m)" : "feet",
          unlimited_code ? fmt::format(" or \"{}\"", *unlimited_code) : std::string{}));
      n.push_back(
          "net radiation index: for a cover above 5/10 by day the ceiling's and the overcast's "
          "modifications add up, the result at least 1");
      n.push_back(
          "class G: passed to the library as F (6), which is what the library makes of a class "
          "above 6");
    } else {
      n.push_back(
          "day and night: day while the sun is above the horizon at the middle of the hour");
      n.push_back(
          fmt::format("units: wind speed in {}; radiation in W/m2; each table limit belongs to the "
                      "interval above it",
                      knots ? "knots, x 0.514444 to m/s" : "m/s"));
    }
    // Follows the same order of preference as mixing_height(), naming the fallback that would fill
    // an empty cell.
    if (mixing_)
      n.push_back(fmt::format("mixing height: from the column '{}'{}", mixing_name,
                              mixing_table      ? ", empty cells from mixing_height_by_class"
                              : mixing_constant ? ", empty cells from [weather] mixing_height"
                                                : ""));
    else if (mixing_table) {
      std::string t;
      for (int k = 0; k < 6; ++k)
        t += fmt::format("{}{} {} m", k ? ", " : "", letters[k + 1],
                         number_text((*mixing_table)[k]));
      n.push_back(fmt::format(
          "mixing height: per class, mixing_height_by_class in [weather.observations]: {}{}", t,
          method == Method::turner ? " (G as F)" : ""));
    } else {
      // The constant can be read without a test because bind() refuses a table when the column,
      // the class table and the constant are all absent.
      n.push_back(fmt::format("mixing height: {} m for every hour ([weather] mixing_height)",
                              number_text(*mixing_constant)));
    }
    n.push_back(
        "weather_used.csv: every hour with its inputs, the intermediate values and the class");
    return n;
  }

  std::vector<std::string> summary() const {
    // First index the class, 1 to 7 with 0 unused; second index 1 for day and 0 for night, taken
    // straight from the record's flag.
    std::array<std::array<std::size_t, 2>, 8> counts{};
    std::map<std::string, std::size_t> causes;
    std::size_t classed = 0;
    for (const Record &r : records_) {
      if (r.derived) ++counts[r.derived][r.day], ++classed;
      else ++causes[r.cause];
    }
    std::vector<std::string> s;
    s.push_back(fmt::format("classes derived for {} of {} hours", classed, records_.size()));
    // Only Turner's method has a class G; for SRDT the list ends at F.
    const int last = method == Method::turner ? 7 : 6;
    for (int k = 1; k <= last; ++k)
      s.push_back(fmt::format("  {}: {} ({} by day, {} by night)", letters[k],
                              counts[k][1] + counts[k][0], counts[k][1], counts[k][0]));
    // The map keeps causes in alphabetical order, so the lines do not depend on which cause came
    // first in the file.
    for (const auto &[cause, count] : causes)
      s.push_back(fmt::format("  no class: {} hour{}, {}", count, count == 1 ? "" : "s", cause));
    return s;
  }

  std::string file_;
  std::optional<std::size_t> time_, speed_, cover_, ceiling_, radiation_, difference_, mixing_;
  // An hour's record number is its index here, so nothing may be removed or reordered before
  // finish().
  std::vector<Record> records_;
  std::set<std::string> reported_labels_;
};

}  // namespace

// The middle of the box around the links' end points, not their average, so many short links in
// one place do not pull it toward them. When there is no position, unknown holds the reason for
// the caller's message.
Site roads_centre(const Scenario &s) {
  Site site;
  if (s.links.empty()) {
    site.unknown = "the study has no roads";
    return site;
  }
  if (s.working_crs.empty()) {
    site.unknown = "the roads are in local coordinates";
    return site;
  }
  // Starting from infinities lets the first end point set all four limits.
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const Link &l : s.links)
    for (const auto &[x, y] : {std::pair{l.x1, l.y1}, std::pair{l.x2, l.y2}})
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  // End points with x from 0 to 400 and y from 100 to 300 give (200, 200), in the working system,
  // as a list of one because the transform changes points in place.
  std::vector<gis::Point> centre = {{(x0 + x1) / 2, (y0 + y1) / 2}};
  std::string error;
  const std::string geographic = gis::crs_from_text("EPSG:4326", error);
  if (!error.empty() || !gis::transform(s.working_crs, geographic, centre)) {
    site.unknown = "the centre of the roads cannot be put in longitude and latitude";
    return site;
  }
  // After the transform the first coordinate is the longitude and the second the latitude.
  site.longitude = centre[0][0], site.latitude = centre[0][1];
  return site;
}

// Null means the section is absent and nothing is to be derived. Otherwise an observer comes back
// even when keys were wrong, so the caller must look at the context's errors before using it.
std::unique_ptr<Observer> Observer::read(Section &weather, const ColumnNames &columns,
                                         const std::string &time_column,
                                         std::optional<double> mixing_constant,
                                         const Scenario &scenario) {
  const toml::table *table = weather.table("observations");
  if (!table) return nullptr;
  Context &context = weather.context();
  auto d = std::make_unique<Derivation>();
  Section s(context, *table, "[weather.observations]");
  const auto method = choice(s, "method", {"turner", "srdt"}, "how the classes are derived");
  // Falls back to Turner when the method is missing or wrong, only to give the member a value; the
  // checks below test method itself before they ask for a method's keys.
  d->method = method == "srdt" ? Derivation::Method::srdt : Derivation::Method::turner;
  // A missing or refused choice compares unequal to "knots", which leaves the flag false with the
  // error already reported.
  d->knots =
      choice(s, "wind_speed_unit", {"m/s", "knots"}, "the unit of the wind speeds") == "knots";
  auto only = [&](const char *key, const char *for_method) {
    if (s.has(key))
      context.error(s.node(key),
                    fmt::format("{} applies to method = \"{}\" only", key, for_method));
  };
  if (method && d->method == Derivation::Method::turner) {
    d->oktas = choice(s, "cloud_cover_unit", {"tenths", "oktas"},
                      "the unit of the total cloud cover") == "oktas";
    d->metres = choice(s, "ceiling_unit", {"feet", "metres"}, "the unit of the ceiling heights") ==
                "metres";
    // A number is turned into text with show_number(), because turner_row() compares the code with
    // the cell's text; the cell must be written the same way to match.
    if (const toml::node *n = s.node("unlimited_ceiling")) {
      if (n->is_string()) d->unlimited_code = *n->value<std::string>();
      else if (n->is_integer() || n->is_floating_point())
        d->unlimited_code = show_number(*n->value<double>());
      else context.error(n, "unlimited_ceiling must be the text or number that marks no ceiling");
    }
    only("temperature_difference_heights", "srdt");
  } else if (method) {
    const std::vector<double> h = s.numbers("temperature_difference_heights");
    if (!s.has("temperature_difference_heights"))
      context.error(
          nullptr,
          "[weather.observations]: temperature_difference_heights missing (the lower and the "
          "upper height of the temperature difference, m): for example [2, 10]");
    else if (h.size() != 2 || !(h[0] >= 0 && h[1] > h[0] && std::isfinite(h[1])))
      context.error(
          s.node("temperature_difference_heights"),
          "temperature_difference_heights must be [lower, upper] in m, 0 or above and the upper "
          "above the lower");
    else d->heights = {h[0], h[1]};
    for (const char *key : {"cloud_cover_unit", "ceiling_unit", "unlimited_ceiling"})
      only(key, "turner");
  } else {
    for (const char *key : {"cloud_cover_unit", "ceiling_unit", "unlimited_ceiling",
                            "temperature_difference_heights"})
      s.node(key);  // known keys; the method they belong to is missing (reported)
  }

  // Finiteness is checked here and the range just below, each only for a key that gave a number.
  const auto lat = s.checked("latitude", Rule::finite), lon = s.checked("longitude", Rule::finite);
  if (lat && !(*lat >= -90 && *lat <= 90))
    context.error(s.node("latitude"),
                  fmt::format("latitude must be -90 to 90 degrees, got {}", *lat));
  if (lon && !(*lon >= -180 && *lon <= 180))
    context.error(s.node("longitude"),
                  fmt::format("longitude must be -180 to 180 degrees, got {}", *lon));
  // One coordinate alone is an error and is not completed from the roads, which would mix two
  // places.
  if (s.has("latitude") != s.has("longitude")) {
    context.error(
        s.node(s.has("latitude") ? "latitude" : "longitude"),
        "give both latitude and longitude of the station, or neither (the centre of the roads)");
  } else if (s.has("latitude")) {
    d->site_given = true;
    // The zeros stand in only for a value that was given but could not be used.
    d->latitude = lat.value_or(0), d->longitude = lon.value_or(0);
  } else {
    const Site site = roads_centre(scenario);
    if (site.latitude) d->latitude = *site.latitude, d->longitude = *site.longitude;
    else
      context.error(
          table,
          fmt::format("[weather.observations]: give the station's latitude and longitude ({})",
                      site.unknown));
  }
  if (auto offset = s.text("utc_offset")) {
    // Read by the same function as the labels in the file, so both are in minutes and
    // time_offset() can compare them directly.
    d->declared_offset = label_offset(*offset);
    d->declared_offset_text = *offset;
    if (!d->declared_offset)
      context.error(
          s.node("utc_offset"),
          fmt::format(
              "utc_offset must be an offset such as \"+01:00\", \"-0500\" or \"Z\", got \"{}\"",
              *offset));
  }
  if (s.has("mixing_height_by_class")) {
    const std::vector<double> m = s.numbers("mixing_height_by_class");
    // check_value() returns a message for a bad value, so an empty one means the height is
    // acceptable. The table is stored only if all six pass.
    const bool good = m.size() == 6 && std::all_of(m.begin(), m.end(), [](double v) {
                        return check_value(Rule::positive, "", v).empty();
                      });
    if (good) d->mixing_table = std::array<double, 6>{m[0], m[1], m[2], m[3], m[4], m[5]};
    else
      context.error(
          s.node("mixing_height_by_class"),
          "mixing_height_by_class must list 6 mixing heights above 0 (m), for classes A to F");
  }
  // Tests the stored table, so a list already reported as wrong does not bring a second error
  // about the constant.
  if (d->mixing_table && mixing_constant)
    context.error(s.node("mixing_height_by_class"),
                  "give mixing_height_by_class in [weather.observations] or mixing_height in "
                  "[weather], not both");
  // A fixed class in [weather] would compete with the derived ones, so giving both is refused.
  if (weather.has("stability_class"))
    context.error(
        weather.node("stability_class"),
        "stability_class: the classes are derived from the observations ([weather.observations])");
  d->mixing_constant = mixing_constant;
  d->time_column = time_column;
  d->speed_name = columns.name[speed_quantity];
  d->mixing_name = columns.name[mixing_quantity];
  // In the column names, the observation columns follow the ordinary weather quantities, hence the
  // shift by quantity_count.
  for (std::size_t k = 0; k < 4; ++k) d->names[k] = columns.name[quantity_count + k];
  return d;
}

}  // namespace vornel::study::observations

namespace vornel::study {

std::string weather_used_header(const ObservedWeather &w) {
  std::string header;
  for (const std::string &c : w.columns) {
    if (!header.empty()) header += ',';
    header += csv_text(c);
  }
  return header;
}

std::string weather_used_row(const ObservedWeather::Hour &h) {
  std::string row;
  // Each cell is followed by a comma because the state always comes after it as the last field,
  // even when it is empty.
  for (const std::string &c : h.cells) row += csv_text(c) + ",";
  return row + csv_text(h.state);
}

std::vector<StagedFile> observed_weather_files(const Scenario &s) {
  if (!s.observed_weather) return {};
  // The writer captures this shared pointer by value, so it holds the hours itself and does not
  // depend on the scenario still existing when the file is written.
  const std::shared_ptr<const ObservedWeather> w = s.observed_weather;
  return {hashed_text(s.output.directory / "weather_used.csv",
                      [w](const std::filesystem::path &path, FileDigest *digest) {
                        TextFile f(path, digest);
                        f.line(weather_used_header(*w));
                        for (const ObservedWeather::Hour &h : w->hours) f.line(weather_used_row(h));
                        return f.close();
                      })};
}

}  // namespace vornel::study
