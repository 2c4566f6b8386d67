#ifndef ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_
#define ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_

#include <cstddef>

#include "geometry/decompose/decompose_rings.h"
#include "geometry/kernels/octangular_vertex_set.h"

namespace zoru2::decompose {

// Cuts a 45-degree ring (every edge axis-parallel or at 45 degrees) into
// pieces of at most max_points vertices, exactly: an axis-parallel line
// meets a 45-degree edge on the grid. The ring is read as a reader of the
// file reads it (the region it winds around, either way; a ring with holes
// spliced in has those holes).
//
// The region, kept as the 45-degree kernel's weighted vertices, is halved
// across the longer side of its box, at the median of its vertex
// coordinates along that side, and each half again until every ring of it
// is within the limit: about log2(n / max_points) passes over the vertices,
// and pieces close to the limit. A cut is one pass over the region's
// vertices (CutOctangularRegion); the kernel's ring scan runs on regions of
// at most 32 times the limit, to finish the parts a cut set free. Each piece
// is one closed ring (outer boundary clockwise, y up, every vertex written)
// with its holes spliced in along vertical slits, so it may touch itself
// but never crosses or overlaps itself; pieces overlap nowhere and their
// union is the region.
//
// False, nothing appended, when an edge is neither axis-parallel nor at 45
// degrees, max_points is below 8, or the kernel fails on the ring (the
// caller cuts it the general way then). Database units; nothing shared,
// nothing printed. Throws only std::bad_alloc.
bool SplitOctangularRing(const PointRing& ring, size_t max_points, PointRings& pieces);

// Cuts a 45-degree region along the line x = c (vertical) or y = c: low
// receives its part on the closed low side (x <= c, or y <= c), high its
// part on the closed high side, both appended. The region must be in the
// kernel's normal form (sorted by (x, y), one vertex per point, no vertex
// with all counts 0, covering 0 or 1 everywhere), as the kernel's merges
// and booleans leave it; the halves come out in the same form, equal to the
// kernel's intersection of the region with each half. One pass over the
// vertices and a sort of the counts on the low side; exact, as every line
// at 0, 45 or 90 degrees meets an axis-parallel one on the grid. Throws only
// std::bad_alloc.
void CutOctangularRegion(const OctangularVertexSet<int>::VertexVector& region, bool vertical,
                         int32_t c, OctangularVertexSet<int>::VertexVector& low,
                         OctangularVertexSet<int>::VertexVector& high);

}  // namespace zoru2::decompose

#endif  // ZORU_GEOMETRY_DECOMPOSE_OCTANGULAR_SPLIT_H_
