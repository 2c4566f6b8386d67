#ifndef ZORU_GEOMETRY_DECOMPOSE_DECOMPOSE_RINGS_H_
#define ZORU_GEOMETRY_DECOMPOSE_DECOMPOSE_RINGS_H_

#include <cstddef>
#include <vector>

#include "model/box.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;
struct CenterStruct;

// What the splitting functions share: rings as plain point vectors, the
// cutting queue and the triangulate-and-merge step. Database units; nothing
// here keeps state or prints.
namespace decompose {

using PointRing = std::vector<Point<int>>;
using PointRings = std::vector<PointRing>;

// The two halves of each cut of a ring: left and right of the vertical cut
// line, above and below the horizontal one, closed, meeting on the line.
struct CutBoxes {
  Box<int> left, right, upper, lower;
};
CutBoxes MakeCutBoxes(const CenterStruct& c);

// The full ring of a polygon: a compressed ring of more than one stored
// point written out with every corner, any other ring copied.
PointRing VertexList(const Polygon<int>& polygon);

// The shoelace area of the ring in double precision (positive for a
// counter-clockwise ring, y up); 0 for fewer than 3 points.
double SignedArea(const PointRing& ring);

// Twice the shoelace area, exact in 128 bits (same sign as SignedArea).
__int128 TwiceSignedArea(const PointRing& ring);

// Ear clipping of ring (made clockwise first) and merging of the triangles
// while a merged piece stays below limit vertices; appends the pieces' vertex
// lists in ascending vertex count. False, appending nothing, when ear
// clipping cannot finish the ring.
bool TriangulateAndMerge(PointRing ring, int limit, PointRings& pieces);

// Cuts ring into pieces of at most max_points vertices: a Manhattan ring
// that passes a point twice by SplitTouchingManhattanRing, a 45-degree ring
// by SplitOctangularRing, anything else (or what those refuse) breadth first
// by SplitBopoPolygon's cuts; appends the pieces in the order they were
// finished.
// A piece that a cut gives back unchanged is triangulated and merged, or
// kept whole when that fails too, so the queue always drains.
void CutRing(PointRing ring, size_t max_points, PointRings& pieces);

// The ring winds at most once around every point (its shoelace area is the
// area of the region it winds around): ear clipping then gives triangles
// that do not overlap. False for a ring that overlaps itself.
bool WindsOnce(const PointRing& ring);

// Appends one cleaned polygon per piece (an empty polygon for a piece that
// cleans down to fewer than 3 points).
void AppendPolygons(const PointRings& pieces, std::vector<Polygon<int>>& out);

}  // namespace decompose
}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_DECOMPOSE_RINGS_H_
