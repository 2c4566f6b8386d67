#ifndef ZORU_GEOMETRY_RESIZE_ANY_ANGLE_RESIZE_H_
#define ZORU_GEOMETRY_RESIZE_ANY_ANGLE_RESIZE_H_

#include <cstdint>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "model/point.h"

// Any-angle sizing: every ring of a polygon is offset on its own along its
// edge normals with a join at every vertex; the raw offset ring, which may
// loop over itself, is cleaned into simple rings on a 64-bit chain set at one
// hundredth of a database unit; the caller's union merges the rings of
// different polygons.
//
// Rings are read as the ring builder writes them: outer rings clockwise,
// holes counter-clockwise (y up). The left normal of an edge then points
// away from the filled region, so moving every edge by amount times its unit
// left normal grows the region for amount > 0 and shrinks it for amount < 0.
//
// Functions returning bool give false when an offset point leaves the 32-bit
// coordinate range; the caller then logs "calculate overflow. " and gives no
// output (a ring dropped in silence would drop a polygon or fill a hole).

namespace zoru2 {

// Rings of Point<int>; ring lists and the entries of OffsetAnyAnglePolygon.
using AnyAngleRingList = std::vector<std::vector<Point<int>>>;
// The raw offset ring of one input ring.
using AnyAngleOffsetPolyline = std::vector<Point<double>>;

// One vertex of a ring being offset: the unit left normals of the incoming
// (p) and outgoing (c) edge, d = p.y * c.x - p.x * c.y (minus the sine of the
// turn: negative at a left turn) and the previous, current and next point.
struct AnyAngleCorner {
  Point<double> p;
  Point<double> c;
  double d = 0;
  const Point<int>* prev = nullptr;
  const Point<int>* cur = nullptr;
  const Point<int>* next = nullptr;

  // Appends the one to three points of this vertex's join to the polyline:
  // a miter up to a turn of 135 degrees, two points cutting the corner
  // beyond. A turn past 135 degrees by no more than its rounding to the grid
  // can explain (the tolerance below) is mitered too, the miter cut square
  // to its bisector at one unit beyond the reach of a 135-degree miter. True
  // when the join is the three-point loop of an inner corner (offset end of
  // the incoming edge, the vertex, offset start of the outgoing edge).
  bool AddJoinPoints(int amount, AnyAngleOffsetPolyline& polyline) const;
  // Whether AddJoinPoints gives a miter or a cut corner here: a turn away
  // from the filled side that moves the offset by a unit or more.
  bool IsOutwardJoin(int amount) const;
  // How far below the 135-degree limit 1 + dot may fall and still miter:
  // the turn that rounding its vertices to the grid can add (one unit over
  // each edge length), at most 0.1 (a turn of about 143 degrees).
  double MiterTolerance() const;
};

// The join of a vertex whose turn moves the offset by less than one unit
// (|amount * d| < 1) with a positive dot product of the normals: the one
// point vertex + amount * c, each component under half a unit pushed one unit
// away from zero so the point stays off the vertex. Returns false, adding
// nothing, when the turn is not such a small one.
bool AddSmallTurnPoint(const Point<int>& vertex, int amount, AnyAngleOffsetPolyline& polyline,
                       const Point<double>& p, const Point<double>& c);

// A miter or cut corner of an offset ring: the vertex, the ends of its two
// offset edges there (vertex + amount * p and vertex + amount * c) and the
// range [first, end) of its points in the polyline. With the vertex and the
// two ends, the points bound the region the join adds to the offset.
struct AnyAngleOutwardJoin {
  Point<int> vertex;
  Point<double> in_end;
  Point<double> out_start;
  uint32_t first = 0;
  uint32_t end = 0;
};

// The raw offset of the ring [first, last) (closed implicitly; a repeated
// closing point is accepted): the joins of its vertices in order, and in
// loops the index of the first point of every inner-corner loop. The
// offset's clean-up cuts such loops off before its merge where that gives
// the same rings as ResolveOffsetRing on the whole polyline. With outward,
// also the miters and cut corners, in order.
void MakeOffsetPolyline(const Point<int>* first, const Point<int>* last, int amount,
                        AnyAngleOffsetPolyline& polyline, std::vector<uint32_t>& loops,
                        std::vector<AnyAngleOutwardJoin>* outward = nullptr);

// Offsets the ring [first, last) (closed implicitly; a repeated closing point
// is accepted) and replaces out with the simple rings of the result. The hole
// form (is_hole) returns hole rings (counter-clockwise). A shrink whose raw
// offset runs past a range end (inverted corners beside it) is offset at the
// origin and moved back; false when a result still leaves the 32-bit range.
bool OffsetAnyAngleRing(const Point<int>* first, const Point<int>* last, int amount, bool is_hole,
                        AnyAngleRingList& out);

// Cleans one raw offset ring into simple rings (union of the places of
// positive winding, snapped at a hundredth of a unit) and replaces out with
// them; the hole form reads the polyline as a hole and returns hole rings. On
// false (a point beyond the 32-bit range) out is unchanged.
bool ResolveOffsetRing(const AnyAngleOffsetPolyline& polyline, AnyAngleRingList& out, bool is_hole);

// Offsets one polygon (ring 0 outer, then holes) and appends at most one
// entry: every ring produced for it, outer results first. Nothing is
// appended when the outer ring vanishes (its holes go with it).
bool OffsetAnyAnglePolygon(const std::vector<std::vector<Point<int>>>& polygon, int amount,
                           AnyAnglePolygons& out);

// The members of AnyAngleSegmentData declared in its header and defined for
// these instances only.
template <>
bool AnyAngleSegmentData<int>::Resize(int amount, ThreadPool* pool);
template <>
void AnyAngleSegmentData<long>::ScaleDown(uint64_t factor);
template <>
void AnyAngleSegmentData<int>::AddClockwisePolygons(const AnyAnglePolygons& polygons);
template <>
void AnyAngleSegmentData<int>::AddPolygonPointers(
    const std::vector<std::vector<std::vector<Point<int>>*>>& polygons, bool reversed);
template <>
void AnyAngleSegmentData<int>::GetPolygons(AnyAnglePolygons& polygons);
template <>
void AnyAngleSegmentData<int>::OutputPolygons(AnyAnglePolygons& polygons);
template <>
bool AnyAngleSegmentData<int>::ResizeEachPolygon(int amount, AnyAnglePolygons& out);
template <>
bool AnyAngleSegmentData<int>::ResizeInto(int amount, AnyAngleSegmentData& target);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_ANY_ANGLE_RESIZE_H_
