#ifndef ZORU_GEOMETRY_DECOMPOSE_MANHATTAN_HOLE_SPLIT_H_
#define ZORU_GEOMETRY_DECOMPOSE_MANHATTAN_HOLE_SPLIT_H_

#include <cstddef>

#include "geometry/decompose/decompose_rings.h"
#include "geometry/kernels/manhattan_corner_set.h"

namespace zoru2::decompose {

// Cuts a Manhattan polygon with holes into pieces of at most max_points
// vertices: rings[0] is its outer ring, the others its holes (disjoint and
// inside it, touching at most at points; either orientation), every edge
// axis-parallel.
//
// The holes are never opened by cutting through each of them: every piece
// gets the holes it holds spliced into its boundary along vertical slits,
// each from a corner of the hole straight up to the boundary above (a
// zero-width keyhole between exact points), so a piece is one closed ring
// that may touch itself but never crosses or overlaps itself. A piece
// above the limit is cut in two by an axis-parallel line as SplitBopoPolygon
// chooses it (through the vertex coordinate nearest the middle of its box;
// the longer side of a box more than three times longer than the other,
// else the cut with more vertices, a tie horizontal) and each half taken
// the same way, breadth first. The region is kept as its weighted corners
// (the kernel's normal form), on which a cut is one pass: a few cuts per
// level of halving, O(n log n) in all, instead of a boolean run per hole.
//
// Pieces (outer boundaries clockwise, y up, every vertex written) are
// appended to pieces; they overlap nowhere and their union is the polygon.
// False, nothing appended, when a ring is not rectilinear or max_points is
// below 4. Database units, exact; nothing shared, nothing printed. Throws
// only std::bad_alloc.
bool SplitManhattanWithHoles(const PointRings& rings, size_t max_points, PointRings& pieces);

// The same for one ring that visits some point twice (an outline with its
// holes spliced in along slits, or a ring that touches or overlaps itself),
// read as a reader of the file reads it: the region it winds around, either
// way. False, nothing appended, when an edge is not axis-parallel,
// max_points is below 4, or the ring passes every point once (the caller
// cuts such a ring as a plain one).
bool SplitTouchingManhattanRing(const PointRing& ring, size_t max_points, PointRings& pieces);

// Appends the corners of a rectilinear ring's vertical edges, the inside
// counted +1 whatever its orientation where the ring winds once (so the
// corners of a simple or keyholed ring, summed per position, are its region
// in the kernel's normal form; the corners of a ring that winds twice
// somewhere are not). Unsorted. False, with part of the corners appended,
// when an edge is neither horizontal nor vertical.
bool ManhattanRingCorners(const PointRing& ring, ManhattanCornerSet::CornerVector& out);

}  // namespace zoru2::decompose

#endif  // ZORU_GEOMETRY_DECOMPOSE_MANHATTAN_HOLE_SPLIT_H_
