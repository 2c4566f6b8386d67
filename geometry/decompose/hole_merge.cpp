/*
 * Turns a polygon's outer ring and holes into one outline and back again. MergeHoles picks a
 * kernel from GetManhattanType: the Manhattan corner set, the octangular vertex set or the
 * any-angle segment data. Each merge adds the outer ring with its own weight and every hole with
 * the opposite weight, merges them, and keeps the first ring written as the outline. SplitHoles
 * feeds one outline to the kernel of the given class and returns the rings of the first polygon it
 * builds. A std::exception in any step leaves the result empty.
 */
#include "geometry/decompose/hole_merge.h"

#include <exception>

#include "geometry/decompose/decompose_rings.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon.h"
#include "model/ring_clean.h"

namespace zoru2 {

namespace {

using Points = std::vector<Point<int>>;
using PolygonList = std::vector<std::vector<Points>>;

// Every vertex of a ring: a compressed ring written out with the corners
// its compress kind leaves out (one of at most one stored point has none).
template <typename Source>
Points Expand(const Source& stored, uint8_t kind) {
  Points out;
  const size_t n = stored.size();
  // Kind 0 means the points are stored as they are, so they are copied unchanged.
  if (kind == 0) {
    out.assign(stored.begin(), stored.end());
    return out;
  }
  // A compressed ring of 0 or 1 stored points has no corners and gives no vertices.
  if (n <= 1) return out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& p = stored[i];
    const Point<int>& q = stored[(i + 1) % n];
    out.push_back(p);
    // Stored (0,0),(4,3) with kHorizontalFirst gives (0,0),(4,0),(4,3),(0,3), a full rectangle;
    // any other kind moves vertically first.
    out.push_back(kind == kHorizontalFirst ? Point<int>(q.x, p.y) : Point<int>(p.x, q.y));
  }
  return out;
}

Points VertexListOf(const Ring<int>& ring) {
  // A ring with no point vector gives an empty list, which callers skip or treat as nothing.
  if (ring.points == nullptr) return Points();
  return Expand(*ring.points, ring.CompressType());
}

// The first ring a sweep wrote, without repeated consecutive points (the
// compressed form of a joined Manhattan ring can hold zero-length steps).
template <typename Rings>
void TakeFirst(const Rings& rings, Points& outline, uint8_t kind) {
  outline.clear();
  if (rings.empty()) return;
  Points full = Expand(rings.front(), kind);
  outline.reserve(full.size());
  for (const Point<int>& p : full) {
    if (outline.empty() || outline.back() != p) outline.push_back(p);
  }
  while (outline.size() > 1 && outline.back() == outline.front()) outline.pop_back();
}

}  // namespace

template <>
ShapeManhattanType GetManhattanType<int>(const RingSet<int>& rings) {
  // Rings of fewer than 3 vertices are not classified, so a set made only of such rings counts as
  // kManhattan.
  ShapeManhattanType result = kManhattan;
  for (const Ring<int>& ring : rings) {
    const Points v = VertexListOf(ring);
    if (v.size() < 3) continue;
    const uint8_t klass = ClassifyRing(v.data(), static_cast<uint32_t>(v.size()));
    // One any-angle ring decides the whole set, so the scan stops there.
    if (klass == kAnyAngle) return kAnyAngle;
    if (klass == kHalfManhattan) result = kHalfManhattan;
  }
  return result;
}

template <>
void MergeHolesWithBoost<ManhattanType, int>(const RingSet<int>& rings, Points& outline) {
  try {
    ManhattanCornerSet set;
    for (size_t i = 0; i < rings.size(); ++i) {
      const Points v = VertexListOf(rings[i]);
      // Fewer than 4 vertices make no Manhattan ring and are left out of the merge.
      if (v.size() < 4) continue;
      const size_t before = set.corners.size();
      // The set orients the ring so that its inside counts +1; holes are
      // then turned to -1.
      if (!set.AddRing(v.data(), static_cast<uint32_t>(v.size())) || i == 0) continue;
      // Only the corners this hole added are negated, counted from the size before it was added; a
      // ring AddRing rejects negates nothing.
      for (size_t k = before; k < set.corners.size(); ++k) {
        set.corners[k].weight = -set.corners[k].weight;
      }
    }
    IntRings merged;
    set.MergeToRings(merged);
    TakeFirst(merged, outline, kHorizontalFirst);
  } catch (const std::exception&) {
    outline.clear();
  }
}

