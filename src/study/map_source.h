// The [map] section of a scenario as load_scenario() parsed it, kept for the
// map layer, which reads its keys with the study's Section reader: the file
// is parsed once, by one reader.
#ifndef VORNEL_STUDY_MAP_SOURCE_H
#define VORNEL_STUDY_MAP_SOURCE_H

#include <filesystem>
#include <memory>
#include <string>

#include <toml++/toml.h>

namespace vornel::study {

struct MapSource {
  std::string file;              // the scenario file as the user named it
  std::filesystem::path folder;  // the scenario's folder
  // The parsed file, kept whole: a copied table would lose its lines.
  std::shared_ptr<const toml::table> document;
  const toml::table *table = nullptr;  // the [map] section, within `document`
};

}  // namespace vornel::study

#endif
