// write_outputs: the tables and the point layer of a study.  Every file is
// first written completely under a temporary name beside its target; only
// when all of them are complete are they renamed into place, so a failed
// run leaves the previous outputs as they were.
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <unistd.h>

#include "gis.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv_text(const std::string &s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// Buffered text output to a FILE, remembering whether every write succeeded.
class TextFile {
 public:
  explicit TextFile(const std::filesystem::path &path) : file_(std::fopen(path.c_str(), "wb")) {}
  ~TextFile() { if (file_) std::fclose(file_); }
  template <class... Args>
  void line(fmt::format_string<Args...> format, Args &&...args) {
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    buffer_.push_back('\n');
    if (buffer_.size() > (1u << 20)) flush();
  }
  bool close() {
    if (!file_) return false;
    flush();
    const bool ok = good_ && std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  void flush() {
    if (file_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) good_ = false;
    buffer_.clear();
  }
  std::FILE *file_;
  fmt::memory_buffer buffer_;
  bool good_ = true;
};

struct Staged {
  std::filesystem::path temporary, target;
};

std::filesystem::path temporary_for(const std::filesystem::path &target) {
  return target.parent_path() /
         fmt::format(".{}.{}.tmp{}", target.filename().string(), ::getpid(), target.extension().string());
}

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

WriteResult write_outputs(const Scenario &s, const StudyResult &r) {
  WriteResult out;
  const std::filesystem::path &dir = s.output.directory;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    out.errors.push_back({dir.string(), "", "cannot create the output folder: " + ec.message()});
    return out;
  }
  const auto summary = summarize(s, r);
  std::vector<Staged> staged;
  auto stage = [&](const char *name, auto &&write) {
    if (!out.errors.empty()) return;
    Staged st{temporary_for(dir / name), dir / name};
    std::string error;
    staged.push_back(st);
    if (!write(st.temporary, error))
      out.errors.push_back({st.target.string(), "", error.empty() ? "cannot be written" : error});
  };
  stage("run.txt", [&](auto &p, std::string &) { return write_run_notes(p, s, r); });
  if (s.output.long_table)
    stage("concentrations.csv", [&](auto &p, std::string &) { return write_long_table(p, s, r); });
  if (s.output.summary)
    stage("summary.csv", [&](auto &p, std::string &) { return write_summary(p, s, r, summary); });
  if (s.output.link_contributions) {
    if (r.link_contribution.size() != r.condition_count * r.link_count * r.receptor_count)
      out.errors.push_back({"", "", "the run kept no per-link contributions"});
    stage("link_contributions.csv", [&](auto &p, std::string &) { return write_link_table(p, s, r); });
  }
  if (s.output.points_format == "gpkg" || s.output.points_format == "geojson")
    stage(s.output.points_format == "gpkg" ? "summary.gpkg" : "summary.geojson",
          [&](auto &p, std::string &e) { return write_points_layer(p, s, r, summary, e); });

  if (out.errors.empty())
    for (const Staged &st : staged) {
      std::filesystem::rename(st.temporary, st.target, ec);
      if (ec) {
        out.errors.push_back({st.target.string(), "", "cannot be put in place: " + ec.message()});
        break;
      }
      out.files.push_back(st.target);
    }
  for (const Staged &st : staged) std::filesystem::remove(st.temporary, ec);
  return out;
}

}  // namespace vornel::study
