#ifndef ZORU_GEOMETRY_DECOMPOSE_HOLE_MERGE_H_
#define ZORU_GEOMETRY_DECOMPOSE_HOLE_MERGE_H_

#include <vector>

#include "core/allocator.h"
#include "geometry/decompose/ring.h"
#include "model/point.h"
#include "model/shape_type.h"

namespace zoru2 {

// Merging the holes of a polygon into one outline and splitting such an
// outline again. Database units; nothing is printed; no state is kept;
// calls on different data may run at once. Never throws: on allocation
// failure the output is left empty.

template <typename T>
using RingSet = std::vector<Ring<T>, Allocator<Ring<T>>>;

// The edge class of a ring set: 3 when some ring has an edge at any angle,
// else 2 when some ring has a 45-degree edge, else 1 (also for a set of
// empty rings). Compressed rings are read with every corner; rings of fewer
// than 3 vertices are passed over.
template <typename T>
ShapeManhattanType GetManhattanType(const RingSet<T>& rings);

// Turns an outer ring (rings[0]) and its holes (the others) into one closed
// outline: the region where the outer ring counts +1 and every further ring
// -1, whatever each ring's orientation, with every hole joined to the ring
// or hole directly above it by a vertical segment that the outline runs
// down and back up. The outline is clockwise (y up) and lists every vertex,
// also for Manhattan input. outline is replaced: empty for no ring, the
// vertex list of a single ring as it is, and otherwise the first region
// that the left-to-right sweep closes (empty when the holes cancel the
// outer ring). Holes outside the outer ring or overlapping each other are
// merged by that coverage rule. Any-angle joints are rounded to the grid
// where the ring above has no grid point at the joint's x (the ring's next
// vertex is used then).
template <typename T>
void MergeHoles(const RingSet<T>& rings, std::vector<Point<T>>& outline);

// MergeHoles with the engine of one edge class: Manhattan corners,
// 45-degree vertices or any-angle chains. Each reads every ring in its
// class's terms: an engine given rings of a higher class gives an
// unspecified outline.
template <typename Tag, typename T>
void MergeHolesWithBoost(const RingSet<T>& rings, std::vector<Point<T>>& outline);

// Undoes MergeHoles: the joining segments, run once in each direction,
// cancel, and the first region left comes back as its outer ring followed by
// its holes, each a new owned Ring (flags 0x10). klass picks the engine: 1
// Manhattan, 2 45-degree, any other value any angle.
//  - An outline of at most 6 points is no outline with a hole: out is left
//    as it was.
//  - Otherwise out is cleared, and filled only when the first region has at
//    least one hole (a plain ring gives nothing); further regions are
//    dropped. A ring of 2 points or fewer comes back with no points.
// Ring order, direction and start vertex are those of the class's polygon
// builder: outer rings clockwise, holes counter-clockwise.
template <typename T>
void SplitHoles(const std::vector<Point<T>>& outline, ShapeManhattanType klass, RingSet<T>& out);

// Defined for int only.
template <>
ShapeManhattanType GetManhattanType<int>(const RingSet<int>& rings);
template <>
void MergeHoles<int>(const RingSet<int>& rings, std::vector<Point<int>>& outline);
template <>
void MergeHolesWithBoost<ManhattanType, int>(const RingSet<int>& rings,
                                             std::vector<Point<int>>& outline);
template <>
void MergeHolesWithBoost<HalfManhattanType, int>(const RingSet<int>& rings,
                                                 std::vector<Point<int>>& outline);
template <>
void MergeHolesWithBoost<OrdinaryType, int>(const RingSet<int>& rings,
                                            std::vector<Point<int>>& outline);
template <>
void SplitHoles<int>(const std::vector<Point<int>>& outline, ShapeManhattanType klass,
                     RingSet<int>& out);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_HOLE_MERGE_H_
