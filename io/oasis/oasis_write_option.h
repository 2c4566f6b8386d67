#ifndef ZORU_IO_OASIS_OASIS_WRITE_OPTION_H_
#define ZORU_IO_OASIS_OASIS_WRITE_OPTION_H_

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "model/box.h"
#include "model/layer.h"

namespace zoru2::oasis {

// How oasis::Write writes a layout. A plain value; a moved-from option keeps
// an empty layer set and region list.
struct OasisWriteOption {
  // Size of one grid step of the written file, in micrometres like the
  // layout's database unit (the START unit is its inverse). 0 writes in the
  // layout's own unit; a unit coarser than the layout's rounds coordinates to
  // the coarser grid.
  double user_unit = 0;
  // Repetition detection handed to Cell::Compress and to the cell filter
  // (boxes: 0 none, 1 vectors, 2+ arrays then vectors; polygons from 3).
  uint32_t compress_mode = 0;
  // CELL and PLACEMENT records name cells by string; no PROPNAME and no
  // TEXTSTRING table, texts carry their strings.
  bool write_cell_by_name = false;
  // Each cell's records and the CELLNAME, TEXTSTRING and LAYERNAME tables go
  // into compressed blocks (each kept raw when compression saves under 5
  // bytes).
  bool use_cblock = true;
  // Layers to write; empty writes every layer.
  std::unordered_set<Layer> layers;
  // Regions (top-cell coordinates) to keep; the cells meeting them are cloned
  // and cut by the cell filter. Every region must have min < max on both axes.
  std::vector<Box<int>> regions;
  // The cell filter's clip flag: shapes crossing a region border are cut at
  // it (boxes exactly; polygons and paths by the sweep kernels, a cut path
  // written as the boxes and polygons of its outline; any-angle pieces are
  // snap-rounded to the grid), and shapes that only touch it are dropped.
  bool filter_flag = false;
  // Threads of the cell filter and of the cell encoding; 0 and 1 write on the
  // calling thread.
  uint32_t thread_count = 1;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_WRITE_OPTION_H_
