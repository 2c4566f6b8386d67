#ifndef ZORU_GEOMETRY_DECOMPOSE_HOLE_BRIDGE_H_
#define ZORU_GEOMETRY_DECOMPOSE_HOLE_BRIDGE_H_

#include "geometry/decompose/decompose_rings.h"

namespace zoru2::decompose {

// Joins the holes of one polygon (rings[0] its outer ring, the others its
// holes, disjoint and inside it) into one ring by bridges between existing
// vertices: each hole, left to right, is linked from one of its vertices M
// (the leftmost where it can) to the nearest vertex P of the ring built so
// far that M sees, and the ring runs ... P, M, (the hole from M round to M),
// M, P ... . Both ends are
// vertices and the bridge crosses and touches nothing, so the ring covers
// exactly the polygon's area, with nothing rounded: what the boolean
// kernel's own bridging cannot promise for slanted edges, where its bridge
// ends on a rounded point of an edge.
//
// out gets the ring (the outer ring's orientation and start vertex), with
// 2 more vertices per hole. Holes may touch the outer ring or each other at
// points: a bridge starts from another vertex of the hole then (the ring
// passes the touching point twice, as the polygon does). False, out
// untouched, when some hole finds no such bridge from its leftmost few
// vertices to the nearest few hundred: the caller takes another way then.
// Database units, exact (128-bit products); nothing shared, nothing printed.
bool BridgeHolesAtVertices(const PointRings& rings, PointRing& out);

}  // namespace zoru2::decompose

#endif  // ZORU_GEOMETRY_DECOMPOSE_HOLE_BRIDGE_H_
