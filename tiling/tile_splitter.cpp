// The tile splitter: grid, workers, tile filling and tile images.

#include "tiling/tile_splitter.h"

#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "core/log.h"
#include "io/oasis/cell_shapes_loader.h"
#include "io/oasis/frame_layout.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/tile_walk.h"

namespace zoru2 {

namespace {

// round(v) with halves away from zero, saturated onto [0, 2^32 - 1]; NaN
// and negative values give 0.
uint32_t ToGridUnits(double v) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  // Values at or above 2^32 - 1 saturate instead of going through an out-of-range conversion, so
  // 5e9 gives UINT32_MAX.
  if (r >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(r);
}

// Ceiling division: an extent of 1000 with step 300 gives (1000 + 299) / 300 = 4 steps; a step of
// 0 gives 0, so that axis has no tiles.
uint64_t CountSteps(int64_t extent, uint32_t step) {
  if (step == 0) return 0;
  return (static_cast<uint64_t>(extent) + step - 1) / step;
}

// For each layer store of one cell, the grid index registered under that store's address is used
// when there is one, so only its candidate entries are tested; otherwise every shape of the store
// is scanned by kind.
template <typename Map>
void ProcessCellShapes(const Map& map, const TransformationVariant& c, const Box<int>& window,
                       Cell& tile_cell, const ShapesIndexMap* indexes) {
  std::vector<ShapesGridIndex::Entry> candidates;
  for (const auto& [layer, shapes] : map) {
    TileShapesProcessor processor(shapes, layer, window, tile_cell);
    const ShapesGridIndex* index = nullptr;
    if (indexes != nullptr) {
      auto it = indexes->find(&shapes);
      if (it != indexes->end()) index = it->second.get();
    }
    if (index != nullptr) {
      index->Candidates(window, c, candidates);
      // std::visit hands the processor the concrete SimpleTransformation or Transformation held in
      // c, so its templated rules are chosen at compile time.
      std::visit([&](const auto& t) { processor.ProcessCandidates(t, candidates); }, c);
    } else {
      std::visit([&processor](const auto& t) { processor.ProcessAll(t); }, c);
    }
  }
}

}  // namespace

template <typename L>
bool TileSplitterTileBased<L>::ProcessInst(CellShapesLoader* loader, const InstanceT& instance,
                                           const TransformationVariant& outer,
                                           const Box<int>& window, Cell& tile_cell) {
  return ProcessInst(loader, instance, outer, window, tile_cell, nullptr);
}

// complete only turns false when a frame cell's shapes fail to load; narrow never shrinks the
// window, it passes w through unchanged and reports whether the instance box strictly meets it.
template <typename L>
bool TileSplitterTileBased<L>::ProcessInst(CellShapesLoader* loader, const InstanceT& instance,
                                           const TransformationVariant& outer,
                                           const Box<int>& window, Cell& tile_cell,
                                           const ShapesIndexMap* indexes) {
  bool complete = true;
  auto narrow = [](const Box<int>& w, const Box<int>& box, Box<int>& inner) {
    inner = w;
    return StrictlyMeets(w, box);
  };
  auto visit = [&](const auto& cell, const TransformationVariant& c, const Box<int>& w) {
    if constexpr (std::is_same_v<L, FrameLayout>) {
      // A frame layout without a loader copies nothing, and the visit still counts as a success.
      if (loader == nullptr) return true;
      bool failed = false;
      std::shared_ptr<const ShapesIndexMap> loaded_indexes;
      // A failed query marks the tile incomplete, but any shapes that were returned are still
      // copied, using the indexes loaded with them.
      CellShapesLoader::ShapesPtr shapes =
          loader->QueryCellShapes(cell.name, failed, loaded_indexes);
      if (failed) complete = false;
      if (shapes != nullptr) ProcessCellShapes(*shapes, c, w, tile_cell, loaded_indexes.get());
    } else {
      // Layout inputs use the cell's own shape map and the indexes that PrepareInput built.
      ProcessCellShapes(cell.GetShapeMap(), c, w, tile_cell, indexes);
    }
    return true;
  };
  tile_walk::Walk(instance, outer, window, narrow, visit);
  return complete;
}

template <typename L>
bool TileSplitterTileBased<L>::PrepareInput(L& layout, Box<int>& box) {
  if constexpr (std::is_same_v<L, FrameLayout>) {
    const FrameCell* top = layout.TopCell();
    if (top == nullptr) {
      LogError("TopCell is null in layout.");
      return false;
    }
    // A frame input takes the top cell's stored box as it is; there is no cache to refresh.
    box = top->bounding_box;
  } else {
    Cell* top = layout.TopCell();
    if (top == nullptr) {
      LogError("TopCell is null in layout.");
      return false;
    }
    // The workers read the boxes and layer lists of every cell below the
    // top through Instance::GetBoundingBox; compute them all here, once.
    std::vector<Cell*> cells = top->GetDescendantCells();
    cells.push_back(top);
    for (Cell* cell : cells) {
      cell->GetBoundingBox();
      // Large stores are indexed so that a tile does not scan them whole.
      for (const auto& [layer, shapes] : cell->GetShapeMap()) {
        // Indexes are keyed by the store's address, so a store reached twice gets only one index.
        if (indexes_.count(&shapes) == 0 && ShapesGridIndex::Worthwhile(shapes))
          indexes_[&shapes] = std::make_unique<ShapesGridIndex>(shapes);
      }
    }
    // The extent starts as an empty box and is the union of the top cell's boxes over every layer
    // used by the top cell or its children.
    box = Box<int>();
    for (const Layer& layer : top->LayersIncludeChildren())
      BoxUnion(box, top->GetOrCalculateBoundingBox(layer));
  }
  if (!box.IsValid()) {
    LogError("found empty layout when excute split.");
    return false;
  }
  return true;
}

// Worked example: tile_width 10 with dbu 0.001 gives step 10000, and halo 0.5 gives 500, so each
// window is 10000 + 2 * 500 = 11000 wide; an extent 25000 wide gives 3 columns.
template <typename L>
bool TileSplitterTileBased<L>::MakeGrid(const Box<int>& extent) {
  CacheGridParam g;
  g.step_x = ToGridUnits(option_.tile_width / dbu_);
  g.step_y = ToGridUnits(option_.tile_height / dbu_);
  const uint64_t halo = ToGridUnits(option_.halo / dbu_);
  const uint64_t width = uint64_t{g.step_x} + 2 * halo;
  const uint64_t height = uint64_t{g.step_y} + 2 * halo;
  g.origin_x = extent.low.x;
  g.origin_y = extent.low.y;
  const uint64_t columns = CountSteps(extent.Width(), g.step_x);
  const uint64_t rows = CountSteps(extent.Height(), g.step_y);
  // Every window must be a 32-bit box and every tile index a 32-bit number.
  const bool fits =
      rows * columns < (uint64_t{1} << 32) && width <= UINT32_MAX && height <= UINT32_MAX &&
      (columns == 0 ||
       int64_t{g.origin_x} + int64_t(columns - 1) * g.step_x + int64_t(width) <= INT32_MAX) &&
      (rows == 0 ||
       int64_t{g.origin_y} + int64_t(rows - 1) * g.step_y + int64_t(height) <= INT32_MAX);
  if (!fits) {
    LogError("The tile grid of ", rows, " x ", columns,
             " tiles does not fit the 32-bit coordinate range when excute split.");
    return false;
  }
  g.width = static_cast<uint32_t>(width);
  g.height = static_cast<uint32_t>(height);
  g.rows = static_cast<uint32_t>(rows);
  g.columns = static_cast<uint32_t>(columns);
  // grid_param_ is only replaced once the whole grid is known to fit.
  grid_param_ = g;
  return true;
}

template <typename L>
bool TileSplitterTileBased<L>::SetCellLoaderQueryCount() {
  if constexpr (std::is_same_v<L, FrameLayout>) {
    for (const std::shared_ptr<FrameLayout>& layout : layouts_) {
      const std::shared_ptr<CellShapesLoader>& loader = layout->GetCellShapesLoader();
      if (loader == nullptr) return false;
      CellShapesLoader::CountTable counts;
      // Starting from an identity copy of the top cell, StatRefCount counts, over the grid, how
      // often each cell will be requested; the counts reach the loader before any worker starts.
      const FrameInstance top(layout->TopCell(), tile_walk::SingleCopy(SimpleTransformation()));
      CellShapesLoader::StatRefCount(top, SimpleTransformation(), grid_param_, counts);
      loader->SetQueryCountInfo(counts);
    }
  }
  return true;
}

template <typename L>
bool TileSplitterTileBased<L>::Split() {
  if (layouts_.empty()) {
    LogError("no input layouts when excute split.");
    return false;
  }
  dbu_ = layouts_.front()->GetDatabaseUnit();
  // The first input's unit is used for every input's grid; the units of later inputs are not
  // compared with it.
  if (!(dbu_ > 1e-9)) return false;
  Box<int> extent;
  for (const std::shared_ptr<L>& layout : layouts_) {
    Box<int> box;
    // PrepareInput logs its own errors, so only a null layout is logged here.
    if (layout == nullptr || !PrepareInput(*layout, box)) {
      if (layout == nullptr) LogError("TopCell is null in layout.");
      return false;
    }
    // All inputs share one grid over the union of their boxes.
    BoxUnion(extent, box);
  }
  if (!MakeGrid(extent)) return false;
  // A plain if is used because SetCellLoaderQueryCount compiles for both kinds and simply returns
  // true for Layout.
  if (std::is_same_v<L, FrameLayout> && !SetCellLoaderQueryCount()) {
    LogError("set cell shapes loader query count failed when excute split.");
    return false;
  }
  const int32_t n = option_.thread_count <= 0 ? 1 : option_.thread_count;
  std::atomic<uint64_t> counter{0};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(n));
  try {
    for (int32_t i = 0; i < n; ++i) workers.emplace_back([this, &counter] { Deal(counter); });
  } catch (const std::exception& e) {
    // Threads that did start finish the tiles; the run still fails.
    LogError("Cannot start a tile worker: ", e.what());
    worker_failed_ = true;
  }
  // Every started thread is joined even after a failed start, because destroying a joinable
  // std::thread would terminate the program.
  for (std::thread& t : workers) t.join();
  return !worker_failed_.load();
}

