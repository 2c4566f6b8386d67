#ifndef ZORU_TILING_TILE_SPLITTER_H_
#define ZORU_TILING_TILE_SPLITTER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/oasis/oasis_write_option.h"
#include "model/cache_grid_param.h"
#include "model/shapes_grid_index.h"
#include "model/transformation.h"
#include "tiling/dde_option.h"
#include "tiling/tile_shapes_processor.h"

namespace zoru2 {

class Cell;
class CellShapesLoader;
class FrameLayout;
class Layout;
struct FrameInstance;
struct Instance;

// Cuts one or more layouts of one design into a grid of overlapping tiles
// and hands every tile to the option's callback as one OASIS image per input
// (a flat cell "_r<row>c<column>" holding every shape whose box meets the
// window, in top-cell coordinates, database unit of the first input).
// L is Layout (inputs read whole) or FrameLayout (shapes loaded on demand).
//
// Split runs on the caller's thread and starts the workers, which take tile
// indices from an atomic counter; all are joined before it returns. The
// inputs are shared, never changed (their lazily cached boxes are brought up
// to date before any worker starts) and must not change meanwhile.
template <typename L>
class TileSplitterTileBased {
 public:
  using InstanceT = std::conditional_t<std::is_same_v<L, FrameLayout>, FrameInstance, Instance>;
  using ShapesProcessor = TileShapesProcessor;

  TileSplitterTileBased(std::vector<std::shared_ptr<L>> layouts,
                        const oasis::OasisWriteOption& write_option, const DdeImplOption& option)
      : layouts_(std::move(layouts)), write_option_(write_option), option_(option) {}

  // True when the workers ran (also without tiles). False with an ERROR for
  // no input, no top cell, an empty input, a grid outside the 32-bit range,
  // a failed query count, or a worker that failed (exception); also false
  // without message when the first unit is not above 1e-9.
  bool Split();
  // Frame layouts: stores in each input's loader how often each cell will be
  // requested. False when an input has no loader. Layout: true.
  bool SetCellLoaderQueryCount();
  // The worker body.
  void Deal(std::atomic<uint64_t>& counter);

  // Fills the tile cell from one placed instance (see the walk). False when
  // a frame cell's shapes could not be loaded: the tile is then incomplete.
  static bool ProcessInst(CellShapesLoader* loader, const InstanceT& instance,
                          const TransformationVariant& outer, const Box<int>& window,
                          Cell& tile_cell);
  // The same, looking up large stores of Layout inputs in `indexes`.
  static bool ProcessInst(CellShapesLoader* loader, const InstanceT& instance,
                          const TransformationVariant& outer, const Box<int>& window,
                          Cell& tile_cell, const ShapesIndexMap* indexes);

  double dbu() const { return dbu_; }
  const CacheGridParam& grid_param() const { return grid_param_; }
  // Tiles handed to the callback so far.
  uint64_t delivered() const { return delivered_.load(); }
  // Some tile went out with an image left out (nullptr, 0).
  bool incomplete() const { return incomplete_.load(); }

 private:
  // The top cell's box with every cache the workers read refreshed; false
  // with an ERROR when there is no top cell or the box is empty.
  bool PrepareInput(L& layout, Box<int>& box);
  bool MakeGrid(const Box<int>& extent);
  // One tile image of one input; (nullptr, 0) when incomplete.
  std::pair<const char*, uint64_t> MakeImage(L& layout, uint32_t row, uint32_t column,
                                             const Box<int>& window,
                                             std::vector<std::unique_ptr<char[]>>& owned);

  std::vector<std::shared_ptr<L>> layouts_;
  double dbu_ = 0;
  CacheGridParam grid_param_;
  oasis::OasisWriteOption write_option_;
  DdeImplOption option_;
  std::atomic<uint64_t> delivered_{0};
  std::atomic<bool> worker_failed_{false};
  std::atomic<bool> incomplete_{false};
  // Indexes of the large stores of Layout inputs, built before the workers.
  ShapesIndexMap indexes_;
};

extern template class TileSplitterTileBased<Layout>;
extern template class TileSplitterTileBased<FrameLayout>;

}  // namespace zoru2

#endif  // ZORU_TILING_TILE_SPLITTER_H_
