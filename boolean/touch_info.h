#ifndef ZORU_BOOLEAN_TOUCH_INFO_H_
#define ZORU_BOOLEAN_TOUCH_INFO_H_

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "boolean/block_info.h"
#include "core/allocator.h"
#include "model/point.h"
#include "model/ring_types.h"
#include "model/shape_type.h"

namespace zoru2 {

struct CutPointRing;

// One end of a ring edge that lies on a block border. The cut points of a
// block's rings form cycles through link_: either along the ring's own points
// (along_ring_ 1: from index_ forward, wrapping, up to the linked point's
// index_) or a straight segment to the linked point's position (along_ring_
// 0: a border edge, or a jump across the border after linking).
//
// The merger walks these cycles several times and each step is a cache miss,
// so a cut point keeps its position (points_[index_]) at hand and its fields
// are laid out to make a list node one 64-byte line.
struct CutPoint {
  std::list<CutPoint, Allocator<CutPoint>>::iterator link_;
  // The merged ring the cut point's cycle belongs to; set by ShapeMerger.
  CutPointRing* ring_ = nullptr;
  // The ring's point array, owned by the block's touched rings.
  const Point<int>* points_ = nullptr;
  uint32_t index_ = 0;
  uint32_t ring_point_count_ = 0;
  // points_[index_], set with them.
  Point<int> position_;
  // Scratch of the merger's parallel ring tracing: the index of the block
  // whose list holds the cut point, and whether the task owning that block
  // has walked its cycle.
  uint32_t block_ = 0;
  uint8_t seen_ = 0;
  uint8_t along_ring_ = 0;
  // Set where a side of the ring crossed the border between grid points:
  // the position is that crossing rounded along the border line, no vertex
  // of the result (see ClippedPoint), and its exact place is in the
  // TouchInfo's `along_`. Non-zero values tell where that place lies from
  // the position along the line: on it, or up to half a unit below or above
  // it (toward lower or higher coordinates).
  enum : uint8_t { kCrossingOnGrid = 1, kCrossingBelow = 2, kCrossingAbove = 3 };
  uint8_t crossing_ = 0;
  // Flags in one byte, so that a node stays one line. straight_: set by the
  // merger on a rounded crossing where a straight link joins it to one at
  // the same position across the border, and the side passes on without a
  // vertex (see ShapeMerger). any_angle_: the cut point is one of a ring
  // clipped by an any-angle block (SeparateClippedRings), whose holes are
  // not hung on their outlines through slits along the border but bridged
  // once the blocks are joined.
  uint8_t straight_ : 1 = 0;
  uint8_t any_angle_ : 1 = 0;

  const Point<int>& Position() const { return position_; }
};

// A list node adds two pointers: together one 64-byte line.
static_assert(sizeof(CutPoint) + 2 * sizeof(void*) <= 64, "a cut point's list node outgrew a line");

using CutPointList = std::list<CutPoint, Allocator<CutPoint>>;
using CutPointIter = CutPointList::iterator;
using CutPointPair = std::pair<CutPointIter, CutPointIter>;
using CutPointSide = std::vector<CutPointIter, Allocator<CutPointIter>>;

// An exact coordinate along a block border line: num / den, den > 0.
struct BorderCoord {
  __int128 num = 0;
  __int128 den = 1;

  friend bool operator<(const BorderCoord& a, const BorderCoord& b) {
    return a.num * b.den < b.num * a.den;
  }
  friend bool operator==(const BorderCoord& a, const BorderCoord& b) {
    return a.num * b.den == b.num * a.den;
  }
};

// The border cuts of one block. sides_[0] top (y = block top), [1] bottom,
// [2] left, [3] right; every border edge adds two consecutive entries read as
// one pair, ordered so that the first lies at the smaller coordinate along
// the border, and the pairs of a side are sorted by their first entry.
struct TouchInfo {
  enum Side : int { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

