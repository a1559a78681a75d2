// GIS fixtures made at test time with GDAL's ogr2ogr, for the study tests.
#ifndef VORNEL_TESTS_GDAL_SUPPORT_H
#define VORNEL_TESTS_GDAL_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>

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

}  // namespace vornel::testing

#endif
