// The vornel command, run as a program: the built-in study, the base case
// through the files it writes, bad inputs and bad usage.
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "study/study_support.h"
#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

// What one run of the program left behind. A code of -1 stands for a run that did not end in a
// normal exit, so it can never match the 0, 1 or 2 the tests expect.
struct Outcome {
  int code;
  std::string out, err;
};

// `setup`, shell commands run first, sets limits for the program.
Outcome vornel(const ScratchDir &dir, const std::string &arguments, const std::string &setup = "") {
  // The cd makes relative paths in the arguments, and the two capture files, land in the scratch
  // folder. The arguments are pasted in unquoted so that the shell splits them; a path that may
  // hold spaces needs its own single quotes from the caller. The setup text stands directly before
  // the program's name, so it must bring its own closing separator, as in "ulimit -f 20; ".
  const std::string command = std::string("cd '") + dir.path().string() + "' && " + setup + "'" +
                              VORNEL_CLI "' " + arguments + " >stdout.txt 2>stderr.txt";
  // std::system gives a wait status, not an exit code, so it has to be taken apart with the wait
  // macros.
  const int status = std::system(command.c_str());
  // Braced initialisers are evaluated from left to right, and both files are read in full here,
  // before they are removed below.
  Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "stdout.txt"),
            read_file(dir / "stderr.txt")};
  // With the captures gone, the folder holds only what the test and the program put there, and the
  // same folder can serve several runs.
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  return o;
}

// With no scenario named, run computes the built-in study and puts its results in vornel-demo
// under the current folder, which is the scratch folder here.
TEST(Cli, BuiltInStudyRunsAndShowsItsTopReceptors) {
  ScratchDir dir;
  const Outcome o = vornel(dir, "run");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("Highest totals"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("link 1 +10 m"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");  // not a terminal: no progress bar
  for (const char *f : {"concentrations.csv", "summary.csv", "summary.geojson", "run.txt"})
    EXPECT_TRUE(std::filesystem::exists(dir / "vornel-demo" / f)) << f;
}

// Follows four concentrations through the whole program, from scenario file to CSV text and back
// to float, and compares them bit for bit with the stored cells. The text must therefore carry
// enough digits to give back the same float, and three threads must give the same bits as the
// reference.
TEST(Cli, BaseCaseOutputsReadBackToTheLibraryBits) {
  ScratchDir dir;
  const Outcome o = vornel(
      dir, "run --quiet --threads 3 -o out '" + (data_dir / "base_case.toml").string() + "'");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const auto rows = read_csv(dir / "out/concentrations.csv");
  // One header row and four receptor rows. This has to be an ASSERT, since the loop below indexes
  // the rows without further checks.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][7], "concentration_ug_m3");
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(rows[j + 1][3]);
    // strtof rounds the decimal text once, straight to float; going through double could round
    // twice and change the last bit. The index j + 1 steps over the header.
    EXPECT_BITS(std::strtof(rows[j + 1][7].c_str(), nullptr), from_bits(base_case_cells[j]));
  }
}

// A road and a receptor on its upwind side in a west wind.
const std::string road_upwind_of_its_receptor =
    "[roads]\nlink = [{ x1 = 0, y1 = -500, x2 = 0, y2 = 500, width = 30, height = 0, type = 1, "
    "traffic = 7500, emission_factor = 30 }]\n[receptors]\npoint = [{ x = -30, y = 0 }]\n";

// A study whose every value is 0 says so; the frame, the bearings and the
// warnings are in the summary, check's report and run.txt.
TEST(Cli, AllZeroStudyAndItsFrameAreReported) {
  // The road runs along x = 0 and the receptor stands at x = -30. A bearing of 270 is a wind from
  // the west, which carries everything toward positive x, away from the receptor. The speed of 0.5
  // m/s is chosen to bring out the slow-wind warning in the same run.
  ScratchDir dir;
  write_file(
      dir / "s.toml",
      road_upwind_of_its_receptor +
          "[weather]\nwind_speed = 0.5\nwind_bearing = 270\nstability_class = 4\nmixing_height = "
          "1000\n"
          "averaging_time = 60\nsurface_roughness = 10\ncondition = [{ label = \"west\" }]\n");
  const Outcome check = vornel(dir, "check s.toml");
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find(
                "working frame: local coordinates in metres (no input names a coordinate system)"),
            std::string::npos)
      << check.out;
  // The statement about zeros is expected on standard output and the slow-wind warning on standard
  // error; run.txt must repeat both, along with the frame and the bearings.
  const Outcome run = vornel(dir, "run s.toml -o out");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string zero = "every concentration is exactly 0";
  const std::string slow = "warning: s.toml: 1 condition computed with a wind speed below 1 m/s";
  EXPECT_NE(run.out.find(zero), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(slow), std::string::npos) << run.err;
  const std::string notes = read_file(dir / "out/run.txt");
  for (const std::string &want :
       {zero, slow, std::string("origin of the library's coordinates: (0, 0)"),
        std::string("wind bearings: used as given")})
    EXPECT_NE(notes.find(want), std::string::npos) << want << " in:\n" << notes;

  // A time-series study of the same says so too.
  write_file(dir / "w.csv",
             "time,wind_speed,wind_bearing\n2024-01-01T00:00,2,270\n2024-01-01T01:00,3,260\n");
  // Both hours have a westerly wind, of 2 and 3 m/s, so the values stay 0 but no slow-wind warning
  // is due. Only the hourly statistics are asked for, as two hours are too few for a complete day.
  write_file(dir / "series.toml",
             road_upwind_of_its_receptor +
                 "[weather]\nfile = \"w.csv\"\nstability_class = 4\nmixing_height = "
                 "1000\naveraging_time = 60\n"
                 "surface_roughness = 10\n[statistics]\ncompute = [\"hourly\"]\nhourly_rank = 1\n");
  const Outcome time_series = vornel(dir, "run series.toml -o series-out");
  ASSERT_EQ(time_series.code, 0) << time_series.err;
  EXPECT_NE(time_series.out.find(zero), std::string::npos) << time_series.out;
  EXPECT_NE(read_file(dir / "series-out/run.txt").find(zero), std::string::npos);
}

