// Fracture of Manhattan polygons into boxes: a sweep over the vertical edges
// that keeps the left sides of the strips still open.

#include <algorithm>
#include <set>
#include <vector>

#include "core/allocator.h"
#include "geometry/goa/goa.h"
#include "model/edge90.h"

namespace zoru2::goa {

namespace {

using VEdge = Edge90<1>;

// Open edges by their y span only: one open edge per span.
struct LessScanVerticalEdge {
  bool operator()(const VEdge& a, const VEdge& b) const {
    if (a.low != b.low) return a.low < b.low;
    return a.high < b.high;
  }
};

using ActiveSet = std::set<VEdge, LessScanVerticalEdge, Allocator<VEdge>>;

}  // namespace

// Each ring is read as closed, the last point joined to the first. Only vertical edges of nonzero
// length are collected, and null rings are skipped. Each emitted box runs from an open edge's x to
// the current edge's x over the y range they share.
void FracturePolygon(const std::vector<std::vector<Point<int>>*>& polygon,
                     std::vector<Box<int>>& boxes) {
  std::vector<VEdge, Allocator<VEdge>> edges;
  for (const auto* ring : polygon) {
    if (ring == nullptr) continue;
    const auto& r = *ring;
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
      const Point<int>& a = r[i];
      const Point<int>& b = r[(i + 1) % n];
      if (a.x == b.x && a.y != b.y) {
        edges.push_back(VEdge{a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
      }
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end());

  ActiveSet active;
  size_t i = 0;
  while (i < edges.size()) {
    VEdge c = edges[i++];
    // Collinear edges of one x that share an end cancel along their common part.
    while (i < edges.size() && edges[i].position == c.position) {
      const VEdge& n = edges[i];
      if (n.low == c.low) {
        c = VEdge{c.position, c.high, n.high};
      } else if (n.high == c.high) {
        c = VEdge{c.position, c.low, n.low};
      } else {
        break;
      }
      ++i;
    }

    // An open edge whose low is below c.low may still overlap c, so the scan steps back to the
    // last open edge with low at or below c.low.
    auto it = active.lower_bound(c);
    if (it == active.end() || it->low > c.low) {
      while (it != active.begin()) {
        --it;
        if (it->low <= c.low) break;
      }
    }
    while (c.low < c.high && it != active.end()) {
      const VEdge n = *it;
      if (c.high < n.low) break;
      // An open edge at the same x that ends exactly where c starts is absorbed, extending c
      // downward.
      if (n.position == c.position) {
        if (c.low == n.high) {
          c.low = n.low;
          it = active.erase(it);
        } else {
          ++it;
        }
        continue;
      }
      if (c.low > n.high) {
        ++it;
        continue;
      }
      // Example: open n = (x 0, y 0..10) and c = (x 5, y 2..6) give lower (0, 0..2), box
      // (0,2)-(5,6), upper (0, 6..10), and c.low = 10 ends the loop.
      VEdge lower;
      int32_t start;
      if (c.low < n.low) {
        lower = VEdge{c.position, c.low, n.low};
        start = n.low;
      } else {
        lower = VEdge{n.position, n.low, c.low};
        start = c.low;
      }
      const int32_t end = std::min(c.high, n.high);
      const int32_t left = std::min(n.position, c.position);
      const int32_t right = std::max(n.position, c.position);
      if (left < right && start < end) boxes.emplace_back(left, start, right, end);
      VEdge upper{n.position, c.high, n.high};
      c.low = n.high;
      it = active.erase(it);
      // The iterator moves past each piece just inserted, so the scan resumes after it.
      if (lower.low < lower.high) it = std::next(active.insert(lower).first);
      if (upper.low < upper.high) it = std::next(active.insert(upper).first);
    }
    // The part of c that no open edge covered opens a new strip at c's x.
    if (c.low < c.high) active.insert(c);
  }
}

// The boxes of every polygon are appended to the same output, in set order.
void FractureManhattanPolygon(const PolygonPtrSet& polygons, std::vector<Box<int>>& boxes) {
  for (const auto& polygon : polygons) FracturePolygon(polygon, boxes);
}

}  // namespace zoru2::goa
