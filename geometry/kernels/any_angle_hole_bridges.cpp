#include "geometry/kernels/any_angle_hole_bridges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "geometry/kernels/any_angle_predicates.h"

namespace zoru2 {

namespace {

using any_angle_detail::CrossOf;
using any_angle_detail::Direction;
using any_angle_detail::DotOf;
using any_angle_detail::InsideCounterClockwise;
using any_angle_detail::Vec;

constexpr uint32_t kNone = UINT32_MAX;

// The rings as one list of vertices, each ring a cycle of next and prev
// links, with a grid over their box that lists every side (and every
// bridge made) in the cells it passes and every vertex in its cell.
class HoleJoiner {
 public:
  explicit HoleJoiner(const std::vector<const IntRing*>& rings) {
    size_t points = 0;
    for (const IntRing* ring : rings) points += ring->size();
    nodes_.reserve(points + 2 * rings.size());
    low_ = {INT32_MAX, INT32_MAX};
    high_ = {INT32_MIN, INT32_MIN};
    for (uint32_t r = 0; r < rings.size(); ++r) {
      const IntRing& ring = *rings[r];
      const auto first = static_cast<uint32_t>(nodes_.size());
      // A point repeating the one before it is left out: a side of no
      // length has no direction to judge a bridge by.
      for (const Point<int>& p : ring) {
        if (nodes_.size() > first && nodes_.back().p == p) continue;
        nodes_.push_back(Node{p, 0, 0, r});
        low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y)};
        high_ = {std::max(high_.x, p.x), std::max(high_.y, p.y)};
      }
      while (nodes_.size() > first + 1 && nodes_.back().p == nodes_[first].p) nodes_.pop_back();
      const auto n = static_cast<uint32_t>(nodes_.size() - first);
      for (uint32_t k = 0; k < n; ++k) {
        nodes_[first + k].next = first + (k + 1 == n ? 0 : k + 1);
        nodes_[first + k].prev = first + (k == 0 ? n - 1 : k - 1);
      }
      first_.push_back(first);
    }
    Index();
  }

  uint32_t First(uint32_t ring) const { return first_[ring]; }
  const Point<int>& Position(uint32_t node) const { return nodes_[node].p; }

  // A vertex of the ring at its greatest point in (x, y) order (the ring
  // may pass the point more than once: a hole bridged to another there).
  uint32_t Greatest(uint32_t ring) const {
    uint32_t best = first_[ring];
    for (uint32_t k = nodes_[best].next; k != first_[ring]; k = nodes_[k].next) {
      if (nodes_[best].p < nodes_[k].p) best = k;
    }
    return best;
  }

  // Marks a ring as an outline: holes join the rings so marked, and the
  // rings joined to them.
  void MarkOutline(uint32_t ring) {
    if (outline_.size() <= ring) outline_.resize(ring + 1, 0);
    outline_[ring] = 1;
  }

  // The ring of vertex `start`, from it.
  IntRing RingFrom(uint32_t start) const {
    IntRing ring;
    uint32_t k = start;
    do {
      ring.push_back(nodes_[k].p);
      k = nodes_[k].next;
    } while (k != start);
    return ring;
  }

  // Joins the hole of vertex `start` (at its greatest point) into an
  // outline's ring. Where another ring passes that point, the hole may see
  // nothing from it, and its other points are tried as well.
  bool JoinHole(uint32_t start) {
    if (Join(start)) return true;
    bool shared = false;
    const Point<int> p = nodes_[start].p;
    vertices_.ForEach(Cell(Column(p.x), Row(p.y)), [&](uint32_t k) {
      shared = shared || (nodes_[k].p == p && nodes_[k].ring != nodes_[start].ring);
    });
    if (!shared) return false;
    for (uint32_t k = nodes_[start].next; k != start; k = nodes_[k].next) {
      if (nodes_[k].p != p && Join(k)) return true;
    }
    return false;
  }

