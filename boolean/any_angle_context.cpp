/*
 * Gathers, for a block's any-angle work, the shapes near the slanted sides of crossing polygons
 * that leave the reach. Gather lists those sides and lays query boxes along their parts outside
 * the reach grown by one unit. It queries each source with those boxes and appends to the set's
 * context_ group the shapes whose grown box meets the side the box was laid along. Shapes the set
 * already holds are skipped by address; copies made by a query are kept once, in the object's
 * deques, whose elements keep their addresses as more are appended.
 */
#include "boolean/any_angle_context.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "boolean/shape_querier.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "model/point.h"

namespace zoru2 {

namespace {

// The closed segment a-b meets the closed box.
bool SegmentMeetsBox(const Point<int>& a, const Point<int>& b, const Box<int>& box) {
  // Quick reject when the extents miss on either axis.
  if (std::max(a.x, b.x) < box.low.x || std::min(a.x, b.x) > box.high.x ||
      std::max(a.y, b.y) < box.low.y || std::min(a.y, b.y) > box.high.y) {
    return false;
  }
  // Otherwise they meet unless every box corner lies strictly on one side of the segment's line; a
  // corner on the line counts for both sides.
  int below = 0, above = 0;
  for (const Point<int>& c :
       {box.low, Point<int>(box.low.x, box.high.y), box.high, Point<int>(box.high.x, box.low.y)}) {
    const int side = any_angle_detail::Sign(any_angle_detail::Cross(a, b, c));
    if (side <= 0) ++below;
    if (side >= 0) ++above;
  }
  return below > 0 && above > 0;
}

// Computed in 64 bits before ClampToCoord, so growing a box at the edge of the coordinate range
// cannot overflow int.
Box<int> Grown(const Box<int>& b, int64_t g) {
  return Box<int>(ClampToCoord(int64_t{b.low.x} - g), ClampToCoord(int64_t{b.low.y} - g),
                  ClampToCoord(int64_t{b.high.x} + g), ClampToCoord(int64_t{b.high.y} + g));
}

Box<int> BoxOf(const Polygon<int>& p) { return p.IsEmpty() ? Box<int>() : p.BoundingBox(); }
// Stored corners may come in either order; this puts them in order.
Box<int> BoxOf(const Box<int>& b) {
  return Box<int>(std::min(b.low.x, b.high.x), std::min(b.low.y, b.high.y),
                  std::max(b.low.x, b.high.x), std::max(b.low.y, b.high.y));
}

// A side reaching into the block and beyond it, with the boxes that cover its
// parts outside the reach.
struct Reaching {
  Point<int> a, b;
};

// The parameter interval [t0, t1] of a -> b within the box (doubles, for
// placing the queries only); false when the segment misses it.
bool WithinInterval(const Point<int>& a, const Point<int>& b, const Box<int>& box, double& t0,
                    double& t1) {
  // For a=(0,0), b=(10,0) and the box x 2..5, y -1..1: x gives u 0.2..0.5, and y stays 0 within
  // its slab, so the interval is [0.2, 0.5].
  t0 = 0;
  t1 = 1;
  const double d[2] = {double(b.x) - a.x, double(b.y) - a.y};
  const double p[2] = {double(a.x), double(a.y)};
  const double lo[2] = {double(box.low.x), double(box.low.y)};
  const double hi[2] = {double(box.high.x), double(box.high.y)};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double u0 = (lo[k] - p[k]) / d[k], u1 = (hi[k] - p[k]) / d[k];
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0);
    t1 = std::min(t1, u1);
  }
  return t0 <= t1;
}

// Where a shape's copy is known by its content.
struct CopyKey {
  // Box and vertex count only prefilter polygons, which are still compared vertex by vertex; for
  // boxes (count 4) the key alone decides.
  Box<int> box;
  uint64_t count;
  bool operator==(const CopyKey& o) const {
    return box.low == o.box.low && box.high == o.box.high && count == o.count;
  }
};
struct CopyKeyHash {
  size_t operator()(const CopyKey& k) const {
    return std::hash<int64_t>()(
        (int64_t{k.box.low.x} * 73856093) ^ (int64_t{k.box.low.y} * 19349663) ^
        (int64_t{k.box.high.x} * 83492791) ^ int64_t{k.box.high.y} ^ static_cast<int64_t>(k.count));
  }
};

// A copy listing the same vertices from another first vertex counts as different.
bool SamePolygon(const Polygon<int>& a, const Polygon<int>& b) {
  if (a.VertexCount() != b.VertexCount()) return false;
  for (uint64_t i = 0; i < a.VertexCount(); ++i) {
    if (a.Vertex(i) != b.Vertex(i)) return false;
  }
  return true;
}

}  // namespace

