#ifndef ZORU_TESTS_GEOMETRY_OCTANGULAR_LAYOUT_HELPER_H_
#define ZORU_TESTS_GEOMETRY_OCTANGULAR_LAYOUT_HELPER_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "geometry/kernels/octangular_vertex_set.h"
#include "model/layer.h"

namespace zoru2 {
class Cell;
}  // namespace zoru2

namespace zoru2::test {

// The vertices of every area shape of one layer of a cell (boxes, polygons,
// path outlines, each copy of a repeated shape). Any-angle polygons are
// counted in skipped and left out.
OctangularVertexSet<int> LayerVertices(const Cell& cell, const Layer& layer, size_t* skipped);

// A layout of one cell "TOP" holding the rings (every vertex stored, holes
// joined) on the given layers, written as OASIS.
bool WriteOctRingsOasis(const std::string& path, double unit,
                        const std::vector<std::pair<Layer, IntRings>>& layers);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_OCTANGULAR_LAYOUT_HELPER_H_
