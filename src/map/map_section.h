// The [map] section of a scenario file and the checks of a map's options.
#ifndef VORNEL_MAP_MAP_SECTION_H
#define VORNEL_MAP_MAP_SECTION_H

#include <filesystem>
#include <optional>
#include <vector>

#include "vornel/map/map.h"

namespace vornel::map {

// Checks the options against the scenario and the file's name: the format
// comes from the extension, .png or .svg.
std::vector<Problem> check_map_options(const study::Scenario &scenario, const MapOptions &options,
                                       const std::filesystem::path &file);

// The keys of a scenario's [map] section: file, width, height, statistic,
// levels (a list, or "log"), title.
struct MapSection {
  std::optional<MapRequest> request;
  std::vector<Problem> errors;
};
MapSection read_map_section(const study::MapSource &source);

}  // namespace vornel::map

#endif