TEST(Cli, CheckReportsWithoutRunning) {
  ScratchDir dir;
  // A repeated vertex is only a warning: it goes to standard error, while the exit code stays 0
  // and the counts still appear on standard output.
  const Outcome o = vornel(dir, "check '" + (data_dir / "network.toml").string() + "'");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("ok: 5 links, 4 receptors, 4 conditions"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("warning: network.geojson: feature 1, segment 2: repeated vertex"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(std::filesystem::exists(data_dir / "network-results"));
}

// Scenario text with bad values, the files it needs, and what must be said.
struct BadInput {
  const char *name;
  // Keys are file names relative to the scratch folder. One of them must be s.toml, because the
  // test's commands name it.
  std::map<std::string, std::string> files;  // s.toml and the files it names
  // Matched as a substring right after "error: ", so an entry may be just the start of a message,
  // as in the syntax case, which fixes the line but not the wording.
  std::vector<std::string> messages;         // each on standard error
};

// Sound sections for the cases whose mistake lies elsewhere. Each ends in a newline, so sections
// can be joined without shifting the line numbers that the messages quote.
const char *good_weather =
    "[weather]\nwind_speed = 1\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
    "surface_roughness = 10\nsweep = { from = 0, to = 90, step = 45 }\n";
const char *good_receptors = "[receptors]\npoint = [{ x = 30, y = 0 }]\n";

std::string link(const std::string &fields) { return "[roads]\nlink = [{ " + fields + " }]\n"; }

// Most cases hold several mistakes at once, to show that reading goes on after the first one. In
// the GeoJSON case features count from 1 and the first is sound, so the messages name features 2
// and 3, the third with two separate mistakes.
const BadInput bad_inputs[] = {
    {"link domain",
     {{"s.toml", link("x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 30000, height = 0, type = 5, "
                      "traffic = -1, emission_factor = 30") +
                     good_receptors + good_weather}},
     {"s.toml: line 2: width must be at most 1000 m, got 30000",
      "s.toml: line 2: type must be 1, 2, 3 or 4, got 5",
      "s.toml: line 2: traffic must be from 0 to 1000000 vehicles per hour, got -1"}},
    {"coincident inline end points",
     {{"s.toml", link("x1 = 5, y1 = 5, x2 = 5, y2 = 5, width = 30, height = 0, type = 1, "
                      "traffic = 10, emission_factor = 30") +
                     good_receptors + good_weather}},
     {"s.toml: line 2: link 1: end points must be distinct, both are (5, 5)"}},
    {"weather domain",
     {{"s.toml", link("x1 = 0, y1 = 0, x2 = 0, y2 = 100, width = 30, height = 0, type = 1, "
                      "traffic = 10, emission_factor = 30") +
                     good_receptors +
                     "[weather]\nwind_speed = 0\nstability_class = \"G\"\nmixing_height = 0\n"
                     "averaging_time = -60\nsurface_roughness = 0\nsweep = { from = 0, to = 400, "
                     "step = 10 }\n"}},
     {"s.toml: line 6: wind_speed must be at least 0.01 m/s",
      "s.toml: line 7: stability_class must be 1 to 6 or A to F, got \"G\"",
      "s.toml: line 8: mixing_height must be at least 1 m",
      "s.toml: line 9: averaging_time must be at least 0.01 minutes, got -60",
      "s.toml: line 10: surface_roughness must be from 0.001 to 10000 cm, got 0",
      "s.toml: line 11: to must be from 0 to 360 degrees, got 400"}},
    {"GeoJSON feature attributes",
     {{"s.toml", "[roads]\nfile = \"roads.geojson\"\nheight = 0\n" + std::string(good_receptors) +
                     good_weather},
      {"roads.geojson",
       R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"width": 30, "type": 1, "traffic": 10, "emission_factor": 30},
 "geometry": {"type": "LineString", "coordinates": [[0, 0], [0, 0.001]]}},
{"type": "Feature", "properties": {"width": -3, "type": 1, "traffic": 10, "emission_factor": 30},
 "geometry": {"type": "LineString", "coordinates": [[0, 0], [0, 0.001]]}},
{"type": "Feature", "properties": {"width": 30, "type": 1, "traffic": null, "emission_factor": 30},
 "geometry": {"type": "Point", "coordinates": [0, 0]}}]})"}},
     {"roads.geojson: feature 2: width must be above 0, got -3",
      "roads.geojson: feature 3: geometry must be a line or multi-line, got Point",
      "roads.geojson: feature 3: traffic is empty and the scenario gives no default"}},
    {"missing files and fields",
     {{"s.toml",
       "[roads]\nfile = \"roads.gpkg\"\n[receptors]\nfile = \"points.csv\"\n[weather]\nfile = "
       "\"w.csv\"\n"},
      {"points.csv", "x,y\n1,2\n"},
      {"w.csv", "time,speed\n1,2\n"}},
     {"s.toml: line 2: [roads] file = \"roads.gpkg\": file not found",
      "w.csv: no column 'wind_speed' and no value in [weather]"}},
    {"misspelt key and missing section",
     {{"s.toml", "[roads]\nwidht = 3\nlink = []\n[weather]\n"}},
     {"s.toml: line 2: unknown key 'widht' in [roads]; known: width, height, type, traffic, "
      "emission_factor, "
      "fields, link, file, layer, crs",
      "s.toml: [receptors] missing", "s.toml: [roads] needs a file or [[roads.link]] entries"}},
    {"syntax", {{"s.toml", "[roads\n"}}, {"s.toml: line 1: "}},
};

