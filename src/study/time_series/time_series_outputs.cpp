// write_time_series_outputs: the statistics of a time-series study as a table per
// receptor, a list of the top receptors per statistic, a point layer and run
// notes, staged together by write_staged() as every study output is.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "study/gis.h"
#include "study/rasters.h"
#include "study/text_file.h"
#include "study/time_series/time_series_summaries.h"
#include "vornel/study/observations.h"
#include "vornel/study/time_series.h"

namespace vornel::study {

namespace {

// Receptor j's value as text: floats by their shortest float form, empty for none.
std::string show(const StatisticColumn &c, std::size_t j) {
  // Tested before the value is touched, so a receptor without a value gives an empty cell and not
  // a 0 that would read as a real result.
  if (!c.exists[j]) return {};
  // Values are held as doubles, and single marks those that are really floats. Narrowing first
  // gives the short form: the float 0.1 prints as 0.1, but printed as a double it would be
  // 0.10000000149011612.
  return c.single ? fmt::format("{}", static_cast<float>(c.value[j]))
                  : fmt::format("{}", c.value[j]);
}

// A concentration statistic also given in ppm.
bool in_ppm(const Scenario &s, const StatisticColumn &c) {
  // Header, rows and layer fields are all gated by this test. A count of hours or days has no
  // concentration to convert, even when a molecular weight is given.
  return s.output.molecular_weight && !c.count;
}

// Meant for columns whose time is not none: anything but a day gets "_time", so callers test for
// none first.
std::string time_suffix(const StatisticColumn &c) {
  return c.time == StatisticColumn::Time::day ? "_date" : "_time";
}

// The rules and counts, as lines for the headers of the tables.
std::vector<std::string> rules(const Scenario &s, const TimeSeriesResult &r) {
  // Dereferenced without a test. write_time_series_outputs() has turned away a scenario without a
  // plan before any writer gets here.
  const TimeSeriesPlan &plan = *s.time_series;
  const TimeSeriesCounts &n = r.counts;
  const double share = plan.statistics.completeness;
  std::vector<std::string> out;
  out.push_back(fmt::format("study: {}", s.name));
  // Hour indices count from 0, so a period of 24 hours runs from index 0 to index 23, the hours -
  // 1 below.
  out.push_back(
      fmt::format("period: {} to {}, {} hours; times in the input's local time{}",
                  time_series_hour_text(plan, 0),
                  time_series_hour_text(plan, static_cast<int64_t>(n.hours) - 1), n.hours,
                  plan.zone.empty() ? std::string{} : fmt::format(" (label \"{}\")", plan.zone)));
  // The count without a stability class is added only when the weather was derived from
  // observations, because that is where a class can be lacking for an hour with a valid wind.
  out.push_back(fmt::format(
      "computed hours: {}; not computed: {} without a weather row or with a missing-value "
      "code, {} calm (wind speed 0, none, or below calm_below), {} without a wind direction{}",
      n.computed, n.no_weather, n.calm, n.no_direction,
      s.observed_weather ? fmt::format(", {} without a stability class", n.no_class)
                         : std::string{}));
  out.push_back(fmt::format("values: ug/m3 from the roads plus a background of {} ug/m3",
                            s.output.background));
  // The required numbers come from the result's own counts and are not worked out again from the
  // percentage, so the text states what the statistics were held to.
  out.push_back(fmt::format(
      "completeness: an average needs at least {} percent of its hours valid: "
      "{} of {} for a running average, {} of 24 for a day, {} of {} for the period mean",
      share, n.required_window, plan.statistics.running_hours, n.required_day, n.required_period,
      n.hours));
  out.push_back(
      "ranking: highest first; equal values in time order, the earlier first; "
      "the N-th highest needs N values");
  if (plan.statistics.running)
    out.push_back(fmt::format(
        "running averages: windows of {} consecutive hours, one ending at each "
        "hour, named by their last hour, hours before the period missing; {} valid windows",
        plan.statistics.running_hours, n.windows));
  // The two percentile rules can pick different days. For P = 90 and n = 360, nearest rank takes
  // the ceil(324) = 324th smallest, which is the 37th highest, while the other rule takes the
  // ceil(36) = 36th highest. For n = 365 both give the 37th highest. The line therefore names the
  // method as well as the resulting rank.
  if (plan.statistics.daily)
    out.push_back(fmt::format(
        "daily averages: calendar days of the input's local time, {} valid of {}; "
        "percentile {}, here the {} highest of {}, dated by the earliest day with "
        "that value",
        n.days, n.days_in_period,
        plan.statistics.percentile_method == PercentileMethod::nearest_rank
            ? "by nearest rank: the ceil(P/100 * n)-th smallest of the n valid daily averages"
            : "by rank from the highest: the ceil(n * (100 - P)/100)-th highest of the n "
              "valid daily averages, at least the highest",
        time_series::ordinal(static_cast<unsigned>(n.percentile_rank)), n.days));
  if (plan.statistics.daily_max_running)
    out.push_back(
        fmt::format("daily maximum running averages: each running window assigned to the day it "
                    "ends in; {} days with enough valid windows",
                    n.max_days));
  // Kept when the mean was asked for but lacks valid hours, so that the empty column in the tables
  // is explained.
  if (plan.statistics.mean)
    out.push_back(fmt::format("period mean: {}",
                              n.mean_valid ? fmt::format("over {} computed hours", n.computed)
                                           : std::string("too few valid hours, not given")));
  for (const StatisticColumn &c : r.statistics)
    out.push_back(fmt::format("{}: {}; in {}; from {}: {} {}", c.name, c.description, c.units,
                              c.rule, c.used, c.counted));
  if (s.output.molecular_weight)
    out.push_back(fmt::format(
        "*_ppm: in parts per million by volume for molecular weight {} g/mol at {}, "
        "molar volume {} L/mol",
        *s.output.molecular_weight, s.output.reference_conditions, s.output.molar_volume));
  return out;
}

}  // namespace

// True when at least one float concentration exists and every one equals the total for a road
// contribution of zero. The comparison is exact, and the first value that differs settles it.
// Counts and columns not marked single are passed over. With no values at all the answer is false,
// so a study whose averages all failed the completeness rule is not described as zero.
bool all_zero(const Scenario &s, const TimeSeriesResult &r) {
  bool any = false;
  for (const StatisticColumn &c : r.statistics)
    if (c.single && !c.count)
      for (std::size_t j = 0; j < c.value.size(); ++j)
        if (c.exists[j]) {
          if (c.value[j] != static_cast<double>(total(s, 0.0f))) return false;
          any = true;
        }
  return any;
}

namespace {

// Collects the notes in order: scenario, geometry, rules, rasters, observations, then the warnings
// last. The outcome is that of close(), so no line is checked on its own.
bool write_notes(const std::filesystem::path &path, const Scenario &s, const TimeSeriesResult &r) {
  TextFile f(path);
  // A scenario assembled by a program has no file path, and the note says so instead of showing an
  // empty name.
  f.line(
      fmt::format("scenario: {}", s.file.empty() ? std::string("built in code") : s.file.string()));
  f.line(fmt::format("links: {}, receptors: {}", s.links.size(), s.receptors.size()));
  f.line(fmt::format("coordinates of the outputs: {}", gis::describe(s.output_crs)));
  for (const std::string &line : frame_report(s)) f.line(line);
  for (const std::string &line : rules(s, r)) f.line(line);
  for (const std::string &line : raster_notes(s)) f.line(line);
  // The pointer is null unless the weather was derived from observations, so both loops depend on
  // this test.
  if (s.observed_weather) {
    for (const std::string &line : s.observed_weather->notes) f.line(line);
    for (const std::string &line : s.observed_weather->summary) f.line(line);
  }
  if (all_zero(s, r)) f.line(all_zero_note());
  for (const Problem &w : s.warnings) f.line("warning: {}", w.text());
  return f.close();
}

// Returns the cell together with its leading comma. The result is empty when the statistic has no
// ppm column, and a lone comma when it has one but this receptor has no value. write_table() puts
// the _ppm name in its header under the same in_ppm() test, so its rows keep as many cells as the
// header has names.
std::string ppm(const Scenario &s, const StatisticColumn &c, std::size_t j) {
  if (!in_ppm(s, c)) return {};
  return c.exists[j] ? fmt::format(",{}", to_ppm(s, c.value[j])) : std::string(",");
}

// The header loop and the row loop walk the statistics in the same order and under the same
// conditions. A column added, dropped or moved in one must be changed in the other, or values end
// up under the wrong names.
bool write_table(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
                 const TimeSeriesResult &r) {
  TextFile f(path, digest);
  for (const std::string &line : rules(s, r)) f.line("# " + line);
  std::string header = "receptor,name,x,y,z";
  for (const StatisticColumn &c : r.statistics) {
    header += fmt::format(",{}", c.name);
    if (c.time != StatisticColumn::Time::none)
      header += fmt::format(",{}{}", c.name, time_suffix(c));
    if (in_ppm(s, c)) header += fmt::format(",{}_ppm", c.name);
  }
  f.line(header);
  // The index j addresses both the result's columns and the scenario's receptors. That holds
  // because the caller has compared the two counts.
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    const Receptor &p = s.receptors[j];
    // Receptors are numbered from 1 in the outputs, so index 0 is written as receptor 1.
    std::string row = fmt::format("{},{},{},{},{}", j + 1, csv_text(p.name), p.out_x, p.out_y, p.z);
    for (const StatisticColumn &c : r.statistics) {
      row += fmt::format(",{}", show(c, j));
      if (c.time != StatisticColumn::Time::none)
        row += fmt::format(",{}", time_series_when_text(*s.time_series, c, c.when[j]));
      row += ppm(s, c, j);
    }
    f.line(row);
  }
  return f.close();
}

// Receptors by decreasing value of a statistic (equal values in receptor
// order), those without a value left out.
std::vector<std::size_t> top_receptors(const StatisticColumn &c, std::size_t count) {
  // For values 4, 7, none, 7 and a count of 2, the indices kept are 0, 1, 3. Sorting gives 1, 3, 0
  // and the cut leaves 1, 3, which the table shows as receptors 2 and 4.
  std::vector<std::size_t> order;
  for (std::size_t j = 0; j < c.value.size(); ++j)
    if (c.exists[j]) order.push_back(j);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // The receptor index is passed where this comparison otherwise takes a time. Its rule that the
    // earlier of two equal values comes first thus becomes lower receptor first.
    return time_series::ranks_above({c.value[a], int64_t(a)}, {c.value[b], int64_t(b)});
  });
  // The min keeps resize() from growing the list, which would append index 0 for receptors that do
  // not exist.
  order.resize(std::min(order.size(), count));
  return order;
}

