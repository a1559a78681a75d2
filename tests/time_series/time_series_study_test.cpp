// Whole time-series studies: scenario files through load_scenario and
// run_time_series, each hour checked bit for bit against a direct library call,
// a synthetic year with a known daily traffic cycle, thread independence,
// and bad inputs through the vornel command (clear message, nothing written).
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/call.h"
#include "support/float_bits.h"
#include "support/scratch_dir.h"
#include "study/sha256.h"
#include "study/time_series/time_series_time.h"
#include "vornel/study/time_series.h"

namespace vornel::study {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Two days of hourly weather; hour 05 of the first day has no row, hour 10
// is calm and hour 11 has no direction.
std::string weather_csv() {
  std::string out = "time,wind_speed,wind_bearing,stability_class\n";
  for (int h = 0; h < 48; ++h) {
    if (h == 5) continue;
    const std::string time = fmt::format("2023-06-{:02}T{:02}:00+02:00", 1 + h / 24, h % 24);
    const std::string speed = h == 10 ? "0" : fmt::format("{}", 1.0 + 0.25 * (h % 5));
    const std::string bearing = h == 11 ? "" : fmt::format("{}", 240 + h);
    out += fmt::format("{},{},{},{}\n", time, speed, bearing, "BCDEF"[h % 5]);
  }
  return out;
}

// Roads A (one link) and B (two links) as WKT lines in local coordinates.
constexpr const char *roads_csv =
    "WKT,id,class,width,height,type,traffic,emission_factor\n"
    "\"LINESTRING (0 -500,0 500)\",A,main,30,0,1,7500,30\n"
    "\"LINESTRING (100 -500,100 0,150 500)\",B,side,20,0,1,1000,20\n";

constexpr const char *traffic_csv =
    "time,road,traffic,traffic_scale,emission_factor\n"
    "2023-06-01T08:00+02:00,A,1234.5,,\n"
    "2023-06-01T08:00+02:00,B,,0.37,22.5\n"
    "2023-06-01T09:00+02:00,B,0,,\n";

constexpr const char *scenario_toml = R"(
name = "series test"
[roads]
file = "roads.csv"
crs = "local"                 # plain metres
[receptors]
[[receptors.point]]
x = 30
y = 0
[[receptors.point]]
x = 60
y = 250
z = 3
[weather]
file = "weather.csv"
mixing_height = 1000
averaging_time = 60
surface_roughness = 10
[traffic]
file = "traffic.csv"
road_field = "id"
[profile]
hour_of_day = [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2.5, 1, 1, 1, 1, 1, 1]
day_of_week = [1, 1, 1, 0.5, 1, 1, 1]
[statistics]
running_hours = 4
top = 2
[output]
directory = "out"
)";

struct Files {
  std::string scenario = scenario_toml, weather = weather_csv(), roads = roads_csv,
              traffic = traffic_csv;
  void write(const ScratchDir &f) const {
    write_file(f / "scenario.toml", scenario), write_file(f / "weather.csv", weather);
    write_file(f / "roads.csv", roads), write_file(f / "traffic.csv", traffic);
  }
};

Scenario load(const ScratchDir &f) {
  LoadResult r = load_scenario(f.path() / "scenario.toml");
  for (const Problem &p : r.errors) ADD_FAILURE() << p.text();
  if (!r.scenario) throw std::runtime_error("scenario not loaded");
  return std::move(*r.scenario);
}

// The files loaded from a folder of their own, for the problems they give.
LoadResult load_files(const Files &files) {
  ScratchDir f;
  files.write(f);
  return load_scenario(f.path() / "scenario.toml");
}

std::string one_a_line(const std::vector<Problem> &problems) {
  std::string all;
  for (const Problem &p : problems) all += p.text() + "\n";
  return all;
}

// A direct library call for one hour: the traffic and emission factor of
// every link given here, the hour's weather; the sum over links in link order.
std::vector<float> direct(const Scenario &s, const Condition &w, const std::vector<float> &traffic,
                          const std::vector<float> &emission_factor) {
  testing::Call call;
  for (const Receptor &r : s.receptors)
    call.receptors.push_back(
        {static_cast<float>(r.x - s.origin_x), static_cast<float>(r.y - s.origin_y), r.z});
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    const Link &l = s.links[i];
    call.links.push_back(
        {static_cast<float>(l.x1 - s.origin_x), static_cast<float>(l.y1 - s.origin_y),
         static_cast<float>(l.x2 - s.origin_x), static_cast<float>(l.y2 - s.origin_y), l.width,
         l.height, l.type, traffic[i], emission_factor[i]});
  }
  call.wind_speed = w.wind_speed, call.wind_bearing = w.wind_bearing;
  call.stability_class = w.stability_class, call.mixing_height = w.mixing_height;
  call.averaging_time = w.averaging_time, call.surface_roughness = w.surface_roughness;
  call.run();
  std::vector<float> out;
  for (std::size_t j = 0; j < s.receptors.size(); ++j) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < s.links.size(); ++i) sum += call.cell(j, i);
    out.push_back(sum);
  }
  return out;
}