TEST(Cli, BadInputsAreReportedTogetherAndNothingIsWritten) {
  for (const BadInput &c : bad_inputs) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto &[name, text] : c.files) write_file(dir / name, text);
    // check and run must give the same errors for the same input. Only run is given an output
    // folder, so both that folder and the one named after the scenario are looked for below.
    for (const char *command : {"check s.toml", "run s.toml -o out"}) {
      SCOPED_TRACE(command);
      const Outcome o = vornel(dir, command);
      EXPECT_EQ(o.code, 1);
      for (const std::string &m : c.messages)
        EXPECT_NE(o.err.find("error: " + m), std::string::npos) << "missing: " << m << "\nin:\n"
                                                                << o.err;
      EXPECT_NE(o.err.find("nothing was written"), std::string::npos) << o.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "out"));
      EXPECT_FALSE(std::filesystem::exists(dir / "s-results"));
    }
  }
}

TEST(Cli, FailedRunLeavesEarlierOutputsAsTheyWere) {
  ScratchDir dir;
  // An ASSERT, because without a good first run there would be no earlier output to compare with.
  ASSERT_EQ(vornel(dir, "run -q -o out '" + (data_dir / "base_case.toml").string() + "'").code, 0);
  const std::string before = read_file(dir / "out/concentrations.csv");
  write_file(dir / "bad.toml", "[roads]\nlink = []\n");
  EXPECT_EQ(vornel(dir, "run -q -o out bad.toml").code, 1);
  EXPECT_EQ(read_file(dir / "out/concentrations.csv"), before);
}