bool write_top(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
               const TimeSeriesResult &r) {
  TextFile f(path, digest);
  for (const std::string &line : rules(s, r)) f.line("# " + line);
  f.line(fmt::format("statistic,rank,receptor,name,x,y,z,value_ug_m3,time{}",
                     s.output.molecular_weight ? ",value_ppm" : ""));
  for (const StatisticColumn &c : r.statistics) {
    // A top of 0 gives an empty order here, so the file then holds the rules and the header
    // without rows.
    const auto order = top_receptors(c, s.time_series->statistics.top);
    for (std::size_t k = 0; k < order.size(); ++k) {
      // k is the place in the ranking and j the receptor found there. Both are written counting
      // from 1.
      const std::size_t j = order[k];
      const Receptor &p = s.receptors[j];
      f.line(fmt::format("{},{},{},{},{},{},{},{},{}{}", c.name, k + 1, j + 1, csv_text(p.name),
                         p.out_x, p.out_y, p.z, show(c, j),
                         time_series_when_text(*s.time_series, c, c.when[j]), ppm(s, c, j)));
    }
  }
  return f.close();
}

// The fields and each record's values are parallel lists matched by position. Both loops over the
// statistics must therefore push the value, the optional time and the optional ppm in the same
// order and under the same tests.
bool write_layer(const std::filesystem::path &path, const Scenario &s, const TimeSeriesResult &r,
                 std::string &error) {
  using gis::FieldType;
  std::vector<gis::Field> fields = {
      {"receptor", FieldType::integer}, {"name", FieldType::text}, {"z", FieldType::real}};
  for (const StatisticColumn &c : r.statistics) {
    fields.push_back({c.name, FieldType::real});
    if (c.time != StatisticColumn::Time::none)
      fields.push_back({c.name + time_suffix(c), FieldType::text});
    if (in_ppm(s, c)) fields.push_back({c.name + "_ppm", FieldType::real});
  }
  auto number = [](double v) { return gis::Value{false, true, v, {}}; };
  // An empty text becomes a default Value, the same form used below for a statistic that does not
  // exist.
  auto text = [](std::string v) {
    return v.empty() ? gis::Value{} : gis::Value{false, false, 0, std::move(v)};
  };
  std::vector<gis::PointRecord> records;
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    const Receptor &p = s.receptors[j];
    gis::PointRecord rec{{p.out_x, p.out_y},
                         {number(double(j + 1)), text(p.name), number(gis::shortest_decimal(p.z))}};
    for (const StatisticColumn &c : r.statistics) {
      // The record needs an entry even where there is no value. Skipping it would shift the later
      // values of this receptor to the wrong fields.
      rec.values.push_back(c.exists[j] ? number(c.value[j]) : gis::Value{});
      if (c.time != StatisticColumn::Time::none)
        rec.values.push_back(text(time_series_when_text(*s.time_series, c, c.when[j])));
      if (in_ppm(s, c))
        rec.values.push_back(c.exists[j] ? number(to_ppm(s, c.value[j])) : gis::Value{});
    }
    records.push_back(std::move(rec));
  }
  return gis::write_points(path, s.output.points_format, "statistics", s.output_crs, fields,
                           records, error);
}

