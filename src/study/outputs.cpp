// write_outputs: the tables and the point layer of a study, put in place
// together by write_staged(), with run.txt as the run's record.
#include <algorithm>

#include <fmt/format.h>

#include "study/gis.h"
#include "study/rasters.h"
#include "study/text_file.h"
#include "vornel/study/observations.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

// Starts with its own comma so it can be appended to a header unconditionally. It is empty without
// a molecular weight, the same test ppm_value() makes, so header and rows keep equal column
// counts.
std::string ppm_header(const Scenario &s, const char *prefix) {
  return s.output.molecular_weight ? fmt::format(",{}_ppm", prefix) : std::string{};
}
std::string ppm_value(const Scenario &s, double ug) {
  return s.output.molecular_weight ? fmt::format(",{}", to_ppm(s, ug)) : std::string{};
}

// The CSV fields of the conditions' labels, quoted once.
std::vector<std::string> csv_labels(const Scenario &s) {
  std::vector<std::string> out;
  for (const Condition &c : s.conditions) out.push_back(csv_text(c.label));
  return out;
}

// The receptors of the long table: all, or those on no grid.
std::vector<std::size_t> long_table_receptors(const Scenario &s) {
  // Indices stay ascending and refer to the whole study, so a receptor keeps its number in the
  // long table even when grid receptors before it are left out. A study with nothing but grid
  // receptors gives an empty list, and a table with just its header.
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < s.receptors.size(); ++j)
    if (s.output.long_table_grid || std::none_of(s.grids.begin(), s.grids.end(),
                                                 [j](const ReceptorGrid &g) { return g.holds(j); }))
      out.push_back(j);
  return out;
}

// The long table's fields of each of `receptors` (number, name, x, y, z),
// formatted once for all the conditions.
std::vector<std::string> receptor_fields(const Scenario &s,
                                         const std::vector<std::size_t> &receptors) {
  // Entry k belongs to receptors[k], not to receptor k of the study, so callers index it by
  // position in the list.
  std::vector<std::string> out;
  for (std::size_t j : receptors) {
    const Receptor &p = s.receptors[j];
    out.push_back(fmt::format("{},{},{},{},{}", j + 1, csv_text(p.name), p.out_x, p.out_y, p.z));
  }
  return out;
}

bool write_long_table(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
                      const StudyResult &r) {
  TextFile f(path, digest);
  f.line("condition,label,receptor,name,x,y,z,concentration_ug_m3,total_ug_m3{}",
         ppm_header(s, "total"));
  const std::vector<std::size_t> receptors = long_table_receptors(s);
  const std::vector<std::string> fields = receptor_fields(s, receptors), labels = csv_labels(s);
  const std::size_t n = receptors.size();
  // The callback gets only a row number and derives everything from it, appending to the buffer it
  // is handed and just reading the shared vectors. Keep it free of shared writes, since
  // write_rows() is given a thread count.
  write_rows(f, r.condition_count * n, s.output.threads, [&](fmt::memory_buffer &b, std::size_t k) {
    // Receptors vary fastest within a condition. With n = 3, row k = 7 gives c = 2 and position 1,
    // so the third condition and the second listed receptor. With n = 0 there are no rows, hence
    // no division by zero.
    const std::size_t c = k / n, j = receptors[k % n];
    const float roads = r.at(c, j), t = total(s, roads);
    auto out = std::back_inserter(b);
    fmt::format_to(out, "{},{},{},{},{}", c + 1, labels[c], fields[k % n], roads, t);
    // Must stay under the same condition as the header's ppm column. The value is converted from
    // the total, background included, not from the roads' share.
    if (s.output.molecular_weight) fmt::format_to(out, ",{}", to_ppm(s, t));
    b.push_back('\n');
  });
  return f.close();
}

bool write_summary(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
                   const StudyResult &r, const std::vector<ReceptorSummary> &summary) {
  TextFile f(path, digest);
  f.line("receptor,name,x,y,z,max_total_ug_m3,max_condition,max_label,mean_total_ug_m3{}{}",
         ppm_header(s, "max_total"), ppm_header(s, "mean_total"));
  write_rows(f, r.receptor_count, s.output.threads, [&](fmt::memory_buffer &b, std::size_t j) {
    const Receptor &p = s.receptors[j];
    const ReceptorSummary &m = summary[j];
    // Without a molecular weight both ppm_value() calls give empty strings, so one format serves
    // rows of 9 and of 11 columns. max_condition is a zero-based index into s.conditions and is
    // printed plus one, to match the condition numbers of the other tables.
    fmt::format_to(std::back_inserter(b), "{},{},{},{},{},{},{},{},{}{}{}\n", j + 1,
                   csv_text(p.name), p.out_x, p.out_y, p.z, m.max_total, m.max_condition + 1,
                   csv_text(s.conditions[m.max_condition].label), m.mean_total,
                   ppm_value(s, m.max_total), ppm_value(s, m.mean_total));
  });
  return f.close();
}