 private:
  // Joins the ring of vertex `start` into an outline's ring through a
  // bridge from the point of `start` to a vertex of it in sight there, the
  // nearest such first; false when none is.
  bool Join(uint32_t start) {
    const Point<int> from = nodes_[start].p;
    const int64_t cx = Column(from.x), cy = Row(from.y);
    std::vector<std::pair<int64_t, uint32_t>> candidates;
    for (int64_t reach = 0; reach <= std::max(columns_, rows_); ++reach) {
      // The cells at Chebyshev distance `reach` from the vertex's cell.
      candidates.clear();
      for (int64_t c = cx - reach; c <= cx + reach; ++c) {
        if (c < 0 || c >= columns_) continue;
        const bool edge_column = c == cx - reach || c == cx + reach;
        for (int64_t r = cy - reach; r <= cy + reach; r += edge_column ? 1 : 2 * reach) {
          if (r >= 0 && r < rows_) {
            vertices_.ForEach(Cell(c, r), [&](uint32_t v) {
              if (!Outline(nodes_[v].ring) || nodes_[v].p == from) return;
              const int64_t dx = int64_t{nodes_[v].p.x} - from.x;
              const int64_t dy = int64_t{nodes_[v].p.y} - from.y;
              candidates.emplace_back(dx * dx + dy * dy, v);
            });
          }
          if (reach == 0) break;
        }
      }
      std::sort(candidates.begin(), candidates.end());
      for (const auto& [distance, v] : candidates) {
        // (Every pass at v's point is a candidate of its own.)
        const Node& b = nodes_[v];
        const Vec back = Direction(b.p, from);
        if (!InsideCounterClockwise(Direction(b.p, nodes_[b.prev].p), Direction(b.p, nodes_[b.next].p),
                                    back) ||
            !EntersRegion(v, back)) {
          continue;
        }
        const Vec out = Direction(from, b.p);
        if (!EntersRegion(start, out)) continue;
        const uint32_t m = PassTaking(start, out);
        if (m == kNone) continue;
        if (Sees(m, v)) {
          Splice(m, v);
          return true;
        }
      }
    }
    return false;
  }

  struct Node {
    Point<int> p;
    uint32_t next, prev;
    uint32_t ring;
  };
  struct Segment {
    Point<int> a, b;
  };
  // What each cell lists: one table made at once, and what is added later
  // (bridges and the copies of their ends) apart.
  class CellTable {
   public:
    // The (cell, item) pairs, in item order.
    void Fill(size_t cells, const std::vector<std::pair<uint32_t, uint32_t>>& listed) {
      offsets_.assign(cells + 1, 0);
      for (const auto& [cell, item] : listed) ++offsets_[cell + 1];
      for (size_t c = 1; c <= cells; ++c) offsets_[c] += offsets_[c - 1];
      items_.resize(listed.size());
      std::vector<uint32_t> at(offsets_.begin(), offsets_.end() - 1);
      for (const auto& [cell, item] : listed) items_[at[cell]++] = item;
    }
    void Add(size_t cell, uint32_t item) { added_[cell].push_back(item); }
    // Calls f(item) for every item of the cell.
    template <typename F>
    void ForEach(size_t cell, F&& f) const {
      for (uint32_t k = offsets_[cell]; k < offsets_[cell + 1]; ++k) f(items_[k]);
      if (added_.empty()) return;
      const auto found = added_.find(cell);
      if (found == added_.end()) return;
      for (const uint32_t item : found->second) f(item);
    }

   private:
    std::vector<uint32_t> offsets_;
    std::vector<uint32_t> items_;
    std::unordered_map<size_t, std::vector<uint32_t>> added_;
  };

  bool Outline(uint32_t ring) const { return ring < outline_.size() && outline_[ring] != 0; }

