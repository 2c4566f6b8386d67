// Border cuts of a block's result rings, and their linking across the
// borders that two blocks share.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "boolean/any_angle_clip.h"
#include "boolean/touch_info.h"
#include "model/ring_clean.h"

namespace zoru2 {
namespace {

// The side a ring edge lies on, or -1.
int BorderSide(const Box<int>& box, const Point<int>& a, const Point<int>& b) {
  if (a.y == box.high.y && b.y == box.high.y) return TouchInfo::kTop;
  if (a.y == box.low.y && b.y == box.low.y) return TouchInfo::kBottom;
  if (a.x == box.low.x && b.x == box.low.x) return TouchInfo::kLeft;
  if (a.x == box.high.x && b.x == box.high.x) return TouchInfo::kRight;
  return -1;
}

// Records every border edge of ring as a cut pair A (edge start), B (edge
// end); A -> B is the straight border edge, B -> next A runs along the ring.
// Returns whether the ring had a border edge.
bool ScanEdges(const Box<int>& box, const IntRing& ring, TouchInfo& info) {
  const uint32_t n = static_cast<uint32_t>(ring.size());
  CutPointIter first = info.cut_points_.end();
  CutPointIter last_b = info.cut_points_.end();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t next = k + 1 == n ? 0 : k + 1;
    const int side = BorderSide(box, ring[k], ring[next]);
    if (side < 0) continue;
    CutPoint a;
    a.index_ = k;
    a.points_ = ring.data();
    a.ring_point_count_ = n;
    a.position_ = ring[k];
    const CutPointIter ia = info.cut_points_.insert(info.cut_points_.end(), a);
    info.sides_[side].push_back(ia);
    if (first == info.cut_points_.end()) {
      first = ia;
    } else {
      last_b->link_ = ia;
      last_b->along_ring_ = 1;
    }
    CutPoint b = a;
    b.index_ = next;
    b.position_ = ring[next];
    const CutPointIter ib = info.cut_points_.insert(info.cut_points_.end(), b);
    info.sides_[side].push_back(ib);
    ia->link_ = ib;
    ia->along_ring_ = 0;
    last_b = ib;
  }
  if (first == info.cut_points_.end()) return false;
  last_b->link_ = first;
  last_b->along_ring_ = 1;
  return true;
}

// Moves ring i to the touched rings, the last ring into its slot.
void MoveOut(IntRings& rings, size_t i, IntRings& touched) {
  touched.push_back(std::move(rings[i]));
  if (i + 1 != rings.size()) rings[i] = std::move(rings.back());
  rings.pop_back();
}

bool StrictlyInside(const Box<int>& box, const IntRing& ring) {
  for (const Point<int>& p : ring) {
    if (p.x <= box.low.x || p.x >= box.high.x || p.y <= box.low.y || p.y >= box.high.y)
      return false;
  }
  return true;
}

// Every vertex of a compressed Manhattan ring.
void Expand(IntRing& ring, ManhattanCompressType kind) {
  const size_t n = ring.size();
  if (n < 2) {
    ring.clear();
    return;
  }
  IntRing full;
  full.reserve(2 * n);
  for (size_t k = 0; k < n; ++k) {
    const Point<int>& p = ring[k];
    const Point<int>& q = ring[k + 1 == n ? 0 : k + 1];
    full.push_back(p);
    full.push_back(kind == kHorizontalFirst ? Point<int>(q.x, p.y) : Point<int>(p.x, q.y));
  }
  ring.swap(full);
}

bool VerticalSide(int side) { return side == TouchInfo::kLeft || side == TouchInfo::kRight; }

// Pairs from position `fresh` on are new (in ring order); bottom and right
// pairs are swapped so that every pair starts at its smaller coordinate.
void SortSide(const TouchInfo& info, CutPointSide& side, size_t fresh, bool swap_pairs,
              bool vertical) {
  const size_t pairs = side.size() / 2;
  // The side holds its pairs as consecutive iterators; the sort works on an
  // explicit pair copy.
  std::vector<CutPointPair, Allocator<CutPointPair>> v;
  v.reserve(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    v.emplace_back(side[2 * i], side[2 * i + 1]);
    if (swap_pairs && 2 * i >= fresh) std::swap(v.back().first, v.back().second);
  }
  if (v.size() > 1) {
    std::sort(v.begin(), v.end(), [&info, vertical](const CutPointPair& a, const CutPointPair& b) {
      return CutPointBefore(*a.first, info, *b.first, info, vertical);
    });
  }
  for (size_t i = 0; i < pairs; ++i) {
    side[2 * i] = v[i].first;
    side[2 * i + 1] = v[i].second;
  }
}

// One shared border: f and g are the two sides' sorted entries, of the
// blocks fi and gi.
void LinkBorder(const TouchInfo& fi, CutPointSide& f, const TouchInfo& gi, CutPointSide& g,
                bool vertical) {
  size_t i = 0, j = 0;
  unsigned s = 0;
  CutPointIter p{};
  while (i < f.size() || j < g.size()) {
    bool take_f;
    if (j >= g.size()) {
      take_f = true;
    } else if (i >= f.size()) {
      take_f = false;
    } else {
      // At one position, rounded crossings go by their exact places; the
      // same place, or none, closes the open interval first.
      const CutPoint& a = *f[i];
      const CutPoint& b = *g[j];
      take_f = CutPointBefore(a, fi, b, gi, vertical) ||
               (!CutPointBefore(b, gi, a, fi, vertical) && a.Position() == b.Position() && s == 1);
    }
    const CutPointIter x = take_f ? f[i++] : g[j++];
    if (s == 2) {
      p->link_ = x;
      p->along_ring_ = 0;
    } else if (s == 1) {
      x->link_ = p;
      x->along_ring_ = 0;
    }
    s ^= take_f ? 1u : 2u;
    p = x;
  }
}

}  // namespace

