// Selection of the cells to write: all cells, by layers, or per region with
// region clones built on worker threads.

#include "model/cell_filter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/log.h"
#include "model/cell.h"
#include "model/layer_presence.h"
#include "model/layout.h"
#include "model/placement_builder.h"

namespace zoru2 {

namespace {

using LayerSet = CellFilter::LayerSet;
using RegionSelection = CellFilter::RegionSelection;

// True when the cell has no instances and every shape store in its map is empty; used to drop a
// clone or a region top cell that would write nothing.
bool HoldsNothing(const Cell& cell) {
  if (!cell.GetInstances().empty()) return false;
  for (const auto& entry : cell.GetShapeMap())
    if (!entry.second.IsEmpty()) return false;
  return true;
}

// Marks that the new cell is about to get an instance, as every appended
// instance does; the new cell has no parents, so nothing else is touched.
void AppendIdentityInstance(Cell& to, Cell* child) {
  to.SetDirty();
  to.ClearMaxLevel();
  // The placement is built from a zero offset, so each clone or the layout top sits in the region
  // top cell at its own coordinates.
  to.GetInstancesForWrite().emplace_back(
      child, PlacementBuilder(SimpleTransformation{0, 0}).GetPlacement());
}

// Refreshes, on the calling thread, every lazily cached value that the
// region workers read below the top cell: layer lists, per-layer cell boxes,
// store boxes, polygon boxes and path outlines. Afterwards the workers'
// queries find them current and write nothing shared.
void RefreshCachesForWorkers(const Cell& top) {
  // Only the side effect matters: each layer's box of the top cell is computed and cached, and the
  // returned boxes are discarded.
  for (const Layer& layer : top.LayersIncludeChildren()) top.GetOrCalculateBoundingBox(layer);
  std::vector<Cell*> cells = top.GetDescendantCells();
  // GetDescendantCells leaves the top cell out, so it is added here for its own shape stores.
  cells.push_back(const_cast<Cell*>(&top));
  for (const Cell* cell : cells) {
    for (const auto& entry : cell->GetShapeMap()) {
      const Shapes& shapes = entry.second;
      shapes.BoundingBox();
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) p.BoundingBox();
      for (const Path<int>& p : shapes.Raw<Path<int>>()) {
        // A path's outline is built before its box is cached, because the workers read both.
        p.UpdatePolygon();
        p.polygon_.BoundingBox();
      }
      for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) r.shape.BoundingBox();
    }
  }
}

