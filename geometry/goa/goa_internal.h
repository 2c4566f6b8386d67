#ifndef ZORU_GEOMETRY_GOA_GOA_INTERNAL_H_
#define ZORU_GEOMETRY_GOA_GOA_INTERNAL_H_

#include <algorithm>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/ring_tail.h"

namespace zoru2::goa {

// Writes one closed coordinate list as a ring (outer or hole) in the
// compress form ct, appending to ring.
void WriteRing(const RingTail<int>::CoordList& list, bool hole, ManhattanCompressType ct,
               std::vector<Point<int>>& ring);

// Two chain ends meet. Different chains are joined (null). The same chain
// closes: with keep_closed it is a hole and a is returned; otherwise the
// polygon (a's ring, then its holes) is appended in form ct and every tail of
// it is freed (null).
RingTail<int>* JoinAndOutputPolygon(RingTail<int>* a, RingTail<int>* b, bool keep_closed,
                                    ManhattanCompressType ct, PolygonSet& out);
// The same, always writing a compressed form (type 1 for ct 0).
RingTail<int>* JoinAndOutputCompressedPolygon(RingTail<int>* a, RingTail<int>* b, bool keep_closed,
                                              ManhattanCompressType ct, PolygonSet& out);

// Polygons straight from a sorted corner range in normal form. Chains left
// open by unbalanced input are freed, not written.
void BuildPolygonsFromClean(const ManhattanCornerSet::Corner* first,
                            const ManhattanCornerSet::Corner* last, ManhattanCompressType ct,
                            PolygonSet& out);

// The bounding box of a ring of at least one point.
inline Box<int> RingBoundingBox(const std::vector<Point<int>>& ring) {
  Box<int> b(ring[0], ring[0]);
  for (const auto& p : ring) {
    b.low.x = std::min(b.low.x, p.x);
    b.low.y = std::min(b.low.y, p.y);
    b.high.x = std::max(b.high.x, p.x);
    b.high.y = std::max(b.high.y, p.y);
  }
  return b;
}

// Twice the signed area of a ring, exact: positive counter-clockwise (y up).
inline __int128 TwiceSignedArea(const std::vector<Point<int>>& ring) {
  __int128 s = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[i + 1 == n ? 0 : i + 1];
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return s;
}

// Class of a set's edges: 1 Manhattan, 2 45-degree, 3 any angle (stops at
// the first any-angle edge; rings of fewer than 3 points skipped).
int EdgeClass(const PolygonPtrSet& set);

// The conversions into the 45-degree and any-angle kernels: every ring
// cleaned of repeated and collinear points and kept in its orientation
// (clockwise counts +1, counter-clockwise -1).
void AddOctangular(const PolygonPtrSet& set, OctangularVertexSet<int>& out);
void AddAnyAngle(const PolygonPtrSet& set, AnyAngleSegmentData<int>& out);
// Appends the polygons (outer ring, then holes) of a 45-degree set or of a
// processed any-angle set.
void OctangularPolygons(const OctangularVertexSet<int>& set, PolygonSet& out);
void AnyAnglePolygons(const AnyAngleSegmentData<int>& data, PolygonSet& out);

}  // namespace zoru2::goa

#endif  // ZORU_GEOMETRY_GOA_GOA_INTERNAL_H_