  int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - low_.x) >> shift_, 0, columns_ - 1); }
  int64_t Row(int64_t y) const { return std::clamp<int64_t>((y - low_.y) >> shift_, 0, rows_ - 1); }
  size_t Cell(int64_t c, int64_t r) const { return static_cast<size_t>(c * rows_ + r); }

  // Calls f for every cell the segment passes, and perhaps a few next to
  // them: within each column its y range is widened by a unit, so that the
  // doubles that find it never drop a cell.
  template <typename F>
  void ForCells(const Point<int>& p, const Point<int>& q, F&& f) const {
    const Point<int>& a = q < p ? q : p;
    const Point<int>& b = q < p ? p : q;
    const int64_t y_min = std::min(a.y, b.y), y_max = std::max(a.y, b.y);
    const int64_t c0 = Column(a.x), c1 = Column(b.x);
    for (int64_t c = c0; c <= c1; ++c) {
      int64_t lo = y_min, hi = y_max;
      if (c0 != c1) {
        const auto y_at = [&a, &b](double x) {
          return a.y + (static_cast<double>(b.y) - a.y) * (x - a.x) / (static_cast<double>(b.x) - a.x);
        };
        const double xl = static_cast<double>(std::max<int64_t>(a.x, low_.x + (c << shift_)));
        const double xr = static_cast<double>(std::min<int64_t>(b.x, low_.x + ((c + 1) << shift_)));
        const double yl = y_at(xl), yr = y_at(xr);
        lo = std::max<int64_t>(y_min, static_cast<int64_t>(std::floor(std::min(yl, yr))) - 1);
        hi = std::min<int64_t>(y_max, static_cast<int64_t>(std::ceil(std::max(yl, yr))) + 1);
      }
      for (int64_t r = Row(lo); r <= Row(hi); ++r) f(Cell(c, r));
    }
  }

  // Lists every side in the cells it passes and every vertex in its cell,
  // on cells of a power of two made coarser while the lists of long sides
  // would outgrow the sides many times over.
  void Index() {
    for (const Node& node : nodes_) segments_.push_back(Segment{node.p, nodes_[node.next].p});
    const double width = static_cast<double>(high_.x) - low_.x + 1;
    const double height = static_cast<double>(high_.y) - low_.y + 1;
    const double wanted =
        std::sqrt(width * height / std::max(1.0, static_cast<double>(segments_.size()) / 8));
    while (shift_ < 32 && static_cast<double>(int64_t{1} << shift_) < wanted) ++shift_;
    const size_t most = 16 * segments_.size() + 1024;
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    for (;;) {
      columns_ = ((int64_t{high_.x} - low_.x) >> shift_) + 1;
      rows_ = ((int64_t{high_.y} - low_.y) >> shift_) + 1;
      listed.clear();
      listed.reserve(3 * segments_.size());
      bool fits = true;
      for (uint32_t i = 0; i < segments_.size() && fits; ++i) {
        ForCells(segments_[i].a, segments_[i].b, [&listed, i](size_t cell) {
          listed.emplace_back(static_cast<uint32_t>(cell), i);
        });
        fits = listed.size() <= most;
      }
      if (fits || shift_ >= 32) break;
      ++shift_;
    }
    const auto cells = static_cast<size_t>(columns_ * rows_);
    segments_in_.Fill(cells, listed);
    listed.clear();
    for (uint32_t v = 0; v < nodes_.size(); ++v) {
      listed.emplace_back(static_cast<uint32_t>(Cell(Column(nodes_[v].p.x), Row(nodes_[v].p.y))), v);
    }
    vertices_.Fill(cells, listed);
    seen_.assign(segments_.size(), 0);
  }

  // Direction d leads from the point of `node` into the region, where
  // rings may meet: the side met first turning clockwise from d, over every
  // ring through the point, is a way back (the region lies counter-clockwise
  // of a way back, clockwise of a way on), and no side runs along d. Where
  // rings merely touch, the filled angle of one of them also takes the gap
  // between them, and a bridge there would join across empty space.
  bool EntersRegion(uint32_t node, const Vec& d) const {
    const Point<int> p = nodes_[node].p;
    Vec first{0, 0};
    bool found = false, first_back = false, along = false;
    vertices_.ForEach(Cell(Column(p.x), Row(p.y)), [&](uint32_t k) {
      if (nodes_[k].p != p) return;
      for (const bool back : {true, false}) {
        const Vec side = Direction(p, nodes_[back ? nodes_[k].prev : nodes_[k].next].p);
        if (CrossOf(d, side) == 0 && DotOf(d, side) > 0) along = true;
        const int order = found ? ClockwiseOrder(d, side, first) : -1;
        // Of two sides along one ray, a way back and a way on (a bridge
        // run both ways), the region lies beyond the way back.
        if (order < 0 || (order == 0 && back)) {
          first = side;
          first_back = back;
          found = true;
        }
      }
    });
    return found && first_back && !along;
  }

  // The pass of node's ring through its point whose filled angle takes d;
  // kNone when none does.
  uint32_t PassTaking(uint32_t node, const Vec& d) const {
    const Point<int> p = nodes_[node].p;
    const uint32_t ring = nodes_[node].ring;
    uint32_t pass = kNone;
    vertices_.ForEach(Cell(Column(p.x), Row(p.y)), [&](uint32_t k) {
      const Node& n = nodes_[k];
      if (pass != kNone || n.p != p || n.ring != ring) return;
      if (InsideCounterClockwise(Direction(p, nodes_[n.prev].p), Direction(p, nodes_[n.next].p), d)) {
        pass = k;
      }
    });
    return pass;
  }

  // -1, 0 or 1 as side a is met before, with or after side b turning
  // clockwise from d (a side along d itself comes last).
  static int ClockwiseOrder(const Vec& d, const Vec& a, const Vec& b) {
    // 0 for the half turn clockwise from d, open at d; 1 for the rest.
    const auto half = [&d](const Vec& s) {
      const Int128 c = CrossOf(d, s);
      return c < 0 ? 0 : (c > 0 || DotOf(d, s) < 0 ? 1 : 2);
    };
    const int ha = half(a), hb = half(b);
    if (ha != hb) return ha < hb ? -1 : 1;
    const Int128 c = CrossOf(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // The bridge from m to v leaves m's ring and arrives at v's on their
  // filled sides and meets no side and no bridge but at its two ends.
  bool Sees(uint32_t m, uint32_t v) {
    const Node& a = nodes_[m];
    const Node& b = nodes_[v];
    if (!InsideCounterClockwise(Direction(a.p, nodes_[a.prev].p), Direction(a.p, nodes_[a.next].p),
                                Direction(a.p, b.p)) ||
        !InsideCounterClockwise(Direction(b.p, nodes_[b.prev].p), Direction(b.p, nodes_[b.next].p),
                                Direction(b.p, a.p))) {
      return false;
    }
    ++epoch_;
    bool clear = true;
    ForCells(a.p, b.p, [&](size_t cell) {
      segments_in_.ForEach(cell, [&](uint32_t i) {
        if (!clear || seen_[i] == epoch_) return;
        seen_[i] = epoch_;
        if (SegmentsClash(a.p, b.p, segments_[i].a, segments_[i].b)) clear = false;
      });
    });
    return clear;
  }

  // Joins m's ring into v's at v: v, the bridge to m, m's ring from m round
  // to a copy of m, the bridge back to a copy of v, on from there.
  void Splice(uint32_t m, uint32_t v) {
    const uint32_t to = nodes_[v].ring;
    for (uint32_t k = m;;) {
      nodes_[k].ring = to;
      k = nodes_[k].next;
      if (k == m) break;
    }
    const auto m2 = static_cast<uint32_t>(nodes_.size());
    const uint32_t v2 = m2 + 1;
    const uint32_t pm = nodes_[m].prev, nv = nodes_[v].next;
    nodes_.push_back(Node{nodes_[m].p, v2, pm, to});
    nodes_.push_back(Node{nodes_[v].p, nv, m2, to});
    nodes_[pm].next = m2;
    nodes_[nv].prev = v2;
    nodes_[v].next = m;
    nodes_[m].prev = v;
    for (const uint32_t copy : {m2, v2}) {
      vertices_.Add(Cell(Column(nodes_[copy].p.x), Row(nodes_[copy].p.y)), copy);
    }
    const auto bridge = static_cast<uint32_t>(segments_.size());
    segments_.push_back(Segment{nodes_[v].p, nodes_[m].p});
    seen_.push_back(0);
    ForCells(nodes_[v].p, nodes_[m].p, [this, bridge](size_t cell) { segments_in_.Add(cell, bridge); });
  }

  std::vector<Node> nodes_;
  std::vector<uint32_t> first_;
  std::vector<uint8_t> outline_;
  std::vector<Segment> segments_;
  CellTable segments_in_;
  CellTable vertices_;
  std::vector<uint32_t> seen_;
  uint32_t epoch_ = 0;
  Point<int> low_, high_;
  int shift_ = 0;
  int64_t columns_ = 1, rows_ = 1;
};

}  // namespace

