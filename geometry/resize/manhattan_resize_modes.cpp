// The Manhattan sizing modes on polygon sets: the grow path (growing
// distributes over union, so nothing is merged first) and the shrink and
// open path (shrinking does not, so the input is merged into disjoint
// polygons and each is sized on its own).

#include "geometry/resize/manhattan_resize_modes.h"

#include <algorithm>
#include <utility>

#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/resize/manhattan_resize.h"
#include "model/ring_clean.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using Polygons = std::vector<std::vector<Ring>>;

SideAmounts All(int32_t v) { return SideAmounts{v, v, v, v}; }

// A copy of an input ring without repeated points, collinear vertices or a
// closing repeat: the offset and the corner emission need edges that
// alternate between horizontal and vertical.
Ring CleanCopy(const Ring& ring) {
  Ring copy(ring);
  unsigned n = static_cast<unsigned>(copy.size());
  if (n > 2) {
    RemoveDuplicateAndCollinearPoint(copy.data(), n);
    copy.resize(n);
  }
  return copy;
}

Box<int> RingBox(const Ring& ring) { return goa::RingBoundingBox(ring); }

// Merges the corners into polygons appended to out and empties the set.
void MergeInto(ManhattanCornerSet& corners, Polygons& out) {
  corners.Clean();
  goa::BuildPolygonsFromClean(corners.corners.data(),
                              corners.corners.data() + corners.corners.size(), kNoCompress, out);
  corners.corners.clear();
  corners.dirty = false;
  corners.sorted = true;
}

Ring BoxRing(int32_t l, int32_t b, int32_t r, int32_t t) {
  return Ring{Point<int>(l, b), Point<int>(l, t), Point<int>(r, t), Point<int>(r, b)};
}

}  // namespace

void SplitBoxPolygons(Polygons& polygons, PolygonRefList& others, PolygonRefList& boxes) {
  for (auto& polygon : polygons) {
    if (polygon.size() == 1 && polygon[0].size() == 4) {
      boxes.push_back(&polygon);
    } else {
      others.push_back(&polygon);
    }
  }
}

void SizeManhattanPolygonsApart(const PolygonRefList& polygons, int amount, Polygons& out) {
  const SideAmounts outer = All(amount);
  const SideAmounts hole = All(static_cast<int32_t>(-static_cast<int64_t>(amount)));
  ManhattanCornerSet corners;
  for (auto* polygon : polygons) {
    if (polygon->empty()) continue;
    Ring& ring = (*polygon)[0];
    OffsetManhattanRing(outer, true, ring);
    if (ring.empty()) continue;
    corners.AppendRing(ring);
    for (size_t h = 1; h < polygon->size(); ++h) {
      OffsetManhattanRing(hole, false, (*polygon)[h]);
      corners.AppendRing((*polygon)[h]);
    }
    MergeInto(corners, out);
  }
}

namespace {

// Whether every ring counts by its turning alone: outer rings (boxes too)
// clockwise, later rings counter-clockwise. A ring of the other turning, or
// of no area, counts negative or not at all, and a negative ring may take
// area from any polygon of the set.
bool AllRingsPlain(const PolygonPtrList& general, const PolygonPtrList& boxes) {
  for (const PolygonPtrList* list : {&general, &boxes}) {
    for (const auto* polygon : *list) {
      if (polygon->empty() || goa::TwiceSignedArea(*(*polygon)[0]) >= 0) return false;
      for (size_t h = 1; h < polygon->size(); ++h) {
        if (goa::TwiceSignedArea(*(*polygon)[h]) <= 0) return false;
      }
    }
  }
  return true;
}

// The growth of a set whose rings are all plain.
void GrowPlainRings(const PolygonPtrList& general, const PolygonPtrList& boxes, int size,
                    goa::ResizeMode mode, Polygons& out) {
  const int64_t s = size;
  ManhattanCornerSet corners;
  std::vector<Box<int>> grown;
  grown.reserve(boxes.size());
  for (const auto* polygon : boxes) {
    const Box<int> b = RingBox(*(*polygon)[0]);
    grown.emplace_back(static_cast<int32_t>(b.low.x - s), static_cast<int32_t>(b.low.y - s),
                       static_cast<int32_t>(b.high.x + s), static_cast<int32_t>(b.high.y + s));
  }
  Polygons copy;
  copy.reserve(general.size());
  for (const auto* polygon : general) {
    auto& c = copy.emplace_back();
    c.reserve(polygon->size());
    for (const Ring* ring : *polygon) c.push_back(CleanCopy(*ring));
  }
  const SideAmounts grow = All(size);
  const SideAmounts shrink = All(static_cast<int32_t>(-s));
  for (auto& polygon : copy) {
    if (polygon.empty()) continue;
    OffsetManhattanRing(grow, true, polygon[0]);
    corners.AppendRing(polygon[0]);
    for (size_t h = 1; h < polygon.size(); ++h) {
      OffsetManhattanRing(shrink, false, polygon[h]);
      corners.AppendRing(polygon[h]);
    }
  }
  for (const Box<int>& b : grown) {
    if (b.IsValid()) corners.AddBox(b);
  }
  if (mode == goa::ResizeMode::kGrowShrink) {
    // Closing: the merged growth shrinks back, so gaps narrower than twice
    // the size stay filled.
    copy.clear();
    MergeInto(corners, copy);
    for (auto& polygon : copy) {
      OffsetManhattanRing(shrink, true, polygon[0]);
      corners.AppendRing(polygon[0]);
      for (size_t h = 1; h < polygon.size(); ++h) {
        OffsetManhattanRing(grow, false, polygon[h]);
        corners.AppendRing(polygon[h]);
      }
    }
  }
  MergeInto(corners, out);
}

}  // namespace

