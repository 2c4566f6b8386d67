// Whole-layout layer operations that need no geometry engine: layer copies,
// moves and removal, and polygon counts over the hierarchy.

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>

#include "core/log.h"
#include "model/cell_walk.h"
#include "model/layout.h"
#include "model/shapes_copy.h"

namespace zoru2 {

ErrorCode Layout::CloneLayers(const std::vector<Layer>& sources, const Layer& destination) {
  try {
    if (layer_table_.count(destination) != 0) return kInvalidArgument;
    for (const Layer& source : sources) {
      for (Cell& cell : cells_) {
        const auto& map = cell.GetShapeMap();
        auto held = map.find(source);
        if (held == map.end()) continue;
        Shapes& target = cell.GetShapesForWrite(destination);
        if (held->second.Size(true) > 0) {
          if (source == destination) {
            // Copying a store onto itself: read from a snapshot, so the
            // shapes are doubled rather than read while they grow.
            const Shapes snapshot(held->second);
            AppendShapeCopies(target, snapshot);
          } else {
            AppendShapeCopies(target, held->second);
          }
        }
        cell.SetDirty(kAllDirty, &destination, 1);
      }
    }
    layer_table_.emplace(destination, std::string());
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot clone layers into ", destination, ": ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::MoveLayer(const Layer& from, const Layer& to) {
  try {
    if (layer_table_.count(from) == 0) return kLayerNotFound;
    if (from == to) return kSuccess;
    for (Cell& cell : cells_) {
      cell.RemoveLayer(to);
      cell.MoveLayer(from, to);
    }
    layer_table_.emplace(to, std::string());
    layer_table_.erase(from);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot move the layer ", from, " to ", to, ": ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::RemoveLayer(const Layer& layer) {
  try {
    for (Cell& cell : cells_) cell.RemoveLayer(layer);
    layer_table_.erase(layer);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot remove the layer ", layer, ": ", e.what());
    return kFailure;
  }
}

size_t Layout::GetPolygonCount(const Layer& layer) {
  try {
    if (top_cell_ == nullptr || !HasLayer(layer, true)) return 0;
    return top_cell_->GetPolygonCount(layer);
  } catch (const std::exception& e) {
    LogError("Cannot count the polygons of layer ", layer, ": ", e.what());
    return 0;
  }
}

size_t Cell::GetPolygonCount(const Layer& layer) const {
  // Each cell is counted once per call, however many paths reach it; a cell
  // whose fresh layer list lacks the layer counts 0 without a visit.
  std::unordered_map<const Cell*, size_t> counts;
  auto count_of = [&counts](const Cell& cell) -> size_t {
    auto it = counts.find(&cell);
    if (it != counts.end()) return it->second;
    return 0;  // without the layer, or an edge cut by a cycle
  };
  auto needed = [&counts, &layer](const Instance& instance) {
    const Cell& child = *instance.cell;
    if (!PlacesCopies(instance) || counts.count(&child) != 0) return false;
    if (CellWalk::LayerListFresh(child)) {
      const auto& list = CellWalk::LayerList(child);
      return std::binary_search(list.begin(), list.end(), layer);
    }
    return true;
  };
  // Deep array chains can place more than 2^64 copies: the count saturates
  // at the largest value instead of wrapping to a small wrong one.
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  auto add = [](size_t a, size_t b) { return b > kMax - a ? kMax : a + b; };
  auto mul = [](size_t a, size_t b) { return a != 0 && b > kMax / a ? kMax : a * b; };
  CellWalk::PostOrder(*this, needed, [&](const Cell& cell) {
    size_t total = cell.GetShapes(layer).Size(false);
    for (const Instance& instance : cell.instances_) {
      if (!PlacesCopies(instance)) continue;
      total = add(total, mul(count_of(*instance.cell), instance.placement->Size()));
    }
    counts[&cell] = total;
  });
  return counts[this];
}

}  // namespace zoru2
