#ifndef ZORU_MODEL_DENSITY_OPTION_H_
#define ZORU_MODEL_DENSITY_OPTION_H_

#include <cstdint>
#include <vector>

#include "model/box.h"
#include "model/layer.h"
#include "model/polygon.h"

namespace zoru2 {

// What Layout::Density measures. Coordinates in database units of the top
// cell.
struct DensityOption {
  // The layers measured, each on its own, in this order in the output.
  std::vector<Layer> layers;
  // 0: windows of a grid over region; 1: one value per polygon.
  uint8_t mode = 0;
  // Mode 0: the area cut into windows (low below high on both axes).
  Box<int> region;
  // Mode 0: the window size, both above 0; the last column and row of
  // windows end at the region's edge.
  int32_t window_width = 0;
  int32_t window_height = 0;
  // Mode 1: the measured areas, either orientation; not empty.
  std::vector<Polygon<int>> polygons;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_DENSITY_OPTION_H_
