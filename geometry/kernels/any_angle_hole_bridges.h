#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_HOLE_BRIDGES_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_HOLE_BRIDGES_H_

#include <vector>

#include "model/ring_types.h"

namespace zoru2 {

// Joins the holes of polygons into their outlines by bridges (a segment run
// there and back), without merging the rings again: the rings must bound
// the polygons as they are (outlines clockwise with y up, possibly with
// holes bridged in already, holes counter-clockwise; no two sides cross,
// and rings meet only at vertices).
//
// Holes are joined one by one, from the one whose greatest vertex (by x,
// then y) lies furthest right: its bridge runs from that vertex to a vertex
// of an outline, or of a hole joined before, that it sees through the
// region, and so joins the polygon around it. The bridge meets no side of
// any ring and no earlier bridge but at its two ends, and leaves both rings
// on their filled side, so every joined ring is simple. (To the right of
// that vertex lie only outlines and joined holes: the side a ray to the
// right meets first has such a vertex in sight.)
//
// True, with one ring per outline appended to out (in the order of the
// outlines), when every hole was joined; false, out untouched, when no ring
// is an outline, a ring has no area, or a hole finds no vertex in sight
// (which rings that bound a region never give). Exact in 128-bit integers;
// besides one pass that indexes the sides, the work grows with the points
// near each bridge, not with the whole outline.
bool BridgeHolesIntoOutlines(const std::vector<const IntRing*>& rings, IntRings& out);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_HOLE_BRIDGES_H_