void AnyAngleContext::Gather(const std::vector<std::pair<const Cell*, Layer>>& sources,
                             const std::vector<ClassifiedShapeSet*>& sets, const Box<int>& reach,
                             uint64_t step) {
  // The slanted sides of the crossing polygons that reach in and leave.
  std::vector<Reaching> sides;
  const Box<int> near = Grown(reach, 1);
  for (const ClassifiedShapeSet* set : sets) {
    for (const Polygon<int>* polygon : set->crossing_.polygons_) {
      const uint64_t n = polygon->VertexCount();
      for (uint64_t i = 0; i < n; ++i) {
        const Point<int> a = polygon->Vertex(i);
        const Point<int> b = polygon->Vertex(i + 1 == n ? 0 : i + 1);
        // Only slanted sides are followed; one with both ends in near does not leave it, and one
        // missing near does not reach in.
        if (a.x == b.x || a.y == b.y) continue;
        if (near.Contains(a) && near.Contains(b)) continue;
        if (!SegmentMeetsBox(a, b, near)) continue;
        sides.push_back({a, b});
      }
    }
  }
  if (sides.empty()) return;
  // Query boxes along the parts outside the reach.
  std::vector<std::pair<Box<int>, size_t>> queries;
  for (size_t s = 0; s < sides.size(); ++s) {
    const Point<int>& a = sides[s].a;
    const Point<int>& b = sides[s].b;
    double t0 = 0, t1 = 0;
    const bool meets = WithinInterval(a, b, near, t0, t1);
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    // A piece is at least step and at least major/32, so a part gives at most 32 boxes: with major
    // 1000, step 100 and u 0..0.5, length is 500 and five boxes each cover a tenth of the side,
    // widened by two units.
    const double major = std::max(std::fabs(dx), std::fabs(dy));
    const auto cover = [&](double u0, double u1) {
      // An empty part, such as [0, t0] when a lies in near, adds no box.
      if (u1 <= u0) return;
      const double length = major * (u1 - u0);
      const double piece = std::max<double>(static_cast<double>(step), major / 32.0);
      const auto k = static_cast<int64_t>(std::ceil(length / std::max(piece, 1.0)));
      for (int64_t j = 0; j < std::max<int64_t>(k, 1); ++j) {
        const double v0 = u0 + (u1 - u0) * double(j) / double(std::max<int64_t>(k, 1));
        const double v1 = u0 + (u1 - u0) * double(j + 1) / double(std::max<int64_t>(k, 1));
        const double x0 = a.x + dx * v0, x1 = a.x + dx * v1;
        const double y0 = a.y + dy * v0, y1 = a.y + dy * v1;
        const Box<int> box(ClampToCoord(static_cast<int64_t>(std::floor(std::min(x0, x1))) - 2),
                           ClampToCoord(static_cast<int64_t>(std::floor(std::min(y0, y1))) - 2),
                           ClampToCoord(static_cast<int64_t>(std::ceil(std::max(x0, x1))) + 2),
                           ClampToCoord(static_cast<int64_t>(std::ceil(std::max(y0, y1))) + 2));
        queries.emplace_back(box, s);
      }
    };
    // If rounding made the interval miss near, the whole side is covered.
    if (!meets) {
      cover(0, 1);
    } else {
      cover(0, t0);
      cover(t1, 1);
    }
  }
  for (size_t i = 0; i < sources.size() && i < sets.size(); ++i) {
    ClassifiedShapeSet& set = *sets[i];
    // Addresses of all shapes the set holds, so a shape read before or caught by several queries
    // is added once.
    std::unordered_set<const void*> known;
    std::unordered_multimap<CopyKey, const Polygon<int>*, CopyKeyHash> copies;
    std::unordered_set<CopyKey, CopyKeyHash> box_copies;
    for (const ShapeSet* group :
         {&set.crossing_, &set.inside_, &set.attached_, &set.cut_, &set.context_}) {
      for (const Polygon<int>* p : group->polygons_) known.insert(p);
      for (const Box<int>* b : group->boxes_) known.insert(b);
    }
    for (const Polygon<int>& p : set.owned_polygons_) {
      copies.emplace(CopyKey{BoxOf(p), p.VertexCount()}, &p);
    }
    for (const Box<int>& b : set.owned_boxes_) box_copies.insert(CopyKey{BoxOf(b), 4});
    // Shapes a query box catches away from its own side are dropped.
    const auto near_side = [&sides](const Box<int>& box, size_t s) {
      return box.IsValid() && SegmentMeetsBox(sides[s].a, sides[s].b, Grown(box, 1));
    };
    for (const auto& [box, s] : queries) {
      ClassifiedShapeSet found;
      ShapeQuerier::RegionQuery(*sources[i].first, sources[i].second, box, found);
      for (const ShapeSet* group : {&found.crossing_, &found.inside_}) {
        for (const Polygon<int>* p : group->polygons_) {
          if (known.count(p) != 0 || !near_side(BoxOf(*p), s)) continue;
          known.insert(p);
          set.context_.polygons_.push_back(p);
        }
        for (const Box<int>* b : group->boxes_) {
          if (known.count(b) != 0 || !near_side(BoxOf(*b), s)) continue;
          known.insert(b);
          set.context_.boxes_.push_back(b);
        }
      }
      // A new copy moves into polygons_ and is registered so later queries recognise it; the
      // context group points at the deque element.
      for (Polygon<int>& p : found.owned_polygons_) {
        const CopyKey key{BoxOf(p), p.VertexCount()};
        if (!near_side(key.box, s)) continue;
        const auto range = copies.equal_range(key);
        if (std::any_of(range.first, range.second,
                        [&p](const auto& entry) { return SamePolygon(*entry.second, p); })) {
          continue;
        }
        polygons_.push_back(std::move(p));
        copies.emplace(key, &polygons_.back());
        set.context_.polygons_.push_back(&polygons_.back());
      }
      for (const Box<int>& b : found.owned_boxes_) {
        const CopyKey key{BoxOf(b), 4};
        // insert fails for a box with the same corners already held.
        if (!near_side(key.box, s) || !box_copies.insert(key).second) continue;
        boxes_.push_back(b);
        set.context_.boxes_.push_back(&boxes_.back());
      }
    }
  }
}

}  // namespace zoru2