TEST(TimeSeriesStudy, ReadsHoursTrafficAndMissingHours) {
  ScratchDir f;
  Files().write(f);
  const Scenario s = load(f);
  ASSERT_TRUE(s.time_series);
  const TimeSeriesPlan &plan = *s.time_series;
  ASSERT_EQ(plan.hour_count(), 48u);
  EXPECT_EQ(plan.zone, "+02:00");
  EXPECT_EQ(plan.state[5], HourState::no_weather);
  EXPECT_EQ(plan.state[10], HourState::calm);
  EXPECT_EQ(plan.state[11], HourState::no_direction);
  EXPECT_EQ(s.conditions.size(), 45u);
  ASSERT_EQ(s.links.size(), 3u);
  // 08:00 on Thursday 1 June: A counted, B scaled with its own emission factor.
  const std::size_t c8 = static_cast<std::size_t>(plan.condition[8]);
  EXPECT_EQ(s.conditions[c8].label, "2023-06-01T08:00+02:00");
  const float expected_traffic[] = {1234.5f, static_cast<float>(1000.0f * 0.37),
                                    static_cast<float>(1000.0f * 0.37)};
  const float expected_ef[] = {30.0f, 22.5f, 22.5f};
  float traffic[3], ef[3];
  plan.link_values(s, 8, traffic, ef);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bits(traffic[i]), bits(expected_traffic[i])) << i;
    EXPECT_EQ(bits(ef[i]), bits(expected_ef[i])) << i;
  }
  // 09:00: B counted as 0, A from the profile (Thursday, 0.5); the table's rows are kept as rows.
  plan.link_values(s, 9, traffic, ef);
  EXPECT_EQ(traffic[0], 3750.0f);
  EXPECT_EQ(traffic[1], 0.0f);
  EXPECT_EQ(plan.traffic_rows.size(), 3u);
  // 17:00: the profile; on Thursday (index 3) the day factor 0.5 as well.
  plan.link_values(s, 17, traffic, ef);
  EXPECT_EQ(traffic[0], static_cast<float>(7500.0 * (2.5 * 0.5)));
  plan.link_values(s, 41, traffic, ef);  // Friday 17:00
  EXPECT_EQ(traffic[1], 2500.0f);
}

TEST(TimeSeriesStudy, EveryHourIsTheDirectLibraryCall) {
  ScratchDir f;
  Files().write(f);
  const Scenario s = load(f);
  const TimeSeriesPlan &plan = *s.time_series;
  const std::size_t nl = s.links.size();
  std::size_t hours = 0;
  TimeSeriesRunOptions options;
  options.threads = 3;
  options.batch_hours = 7;
  options.on_hour = [&](int64_t hour, std::span<const float> roads) {
    const auto c = static_cast<std::size_t>(plan.condition[static_cast<std::size_t>(hour)]);
    std::vector<float> traffic(nl), ef(nl);
    plan.link_values(s, static_cast<std::size_t>(hour), traffic.data(), ef.data());
    const std::vector<float> want = direct(s, s.conditions[c], traffic, ef);
    for (std::size_t j = 0; j < roads.size(); ++j)
      EXPECT_EQ(bits(roads[j]), bits(want[j]))
          << time_series_hour_text(plan, hour) << " receptor " << j + 1;
    ++hours;
  };
  run_time_series(s, options);
  EXPECT_EQ(hours, 45u);

  // Hour 08:00 once more, by hand: counted and scaled traffic as the library's own inputs.
  const Condition &w = s.conditions[static_cast<std::size_t>(plan.condition[8])];
  const std::vector<float> hand = direct(s, w, {1234.5f, 370.0f, 370.0f}, {30.0f, 22.5f, 22.5f});
  std::vector<float> seen;
  options.on_hour = [&](int64_t hour, std::span<const float> roads) {
    if (hour == 8) seen.assign(roads.begin(), roads.end());
  };
  run_time_series(s, options);
  ASSERT_EQ(seen.size(), hand.size());
  for (std::size_t j = 0; j < hand.size(); ++j) EXPECT_EQ(bits(seen[j]), bits(hand[j]));
}