// Runs body(i) for every region index, on `workers` threads (0 or 1: on the
// calling thread, in order). Indexes are handed out by one atomic counter.
// A failing region stops the hand-out; every thread is joined and the first
// exception is raised again.
template <typename Body>
void ForEachRegion(int32_t n, int32_t workers, Body&& body) {
  // With fewer than two workers no thread starts, and an exception from body leaves this function
  // directly.
  if (workers < 2) {
    for (int32_t i = 0; i < n; ++i) body(i);
    return;
  }
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::exception_ptr first;
  auto loop = [&]() {
    try {
      while (!stop.load()) {
        // fetch_add hands each index to exactly one thread; a thread stops once the counter
        // reaches n.
        const int32_t i = next.fetch_add(1);
        if (i >= n) break;
        body(i);
      }
    } catch (...) {
      // stop only keeps threads from taking new indexes; regions already running finish before the
      // join.
      stop.store(true);
      std::lock_guard<std::mutex> lock(error_mutex);
      // Only the first exception is kept; later ones from other threads are dropped.
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread, Allocator<std::thread>> threads;
  threads.reserve(static_cast<size_t>(workers));
  // If starting a thread throws, the running threads are stopped and joined before the error
  // propagates, because a joinable std::thread being destroyed ends the program.
  try {
    for (int32_t w = 0; w < workers; ++w) threads.emplace_back(loop);
  } catch (...) {
    stop.store(true);
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  if (first) std::rethrow_exception(first);
}

// Builds the result from the slots in region order. A slot with a clone gets an instance of that
// clone, a slot holding only layout cells gets an instance of the layout top, and an empty slot
// gets nothing. Layout cells pass through a set, so each appears once. The region top is pushed
// after all clones, so ReleaseClones destroys it first.
CellFilter::FilterResult AssembleRegions(Layout& layout, std::vector<RegionSelection>& slots) {
  CellFilter::FilterResult result;
  const int32_t n = static_cast<int32_t>(slots.size());
  result.clones.reserve(slots.size() + 1);
  auto top =
      std::make_unique<Cell>(CellFilter::GetNewCellName(layout.TopCell()->GetName(), layout, n));
  top->SetDirty();
  top->ClearMaxLevel();
  std::unordered_set<Cell*, std::hash<Cell*>, std::equal_to<Cell*>, Allocator<Cell*>> cells;
  for (RegionSelection& slot : slots) {
    if (slot.clone != nullptr) {
      AppendIdentityInstance(*top, slot.clone.get());
      result.clones.push_back(std::move(slot.clone));
    } else if (!slot.cells.empty()) {
      AppendIdentityInstance(*top, layout.TopCell());
    } else {
      continue;
    }
    cells.insert(slot.cells.begin(), slot.cells.end());
  }
  if (!HoldsNothing(*top)) result.clones.push_back(std::move(top));
  result.cells.assign(cells.begin(), cells.end());
  return result;
}

CellFilter::FilterResult SelectByRegions(Layout& layout, const LayerSet& layers,
                                         const std::vector<Box<int>>& regions, bool clip,
                                         unsigned thread_count, unsigned compress_mode) {
  if (layout.TopCell() == nullptr) return {};
  // Region counts above INT32_MAX are cut to that value.
  const int32_t n = static_cast<int32_t>(std::min<size_t>(regions.size(), INT32_MAX));
  std::vector<RegionSelection> slots(static_cast<size_t>(n));
  // The worker count is the smaller of the region count and thread_count; for example 3 regions
  // with 8 threads give 3 workers.
  const int32_t workers =
      static_cast<int32_t>(std::min<int64_t>(n, std::min<unsigned>(thread_count, INT32_MAX)));
  // Caches are refreshed only when threads will run, so the workers read them without writing
  // shared state.
  if (workers >= 2) RefreshCachesForWorkers(*layout.TopCell());
  ForEachRegion(n, workers, [&](int32_t i) {
    // Each region gets its own filter carrying its index, so clone names differ. Each slot is
    // written by its index only, so no two threads share a slot.
    const CellFilter filter{&layout, &layers, &regions[static_cast<size_t>(i)], clip, i};
    RegionSelection selection = filter.GetCellsToWrite();
    // Compression runs on the worker, before the clone is moved into its slot.
    if (selection.clone != nullptr) selection.clone->Compress(compress_mode);
    slots[static_cast<size_t>(i)] = std::move(selection);
  });
  return AssembleRegions(layout, slots);
}

}  // namespace

// The union of the cell's per-layer boxes over the layers present at or below it; when no layer is
// present the default box is returned.
Box<int> SelectedLayersBox(const Cell& cell, const LayerSet& layers) {
  Box<int> box;
  for (const Layer& layer : layers) {
    LayerPresence presence(layer);
    if (presence.InCellOrBelow(cell)) BoxUnion(box, cell.GetOrCalculateBoundingBox(layer));
  }
  return box;
}

CellFilter::FilterResult CellFilter::GetCellsToWrite(Layout& layout, const LayerSet& layers,
                                                     const std::vector<Box<int>>& regions,
                                                     bool clip, unsigned thread_count,
                                                     unsigned compress_mode) {
  try {
    // Without regions the filter runs with an invalid region and no clipping, and only its layout
    // cells are returned.
    if (regions.empty()) {
      const Box<int> no_region;
      const CellFilter filter{&layout, &layers, &no_region, false, 0};
      FilterResult result;
      result.cells = filter.GetCellsToWrite().cells;
      return result;
    }
    return SelectByRegions(layout, layers, regions, clip, thread_count, compress_mode);
  } catch (const std::exception& e) {
    LogError("Cannot select the cells to write: ", e.what());
    FilterResult failed;
    failed.failed = true;
    return failed;
  }
}

CellFilter::FilterResult CellFilter::GetCellsToWrite(Layout& layout,
                                                     const std::unordered_set<Layer>& layers,
                                                     const std::vector<Box<int>>& regions,
                                                     bool clip, unsigned thread_count,
                                                     unsigned compress_mode) {
  LayerSet own;
  try {
    // Copying into the allocator's set can itself throw, so it gets the same error handling before
    // delegating.
    own.insert(layers.begin(), layers.end());
  } catch (const std::exception& e) {
    LogError("Cannot select the cells to write: ", e.what());
    FilterResult failed;
    failed.failed = true;
    return failed;
  }
  return GetCellsToWrite(layout, own, regions, clip, thread_count, compress_mode);
}

RegionSelection CellFilter::GetCellsToWrite() const {
  // A null or invalid region falls back to selection by layers, or to every cell.
  if (region_ != nullptr && region_->IsValid()) return GetCellsToWriteByLayersAndRegion();
  RegionSelection selection;
  if (!layers_->empty()) {
    selection.cells = GetCellsToWriteByLayers(*layers_, layout_->TopCell());
  } else {
    for (Cell* cell : layout_->GetAllCells()) selection.cells.push_back(cell);
  }
  return selection;
}

CellFilter::CellVector CellFilter::GetCellsToWriteByLayers(const LayerSet& layers,
                                                           Cell* cell) const {
  CellVector kept;
  if (cell == nullptr) return kept;
  std::vector<Cell*> candidates = cell->GetDescendantCells();
  // The start cell is added only when it is the layout top; a clone travels in the clone slot
  // instead of in cells.
  if (cell == layout_->TopCell()) candidates.push_back(cell);
  for (Cell* candidate : candidates) {
    const std::vector<Layer> used = candidate->LayersIncludeChildren();
    // A cell with no layers in its sub-hierarchy is never kept, even when the layer set is empty.
    if (used.empty()) continue;
    const bool selected =
        layers.empty() ||
        std::any_of(used.begin(), used.end(), [&](const Layer& l) { return layers.count(l) != 0; });
    if (selected) kept.push_back(candidate);
  }
  return kept;
}

RegionSelection CellFilter::GetCellsToWriteByLayersAndRegion() const {
  Cell* top = layout_->TopCell();
  if (top == nullptr) return {};
  LayerSet selected;
  // Only layers present in the hierarchy are kept, so a requested layer that the design lacks
  // selects nothing.
  for (const Layer& layer : top->LayersIncludeChildren())
    if (layers_->empty() || layers_->count(layer) != 0) selected.insert(layer);
  if (selected.empty()) return {};
  const Box<int> box = SelectedLayersBox(*top, selected);
  const Box<int>& region = *region_;
  // There are three outcomes: the region misses the selected design (empty), covers it (the
  // layout's own cells and no clone), or cuts it (a clone).
  if (!region.Meets(box)) return {};
  RegionSelection selection;
  if (region.Contains(box)) {
    selection.cells = GetCellsToWriteByLayers(selected, top);
    return selection;
  }
  auto clone = std::make_unique<Cell>(GetNewCellName(top->GetName(), *layout_, index_));
  CloneCell(*top, SimpleTransformation{0, 0}, selected, *clone);
  // A clone that comes out empty is discarded, so a region that covers only empty space yields an
  // empty selection.
  if (HoldsNothing(*clone)) return {};
  selection.cells = GetCellsToWriteByLayers(selected, clone.get());
  selection.clone = std::move(clone);
  return selection;
}

std::string CellFilter::GetNewCellName(const std::string& base, Layout& layout, long index) {
  std::string name(base);
  name.push_back('_');
  name.append(std::to_string(index));
  while (layout.GetOrCreateCell(name, false) != nullptr) {
    ++index;
    name.push_back('_');
    name.append(std::to_string(index));
  }
  return name;
}

}  // namespace zoru2
