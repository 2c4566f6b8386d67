// Self-touching rings: one polygon's holes joined to the boundary around
// them through vertical slits.

#include <exception>
#include <utility>
#include <vector>

#include "core/log.h"
#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/manhattan_corner_set.h"

namespace zoru2::goa {

namespace {

// Each ring becomes a new list of (x, y) doubles, in the same order.
template <typename Rings>
void AppendAsDoubles(const Rings& rings, std::vector<std::vector<std::pair<double, double>>>& out) {
  for (const auto& ring : rings) {
    auto& r = out.emplace_back();
    r.reserve(ring.size());
    for (const auto& p : ring) r.emplace_back(p.x, p.y);
  }
}

}  // namespace

// The first ring is the outline and the rest are its holes. Invalid input, or any exception,
// yields an empty result, the latter after logging. Otherwise the work is routed by edge class:
// any-angle, 45-degree, or Manhattan corners.
std::vector<std::vector<std::pair<double, double>>> RingsToSelfTouching(
    const std::vector<std::vector<Point<int>>*>& rings) {
  std::vector<std::vector<std::pair<double, double>>> result;
  const PolygonPtrSet set{rings};
  if (CheckPolygonsInvalid(set, kNoCompress)) return result;
  try {
    if (rings.size() == 1) {
      // A lone outline has no hole to join, so it is copied as given.
      AppendAsDoubles(std::vector<std::vector<Point<int>>>{*rings[0]}, result);
      return result;
    }
    const int klass = EdgeClass(set);
    if (klass == 3) {
      AnyAngleSegmentData<int> data;
      data.dirty = true;
      AddAnyAngle(set, data);
      AnyAngleRings<int> built;
      data.GetRings(built);
      AppendAsDoubles(built, result);
      return result;
    }
    if (klass == 2) {
      // The outer ring and the holes both count by their orientation
      // (clockwise +1), as the caller gave them.
      OctangularVertexSet<int> vertices;
      for (size_t i = 0; i < rings.size(); ++i) {
        const std::vector<Point<int>>& r = *rings[i];
        vertices.AddRing(r.data(), r.data() + r.size(), i == 0, i != 0);
      }
      vertices.GetDoubleRings(result);
      return result;
    }
    ManhattanCornerSet corners;
    // Full form with sign true, so each ring keeps the weight of its own orientation.
    corners.AddPolygons(set, true, kNoCompress);
    corners.MergeToSelfTouchingRings(result);
  } catch (const std::exception& e) {
    LogError("goa: RingsToSelfTouching failed: ", e.what());
    result.clear();
  } catch (...) {
    LogError("goa: RingsToSelfTouching failed");
    result.clear();
  }
  return result;
}

}  // namespace zoru2::goa