template <>
void MergeHolesWithBoost<HalfManhattanType, int>(const RingSet<int>& rings, Points& outline) {
  try {
    OctangularVertexSet<int> set;
    for (size_t i = 0; i < rings.size(); ++i) {
      const Points v = VertexListOf(rings[i]);
      if (v.empty()) continue;
      // Weight +1 counts a counter-clockwise ring +1 inside and a clockwise
      // one -1: so +1 for area 0 or positive, -1 for negative, negated for
      // the holes.
      int weight = decompose::SignedArea(v) < 0 ? -1 : 1;
      // A clockwise hole has negative area, so it starts at -1 and ends at +1 here.
      if (i > 0) weight = -weight;
      set.AddRing(v.data(), v.data() + v.size(), weight > 0, true);
    }
    IntRings merged;
    set.GetRings(true, merged);
    TakeFirst(merged, outline, kNoCompress);
  } catch (const std::exception&) {
    outline.clear();
  }
}

template <>
void MergeHolesWithBoost<OrdinaryType, int>(const RingSet<int>& rings, Points& outline) {
  try {
    AnyAngleSegmentData<int> data;
    for (size_t i = 0; i < rings.size(); ++i) {
      const Points v = VertexListOf(rings[i]);
      const size_t before = data.chains.size();
      data.AddRing(v.data(), v.size());
      if (i == 0) continue;
      // As in the Manhattan case, only the chains this hole added are negated.
      for (size_t k = before; k < data.chains.size(); ++k) {
        data.chains[k].weight = -data.chains[k].weight;
      }
    }
    AnyAngleRings<int> merged;
    data.GetRings(merged);
    TakeFirst(merged, outline, kNoCompress);
  } catch (const std::exception&) {
    outline.clear();
  }
}

template <>
void MergeHoles<int>(const RingSet<int>& rings, Points& outline) {
  try {
    if (rings.empty()) {
      outline.clear();
      return;
    }
    if (rings.size() == 1) {
      // A single ring needs no merging and is returned expanded, without any kernel.
      outline = VertexListOf(rings.front());
      return;
    }
    switch (GetManhattanType(rings)) {
      case kManhattan:
        MergeHolesWithBoost<ManhattanType, int>(rings, outline);
        return;
      case kHalfManhattan:
        MergeHolesWithBoost<HalfManhattanType, int>(rings, outline);
        return;
      default:
        MergeHolesWithBoost<OrdinaryType, int>(rings, outline);
        return;
    }
  } catch (const std::exception&) {
    outline.clear();
  }
}

template <>
void SplitHoles<int>(const Points& outline, ShapeManhattanType klass, RingSet<int>& out) {
  // Six points make no outer ring with a joined hole.
  if (outline.size() <= 6) return;
  try {
    PolygonList polygons;
    if (klass == kManhattan) {
      ManhattanCornerSet set;
      set.AddRing(outline.data(), static_cast<uint32_t>(outline.size()));
      set.MergeToPolygons(polygons);
    } else if (klass == kHalfManhattan) {
      OctangularVertexSet<int> set;
      set.AddRing(outline.data(), outline.data() + outline.size(),
                  decompose::SignedArea(outline) >= 0, true);
      set.Normalize();
      OctangularRingBuilder<int>::BuildPolygons(
          set.vertices.data(), set.vertices.data() + set.vertices.size(), false, polygons);
    } else {
      AnyAngleSegmentData<int> data;
      data.AddRing(outline.data(), outline.size());
      data.Process(kBooleanUnion);
      AnyAngleRingBuilder<int> builder;
      builder.BuildRings(data, polygons);
    }
    out.clear();
    // Fewer than 2 rings means no hole was split off, so out stays empty.
    if (polygons.empty() || polygons.front().size() < 2) return;
    out.reserve(polygons.front().size());
    for (Points& ring : polygons.front()) {
      // The joints leave extra points on the rings they met (the any-angle
      // kernel cuts its chains there): clean them away.
      unsigned n = static_cast<unsigned>(ring.size());
      // n is updated in place to the count that remains, and the resize then drops the tail.
      RemoveDuplicateAndCollinearPoint(ring.data(), n);
      ring.resize(n);
      // A ring cleaned down to 2 points or fewer is cleared but still added, so out keeps one
      // entry per built ring.
      if (ring.size() <= 2) ring.clear();
      out.emplace_back(std::move(ring), Polygon<int>::kEmptyBit);
    }
  } catch (const std::exception&) {
    out.clear();
  }
}

}  // namespace zoru2
