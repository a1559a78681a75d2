// Helpers for the study tests: scratch folders, small files, the fixtures.
#ifndef VORNEL_TESTS_STUDY_SUPPORT_H
#define VORNEL_TESTS_STUDY_SUPPORT_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace vornel::testing {

inline const std::filesystem::path data_dir = VORNEL_TEST_DATA;

// The rows of a simple CSV (no quoted separators), header first.
inline std::vector<std::vector<std::string>> read_csv(const std::filesystem::path &path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, ',');) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vornel::testing

#endif
