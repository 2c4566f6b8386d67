/*
 * Rebuilds one polygon's covered region through the builder that matches its edge class and
 * appends the resulting polygons to `out`. Each path records `out.size()` before building, so
 * CleanRings compacts only the newly appended polygons and leaves anything the caller already
 * stored untouched.
 */
#include "drc/outline.h"

#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/ring_clean.h"

namespace zoru2 {

namespace {

// Cleans the rings appended after `first` in place and drops rings (and
// polygons) that clean down to nothing.
void CleanRings(DrcOutline& out, size_t first) {
  // Compacts in place: kept polygons move down to `kept_polygons`, and rings within a polygon move
  // down to `kept_rings`.
  size_t kept_polygons = first;
  for (size_t p = first; p < out.size(); ++p) {
    auto& polygon = out[p];
    size_t kept_rings = 0;
    for (size_t r = 0; r < polygon.size(); ++r) {
      auto& ring = polygon[r];
      unsigned count = static_cast<unsigned>(ring.size());
      // `count` is in and out: it returns how many leading points remain after cleaning.
      RemoveDuplicateAndCollinearPoint(ring.data(), count);
      if (count < 3) {
        if (r == 0) break;  // no outer ring: the polygon is gone
        continue;
      }
      ring.resize(count);
      // A move happens only after a dropped hole. For example, if hole 1 cleans away, ring 2 moves
      // into slot 1.
      if (kept_rings != r) polygon[kept_rings] = std::move(ring);
      ++kept_rings;
    }
    // A dropped polygon stays in its slot; a later move or the final resize overwrites it.
    if (kept_rings == 0) continue;
    polygon.resize(kept_rings);
    if (kept_polygons != p) out[kept_polygons] = std::move(polygon);
    ++kept_polygons;
  }
  out.resize(kept_polygons);
}

}  // namespace

void NormaliseManhattanOutline(const Polygon<int>& polygon, DrcOutline& out) {
  if (polygon.IsEmpty()) return;
  const size_t first = out.size();
  ManhattanCornerSet corners;
  corners.AddPolygon(polygon);
  // No corners means nothing to merge, so nothing is appended and cleaning is skipped.
  if (corners.corners.empty()) return;
  corners.MergeToPolygons(out);
  CleanRings(out, first);
}

void NormaliseOutline(const Polygon<int>& polygon, DrcOutline& out) {
  if (polygon.IsEmpty()) return;
  switch (polygon.ManhattanClass()) {
    case kManhattan:
      NormaliseManhattanOutline(polygon, out);
      return;
    case kHalfManhattan: {
      const size_t first = out.size();
      OctangularVertexSet<int> vertices;
      vertices.AddPolygon(polygon);
      goa::OctangularPolygons(vertices, out);
      CleanRings(out, first);
      return;
    }
    default: {
      const size_t first = out.size();
      AnyAngleSegmentData<int> chains;
      chains.AddPolygon(polygon);
      if (chains.chains.empty()) return;
      // The union of the polygon's own chains resolves self-overlaps before rings are built.
      chains.Process(kBooleanUnion);
      goa::AnyAnglePolygons(chains, out);
      CleanRings(out, first);
      return;
    }
  }
}

}  // namespace zoru2
