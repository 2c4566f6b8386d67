// 45-degree sizing of 64-bit vertex sets: per ring, bands along the edges
// and mitered pieces at the corners, united with or subtracted from the
// ring's region; and the way back from the hundredfold scale to the grid.

#include "geometry/resize/octangular_resize.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace zoru2 {
namespace {

using LongSet = OctangularVertexSet<long>;
using LongRing = std::vector<Point<long>>;

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr double kSqrt2 = 1.4142135623730951;

// The direction code of the edge p -> q (distinct points).
int Direction(const Point<long>& p, const Point<long>& q) {
  if (p.x == q.x) return q.y > p.y ? 2 : 6;
  if (p.y == q.y) return q.x > p.x ? 0 : 4;
  if (q.x > p.x) return q.y > p.y ? 1 : 7;
  return q.y > p.y ? 3 : 5;
}

long Sign(long v) { return v < 0 ? -1 : 1; }

// The crossing of the line through n in direction q with the line through o
// in direction u (not parallel), each coordinate truncated toward zero.
Point<long> Crossing(const Point<long>& n, int q, const Point<long>& o, int u) {
  const double dxq = kDx[q], dyq = kDy[q], dxu = kDx[u], dyu = kDy[u];
  const double nx = static_cast<double>(n.x), ny = static_cast<double>(n.y);
  const double ox = static_cast<double>(o.x), oy = static_cast<double>(o.y);
  double px, py;
  if (dxq == 0) {
    px = nx;
    py = oy + (nx - ox) * dyu / dxu;
  } else if (dxu == 0) {
    px = ox;
    py = ny + (ox - nx) * dyq / dxq;
  } else {
    px = (oy - ny + nx * dyq / dxq - ox * dyu / dxu) * dxq * dxu / (dxu * dyq - dxq * dyu);
    if (dyq == 0) {
      py = ny;
    } else if (dyu == 0) {
      py = oy;
    } else {
      py = (ox - nx + ny * dxq / dyq - oy * dxu / dyu) * dyq * dyu / (dxq * dyu - dxu * dyq);
    }
  }
  return Point<long>(static_cast<long>(std::trunc(px)), static_cast<long>(std::trunc(py)));
}

// The band of the edge p -> q at distance m on both sides.
void AddBand(const Point<long>& p, const Point<long>& q, long m, LongSet& sizing) {
  if (p.x == q.x || p.y == q.y) {
    Box<long> b = p.x == q.x ? Box<long>(p.x - m, std::min(p.y, q.y), p.x + m, std::max(p.y, q.y))
                             : Box<long>(std::min(p.x, q.x), p.y - m, std::max(p.x, q.x), p.y + m);
    if (b.IsValid()) sizing.AddBox(b);
    return;
  }
  const long d = detail::RoundBand(static_cast<double>(m) / kSqrt2);
  const Point<long>& l = p.x < q.x ? p : q;
  const Point<long>& r = p.x < q.x ? q : p;
  Point<long> band[4];
  if (l.y < r.y) {
    band[0] = Point<long>(l.x - d, l.y + d);
    band[1] = Point<long>(l.x + d, l.y - d);
    band[2] = Point<long>(r.x + d, r.y - d);
    band[3] = Point<long>(r.x - d, r.y + d);
  } else {
    band[0] = Point<long>(l.x + d, l.y + d);
    band[1] = Point<long>(l.x - d, l.y - d);
    band[2] = Point<long>(r.x - d, r.y - d);
    band[3] = Point<long>(r.x + d, r.y + d);
  }
  // Counter-clockwise: weight +1 covers the inside with +1.
  sizing.AddRing(band, band + 4, false, false);
}

// The corner piece at c (predecessor p, successor n), if the corner has one.
void AddCornerPiece(const Point<long>& p, const Point<long>& c, const Point<long>& n, long a,
                    bool is_hole, LongSet& sizing) {
  const int q = Direction(p, c);
  const int u = Direction(c, n);
  const int turn = (u - q + 8) % 8;
  // Straight on: the two offset lines coincide and the piece has no area.
  // A reversal: parallel lines without a crossing (region boundaries never
  // double back, so it does not arise).
  if (turn == 0 || turn == 4) return;
  int normal;
  if (!is_hole) {
    if (turn >= 4) {
      normal = 2;  // right turn: a convex corner of a clockwise ring
    } else if (a > 0) {
      return;
    } else {
      normal = 6;
    }
  } else {
    if ((q - u + 8) % 8 >= 4) {
      normal = 6;  // left turn: a convex corner of a counter-clockwise hole
    } else if (a > 0) {
      return;
    } else {
      normal = 2;
    }
  }
  const long m = std::labs(a);
  const Point<long> np = OffsetOctangularPoint(c, (q + normal) % 8, m);
  const Point<long> op = OffsetOctangularPoint(c, (u + normal) % 8, m);
  const Point<long> pp = Crossing(np, q, op, u);
  const Point<long> piece[4] = {np, c, op, pp};
  // Its area taken about the corner: products of absolute coordinates far
  // from the origin lose more to rounding than a small piece has area.
  double twice = 0;
  for (int i = 0; i < 4; ++i) {
    const Point<long>& s = piece[i];
    const Point<long>& t = piece[(i + 1) % 4];
    twice += static_cast<double>(s.x - c.x) * static_cast<double>(t.y - c.y) -
             static_cast<double>(t.x - c.x) * static_cast<double>(s.y - c.y);
  }
  // Whatever its orientation, the piece covers its inside with +1.
  sizing.AddRing(piece, piece + 4, twice < 0, false);
}

// Removes consecutive repeats and a closing repeat of the first point.
void DropRepeats(LongRing& ring) {
  size_t kept = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    if (kept == 0 || ring[kept - 1] != ring[i]) ring[kept++] = ring[i];
  }
  ring.resize(kept);
  if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
}