// The layers of a time-series study's rasters: every concentration statistic
// it computed (NaN where a receptor has no value), not the counts.
std::vector<RasterStack> raster_stacks(const TimeSeriesResult &r) {
  // Each layer's function keeps a reference to its column in r and reads it when called, so r must
  // outlive the returned stacks and stay unchanged until they are written.
  RasterStack stack{
      "statistic", "total", "total concentration (roads plus background) of each statistic", {}};
  for (const StatisticColumn &c : r.statistics)
    if (!c.count)
      stack.layers.push_back(
          {c.name, fmt::format("{}, from {} {}", c.description, c.used, c.counted),
           [&c](std::size_t j) {
             // A raster cell has no empty state in this interface, which returns a plain double,
             // so NaN carries the meaning of no value.
             return c.exists[j] ? c.value[j] : std::numeric_limits<double>::quiet_NaN();
           }});
  return {stack};
}

}  // namespace

// Gathers every output as a staged file and passes the whole list to write_staged() in one call.
// The writers capture s and r by reference, so they must run before this function returns.
WriteResult write_time_series_outputs(const Scenario &s, const TimeSeriesResult &r,
                                      const std::vector<StagedFile> &more, FileSystem &fs) {
  // The test compares sizes, not origin: it protects the indexing in the writers, which use one
  // index for result and receptors. Nothing has been created on disk at this point.
  if (!s.time_series || r.receptor_count != s.receptors.size())
    return {{}, {{"", "", "the result does not belong to this time-series study"}}};
  const std::filesystem::path &dir = s.output.directory;
  // With the error code a failure comes back as a problem naming the folder instead of an
  // exception. A folder that already exists is not a failure.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {{}, {{dir.string(), "", "cannot create the output folder: " + ec.message()}}};
  // Adapts a writer that takes only a path to the staged form, which also takes an error text. The
  // writer is copied into the new function, since the one passed in is a temporary that ends with
  // the statement.
  auto text = [](auto &&write) {
    return [write](const std::filesystem::path &p, std::string &) { return write(p); };
  };
  std::vector<StagedFile> files;
  files.push_back({dir / "run.txt", text([&](auto &p) { return write_notes(p, s, r); }), true});
  files.push_back(hashed_text(dir / "statistics.csv",
                              [&](auto &p, auto d) { return write_table(p, d, s, r); }));
  files.push_back(hashed_text(dir / "top_receptors.csv",
                              [&](auto &p, auto d) { return write_top(p, d, s, r); }));
  // Without a points format there is no extension to name the layer by, so it is left out of the
  // list entirely.
  if (s.output.points_format != PointsFormat::none)
    files.push_back({dir / ("statistics." + gis::points_extension(s.output.points_format)),
                     [&](auto &p, std::string &e) { return write_layer(p, s, r, e); }});
  for (StagedFile &f : staged_rasters(s, raster_stacks(r))) files.push_back(std::move(f));
  for (StagedFile &f : observed_weather_files(s)) files.push_back(std::move(f));
  // The caller's own files join the same list, so they are staged together with the ones made
  // here.
  files.insert(files.end(), more.begin(), more.end());
  return write_staged(files, fs);
}

}  // namespace vornel::study