// A write that fails after the earlier outputs were there: the message names
// the cause and says what the folder holds; the next run says what it found.
TEST(Cli, AFailedWriteSaysWhatTheFolderHolds) {
  ScratchDir dir;
  const std::string base = " '" + (data_dir / "base_case.toml").string() + "'";
  ASSERT_EQ(vornel(dir, "run -q -o out" + base).code, 0);
  const std::string before = read_file(dir / "out/concentrations.csv");
  std::filesystem::remove(dir / "out/summary.geojson");
  // A folder under the output's name cannot be replaced by a file, so the failure comes when the
  // outputs are put in place, after the study itself has been computed.
  std::filesystem::create_directories(dir / "out/summary.geojson");
  const Outcome o = vornel(dir, "run -q -o out --links" + base);
  EXPECT_EQ(o.code, 1);
  // The message gives the resolved path, so a scratch folder reached through a symbolic link would
  // not match without canonical.
  const std::string out = (std::filesystem::canonical(dir.path()) / "out").string();
  // Compared whole, not searched, so any extra line on standard error fails the test too.
  EXPECT_EQ(o.err, "error: " + out +
                       "/summary.geojson: cannot be put in place: a folder has its name\n"
                       "the outputs were not written; " +
                       out + " holds the earlier outputs, as they were\n");
  EXPECT_EQ(read_file(dir / "out/concentrations.csv"), before);
  // Only the failed run asked for --links, so this file would be the trace of a run put in place
  // by halves.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/link_contributions.csv"));
  std::filesystem::remove(dir / "out/summary.geojson");
  // Run without -q, since the list of outputs on standard output is what is checked.
  const Outcome again = vornel(dir, "run -o out" + base);
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("Outputs in out:\n  run.txt\n  concentrations.csv\n"), std::string::npos)
      << again.out;
}

// A table that cannot be written whole says why, whichever of the run's
// threads made the write that failed: here the file size limit (SIGXFSZ
// ignored, so that the write fails with EFBIG).
TEST(Cli, AFailedTableWriteNamesItsCause) {
  ScratchDir dir;
  for (const char *threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // An ignored signal stays ignored in the programs a shell starts, so the trap reaches vornel;
    // otherwise SIGXFSZ would by default end it before it could report anything. The limit counts
    // blocks, not bytes, and the built-in study's table has to be larger than it for the test to
    // work.
    const Outcome o = vornel(dir, std::string("run -q -o out --threads ") + threads,
                             "trap '' XFSZ; ulimit -f 20; ");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("/concentrations.csv: File too large\n"), std::string::npos) << o.err;
  }
}

// The map is one of a run's outputs: it is put in place with the tables or
// not at all, whichever of them fails.
TEST(Cli, MapAndTablesArePutInPlaceTogether) {
  ScratchDir dir;
  const std::string base = " '" + (data_dir / "base_case.toml").string() + "'";
  // A plain file, which blocks both ways: nothing can be created below it as taken/m.png, and it
  // cannot serve as an output folder.
  write_file(dir / "taken", "x");
  ASSERT_EQ(vornel(dir, "run -q -o out --map taken/m.png" + base).code, 1);  // the map fails
  EXPECT_FALSE(std::filesystem::exists(dir / "out/concentrations.csv"));
  ASSERT_EQ(vornel(dir, "run -q -o taken --map m.png" + base).code, 1);  // the tables fail
  EXPECT_FALSE(std::filesystem::exists(dir / "m.png"));
  const Outcome drawn = vornel(dir, "run -o out --map m.svg" + base);
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "m.svg"));
  EXPECT_NE(drawn.out.find("Also written: m.svg\n"), std::string::npos)
      << drawn.out;  // not under out/
  // Entries in the list of outputs are indented by two spaces, while "Also written: m.svg" has a
  // single space before the name. This search therefore finds the map only if it was listed as
  // part of the out folder.
  EXPECT_EQ(drawn.out.find("  m.svg"), std::string::npos) << drawn.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "out/concentrations.csv"));
}

