#include "geometry/resize/any_angle_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "geometry/kernels/any_angle_ring_builder.h"

namespace zoru2 {

namespace {

constexpr double kEpsilon = 1e-9;
// 1 - sqrt(1/2): 1 + dot of two unit normals at a turn of 135 degrees.
constexpr double kMiterLimit = 0.2928932188134524;
// Offset rings are cleaned at a hundredth of a database unit.
constexpr int64_t kScale = 100;

// The unit left normal of the edge a -> b; a zero-length edge gives (0, 0).
Point<double> UnitLeftNormal(const Point<int>& a, const Point<int>& b) {
  const double nx = -(static_cast<double>(b.y) - a.y);
  const double ny = static_cast<double>(b.x) - a.x;
  const double length = std::sqrt(nx * nx + ny * ny);
  if (length < kEpsilon) return Point<double>(nx, ny);
  return Point<double>(nx / length, ny / length);
}

// Moves a component under half a unit one unit away from zero; one that is
// (nearly) zero goes the way of the incoming offset's component.
double PushOffZero(double v, double incoming) {
  if (std::fabs(v) - 0.5 >= -kEpsilon) return v;
  if (v > kEpsilon) return v + 1;
  if (v < -kEpsilon) return v - 1;
  return incoming > kEpsilon ? v + 1 : v - 1;
}

// The nearest of +1 and -1 to a unit normal component.
int32_t UnitSign(double v) { return static_cast<int32_t>(detail::RoundBand(v)); }

}  // namespace

double AnyAngleCorner::MiterTolerance(int amount) const {
  // A vertex off the grid by half a unit turns an edge of length L by up to
  // about 0.7 / L; where two 45-degree edges cross on a half unit, the
  // crossing rounded to the grid makes a 45-degree wedge a turn just past
  // 135 degrees, and that turn is still mitered. One unit over each edge
  // length covers such rounding; the tolerance is held to what moves the
  // miter tip less than half a unit beyond the reach of a 135-degree miter,
  // which the margins around blocks are sized for.
  const double in_length =
      std::hypot(static_cast<double>(cur->x) - prev->x, static_cast<double>(cur->y) - prev->y);
  const double out_length =
      std::hypot(static_cast<double>(next->x) - cur->x, static_cast<double>(next->y) - cur->y);
  if (in_length < kEpsilon || out_length < kEpsilon) return 0;
  const double rounding = 1 / in_length + 1 / out_length;
  // The tip of a turn with 1 + dot = q lies |amount| * sqrt(2 / q) from the
  // vertex.
  const double a = std::fabs(static_cast<double>(amount));
  const double tip = a * std::sqrt(2 / kMiterLimit) + 0.5;
  const double bound = kMiterLimit - 2 * a * a / (tip * tip);
  return std::max(0.0, std::min(rounding, bound));
}

bool AddSmallTurnPoint(const Point<int>& vertex, int amount, AnyAngleOffsetPolyline& polyline,
                       const Point<double>& p, const Point<double>& c) {
  const double a = amount;
  const double d = p.y * c.x - p.x * c.y;
  const double dot = p.x * c.x + p.y * c.y;
  if (!(std::fabs(a * d) - 1 < -kEpsilon && dot > 0)) return false;
  const double g = PushOffZero(a * c.x, a * p.x);
  const double h = PushOffZero(a * c.y, a * p.y);
  polyline.emplace_back(vertex.x + g, vertex.y + h);
  return true;
}

void AnyAngleCorner::AddJoinPoints(int amount, AnyAngleOffsetPolyline& polyline) const {
  const Point<int>& v = *cur;
  const double a = amount;
  const double vx = v.x;
  const double vy = v.y;
  if (AddSmallTurnPoint(v, amount, polyline, p, c)) return;
  const double dot = p.x * c.x + p.y * c.y;
  if (a * d < 0) {
    // Inner corner: the two offset edges overlap at the vertex; the loop
    // through the vertex is removed by the clean-up.
    polyline.emplace_back(vx + a * p.x, vy + a * p.y);
    polyline.emplace_back(vx, vy);
    polyline.emplace_back(vx + a * c.x, vy + a * c.y);
    return;
  }
  if (1 + dot >= kMiterLimit || 1 + dot >= kMiterLimit - MiterTolerance(amount)) {
    const double k = a / (1 + dot);
    polyline.emplace_back(vx + k * (p.x + c.x), vy + k * (p.y + c.y));
    return;
  }
  // Sharp corner (a turn beyond 135 degrees). An exact reversal (d == 0) has
  // no turn side; it is capped on the side the offset moves to.
  const int32_t m = d > 0 ? 1 : d < 0 ? -1 : (amount > 0 ? 1 : -1);
  const Point<int>& pv = *prev;
  const Point<int>& nv = *next;
  // The offset lines through v + a p (incoming) and v + a c (outgoing), with
  // the slopes of the ring edges.
  const double in_x = vx + a * p.x, in_y = vy + a * p.y;
  const double out_x = vx + a * c.x, out_y = vy + a * c.y;
  const double in_slope = (static_cast<double>(v.y) - pv.y) / (static_cast<double>(v.x) - pv.x);
  const double out_slope = (static_cast<double>(nv.y) - v.y) / (static_cast<double>(nv.x) - v.x);
  const auto in_at_x = [&](double x) { return in_y + (x - in_x) * in_slope; };
  const auto out_at_x = [&](double x) { return out_y + (x - out_x) * out_slope; };
  const auto in_at_y = [&](double y) { return in_x + (y - in_y) / in_slope; };
  const auto out_at_y = [&](double y) { return out_x + (y - out_y) / out_slope; };
  if (std::fabs(p.x) <= kEpsilon) {
    const int32_t at = WrappingMul(amount, UnitSign(p.y));
    const double x = vx + WrappingMul(at, m);
    polyline.emplace_back(x, vy + at);
    polyline.emplace_back(x, out_at_x(x));
  } else if (std::fabs(c.x) <= kEpsilon) {
    const int32_t at = WrappingMul(amount, UnitSign(c.y));
    const double x = vx - WrappingMul(at, m);
    polyline.emplace_back(x, in_at_x(x));
    polyline.emplace_back(x, vy + at);
  } else if (std::fabs(p.y) <= kEpsilon) {
    const int32_t at = WrappingMul(amount, UnitSign(p.x));
    const double y = vy - WrappingMul(at, m);
    polyline.emplace_back(vx + at, y);
    polyline.emplace_back(out_at_y(y), y);
  } else if (std::fabs(c.y) <= kEpsilon) {
    const int32_t at = WrappingMul(amount, UnitSign(c.x));
    const double y = vy + WrappingMul(at, m);
    polyline.emplace_back(in_at_y(y), y);
    polyline.emplace_back(vx + at, y);
  } else {
    // The two corners of the polygon circumscribing the corner arc with three
    // tangents: the offset edges and the tangent at the bisector.
    const double o = std::tan(std::atan2(d, dot) * 0.25);
    polyline.emplace_back(vx + a * (p.x + o * p.y), vy + a * (p.y - o * p.x));
    polyline.emplace_back(vx + a * (c.x - o * c.y), vy + a * (c.y + o * c.x));
  }
}

namespace {

// The offset of a ring as it stands; false when a point of its raw offset
// leaves the 32-bit range.
bool OffsetRingInPlace(const Point<int>* first, const Point<int>* last, int amount, bool is_hole,
                       AnyAngleRingList& out) {
  const ptrdiff_t count = last - first;
  if (count <= 0) {
    out.clear();
    return true;
  }
  AnyAngleOffsetPolyline polyline;
  polyline.reserve(static_cast<size_t>(count) * 2);
  const Point<int>* previous = first + (count - 1);
  if (count > 1 && *previous == *first) --previous;
  AnyAngleCorner corner;
  corner.p = UnitLeftNormal(*previous, *first);
  for (ptrdiff_t i = 0; i < count; ++i) {
    const Point<int>* vertex = first + i;
    const Point<int>* next = i + 1 < count ? vertex + 1 : first;
    // A repeated point (the closing copy of the first) adds nothing and
    // keeps the incoming normal.
    if (*next == *vertex) continue;
    corner.c = UnitLeftNormal(*vertex, *next);
    corner.d = corner.p.y * corner.c.x - corner.p.x * corner.c.y;
    corner.prev = previous;
    corner.cur = vertex;
    corner.next = next;
    corner.AddJoinPoints(amount, polyline);
    corner.p = corner.c;
    previous = vertex;
  }
  return ResolveOffsetRing(polyline, out, is_hole);
}

}  // namespace

bool OffsetAnyAngleRing(const Point<int>* first, const Point<int>* last, int amount, bool is_hole,
                        AnyAngleRingList& out) {
  if (OffsetRingInPlace(first, last, amount, is_hole, out)) return true;
  if (amount > 0 || first == last) return false;
  // A shrink beside a range end: the raw offset of an inverted corner runs
  // past the end, while what it resolves to lies inside the ring. Offsetting
  // does not depend on where the ring stands, so the ring is offset moved to
  // the origin and its result moved back by the same whole amount.
  int64_t lx = first->x, hx = first->x, ly = first->y, hy = first->y;
  for (const Point<int>* q = first; q != last; ++q) {
    lx = std::min<int64_t>(lx, q->x);
    hx = std::max<int64_t>(hx, q->x);
    ly = std::min<int64_t>(ly, q->y);
    hy = std::max<int64_t>(hy, q->y);
  }
  const int64_t cx = lx + (hx - lx) / 2, cy = ly + (hy - ly) / 2;
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  std::vector<Point<int>> moved;
  moved.reserve(static_cast<size_t>(last - first));
  for (const Point<int>* q = first; q != last; ++q) {
    const int64_t x = q->x - cx, y = q->y - cy;
    if (!fits(x) || !fits(y)) return false;
    moved.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
  if (!OffsetRingInPlace(moved.data(), moved.data() + moved.size(), amount, is_hole, out)) {
    return false;
  }
  for (auto& ring : out) {
    for (Point<int>& q : ring) {
      const int64_t x = q.x + cx, y = q.y + cy;
      // A hole grown past the range end by the shrink of its polygon.
      if (!fits(x) || !fits(y)) {
        out.clear();
        return false;
      }
      q = Point<int>(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
  }
  return true;
}

bool ResolveOffsetRing(const AnyAngleOffsetPolyline& polyline, AnyAngleRingList& out,
                       bool is_hole) {
  std::vector<Point<long>> scaled;
  scaled.reserve(polyline.size());
  for (const Point<double>& q : polyline) {
    if (!(q.x <= 2147483647.0 && q.x >= -2147483648.0 && q.y <= 2147483647.0 &&
          q.y >= -2147483648.0)) {
      return false;
    }
    scaled.emplace_back(detail::RoundBand(q.x * kScale), detail::RoundBand(q.y * kScale));
  }
  AnyAngleSegmentData<long> set;
  // An outer ring reads clockwise-filled; a hole's polyline is read the other
  // way, so the place it encloses comes out filled and is turned back below.
  set.AddRingWalk(scaled.size(), PointArrayAt<long>{scaled.data()}, !is_hole);
  set.dirty = false;
  set.Process(kBooleanUnion);
  set.ScaleDown(kScale);
  out.clear();
  if (set.chains.empty()) return true;
  if (set.dirty) {
    set.dirty = false;
    set.Process(kBooleanUnion);
  }
  if (set.chains.empty()) return true;
  AnyAnglePolygons polygons;
  AnyAngleRingBuilder<long> builder;
  builder.BuildRings(set, polygons);
  for (auto& polygon : polygons) {
    for (auto& ring : polygon) {
      if (is_hole) std::reverse(ring.begin(), ring.end());
      out.push_back(std::move(ring));
    }
  }
  return true;
}

template <>
void AnyAngleSegmentData<long>::ScaleDown(uint64_t factor) {
  const double divisor = static_cast<double>(factor);
  const size_t count = chains.size();
  ChainVector pieces;
  size_t write = 0;
  for (size_t i = 0; i < count; ++i) {
    Chain& chain = chains[i];
    if (factor > 1) {
      for (Point<long>& q : chain.points) {
        q.x = detail::RoundBand(static_cast<double>(q.x) / divisor);
        q.y = detail::RoundBand(static_cast<double>(q.y) / divisor);
      }
    }
    bool valid = chain.points.size() >= 2;
    for (size_t k = 1; valid && k < chain.points.size(); ++k) {
      const Point<long>& a = chain.points[k - 1];
      const Point<long>& b = chain.points[k];
      if (a.x == b.x && b.y <= a.y) valid = false;
    }
    if (valid) {
      chain.UpdateYRange();
      if (write != i) chains[write] = std::move(chain);
      ++write;
      continue;
    }
    // Rounding made a steep piece vertical downward, or merged points: cut
    // the chain, read in the order of its mark, into monotone pieces again;
    // each piece's mark is the direction it was walked in.
    std::vector<Point<long>> path(chain.points.begin(), chain.points.end());
    if (chain.weight < 0) std::reverse(path.begin(), path.end());
    Chain piece;
    int direction = 0;
    const auto finish = [&]() {
      if (piece.points.size() >= 2) {
        if (direction < 0) std::reverse(piece.points.begin(), piece.points.end());
        piece.weight = direction;
        piece.operand = 0;
        piece.UpdateYRange();
        pieces.push_back(std::move(piece));
      }
      piece = Chain();
    };
    for (const Point<long>& q : path) {
      if (piece.points.empty()) {
        piece.points.push_back(q);
        continue;
      }
      const Point<long> back = piece.points.back();
      if (q == back) continue;
      const int step = back < q ? 1 : -1;
      if (direction != 0 && step != direction) {
        finish();
        piece.points.push_back(back);
      }
      direction = step;
      piece.points.push_back(q);
    }
    finish();
  }
  chains.resize(write);
  for (Chain& piece : pieces) chains.push_back(std::move(piece));
  dirty = true;
}

bool OffsetAnyAnglePolygon(const std::vector<std::vector<Point<int>>>& polygon, int amount,
                           AnyAnglePolygons& out) {
  if (polygon.empty()) return true;
  AnyAngleRingList rings;
  const auto& outer = polygon.front();
  if (!OffsetAnyAngleRing(outer.data(), outer.data() + outer.size(), amount, false, rings)) {
    return false;
  }
  if (rings.empty() || rings.front().empty()) return true;
  out.push_back(std::move(rings));
  for (size_t i = 1; i < polygon.size(); ++i) {
    const auto& hole = polygon[i];
    AnyAngleRingList hole_rings;
    if (!OffsetAnyAngleRing(hole.data(), hole.data() + hole.size(), amount, true, hole_rings)) {
      out.pop_back();
      return false;
    }
    if (hole_rings.empty() || hole_rings.front().empty()) continue;
    auto& entry = out.back();
    for (auto& ring : hole_rings) entry.push_back(std::move(ring));
  }
  return true;
}

template <>
void AnyAngleSegmentData<int>::AddClockwisePolygons(const AnyAnglePolygons& polygons) {
  size_t points = 0;
  for (const auto& entry : polygons) {
    for (const auto& ring : entry) points += ring.size();
  }
  chains.reserve(chains.size() + points / 2);
  for (const auto& entry : polygons) {
    for (const auto& ring : entry) AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
  }
  dirty = true;
}

template <>
void AnyAngleSegmentData<int>::GetPolygons(AnyAnglePolygons& polygons) {
  if (chains.empty()) return;
  if (dirty) {
    dirty = false;
    Process(kBooleanUnion);
  }
  if (chains.empty()) return;
  AnyAngleRingBuilder<int> builder;
  builder.BuildRings(*this, polygons);
}

template <>
void AnyAngleSegmentData<int>::OutputPolygons(AnyAnglePolygons& polygons) {
  // The exported polygon form is the builder's own.
  GetPolygons(polygons);
}

template <>
bool AnyAngleSegmentData<int>::ResizeEachPolygon(int amount, AnyAnglePolygons& out) {
  AnyAnglePolygons polygons;
  GetPolygons(polygons);
  AnyAnglePolygons entries;
  for (const auto& polygon : polygons) {
    if (!OffsetAnyAnglePolygon(polygon, amount, entries)) return false;
  }
  out.reserve(out.size() + entries.size());
  for (auto& entry : entries) {
    if (entry.size() == 1) {
      out.emplace_back();
      out.back().push_back(std::move(entry.front()));
      continue;
    }
    // Outer results and hole results of one polygon: merge them into
    // polygons with their holes.
    AnyAngleSegmentData<int> merged;
    for (const auto& ring : entry) {
      merged.AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
    }
    merged.GetPolygons(out);
  }
  return true;
}

template <>
bool AnyAngleSegmentData<int>::ResizeInto(int amount, AnyAngleSegmentData& target) {
  AnyAnglePolygons polygons;
  GetPolygons(polygons);
  AnyAnglePolygons entries;
  for (const auto& polygon : polygons) {
    if (!OffsetAnyAnglePolygon(polygon, amount, entries)) return false;
  }
  target.AddClockwisePolygons(entries);
  return true;
}

template <>
bool AnyAngleSegmentData<int>::Resize(int amount) {
  AnyAnglePolygons polygons;
  if (!chains.empty()) {
    if (dirty) {
      dirty = false;
      Process(kBooleanUnion);
    }
    if (!chains.empty()) {
      AnyAngleRingBuilder<int> builder;
      builder.BuildRings(*this, polygons);
    }
    ChainVector().swap(chains);
  }
  dirty = false;
  AnyAngleRingList rings;
  const auto add = [this, &rings]() {
    for (const auto& ring : rings) AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
    dirty = true;
  };
  for (const auto& polygon : polygons) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const auto& ring = polygon[i];
      if (!OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount, i != 0, rings)) {
        ChainVector().swap(chains);
        dirty = false;
        return false;
      }
      add();
    }
  }
  return true;
}

}  // namespace zoru2
