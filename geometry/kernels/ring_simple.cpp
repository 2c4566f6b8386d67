#include "geometry/kernels/ring_simple.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/allocator.h"
#include "model/polygon.h"

namespace zoru2 {
namespace {

using P = Point<int64_t>;

// Twice the signed area of the triangle a b c (positive when c lies left of
// a->b); 128 bits, so any two 32-bit differences multiply exactly.
__int128 Cross(const P& a, const P& b, const P& c) {
  const int64_t ux = b.x - a.x, uy = b.y - a.y;
  const int64_t vx = c.x - a.x, vy = c.y - a.y;
  return static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx;
}

// The dot product of a - s and b - s, exactly.
__int128 Dot(const P& s, const P& a, const P& b) {
  return static_cast<__int128>(a.x - s.x) * (b.x - s.x) +
         static_cast<__int128>(a.y - s.y) * (b.y - s.y);
}

int Sign(__int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// c on the closed segment a-b, given that the three are collinear.
bool OnSegment(const P& a, const P& b, const P& c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
         c.y <= std::max(a.y, b.y);
}

// The closed segments a-b and c-d share a point.
bool SegmentsMeet(const P& a, const P& b, const P& c, const P& d) {
  if (std::max(c.x, d.x) < std::min(a.x, b.x) || std::max(a.x, b.x) < std::min(c.x, d.x) ||
      std::max(c.y, d.y) < std::min(a.y, b.y) || std::max(a.y, b.y) < std::min(c.y, d.y)) {
    return false;
  }
  const int o1 = Sign(Cross(a, b, c)), o2 = Sign(Cross(a, b, d));
  const int o3 = Sign(Cross(c, d, a)), o4 = Sign(Cross(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) ||
         (o3 == 0 && OnSegment(c, d, a)) || (o4 == 0 && OnSegment(c, d, b));
}

// Every pair of non-neighbouring edges, for short rings.
bool NoEdgesMeetByPairs(const P* v, uint32_t n) {
  for (uint32_t i = 0; i + 2 < n; ++i) {
    const uint32_t last = i == 0 ? n - 1 : n;  // edge n-1 neighbours edge 0
    for (uint32_t j = i + 2; j < last; ++j) {
      if (SegmentsMeet(v[i], v[i + 1], v[j], v[j + 1 == n ? 0 : j + 1])) return false;
    }
  }
  return true;
}

// Edges paired by overlapping x ranges; past the budget the ring counts as
// not simple.
bool NoEdgesMeetBySweep(const P* v, uint32_t n) {
  auto next = [n](uint32_t i) { return i + 1 == n ? 0 : i + 1; };
  struct Edge {
    int64_t low, high;  // the x range
    uint32_t index;
  };
  std::vector<Edge, Allocator<Edge>> edges(n);
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t x0 = v[i].x, x1 = v[next(i)].x;
    edges[i] = Edge{std::min(x0, x1), std::max(x0, x1), i};
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.low < b.low; });
  uint64_t budget = uint64_t{16} * n + 64;
  for (uint32_t k = 0; k < n; ++k) {
    const Edge& e = edges[k];
    const P& a = v[e.index];
    const P& b = v[next(e.index)];
    for (uint32_t m = k + 1; m < n && edges[m].low <= e.high; ++m) {
      if (--budget == 0) return false;
      const uint32_t j = edges[m].index;
      if (next(j) == e.index || next(e.index) == j) continue;
      if (SegmentsMeet(a, b, v[j], v[next(j)])) return false;
    }
  }
  return true;
}

constexpr uint64_t kPairTestPoints = 12;

template <typename VertexAt>
bool IsSimple(uint64_t count, VertexAt at) {
  if (count < 3 || count > UINT32_MAX) return false;
  P small[kPairTestPoints];
  std::vector<P, Allocator<P>> large;
  P* v = small;
  if (count > kPairTestPoints) {
    large.resize(count);
    v = large.data();
  }
  uint32_t n = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const auto q = at(i);
    const P p(q.x, q.y);
    if (n == 0 || !(p == v[n - 1])) v[n++] = p;
  }
  while (n > 1 && v[n - 1] == v[0]) --n;
  if (n < 3) return false;
  // Consecutive edges folding back onto each other overlap.
  for (uint32_t i = 0; i < n; ++i) {
    const P& a = v[i == 0 ? n - 1 : i - 1];
    const P& s = v[i];
    const P& b = v[i + 1 == n ? 0 : i + 1];
    if (Cross(s, a, b) == 0 && Dot(s, a, b) > 0) return false;
  }
  if (n == 3) return true;
  return n <= kPairTestPoints ? NoEdgesMeetByPairs(v, n) : NoEdgesMeetBySweep(v, n);
}

// Two axis-parallel closed segments share a point: plain comparisons.
bool AxisSegmentsMeet(const Point<int>& a, const Point<int>& b, const Point<int>& c,
                      const Point<int>& d) {
  const int ax0 = std::min(a.x, b.x), ax1 = std::max(a.x, b.x);
  const int ay0 = std::min(a.y, b.y), ay1 = std::max(a.y, b.y);
  const int cx0 = std::min(c.x, d.x), cx1 = std::max(c.x, d.x);
  const int cy0 = std::min(c.y, d.y), cy1 = std::max(c.y, d.y);
  return ax0 <= cx1 && cx0 <= ax1 && ay0 <= cy1 && cy0 <= ay1;
}

// A short compressed ring (every second vertex stored, edges alternating
// horizontal and vertical), the common polygon of Manhattan layouts, tested
// pair by pair without products. Consecutive edges are perpendicular, so
// none folds back. 1 simple, 0 not, -1 when an edge has no length (the
// general test decides).
int ShortAlternatingRingIsSimple(const Polygon<int>& polygon) {
  const uint64_t n = polygon.VertexCount();
  Point<int> v[kPairTestPoints];
  for (uint64_t i = 0; i < n; ++i) v[i] = polygon.Vertex(i);
  for (uint64_t i = 0; i < n; ++i) {
    if (v[i] == v[i + 1 == n ? 0 : i + 1]) return -1;
  }
  for (uint64_t i = 0; i + 2 < n; ++i) {
    const uint64_t last = i == 0 ? n - 1 : n;
    for (uint64_t j = i + 2; j < last; ++j) {
      if (AxisSegmentsMeet(v[i], v[i + 1], v[j], v[j + 1 == n ? 0 : j + 1])) return 0;
    }
  }
  return 1;
}

}  // namespace

bool RingIsSimple(const Polygon<int>& polygon) {
  if (polygon.CompressType() != 0) {
    // With four vertices a compressed ring is a rectangle.
    if (polygon.count() == 2) return true;
    if (polygon.VertexCount() <= kPairTestPoints) {
      const int simple = ShortAlternatingRingIsSimple(polygon);
      if (simple >= 0) return simple == 1;
    }
  }
  return IsSimple(polygon.VertexCount(), [&polygon](uint64_t i) { return polygon.Vertex(i); });
}

template <typename T>
bool RingIsSimple(const Point<T>* points, size_t count) {
  return IsSimple(count, [points](uint64_t i) { return points[i]; });
}

template bool RingIsSimple(const Point<int>*, size_t);
template bool RingIsSimple(const Point<long>*, size_t);

}  // namespace zoru2
