#ifndef ZORU_MODEL_LAYOUT_UPDATE_H_
#define ZORU_MODEL_LAYOUT_UPDATE_H_

#include <memory>

#include "core/thread_pool.h"
#include "model/error_code.h"
#include "model/layout.h"

namespace zoru2 {

// Update flags, combinable.
inline constexpr unsigned short kUpdateBoundingBox = 1;
// kUpdateSpatialIndex (2, model/spatial_index.h): as 1, then rebuild indexes.
inline constexpr unsigned short kUpdateLayerTable = 4;
inline constexpr unsigned short kUpdateParents = 8;

// Cell counts above which the parent and layer passes use the pool.
inline constexpr size_t kParallelUpdateCells = 3000;

// Recomputes the layout's derived data in bulk, in this order:
//  8: adds every missing parent link from the instances (links are never
//     removed), checks that the instances form no cycle, and makes the first
//     cell in list order without parents the top cell;
//  4: adds every layer used by a cell to the layer table with an empty name
//     (existing names and entries stay);
//  1: refreshes the per-layer boxes; with 2 or more threads every cell's, and
//     the levels too (0 for a leaf, one more than the deepest child, 255 from
//     255 on); with one thread those of the cells below the top cell;
//  2: as 1, then rebuilds every cell's spatial indexes (automatic grid).
// Returns kSuccess; kFailure when flag 8 is given on a layout without cells,
// or when the instances form a cycle (an ERROR names a cell on it; boxes and
// indexes are then not touched, as their walks would not end); kNoTopCell
// when flag 8 finds no parentless cell, or, without flag 8, when the layout
// has no top cell (nothing else is done then). An exception inside a pass
// (allocation failure) is logged as an ERROR and gives kFailure after every
// task has finished.
//
// The parent and layer passes run on a pool above 3000 cells, the box and
// index passes whenever the layout's thread count is 2 or more; one pool is
// created on first need and destroyed before the call returns. Nothing else
// may use the layout during the call.
ErrorCode UpdateLayout(Layout& layout, unsigned short flags);

// The box pass alone (flag 1), sharing the pool holder of a caller: creates
// the pool when it is empty and the layout's thread count is 2 or more.
// kFailure (with an ERROR) when the instances form a cycle.
ErrorCode UpdateLayoutBoundingBox(Layout& layout, std::unique_ptr<ThreadPool>& pool);

// The index pass alone (flag 2 without the box pass of UpdateLayout). With 2
// or more threads it creates the pool when the holder is empty and refreshes
// every cell's boxes first, so that no task refreshes a cache another task
// reads. kFailure (with an ERROR) when the instances form a cycle.
ErrorCode UpdateLayoutSpatialIndex(Layout& layout, std::unique_ptr<ThreadPool>& pool);

// The two forms of the layer-table pass. Only missing layers are added, each
// with an empty name. The multi-threaded form gives each of `threads` tasks a
// run of consecutive cells and merges their layer sets on the calling thread
// in task order.
void SingleThreadUpdateLayer(const Layout::CellList& cells, Layout::LayerTable& layer_table);
void MultiThreadUpdateLayer(const Layout::CellList& cells, std::unique_ptr<ThreadPool>& pool,
                            unsigned int threads, Layout::LayerTable& layer_table);

}  // namespace zoru2

#endif  // ZORU_MODEL_LAYOUT_UPDATE_H_