TEST(TimeSeriesStudy, SameBitsForAnyThreadsAndBatch) {
  ScratchDir f;
  Files files;  // every statistic
  files.scenario.replace(
      files.scenario.find("running_hours = 4"), 17,
      "running_hours = 4\ncompute = [\"hourly\", \"running\", \"nonoverlapping\", "
      "\"daily_max_running\", \"daily\", \"mean\"]\nhourly_threshold = 3000\n"
      "daily_threshold = 3000\ndaily_max_threshold = 3000\ndaily_max_rank = 2");
  files.write(f);
  const Scenario s = load(f);
  auto run = [&](unsigned threads, std::size_t batch) {
    TimeSeriesRunOptions o;
    o.threads = threads, o.batch_hours = batch;
    return run_time_series(s, o);
  };
  const TimeSeriesResult a = run(1, 1), b = run(8, 5), c = run(0, 0);
  ASSERT_EQ(a.statistics.size(), b.statistics.size());
  for (std::size_t k = 0; k < a.statistics.size(); ++k)
    for (std::size_t j = 0; j < a.receptor_count; ++j)
      for (const TimeSeriesResult *other : {&b, &c}) {
        EXPECT_EQ(bits(a.statistics[k].value[j]), bits(other->statistics[k].value[j]))
            << a.statistics[k].name;
        EXPECT_EQ(a.statistics[k].when[j], other->statistics[k].when[j]);
      }
  EXPECT_EQ(a.counts.computed, 45u);
  EXPECT_EQ(a.counts.no_weather + a.counts.calm + a.counts.no_direction, 3u);
  EXPECT_EQ(a.statistics.size(), 13u);
}

// A year of constant weather built in code, traffic following a daily cycle
// that peaks at 17:00: the peak hour of 1 January is the highest hour, the
// peak of 2 January the second; every day is alike, so the daily
// percentile and the second-highest day are the first and second days.
TEST(TimeSeriesStudy, SyntheticYearWithDailyTrafficCycle) {
  Scenario s;
  s.name = "synthetic year";
  Link link;
  link.x1 = 0, link.y1 = -500, link.x2 = 0, link.y2 = 500;
  link.width = 30, link.traffic = 1000, link.emission_factor = 10;
  s.links = {link};
  Receptor near, far;
  near.x = near.out_x = 30, near.z = 1.8f;
  far.x = far.out_x = 120, far.y = far.out_y = 50, far.z = 1.8f;
  s.receptors = {near, far};
  auto plan = std::make_shared<TimeSeriesPlan>();
  plan->first_hour = 19358 * 24;  // 2023-01-01
  const double cycle[24] = {0.2, 0.2, 0.2, 0.2, 0.3, 0.5, 1.0, 1.6, 1.8, 1.2, 1.0, 1.0,
                            1.1, 1.1, 1.1, 1.2, 1.6, 2.0, 1.7, 1.2, 0.8, 0.6, 0.4, 0.3};
  Condition w;
  w.wind_speed = 1.5f, w.wind_bearing = 270, w.stability_class = 5;
  for (std::size_t p = 0; p < 8760; ++p) {
    w.label = std::to_string(p);
    s.conditions.push_back(w);
    plan->state.push_back(HourState::computed);
    plan->condition.push_back(static_cast<int32_t>(p));
  }
  TrafficProfile profile;
  std::copy(std::begin(cycle), std::end(cycle), profile.hour_of_day.begin());
  profile.day_of_week.fill(1.0);
  plan->profile = profile;
  s.time_series = plan;
  std::vector<float> day(24 * 2);  // the first day's hours, per receptor
  TimeSeriesRunOptions options;
  options.on_hour = [&](int64_t hour, std::span<const float> roads) {
    if (hour < 24)
      day[static_cast<std::size_t>(hour) * 2] = roads[0],
                                           day[static_cast<std::size_t>(hour) * 2 + 1] = roads[1];
  };
  const TimeSeriesResult r = run_time_series(s, options);
  std::map<std::string, const StatisticColumn *> by_name;
  for (const auto &c : r.statistics) by_name[c.name] = &c;
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(bits(by_name["max_1h"]->value[j]), bits(double(day[17 * 2 + j])));
    EXPECT_EQ(by_name["max_1h"]->when[j], 17);
    EXPECT_EQ(bits(by_name["rank2_1h"]->value[j]), bits(double(day[17 * 2 + j])));
    EXPECT_EQ(by_name["rank2_1h"]->when[j], 24 + 17);
    double sum = 0;
    for (int h = 0; h < 24; ++h) sum += day[h * 2 + j];
    EXPECT_EQ(bits(by_name["p98_daily"]->value[j]), bits(sum / 24));
    EXPECT_EQ(by_name["p98_daily"]->when[j], 0);
    EXPECT_EQ(by_name["rank2_daily"]->when[j], 1);
    // Running 8 hours: the window of the evening peak, ending at 19:00 (hours 12 to 19).
    double best = -1;
    int64_t at = -1;
    for (int end = 7; end < 24; ++end) {
      double window = 0;
      for (int h = end - 7; h <= end; ++h) window += day[h * 2 + j];
      if (window / 8 > best) best = window / 8, at = end;
    }
    EXPECT_EQ(bits(by_name["max_8h"]->value[j]), bits(best));
    EXPECT_EQ(by_name["max_8h"]->when[j], at);
  }
  EXPECT_EQ(r.counts.days, 365u);
  EXPECT_EQ(r.counts.windows, 8755u);  // from 05:00 on 1 January, 6 of its 8 hours in the period

  ScratchDir f;
  s.output.directory = f.path() / "out";
  s.output.points_format = study::PointsFormat::gpkg;
  const WriteResult written = write_time_series_outputs(s, r);
  ASSERT_TRUE(written.errors.empty()) << written.errors.front().text();
  std::ifstream table(s.output.directory / "statistics.csv");
  std::stringstream text;
  text << table.rdbuf();
  EXPECT_NE(
      text.str().find("# completeness: an average needs at least 75 percent of its hours valid: "
                      "6 of 8 for a running average, 18 of 24 for a day"),
      std::string::npos);
  EXPECT_NE(text.str().find(",2023-01-01T17:00,"), std::string::npos);
  EXPECT_TRUE(fs::exists(s.output.directory / "statistics.gpkg"));
  EXPECT_TRUE(fs::exists(s.output.directory / "top_receptors.csv"));
}