// A fresh one-cell Layout is built for each tile and input, filled through the walk, and written
// as OASIS into memory; its bytes are copied into a buffer held by owned, so the returned pointer
// lives only as long as owned.
template <typename L>
std::pair<const char*, uint64_t> TileSplitterTileBased<L>::MakeImage(
    L& layout, uint32_t row, uint32_t column, const Box<int>& window,
    std::vector<std::unique_ptr<char[]>>& owned) {
  const std::string name = CacheGridParam::TileName(row, column);
  Layout tile;
  tile.SetDatabaseUnit(dbu_);
  Cell* tile_cell = tile.GetOrCreateCell(name, true);
  CellShapesLoader* loader = nullptr;
  if constexpr (std::is_same_v<L, FrameLayout>) loader = layout.GetCellShapesLoader().get();
  const InstanceT top(layout.TopCell(), tile_walk::SingleCopy(SimpleTransformation()));
  // indexes_ is passed for both kinds of input; the frame visit ignores it.
  if (!ProcessInst(loader, top, SimpleTransformation(), window, *tile_cell, &indexes_)) {
    LogError("Some cells of tile ", name, " could not be loaded; its image is left out.");
    return {nullptr, 0};
  }
  std::stringstream out;
  if (!oasis::Write(&tile, out, write_option_)) {
    LogError("Write tile layout failed. tile cell name is ", name);
    return {nullptr, 0};
  }
  const std::string bytes = out.str();
  owned.push_back(std::make_unique<char[]>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), owned.back().get());
  return {owned.back().get(), bytes.size()};
}

