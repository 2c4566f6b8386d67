// Cell transformation in place, and expansion of repeated shapes.

#include <exception>

#include "core/log.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shape_transform.h"

namespace zoru2 {

void Cell::Transform(const Transformation& t) {
  for (auto& entry : shapes_) TransformShapes(entry.second, t);
  for (Instance& instance : instances_) {
    if (instance.placement == nullptr || instance.placement->kind == Placement::kNone) continue;
    // Every kind becomes its image under t: a translation turns into a
    // general placement, a repetition is rotated and scaled with it. The
    // referenced cell is not touched.
    PlacementPtr moved = instance.placement->Transformed(TransformationVariant(t));
    if (moved != nullptr) instance.placement = std::move(moved);
  }
  const std::vector<Layer> layers = LayersIncludeChildren();
  SetDirty(kBoundingBoxSpatialIndexDirty, layers.data(), layers.size());
}

ErrorCode Layout::TransformCell(const std::string& name, const Transformation& t) {
  try {
    Cell* cell = GetOrCreateCell(name, false);
    if (cell == nullptr) return kFailure;
    cell->Transform(t);
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot transform the cell ", name, ": ", e.what());
    return kFailure;
  }
}

namespace {

// Appends every copy of the repeated shapes of kind S to the plain vector of
// S (reserved once for its final length) and drops the repeated kind.
template <typename S>
void Expand(Shapes& shapes) {
  ShapeVector<ShapeRepetition<S>>*& repeated = shapes.Ptr<ShapeRepetition<S>>();
  if (repeated == nullptr) return;
  if (!repeated->empty()) {
    ShapeVector<S>& plain = shapes.Mutable<S>();
    size_t total = plain.size();
    for (const auto& rep : *repeated) total += rep.Size();
    plain.reserve(total);
    for (const auto& rep : *repeated) rep.GetAllShape(plain);
  }
  Shapes::DeleteVector(repeated);
}

}  // namespace

ErrorCode Layout::Decompress() {
  try {
    for (Cell& cell : cells_) {
      std::vector<Layer> layers;
      for (auto& [layer, shapes] : cell.shapes_) {
        layers.push_back(layer);
        // The geometry and so the boxes do not change: only the indexes,
        // which refer to the stored elements, go stale.
        Expand<Box<int>>(shapes);
        Expand<Polygon<int>>(shapes);
      }
      cell.SetDirty(kSpatialIndexDirty, layers.data(), layers.size());
    }
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Cannot decompress the layout: ", e.what());
    return kFailure;
  }
}

}  // namespace zoru2