// check estimates each output and the memory; a link table past 1 GB is
// refused, before anything runs, unless forced.
TEST(Cli, CheckEstimatesSizesAndHugeLinkTablesAreRefused) {
  // The sizes are chosen to pass the limit: 30 links, a grid of 200 by 200 = 40,000 receptors and
  // 36 wind bearings give 43.2 million link rows, which at a little over 50 bytes each come to the
  // 2.3 GB expected below. Changing the grid, the sweep or the length of a row changes that
  // figure.
  ScratchDir dir;
  std::string toml =
      "[roads]\nheight = 0\ntype = 1\nwidth = 20\ntraffic = 1000\nemission_factor = 10\n";
  for (int i = 0; i < 30; ++i)
    toml += fmt::format("[[roads.link]]\nx1 = {}\ny1 = 0\nx2 = {}\ny2 = 1000\n", 30 * i, 30 * i);
  toml +=
      "[receptors]\ngrid = { x_min = 0, x_max = 995, y_min = 0, y_max = 995, spacing = 5 }\n"
      "[weather]\nwind_speed = 1\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n"
      "surface_roughness = 10\nsweep = { from = 0, to = 350, step = 10 }\n";
  write_file(dir / "big.toml", toml);
  const Outcome plain = vornel(dir, "check big.toml");
  ASSERT_EQ(plain.code, 0) << plain.err;
  for (const char *line :
       {"concentrations.csv", "summary.csv", "grid.tif", "grid.nc", "memory of the run: about"})
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << " in\n" << plain.out;
  // Without --links the table is not among the outputs, so it must not be estimated either.
  EXPECT_EQ(plain.out.find("link_contributions.csv"), std::string::npos);
  const Outcome links = vornel(dir, "check --links big.toml");
  const std::size_t line = links.out.find("link_contributions.csv");
  ASSERT_NE(line, std::string::npos) << links.out;
  // The search is cut to the rest of the table's own line, so that the size of another output
  // cannot satisfy it.
  EXPECT_NE(links.out.substr(line, links.out.find('\n', line) - line).find(" 2.3 GB"),
            std::string::npos)
      << links.out;

  const Outcome time_series =
      vornel(dir, "check '" + (data_dir / "../../examples/series/series.toml").string() + "'");
  ASSERT_EQ(time_series.code, 0) << time_series.err;
  for (const char *line :
       {"statistics.csv", "top_receptors.csv", "statistics.geojson", "memory of the run: about"})
    EXPECT_NE(time_series.out.find(line), std::string::npos) << line << " in\n" << time_series.out;

  // The same study as the check above, without --force. The refusal has to come before any output
  // folder is made.
  const Outcome refused = vornel(dir, "run --links big.toml");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("would make link_contributions.csv about 2.3 GB"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("give --force"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "big-results"));
}

TEST(Cli, UsageErrorsExitWithTwo) {
  ScratchDir dir;
  // Code 2 is for a command line that cannot be understood, code 1 for a well-formed one whose
  // scenario cannot be used, such as a missing file. A bare check is a usage error, although a
  // bare run is not, since that computes the built-in study.
  const struct {
    const char *arguments;
    int code;
  } cases[] = {{"", 2},
               {"frobnicate", 2},
               {"run --threads 0", 2},
               {"check", 2},
               {"run a.toml b.toml", 2},
               {"run missing.toml", 1},
               {"--version", 0},
               {"--help", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = vornel(dir, c.arguments);
    EXPECT_EQ(o.code, c.code) << o.err;
  }
  // Usage errors say what is wrong in a line.
  EXPECT_NE(vornel(dir, "frobnicate")
                .err.find("unknown command 'frobnicate': the commands are run and check"),
            std::string::npos);
  EXPECT_NE(vornel(dir, "run --threads 0")
                .err.find("--threads: must be a whole number from 1 to 1024, got 0"),
            std::string::npos);
  EXPECT_EQ(vornel(dir, "--version").out, "vornel 0.1.0\n");
  EXPECT_NE(vornel(dir, "--help").out.find("Examples:"), std::string::npos);
}

}  // namespace
}  // namespace vornel::testing
