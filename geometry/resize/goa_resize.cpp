// The polygon-set sizing entry: checks, classification of the set by its
// edges, the overflow and vanishing tests on the union box, and the
// dispatch to the Manhattan modes, the 45-degree engine or the any-angle
// engine.

#include "geometry/resize/goa_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/octangular_groups.h"
#include "geometry/resize/octangular_resize.h"

namespace zoru2 {
namespace goa {
namespace {

using Ring = std::vector<Point<int>>;

// 45-degree and any-angle sizing work at a hundredth of a database unit.
constexpr long kScale = 100;

// How far a mitered join can reach beyond the input: turns up to 135
// degrees put their tips |size| / sin(22.5 degrees) from the vertex, and
// two units cover the rounding. The 32-bit test of a growth must use it,
// not the size: the output keeps only the low 32 bits of a coordinate.
int64_t MiterReach(int size) {
  return static_cast<int64_t>(
             std::ceil(std::fabs(static_cast<double>(size)) * 2.6131259297527531)) +
         2;
}

bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The edge class of one polygon: 1 Manhattan, 2 45-degree, 3 any angle.
// Rings of fewer than 3 points are not looked at.
int PolygonClass(const std::vector<Ring*>& polygon) {
  int klass = 1;
  for (const Ring* ring : polygon) {
    const size_t n = ring->size();
    if (n <= 2) continue;
    // The closing edge first, then the edges in ring order.
    const Point<int>* prev = &(*ring)[n - 1];
    for (size_t i = 0; i < n; ++i) {
      const Point<int>& cur = (*ring)[i];
      const int64_t dx = std::llabs(int64_t{cur.x} - prev->x);
      const int64_t dy = std::llabs(int64_t{cur.y} - prev->y);
      if (dx != 0 && dy != 0) {
        if (dx != dy) return 3;
        klass = 2;
      }
      prev = &cur;
    }
  }
  return klass;
}

// The ring of a box polygon's bounding box, turning as the given ring turns:
// a counter-clockwise box counts negative, as in every other reading of the
// set; one of no area adds nothing.
Ring BoxRing(const Ring& ring) {
  const Box<int> b = RingBoundingBox(ring);
  const __int128 area = TwiceSignedArea(ring);
  if (area == 0) return Ring();
  Ring box{b.low, Point<int>(b.low.x, b.high.y), b.high, Point<int>(b.high.x, b.low.y)};
  if (area > 0) std::reverse(box.begin(), box.end());
  return box;
}

void ResizeOctangular(const PolygonPtrSet& general, const PolygonPtrSet& boxes, int size,
                      ResizeMode mode, PolygonSet& out) {
  OctangularVertexSet<long> set;
  AddScaledPolygons(general, set);
  AddScaledPolygons(boxes, set);
  const long s = static_cast<long>(size) * kScale;
  if (size > 0 && mode != ResizeMode::kShrinkGrow) {
    set.Resize(s);
    if (mode == ResizeMode::kGrowShrink) set.Resize(-s);
  } else {
    const long a = std::labs(s);
    set.Resize(-a);
    if (mode == ResizeMode::kShrinkGrow) set.Resize(a);
  }
  set.ScaleDown(kScale);
  set.OutputPolygons(0, out);
}

// Mode kShrinkGrow on an any-angle set: every merged polygon is shrunk on
// its own, its pieces regrown and merged among themselves only.
bool OpenAnyAngle(AnyAngleSegmentData<int>& set, int size, PolygonSet& out) {
  PolygonSet polygons;
  set.GetPolygons(polygons);
  for (const auto& polygon : polygons) {
    PolygonSet pieces;
    if (!OffsetAnyAnglePolygon(polygon, -size, pieces)) return false;
    PolygonSet regrown;
    for (auto& piece : pieces) {
      if (piece.size() == 1) {
        if (!OffsetAnyAnglePolygon(piece, size, regrown)) return false;
        continue;
      }
      // Outer results and hole results of one polygon: rebuild them into
      // polygons with their holes before growing back.
      AnyAngleSegmentData<int> merged;
      merged.AddClockwisePolygons(PolygonSet{std::move(piece)});
      PolygonSet rebuilt;
      merged.GetPolygons(rebuilt);
      for (const auto& p : rebuilt) {
        if (!OffsetAnyAnglePolygon(p, size, regrown)) return false;
      }
    }
    AnyAngleSegmentData<int> result;
    result.AddClockwisePolygons(regrown);
    result.OutputPolygons(out);
  }
  return true;
}

// The any-angle engine on the general list and the box list. A growth in
// mode kPlain unites its result with grown_apart when given: the 45-degree
// engine's result of the rest of the set.
bool ResizeAnyAngle(const PolygonPtrSet& general, const PolygonPtrSet& boxes, int size,
                    ResizeMode mode, const PolygonSet* grown_apart, PolygonSet& out) {
  AnyAngleSegmentData<int> set;
  size_t points = 0;
  for (const auto& polygon : general) {
    for (const Ring* ring : polygon) points += ring->size();
  }
  set.chains.reserve(points / 2);
  for (const auto& polygon : general) {
    for (const Ring* ring : polygon) {
      set.AddRingWalk(ring->size(), PointArrayAt<int>{ring->data()}, true);
    }
  }
  for (const auto& polygon : boxes) {
    const Ring ring = BoxRing(*polygon[0]);
    if (!ring.empty()) set.AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
  }
  set.dirty = true;
  if (mode == ResizeMode::kShrinkGrow) return OpenAnyAngle(set, size, out);
  if (size < 0) return set.ResizeEachPolygon(size, out);
  AnyAngleSegmentData<int> grown;
  if (!set.ResizeInto(size, grown)) return false;
  if (mode == ResizeMode::kGrowShrink) return grown.ResizeEachPolygon(-size, out);
  if (grown_apart != nullptr) grown.AddClockwisePolygons(*grown_apart);
  grown.OutputPolygons(out);
  return true;
}

// A set with any-angle edges: the groups of 45-degree shapes that no
// any-angle shape meets go to the 45-degree engine (see
// MarkOctangularGroups), the rest to the any-angle engine. Groups never
// meet, so shrinks and openings keep the results of both apart; a closing
// groups by the reach of its growth, so its grown groups do not meet either;
// a growth unites the two results.
bool ResizeMixed(const PolygonPtrSet& polygons, const std::vector<uint8_t>& classes,
                 const std::vector<Box<int>>& shape_boxes, int size, ResizeMode mode,
                 PolygonSet& out) {
  const int64_t reach = mode == ResizeMode::kGrowShrink ? MiterReach(size) : 0;
  const std::vector<uint8_t> octangular = MarkOctangularGroups(shape_boxes, classes, reach);
  // [0]: the any-angle engine's lists, [1]: the 45-degree engine's.
  PolygonPtrSet general[2], boxes[2];
  for (size_t i = 0; i < polygons.size(); ++i) {
    const auto& polygon = polygons[i];
    const int part = octangular[i] != 0 ? 1 : 0;
    if (classes[i] == 1 && polygon.size() == 1 && polygon[0]->size() == 4) {
      boxes[part].push_back(polygon);
    } else {
      general[part].push_back(polygon);
    }
  }
  if (general[1].empty() && boxes[1].empty()) {
    return ResizeAnyAngle(general[0], boxes[0], size, mode, nullptr, out);
  }
  PolygonSet apart;
  ResizeOctangular(general[1], boxes[1], size, mode, apart);
  if (size > 0 && mode == ResizeMode::kPlain) {
    return ResizeAnyAngle(general[0], boxes[0], size, mode, &apart, out);
  }
  if (!ResizeAnyAngle(general[0], boxes[0], size, mode, nullptr, out)) return false;
  out.insert(out.end(), std::make_move_iterator(apart.begin()),
             std::make_move_iterator(apart.end()));
  return true;
}

void ResizeImpl(const PolygonPtrSet& polygons, int size, ResizeMode mode, PolygonSet& out) {
  out.clear();
  if (size == 0) {
    Boolean(kBooleanUnion, polygons, PolygonPtrSet(), out);
    return;
  }
  int klass = 1;
  PolygonPtrSet general, boxes;
  // Per polygon: its edge class and the box of all its rings.
  std::vector<uint8_t> classes;
  std::vector<Box<int>> shape_boxes;
  classes.reserve(polygons.size());
  shape_boxes.reserve(polygons.size());
  Box<int> u;
  bool first = true;
  for (const auto& polygon : polygons) {
    const int c = PolygonClass(polygon);
    klass = std::max(klass, c);
    if (c == 1 && polygon.size() == 1 && polygon[0]->size() == 4) {
      boxes.push_back(polygon);
    } else {
      general.push_back(polygon);
    }
    // Every ring: a later ring given clockwise adds area wherever it stands.
    Box<int> b = RingBoundingBox(*polygon[0]);
    for (size_t r = 1; r < polygon.size(); ++r) {
      const Box<int> h = RingBoundingBox(*polygon[r]);
      b.low.x = std::min(b.low.x, h.low.x);
      b.low.y = std::min(b.low.y, h.low.y);
      b.high.x = std::max(b.high.x, h.high.x);
      b.high.y = std::max(b.high.y, h.high.y);
    }
    classes.push_back(static_cast<uint8_t>(c));
    shape_boxes.push_back(b);
    if (first) {
      u = b;
      first = false;
    } else {
      u.low.x = std::min(u.low.x, b.low.x);
      u.low.y = std::min(u.low.y, b.low.y);
      u.high.x = std::max(u.high.x, b.high.x);
      u.high.y = std::max(u.high.y, b.high.y);
    }
  }
  // An opening grows back only what its shrink left, which lies inside the
  // input: what it makes is checked as a shrink. A shrink that keeps
  // something stays inside the union box; a growth of slanted edges reaches
  // beyond the size at its miters.
  const int64_t s = mode == ResizeMode::kShrinkGrow ? -int64_t{size} : int64_t{size};
  if (u.high.x + s <= u.low.x - s || u.high.y + s <= u.low.y - s) return;
  const int64_t reach = (s > 0 && klass > 1) ? MiterReach(size) : s;
  if (!Fits32(u.low.x - reach) || !Fits32(u.high.x + reach) || !Fits32(u.low.y - reach) ||
      !Fits32(u.high.y + reach)) {
    LogError("calculate overflow. ");
    return;
  }
  switch (klass) {
    case 1: {
      PolygonPtrList g, b;
      for (const auto& p : general) g.push_back(&p);
      for (const auto& p : boxes) b.push_back(&p);
      if (size > 0 && mode != ResizeMode::kShrinkGrow) {
        ResizeManhattanGrow(g, b, size, mode, out);
      } else {
        ResizeManhattanShrinkOrOpen(g, b, size, mode, out);
      }
      return;
    }
    case 2:
      ResizeOctangular(general, boxes, size, mode, out);
      return;
    default:
      if (!ResizeMixed(polygons, classes, shape_boxes, size, mode, out)) {
        // An offset point beyond the 32-bit range: a ring left out would
        // drop a polygon or fill a hole, so nothing is given.
        out.clear();
        LogError("calculate overflow. ");
      }
      return;
  }
}

}  // namespace

void Resize(const PolygonPtrSet& polygons, int size, ResizeMode mode, PolygonSet& out) {
  try {
    if (CheckPolygonsInvalid(polygons, kNoCompress)) return;
    if (polygons.empty()) return;
    if (mode != ResizeMode::kPlain && size < 0) return;
    if (static_cast<uint8_t>(mode) > static_cast<uint8_t>(ResizeMode::kShrinkGrow)) {
      LogError("Resize: unknown mode ", static_cast<int>(mode));
      return;
    }
    ResizeImpl(polygons, size, mode, out);
  } catch (const std::exception& e) {
    out.clear();
    LogError("Resize: ", e.what());
  }
}

}  // namespace goa
}  // namespace zoru2