// AddResizedRing with its scratch sets handed in, so that Resize reuses
// their storage from ring to ring.
void AddResizedRingWith(LongSet& set, const LongRing& ring, long size, bool is_hole,
                        LongSet& sizing, LongSet& region) {
  size_t n = ring.size();
  if (n >= 2 && ring[n - 1] == ring[0]) --n;
  if (n < 3) return;
  const long a = is_hole ? -size : size;
  const long m = std::labs(a);
  sizing.Clear();
  region.Clear();
  for (size_t i = 0; i < n; ++i) {
    const Point<long>& p = ring[i];
    const Point<long>& c = ring[(i + 1) % n];
    AddBand(p, c, m, sizing);
    AddCornerPiece(p, c, ring[(i + 2) % n], a, is_hole, sizing);
  }
  // The outer ring (clockwise) and the hole region (counter-clockwise) both
  // cover their inside with +1.
  region.AddRing(ring.data(), ring.data() + n, !is_hole, false);
  region.Boolean(region, sizing, a < 0 ? kBooleanDifference : kBooleanUnion);
  const size_t first = set.vertices.size();
  set.vertices.insert(set.vertices.end(), region.vertices.begin(), region.vertices.end());
  if (is_hole) {
    for (size_t i = first; i < set.vertices.size(); ++i) {
      for (int32_t& c : set.vertices[i].count) c = -c;
    }
  }
  set.dirty = true;
  set.sorted = false;
}

}  // namespace

Point<long> OffsetOctangularPoint(const Point<long>& p, int direction, long distance) {
  const int d = ((direction % 8) + 8) % 8;
  const long step =
      (d % 2 == 0) ? distance : detail::RoundBand(static_cast<double>(distance) / kSqrt2);
  return Point<long>(p.x + kDx[d] * step, p.y + kDy[d] * step);
}

void AddScaledPolygons(const PolygonPtrSet& polygons, LongSet& set) {
  LongRing scaled;
  for (const auto& polygon : polygons) {
    for (const std::vector<Point<int>>* ring : polygon) {
      if (ring == nullptr) continue;
      scaled.clear();
      for (size_t i = 0; i < ring->size(); ++i) {
        const Point<int>& q = (*ring)[i];
        if (i > 0 && q == (*ring)[i - 1]) continue;
        scaled.emplace_back(static_cast<long>(q.x) * 100, static_cast<long>(q.y) * 100);
      }
      set.AddRing(scaled.data(), scaled.data() + scaled.size(), true, false);
    }
  }
}