bool BridgeHolesIntoOutlines(const std::vector<const IntRing*>& rings, IntRings& out) {
  std::vector<const IntRing*> kept;
  std::vector<uint32_t> outlines;
  for (const IntRing* ring : rings) {
    if (ring->size() < 3) continue;
    const Int128 twice = any_angle_detail::TwiceSignedArea(
        ring->size(), [ring](uint64_t i) { return (*ring)[i]; });
    if (twice == 0) return false;
    if (twice < 0) outlines.push_back(static_cast<uint32_t>(kept.size()));
    kept.push_back(ring);
  }
  if (outlines.empty()) return false;
  if (outlines.size() == kept.size()) {
    for (const IntRing* ring : kept) out.push_back(*ring);
    return true;
  }
  HoleJoiner joiner(kept);
  for (const uint32_t ring : outlines) joiner.MarkOutline(ring);
  // The holes by their greatest vertex, from the right.
  std::vector<std::pair<Point<int>, uint32_t>> holes;
  size_t next_outline = 0;
  for (uint32_t r = 0; r < kept.size(); ++r) {
    if (next_outline < outlines.size() && outlines[next_outline] == r) {
      ++next_outline;
      continue;
    }
    const uint32_t at = joiner.Greatest(r);
    holes.emplace_back(joiner.Position(at), at);
  }
  std::sort(holes.begin(), holes.end(),
            [](const auto& a, const auto& b) { return b.first < a.first; });
  for (const auto& [position, start] : holes) {
    if (!joiner.JoinHole(start)) return false;
  }
  for (const uint32_t ring : outlines) out.push_back(joiner.RingFrom(joiner.First(ring)));
  return true;
}

}  // namespace zoru2
