// Running studies and writing their outputs, through the study API.
#include <cmath>
#include <cstring>
#include <functional>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "study/library_call.h"
#include "study/study_support.h"
#include "support/float_bits.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

// The demonstration study with a 40 x 40 grid added, so that a condition
// spans several receptor blocks where the calls are small.
study::Scenario large_study() {
  // The demonstration study brings 30 receptors, 3 links and 36 conditions, and the grid's 1600
  // nodes follow them, so there are 1630 receptors. Index 30 + 40 * iy + ix finds a grid node, and
  // other tests rely on that order when they pick a receptor by number.
  study::Scenario s = study::builtin_demo_scenario();
  for (int iy = 0; iy < 40; ++iy)
    for (int ix = 0; ix < 40; ++ix) {
      // The name is left unset, which is why an error about a grid receptor ends in empty
      // parentheses in the non-finite test below.
      study::Receptor r;
      // The step of 35 spans -700 to 665 and the 17.5 below spans -300 to 382.5. These values are
      // exact in float as well as in double, so narrowing them adds no rounding.
      r.x = r.out_x = -700 + 35.0 * ix;
      r.y = r.out_y = -300 + 17.5 * iy;
      r.z = 1.8f;
      s.receptors.push_back(r);
    }
  return s;
}

TEST(Run, CallsAreLargeWhileEveryWorkerHasSeveral) {
  // With 2 conditions and 8 workers, calls of 2048 would make 10 per condition, 20 in all, which
  // is under 32; 1024 gives 20 per condition and 40 in all. With 1000 links, 4 MB holds 4194304 /
  // (1000 * 4) = 1048 receptors of floats. With 5000 links the same sum gives 209, so the floor of
  // 512 takes over. The last row has no links, so the matrix limit must cope with a count of zero.
  const struct {
    std::size_t receptors, links, conditions;
    unsigned workers;
    std::size_t per_call;
  } cases[] = {
      {20000, 50, 36, 4, 2048},    // the largest calls
      {20000, 50, 2, 8, 1024},     // halved until 32 calls
      {2000, 50, 1, 4, 512},       // never below 512, even with too few calls
      {20000, 1000, 36, 4, 1048},  // a 4 MB matrix
      {20000, 5000, 36, 4, 512},   // a larger matrix than 4 MB rather than smaller calls
      {10, 0, 1, 1, 512},
  };
  for (const auto &c : cases)
    EXPECT_EQ(study::receptors_per_call(c.receptors, c.links, c.conditions, c.workers), c.per_call)
        << c.receptors << " receptors, " << c.links << " links, " << c.conditions << " conditions, "
        << c.workers << " workers";
}

TEST(Run, OneAndSixteenThreadsGiveIdenticalBits) {
  // If both thread counts led to the same block size, equal results would say nothing about block
  // boundaries, so the sizes are first required to differ.
  const study::Scenario s = large_study();
  // The two runs call the library with blocks of different sizes.
  ASSERT_NE(study::receptors_per_call(s.receptors.size(), s.links.size(), s.conditions.size(), 1),
            study::receptors_per_call(s.receptors.size(), s.links.size(), s.conditions.size(), 16));
  study::RunOptions one, sixteen;
  one.threads = 1, sixteen.threads = 16;
  // The per-link matrix is kept in both runs because it is compared too, and because the totals
  // are rebuilt from it below.
  one.keep_link_contributions = sixteen.keep_link_contributions = true;
  const study::StudyResult a = study::run_study(s, one), b = study::run_study(s, sixteen);
  // The sizes are asserted before memcmp, which would otherwise read past the end of a shorter
  // vector.
  ASSERT_EQ(a.concentration.size(), s.conditions.size() * s.receptors.size());
  ASSERT_EQ(a.concentration.size(), b.concentration.size());
  ASSERT_EQ(a.link_contribution.size(), b.link_contribution.size());
  // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and equal NaN
  // patterns count as the same. The factor 4 is the size of a float.
  EXPECT_EQ(std::memcmp(a.concentration.data(), b.concentration.data(), a.concentration.size() * 4),
            0);
  EXPECT_EQ(std::memcmp(a.link_contribution.data(), b.link_contribution.data(),
                        a.link_contribution.size() * 4),
            0);
  // The totals are the link contributions summed in link order.
  const std::size_t c = 9, j = 1000, nr = s.receptors.size(), nl = s.links.size();
  // The contributions lie by condition, then link, then receptor. With 3 links and 1630 receptors,
  // condition 9 and receptor 1000 give the indices 45010, 46640 and 48270. The sum has to stay a
  // float and run in link order, since a double or another order could round to different bits.
  float sum = 0.0f;
  for (std::size_t i = 0; i < nl; ++i) sum += a.link_contribution[(c * nl + i) * nr + j];
  EXPECT_BITS(a.at(c, j), sum);
}

