// write_outputs: the tables and the point layer of a study, staged together
// by write_staged() so that a failed run leaves the previous outputs as they
// were.
#include <fmt/format.h>

#include "gis.h"
#include "text_file.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

std::string ppm_header(const Scenario &s, const char *prefix) {
  return s.output.molecular_weight ? fmt::format(",{}_ppm", prefix) : std::string{};
}
std::string ppm_value(const Scenario &s, double ug) {
  return s.output.molecular_weight ? fmt::format(",{}", to_ppm(ug, *s.output.molecular_weight))
                                   : std::string{};
}

bool write_long_table(const std::filesystem::path &path, const Scenario &s, const StudyResult &r) {
  TextFile f(path);
  f.line("condition,label,receptor,name,x,y,z,concentration_ug_m3,total_ug_m3{}",
         ppm_header(s, "total"));
  for (std::size_t c = 0; c < r.condition_count; ++c)
    for (std::size_t j = 0; j < r.receptor_count; ++j) {
      const Receptor &p = s.receptors[j];
      const float roads = r.at(c, j), t = total(s, roads);
      f.line("{},{},{},{},{},{},{},{},{}{}", c + 1, csv_text(s.conditions[c].label), j + 1,
             csv_text(p.name), p.out_x, p.out_y, p.z, roads, t, ppm_value(s, t));
    }
  return f.close();
}

bool write_summary(const std::filesystem::path &path, const Scenario &s, const StudyResult &r,
                   const std::vector<ReceptorSummary> &summary) {
  TextFile f(path);
  f.line("receptor,name,x,y,z,max_total_ug_m3,max_condition,max_label,mean_total_ug_m3{}{}",
         ppm_header(s, "max_total"), ppm_header(s, "mean_total"));
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    const Receptor &p = s.receptors[j];
    const ReceptorSummary &m = summary[j];
    f.line("{},{},{},{},{},{},{},{},{}{}{}", j + 1, csv_text(p.name), p.out_x, p.out_y, p.z,
           m.max_total, m.max_condition + 1, csv_text(s.conditions[m.max_condition].label),
           m.mean_total, ppm_value(s, m.max_total), ppm_value(s, m.mean_total));
  }
  return f.close();
}

bool write_link_table(const std::filesystem::path &path, const Scenario &s, const StudyResult &r) {
  TextFile f(path);
  f.line("condition,label,receptor,link,link_source,concentration_ug_m3");
  for (std::size_t c = 0; c < r.condition_count; ++c)
    for (std::size_t j = 0; j < r.receptor_count; ++j)
      for (std::size_t i = 0; i < r.link_count; ++i)
        f.line("{},{},{},{},{},{}", c + 1, csv_text(s.conditions[c].label), j + 1, i + 1,
               csv_text(s.links[i].source),
               r.link_contribution[(c * r.link_count + i) * r.receptor_count + j]);
  return f.close();
}

bool write_run_notes(const std::filesystem::path &path, const Scenario &s, const StudyResult &r) {
  TextFile f(path);
  f.line("study: {}", s.name);
  f.line("scenario: {}", s.file.empty() ? std::string("built-in demonstration") : s.file.string());
  f.line("links: {}, receptors: {}, conditions: {}", r.link_count, r.receptor_count, r.condition_count);
  f.line("coordinates of the outputs: {}", gis::describe(s.output_crs));
  f.line("concentration_ug_m3: from the roads, micrograms per cubic metre");
  f.line("total_ug_m3: concentration_ug_m3 plus a background of {} ug/m3", s.output.background);
  if (s.output.molecular_weight)
    f.line("*_ppm: total in parts per million by volume for a gas of molecular weight {} g/mol "
           "at 25 C and 1 atm (ppm = ug/m3 * 24.45 / (1000 * molecular weight))",
           *s.output.molecular_weight);
  return f.close();
}

bool write_points_layer(const std::filesystem::path &path, const Scenario &s, const StudyResult &r,
                        const std::vector<ReceptorSummary> &summary, std::string &error) {
  std::vector<std::pair<std::string, bool>> fields = {
      {"receptor", true}, {"name", false}, {"z", true}, {"max_total_ug_m3", true},
      {"max_condition", true}, {"max_label", false}, {"mean_total_ug_m3", true}};
  if (s.output.molecular_weight)
    fields.push_back({"max_total_ppm", true}), fields.push_back({"mean_total_ppm", true});
  auto number = [](double v) { return gis::Value{false, true, v, {}}; };
  auto text = [](std::string v) { return gis::Value{false, false, 0, std::move(v)}; };
  std::vector<gis::PointRecord> records;
  for (std::size_t j = 0; j < r.receptor_count; ++j) {
    const Receptor &p = s.receptors[j];
    const ReceptorSummary &m = summary[j];
    gis::PointRecord rec{{p.out_x, p.out_y},
                         {number(double(j + 1)), text(p.name), number(p.z), number(m.max_total),
                          number(double(m.max_condition + 1)),
                          text(s.conditions[m.max_condition].label), number(m.mean_total)}};
    if (s.output.molecular_weight) {
      rec.values.push_back(number(to_ppm(m.max_total, *s.output.molecular_weight)));
      rec.values.push_back(number(to_ppm(m.mean_total, *s.output.molecular_weight)));
    }
    records.push_back(std::move(rec));
  }
  const bool gpkg = s.output.points_format == "gpkg";
  return gis::write_points(path, gpkg ? "GPKG" : "GeoJSON", "summary", s.output_crs, fields,
                           records, error);
}

}  // namespace

WriteResult write_outputs(const Scenario &s, const StudyResult &r, const std::vector<StagedFile> &more) {
  const std::filesystem::path &dir = s.output.directory;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {{}, {{dir.string(), "", "cannot create the output folder: " + ec.message()}}};
  if (s.output.link_contributions &&
      r.link_contribution.size() != r.condition_count * r.link_count * r.receptor_count)
    return {{}, {{"", "", "the run kept no per-link contributions"}}};
  const auto summary = summarize(s, r);
  auto text = [](auto &&write) {
    return [write](const std::filesystem::path &p, std::string &) { return write(p); };
  };
  std::vector<StagedFile> files;
  files.push_back({dir / "run.txt", text([&](auto &p) { return write_run_notes(p, s, r); })});
  if (s.output.long_table)
    files.push_back({dir / "concentrations.csv", text([&](auto &p) { return write_long_table(p, s, r); })});
  if (s.output.summary)
    files.push_back({dir / "summary.csv", text([&](auto &p) { return write_summary(p, s, r, summary); })});
  if (s.output.link_contributions)
    files.push_back({dir / "link_contributions.csv", text([&](auto &p) { return write_link_table(p, s, r); })});
  if (s.output.points_format == "gpkg" || s.output.points_format == "geojson")
    files.push_back({dir / (s.output.points_format == "gpkg" ? "summary.gpkg" : "summary.geojson"),
                     [&](auto &p, std::string &e) { return write_points_layer(p, s, r, summary, e); }});
  files.insert(files.end(), more.begin(), more.end());
  return write_staged(files);
}

}  // namespace vornel::study