// The safety net behind the input checks: an hour whose weather makes the
// arithmetic non-finite (set in code, past the scenario checks) stops the
// run, naming the first such hour, link and receptor, whatever the threads
// and batches; it is never taken for a missing hour.
TEST(TimeSeriesStudy, ANonFiniteHourStopsTheRunNamingItsHourLinkAndReceptor) {
  ScratchDir f;
  Files().write(f);
  Scenario s = load(f);
  const TimeSeriesPlan &plan = *s.time_series;
  auto condition_of = [&](int64_t hour) {
    return static_cast<std::size_t>(plan.condition[static_cast<std::size_t>(hour)]);
  };
  s.conditions[condition_of(30)].averaging_time = 0;
  s.conditions[condition_of(7)].wind_speed = 0;
  s.receptors[1].x = NAN;  // every hour at receptor 2, after receptor 1 of link 1
  for (auto [threads, batch] : {std::pair(1u, std::size_t{1}), std::pair(8u, std::size_t{5}),
                                std::pair(3u, std::size_t{48})}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads, batches of " << batch);
    TimeSeriesRunOptions o;
    o.threads = threads, o.batch_hours = batch;
    try {
      run_time_series(s, o);
      ADD_FAILURE() << "no error";
    } catch (const NonFiniteResult &e) {
      const std::string text = e.what();
      EXPECT_EQ(
          text.substr(0, text.find(": the library gave")),
          "hour 2023-06-01T00:00+02:00, link 1 (roads.csv: line 2, segment 1), receptor 2 (P2)");
    }
  }
  s.receptors[1].x = 60;
  try {
    run_time_series(s);
    ADD_FAILURE() << "no error";
  } catch (const NonFiniteResult &e) {
    const std::string text = e.what();
    EXPECT_EQ(
        text.substr(0, text.find(": the library gave")),
        "hour 2023-06-01T07:00+02:00, link 1 (roads.csv: line 2, segment 1), receptor 1 (P1)");
  }
}

