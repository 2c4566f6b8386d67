#ifndef ZORU_GEOMETRY_RESIZE_OCTANGULAR_RESIZE_H_
#define ZORU_GEOMETRY_RESIZE_OCTANGULAR_RESIZE_H_

#include <cstdint>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/point.h"

namespace zoru2 {

// 45-degree sizing works on 64-bit vertex sets
// (OctangularVertexSet<long>::Resize, AddResizedRing, ScaleDown,
// OutputPolygons; defined in geometry/resize/octangular_resize.cpp). Every
// edge moves by the amount measured perpendicular to it and corners are
// mitered (the moved lines of a corner's two edges meet): a square corner
// stays square, a 135-degree corner reaches about 0.414 times the amount
// beyond the band and an acute 45-degree corner about 2.414 times along its
// axis-parallel edge. Each ring gives a band per edge and a piece per
// corner; the ring's own region is united with them (growth) or has them
// subtracted (shrinkage), holes count negative, and one final merge of the
// whole set resolves overlaps.
//
// The callers size at 100 times the database unit and divide back with
// ScaleDown, whose straightening moves a vertex here and there by a unit so
// that every edge is again axis-parallel or at 45 degrees on the integer
// grid.

// Eight directions counted counter-clockwise from east: 0 east, 1
// north-east, 2 north, 3 north-west, 4 west, 5 south-west, 6 south, 7
// south-east. Returns p moved by distance in that direction: exactly along
// the axes, by the band-rounded distance / sqrt(2) in x and in y along the
// diagonals.
Point<long> OffsetOctangularPoint(const Point<long>& p, int direction, long distance);

// Appends every ring of the goa polygons (ring 0 clockwise, holes
// counter-clockwise) with coordinates multiplied by 100, weight -1 per
// corner so that the inside of a clockwise ring counts +1. Repeated points
// are skipped; a ring of one distinct point adds nothing.
void AddScaledPolygons(const PolygonPtrSet& polygons, OctangularVertexSet<long>& set);

// The straightening of ScaleDown for one ring of at least 3 distinct
// points, in place: walking the ring backward, a vertex whose edge to the
// next vertex is no longer axis-parallel or at 45 degrees moves along its
// other edge (or diagonally by half the mismatch) until it is. Restarts at
// most once.
void StraightenOctangularRing(std::vector<Point<long>>& ring);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_RESIZE_OCTANGULAR_RESIZE_H_
