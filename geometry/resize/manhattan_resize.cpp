// The Manhattan sizing engine: the vertex rule, the ring offset with its
// clean-up, the corner emission of offset rings, and the per-side pass that
// sizes a whole corner set.

#include "geometry/resize/manhattan_resize.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "geometry/goa/goa_internal.h"

namespace zoru2 {
namespace {

// Wrapping 32-bit negation: defined also for the most negative amount.
int32_t Neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// True when three consecutive vertices share x or share y: the middle one
// ends a zero-length edge or sits between collinear edges.
bool Redundant(const Point<int>& p, const Point<int>& v, const Point<int>& n) {
  return (p.x == v.x && v.x == n.x) || (p.y == v.y && v.y == n.y);
}

// The vanishing test: a shrinking amount that a ring's extent cannot take.
bool Vanishes(const SideAmounts& v, const std::vector<Point<int>>& ring) {
  if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0) return false;
  int32_t l = ring[0].x, r = ring[0].x, b = ring[0].y, t = ring[0].y;
  for (const Point<int>& p : ring) {
    l = std::min(l, p.x);
    r = std::max(r, p.x);
    b = std::min(b, p.y);
    t = std::max(t, p.y);
  }
  const uint32_t width = static_cast<uint32_t>(r) - static_cast<uint32_t>(l);
  const uint32_t height = static_cast<uint32_t>(t) - static_cast<uint32_t>(b);
  const uint32_t shrink_x = 0u - (static_cast<uint32_t>(v[0]) + static_cast<uint32_t>(v[1]));
  const uint32_t shrink_y = 0u - (static_cast<uint32_t>(v[2]) + static_cast<uint32_t>(v[3]));
  return width < shrink_x || height < shrink_y;
}

// One clean-up pass; false when it dropped nothing. Empties a ring that
// falls to 3 points or fewer.
bool CleanUpPass(std::vector<Point<int>>& ring) {
  const size_t n = ring.size();
  size_t kept = 0;
  size_t remaining = n;
  bool dropped = false;
  for (size_t i = 0; i + 1 < n; ++i) {
    const Point<int>& prev = kept == 0 ? ring[n - 1] : ring[kept - 1];
    const Point<int> cur = ring[i];
    if (Redundant(prev, cur, ring[i + 1])) {
      dropped = true;
      if (--remaining <= 3) {
        ring.clear();
        return false;
      }
      continue;
    }
    ring[kept++] = cur;
  }
  const Point<int> last = ring[n - 1];
  if (Redundant(ring[kept - 1], last, ring[0])) {
    dropped = true;
    if (--remaining <= 3) {
      ring.clear();
      return false;
    }
  } else {
    ring[kept++] = last;
  }
  ring.resize(kept);
  return dropped;
}

// The amounts as 64-bit numbers: negating the most negative 32-bit amount
// and moving a vertex near a range end both stay exact.
using Wide = std::array<int64_t, 4>;

// The vertex rule in 64 bits; see OffsetManhattanVertex.
void OffsetVertexWide(const Point<int>& p, const Point<int>& v, const Point<int>& n, const Wide& a,
                      Point<int>& out) {
  int64_t y = v.y;
  if (p.x < v.x || v.x < n.x) {
    y = v.y - a[2];
  } else if (n.x < v.x || v.x < p.x) {
    y = v.y + a[3];
  }
  int64_t x = v.x;
  if (p.y < v.y || v.y < n.y) {
    x = v.x + a[1];
  } else if (n.y < v.y || v.y < p.y) {
    x = v.x - a[0];
  }
  // Brought back into the 32-bit range. Clamping every vertex of a ring
  // onto the range box leaves the ring's winding number at every point
  // inside the box as it was (the straight path from each vertex to its
  // clamped place never enters the box), so the coverage the merge reads is
  // unchanged where coordinates exist. Only an inverted lobe of a shrink, or
  // an edge of a growth the callers refused beforehand, can lie beyond the
  // range.
  out = Point<int>(ClampToCoord(x), ClampToCoord(y));
}

}  // namespace