bool write_link_table(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
                      const StudyResult &r) {
  TextFile f(path, digest);
  f.line("condition,label,receptor,link,link_source,concentration_ug_m3");
  const std::vector<std::string> labels = csv_labels(s);
  std::vector<std::string> sources;
  for (const Link &l : s.links) sources.push_back(csv_text(l.source));
  const std::size_t nr = r.receptor_count, nl = r.link_count;
  write_rows(f, r.condition_count * nr * nl, s.output.threads,
             [&](fmt::memory_buffer &b, std::size_t k) {
               // Links vary fastest, then receptors, then conditions. With nr = 2 and nl = 3, row
               // k = 10 gives c = 10 / 6 = 1, j = 10 / 3 % 2 = 1 and i = 10 % 3 = 1.
               const std::size_t c = k / (nr * nl), j = k / nl % nr, i = k % nl;
               // The stored array is ordered differently from the rows: receptors vary fastest
               // there, then links. The row of the example above reads element (1 * 3 + 1) * 2 + 1
               // = 9. Changing the row order must leave this index formula alone.
               fmt::format_to(std::back_inserter(b), "{},{},{},{},{},{}\n", c + 1, labels[c], j + 1,
                              i + 1, sources[i], r.link_contribution[(c * nl + i) * nr + j]);
             });
  return f.close();
}

// Takes no digest, unlike the CSV writers. The optional lines depend on the same scenario settings
// as the files they explain, so a change to an output's conditions needs the matching change here.
bool write_run_notes(const std::filesystem::path &path, const Scenario &s, const StudyResult &r) {
  TextFile f(path);
  f.line("study: {}", s.name);
  f.line("scenario: {}", s.file.empty() ? std::string("built-in demonstration") : s.file.string());
  f.line("links: {}, receptors: {}, conditions: {}", r.link_count, r.receptor_count,
         r.condition_count);
  f.line("coordinates of the outputs: {}", gis::describe(s.output_crs));
  for (const std::string &line : frame_report(s)) f.line(line);
  if (all_zero(r)) f.line(all_zero_note());
  f.line("concentration_ug_m3: from the roads, micrograms per cubic metre");
  f.line("total_ug_m3: concentration_ug_m3 plus a background of {} ug/m3", s.output.background);
  // By the formula printed here, 100 ug/m3 at 48 g/mol and 24 L/mol is 100 * 24 / (1000 * 48) =
  // 0.05 ppm.
  if (s.output.molecular_weight)
    f.line(
        "*_ppm: total in parts per million by volume for a gas of molecular weight {} g/mol "
        "at {}, molar volume {} L/mol (ppm = ug/m3 * {} / (1000 * molecular weight))",
        *s.output.molecular_weight, s.output.reference_conditions, s.output.molar_volume,
        s.output.molar_volume);
  for (const std::string &line : raster_notes(s)) f.line(line);
  if (s.output.long_table && !s.output.long_table_grid && !s.grids.empty())
    f.line("concentrations.csv: the receptors on no grid (the grid's are in the rasters)");
  if (s.observed_weather) {
    for (const std::string &line : s.observed_weather->notes) f.line(line);
    for (const std::string &line : s.observed_weather->summary) f.line(line);
  }
  for (const Problem &w : s.warnings) f.line("warning: {}", w.text());
  return f.close();
}

bool write_points_layer(const std::filesystem::path &path, const Scenario &s, const StudyResult &r,
                        const std::vector<ReceptorSummary> &summary, std::string &error) {
  using gis::FieldType;
  // Field order is a contract with the record built below: values are matched by position, so a
  // field added here needs its value at the same place in every record.
  std::vector<gis::Field> fields = {{"receptor", FieldType::integer},
                                    {"name", FieldType::text},
                                    {"z", FieldType::real},
                                    {"max_total_ug_m3", FieldType::real},
                                    {"max_condition", FieldType::integer},
                                    {"max_label", FieldType::text},
                                    {"mean_total_ug_m3", FieldType::real}};
  // The comma operator joins both push_backs into one statement, so both fall under the if. They
  // go last, as the two ppm values do in each record.
  if (s.output.molecular_weight)
    fields.push_back({"max_total_ppm", FieldType::real}),
        fields.push_back({"mean_total_ppm", FieldType::real});
  auto number = [](double v) { return gis::Value{false, true, v, {}}; };
  auto text = [](std::string v) { return gis::Value{false, false, 0, std::move(v)}; };
  std::vector<gis::PointRecord> records;
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    const Receptor &p = s.receptors[j];
    const ReceptorSummary &m = summary[j];
    // Counts and condition numbers pass through double because number() holds every numeric value
    // that way; the field's type marks them as integers. Like the CSV tables, both are one-based.
    gis::PointRecord rec{{p.out_x, p.out_y},
                         {number(double(j + 1)), text(p.name), number(gis::shortest_decimal(p.z)),
                          number(m.max_total), number(double(m.max_condition + 1)),
                          text(s.conditions[m.max_condition].label), number(m.mean_total)}};
    if (s.output.molecular_weight) {
      rec.values.push_back(number(to_ppm(s, m.max_total)));
      rec.values.push_back(number(to_ppm(s, m.mean_total)));
    }
    records.push_back(std::move(rec));
  }
  return gis::write_points(path, s.output.points_format, "summary", s.output_crs, fields, records,
                           error);
}