void ResizeManhattanGrow(const PolygonPtrList& general, const PolygonPtrList& boxes, int size,
                         goa::ResizeMode mode, Polygons& out) {
  if (!AllRingsPlain(general, boxes)) {
    // The set is read as the union reads it, every ring by its turning over
    // the whole set; its merge has only plain rings, and growth distributes
    // over union, so the merged pieces grow as they are.
    PolygonPtrSet all;
    all.reserve(general.size() + boxes.size());
    for (const PolygonPtrList* list : {&general, &boxes}) {
      for (const auto* polygon : *list) all.push_back(*polygon);
    }
    Polygons merged;
    goa::BooleanORManhattanImpl(all, kNoCompress, merged);
    PolygonPtrSet pointers;
    PolygonToPtr(merged, pointers);
    PolygonPtrList g, b;
    for (const auto& polygon : pointers) {
      (polygon.size() == 1 && polygon[0]->size() == 4 ? b : g).push_back(&polygon);
    }
    GrowPlainRings(g, b, size, mode, out);
    return;
  }
  GrowPlainRings(general, boxes, size, mode, out);
}

void ResizeManhattanShrinkOrOpen(const PolygonPtrList& general, const PolygonPtrList& boxes,
                                 int size, goa::ResizeMode mode, Polygons& out) {
  const int64_t a = size;
  ManhattanCornerSet corners;
  for (const PolygonPtrList* list : {&general, &boxes}) {
    for (const auto* polygon : *list) {
      for (const Ring* ring : *polygon) {
        if (ring->size() > 3) corners.AppendRing(CleanCopy(*ring));
      }
    }
  }
  Polygons merged;
  MergeInto(corners, merged);
  PolygonRefList others, box_list;
  SplitBoxPolygons(merged, others, box_list);
  out.reserve(out.size() + others.size() + box_list.size());
  if (mode == goa::ResizeMode::kShrinkGrow) {
    Polygons shrunk;
    SizeManhattanPolygonsApart(others, static_cast<int32_t>(-a), shrunk);
    const SideAmounts grow = All(static_cast<int32_t>(a));
    const SideAmounts hole = All(static_cast<int32_t>(-a));
    for (auto& polygon : shrunk) {
      OffsetManhattanRing(grow, true, polygon[0]);
      if (polygon[0].empty()) continue;
      // A shrunk piece may touch itself at a vertex; regrown, its lobes
      // overlap, so the piece is merged on its own before it is written.
      corners.AppendRing(polygon[0]);
      for (size_t h = 1; h < polygon.size(); ++h) {
        // A hole narrower or lower than twice the size vanishes here.
        OffsetManhattanRing(hole, false, polygon[h]);
        corners.AppendRing(polygon[h]);
      }
      MergeInto(corners, out);
    }
    // Opening leaves a box that survives the shrink as it was.
    size_t i = 0, j = box_list.size();
    while (i < j) {
      const Box<int> b = RingBox((*box_list[i])[0]);
      if (int64_t{b.high.x} - b.low.x > 2 * a && int64_t{b.high.y} - b.low.y > 2 * a) {
        ++i;
      } else {
        std::swap(box_list[i], box_list[j - 1]);
        --j;
      }
    }
    for (size_t k = 0; k < j; ++k) out.push_back(std::vector<Ring>{(*box_list[k])[0]});
    return;
  }
  const int64_t b = -a;
  const SideAmounts outer = All(static_cast<int32_t>(a));
  const SideAmounts hole = All(static_cast<int32_t>(b));
  for (auto* polygon : others) {
    Ring& ring = (*polygon)[0];
    if (ring.empty()) continue;
    OffsetManhattanRing(outer, true, ring);
    if (ring.empty()) continue;
    corners.AppendRing(ring);
    for (size_t h = 1; h < polygon->size(); ++h) {
      OffsetManhattanRing(hole, false, (*polygon)[h]);
      corners.AppendRing((*polygon)[h]);
    }
    MergeInto(corners, out);
  }
  for (auto* polygon : box_list) {
    const Box<int> r = RingBox((*polygon)[0]);
    if (int64_t{r.high.x} - r.low.x > 2 * b && int64_t{r.high.y} - r.low.y > 2 * b) {
      out.push_back(std::vector<Ring>{
          BoxRing(static_cast<int32_t>(r.low.x + b), static_cast<int32_t>(r.low.y + b),
                  static_cast<int32_t>(r.high.x - b), static_cast<int32_t>(r.high.y - b))});
    }
  }
}

}  // namespace zoru2