void OffsetManhattanVertex(const Point<int>& p, const Point<int>& v, const Point<int>& n,
                           const SideAmounts& a, Point<int>& out) {
  OffsetVertexWide(p, v, n, Wide{a[0], a[1], a[2], a[3]}, out);
}

void OffsetManhattanRing(const SideAmounts& v, bool negate, std::vector<Point<int>>& ring) {
  const size_t n = ring.size();
  if (n <= 3) {
    ring.clear();
    return;
  }
  if (Vanishes(v, ring)) {
    ring.clear();
    return;
  }
  Wide a{v[0], v[1], v[2], v[3]};
  if (negate) {
    for (int64_t& x : a) x = -x;
  }
  // Every vertex reads its neighbours unmoved: the original of the vertex
  // before is kept aside before it is overwritten.
  const Point<int> first = ring[0];
  const Point<int> second = ring[1];
  const Point<int> before_last = ring[n - 2];
  const Point<int> last = ring[n - 1];
  Point<int> prev = first;
  for (size_t i = 1; i + 1 < n; ++i) {
    const Point<int> cur = ring[i];
    OffsetVertexWide(prev, cur, ring[i + 1], a, ring[i]);
    prev = cur;
  }
  OffsetVertexWide(before_last, last, first, a, ring[n - 1]);
  OffsetVertexWide(last, first, second, a, ring[0]);
  while (ring.size() > 3 && CleanUpPass(ring)) {
  }
  if (ring.size() <= 3) ring.clear();
}

void ManhattanCornerSet::AppendRing(const std::vector<Point<int>>& ring, bool sign) {
  const size_t n = ring.size();
  if (n <= 3) return;
  // The corners of an alternating ring: the last point, then the first to
  // the second-to-last, weights alternating so that every vertex entered by
  // a horizontal edge gets +1 and every vertex entered by a vertical edge
  // -1: coverage +1 inside a clockwise ring, -1 inside a counter-clockwise
  // one.
  const int32_t c = (ring[n - 1].y == ring[0].y) == sign ? 1 : -1;
  // Rings come one by one: grow geometrically, an exact reserve per ring
  // would copy the whole set again for every ring.
  if (corners.capacity() < corners.size() + n) {
    corners.reserve(std::max(corners.size() + n, 2 * corners.capacity()));
  }
  corners.push_back(Corner{ring[n - 1].x, ring[n - 1].y, -c});
  int32_t w = c;
  for (size_t i = 0; i + 1 < n; ++i) {
    corners.push_back(Corner{ring[i].x, ring[i].y, w});
    w = -w;
  }
  dirty = true;
  sorted = false;
}

void ManhattanCornerSet::ResizeSides(const SideAmounts& amounts) {
  Clean();
  std::vector<std::vector<std::vector<Point<int>>>> polygons;
  goa::BuildPolygonsFromClean(corners.data(), corners.data() + corners.size(), kNoCompress,
                              polygons);
  corners.clear();
  dirty = false;
  sorted = true;
  const SideAmounts hole{Neg(amounts[0]), Neg(amounts[1]), Neg(amounts[2]), Neg(amounts[3])};
  for (auto& polygon : polygons) {
    if (polygon.empty() || polygon[0].empty()) continue;
    OffsetManhattanRing(amounts, true, polygon[0]);
    AppendRing(polygon[0]);
    // Holes go in also when the outer ring vanished: alone they only carry
    // coverage -1, which the next merge drops.
    for (size_t h = 1; h < polygon.size(); ++h) {
      OffsetManhattanRing(hole, false, polygon[h]);
      AppendRing(polygon[h]);
    }
  }
}

void ManhattanCornerSet::Resize(int size) {
  // Every side moves by the size itself, so no coordinate passes where the
  // sized region ends: shifting everything first and moving two sides back
  // by twice the size would push a shrink's low sides past the range end
  // beside it.
  ResizeSides(SideAmounts{size, size, size, size});
}

}  // namespace zoru2