// Identical inputs, any number of threads: the same files, byte for byte,
// the GeoPackage included.
TEST(TimeSeriesStudy, IdenticalRunsWriteIdenticalFiles) {
  ScratchDir f;
  Files().write(f);
  Scenario s = load(f);
  std::map<std::string, std::string> first;
  for (unsigned threads : {1u, 8u}) {
    TimeSeriesRunOptions o;
    o.threads = threads;
    s.output.directory = f.path() / fmt::format("out{}", threads);
    ASSERT_TRUE(write_time_series_outputs(s, run_time_series(s, o)).errors.empty());
    std::size_t files = 0;
    for (const char *name : {"run.txt", "statistics.csv", "top_receptors.csv", "statistics.gpkg"}) {
      std::stringstream text;
      text << std::ifstream(s.output.directory / name, std::ios::binary).rdbuf();
      if (threads == 1) first[name] = text.str();
      else EXPECT_TRUE(first[name] == text.str()) << name << " differs";
      files += !text.str().empty();
    }
    EXPECT_EQ(files, 4u);
    if (threads == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second
  }
}

// The vornel command draws a map of a statistic ([map] or --map) and puts
// it in place with the statistics.
TEST(TimeSeriesStudy, CommandDrawsTheMapOfAStatisticWithTheTables) {
  ScratchDir f;
  Files files;
  files.scenario += "[map]\nstatistic = \"p98_daily\"\nwidth = 800\nheight = 600\n";
  files.write(f);
  const int status =
      std::system(fmt::format("cd '{}' && '{}' run scenario.toml --quiet 2> stderr.txt",
                              f.path().string(), VORNEL_CLI)
                      .c_str());
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream png(f.path() / "out" / "map.png", std::ios::binary);
  char head[8] = {};
  png.read(head, 8);
  EXPECT_EQ(std::string(head, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(fs::exists(f.path() / "out" / "statistics.csv"));
  std::stringstream err;
  err << std::ifstream(f.path() / "stderr.txt").rdbuf();
  EXPECT_EQ(err.str(), "");
}

// Hours named by their end: 01:00 to 24:00, 24:00 the last hour of its day;
// the traffic table follows the weather's convention, the outputs too.
TEST(TimeSeriesStudy, HoursNamedByTheirEnd) {
  Files files;
  files.weather = "time,wind_speed,wind_bearing,stability_class\n";
  for (int h = 1; h <= 48; ++h)
    files.weather +=
        fmt::format("2023-06-{:02}T{:02}:00+02:00,2,250,D\n", 1 + (h - 1) / 24, (h - 1) % 24 + 1);
  files.traffic = "time,road,traffic\n2023-06-01T24:00+02:00,A,100\n2023-06-02T00:00+02:00,B,200\n";
  files.scenario.replace(files.scenario.find("file = \"weather.csv\""), 20,
                         "file = \"weather.csv\"\nhour_label = \"end\"");
  ScratchDir f;
  files.write(f);
  const Scenario s = load(f);
  const TimeSeriesPlan &plan = *s.time_series;
  ASSERT_EQ(plan.hour_count(), 48u);
  EXPECT_EQ(plan.first_hour,
            time_series::days_from_civil(2023, 6, 1) * 24);  // 01:00 names 00:00 to 01:00
  EXPECT_EQ(time_series_hour_text(plan, 23), "2023-06-01T24:00+02:00");
  EXPECT_EQ(time_series_hour_text(plan, 24), "2023-06-02T01:00+02:00");
  EXPECT_EQ(time_series_day_text(plan, 0), "2023-06-01");
  EXPECT_EQ(s.conditions[static_cast<std::size_t>(plan.condition[23])].label,
            "2023-06-01T24:00+02:00");
  float traffic[3], ef[3];
  plan.link_values(s, 23, traffic, ef);  // 24:00 and 00:00 of the next day are the same hour
  EXPECT_EQ(traffic[0], 100.0f);
  EXPECT_EQ(traffic[1], 200.0f);
}

// A clock change in the rows' offsets: spring's +01:00 to +02:00 and back
// in autumn fall on one even run of hours in the first row's offset.
TEST(TimeSeriesStudy, ClockChangesByOffsetAreConverted) {
  Files files;
  files.weather =
      "time,wind_speed,wind_bearing,stability_class\n"
      "2023-03-26T00:00+01:00,2,250,D\n2023-03-26T01:00+01:00,2,250,D\n"
      "2023-03-26T03:00+02:00,2,250,D\n2023-03-26T04:00+02:00,2,250,D\n";
  files.traffic = "time,road,traffic\n2023-03-26T03:00+02:00,A,100\n2023-03-26T02:00+01:00,B,200\n";
  ScratchDir f;
  files.write(f);
  const Scenario s = load(f);
  const TimeSeriesPlan &plan = *s.time_series;
  ASSERT_EQ(plan.hour_count(), 4u);
  EXPECT_EQ(plan.zone, "+01:00");
  EXPECT_EQ(std::count(plan.state.begin(), plan.state.end(), HourState::computed), 4);
  EXPECT_EQ(time_series_hour_text(plan, 2), "2023-03-26T02:00+01:00");
  float traffic[3], ef[3];
  plan.link_values(s, 2, traffic, ef);
  EXPECT_EQ(traffic[0], 100.0f);
  EXPECT_EQ(traffic[1], 200.0f);

  // Two days from 2023-03-26T00:00+01:00 written in local time with their
  // offsets: 48 rows, 48 hours, two whole days of 24 hours in +01:00 (the
  // day of the change too); the same rows without offsets skip 02:00, a
  // missing hour in a day of 23 computed hours.
  for (bool offsets : {true, false}) {
    SCOPED_TRACE(offsets);
    files.weather = "time,wind_speed,wind_bearing,stability_class\n";
    for (int h = 0; h < 48; ++h) {
      const int local = h < 2 ? h : h + 1;  // +02:00 from 03:00 local on
      files.weather += fmt::format("2023-03-{:02}T{:02}:00{},2,250,D\n", 26 + local / 24,
                                   local % 24, offsets ? (h < 2 ? "+01:00" : "+02:00") : "");
    }
    files.traffic =
        fmt::format("time,road,traffic\n2023-03-26T08:00{},A,100\n", offsets ? "+02:00" : "");
    files.write(f);
    // Without offsets the last row, 2023-03-28T00:00, starts a third day.
    const Scenario two = load(f);
    const TimeSeriesResult r = run_time_series(two);
    EXPECT_EQ(r.counts.hours, offsets ? 48u : 49u);
    EXPECT_EQ(r.counts.computed, 48u);
    EXPECT_EQ(r.counts.no_weather, offsets ? 0u : 1u);
    EXPECT_EQ(r.counts.days_in_period, offsets ? 2u : 3u);
    EXPECT_EQ(r.counts.days, 2u);  // 24 and 24, or 23 and 24 of 24 (and a day of one hour, too few)
  }
  files.traffic = "time,road,traffic\n2023-03-26T03:00+02:00,A,100\n";

  // Autumn: 02:00+02:00 and 02:00+01:00 are two hours.
  files.weather =
      "time,wind_speed,wind_bearing,stability_class\n"
      "2023-10-29T01:00+02:00,2,250,D\n2023-10-29T02:00+02:00,2,250,D\n"
      "2023-10-29T02:00+01:00,2,250,D\n2023-10-29T03:00+01:00,2,250,D\n";
  files.traffic = "time,road,traffic\n2023-10-29T03:00+01:00,A,100\n";
  files.write(f);
  const Scenario autumn = load(f);
  ASSERT_EQ(autumn.time_series->hour_count(), 4u);
  EXPECT_EQ(time_series_hour_text(*autumn.time_series, 3), "2023-10-29T04:00+02:00");
}

// Everything wrong is reported in one run: the weather's problems do not
// keep the traffic table from being read.
TEST(TimeSeriesStudy, WeatherAndTrafficProblemsInOneRun) {
  Files files;
  std::string &w = files.weather;
  // Named labels that change: reported once, at the first row, with the count.
  for (std::size_t at = w.find("+02:00", w.find("2023-06-02")); at != std::string::npos;
       at = w.find("+02:00", at))
    w.replace(at, 6, " CEST");
  files.traffic.replace(files.traffic.find("1234.5"), 6, "-3");
  const LoadResult r = load_files(files);
  const std::string all = one_a_line(r.errors);
  EXPECT_EQ(r.errors.size(), 2u) << all;
  EXPECT_NE(all.find("weather.csv: line 25: time: time-zone label \" CEST\" differs from "
                     "\"+02:00\" of line 2"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("(24 rows from this one on differ)"), std::string::npos) << all;
  EXPECT_NE(all.find("traffic.csv: line 2: traffic must be 0 or above, got -3"), std::string::npos)
      << all;
}

// A wind speed that is not a number is one error at its line: the row's
// speed is not then read as a calm or a negative speed as well.
TEST(TimeSeriesStudy, AWindSpeedThatIsNoNumberIsOneError) {
  Files files;
  files.weather.replace(files.weather.find("T03:00+02:00,1.75,"), 18, "T03:00+02:00,fast,");
  const LoadResult r = load_files(files);
  const std::string all = one_a_line(r.errors);
  ASSERT_EQ(r.errors.size(), 1u) << all;
  EXPECT_EQ(r.errors[0].place, "line 5");
  EXPECT_NE(all.find("wind_speed"), std::string::npos) << all;
  EXPECT_NE(all.find("\"fast\""), std::string::npos) << all;
}

// The weather file's columns by the plain study's rule: a column renamed in
// [weather.columns] must be there even when [weather] gives a value, and a
// wrong value in [weather] for a column the file lacks is one error.
TEST(TimeSeriesStudy, WeatherColumnsAreCheckedAsInAPlainStudy) {
  struct Case {
    const char *from, *to, *message;
  } cases[] = {
      {"[traffic]", "wind_speed = 2\n[weather.columns]\nwind_speed = \"speed\"\n[traffic]",
       "weather.csv: no column 'speed'"},
      {"mixing_height = 1000", "mixing_height = -5", "line 16: mixing_height must be at least 1 m"},
  };
  for (const Case &c : cases) {
    Files files;
    files.scenario.replace(files.scenario.find(c.from), std::string(c.from).size(), c.to);
    const LoadResult r = load_files(files);
    const std::string all = one_a_line(r.errors);
    ASSERT_EQ(r.errors.size(), 1u) << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    EXPECT_EQ(all.find("no value"), std::string::npos) << all;
  }
}

// [hourly]: the chosen receptors' totals hour by hour, a long CSV table
// and a NetCDF file, both each hour's total exactly, empty or NaN for the
// hours not computed; both load in one line with pandas and xarray.
TEST(TimeSeriesStudy, HourlyValuesOfChosenReceptors) {
  Files files;
  files.scenario.replace(
      files.scenario.find("[output]"), 8,
      "[hourly]\nreceptors = [2, 1]\nformats = [\"csv\", \"netcdf\"]\n[output]\nbackground = 1.5");
  ScratchDir f;
  files.write(f);
  const Scenario s = load(f);
  std::map<int64_t, std::vector<float>> want;  // the totals of the computed hours
  TimeSeriesRunOptions options;
  options.on_hour = [&](int64_t hour, std::span<const float> roads) {
    for (float r : roads) want[hour].push_back(total(s, r));
  };
  run_time_series(s, options);
  const int status = std::system(
      fmt::format("cd '{}' && '{}' run scenario.toml --quiet", f.path().string(), VORNEL_CLI)
          .c_str());
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream csv(f.path() / "out" / "hourly.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "time,receptor,name,total_ug_m3");
  std::size_t rows = 0;
  for (int64_t p = 0; p < 48; ++p)
    for (std::size_t j : {1, 0}) {
      ASSERT_TRUE(std::getline(csv, line));
      ++rows;
      const std::string head = fmt::format("{},{},{},", time_series_hour_text(*s.time_series, p),
                                           j + 1, s.receptors[j].name);
      ASSERT_EQ(line.substr(0, head.size()), head) << line;
      const std::string value = line.substr(head.size());
      if (!want.count(p)) EXPECT_EQ(value, "") << line;
      else EXPECT_EQ(bits(std::stof(value)), bits(want[p][j])) << line;
    }
  EXPECT_EQ(rows, 96u);
  EXPECT_FALSE(std::getline(csv, line));
  // run.txt lists it as it is on disk (hashed while it was written).
  const std::string text = read_file(f.path() / "out" / "hourly.csv");
  Sha256 sha;
  sha.update(text.data(), text.size());
  EXPECT_NE(read_file(f.path() / "out" / "run.txt")
                .find(fmt::format("\n  hourly.csv  {}  {}\n", text.size(), sha.finish_hex())),
            std::string::npos);

  // One line each with pandas and xarray, and the same numbers in both.
  if (std::system("/usr/bin/python3 -c 'import xarray, pandas, netCDF4' 2> /dev/null") != 0)
    GTEST_SKIP() << "no xarray, pandas and netCDF4 for /usr/bin/python3";
  const std::string script =
      "import numpy as np, pandas as pd, xarray as xr\n"
      "t = pd.read_csv('out/hourly.csv')\n"
      "ds = xr.open_dataset('out/hourly.nc')\n"
      "assert list(ds.receptor.values) == [2, 1] and list(ds.name.values) == list(t.name[:2])\n"
      "wide = t.pivot(index='time', columns='receptor', values='total_ug_m3')[[2, "
      "1]].to_numpy(np.float32)\n"
      "assert np.array_equal(ds.total.values, wide, equal_nan=True)\n"
      "assert str(ds.time.values[5])[:19] == '2023-06-01T05:00:00' and "
      "np.isnan(ds.total.values[5]).all()\n";
  write_file(f / "check.py", script);
  EXPECT_EQ(
      std::system(fmt::format("cd '{}' && /usr/bin/python3 check.py", f.path().string()).c_str()),
      0);
}

// Bad inputs: the vornel command names the file, row and value, exits with
// 1 and writes nothing.
struct BadCase {
  const char *what;
  const char *file;  // which file is changed
  const char *from, *to;
  const char *message;
};

class TimeSeriesBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(TimeSeriesBadInput, ReportsAndWritesNothing) {
  const BadCase &k = GetParam();
  Files files;
  std::string &text = std::string(k.file) == "weather"   ? files.weather
                      : std::string(k.file) == "traffic" ? files.traffic
                                                         : files.scenario;
  const auto at = text.find(k.from);
  ASSERT_NE(at, std::string::npos) << k.from;
  text.replace(at, std::string(k.from).size(), k.to);
  ScratchDir f;
  files.write(f);
  const fs::path err = f.path() / "stderr.txt";
  const int status = std::system(fmt::format("cd '{}' && '{}' run scenario.toml --quiet 2> '{}'",
                                             f.path().string(), VORNEL_CLI, err.string())
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::stringstream message;
  message << std::ifstream(err).rdbuf();
  EXPECT_NE(message.str().find(k.message), std::string::npos) << message.str();
  EXPECT_FALSE(fs::exists(f.path() / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeSeriesBadInput,
    ::testing::Values(
        BadCase{"weather time", "weather", "2023-06-01T03:00+02:00", "2023-06-01 3h",
                "weather.csv: line 5: time: a time must be a date and an hour"},
        BadCase{"weather hour repeated", "weather", "2023-06-01T03:00+02:00",
                "2023-06-01T02:00+02:00",
                "weather.csv: line 5: hour 2023-06-01T02:00+02:00 repeats line 4"},
        BadCase{"zone label", "weather", "2023-06-01T03:00+02:00", "2023-06-01T03:00 CEST",
                "weather.csv: line 5: time: time-zone label \" CEST\" differs from \"+02:00\" of "
                "line 2"},
        BadCase{"traffic only a header", "traffic",
                "2023-06-01T08:00+02:00,A,1234.5,,\n2023-06-01T08:00+02:00,B,,0.37,22.5\n2023-06-"
                "01T09:00+02:00,B,0,,\n",
                "", "traffic.csv: holds no rows, only a header"},
        BadCase{"traffic outside the period", "traffic",
                "2023-06-01T08:00+02:00,A,1234.5,,\n2023-06-01T08:00+02:00,B,,0.37,22.5\n2023-06-"
                "01T09:00+02:00,B,0,,\n",
                "2024-06-01T08:00+02:00,A,1234.5,,\n",
                "traffic.csv: none of its 1 rows lies in the weather's period "
                "2023-06-01T00:00+02:00 to 2023-06-02T23:00+02:00"},
        BadCase{"hour 24 by start", "weather", "2023-06-01T03:00+02:00", "2023-06-01T24:00+02:00",
                "weather.csv: line 5: time: the hour must be 00 to 23 (hours named by their start; "
                "hour_label = \"end\" reads 01 to 24)"},
        BadCase{"hour label", "scenario", "file = \"weather.csv\"",
                "file = \"weather.csv\"\nhour_label = \"middle\"",
                "hour_label must be \"start\" (hours named 00 to 23 by their start) or \"end\" (01 "
                "to 24), got \"middle\""},
        BadCase{"traffic time", "traffic", "2023-06-01T09:00+02:00", "2023-06-01T09:30+02:00",
                "traffic.csv: line 4: time: times must be on the hour"},
        BadCase{"unknown road", "traffic", ",B,0,,", ",C,0,,",
                "traffic.csv: line 4: road \"C\" matches no road: no feature of roads.csv has it "
                "in field 'id'"},
        BadCase{"negative traffic", "traffic", "1234.5", "-20",
                "traffic.csv: line 2: traffic must be 0 or above, got -20"},
        BadCase{"traffic hour repeated", "traffic", "2023-06-01T09:00+02:00,B",
                "2023-06-01T08:00+02:00,B",
                "traffic.csv: line 4: hour 2023-06-01T08:00+02:00 of link 2 was already given at "
                "line 3"},
        BadCase{"both traffic and scale", "traffic", ",B,,0.37,", ",B,100,0.37,",
                "traffic.csv: line 3: give traffic or traffic_scale, not both"},
        BadCase{"road field", "scenario", "road_field = \"id\"", "road_field = \"name\"",
                "roads.csv: no field 'name' (named by road_field in [traffic])"},
        BadCase{
            "percentile method", "scenario", "running_hours = 4",
            "running_hours = 4\npercentile_method = \"linear\"",
            "percentile_method must be \"nearest_rank\" or \"rank_from_highest\", got \"linear\""},
        BadCase{"negative threshold", "scenario", "running_hours = 4",
                "running_hours = 4\nhourly_threshold = -1",
                "hourly_threshold must be 0 or above, got -1"},
        BadCase{"hourly receptor", "scenario", "[output]",
                "[hourly]\nreceptors = [\"far\", 3]\n[output]",
                "[hourly] receptors: no receptor is named \"far\""},
        BadCase{"hourly format", "scenario", "[output]",
                "[hourly]\nreceptors = \"all\"\nformats = [\"xlsx\"]\n[output]",
                "formats: each entry must be \"csv\" or \"netcdf\", got \"xlsx\""},
        BadCase{"profile length", "scenario", "day_of_week = [1, 1, 1, 0.5, 1, 1, 1]",
                "day_of_week = [1, 1]", "day_of_week must list 7 factors, got 2"},
        BadCase{"running hours", "scenario", "running_hours = 4", "running_hours = 30",
                "running_hours must be a whole number from 2 to 24, got 30"},
        BadCase{"bad bearing", "weather", "2023-06-01T03:00+02:00,1.75,243",
                "2023-06-01T03:00+02:00,1.75,400",
                "weather.csv: line 5: wind_bearing must be from 0 to 360 degrees, got 400"},
        BadCase{"bad class", "weather", "2023-06-01T03:00+02:00,1.75,243,E",
                "2023-06-01T03:00+02:00,1.75,243,G",
                "weather.csv: line 5: stability_class must be 1 to 6 or A to F, got \"G\""},
        BadCase{"map statistic", "scenario", "[output]", "[map]\nstatistic = \"max\"\n[output]",
                "scenario.toml: [map]: statistic must be one of the statistics this study "
                "computes, \"max_1h\", "
                "\"rank2_1h\", \"max_4h\", \"rank2_4h\", \"p98_daily\", \"rank2_daily\", \"mean\", "
                "got \"max\""},
        BadCase{"weather list", "scenario", "file = \"weather.csv\"",
                "wind_speed = 1\n[[weather.condition]]\nwind_bearing = 3",
                "a time-series study needs an hourly weather file"}),
    [](const auto &info) {
      std::string name = info.param.what;
      for (char &c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace vornel::study
