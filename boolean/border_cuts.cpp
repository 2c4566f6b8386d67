// Border cuts of a block's result rings, and their linking across the
// borders that two blocks share.

#include <algorithm>
#include <cstdint>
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

}  // namespace

void SeparateClippedRings(BlockClip& clip, IntRings& touched, TouchInfo& info, IntRings& rest) {
  size_t fresh[4];
  for (int side = 0; side < 4; ++side) fresh[side] = info.sides_[side].size();
  // A cut point of each clipped ring, by ring (null where none was made).
  std::vector<CutPoint*> first_of(clip.rings.size(), nullptr);
  for (size_t r = 0; r < clip.rings.size(); ++r) {
    ClippedRing& clipped = clip.rings[r];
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
      c.any_angle_ = 1;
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
    first_of[r] = &*first;
    info.clipped_ = true;
  }
  // The loose rings, grouped by polygon (they come polygon by polygon).
  for (size_t i = 0; i < clip.loose.size();) {
    const uint32_t polygon = clip.loose[i].first;
    TouchInfo::LooseGroup group;
    for (size_t r = 0; r < clip.rings.size(); ++r) {
      if (clip.polygon[r] == polygon && first_of[r] != nullptr) group.members.push_back(first_of[r]);
    }
    for (; i < clip.loose.size() && clip.loose[i].first == polygon; ++i) {
      group.rings.push_back(std::move(clip.loose[i].second));
    }
    if (!group.members.empty()) {
      info.loose_.push_back(std::move(group));
      continue;
    }
    // Nothing of the polygon made a cut point: what it has within the
    // block is whole here.
    std::vector<const IntRing*> whole;
    for (const IntRing& ring : group.rings) whole.push_back(&ring);
    BridgeRings(whole, rest);
  }
  clip = BlockClip();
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
