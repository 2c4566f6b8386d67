/*
 * Binds the shared layer-shape and OASIS ring helpers to Manhattan form: shapes are gathered as
 * Manhattan corner sets, and rings are written with horizontal-first Manhattan point flags.
 */
#include "manhattan_layout_helper.h"

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/geometry/layer_shapes_helper.h"

namespace zoru2::test {

ManhattanCornerSet LayerCorners(const Cell& cell, const Layer& layer, size_t* skipped) {
  return LayerShapes<ManhattanCornerSet>(cell, layer, kManhattan, skipped);
}

bool WriteRingsOasis(const std::string& path, double unit,
                     const std::vector<std::pair<Layer, IntRings>>& layers) {
  // The flag tells the writer how the stored ring points are to be read, so it has to match the
  // form the rings were produced in.
  return WriteLayerRingsOasis(path, unit, layers, PointsFlag(kHorizontalFirst, kManhattan, false));
}

}  // namespace zoru2::test
