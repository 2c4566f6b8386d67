#include "model/cell_index.h"

#include <algorithm>
#include <variant>

#include "core/vector_reserve.h"
#include "model/cell.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2 {
namespace {

// Elements from which a collection with a runner is split into tasks.
constexpr size_t kParallelCollectElements = 100000;

// Sorts an unsorted offset list by x, then y, so that copy queries find the
// x run by binary search.
void SortVectorRepetition(Repetition& repetition) {
  auto* info = std::get_if<OrdinaryVectorInfo>(&repetition.info_);
  if (info != nullptr && info->offsets != nullptr && !info->sorted) info->Sort();
}

// The offsets are sorted in place: the store is not const (the cell is not),
// and the copies stay the same set, so no dirty bit changes.
void SortVectorRepetitions(const Shapes& shapes) {
  for (const auto& rep : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    SortVectorRepetition(const_cast<Repetition&>(rep.repetition));
  }
  for (const auto& rep : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    SortVectorRepetition(const_cast<Repetition&>(rep.repetition));
  }
}

// Writes the elements of v from out[at] on; with tasks, large vectors are
// written by several of them.
template <typename Vector>
void Collect(const Vector& v, ElementType type, ElementVector& out, size_t at,
             std::vector<std::function<void()>>* tasks) {
  constexpr size_t kChunk = 65536;
  for (size_t begin = 0; begin < v.size(); begin += kChunk) {
    const size_t end = std::min(v.size(), begin + kChunk);
    auto write = [&v, type, &out, at, begin, end] {
      for (size_t i = begin; i < end; ++i) out[at + i] = Element(type, &v[i]);
    };
    if (tasks != nullptr) {
      tasks->emplace_back(write);
    } else {
      write();
    }
  }
}

// Whether the layer occurs in the cell or below, refreshing nothing.
bool LayerPresent(const Cell& cell, const Layer& layer, const std::vector<Layer>& fresh_layers) {
  if (cell.GetDirtyFlag() & kLayerListDirty) {
    return cell.GetShapeMap().count(layer) != 0 || IsLayerInChildren(cell, layer);
  }
  return std::binary_search(fresh_layers.begin(), fresh_layers.end(), layer);
}

void CreateEntries(const Cell& cell, const std::vector<Layer>& layers) {
  Cell::CacheMap& caches = cell.GetCacheMap();
  for (const Layer& layer : layers) {
    if (caches.find(layer) == caches.end()) caches.emplace(layer, Cell::CellCache());
  }
}

// Builds the index of one layer, or returns null when the layer keeps what it
// has (nothing to index, or a grid of one node).
std::unique_ptr<SpatialIndex> BuildLayerIndex(Cell& cell, const Layer& layer,
                                              const SpatialIndexOption& option,
                                              const TaskRunner* runner) {
  const auto shapes = cell.GetShapeMap().find(layer);
  if (shapes != cell.GetShapeMap().end()) SortVectorRepetitions(shapes->second);
  ElementVector elements;
  CollectIndexElements(cell, layer, elements, runner);
  if (elements.empty()) return nullptr;

  SpatialIndexOption working = option;
  if (working.grid_size != 0 && !working.extent.IsValid()) {
    working.extent = cell.GetBoundingBox(layer);
  }
  working.index_layer = layer;
  working.include_instances = true;
  SpatialIndexOption probe = working;
  const auto [rows, columns] = SpatialIndex::CalculcateRowColumn(probe, elements);
  if (rows == 1 && columns == 1) return nullptr;
  return SpatialIndex::Build(working, elements, runner);
}

}  // namespace

uint64_t StoredElementCount(const Shapes& shapes) {
  return shapes.Raw<Box<int>>().size() + shapes.Raw<Polygon<int>>().size() +
         shapes.Raw<Path<int>>().size() + shapes.Raw<ShapeRepetition<Box<int>>>().size() +
         shapes.Raw<ShapeRepetition<Polygon<int>>>().size();
}

void CollectIndexElements(const Cell& cell, const Layer& layer, ElementVector& out,
                          const TaskRunner* runner) {
  const Shapes& shapes = cell.GetShapes(layer);
  const size_t base = out.size();
  const size_t n = StoredElementCount(shapes) + cell.GetInstances().size();
  ReserveForAppend(out, n);
  out.resize(base + n);
  const bool parallel = runner != nullptr && *runner && n >= kParallelCollectElements;
  std::vector<std::function<void()>> tasks;
  std::vector<std::function<void()>>* split = parallel ? &tasks : nullptr;
  size_t at = base;
  const auto collect = [&](const auto& v, ElementType type) {
    Collect(v, type, out, at, split);
    at += v.size();
  };
  collect(shapes.Raw<Box<int>>(), kBoxElement);
  collect(shapes.Raw<Polygon<int>>(), kPolygonElement);
  collect(shapes.Raw<Path<int>>(), kPathElement);
  collect(shapes.Raw<ShapeRepetition<Box<int>>>(), kRepeatedBoxElement);
  collect(shapes.Raw<ShapeRepetition<Polygon<int>>>(), kRepeatedPolygonElement);
  collect(cell.GetInstances(), kInstanceElement);
  if (parallel) (*runner)(tasks);
}

std::vector<BuiltIndex> BuildSpatialIndexes(Cell& cell, const SpatialIndexOption& option,
                                            const std::vector<Layer>& layers,
                                            const TaskRunner* runner) {
  std::vector<BuiltIndex> built;
  const bool list_fresh = !(cell.GetDirtyFlag() & kLayerListDirty);
  const std::vector<Layer> fresh_layers =
      list_fresh ? cell.LayersIncludeChildren() : std::vector<Layer>();
  const Cell::CacheMap& caches = cell.GetCacheMap();
  for (const Layer& layer : layers) {
    if (!LayerPresent(cell, layer, fresh_layers)) continue;
    // A current index built with a finer grid than asked for is kept.
    const auto entry = caches.find(layer);
    if (entry != caches.end() && !(entry->second.dirty & kSpatialIndexDirty) &&
        entry->second.spatial_index != nullptr &&
        option.grid_size > entry->second.spatial_index->option().grid_size) {
      continue;
    }
    std::unique_ptr<SpatialIndex> index = BuildLayerIndex(cell, layer, option, runner);
    if (index != nullptr) built.push_back({layer, std::move(index)});
  }
  return built;
}

void InstallSpatialIndexes(const Cell& cell, std::vector<BuiltIndex>& built) {
  Cell::CacheMap& caches = cell.GetCacheMap();
  for (BuiltIndex& b : built) {
    const auto entry = caches.find(b.layer);
    if (entry != caches.end()) {
      entry->second.spatial_index = std::move(b.index);
      entry->second.dirty &= ~kSpatialIndexDirty;
    } else {
      caches.emplace(b.layer, Cell::CellCache(std::move(b.index)));
    }
  }
}

void CreateSpatialIndex(Cell& cell, const SpatialIndexOption& option,
                        const std::vector<Layer>& layers, bool create_entries_only) {
  if (create_entries_only) {
    CreateEntries(cell, layers);
    return;
  }
  std::vector<BuiltIndex> built = BuildSpatialIndexes(cell, option, layers);
  InstallSpatialIndexes(cell, built);
}

void UpdateCell(Cell& cell, unsigned short flags, const CellUpdateOption& option) {
  if (!(flags & kUpdateSpatialIndex)) return;
  const std::vector<Layer> layers =
      option.layers.empty() ? cell.LayersIncludeChildren() : option.layers;
  CreateSpatialIndex(cell, option.option, layers, option.create_entries_only);
}

}  // namespace zoru2