void SeparateTouchedRings(const BlockInfo& block, ManhattanCompressType kind, IntRings& rings,
                          IntRings& touched, TouchInfo& info) {
  const Box<int>& box = block.box;
  // A block may hand over its rings in several calls; the pairs of earlier
  // calls are in final form already.
  size_t fresh[4];
  for (int side = 0; side < 4; ++side) fresh[side] = info.sides_[side].size();
  size_t i = 0;
  while (i < rings.size()) {
    IntRing& ring = rings[i];
    if (kind != kNoCompress) {
      if (StrictlyInside(box, ring) || ring.size() > UINT32_MAX / 2) {
        ++i;
        continue;
      }
      Expand(ring, kind);
      if (ring.size() > 2) ScanEdges(box, ring, info);
      MoveOut(rings, i, touched);
      continue;
    }
    if (ring.size() > UINT32_MAX) {
      // Cut points index rings in 32 bits; such a ring is left to the
      // conversion, which refuses it.
      ++i;
      continue;
    }
    unsigned count = static_cast<unsigned>(ring.size());
    if (count > 2) RemoveDuplicateAndCollinearPoint(ring.data(), count);
    ring.resize(count);
    if (ring.size() >= 3 && ScanEdges(box, ring, info)) {
      MoveOut(rings, i, touched);
      continue;
    }
    ++i;
  }
  for (int side = 0; side < 4; ++side) {
    SortSide(info, info.sides_[side], fresh[side],
             side == TouchInfo::kBottom || side == TouchInfo::kRight, VerticalSide(side));
  }
}

namespace {

// The mark of a rounded crossing on a border side: which way along the
// border line its exact place lies from its position (CutPoint::crossing_).
uint8_t CrossingMark(const ClippedPoint& c, int side) {
  const bool vertical = side == TouchInfo::kLeft || side == TouchInfo::kRight;
  const BorderCoord at{vertical ? c.position.y : c.position.x, 1};
  if (at < c.along) return CutPoint::kCrossingAbove;
  if (c.along < at) return CutPoint::kCrossingBelow;
  return CutPoint::kCrossingOnGrid;
}

// The block's vertices and its cut points' positions, each sorted, made
// when the first bridge asks and shared by all bridges of the call: each
// then looks only at the vertices near it, not at every vertex of the
// block.
class BlockPoints {
 public:
  BlockPoints(const TouchInfo& info, const IntRings& touched, const IntRings* inside)
      : info_(info), touched_(touched), inside_(inside) {}

  // The vertices with lx <= x <= hx.
  std::span<const Point<int>> Column(int lx, int hx) {
    Build();
    const auto lo =
        std::lower_bound(vertices_.begin(), vertices_.end(), Point<int>(lx, INT32_MIN));
    const auto hi = std::upper_bound(lo, vertices_.end(), Point<int>(hx, INT32_MAX));
    return {lo, hi};
  }

  bool IsCutPoint(const Point<int>& p) {
    Build();
    return std::binary_search(cuts_.begin(), cuts_.end(), p);
  }

 private:
  void Build() {
    if (built_) return;
    built_ = true;
    const auto add = [this](const IntRings& rings) {
      for (const IntRing& ring : rings) vertices_.insert(vertices_.end(), ring.begin(), ring.end());
    };
    add(touched_);
    if (inside_ != nullptr) add(*inside_);
    std::sort(vertices_.begin(), vertices_.end());
    cuts_.reserve(info_.cut_points_.size());
    for (const CutPoint& c : info_.cut_points_) cuts_.push_back(c.Position());
    std::sort(cuts_.begin(), cuts_.end());
  }

