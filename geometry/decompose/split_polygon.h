#ifndef ZORU_GEOMETRY_DECOMPOSE_SPLIT_POLYGON_H_
#define ZORU_GEOMETRY_DECOMPOSE_SPLIT_POLYGON_H_

#include <vector>

#include "model/box.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;

// Splitting polygons into pieces of bounded vertex count by axis-parallel
// cuts. Coordinates are database units. A ring is a closed point list
// without a repeated closing point, in either orientation.
//
// Every call keeps no state, prints nothing and throws nothing: an
// allocation failure leaves the output empty (SplitPolygon: as it was before
// the call). Calls on different data may run on different threads at once.

// Where one cutting step cuts a ring: cut.x is the x of the vertical cut
// line, cut.y the y of the horizontal one; box the ring's bounding box.
struct CenterStruct {
  Point<int> cut;
  Box<int> box;
};

// The cut lines of a ring (not empty): through the vertex coordinate nearest
// the middle of the bounding box (the first of equally near ones in ring
// order), or through the middle itself (rounded toward zero) when that
// coordinate is on the box's border. An empty ring gives the zero result.
CenterStruct FindNearCenter(const std::vector<Point<int>>& ring);

// Appends the rings of ring AND first, then those of ring AND second (closed
// boxes, so pieces of two boxes sharing a side meet along it). The ring's
// inside counts whatever its orientation; pieces run clockwise (y up), a
// hole of a piece bridged into it. Crossings of any-angle edges with the box
// sides are rounded to the grid.
void SplitProcess(const std::vector<Point<int>>& ring, const Box<int>& first,
                  const Box<int>& second, std::vector<std::vector<Point<int>>>& out);

// One cut of ring along the vertical line at c.cut.x (left half first) or
// the horizontal line at c.cut.y (upper half first); pieces appended.
void VerticalSplit(const std::vector<Point<int>>& ring, const CenterStruct& c,
                   std::vector<std::vector<Point<int>>>& out);
void HorizontalSplit(const std::vector<Point<int>>& ring, const CenterStruct& c,
                     std::vector<std::vector<Point<int>>>& out);

// One cutting step: a box more than three times wider than high is cut
// vertically, one more than three times higher than wide horizontally;
// otherwise both cuts are made and the one whose pieces have more vertices
// in all is kept (a tie goes to the horizontal cut). Pieces appended.
void SplitBopoPolygon(const std::vector<Point<int>>& ring,
                      std::vector<std::vector<Point<int>>>& out);

// Cuts polygon into pieces of at most max_points vertices (a ring stored
// compressed counts two vertices per stored point) whose union is the
// polygon.
//
// When no split is needed (the polygon has at most max_points vertices, or
// max_points is 3 or less) out is replaced by one copy of the polygon.
// Otherwise the pieces are appended to out:
//  - an any-angle polygon goes to SplitAnyAnglePolygon (triangles merged
//    back while below the limit; a ring that ear clipping cannot finish is
//    cut as below, its cuts rounded to the grid);
//  - a Manhattan or 45-degree polygon is cut by the kernel of its own class,
//    exactly, in large halves (SplitManhattanWithHoles and its kin,
//    SplitOctangularRing), holes spliced into the pieces along slits;
//  - what those refuse is cut again and again by SplitBopoPolygon, breadth
//    first, until every piece is within the limit. Manhattan and 45-degree
//    cuts are exact.
// Pieces are cleaned of duplicate and collinear points; one left with fewer
// than 3 points is appended as an empty polygon. A piece that a cut gives
// back unchanged (no progress possible) is triangulated and merged instead,
// or kept as it is when that fails too, so the call always ends and no area
// is lost; such a kept piece can exceed the limit.
void SplitPolygon(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int max_points);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_DECOMPOSE_SPLIT_POLYGON_H_
