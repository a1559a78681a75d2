// vornel/study/study.h - the study layer: a road network, a set of receptors
// and a list of weather conditions, run through libvornel and reduced to
// tables.
//
// A study is described by a Scenario.  load_scenario() reads one from a TOML
// file (with the roads, receptors and weather it names), checks every value
// the library needs and reports every problem it finds; builtin_demo_scenario()
// gives a small complete study.  run_study() evaluates every condition, in
// parallel, with results identical to the last bit whatever the number of
// threads.  summarize() reduces a result per receptor; write_outputs() writes
// the tables and the point layer, each one complete or not at all.
//
// Coordinates.  Link and receptor coordinates in a Scenario are in its
// working frame: plane coordinates in metres (a projected coordinate system,
// or plain local coordinates when the inputs name none).  The library is
// called with float coordinates relative to Scenario::origin, which keeps
// their resolution near a millimetre even in large projected coordinates.
// Each receptor also keeps its position in the output coordinate system (that
// of its input), which is where results are reported.
#ifndef VORNEL_STUDY_STUDY_H
#define VORNEL_STUDY_STUDY_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::study {

// One problem with an input: where it is and what is wrong.  text() gives
// "roads.gpkg: feature 12: width must be above 0, got -3".
struct Problem {
  std::string file;     // file name as the user wrote it; empty for none
  std::string place;    // "feature 12", "line 4", ...; empty for the whole file
  std::string message;  // what is wrong and what is allowed
  std::string text() const;
};

// One straight road link, in the working frame.
struct Link {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // end points, m
  float width = 0;                        // mixing-zone width, m
  float height = 0;                       // height relative to the ground, m
  int32_t type = 1;                       // 1 to 4
  float traffic = 0;                      // vehicles per hour
  float emission_factor = 0;              // grams per vehicle-mile
  std::string source;                     // "roads.geojson: feature 3, segment 2"
  std::size_t feature = 0;                // its feature in the roads file, from 1; 0 for none
};

// One receptor.
struct Receptor {
  std::string name;
  double x = 0, y = 0;          // working frame, m
  float z = 0;                  // height above ground, m
  double out_x = 0, out_y = 0;  // position in the output coordinate system
  std::string source;           // "receptors.csv: line 4", "study.toml: line 12"; empty for none
};

// One set of meteorological conditions: one library call.
struct Condition {
  std::string label;              // the time of an hourly row, or "bearing 270", ...
  float wind_speed = 0;           // m/s
  float wind_bearing = 0;         // degrees, bearing the wind blows from
  int32_t stability_class = 4;    // 1 (A) to 6 (F)
  float mixing_height = 1000;     // m; 1000 or more is unlimited
  float averaging_time = 60;      // minutes
  float surface_roughness = 10;   // cm
  float settling_velocity = 0;    // m/s
  float deposition_velocity = 0;  // m/s
};

// A regular grid of receptors: Scenario::receptors[first + iy * nx + ix]
// lies at (x_min + ix * spacing, y_min + iy * spacing) in the grid's system.
struct ReceptorGrid {
  std::size_t first = 0, nx = 0, ny = 0;
  double x_min = 0, y_min = 0, spacing = 0;  // m
  std::string crs;  // WKT of the grid's system; empty for local coordinates
  std::size_t count() const { return nx * ny; }
  bool holds(std::size_t receptor) const { return receptor >= first && receptor - first < count(); }
};

// Raster formats written for every grid.
enum class RasterFormat { cog, netcdf };

// The point layer of the receptors' results: GeoPackage, GeoJSON, or none.
enum class PointsFormat { gpkg, geojson, none };

// What to write, and where.
struct OutputOptions {
  std::filesystem::path directory;                  // created when missing
  bool long_table = true;                           // concentrations.csv
  bool long_table_grid = true;                      // ... with the grids' receptors in it
  bool summary = true;                              // summary.csv
  bool link_contributions = false;                  // link_contributions.csv
  PointsFormat points_format = PointsFormat::gpkg;  // summary.gpkg, summary.geojson or none
  // grid.tif (Cloud-Optimised GeoTIFF) and grid.nc (CF NetCDF) per grid.
  std::vector<RasterFormat> rasters = {RasterFormat::cog, RasterFormat::netcdf};
  bool raster_conditions = false;          // rasters also hold every condition's totals
  float background = 0;                    // ug/m3 added to every total
  std::optional<double> molecular_weight;  // g/mol: adds ppm columns
  double molar_volume = 24.45;             // litres per mole of gas at the reference conditions
  std::string reference_conditions = "25 C and 1 atm";  // how run.txt and maps name them
  unsigned threads = 0;  // workers formatting the tables; 0: every core
};

