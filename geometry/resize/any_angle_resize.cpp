#include "geometry/resize/any_angle_resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/thread_pool.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_ring_builder.h"

namespace zoru2 {

namespace {

constexpr double kEpsilon = 1e-9;
// 1 - sqrt(1/2): 1 + dot of two unit normals at a turn of 135 degrees.
constexpr double kMiterLimit = 0.2928932188134524;
// The most that rounding may have moved 1 + dot below the miter limit: a
// turn of about 143 degrees.
constexpr double kMaxRoundingTolerance = 0.1;
// How far a miter may reach beyond that of a 135-degree one: the margin of a
// block covers |amount| * sqrt(2 / kMiterLimit) and two units more, of which
// the rounding of the tip to the grid takes up to one.
constexpr double kMiterOverreach = 1.0;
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

double AnyAngleCorner::MiterTolerance() const {
  // A vertex off the grid by half a unit turns an edge of length L by up to
  // about 0.7 / L, which moves 1 + dot near 135 degrees by up to 0.5 / L:
  // where two 45-degree edges cross on a half unit, the crossing rounded to
  // the grid makes a 45-degree tip a turn just past 135 degrees, by more the
  // shorter its sides. One unit over each edge length covers both ends of
  // both edges. Held below a turn of about 143 degrees, so that only
  // rounding, not a sharp corner drawn with short edges, is taken for a
  // mitered turn.
  const double in_length =
      std::hypot(static_cast<double>(cur->x) - prev->x, static_cast<double>(cur->y) - prev->y);
  const double out_length =
      std::hypot(static_cast<double>(next->x) - cur->x, static_cast<double>(next->y) - cur->y);
  if (in_length < kEpsilon || out_length < kEpsilon) return 0;
  return std::min(1 / in_length + 1 / out_length, kMaxRoundingTolerance);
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

bool AnyAngleCorner::IsOutwardJoin(int amount) const {
  const double a = amount;
  const double dot = p.x * c.x + p.y * c.y;
  if (std::fabs(a * d) - 1 < -kEpsilon && dot > 0) return false;
  return !(a * d < 0);
}

bool AnyAngleCorner::AddJoinPoints(int amount, AnyAngleOffsetPolyline& polyline) const {
  const Point<int>& v = *cur;
  const double a = amount;
  const double vx = v.x;
  const double vy = v.y;
  if (AddSmallTurnPoint(v, amount, polyline, p, c)) return false;
  const double dot = p.x * c.x + p.y * c.y;
  if (a * d < 0) {
    // Inner corner: the two offset edges overlap at the vertex; the loop
    // through the vertex is removed by the clean-up.
    polyline.emplace_back(vx + a * p.x, vy + a * p.y);
    polyline.emplace_back(vx, vy);
    polyline.emplace_back(vx + a * c.x, vy + a * c.y);
    return true;
  }
  if (1 + dot >= kMiterLimit || 1 + dot >= kMiterLimit - MiterTolerance()) {
    const double k = a / (1 + dot);
    const double mx = k * (p.x + c.x), my = k * (p.y + c.y);
    const double reach = std::hypot(mx, my);
    const double cap = std::fabs(a) * std::sqrt(2 / kMiterLimit) + kMiterOverreach;
    if (reach <= cap) {
      polyline.emplace_back(vx + mx, vy + my);
      return false;
    }
    // A turn past 135 degrees taken as one by its rounding: the miter is
    // cut short where its offset lines reach the distance the block margins
    // allow, so the tip stays the same whatever block holds the vertex. A
    // point of the incoming offset line (through v + a p along the incoming
    // edge, direction (p.y, -p.x)) or of the outgoing one (through v + a c,
    // direction (c.y, -c.x)) at distance t along it from the normal's foot
    // lies sqrt(a^2 + t^2) from the vertex; t runs towards the miter.
    const double t = std::sqrt(cap * cap - a * a);
    const double t_in = mx * p.y - my * p.x > 0 ? t : -t;
    const double t_out = mx * c.y - my * c.x > 0 ? t : -t;
    polyline.emplace_back(vx + a * p.x + t_in * p.y, vy + a * p.y - t_in * p.x);
    polyline.emplace_back(vx + a * c.x + t_out * c.y, vy + a * c.y - t_out * c.x);
    return false;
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
  return false;
}

void MakeOffsetPolyline(const Point<int>* first, const Point<int>* last, int amount,
                        AnyAngleOffsetPolyline& polyline, std::vector<uint32_t>& loops,
                        std::vector<AnyAngleOutwardJoin>* outward) {
  polyline.clear();
  loops.clear();
  if (outward != nullptr) outward->clear();
  const ptrdiff_t count = last - first;
  if (count <= 0) return;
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
    const size_t start = polyline.size();
    if (corner.AddJoinPoints(amount, polyline)) loops.push_back(static_cast<uint32_t>(start));
    if (outward != nullptr && corner.IsOutwardJoin(amount)) {
      const double a = amount;
      outward->push_back({*vertex,
                          Point<double>(vertex->x + a * corner.p.x, vertex->y + a * corner.p.y),
                          Point<double>(vertex->x + a * corner.c.x, vertex->y + a * corner.c.y),
                          static_cast<uint32_t>(start), static_cast<uint32_t>(polyline.size())});
    }
    corner.p = corner.c;
    previous = vertex;
  }
}

namespace {

bool ResolveOffsetRingCuttingLoops(const AnyAngleOffsetPolyline& polyline,
                                   const std::vector<uint32_t>& loops,
                                   const std::vector<AnyAngleOutwardJoin>& outward,
                                   AnyAngleRingList& out, bool is_hole);

// The offset of a ring as it stands; false when a point of its raw offset
// leaves the 32-bit range.
bool OffsetRingInPlace(const Point<int>* first, const Point<int>* last, int amount, bool is_hole,
                       AnyAngleRingList& out) {
  if (last - first <= 0) {
    out.clear();
    return true;
  }
  AnyAngleOffsetPolyline polyline;
  std::vector<uint32_t> loops;
  std::vector<AnyAngleOutwardJoin> outward;
  const bool grown_hole = is_hole && amount > 0;
  MakeOffsetPolyline(first, last, amount, polyline, loops, grown_hole ? &outward : nullptr);
  return ResolveOffsetRingCuttingLoops(polyline, loops, outward, out, is_hole);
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

namespace {

// Inner-corner loops that can leave the ring before the merge. The loop of
// an inner corner (offset end of the incoming edge, the vertex, offset start
// of the outgoing edge) is cut off where the two offset edges cross: inside
// the region for a growth, outside for a shrink, so it never bounds the
// result. Most rings are a long walk of such loops, and the merge spends
// most of its time on their crossings. A loop is cut here only where the
// merge provably does the same: its offset edges cross strictly inside both
// at a point that rounds into the pixel both pass, and nothing else comes
// within two fine units of its four segments or of the crossing (the merge
// reroutes a segment only through points within a pixel of it, and two
// segments that do not cross are closest at an end point). Loops that share
// an offset edge are cut together or not at all, since the edge's second
// crossing would be computed on a shortened edge otherwise.
class LoopCutter {
 public:
  // ring: the raw offset ring on the fine grid, no point repeated next to
  // the following one; loops: the index of the first point of each loop.
  // Fills cut_ring with the ring, the cut loops replaced by their crossings,
  // and crossings with those crossings, sorted. False when no loop is cut.
  bool Run(const std::vector<Point<long>>& ring, const std::vector<uint32_t>& loops,
           std::vector<Point<long>>& cut_ring, std::vector<Point<long>>& crossings) {
    // Indices are 32-bit; a ring past that (never met) goes to the merge.
    if (ring.size() >= UINT32_MAX / 2 || loops.size() >= UINT32_MAX / 2) return false;
    const uint32_t n = static_cast<uint32_t>(ring.size());
    const uint32_t count = static_cast<uint32_t>(loops.size());
    if (count == 0 || n < 6) return false;
    ring_ = &ring;
    loops_.clear();
    loops_.reserve(count);
    const uint32_t least =
        static_cast<uint32_t>(std::min_element(ring.begin(), ring.end()) - ring.begin());
    uint32_t good = 0;
    for (uint32_t m = 0; m < count; ++m) {
      const uint32_t j = loops[m];
      if (j + 2 >= n) return false;
      Loop loop;
      loop.in = j == 0 ? n - 1 : j - 1;
      loop.out = j + 2;
      loop.bad = least >= j && least <= j + 2;
      const Point<long>& a = ring[loop.in];
      const Point<long>& p1 = ring[j];
      const Point<long>& p2 = ring[j + 2];
      const Point<long>& b = ring[j + 3 < n ? j + 3 : 0];
      const Point<long> in_lo = std::min(a, p1), in_hi = std::max(a, p1);
      const Point<long> out_lo = std::min(p2, b), out_hi = std::max(p2, b);
      if (!loop.bad && (!IntersectSegments(loop.crossing, in_lo, in_hi, out_lo, out_hi) ||
                        loop.crossing == a || loop.crossing == p1 || loop.crossing == p2 ||
                        loop.crossing == b ||
                        !SegmentPassesThroughPixel(loop.crossing, in_lo, in_hi) ||
                        !SegmentPassesThroughPixel(loop.crossing, out_lo, out_hi))) {
        loop.bad = true;
      }
      good += loop.bad ? 0 : 1;
      loops_.push_back(loop);
    }
    // The search below costs about as much as a merge of a ring with few
    // crossings: it pays only where loops make up much of the ring. Rings of
    // short edges (whose offset edges meet beyond their ends) go to the
    // merge whole.
    if (good == 0 || 8 * static_cast<size_t>(good) < n) return false;
    owner_.assign(2 * static_cast<size_t>(n), kNone);
    for (uint32_t m = 0; m < count; ++m) {
      const uint32_t j = loops[m];
      for (const uint32_t k : {loops_[m].in, j, j + 1, loops_[m].out}) Own(k, m);
    }
    if (!Sweep()) return false;
    // Loops sharing an edge stand or fall together.
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t m = 0; m < count; ++m) {
        if (!loops_[m].bad) continue;
        for (const uint32_t k : {loops_[m].in, loops_[m].out}) {
          for (const uint32_t o : {owner_[2 * k], owner_[2 * k + 1]}) {
            if (o != kNone && !loops_[o].bad) {
              loops_[o].bad = true;
              changed = true;
            }
          }
        }
      }
    }
    cut_ring.clear();
    cut_ring.reserve(n);
    crossings.clear();
    std::vector<uint32_t> start_of(n, kNone);
    for (uint32_t m = 0; m < count; ++m) {
      if (!loops_[m].bad) start_of[loops[m]] = m;
    }
    for (uint32_t k = 0; k < n; ++k) {
      if (start_of[k] != kNone) {
        cut_ring.push_back(loops_[start_of[k]].crossing);
        crossings.push_back(loops_[start_of[k]].crossing);
        k += 2;
        continue;
      }
      cut_ring.push_back(ring[k]);
    }
    if (crossings.empty()) return false;
    std::sort(crossings.begin(), crossings.end());
    return true;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Squared distance below which two things may meet in the merge: two fine
  // units, well past a pixel's half diagonal and the doubles' error.
  static constexpr double kNear2 = 4.0;

  struct Loop {
    uint32_t in = 0;   // the segment into the loop's first point
    uint32_t out = 0;  // the segment out of its last point
    Point<long> crossing;
    bool bad = false;
  };
  struct Item {
    long x_lo, x_hi, y_lo, y_hi;
    uint32_t index;  // a segment below the ring size, a loop's crossing from there
  };

  void Own(uint32_t k, uint32_t m) {
    if (owner_[2 * k] == kNone) {
      owner_[2 * k] = m;
    } else if (owner_[2 * k] != m) {
      owner_[2 * k + 1] = m;
    }
  }
  void MarkSegment(uint32_t k) {
    for (const uint32_t o : {owner_[2 * k], owner_[2 * k + 1]}) {
      if (o != kNone) loops_[o].bad = true;
    }
  }
  bool Settled(uint32_t k) const {
    for (const uint32_t o : {owner_[2 * k], owner_[2 * k + 1]}) {
      if (o != kNone && !loops_[o].bad) return false;
    }
    return true;
  }
  const Point<long>& Start(uint32_t k) const { return (*ring_)[k]; }
  const Point<long>& End(uint32_t k) const {
    return (*ring_)[k + 1 < ring_->size() ? k + 1 : 0];
  }

  static bool Near(const Point<long>& p, const Point<long>& s0, const Point<long>& s1) {
    const double dx = static_cast<double>(s1.x - s0.x), dy = static_cast<double>(s1.y - s0.y);
    const double px = static_cast<double>(p.x - s0.x), py = static_cast<double>(p.y - s0.y);
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - t * dx, ey = py - t * dy;
    return ex * ex + ey * ey < kNear2;
  }

  // Whether segments u and v (or a crossing) can meet in the merge in any
  // way but the ones the cut relies on.
  bool Meet(uint32_t u, uint32_t v) const {
    const uint32_t n = static_cast<uint32_t>(ring_->size());
    if (u >= n && v >= n) {
      const Point<long>& p = loops_[u - n].crossing;
      const Point<long>& q = loops_[v - n].crossing;
      const double dx = static_cast<double>(p.x - q.x), dy = static_cast<double>(p.y - q.y);
      return dx * dx + dy * dy < kNear2;
    }
    if (u >= n || v >= n) {
      const Loop& loop = loops_[(u >= n ? u : v) - n];
      const uint32_t k = u >= n ? v : u;
      if (k == loop.in || k == loop.out) return false;
      return Near(loop.crossing, Start(k), End(k));
    }
    if (u + 1 == v || (v == 0 && u + 1 == n)) return Near(Start(u), Start(v), End(v)) ||
                                                      Near(End(v), Start(u), End(u));
    if (v + 1 == u || (u == 0 && v + 1 == n)) return Meet(v, u);
    const Point<long>& a0 = Start(u);
    const Point<long>& a1 = End(u);
    const Point<long>& b0 = Start(v);
    const Point<long>& b1 = End(v);
    if (Near(a0, b0, b1) || Near(a1, b0, b1) || Near(b0, a0, a1) || Near(b1, a0, a1)) return true;
    // Only the loop's own two offset edges may cross.
    for (const uint32_t o : {owner_[2 * u], owner_[2 * u + 1]}) {
      if (o != kNone && ((loops_[o].in == u && loops_[o].out == v) ||
                         (loops_[o].out == u && loops_[o].in == v))) {
        return false;
      }
    }
    return SegmentsNeedSplit(std::min(a0, a1), std::max(a0, a1), std::min(b0, b1),
                             std::max(b0, b1));
  }

  // Tests every pair of things whose boxes come within two units, where one
  // of them belongs to a loop still standing. False when the pairs run past
  // a budget linear in the size (boxes overlapping in bulk): nothing is cut.
  bool Sweep() {
    const uint32_t n = static_cast<uint32_t>(ring_->size());
    items_.clear();
    items_.reserve(n + loops_.size());
    for (uint32_t k = 0; k < n; ++k) {
      const Point<long>& a = Start(k);
      const Point<long>& b = End(k);
      items_.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y),
                        std::max(a.y, b.y), k});
    }
    for (uint32_t m = 0; m < loops_.size(); ++m) {
      if (loops_[m].bad) continue;
      const Point<long>& q = loops_[m].crossing;
      items_.push_back({q.x, q.x, q.y, q.y, n + m});
    }
    std::sort(items_.begin(), items_.end(),
              [](const Item& a, const Item& b) { return a.x_lo < b.x_lo; });
    const auto settled = [&](uint32_t index) {
      return index >= n ? loops_[index - n].bad : Settled(index);
    };
    const auto mark = [&](uint32_t index) {
      if (index >= n) {
        loops_[index - n].bad = true;
      } else {
        MarkSegment(index);
      }
    };
    int64_t budget = 64 * static_cast<int64_t>(items_.size()) + 1024;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& a = items_[i];
      for (size_t j = i + 1; j < items_.size() && items_[j].x_lo <= a.x_hi + 2; ++j) {
        if (--budget < 0) return false;
        const Item& b = items_[j];
        if (b.y_lo > a.y_hi + 2 || a.y_lo > b.y_hi + 2) continue;
        if (settled(a.index) && settled(b.index)) continue;
        if (Meet(a.index, b.index)) {
          mark(a.index);
          mark(b.index);
        }
      }
    }
    return true;
  }