template <typename L>
void TileSplitterTileBased<L>::Deal(std::atomic<uint64_t>& counter) {
  // Tile indices are row-major: with 3 columns, index 7 is row 2, column 1. fetch_add hands out
  // each index once, and a worker stops when the indices run out or any worker has failed.
  const uint64_t total = grid_param_.TileCount();
  try {
    while (!worker_failed_.load()) {
      const uint64_t i = counter.fetch_add(1);
      if (i >= total) return;
      const uint32_t row = static_cast<uint32_t>(i / grid_param_.columns);
      const uint32_t column = static_cast<uint32_t>(i % grid_param_.columns);
      TileOasData data;
      data.window = grid_param_.Window(row, column);
      std::vector<std::unique_ptr<char[]>> owned;
      for (const std::shared_ptr<L>& layout : layouts_) {
        data.oas_buffers.push_back(MakeImage(*layout, row, column, data.window, owned));
        // A left-out image marks the run incomplete, but the tile is still delivered, with
        // (nullptr, 0) in that input's slot.
        if (data.oas_buffers.back().first == nullptr) incomplete_ = true;
      }
      // Several workers may call the callback at the same time; the buffers in owned are freed
      // when this iteration ends, so their contents must be copied during the call.
      option_.tile_callback(option_.user_data, &data);
      // A tile counts as delivered only after the callback returns; a callback that throws ends
      // the worker without counting its tile.
      delivered_.fetch_add(1);
    }
  } catch (const std::exception& e) {
    LogError("A tile worker failed: ", e.what());
    worker_failed_ = true;
  } catch (...) {
    LogError("A tile worker failed.");
    worker_failed_ = true;
  }
}

template class TileSplitterTileBased<Layout>;
template class TileSplitterTileBased<FrameLayout>;

}  // namespace zoru2