TEST(Run, ProgressIsReportedToTheEnd) {
  std::size_t last_done = 0, last_total = 0, calls = 0;
  study::RunOptions o;
  o.threads = 4;
  // The callback changes plain local variables without a lock, so it relies on run_study not
  // overlapping its calls. Equal successive values of done are accepted, but a step backwards
  // fails.
  o.progress = [&](std::size_t done, std::size_t total) {
    EXPECT_GE(done, last_done);
    last_done = done, last_total = total, ++calls;
  };
  const study::Scenario s = large_study();
  study::run_study(s, o);
  EXPECT_GE(calls, 1u);
  EXPECT_EQ(last_done, last_total);
  EXPECT_EQ(last_total, s.conditions.size());  // 1630 receptors in one call per condition
}

TEST(Run, SummaryTakesTheFirstHighestAndAddsTheBackground) {
  study::Scenario s;
  // Only the counts of receptors and conditions matter here, as the result is filled in by hand
  // and the model is not run.
  s.receptors.resize(2);
  s.conditions.resize(3);
  s.output.background = 0.5f;
  study::StudyResult r;
  r.condition_count = 3, r.receptor_count = 2, r.link_count = 1;
  // Receptor 0 has 1, 3, 3 over the three conditions and receptor 1 has 4, 4, 1. Adding the
  // background of 0.5 gives maxima of 3.5 and 4.5, and both are reached twice, so both check that
  // the lower condition index wins.
  r.concentration = {1, 4, 3, 4, 3, 1};  // [condition][receptor]
  const auto m = study::summarize(s, r);
  EXPECT_BITS(m[0].max_total, 3.5f);
  EXPECT_EQ(m[0].max_condition, 1u);
  EXPECT_BITS(m[1].max_total, 4.5f);
  EXPECT_EQ(m[1].max_condition, 0u);  // the first of two equal highest
  // The background is part of the mean as well: (4.5 + 4.5 + 1.5) / 3 = 3.5.
  EXPECT_EQ(m[1].mean_total, (4.5 + 4.5 + 1.5) / 3);
  // The form without a scenario uses a molar volume of 24.45, and the divisor is the molecular
  // weight times 1000, so 1145 comes out near 0.9995.
  EXPECT_EQ(study::to_ppm(1145.0, 28.01), 1145.0 * 24.45 / 28010.0);
}

TEST(Run, OutputsAreWrittenCompleteAndReplaceOldOnes) {
  ScratchDir dir;
  study::Scenario s = study::builtin_demo_scenario();
  s.output.directory = dir / "out";
  s.output.link_contributions = true;
  s.output.points_format = study::PointsFormat::gpkg;
  // A plain file on the folder's path makes creating the folder fail, and write_outputs must
  // return that as an error rather than throw.
  write_file(dir.path() / "out", "");  // a file where the folder should be
  study::RunOptions keep;
  keep.keep_link_contributions = true;
  study::StudyResult r = study::run_study(s, keep);
  EXPECT_FALSE(study::write_outputs(s, r).errors.empty());
  // The blocking file has to go before create_directories, which could not make a folder on the
  // same path.
  std::filesystem::remove(dir / "out");

  std::filesystem::create_directories(dir / "out");
  // The old table holds a single word, so the check for 31 rows further down also proves that it
  // was replaced.
  write_file(dir / "out/summary.csv", "old");
  const study::WriteResult w = study::write_outputs(s, r);
  ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
  EXPECT_EQ(w.files.size(), 5u);
  std::size_t entries = 0;
  // Staged files carry names that start with a dot until they are put in place, so such a name
  // left in the folder means the staging was not finished or cleaned up.
  for (const auto &e : std::filesystem::directory_iterator(dir / "out")) {
    ++entries;
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary file left: " << e.path();
  }
  EXPECT_EQ(entries, 5u);
  // One header row plus a row per receptor and condition makes 1081; the link table has three
  // times the data rows, 3241 with its header.
  EXPECT_EQ(read_csv(dir / "out/concentrations.csv").size(), 1 + 30 * 36u);
  EXPECT_EQ(read_csv(dir / "out/link_contributions.csv").size(), 1 + 30 * 36 * 3u);
  const auto summary = read_csv(dir / "out/summary.csv");
  ASSERT_EQ(summary.size(), 31u);
  EXPECT_EQ(summary[0][9], "max_total_ppm");
  // Floats are written in their shortest form that reads back to the same bits.
  const auto m = study::summarize(s, r);
  // Row 0 is the header, so receptor j is in row j + 1, and column 5 holds max_total. Parsing with
  // strtof rounds once, straight to float, as the shortest form requires.
  for (std::size_t j = 0; j < 30; ++j)
    EXPECT_BITS(std::strtof(summary[j + 1][5].c_str(), nullptr), m[j].max_total);
}

