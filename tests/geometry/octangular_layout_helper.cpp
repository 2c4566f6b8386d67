/*
 * Thin test wrappers that bind the shared layer-shape helpers to the octangular vertex set:
 * reading uses kHalfManhattan, writing passes PointsFlag(0) for every ring.
 */
#include "octangular_layout_helper.h"

#include "model/cell.h"
#include "model/layout.h"
#include "tests/geometry/layer_shapes_helper.h"

namespace zoru2::test {

OctangularVertexSet<int> LayerVertices(const Cell& cell, const Layer& layer, size_t* skipped) {
  return LayerShapes<OctangularVertexSet<int>>(cell, layer, kHalfManhattan, skipped);
}

bool WriteOctRingsOasis(const std::string& path, double unit,
                        const std::vector<std::pair<Layer, IntRings>>& layers) {
  return WriteLayerRingsOasis(path, unit, layers, PointsFlag(0));
}

}  // namespace zoru2::test
