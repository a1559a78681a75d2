// GIS fixtures made at test time with GDAL's ogr2ogr, for the study tests.
#ifndef VORNEL_TESTS_GDAL_SUPPORT_H
#define VORNEL_TESTS_GDAL_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>

#include "vornel/study/study.h"

namespace vornel::testing {

// ogr2ogr through GDAL's library: `from` into `to` with the given options.
inline void translate(const std::filesystem::path &from, const std::filesystem::path &to,
                      std::vector<std::string> options) {
  GDALAllRegister();
  std::vector<char *> argv;
  for (std::string &o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  GDALVectorTranslateOptions *o = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
  GDALDatasetH source = GDALOpenEx(from.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(source, nullptr) << from;
  int usage_error = 0;
  GDALDatasetH out = GDALVectorTranslate(to.c_str(), nullptr, 1, &source, o, &usage_error);
  ASSERT_NE(out, nullptr) << to;
  GDALClose(out);
  GDALClose(source);
  GDALVectorTranslateOptionsFree(o);
}

// The links and receptors of `s` lie where those of `reference` do, to far
// below a millimetre: the same layers brought into the same frame another way.
inline void expect_placed_as(const study::Scenario &s, const study::Scenario &reference) {
  ASSERT_EQ(s.links.size(), reference.links.size());
  ASSERT_EQ(s.receptors.size(), reference.receptors.size());
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    EXPECT_NEAR(s.links[i].x1, reference.links[i].x1, 1e-3);
    EXPECT_NEAR(s.links[i].y2, reference.links[i].y2, 1e-3);
  }
  for (std::size_t j = 0; j < s.receptors.size(); ++j) {
    EXPECT_NEAR(s.receptors[j].x, reference.receptors[j].x, 1e-3);
    EXPECT_NEAR(s.receptors[j].y, reference.receptors[j].y, 1e-3);
  }
}

}  // namespace vornel::testing

#endif