struct TimeSeriesPlan;   // vornel/study/time_series.h
struct ObservedWeather;  // vornel/study/observations.h
struct MapSource;        // the map layer's [map] section (src/study/map_source.h)

struct Scenario {
  std::string name;
  std::filesystem::path file;  // the scenario file; empty for the built-in study
  std::vector<Link> links;
  std::vector<Receptor> receptors;
  std::vector<ReceptorGrid> grids;  // the receptors that lie on regular grids
  std::vector<Condition> conditions;
  double origin_x = 0, origin_y = 0;  // working-frame point sent to the library as (0, 0)
  std::string working_crs;            // WKT of the working frame; empty for local coordinates
  std::string frame_rule;             // how the working frame was chosen, for the reports
  // Meridian convergence at the origin, degrees: grid north lies this far
  // clockwise of true north (0 for local coordinates).
  double convergence = 0;
  // Whether the wind bearings were turned from true north to grid north by
  // the convergence (Condition::wind_bearing is then the grid bearing).
  bool bearings_rotated = false;
  std::string output_crs;  // WKT of the output coordinates; empty for local coordinates
  OutputOptions output;
  // What load_scenario() warned about, repeated in run.txt.
  std::vector<Problem> warnings;
  // A time-series study (hour-by-hour traffic and statistics, see
  // vornel/study/time_series.h); null for a plain study.
  std::shared_ptr<const TimeSeriesPlan> time_series;
  // The hours of the weather file with the stability classes derived from
  // observations; null when the file gives the classes.
  std::shared_ptr<const ObservedWeather> observed_weather;
  // The [map] section as parsed, for the map layer; null when the scenario
  // has none.  It stays in the process that loaded the scenario (the Python
  // package's workers draw no maps and get none).
  std::shared_ptr<const MapSource> map_section;
};

// The outcome of reading a scenario: a Scenario when there are no errors.
// Warnings (a repeated vertex dropped, ...) do not stop a run.
struct LoadResult {
  std::optional<Scenario> scenario;
  std::vector<Problem> errors;
  std::vector<Problem> warnings;
};

// Reads and checks a scenario file and the files it names (relative to the
// scenario's folder).  Reports every problem found, not only the first.
LoadResult load_scenario(const std::filesystem::path &file);

// A short road network, roadside receptors and a sweep of wind bearings;
// writes into ./vornel-demo/.
Scenario builtin_demo_scenario();

// Checks every value the library needs against its domain: widths, wind
// speed, mixing height, averaging time and roughness above 0, class 1 to 6,
// type 1 to 4, finite numbers, distinct end points, half-width below 10,000.
// load_scenario() applies it; a Scenario built in code should be checked too.
std::vector<Problem> check_domain(const Scenario &scenario);

struct RunOptions {
  unsigned threads = 0;  // 0: every core
  bool keep_link_contributions = false;
  // Called on the calling thread, about ten times a second and once at the
  // end, with the number of library calls done and their total.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// Concentrations from the roads, in ug/m3, before any background.
struct StudyResult {
  std::size_t condition_count = 0, receptor_count = 0, link_count = 0;
  // [condition * receptor_count + receptor]: sum over links, in link order.
  std::vector<float> concentration;
  // [(condition * link_count + link) * receptor_count + receptor], when kept.
  std::vector<float> link_contribution;