  const TouchInfo& info_;
  const IntRings& touched_;
  const IntRings* inside_;
  bool built_ = false;
  std::vector<Point<int>> vertices_;
  std::vector<Point<int>> cuts_;
};

// Whether bending a bridge that crosses the border at x (its exact place
// along the border line `line`, vertical or not) through the grid point p,
// on to its next vertex q inside the block, leaves every other ring where
// it was: no vertex of the rings but p and q lies in the closed triangle x,
// p, q. A side that would meet the bent bridge crosses the triangle's side
// on the border (another crossing within a unit, ruled out before) or ends
// in it; none crosses the bridge itself.
bool BendKeepsRings(const BorderCoord& x, bool vertical, int line, const Point<int>& p,
                    const Point<int>& q, BlockPoints& points) {
  using I = __int128;
  const auto sign = [](I v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
  // x is (x.num / x.den, line), or (line, x.num / x.den) on a vertical
  // line. The signs of (p - x) x (a - x), (q - p) x (a - p) and
  // (x - q) x (a - q), the last scaled by x.den: exact in 128 bits.
  const I d = x.den;
  const auto signs = [&](const Point<int>& a, int out[3]) {
    if (vertical) {
      out[0] = -sign(I{p.y} * d - x.num) * sign(I{a.x} - line);
      out[2] = sign((I{line} - q.x) * d * (I{a.y} - q.y) - (x.num - I{q.y} * d) * (I{a.x} - q.x));
    } else {
      out[0] = sign(I{p.x} * d - x.num) * sign(I{a.y} - line);
      out[2] = sign((x.num - I{q.x} * d) * (I{a.y} - q.y) - (I{line} - q.y) * d * (I{a.x} - q.x));
    }
    out[1] = sign((I{q.x} - p.x) * (I{a.y} - p.y) - (I{q.y} - p.y) * (I{a.x} - p.x));
  };
  int t[3];
  signs(q, t);
  const int turn = t[0];
  if (turn == 0) return true;
  const int lx = std::min(p.x, q.x) - 1, hx = std::max(p.x, q.x) + 1;
  const int ly = std::min(p.y, q.y) - 1, hy = std::max(p.y, q.y) + 1;
  for (const Point<int>& a : points.Column(lx, hx)) {
    if (a.y < ly || a.y > hy || a == q || a == p) continue;
    int e[3];
    signs(a, e);
    if (e[0] * turn >= 0 && e[1] * turn >= 0 && e[2] * turn >= 0) return false;
  }
  return true;
}

// Marks the twins among the crossings of one side of the block
// (SeparateClippedRings). A simple ring passes a point off the grid twice
// only along one side run out and back: a bridge to a hole.
void MarkTwins(std::vector<std::pair<BorderCoord, CutPoint*>>& crossings, int side, TouchInfo& info,
               BlockPoints& points) {
  if (crossings.size() < 2) return;
  std::sort(crossings.begin(), crossings.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Another crossing within a unit is rounded next to the bridge's grid
  // point, or onto it: such a bridge keeps the rounding of KeptCrossing.
  const auto near = [&crossings](size_t a, size_t b) {
    const BorderCoord& p = crossings[a].first;
    const BorderCoord& q = crossings[b].first;
    const __int128 gap = q.num * p.den - p.num * q.den;
    return (gap < 0 ? -gap : gap) < p.den * q.den;
  };
  const bool vertical = side == TouchInfo::kLeft || side == TouchInfo::kRight;
  for (size_t k = 1; k < crossings.size(); ++k) {
    if (!(crossings[k - 1].first == crossings[k].first)) continue;
    if ((k >= 2 && near(k - 2, k - 1)) || (k + 1 < crossings.size() && near(k, k + 1))) continue;
    CutPoint& a = *crossings[k - 1].second;
    CutPoint& b = *crossings[k].second;
    if (a.ring_point_count_ < 3 || b.ring_point_count_ < 3) continue;
    // The bridge's next vertex inside: after one run's crossing, before
    // the other's (the clip may put the two runs in two outlines).
    const auto next = [](const CutPoint& c) {
      return c.points_[c.index_ + 1 == c.ring_point_count_ ? 0 : c.index_ + 1];
    };
    const auto prev = [](const CutPoint& c) {
      return c.points_[c.index_ == 0 ? c.ring_point_count_ - 1 : c.index_ - 1];
    };
    Point<int> q;
    if (next(a) == prev(b)) {
      q = next(a);
    } else if (prev(a) == next(b)) {
      q = prev(a);
    } else {
      continue;
    }
    // q must be the bridge's own end: where the bridge leaves the block
    // again, the bend would reach on beyond the block, unchecked.
    if (points.IsCutPoint(q)) continue;
    const int line = vertical ? a.Position().x : a.Position().y;
    if (BendKeepsRings(crossings[k].first, vertical, line, a.Position(), q, points)) {
      a.twin_ = 1;
      b.twin_ = 1;
      info.twins_.emplace_back(&a, &b);
    }
  }
}

}  // namespace

void SeparateClippedRings(ClippedRings& rings, IntRings& touched, TouchInfo& info,
                          const IntRings* inside) {
  size_t fresh[4];
  for (int side = 0; side < 4; ++side) fresh[side] = info.sides_[side].size();
  for (ClippedRing& clipped : rings) {
    const auto n = static_cast<uint32_t>(clipped.size());
    if (n < 3 || clipped.size() > UINT32_MAX) continue;
    IntRing& ring = touched.emplace_back();
    ring.reserve(n);
    for (const ClippedPoint& c : clipped) ring.push_back(c.position);
    // As ScanEdges: each run is a pair A (start) -> B (end), straight; B
    // goes on along the ring to the next A.
    const auto make = [&](uint32_t k, int side) {
      CutPoint c;
      c.index_ = k;
      c.points_ = ring.data();
      c.ring_point_count_ = n;
      c.position_ = ring[k];
      c.crossing_ = clipped[k].crossing ? CrossingMark(clipped[k], side) : 0;
      const CutPointIter it = info.cut_points_.insert(info.cut_points_.end(), c);
      if (c.crossing_ != 0) info.along_[&*it] = clipped[k].along;
      info.sides_[side].push_back(it);
      return it;
    };
    CutPointIter first = info.cut_points_.end();
    CutPointIter last_b = info.cut_points_.end();
    for (uint32_t k = 0; k < n; ++k) {
      if (!clipped[k].run) continue;
      const int side = clipped[k].side;
      const CutPointIter a = make(k, side);
      if (first == info.cut_points_.end()) {
        first = a;
      } else {
        last_b->link_ = a;
        last_b->along_ring_ = 1;
      }
      const CutPointIter b = make(k + 1 == n ? 0 : k + 1, side);
      a->link_ = b;
      a->along_ring_ = 0;
      last_b = b;
    }
    if (first == info.cut_points_.end()) continue;
    last_b->link_ = first;
    last_b->along_ring_ = 1;
  }
  rings.clear();
  std::vector<std::pair<BorderCoord, CutPoint*>> crossings;
  BlockPoints points(info, touched, inside);
  for (int side = 0; side < 4; ++side) {
    crossings.clear();
    for (size_t k = fresh[side]; k < info.sides_[side].size(); ++k) {
      CutPoint& c = *info.sides_[side][k];
      if (c.crossing_ != 0) crossings.emplace_back(info.along_.at(&c), &c);
    }
    MarkTwins(crossings, side, info, points);
  }
  for (int side = 0; side < 4; ++side) {
    SortSide(info, info.sides_[side], fresh[side],
             side == TouchInfo::kBottom || side == TouchInfo::kRight, VerticalSide(side));
  }
}

void LinkBlockBorders(TouchInfoVec& infos, uint64_t rows, uint64_t columns) {
  LinkBlockBorders(infos, BlockSlots::Dense(rows, columns));
}

void LinkBlockBorders(TouchInfoVec& infos, const BlockSlots& slots) {
  LinkBlockBorderSlots(infos, slots, 0, slots.size());
}

void LinkBlockBorderSlots(TouchInfoVec& infos, const BlockSlots& slots, uint64_t first,
                          uint64_t last) {
  const uint64_t n = std::min<uint64_t>(slots.size(), infos.size());
  const uint64_t columns = slots.columns;
  // The block above a slot's block has a larger grid index than the one
  // above the previous slot: one cursor finds them all.
  uint64_t above = first;
  for (uint64_t s = first; s < last && s < n; ++s) {
    const uint64_t index = slots.blocks[s];
    const uint64_t row = index / columns, column = index % columns;
    TouchInfo& own = infos[s];
    if (row + 1 < slots.rows) {
      const uint64_t target = index + columns;
      while (above < n && slots.blocks[above] < target) ++above;
      if (above < n && slots.blocks[above] == target) {
        LinkBorder(infos[above], infos[above].sides_[TouchInfo::kBottom], own,
                   own.sides_[TouchInfo::kTop], false);
      }
    }
    if (column + 1 < columns && s + 1 < n && slots.blocks[s + 1] == index + 1) {
      LinkBorder(own, own.sides_[TouchInfo::kRight], infos[s + 1],
                 infos[s + 1].sides_[TouchInfo::kLeft], true);
    }
  }
}

}  // namespace zoru2