// The long table and the link table are formatted in blocks on the run's
// threads and written in order: the same bytes on any number of threads.
TEST(Run, TablesAreTheSameBytesOnAnyNumberOfThreads) {
  ScratchDir dir;
  study::Scenario s = large_study();
  s.output.link_contributions = true;
  s.output.points_format = study::PointsFormat::none;
  study::RunOptions keep;
  keep.keep_link_contributions = true;
  // One result serves the three writings, so a difference between the tables can come only from
  // how they were formatted and written.
  const study::StudyResult r = study::run_study(s, keep);
  for (unsigned threads : {1u, 3u, 8u}) {
    s.output.threads = threads;
    // The folder is named after the thread count, which lets the comparison below use "1" as the
    // reference for "3" and "8".
    s.output.directory = dir / std::to_string(threads);
    const study::WriteResult w = study::write_outputs(s, r);
    ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
  }
  for (const char *table : {"concentrations.csv", "link_contributions.csv"})
    for (const char *threads : {"3", "8"}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(read_file(dir / threads / table), read_file(dir / "1" / table));
    }
  EXPECT_EQ(read_csv(dir / "1/concentrations.csv").size(), 1 + s.receptors.size() * 36);
}

// Point layers: receptor and condition numbers as whole numbers, z as the
// shortest decimal of its float, in GeoPackage and GeoJSON alike.
TEST(Run, PointLayersHoldWholeNumbersAndShortHeights) {
  ScratchDir dir;
  study::Scenario s = study::builtin_demo_scenario();
  // As a double, 1.7f is about 1.70000005. The layer must hold 1.7 instead, so the float has to
  // pass through its shortest decimal and not be widened directly.
  s.receptors.front().z = 1.7f;
  const study::StudyResult r = study::run_study(s);
  for (const auto &[format, points] : {std::pair{"gpkg", study::PointsFormat::gpkg},
                                       std::pair{"geojson", study::PointsFormat::geojson}}) {
    SCOPED_TRACE(format);
    s.output.points_format = points;
    s.output.directory = dir / format;
    ASSERT_TRUE(study::write_outputs(s, r).errors.empty());
    // GDAL opens a file only through registered drivers, so this must come before GDALOpenEx;
    // repeating it on the second pass does no harm.
    GDALAllRegister();
    const std::string file = (dir / format / (std::string("summary.") + format)).string();
    GDALDataset *d = static_cast<GDALDataset *>(
        GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_NE(d, nullptr);
    OGRLayer *layer = d->GetLayer(0);
    OGRFeatureDefn *defn = layer->GetLayerDefn();
    for (const char *name : {"receptor", "max_condition"}) {
      // Either integer width is accepted, because the two formats need not report the same one. A
      // real type would mean the numbers were written as decimals.
      const OGRFieldType type = defn->GetFieldDefn(defn->GetFieldIndex(name))->GetType();
      EXPECT_TRUE(type == OFTInteger || type == OFTInteger64) << name;
    }
    std::size_t j = 0;
    // Features must come back in receptor order, with numbers counted from 1. The count after the
    // loop catches missing or extra features.
    for (auto &feature : *layer) {
      EXPECT_EQ(feature->GetFieldAsInteger64("receptor"), GIntBig(j + 1));
      EXPECT_EQ(feature->GetFieldAsDouble("z"), j == 0 ? 1.7 : 1.8);
      ++j;
    }
    EXPECT_EQ(j, s.receptors.size());
    // The layer and its definition belong to the dataset, so they must not be used after this.
    GDALClose(d);
  }
}

// The staging all outputs share: a failure anywhere puts nothing in place.
TEST(Run, StagedFilesReplaceTheirTargetsTogetherOrNotAtAll) {
  ScratchDir dir;
  auto writes = [](std::string text) {
    // The text is captured by value because the returned function runs later, inside write_staged,
    // when the parameter of the outer lambda is gone.
    return [text](const std::filesystem::path &p, std::string &) {
      write_file(p, text);
      return true;
    };
  };
  auto fails = [](const std::filesystem::path &, std::string &error) {
    error = "disk full";
    return false;
  };
  write_file(dir / "a.csv", "old a");
  // The successful case must stay last: it replaces a.csv, while the failing cases before it
  // expect to find "old a". In the second case a.csv is a regular file, so it cannot serve as the
  // folder of c.png.
  const struct {
    const char *what;
    std::vector<study::StagedFile> files;
    const char *error;  // empty: every file put in place
  } cases[] = {
      {"a late failure",
       {{dir / "a.csv", writes("new a")}, {dir / "b.csv", fails}},
       "b.csv: disk full"},
      {"a folder that cannot be made",
       {{dir / "a.csv", writes("new a")}, {dir / "a.csv" / "c.png", writes("c")}},
       "cannot create its folder"},
      {"no failure", {{dir / "a.csv", writes("new a")}, {dir / "sub/b.csv", writes("new b")}}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const study::WriteResult w = study::write_staged(c.files);
    if (*c.error) {
      ASSERT_EQ(w.errors.size(), 1u);
      EXPECT_NE(w.errors[0].text().find(c.error), std::string::npos) << w.errors[0].text();
      EXPECT_TRUE(w.files.empty());
      // The writer for a.csv comes first and succeeds in itself, so the old text shows that a
      // finished file is held back when another one fails.
      EXPECT_EQ(read_file(dir / "a.csv"), "old a");
    } else {
      ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
      EXPECT_EQ(w.files.size(), 2u);
      EXPECT_EQ(read_file(dir / "a.csv"), "new a");
      EXPECT_EQ(read_file(dir / "sub/b.csv"), "new b");
    }
    // The search is recursive because the last case also stages a file in the new folder sub.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << "temporary file left: " << e.path();
  }
}

// The safety net behind the input checks: scenarios built in code that skip
// check_domain() and make the arithmetic non-finite stop the run, naming the
// first cell (lowest condition, link, receptor) whatever the thread count.
TEST(Run, ANonFiniteCellStopsTheRunNamingItsConditionLinkAndReceptor) {
  // Indices in the changes count from 0 and numbers in the messages from 1, so receptors[4] is
  // receptor 5 and conditions[3], at bearing 30, is condition 4. The second case spoils index 1499
  // before index 999, yet receptor 1000 must be named. The factor 3e38 is itself a finite float
  // and overflows only in the arithmetic.
  const struct {
    const char *what;
    std::function<void(study::Scenario &)> change;
    const char *first;
  } cases[] = {
      {"a receptor not a number", [](study::Scenario &s) { s.receptors[4].x = NAN; },
       "condition 1 (bearing 0), link 1 (main road, west arm), receptor 5 (link 1 +50 m)"},
      {"receptors in two blocks, the later first",
       [](study::Scenario &s) { s.receptors[1499].x = NAN, s.receptors[999].y = NAN; },
       "condition 1 (bearing 0), link 1 (main road, west arm), receptor 1000 ()"},
      {"an averaging time of 0", [](study::Scenario &s) { s.conditions[3].averaging_time = 0; },
       "condition 4 (bearing 30), link 1 (main road, west arm), receptor 1 (link 1 +10 m)"},
      {"a calm", [](study::Scenario &s) { s.conditions[2].wind_speed = 0; },
       "condition 3 (bearing 20), link 1 (main road, west arm), receptor 1 (link 1 +10 m)"},
      {"an emission factor that overflows",
       [](study::Scenario &s) { s.links[1].emission_factor = 3e38f; },
       "condition 1 (bearing 0), link 2 (main road, east arm), receptor 1 (link 1 +10 m)"},
  };
  for (const auto &c : cases)
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << threads << " threads");
      // The scenario is built afresh for each thread count, so that no change carries over.
      study::Scenario s = large_study();
      c.change(s);
      study::RunOptions o;
      o.threads = threads;
      try {
        study::run_study(s, o);
        // Without this line a run that returned normally would pass, because the checks sit in the
        // handler.
        ADD_FAILURE() << "no error";
      } catch (const study::NonFiniteResult &e) {
        const std::string text = e.what();
        // The part before the marker is compared whole, so an extra or different cell name fails.
        // If the marker is absent, the whole text is compared and fails as well.
        EXPECT_EQ(text.substr(0, text.find(": the library gave")), c.first);
        EXPECT_NE(text.find("nan, not a finite number; the run stops and writes nothing"),
                  std::string::npos)
            << text;
      }
    }
}

}  // namespace
}  // namespace vornel::testing