  float at(std::size_t condition, std::size_t receptor) const {
    return concentration[condition * receptor_count + receptor];
  }
};

// Evaluates every condition for every receptor.  Conditions and blocks of
// receptors run in parallel; each library call has its own bearing, class
// and zeroed matrix, and the sums over links run in link order, so the
// result does not depend on the number of threads.
//
// Every cell of every call is checked: a value that is not finite (which
// inputs within check_domain() never give) stops the run with a
// NonFiniteResult naming the condition, the link and the receptor of the
// first one (lowest condition, then link, then receptor; a link of 0 means
// the sum over the links).
StudyResult run_study(const Scenario &scenario, const RunOptions &options = {});

// A library result that is not a finite number, which no output may carry.
class NonFiniteResult : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Per receptor: the highest total over the conditions, the first condition
// that gave it, and the mean total.  Totals include the background.
struct ReceptorSummary {
  float max_total = 0;
  std::size_t max_condition = 0;
  double mean_total = 0;
};
std::vector<ReceptorSummary> summarize(const Scenario &scenario, const StudyResult &result);

// A roads concentration plus the background, in ug/m3.
float total(const Scenario &scenario, float roads_concentration);

// Micrograms per cubic metre to parts per million by volume, for a gas of
// `molecular_weight` g/mol whose mole fills `molar_volume` litres at the
// reference conditions (24.45 at 25 C and 1 atm).
double to_ppm(double micrograms_per_cubic_metre, double molecular_weight,
              double molar_volume = 24.45);

// The scenario's total in ppm: its molecular weight and molar volume.
double to_ppm(const Scenario &scenario, double micrograms_per_cubic_metre);

// The size each output of a study (plain or time series) will have and the
// memory its run will need, estimated before the run (on `threads` threads, 0 for every
// core): lengths of names, coordinates and labels counted exactly, each
// concentration as ten characters; point layers and rasters uncompressed.
struct SizeEstimate {
  std::filesystem::path file;
  double bytes = 0;
};
struct RunEstimate {
  std::vector<SizeEstimate> outputs;
  double memory = 0;  // bytes
};
RunEstimate estimate_run(const Scenario &scenario, unsigned threads = 0);

// The machine's physical memory in bytes; 0 when unknown.
double machine_memory();

// "157 MB", "1.2 GB": bytes in decimal units, three figures.
std::string show_bytes(double bytes);

// The working frame (code, name, how it was chosen), the origin of the
// library's coordinates, the meridian convergence there and what was done
// with the wind bearings: lines for reports.
std::vector<std::string> frame_report(const Scenario &scenario);

// Whether every concentration of a result is exactly 0, and what to say then.
bool all_zero(const StudyResult &result);
std::string all_zero_note();

// What a set of output files came to: the files put in place, or why none
// were and what the output folder holds instead.
struct WriteResult {
  std::vector<std::filesystem::path> files;
  std::vector<Problem> errors;
  // Notes that did not stop the run: an interrupted earlier run's outputs
  // taken back or its temporaries removed, temporaries that could not be.
  std::vector<Problem> warnings = {};
  // Files of an earlier run that this run did not write, removed.
  std::vector<std::filesystem::path> removed = {};
  // After a failure: what the output folder holds, as a sentence.
  std::string folder_state = {};
};

// The size of a file's bytes and their SHA-256, 64 lower-case hexadecimal
// digits.
struct FileDigest {
  std::uintmax_t size = 0;
  std::string sha256;
};

// One output file: `write` writes all of it at the path it is given and
// returns false when it cannot, with a message in `error` or none.  The
// run's `record` (run.txt) gets the list of the other files in its folder,
// the run's output folder, with their sizes and SHA-256, added at its end.
// A writer that hashes its bytes as it writes them leaves their digest in
// `digest`, so that the file is not read back for it (it is when the size
// on disk differs); other writers leave it null or empty.
struct StagedFile {
  std::filesystem::path target;
  std::function<bool(const std::filesystem::path &temporary, std::string &error)> write;
  bool record = false;
  std::shared_ptr<FileDigest> digest = {};
};

class FileSystem;  // vornel/study/file_system.h
FileSystem &system_file_system();

// Puts a run's files in place as one unit: afterwards the output folder (the
// record's, else the first file's) holds either all of them, or the files it
// held before, never a mix.
//
// Each file is written, in order, into a staging folder made for the run
// inside the output folder (mkdtemp, ".vornel-run-PID-XXXXXX"), read back
// for its size and SHA-256 unless its writer hashed it, and flushed to
// disk.  A journal of the moves is then written and flushed, and each
// target is moved aside into the staging folder and the new file renamed
// into its place; the files the earlier record lists that this run does not
// write (and that are unchanged since) are moved aside too.  After the
// folders are flushed the journal is marked committed; the files moved
// aside are then deleted with the staging folder.  A failure before the
// mark undoes the moves.  A run killed before the mark is undone, and one
// killed after it completed, by the next run into the folder
// (recover_output_folder()), which recognises a staging folder as abandoned
// when no process holds its lock.  Files the program did not write are
// never moved or removed; targets in other folders must be on the same file
// system.
WriteResult write_staged(const std::vector<StagedFile> &files,
                         FileSystem &fs = system_file_system());

// Finishes or undoes what an interrupted run left in an output folder and
// removes its temporaries (also those of earlier versions of the program,
// ".NAME.PID.tmp.EXT", whose process is gone); says what it did.
std::vector<Problem> recover_output_folder(const std::filesystem::path &directory);

// Writes the outputs the scenario asks for into its output directory, and
// the `more` files (a map) with them: all are staged by write_staged().
WriteResult write_outputs(const Scenario &scenario, const StudyResult &result,
                          const std::vector<StagedFile> &more = {},
                          FileSystem &fs = system_file_system());

}  // namespace vornel::study

#endif
