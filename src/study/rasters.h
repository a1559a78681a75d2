// Rasters of a study's grids: a Cloud-Optimised GeoTIFF with one band per
// layer, and a NetCDF file following the CF conventions with one variable
// per stack of layers.  Both are in the grid's own system, with cells
// centred on the receptors, north up.
#ifndef VORNEL_STUDY_RASTERS_H
#define VORNEL_STUDY_RASTERS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vornel/study/study.h"

namespace vornel::study {

// One layer: its name, what it is, and its value at a receptor of the study
// (ug/m3, background included; NaN where the receptor has none).
struct RasterLayer {
  std::string name;       // "max", "p98_daily", "bearing 90"
  std::string long_name;  // "highest total over 36 conditions"
  std::function<double(std::size_t receptor)> value;
};

// Layers along one dimension of the NetCDF file: "statistic" or "condition".
struct RasterStack {
  std::string dimension;
  std::string variable;   // the NetCDF variable: "total", "total_by_condition"
  std::string long_name;  // of the variable
  std::vector<RasterLayer> layers;
};

// grid.tif and grid.nc (grid_2.tif, ... for later grids) in the output
// folder, as the scenario's [output] rasters asks, for write_staged().  The
// scenario must outlive the files.
std::vector<StagedFile> staged_rasters(const Scenario &scenario, std::vector<RasterStack> stacks);

// Lines for run.txt: each grid's rasters, their cells and system.
std::vector<std::string> raster_notes(const Scenario &scenario);

// The side of the GeoTIFF's square tiles, in cells: a multiple of 16, at
// most 512 and no larger than the grid needs, and small enough that a tile
// of every band (which the writer holds at once) stays within 64 MB.
std::size_t cog_tile(const ReceptorGrid &grid, std::size_t bands);

// The file name of a grid's raster of one format, without the folder.
std::string raster_name(std::size_t grid, RasterFormat format);

}  // namespace vornel::study

#endif
