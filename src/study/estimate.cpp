// estimate_run: the sizes of a study's outputs and the memory of its run,
// before running it.  Text lengths that do not depend on the results
// (numbers, names, coordinates, labels) are counted exactly; each
// concentration is taken as 10 characters, the usual length of a float's
// shortest form; point layers and rasters are counted from their records
// and cells, uncompressed.
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "study/gis.h"
#include "study/library_call.h"
#include "study/rasters.h"
#include "study/text_file.h"
#include "vornel/study/observations.h"
#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

constexpr double float_text = 10;     // a float's shortest form, with its sign and point
constexpr double double_text = 18;    // a double's
constexpr double point_record = 200;  // a point feature of the layers, with its fields

// A point layer: a GeoPackage's fixed tables, then each feature.
double layer_bytes(PointsFormat format, double records, double record_bytes) {
  return (format == PointsFormat::gpkg ? 100e3 : 1e3) + records * record_bytes;
}

double digits(std::size_t n) { return double(fmt::formatted_size("{}", n)); }

// weather_used.csv, counted exactly: its rows are known before the run.
void observed_weather_estimate(const Scenario &s, RunEstimate &out) {
  if (!s.observed_weather) return;
  double bytes = double(weather_used_header(*s.observed_weather).size()) + 1;
  for (const ObservedWeather::Hour &h : s.observed_weather->hours)
    bytes += double(weather_used_row(h).size()) + 1;
  out.outputs.push_back({s.output.directory / "weather_used.csv", bytes});
}

// The rasters of every grid, `bands` layers each.
void raster_estimates(const Scenario &s, double bands, RunEstimate &out) {
  for (std::size_t k = 0; k < s.grids.size(); ++k)
    for (RasterFormat format : s.output.rasters)
      out.outputs.push_back(
          {s.output.directory / raster_name(k, format),
           (format == RasterFormat::cog ? 2e3 : 30e3) + double(s.grids[k].count()) * bands * 8});
}

// Writing the rasters of the largest grid: its layers, then a tile of every
// band, which the GeoTIFF writer holds at once.
double raster_memory(const Scenario &s, double bands) {
  const bool cog = std::find(s.output.rasters.begin(), s.output.rasters.end(), RasterFormat::cog) !=
                   s.output.rasters.end();
  double most = 0;
  for (const ReceptorGrid &g : s.grids) {
    const double tile = double(cog_tile(g, static_cast<std::size_t>(bands)));
    most =
        std::max(most, (2 * double(g.count()) + (cog ? tile * tile : 0)) * bands * sizeof(double));
  }
  return s.output.rasters.empty() ? 0 : most;
}

// A time-series study: a row per receptor with every statistic (a value,
// its time, its ppm), the top receptors, the point layer and the rasters;
// memory for a batch of hours and the running summaries per receptor (the
// bounded heaps of the ranks, the ring of the running average, the heap of
// the daily percentile's rank from the highest).
RunEstimate time_series_estimate(const Scenario &s, unsigned threads, double receptors_text,
                                 double names) {
  RunEstimate out;
  const TimeSeriesPlan &plan = *s.time_series;
  const StatisticsOptions &o = plan.statistics;
  const std::vector<StatisticColumn> columns = time_series_statistic_columns(o);
  const double nr = double(s.receptors.size()), nl = double(s.links.size());
  const double ppm = s.output.molecular_weight ? 1 + double_text : 0;
  double row = 1, bands = 0;
  for (const StatisticColumn &c : columns) {
    row += 1 + double_text + (c.time != StatisticColumn::Time::none ? 26 : 0) + (c.count ? 0 : ppm);
    if (!c.count) bands += 1;
  }
  const std::filesystem::path &dir = s.output.directory;
  out.outputs.push_back({dir / "run.txt", 3e3});
  out.outputs.push_back({dir / "statistics.csv", 3e3 + receptors_text + nr * row});
  out.outputs.push_back(
      {dir / "top_receptors.csv",
       3e3 + double(columns.size() * o.top) * (receptors_text / std::max(nr, 1.0) + 70)});
  if (s.output.points_format != PointsFormat::none)
    out.outputs.push_back({dir / ("statistics." + gis::points_extension(s.output.points_format)),
                           layer_bytes(s.output.points_format, nr, point_record + row) + names});
  if (const auto &h = plan.hourly) {  // a row or a float per hour and chosen receptor
    const double cells = double(plan.hour_count()) * double(h->receptors.size());
    if (h->csv) out.outputs.push_back({dir / "hourly.csv", 40 + cells * (26 + 8 + 12 + 12)});
    if (h->netcdf)
      out.outputs.push_back(
          {dir / "hourly.nc", 2e4 + cells * sizeof(float) + double(plan.hour_count()) * 8});
  }
  observed_weather_estimate(s, out);
  raster_estimates(s, bands, out);
  const double workers = worker_count(threads);
  const double batch = std::min(double(plan.hour_count()), std::max(16.0, 8 * workers));
  const double days = double(plan.hour_count()) / 24 + 2;
  // The heaps of the N-th highest values, the daily percentile's of its rank from the highest.
  const double ranks =
      double(o.hourly_rank + o.running_rank + o.daily_rank + o.daily_max_rank) + 3 +
      (o.nonoverlapping ? double(o.running_rank) * (2.0 * o.running_hours - 1) : 0) +
      (o.daily ? days * (100 - o.daily_percentile) / 100 + 1 : 0);
  double memory =
      nr * (sizeof(Receptor) + 3 * sizeof(float)) + names + nl * (sizeof(Link) + 9 * sizeof(float));
  std::size_t set_links = 0;
  for (const auto &set : plan.link_sets) set_links += set.size();
  memory += double(plan.hour_count()) * (sizeof(Condition) + 16) +
            double(plan.traffic_rows.size()) * sizeof(TrafficRow) +
            double(set_links) * sizeof(uint32_t) + 2 * batch * nl * sizeof(float);
  memory +=
      batch * nr * sizeof(float) +
      workers *
          double(std::min(s.receptors.size(), receptors_per_call(s.receptors.size(), s.links.size(),
                                                                 static_cast<std::size_t>(batch),
                                                                 static_cast<unsigned>(workers)))) *
          nl * sizeof(float);
  memory += nr * (double(columns.size()) * 17 + ranks * 24 +
                  double(o.running_hours) * sizeof(float) + 96);
  memory += raster_memory(s, bands);
  out.memory = memory;
  return out;
}

}  // namespace