  CutPointSide sides_[4];
  CutPointList cut_points_;
  // The exact place along the border line of each cut point with
  // crossing_ set (several may round to one position).
  std::unordered_map<const CutPoint*, BorderCoord> along_;
  // The rings within the block of polygons clipped here (holes whose
  // bridges would cross the border, and the like; see BlockClip), one group
  // per polygon, with a cut point of each of the polygon's clipped rings:
  // they join the polygon that those rings end up in.
  struct LooseGroup {
    std::vector<CutPoint*> members;
    IntRings rings;
  };
  std::vector<LooseGroup> loose_;
  // Set when the block clipped any-angle rings (SeparateClippedRings): only
  // then do its cut points group rings (see ShapeMerger).
  bool clipped_ = false;

  // The exact place of a cut point along a border line (vertical: the
  // line x = const, so y).
  BorderCoord Along(const CutPoint& c, bool vertical) const {
    if (c.crossing_ != 0) {
      const auto found = along_.find(&c);
      if (found != along_.end()) return found->second;
    }
    return BorderCoord{vertical ? c.Position().y : c.Position().x, 1};
  }

  // True when a's first cut point lies before b's in (x, then y) order.
  static bool CompareCutPointPair(const CutPointPair& a, const CutPointPair& b) {
    const Point<int>& p = a.first->Position();
    const Point<int>& q = b.first->Position();
    return p.x < q.x || (p.x == q.x && p.y < q.y);
  }
};

// Whether cut point a (of block info ia) lies before cut point b (of ib) on
// one border line: by position, and where the positions are equal and
// either is a rounded crossing, by their exact places. Equal places give
// false.
inline bool CutPointBefore(const CutPoint& a, const TouchInfo& ia, const CutPoint& b,
                           const TouchInfo& ib, bool vertical) {
  const Point<int>& p = a.Position();
  const Point<int>& q = b.Position();
  if (p != q) return p.x < q.x || (p.x == q.x && p.y < q.y);
  if (a.crossing_ == 0 && b.crossing_ == 0) return false;
  return ia.Along(a, vertical) < ib.Along(b, vertical);
}

using TouchInfoVec = std::vector<TouchInfo, Allocator<TouchInfo>>;

// Keeps in rings what lies strictly inside the block (or touches its border
// only at vertices) and moves every ring with an edge on the block border to
// the end of touched, recording each such edge as a cut pair in info. Kind
// non-zero: rings are compressed Manhattan rings of that kind; a ring with a
// stored point on the border is expanded to every vertex. Kind 0: each ring
// is first cleaned of duplicate and collinear points (left empty below 3).
// The order of the rings that stay is not kept. Rings must carry the covered
// region on their right (outer rings clockwise, y up).
void SeparateTouchedRings(const BlockInfo& block, ManhattanCompressType kind, IntRings& rings,
                          IntRings& touched, TouchInfo& info);

// Relinks the cut points of every border shared by two blocks of a grid of
// rows x columns blocks (infos in block index order, row by row from the
// bottom), so that the cut points of all pieces of one result ring form one
// cycle and border edges inside the result are dropped. Intervals of the two
// sides that only touch at a point stay apart.
void LinkBlockBorders(TouchInfoVec& infos, uint64_t rows, uint64_t columns);
// The same over the blocks of slots (infos in slot order). A border with a
// block without a slot on one side is left alone: no shape meets that
// block, so no result ring of its neighbour has an edge there.
void LinkBlockBorders(TouchInfoVec& infos, const BlockSlots& slots);

// The part of LinkBlockBorders owned by the slots [first, last): the borders
// above those blocks and to their right. Each cut point lies on one side of
// one block, so calls for disjoint slot ranges touch disjoint cut points and
// may run at the same time.
void LinkBlockBorderSlots(TouchInfoVec& infos, const BlockSlots& slots, uint64_t first,
                          uint64_t last);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_TOUCH_INFO_H_
