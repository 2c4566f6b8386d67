/*
 * Tells whether a shape store, or a layer across a cell and all its descendants, holds only
 * axis-parallel geometry. It stops at the first shape that is not.
 */
#include "drc/shape_feed.h"

namespace zoru2 {

bool IsManhattanType(const Shapes& shapes) {
  for (const auto& p : shapes.Raw<Polygon<int>>()) {
    if (!p.IsEmpty() && p.ManhattanClass() != kManhattan) return false;
  }
  for (const auto& path : shapes.Raw<Path<int>>()) {
    // The outline is built on demand, even through a const path.
    path.UpdatePolygon();
    if (!path.polygon_.IsEmpty() && path.polygon_.ManhattanClass() != kManhattan) return false;
  }
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    if (!r.shape.IsEmpty() && r.shape.ManhattanClass() != kManhattan) return false;
  }
  return true;
}

bool IsManhattanLayer(const Cell& cell, const Layer& layer) {
  if (!IsManhattanType(cell.GetShapes(layer))) return false;
  for (const Cell* child : cell.GetDescendantCells()) {
    if (!IsManhattanType(child->GetShapes(layer))) return false;
  }
  return true;
}

}  // namespace zoru2
