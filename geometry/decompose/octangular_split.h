#ifndef ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_
#define ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_

#include <cstddef>

#include "geometry/decompose/decompose_rings.h"

namespace zoru2::decompose {

// Cuts a 45-degree ring (every edge axis-parallel or at 45 degrees) into
// pieces of at most max_points vertices, through the 45-degree kernel alone:
// an axis-parallel line meets a 45-degree edge on the grid, so every cut is
// exact. The ring is read as a reader of the file reads it (the region it
// winds around, either way; a ring with holes spliced in has those holes).
//
// The region is halved across the longer side of its box, at the median of
// its vertex coordinates along that side, and each half again until every
// ring of it is within the limit: about log2(n / max_points) passes over the
// vertices, and pieces close to the limit. Each piece is one closed ring
// (outer boundary clockwise, y up, every vertex written) with its holes
// spliced in along vertical slits, so it may touch itself but never crosses
// or overlaps itself; pieces overlap nowhere and their union is the region.
//
// False, nothing appended, when an edge is neither axis-parallel nor at 45
// degrees, max_points is below 8, or the kernel fails on the ring (the
// caller cuts it the general way then). Database units; nothing shared,
// nothing printed. Throws only std::bad_alloc.
bool SplitOctangularRing(const PointRing& ring, size_t max_points, PointRings& pieces);

}  // namespace zoru2::decompose

#endif  // ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_
