#ifndef ZORU_TESTS_GEOMETRY_LAYER_SHAPES_HELPER_H_
#define ZORU_TESTS_GEOMETRY_LAYER_SHAPES_HELPER_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "model/layer.h"
#include "model/ring_types.h"
#include "model/shape_type.h"

namespace zoru2 {
class Cell;
}  // namespace zoru2

namespace zoru2::test {

// Every area shape of one layer of a cell (boxes, polygons, path outlines,
// each copy of a repeated shape) moved into a kernel set (ManhattanCornerSet
// or OctangularVertexSet<int>). Polygons of an edge class above max_class are
// counted in skipped and left out.
template <typename KernelSet>
KernelSet LayerShapes(const Cell& cell, const Layer& layer, ShapeManhattanType max_class,
                      size_t* skipped);

// A layout of one cell "TOP" (database unit from unit) holding the rings,
// stored with the given flag, on the given layers, written as OASIS (keyhole
// rings of whole layers run far beyond the 8000 points of GDSII).
bool WriteLayerRingsOasis(const std::string& path, double unit,
                          const std::vector<std::pair<Layer, IntRings>>& layers, PointsFlag flag);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_LAYER_SHAPES_HELPER_H_
