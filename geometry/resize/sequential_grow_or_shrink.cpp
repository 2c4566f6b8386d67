// Sequential side moves of a polygon set: the checks, the grouping of
// polygons by interacting bounding boxes, and the two engines (Manhattan on
// corner sets, everything else on any-angle edge sets).
//
// A side moves by shifting the vertices of the edges that face it; the moved
// rings may overlap themselves, so they are merged by coverage again, but
// only where it matters: before a step of the other sign (a growth followed
// by a shrink must see the grown material as one region) and after the
// last step.

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <utility>

#include "core/log.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/goa_resize.h"
#include "model/ring_clean.h"

namespace zoru2 {

using Ring = std::vector<Point<int>>;

namespace {

bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The shift of a side and the test of which edges face it: +1 an edge of
// the side, -1 an edge of the opposite side, 0 a flat edge.
Point<int> SideShift(int side, int amount) {
  switch (side) {
    case 0:
      return Point<int>(amount, 0);
    case 1:
      return Point<int>(0, amount);
    case 2:
      return Point<int>(static_cast<int32_t>(-static_cast<int64_t>(amount)), 0);
    default:
      return Point<int>(0, static_cast<int32_t>(-static_cast<int64_t>(amount)));
  }
}

int EdgeFacing(int side, const Point<int>& a, const Point<int>& b) {
  // Clockwise outer rings run down on the right, right along the top, up on
  // the left and left along the bottom.
  int64_t d = 0;
  switch (side) {
    case 0:
      d = int64_t{a.y} - b.y;
      break;
    case 1:
      d = int64_t{b.x} - a.x;
      break;
    case 2:
      d = int64_t{b.y} - a.y;
      break;
    default:
      d = int64_t{a.x} - b.x;
      break;
  }
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// Polygon indices grouped by interacting (overlapping or touching) bounding
// boxes of their outer rings; groups ordered by their first polygon, the
// polygons of a group in input order.
std::vector<std::vector<size_t>> BoxGroups(const std::vector<Box<int>>& boxes) {
  const size_t n = boxes.size();
  std::vector<size_t> parent(n);
  std::iota(parent.begin(), parent.end(), size_t{0});
  const auto find = [&parent](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&boxes](size_t a, size_t b) { return boxes[a].low.x < boxes[b].low.x; });
  // Sweep over x: the active boxes are those still open at the current low x.
  std::vector<size_t> active;
  for (size_t i : order) {
    const Box<int>& b = boxes[i];
    size_t keep = 0;
    for (size_t j : active) {
      const Box<int>& a = boxes[j];
      if (a.high.x < b.low.x) continue;
      active[keep++] = j;
      if (a.low.y <= b.high.y && b.low.y <= a.high.y) {
        const size_t ra = find(i), rb = find(j);
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
    }
    active.resize(keep);
    active.push_back(i);
  }
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> slot(n, SIZE_MAX);
  for (size_t i = 0; i < n; ++i) {
    const size_t r = find(i);
    if (slot[r] == SIZE_MAX) {
      slot[r] = groups.size();
      groups.emplace_back();
    }
    groups[slot[r]].push_back(i);
  }
  return groups;
}

// The outer-ring boxes of a polygon list, or false after logging when one
// of them has zero width.
template <typename OuterRing>
bool OuterBoxes(size_t count, OuterRing outer, std::vector<Box<int>>& boxes) {
  boxes.clear();
  boxes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Ring& ring = outer(i);
    const Box<int> b = ring.empty() ? Box<int>() : goa::RingBoundingBox(ring);
    if (ring.empty() || b.low.x == b.high.x) {
      LogError(" The outer ring of the polygon is empty. ");
      return false;
    }
    boxes.push_back(b);
  }
  return true;
}

// The corners of a ring after a cleaning copy: the corner emission needs
// edges alternating between horizontal and vertical.
void AppendCleanRing(const Ring& ring, ManhattanCornerSet& corners) {
  Ring copy(ring);
  unsigned n = static_cast<unsigned>(copy.size());
  if (n > 2) {
    RemoveDuplicateAndCollinearPoint(copy.data(), n);
    copy.resize(n);
  }
  corners.AppendRing(copy);
}

void MergeCorners(ManhattanCornerSet& corners, PolygonSet& out) {
  corners.MergeToPolygons(out);
  corners.corners.clear();
  corners.dirty = false;
  corners.sorted = true;
}

// The positions of order whose amount is not 0, in order.
std::vector<int> Steps(const goa::GrowOrShrinkParam& param) {
  std::vector<int> steps;
  for (int k = 0; k < 4; ++k) {
    if (param.sizes[param.order[k]] != 0) steps.push_back(k);
  }
  return steps;
}

// Whether the polygons are merged after step i of steps: after the last
// step, and before a step of the other sign.
bool MergeAfter(const goa::GrowOrShrinkParam& param, const std::vector<int>& steps, size_t i) {
  if (i + 1 == steps.size()) return true;
  const int64_t a = param.sizes[param.order[steps[i]]];
  const int64_t b = param.sizes[param.order[steps[i + 1]]];
  return (a > 0) != (b > 0);
}

// Every ring of the polygons (pointer or value form) into an edge set.
void AddRingsTo(const std::vector<Ring>& polygon, AnyAngleSegmentData<int>& set) {
  for (const Ring& ring : polygon)
    set.AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
  set.dirty = true;
}

}  // namespace

namespace {

// A moved coordinate brought back into the 32-bit range. On a ring of
// horizontal and vertical edges this keeps the coverage of every place
// inside the range (each edge keeps its axis, and the part of it inside the
// range does not move), so an inverted lobe of an inward move that runs
// past a range end vanishes in the merge instead of wrapping to the other
// end. A growth cannot get there: the union box is checked first.
int32_t Clamp32(int64_t v, bool& clamped) {
  if (v < INT32_MIN || v > INT32_MAX) {
    clamped = true;
    return v < INT32_MIN ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// MoveRingSide, telling whether a moved point had to be clamped.
bool MoveRingSideClamped(int side, Ring& ring, int amount) {
  const size_t n = ring.size();
  if (n == 0) return false;
  const Point<int> unit = SideShift(side, 1);
  const int64_t dx = int64_t{unit.x} * amount, dy = int64_t{unit.y} * amount;
  bool clamped = false;
  Ring moved;
  moved.reserve(n * 2);
  // The last point first, then the first to the second-to-last, each with
  // its unmoved neighbours.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (k + n - 1) % n;
    const Point<int>& v = ring[i];
    const Point<int>& prev = ring[(i + n - 1) % n];
    const Point<int>& next = ring[(i + 1) % n];
    const int in = EdgeFacing(side, prev, v);
    const int out = EdgeFacing(side, v, next);
    if (in != 1 && out != 1) {
      moved.push_back(v);
      continue;
    }
    if (in == -1) moved.push_back(v);
    moved.emplace_back(Clamp32(v.x + dx, clamped), Clamp32(v.y + dy, clamped));
    if (out == -1) moved.push_back(v);
  }
  ring = std::move(moved);
  return clamped;
}

bool RingIsManhattan(const Ring& ring) {
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[(i + n - 1) % n];
    const Point<int>& b = ring[i];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}

}  // namespace

void MoveRingSide(int side, Ring& ring, int amount) { MoveRingSideClamped(side, ring, amount); }

bool MoveBoxSide(int side, Ring& ring, int64_t amount) {
  const Box<int> b = goa::RingBoundingBox(ring);
  int64_t x0 = b.low.x, y0 = b.low.y, x1 = b.high.x, y1 = b.high.y;
  if (amount < 0) {
    const bool vertical = side == 1 || side == 3;
    if ((vertical && y0 - amount >= y1) || (!vertical && x0 - amount >= x1)) {
      ring.clear();
      return false;
    }
  }
  switch (side) {
    case 0:
      x1 += amount;
      break;
    case 1:
      y1 += amount;
      break;
    case 2:
      x0 -= amount;
      break;
    default:
      y0 -= amount;
      break;
  }
  const auto i32 = [](int64_t v) { return static_cast<int32_t>(v); };
  ring = Ring{Point<int>(i32(x0), i32(y0)), Point<int>(i32(x0), i32(y1)),
              Point<int>(i32(x1), i32(y1)), Point<int>(i32(x1), i32(y0))};
  return true;
}

template <>
void AnyAngleSegmentData<int>::AddPolygonPointers(
    const std::vector<std::vector<std::vector<Point<int>>*>>& polygons, bool reversed) {
  size_t points = 0;
  for (const auto& polygon : polygons) {
    for (const Ring* ring : polygon) points += ring->size();
  }
  chains.reserve(chains.size() + points / 2);
  for (const auto& polygon : polygons) {
    for (const Ring* ring : polygon) {
      AddRingWalk(ring->size(), PointArrayAt<int>{ring->data()}, reversed);
    }
  }
  dirty = true;
}

namespace goa {

void ApplyManhattanSideStep(PolygonSet& polygons, int side, int amount, bool merge,
                            PolygonSet& boxes, PolygonSet& merged) {
  PolygonRefList others, box_list;
  SplitBoxPolygons(polygons, others, box_list);
  for (auto* polygon : others) {
    for (Ring& ring : *polygon) MoveRingSide(side, ring, amount);
  }
  PolygonSet survivors;
  for (auto* polygon : box_list) {
    if (MoveBoxSide(side, (*polygon)[0], amount)) survivors.push_back(std::move(*polygon));
  }
  if (!merge) {
    for (auto* polygon : others) merged.push_back(std::move(*polygon));
    for (auto& polygon : survivors) merged.push_back(std::move(polygon));
    return;
  }
  ManhattanCornerSet corners;
  if (amount < 0) {
    // Shrinking joins nothing: each polygon is merged alone.
    for (auto* polygon : others) {
      for (const Ring& ring : *polygon) AppendCleanRing(ring, corners);
      MergeCorners(corners, merged);
    }
    for (auto& polygon : survivors) boxes.push_back(std::move(polygon));
    return;
  }
  for (auto* polygon : others) {
    for (const Ring& ring : *polygon) AppendCleanRing(ring, corners);
  }
  for (const auto& polygon : survivors) AppendCleanRing(polygon[0], corners);
  MergeCorners(corners, merged);
}

void SequentialGrowOrShrinkManhattanImpl(const PolygonPtrSet& polygons,
                                         const GrowOrShrinkParam& param, PolygonSet& out) {
  if (polygons.empty()) return;
  std::vector<Box<int>> boxes;
  if (!OuterBoxes(
          polygons.size(), [&](size_t i) -> const Ring& { return *polygons[i][0]; }, boxes)) {
    return;
  }
  const std::vector<int> steps = Steps(param);
  // Merge the input group by group; with no step this is the result.
  PolygonSet working;
  ManhattanCornerSet corners;
  for (const auto& group : BoxGroups(boxes)) {
    // A lone clockwise box is its own merge; one given counter-clockwise
    // counts negative, as everywhere, and merges to nothing.
    if (group.size() == 1 && polygons[group[0]].size() == 1 && polygons[group[0]][0]->size() == 4 &&
        TwiceSignedArea(*polygons[group[0]][0]) < 0) {
      working.push_back(std::vector<Ring>{*polygons[group[0]][0]});
      continue;
    }
    for (size_t i : group) {
      for (const Ring* ring : polygons[i]) AppendCleanRing(*ring, corners);
    }
    MergeCorners(corners, working);
  }
  if (steps.empty()) {
    for (auto& polygon : working) out.push_back(std::move(polygon));
    return;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const int side = param.order[steps[i]];
    const int amount = static_cast<int>(param.sizes[side]);
    const bool last = i + 1 == steps.size();
    PolygonSet boxes_out, merged;
    ApplyManhattanSideStep(working, side, amount, MergeAfter(param, steps, i), boxes_out, merged);
    if (last) {
      for (auto& polygon : merged) out.push_back(std::move(polygon));
      for (auto& polygon : boxes_out) out.push_back(std::move(polygon));
      return;
    }
    working = std::move(merged);
    for (auto& polygon : boxes_out) working.push_back(std::move(polygon));
  }
}

void SequentialGrowOrShrinkGeneralImpl(const PolygonPtrSet& polygons,
                                       const GrowOrShrinkParam& param, PolygonSet& out) {
  if (polygons.empty()) return;
  std::vector<Box<int>> boxes;
  if (!OuterBoxes(
          polygons.size(), [&](size_t i) -> const Ring& { return *polygons[i][0]; }, boxes)) {
    return;
  }
  const std::vector<int> steps = Steps(param);
  PolygonSet working;
  for (const auto& group : BoxGroups(boxes)) {
    PolygonPtrSet members;
    members.reserve(group.size());
    for (size_t i : group) members.push_back(polygons[i]);
    AnyAngleSegmentData<int> set;
    set.AddPolygonPointers(members, true);
    set.GetPolygons(steps.empty() ? out : working);
  }
  if (steps.empty()) return;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int side = param.order[steps[i]];
    const int amount = static_cast<int>(param.sizes[side]);
    for (auto& polygon : working) {
      for (Ring& ring : polygon) {
        // A slanted edge with a clamped end would change its course inside
        // the range: refused, as no exact result can be written.
        if (MoveRingSideClamped(side, ring, amount) && !RingIsManhattan(ring)) {
          LogError("GrowShrink calculate overflow. ");
          return;
        }
      }
    }
    if (!MergeAfter(param, steps, i)) continue;
    const bool last = i + 1 == steps.size();
    PolygonSet next;
    PolygonSet& target = last ? out : next;
    if (amount < 0) {
      // Shrinking joins nothing: each polygon is merged alone.
      for (const auto& polygon : working) {
        AnyAngleSegmentData<int> set;
        AddRingsTo(polygon, set);
        set.GetPolygons(target);
      }
    } else {
      if (!OuterBoxes(
              working.size(), [&](size_t k) -> const Ring& { return working[k][0]; }, boxes)) {
        return;
      }
      for (const auto& group : BoxGroups(boxes)) {
        AnyAngleSegmentData<int> set;
        for (size_t k : group) AddRingsTo(working[k], set);
        set.GetPolygons(target);
      }
    }
    if (last) return;
    working = std::move(next);
  }
}

namespace {

// The edges of every ring of more than two points (closing edge included)
// are all horizontal or vertical.
bool AllManhattan(const PolygonPtrSet& polygons) {
  for (const auto& polygon : polygons) {
    for (const Ring* ring : polygon) {
      const size_t n = ring->size();
      if (n <= 2) continue;
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& a = (*ring)[(i + n - 1) % n];
        const Point<int>& b = (*ring)[i];
        if (a.x != b.x && a.y != b.y) return false;
      }
    }
  }
  return true;
}

// The checks of SequentialGrowOrShrink; false refuses (logged where due).
bool CheckSequential(const PolygonPtrSet& polygons, const GrowOrShrinkParam& param) {
  bool seen[4] = {false, false, false, false};
  for (uint8_t s : param.order) {
    if (s > 3 || seen[s]) return false;
    seen[s] = true;
  }
  for (int64_t a : param.sizes) {
    if (!Fits32(a)) {
      LogError("GrowShrink calculate overflow. ");
      return false;
    }
  }
  // The union box of the outer rings, moved side by side in 64 bits.
  int64_t u[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};  // low x, low y, high x, high y
  for (const auto& polygon : polygons) {
    const Box<int> b = RingBoundingBox(*polygon[0]);
    u[0] = std::min<int64_t>(u[0], b.low.x);
    u[1] = std::min<int64_t>(u[1], b.low.y);
    u[2] = std::max<int64_t>(u[2], b.high.x);
    u[3] = std::max<int64_t>(u[3], b.high.y);
  }
  for (int k = 0; k < 4; ++k) {
    const int s = param.order[k];
    const int64_t a = param.sizes[s];
    int64_t& v = s == 0 ? u[2] : s == 1 ? u[3] : s == 2 ? u[0] : u[1];
    v = s < 2 ? v + a : v - a;
    if (!Fits32(v)) {
      LogError("GrowShrink calculate overflow. ");
      return false;
    }
    if (u[0] >= u[2] || u[1] >= u[3]) return false;
  }
  return true;
}

}  // namespace

void SequentialGrowOrShrink(const PolygonPtrSet& polygons, const GrowOrShrinkParam& param,
                            PolygonSet& out) {
  const size_t size_on_entry = out.size();
  try {
    if (CheckPolygonsInvalid(polygons, kNoCompress)) return;
    for (uint8_t s : param.order) {
      if (s > 3) return;
    }
    if (polygons.empty()) {
      SequentialGrowOrShrinkManhattanImpl(polygons, param, out);
      return;
    }
    if (!CheckSequential(polygons, param)) return;
    if (AllManhattan(polygons)) {
      SequentialGrowOrShrinkManhattanImpl(polygons, param, out);
    } else {
      SequentialGrowOrShrinkGeneralImpl(polygons, param, out);
    }
  } catch (const std::exception& e) {
    out.resize(size_on_entry);
    LogError("SequentialGrowOrShrink: ", e.what());
  }
}

}  // namespace goa
}  // namespace zoru2
