// A map drawn on its own, outside a run's outputs.
#ifndef VORNEL_MAP_RENDER_MAP_H
#define VORNEL_MAP_RENDER_MAP_H

#include <filesystem>
#include <vector>

#include "vornel/map/map.h"

namespace vornel::map {

// Draws the map into `file`, written beside it under a temporary name and
// renamed into place once complete; on failure nothing is left behind.
// The file's folder is created when missing.
std::vector<Problem> render_map(const study::Scenario &scenario, const MapValues &values,
                                const MapOptions &options, const std::filesystem::path &file);

}  // namespace vornel::map

#endif
