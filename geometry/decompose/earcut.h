#ifndef ZORU_GEOMETRY_DECOMPOSE_EARCUT_H_
#define ZORU_GEOMETRY_DECOMPOSE_EARCUT_H_

#include <array>
#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"

namespace zoru2 {

// A triangle of the ear clipping: previous vertex, ear vertex, next vertex.
using Triangle = std::array<Point<int>, 3>;
using TriangleVector = std::vector<Triangle, Allocator<Triangle>>;

// One vertex of a ring under ear clipping. The vertices of a ring live in
// one vector; prev and next link the vertices not yet clipped into a circle.
struct PartitionVertex {
  Point<int> point;
  // Cosine of the angle at the vertex between the directions to its two
  // neighbours: 1 for the sharpest spike, -1 for a straight line.
  double angle = 0.0;
  PartitionVertex* prev = nullptr;
  PartitionVertex* next = nullptr;
  bool active = true;
  bool convex = true;
  bool ear = true;

  // Recomputes convex, angle and ear from the current neighbours. The ring
  // runs clockwise, so a convex vertex turns right. A convex vertex is an
  // ear unless a vertex of the whole vector (clipped ones too) at another
  // point than the three corners lies inside or on the triangle. Scans all
  // vertices: the triangulation itself answers the same test through a
  // spatial index.
  void Update(const std::vector<PartitionVertex, Allocator<PartitionVertex>>& vertices);
};

// Ear clipping of a clockwise ring (negative shoelace area, y up) of count
// points. Each step clips the sharpest ear (largest cosine; of two within
// 1e-9 the lower index). Fewer than 3 points give nothing, exactly 3 that
// triangle as given. A ring on which some step finds no ear (a
// self-touching or self-crossing ring can do that) gives nothing at all.
// Points are database units; nothing is printed; never throws except
// std::bad_alloc.
//
// The ear test and the choice of the ear go through a k-d tree of the ring's
// points and a max tree of the ear angles, so a ring of n points takes about
// n log n instead of n^2 steps; the triangles are those of the plain scan.
TriangleVector TriangulateEarcut(const Point<int>* points, uint64_t count);

namespace detail {
// The plain quadratic scan, kept as the reference of the accelerated one.
TriangleVector TriangulateEarcutPlain(const Point<int>* points, uint64_t count);
}  // namespace detail

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_EARCUT_H_
