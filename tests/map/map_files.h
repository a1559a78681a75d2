// Helpers for the map tests: a scratch folder per test, and the sizes that
// PNG and SVG files declare.
#ifndef VORNEL_TESTS_MAP_FILES_H
#define VORNEL_TESTS_MAP_FILES_H

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vornel::map {

namespace fs = std::filesystem;

class MapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vornel-map-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Width and height from a PNG's signature and IHDR chunk; {0, 0} if it is none.
inline std::pair<uint32_t, uint32_t> png_size(const std::string &bytes) {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be = [&](std::size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
  };
  return {be(16), be(20)};
}

// Width and height attributes of the svg element; {-1, -1} if absent.
inline std::pair<int, int> svg_size(const std::string &text) {
  std::smatch tag, w, h;
  if (!std::regex_search(text, tag, std::regex("<svg[^>]*>"))) return {-1, -1};
  const std::string t = tag.str();
  if (!std::regex_search(t, w, std::regex("width=\"([0-9]+)(px)?\"")) ||
      !std::regex_search(t, h, std::regex("height=\"([0-9]+)(px)?\"")))
    return {-1, -1};
  return {std::stoi(w[1]), std::stoi(h[1])};
}

}  // namespace vornel::map

#endif
