#ifndef ZORU_TESTS_GEOMETRY_MANHATTAN_LAYOUT_HELPER_H_
#define ZORU_TESTS_GEOMETRY_MANHATTAN_LAYOUT_HELPER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "model/layer.h"
#include "tests/support/layout_file.h"

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace zoru2::test {

// The corners of every area shape of one layer of a cell (boxes, polygons,
// path outlines, each copy of a repeated shape). Non-Manhattan polygons are
// counted in skipped and left out.
ManhattanCornerSet LayerCorners(const Cell& cell, const Layer& layer, size_t* skipped);

// A layout of one cell "TOP" (database unit from unit) holding the rings (in
// ManhattanCompressType 1 form) on the given layers, written as OASIS
// (keyhole rings of whole layers run far beyond the 8000 points of GDSII).
bool WriteRingsOasis(const std::string& path, double unit,
                     const std::vector<std::pair<Layer, IntRings>>& layers);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_MANHATTAN_LAYOUT_HELPER_H_