  const std::vector<Point<long>>* ring_ = nullptr;
  std::vector<Loop> loops_;
  std::vector<uint32_t> owner_;  // two loops per segment at most
  std::vector<Item> items_;
};

// Cuts the chains of set at their inner points that are in points (sorted).
void CutChainsAt(AnyAngleSegmentData<long>& set, const std::vector<Point<long>>& points) {
  using Chain = AnyAngleSegmentData<long>::Chain;
  const size_t count = set.chains.size();
  for (size_t c = 0; c < count; ++c) {
    size_t from = 0;
    for (size_t k = 1; k + 1 < set.chains[c].points.size(); ++k) {
      if (!std::binary_search(points.begin(), points.end(), set.chains[c].points[k])) continue;
      Chain piece;
      piece.points.assign(set.chains[c].points.begin() + static_cast<ptrdiff_t>(from),
                          set.chains[c].points.begin() + static_cast<ptrdiff_t>(k + 1));
      piece.operand = set.chains[c].operand;
      piece.weight = set.chains[c].weight;
      piece.UpdateYRange();
      set.chains.push_back(std::move(piece));
      from = k;
    }
    if (from == 0) continue;
    Chain& chain = set.chains[c];
    chain.points.erase(chain.points.begin(), chain.points.begin() + static_cast<ptrdiff_t>(from));
    chain.UpdateYRange();
  }
}

// The raw offset ring on the fine grid; false when a point leaves the 32-bit
// range.
bool ScaleToFineGrid(const AnyAngleOffsetPolyline& polyline, std::vector<Point<long>>& scaled) {
  scaled.clear();
  scaled.reserve(polyline.size());
  for (const Point<double>& q : polyline) {
    if (!(q.x <= 2147483647.0 && q.x >= -2147483648.0 && q.y <= 2147483647.0 &&
          q.y >= -2147483648.0)) {
      return false;
    }
    scaled.emplace_back(detail::RoundBand(q.x * kScale), detail::RoundBand(q.y * kScale));
  }
  return true;
}

// The region where the ring (with its chains cut at cuts, sorted) winds
// positive, read clockwise-filled or counter-clockwise-filled: merged on the
// fine grid, rounded to the unit grid and merged again. With found, marks
// which points of keep (sorted) are still points of the boundary after the
// fine merge.
void FineRegion(const std::vector<Point<long>>& scaled, const std::vector<Point<long>>& cuts,
                bool clockwise, const std::vector<Point<long>>& keep, std::vector<uint8_t>* found,
                AnyAnglePolygons& polygons) {
  AnyAngleSegmentData<long> set;
  // The fine grid's rounding is rounded again below.
  set.stable_rounding = false;
  set.AddRingWalk(scaled.size(), PointArrayAt<long>{scaled.data()}, clockwise);
  if (!cuts.empty()) CutChainsAt(set, cuts);
  set.dirty = false;
  set.Process(kBooleanUnion);
  if (found != nullptr) {
    found->assign(keep.size(), 0);
    for (const auto& chain : set.chains) {
      for (const Point<long>& q : chain.points) {
        const auto it = std::lower_bound(keep.begin(), keep.end(), q);
        if (it != keep.end() && *it == q) (*found)[it - keep.begin()] = 1;
      }
    }
  }
  set.ScaleDown(kScale);
  if (set.chains.empty()) return;
  if (set.dirty) {
    set.dirty = false;
    set.Process(kBooleanUnion);
  }
  if (set.chains.empty()) return;
  AnyAngleRingBuilder<long> builder;
  builder.BuildRings(set, polygons);
}

// A point of the fine grid rounded to the unit grid as ScaleDown rounds it.
Point<int> ToUnitGrid(const Point<long>& q) {
  return Point<int>(static_cast<int32_t>(detail::RoundBand(static_cast<double>(q.x) / kScale)),
                    static_cast<int32_t>(detail::RoundBand(static_cast<double>(q.y) / kScale)));
}

Point<long> ToFineGrid(const Point<double>& q) {
  return Point<long>(detail::RoundBand(q.x * kScale), detail::RoundBand(q.y * kScale));
}

// The clockwise ring of what one miter or cut corner adds to an offset: the
// vertex (first), the end of its incoming offset edge, the join's points, the
// start of its outgoing offset edge; rounded as the offset's own points are.
std::vector<Point<int>> JoinRing(const AnyAngleOutwardJoin& join,
                                 const std::vector<Point<long>>& scaled) {
  std::vector<Point<int>> ring;
  ring.reserve(join.end - join.first + 3);
  const auto add = [&ring](const Point<int>& q) {
    if (ring.empty() || ring.back() != q) ring.push_back(q);
  };
  add(join.vertex);
  add(ToUnitGrid(ToFineGrid(join.in_end)));
  for (uint32_t k = join.first; k < join.end; ++k) add(ToUnitGrid(scaled[k]));
  add(ToUnitGrid(ToFineGrid(join.out_start)));
  if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
  const __int128 twice = goa::TwiceSignedArea(ring);
  if (twice > 0) std::reverse(ring.begin() + 1, ring.end());
  if (ring.size() < 3 || twice == 0) ring.clear();
  return ring;
}

// Replaces out with the rings of the offset ring: for an outer ring the
// region it winds around clockwise; for a hole (is_hole) the region its
// polyline winds around counter-clockwise, turned back into hole rings.
//
// A hole of a growing polygon also gives filled rings, for its miters and
// cut corners (outward, at the points of scaled: the polyline on the fine
// grid before any loop was cut off) that did not keep their
// points through the merge. Such a join is a tip of the polygon pointing
// into the hole; where the hole closes up beside it, its miter reaches
// through the hole, and possibly through a thin wall beyond it where the
// outer ring's growth does not reach, and the hole's offset, turned inside
// out there, no longer bounds it. The region each join adds to the offset
// is given as a ring of its own, as a union of all rings' offsets counts
// it. A join that kept its points bounds the hole's offset as it is.
void ResolveFineRing(const std::vector<Point<long>>& ring, const std::vector<Point<long>>& cuts,
                     const std::vector<AnyAngleOutwardJoin>& outward, AnyAngleRingList& out,
                     bool is_hole, const std::vector<Point<long>>& scaled) {
  out.clear();
  std::vector<Point<long>> tips;
  for (const AnyAngleOutwardJoin& join : outward) {
    for (uint32_t k = join.first; k < join.end; ++k) tips.push_back(scaled[k]);
  }
  std::sort(tips.begin(), tips.end());
  tips.erase(std::unique(tips.begin(), tips.end()), tips.end());
  std::vector<uint8_t> found;
  AnyAnglePolygons polygons;
  FineRegion(ring, cuts, !is_hole, tips, tips.empty() ? nullptr : &found, polygons);
  for (auto& polygon : polygons) {
    for (auto& ring : polygon) {
      if (is_hole) std::reverse(ring.begin(), ring.end());
      out.push_back(std::move(ring));
    }
  }
  for (const AnyAngleOutwardJoin& join : outward) {
    bool kept = true;
    for (uint32_t k = join.first; k < join.end && kept; ++k) {
      kept = found[std::lower_bound(tips.begin(), tips.end(), scaled[k]) - tips.begin()] != 0;
    }
    if (kept) continue;
    std::vector<Point<int>> added = JoinRing(join, scaled);
    if (!added.empty()) out.push_back(std::move(added));
  }
}

// ResolveOffsetRing with the inner-corner loops of the polyline (as
// MakeOffsetPolyline lists them) cut off first where that changes nothing;
// outward: the miters and cut corners of a hole of a growing polygon (see
// ResolveFineRing), else empty.
bool ResolveOffsetRingCuttingLoops(const AnyAngleOffsetPolyline& polyline,
                                   const std::vector<uint32_t>& loops,
                                   const std::vector<AnyAngleOutwardJoin>& outward,
                                   AnyAngleRingList& out, bool is_hole) {
  std::vector<Point<long>> scaled;
  if (!ScaleToFineGrid(polyline, scaled)) return false;
  bool repeated = false;
  for (size_t k = 0; k < scaled.size() && !repeated; ++k) {
    repeated = scaled[k] == scaled[k + 1 < scaled.size() ? k + 1 : 0];
  }
  std::vector<Point<long>> cut_ring, crossings;
  LoopCutter cutter;
  if (!repeated && cutter.Run(scaled, loops, cut_ring, crossings)) {
    // The joins' points are read from scaled, which the cut leaves as it is.
    ResolveFineRing(cut_ring, crossings, outward, out, is_hole, scaled);
  } else {
    ResolveFineRing(scaled, {}, outward, out, is_hole, scaled);
  }
  return true;
}

}  // namespace

