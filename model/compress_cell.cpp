// Compression of whole cells and layouts: the layer stores are rebuilt by
// CompressShapes (model/compress.h).

#include <vector>

#include "model/cell.h"
#include "model/compress.h"
#include "model/layout.h"

namespace zoru2 {

namespace {

std::vector<Layer> OwnLayers(const Cell::ShapeMap& shapes) {
  std::vector<Layer> layers;
  layers.reserve(shapes.size());
  for (const auto& entry : shapes) layers.push_back(entry.first);
  return layers;
}

}  // namespace

void Cell::Compress(unsigned mode) {
  for (auto& entry : shapes_) CompressShapes(entry.second, mode);
  // The writers compress several cells at once: only this cell's own marks
  // are set here. Boxes stay valid, since compression moves no geometry.
  const std::vector<Layer> layers = OwnLayers(shapes_);
  MarkDirty(kSpatialIndexDirty, layers.data(), static_cast<int32_t>(layers.size()));
}

void Layout::Compress(unsigned mode) {
  for (Cell& cell : cells_) {
    cell.Compress(mode);
    const std::vector<Layer> layers = OwnLayers(cell.GetShapeMap());
    cell.SetDirty(kSpatialIndexDirty, layers.data(), layers.size());
  }
}

}  // namespace zoru2
