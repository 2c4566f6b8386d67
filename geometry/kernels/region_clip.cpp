// Cutting polygons and path outlines at a region border for the region
// clones. The region is one rectangle, so every cut is the intersection of
// one polygon with a box, run through the sweep kernel of the polygon's edge
// class: Manhattan polygons through the corner sweep (exact, and stored
// compressed again), 45-degree ones through the octangular sweep (exact on
// the grid, with a doubled pass where two diagonals cross half a unit off
// it), everything else through the any-angle sweep with snap rounding.
//
// All working data is local to one call; the only shared thing read is the
// region, so filters of different regions cut in parallel without locks.

#include <algorithm>
#include <utility>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/cell.h"
#include "model/cell_filter.h"
#include "model/path.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/shapes.h"

namespace zoru2 {

namespace {

bool IsAxisParallel(const Point<int>& a, const Point<int>& b) { return a.x == b.x || a.y == b.y; }

// A four-point ring whose edges are all axis-parallel and which encloses
// area is a rectangle spanned by its first and third point.
bool RingIsBox(const IntRing& ring, Box<int>& box) {
  if (ring.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!IsAxisParallel(ring[i], ring[(i + 1) % 4])) return false;
  }
  box = Box<int>(std::min(ring[0].x, ring[2].x), std::min(ring[0].y, ring[2].y),
                 std::max(ring[0].x, ring[2].x), std::max(ring[0].y, ring[2].y));
  // The second and fourth points are then corners too; they must be the two
  // different ones, or the ring folds back onto itself without area.
  return box.IsValid() && ring[1] != ring[3];
}

// Stores one piece: a box when it is a rectangle, else a polygon cleaned of
// repeated and collinear points and classified; a Manhattan piece is stored
// as every second vertex. A piece that cleans to nothing is dropped.
void StorePiece(const IntRing& ring, Shapes& shapes) {
  Box<int> box;
  if (RingIsBox(ring, box)) {
    shapes.Mutable<Box<int>>().push_back(box);
    return;
  }
  if (ring.size() < 3) return;
  const uint32_t count = static_cast<uint32_t>(ring.size());
  Point<int>* points = AllocatePoints(count);
  std::copy(ring.begin(), ring.end(), points);
  Polygon<int> polygon;
  polygon.Init(points, count, PointsFlag::kCleanPoints);
  if (polygon.IsEmpty()) return;
  shapes.Mutable<Polygon<int>>().push_back(std::move(polygon));
}

// The Manhattan ring scan writes every second vertex (the omitted one
// between stored points k and k+1 is (x[k+1], y[k])); the clip hands on
// every vertex.
void ExpandHorizontalFirst(IntRing& ring) {
  const size_t n = ring.size();
  IntRing full;
  full.reserve(2 * n);
  for (size_t k = 0; k < n; ++k) {
    const Point<int>& next = ring[k + 1 == n ? 0 : k + 1];
    full.push_back(ring[k]);
    full.emplace_back(next.x, ring[k].y);
  }
  ring.swap(full);
}

}  // namespace

template <>
IntRings CellFilter::ClipOnePolygon<ManhattanType>(const Polygon<int>& polygon) const {
  IntRings rings;
  if (!region_->IsValid() || polygon.IsEmpty()) return rings;
  ManhattanCornerSet shape;
  shape.AddPolygon(polygon);
  if (shape.corners.empty()) return rings;
  ManhattanCornerSet region;
  region.AddBox(*region_);
  // Sorts both (radix sort for large polygons) and traces the AND straight
  // into rings; holes come spliced into the ring around them.
  ManhattanBooleanToRings(kBooleanIntersection, shape, region, rings);
  for (IntRing& ring : rings) ExpandHorizontalFirst(ring);
  return rings;
}

template <>
IntRings CellFilter::ClipOnePolygon<HalfManhattanType>(const Polygon<int>& polygon) const {
  IntRings rings;
  if (!region_->IsValid() || polygon.IsEmpty()) return rings;
  OctangularVertexSet<int> shape;
  shape.AddPolygon(polygon);
  if (shape.vertices.empty()) return rings;
  OctangularVertexSet<int> region;
  region.AddBox(*region_);
  shape.Sort();
  region.Sort();
  OctangularVertexSet<int> cut;
  OctangularVertexSet<int>::Intersect(shape, region, cut);
  if (!cut.vertices.empty()) cut.GetRings(true, rings);
  return rings;
}

template <>
IntRings CellFilter::ClipOnePolygon<OrdinaryType>(const Polygon<int>& polygon) const {
  IntRings rings;
  // The box ring of an invalid region would be turned inside out; such a
  // region cuts nothing out.
  if (!region_->IsValid() || polygon.IsEmpty()) return rings;
  AnyAngleSegmentData<int> shape;
  shape.AddPolygon(polygon);
  if (shape.chains.empty()) return rings;
  AnyAngleSegmentData<int> region;
  region.AddBox(*region_);
  shape.Boolean(shape, region, kBooleanIntersection);
  if (!shape.chains.empty()) AnyAngleRingBuilder<int>().Build(shape, rings);
  return rings;
}

template <>
void CellFilter::ClipAndInsert<Polygon<int>&>(Polygon<int>& polygon, Shapes& shapes) const {
  IntRings rings;
  switch (polygon.ManhattanClass()) {
    case kManhattan:
      rings = ClipOnePolygon<ManhattanType>(polygon);
      break;
    case kHalfManhattan:
      rings = ClipOnePolygon<HalfManhattanType>(polygon);
      break;
    default:
      rings = ClipOnePolygon<OrdinaryType>(polygon);
      break;
  }
  for (const IntRing& ring : rings) StorePiece(ring, shapes);
}

template <>
void CellFilter::ClipAndInsert<Path<int>&>(Path<int>& path, Shapes& shapes) const {
  path.UpdatePolygon();
  ClipAndInsert<Polygon<int>&>(path.polygon_, shapes);
}

}  // namespace zoru2