bool ResolveOffsetRing(const AnyAngleOffsetPolyline& polyline, AnyAngleRingList& out,
                       bool is_hole) {
  std::vector<Point<long>> scaled;
  if (!ScaleToFineGrid(polyline, scaled)) return false;
  ResolveFineRing(scaled, {}, {}, out, is_hole, scaled);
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
bool AnyAngleSegmentData<int>::ResizeRings(ThreadPool* pool, const RingOffset& offset_ring);

template <>
bool AnyAngleSegmentData<int>::Resize(int amount, ThreadPool* pool) {
  return ResizeRings(
      pool, [amount](const std::vector<Point<int>>& ring, bool is_hole, AnyAngleRingList& out) {
        return OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount, is_hole, out);
      });
}

template <>
bool AnyAngleSegmentData<int>::ResizeRings(ThreadPool* pool, const RingOffset& offset_ring) {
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
  // Every ring is offset on its own, so the rings may be offset in any order
  // and on any thread; their results are added in ring order.
  struct Job {
    const std::vector<Point<int>>* ring;
    bool is_hole;
  };
  std::vector<Job> jobs;
  size_t points = 0;
  for (const auto& polygon : polygons) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      jobs.push_back({&polygon[i], i != 0});
      points += polygon[i].size();
    }
  }
  std::vector<AnyAngleRingList> results(jobs.size());
  std::vector<uint8_t> fits(jobs.size(), 0);
  const auto offset = [&](size_t i) {
    fits[i] = offset_ring(*jobs[i].ring, jobs[i].is_hole, results[i]) ? 1 : 0;
  };
  // Below a few thousand points the helpers cost more than they save.
  constexpr size_t kHelpedPoints = 4096;
  if (pool != nullptr && pool->thread_count_ > 1 && points >= kHelpedPoints) {
    // The largest rings first, so no thread is left with a large one at the
    // end.
    std::vector<uint32_t> order(jobs.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&jobs](uint32_t a, uint32_t b) {
      return jobs[a].ring->size() > jobs[b].ring->size();
    });
    RunClaimed(pool, order.size(), pool->thread_count_ - 1,
               [&](size_t k) { offset(order[k]); });
  } else {
    for (size_t i = 0; i < jobs.size(); ++i) {
      offset(i);
      if (fits[i] == 0) break;
    }
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (fits[i] == 0) {
      ChainVector().swap(chains);
      dirty = false;
      return false;
    }
    for (const auto& ring : results[i]) {
      AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
    }
    dirty = true;
  }
  return true;
}

}  // namespace zoru2