// The layers of a plain study's rasters: the maximum and the mean of the
// totals, then, when asked for, every condition's total.
std::vector<RasterStack> raster_stacks(const Scenario &s, const StudyResult &r,
                                       const std::vector<ReceptorSummary> &summary) {
  // The layers hold functions, not numbers: each looks its value up when a raster is written. They
  // refer to s, r and summary, which must therefore stay alive until the staged files have been
  // written.
  const std::size_t n = r.condition_count;
  const std::string over = fmt::format("over {} weather condition{}", n, n == 1 ? "" : "s");
  std::vector<RasterStack> out = {
      {"statistic",
       "total",
       "total concentration (roads plus background) of each statistic",
       {{"max", "highest total " + over,
         [&summary](std::size_t j) { return double(summary[j].max_total); }},
        {"mean", "mean total " + over,
         [&summary](std::size_t j) { return summary[j].mean_total; }}}}};
  if (s.output.raster_conditions) {
    // The reference stays valid because nothing more is added to `out` after this; another stack
    // appended while it is in use could reallocate the vector and leave it dangling.
    RasterStack &stack = out.emplace_back(
        RasterStack{"condition",
                    "total_by_condition",
                    "total concentration (roads plus background) of each condition",
                    {}});
    // The index c is captured by value because each layer outlives its loop pass. An unlabelled
    // condition gets its one-based number as name, so c = 2 becomes "condition 3".
    for (std::size_t c = 0; c < n; ++c)
      stack.layers.push_back({s.conditions[c].label.empty() ? fmt::format("condition {}", c + 1)
                                                            : s.conditions[c].label,
                              fmt::format("total of condition {}", c + 1),
                              [&s, &r, c](std::size_t j) { return double(total(s, r.at(c, j))); }});
  }
  return out;
}

}  // namespace

// Checks what can fail early, computes the summary once for all its users, then only collects
// writers; the files are produced when write_staged() runs them. The writers capture locals of
// this function by reference, so that call has to happen before it returns.
WriteResult write_outputs(const Scenario &s, const StudyResult &r,
                          const std::vector<StagedFile> &more, FileSystem &fs) {
  const std::filesystem::path &dir = s.output.directory;
  std::error_code ec;
  // A folder that already exists is no error here; `ec` is set only when the path cannot be made a
  // directory.
  std::filesystem::create_directories(dir, ec);
  if (ec) return {{}, {{dir.string(), "", "cannot create the output folder: " + ec.message()}}};
  // write_link_table() indexes this array without bounds checks, so its size must be exact: 2
  // conditions, 3 links and 2 receptors need 12 values.
  if (s.output.link_contributions &&
      r.link_contribution.size() != r.condition_count * r.link_count * r.receptor_count)
    return {{}, {{"", "", "the run kept no per-link contributions"}}};
  const auto summary = summarize(s, r);
  // Adapts a writer that only returns success to the signature with an error string, which it
  // leaves untouched. The writer is copied into the result, but what it captured by reference is
  // not.
  auto text = [](auto &&write) {
    return [write](const std::filesystem::path &p, std::string &) { return write(p); };
  };
  std::vector<StagedFile> files;
  files.push_back({dir / "run.txt", text([&](auto &p) { return write_run_notes(p, s, r); }), true});
  if (s.output.long_table)
    files.push_back(hashed_text(dir / "concentrations.csv",
                                [&](auto &p, auto d) { return write_long_table(p, d, s, r); }));
  if (s.output.summary)
    files.push_back(hashed_text(
        dir / "summary.csv", [&](auto &p, auto d) { return write_summary(p, d, s, r, summary); }));
  if (s.output.link_contributions)
    files.push_back(hashed_text(dir / "link_contributions.csv",
                                [&](auto &p, auto d) { return write_link_table(p, d, s, r); }));
  if (s.output.points_format != PointsFormat::none)
    files.push_back(
        {dir / ("summary." + gis::points_extension(s.output.points_format)),
         [&](auto &p, std::string &e) { return write_points_layer(p, s, r, summary, e); }});
  // The returned vector lives until the loop ends, so its entries can be moved out instead of
  // copying their writers. Without grids or raster formats it is empty and adds nothing.
  for (StagedFile &f : staged_rasters(s, raster_stacks(s, r, summary)))
    files.push_back(std::move(f));
  for (StagedFile &f : observed_weather_files(s)) files.push_back(std::move(f));
  // The caller's files join the same list, copied because `more` is const, so they are put in
  // place with the study's own.
  files.insert(files.end(), more.begin(), more.end());
  return write_staged(files, fs);
}

}  // namespace vornel::study