void StraightenOctangularRing(LongRing& ring) {
  const size_t n = ring.size();
  if (n < 3) return;
  bool restarted = false;
  for (size_t k = 0; k < n; ++k) {
    const Point<long> a = ring[(n - k) % n];
    Point<long>& b = ring[n - k - 1];
    const Point<long> c = ring[(2 * n - k - 2) % n];
    const long dx = b.x - a.x;
    const long dy = b.y - a.y;
    if (dx == 0 || dy == 0 || std::labs(dx) == std::labs(dy)) continue;
    if (c.x == b.x) {
      b.y = a.y + Sign(dy) * std::labs(dx);
      continue;
    }
    if (c.y == b.y) {
      b.x = a.x + Sign(dx) * std::labs(dy);
      continue;
    }
    const long d = std::labs(std::labs(dx) - std::labs(dy));
    const long odd = d % 2;
    const long h = d / 2;
    if ((dx > 0) == (dy > 0)) {
      if (std::labs(dy - h) == std::labs(dx + h + odd)) {
        b = Point<long>(b.x + h + odd, b.y - h);
      } else if (std::labs(dx - h - odd) == std::labs(dy + h)) {
        b = Point<long>(b.x - h - odd, b.y + h);
      }
    } else {
      if (std::labs(dy + h) == std::labs(dx + h + odd)) {
        b = Point<long>(b.x + h + odd, b.y + h);
      } else if (std::labs(dx - h - odd) == std::labs(dy - h)) {
        b = Point<long>(b.x - h - odd, b.y - h);
      }
    }
    // An odd mismatch at the first vertex may have left the edge visited
    // first bent again: one more pass.
    if (k == n - 1 && odd == 1 && !restarted) {
      restarted = true;
      k = static_cast<size_t>(-1);
    }
  }
}

template <>
void LongSet::AddResizedRing(const std::vector<Point<long>>& ring, long size, bool is_hole) {
  LongSet sizing, region;
  AddResizedRingWith(*this, ring, size, is_hole, sizing, region);
}

template <>
void LongSet::Resize(long size) {
  if (size == 0) return;
  OctangularPolygons<long> polygons;
  GetRings(false, polygons);
  Clear();
  LongSet sizing, region;
  for (const auto& polygon : polygons) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      AddResizedRingWith(*this, polygon[i], size, i != 0, sizing, region);
    }
  }
  Normalize();
}

template <>
void LongSet::ScaleDown(long divisor) {
  OctangularPolygons<long> polygons;
  GetRings(false, polygons);
  for (auto& polygon : polygons) {
    for (LongRing& ring : polygon) {
      if (divisor != 1) {
        const double div = static_cast<double>(divisor);
        for (Point<long>& p : ring) {
          p = Point<long>(detail::RoundBand(static_cast<double>(p.x) / div),
                          detail::RoundBand(static_cast<double>(p.y) / div));
        }
      }
      DropRepeats(ring);
      if (ring.size() <= 2) {
        ring.clear();
        continue;
      }
      StraightenOctangularRing(ring);
    }
  }
  Clear();
  // Outer rings run clockwise and holes counter-clockwise: weight -1 at
  // every corner gives +1 inside the outer rings and -1 inside the holes.
  for (const auto& polygon : polygons) {
    for (const LongRing& ring : polygon) {
      if (!ring.empty()) AddRing(ring.data(), ring.data() + ring.size(), true, false);
    }
  }
  dirty = true;
  sorted = false;
}

template <>
void LongSet::OutputPolygons(int option, std::vector<std::vector<std::vector<Point<int>>>>& out) {
  OctangularPolygons<long> polygons;
  GetRings(option != 0, polygons);
  out.reserve(out.size() + polygons.size());
  for (const auto& polygon : polygons) {
    auto& o = out.emplace_back();
    o.reserve(polygon.size());
    for (const LongRing& ring : polygon) {
      auto& r = o.emplace_back();
      r.reserve(ring.size());
      // The callers keep their geometry inside the 32-bit range; the low 32
      // bits are kept as they are.
      for (const Point<long>& p : ring) {
        r.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(p.x)),
                       static_cast<int32_t>(static_cast<uint32_t>(p.y)));
      }
    }
  }
}

}  // namespace zoru2
