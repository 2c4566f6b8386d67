#ifndef ZORU_GEOMETRY_GOA_GOA_H_
#define ZORU_GEOMETRY_GOA_GOA_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "model/boolean_type.h"
#include "model/box.h"
#include "model/point.h"
#include "model/shape_type.h"

namespace zoru2 {

// Polygon sets of the goa operations. A polygon is its outer ring, then its
// holes. Orientation carries the meaning: a clockwise ring (y up) adds +1 to
// the coverage of what it encloses, a counter-clockwise one -1, and a point
// belongs to the set where the coverage is above 0. So outer rings run
// clockwise and holes counter-clockwise, in the input as in every output; a
// lone counter-clockwise ring describes nothing. A ring that crosses or
// touches itself is read by the non-zero rule instead: every lobe it draws,
// whichever way it turns, adds +1 as an outer ring and -1 as a hole.
using PolygonPtrSet = std::vector<std::vector<std::vector<Point<int>>*>>;
using PolygonSet = std::vector<std::vector<std::vector<Point<int>>>>;

// True when the set is unusable: a polygon without rings, a null ring or a
// ring of fewer than 3 points (fewer than 2 for a compressed type). Logs one
// ERROR for the first fault only. An empty set is valid.
bool CheckPolygonsInvalid(const PolygonPtrSet& polygons, ManhattanCompressType ct);

// Empties out, then cleans every ring of polygons in place (repeated and
// collinear points removed; a ring left with fewer than 3 points becomes
// empty) and points out at them. out is valid only while polygons is
// neither changed nor destroyed.
void PolygonToPtr(PolygonSet& polygons, PolygonPtrSet& out);

namespace goa {

// Every operation appends to out unless stated otherwise, never throws
// (failures are logged as ERROR) and keeps no state between calls.
// Manhattan booleans and unions of a million input points or more hold a
// LargePagesScope while they run, so their working memory (and whatever
// other threads take from the system meanwhile) lands on huge pages.

// True when the boolean has no output or cannot run (invalid input).
bool CheckBooleanEmptyOutput(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                             ManhattanCompressType ct);

// a OP b with the engine of the edge class of both sets. Clears out when
// CheckBooleanEmptyOutput holds (invalid input or no result).
void Boolean(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b, PolygonSet& out);
// The same with a forced engine. BooleanManhattan reads and writes rings in
// the compress form ct.
void BooleanManhattan(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                      ManhattanCompressType ct, PolygonSet& out);
void BooleanOctangular(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                       PolygonSet& out);
void BooleanAnyAngle(BooleanType type, const PolygonPtrSet& a, const PolygonPtrSet& b,
                     PolygonSet& out);

// The union of one set. The checked forms leave out untouched on invalid
// input; the Impl forms do not check (rings of at least 3 points).
// BooleanORImpl returns the edge class used: 1 Manhattan, 2 45-degree,
// 3 any angle.
void BooleanOR(const PolygonPtrSet& a, PolygonSet& out);
int BooleanORImpl(const PolygonPtrSet& a, PolygonSet& out);
void BooleanORManhattan(const PolygonPtrSet& a, ManhattanCompressType ct, PolygonSet& out);
void BooleanORManhattanImpl(const PolygonPtrSet& a, ManhattanCompressType ct, PolygonSet& out);
void BooleanOROctangular(const PolygonPtrSet& a, PolygonSet& out);
void BooleanOROctangularImpl(const PolygonPtrSet& a, PolygonSet& out);
void BooleanORAnyAngle(const PolygonPtrSet& a, PolygonSet& out);
void BooleanORAnyAngleImpl(const PolygonPtrSet& a, PolygonSet& out);

// The union, except that one polygon passes through unchanged, and a union
// that comes out empty falls back to copying the input polygons.
void BooleanORForInternalUse(const PolygonPtrSet& a, PolygonSet& out);

// a AND box. Polygons whose outer ring's bounding box only touches or misses
// the box are dropped first. Returns whether out is non-empty; out is
// cleared when nothing remains, untouched (false) on invalid input.
bool Intersect(const PolygonPtrSet& a, const Box<int>& box, PolygonSet& out);

// Cuts Manhattan polygons into disjoint boxes covering them (only vertical
// edges are read). Appends; no validation.
void FracturePolygon(const std::vector<std::vector<Point<int>>*>& polygon,
                     std::vector<Box<int>>& boxes);
void FractureManhattanPolygon(const PolygonPtrSet& polygons, std::vector<Box<int>>& boxes);

struct GetHoleInPolygonsParams {
  bool filter_area = false;
  double min_area = 0;
  double max_area = 0;
  bool min_area_exclusive = false;
  bool max_area_exclusive = false;
  bool exclude_equal_area = false;
  bool drop_holes_with_holes = false;
  bool drop_holes_with_islands = false;
};

// The holes of the merged set as clockwise solids. With both nesting flags
// clear their union is appended to out; with either set out is replaced by
// the remaining holes. Invalid input or an empty area range leaves out as
// it was.
void Hole(const PolygonPtrSet& polygons, const GetHoleInPolygonsParams& params, PolygonSet& out);

// One polygon as rings that reach every hole through a slit from the
// boundary around it. A single ring is returned as given; invalid input
// gives an empty result.
std::vector<std::vector<std::pair<double, double>>> RingsToSelfTouching(
    const std::vector<std::vector<Point<int>>*>& rings);

}  // namespace goa
}  // namespace zoru2

#endif  // ZORU_GEOMETRY_GOA_GOA_H_