RunEstimate estimate_run(const Scenario &s, unsigned threads) {
  RunEstimate out;
  const std::size_t nc = s.conditions.size(), nr = s.receptors.size(), nl = s.links.size();
  const double ppm = s.output.molecular_weight ? 1 + double_text : 0;
  // "receptor,name,x,y,z" of each receptor; "condition,label" of each condition.
  double receptors_text = 0, tabled_text = 0, tabled = 0, labels_text = 0, receptor_digits = 0;
  double names = 0;
  for (std::size_t j = 0; j < nr; ++j) {
    const Receptor &p = s.receptors[j];
    const double n = double(
        fmt::formatted_size("{},{},{},{},{}", j + 1, csv_text(p.name), p.out_x, p.out_y, p.z));
    receptors_text += n;
    receptor_digits += digits(j + 1);
    names += double(p.name.size());
    if (s.output.long_table_grid || std::none_of(s.grids.begin(), s.grids.end(),
                                                 [j](const ReceptorGrid &g) { return g.holds(j); }))
      tabled_text += n, tabled += 1;
  }
  if (s.time_series) return time_series_estimate(s, threads, receptors_text, names);
  for (std::size_t c = 0; c < nc; ++c)
    labels_text += double(fmt::formatted_size("{},{}", c + 1, csv_text(s.conditions[c].label)));
  const double mean_label = nc ? labels_text / double(nc) : 0;
  const std::filesystem::path &dir = s.output.directory;
  out.outputs.push_back({dir / "run.txt", 1e3});
  if (s.output.long_table)  // condition,label,receptor,name,x,y,z,concentration,total[,ppm]
    out.outputs.push_back({dir / "concentrations.csv",
                           100 + tabled * labels_text + double(nc) * tabled_text +
                               double(nc) * tabled * (1 + 2 * (1 + float_text) + ppm + 1)});
  if (s.output.summary)  // receptor,name,x,y,z,max,condition,label,mean[,ppm,ppm]
    out.outputs.push_back({dir / "summary.csv", 100 + receptors_text +
                                                    double(nr) * (1 + float_text + 1 + mean_label +
                                                                  1 + double_text + 2 * ppm + 1)});
  if (s.output.link_contributions) {  // condition,label,receptor,link,link_source,concentration
    double links_text = 0;
    for (std::size_t i = 0; i < nl; ++i)
      links_text += digits(i + 1) + 1 + double(csv_text(s.links[i].source).size()) + 1;
    out.outputs.push_back(
        {dir / "link_contributions.csv",
         100 + double(nr * nl) * labels_text + double(nc * nl) * (receptor_digits + double(nr)) +
             double(nc * nr) * links_text + double(nc * nr * nl) * (2 + float_text + 1)});
  }
  if (s.output.points_format != PointsFormat::none)
    out.outputs.push_back({dir / ("summary." + gis::points_extension(s.output.points_format)),
                           layer_bytes(s.output.points_format, double(nr), point_record) + names});
  observed_weather_estimate(s, out);
  const double bands = 2 + (s.output.raster_conditions ? double(nc) : 0);
  raster_estimates(s, bands, out);

  // Memory: the inputs, the results, the library calls' matrices, and what
  // writing adds (the summary, the blocks of text, a raster being built).
  const double workers = worker_count(threads);
  double memory = double(nr) * (sizeof(Receptor) + 3 * sizeof(float)) + names +
                  double(nl) * (sizeof(Link) + 9 * sizeof(float)) + double(nc) * sizeof(Condition);
  memory += double(nc * nr) * sizeof(float);
  if (s.output.link_contributions) memory += double(nc * nl * nr) * sizeof(float);
  memory +=
      workers *
      double(std::min(nr, receptors_per_call(nr, nl, nc, static_cast<unsigned>(workers))) * nl) *
      sizeof(float);
  memory += double(nr) * sizeof(ReceptorSummary);
  const double rows =
      std::max(double(nc) * tabled, s.output.link_contributions ? double(nc * nr * nl) : 0.0);
  memory += std::min(rows, 4 * workers * 2048) * 200;  // blocks of formatted rows
  if (s.output.long_table)  // the long table's receptor fields, formatted once
    memory += tabled_text + tabled * double(sizeof(std::string));
  memory += raster_memory(s, bands);
  out.memory = memory;
  return out;
}

double machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0;
}

std::string show_bytes(double bytes) {
  const char *units[] = {"bytes", "kB", "MB", "GB", "TB"};
  int k = 0;
  while (bytes >= 1000 && k < 4) bytes /= 1000, ++k;
  return k == 0 ? fmt::format("{:.0f} {}", bytes, units[k])
                : fmt::format("{:.3g} {}", bytes, units[k]);
}

}  // namespace vornel::study
