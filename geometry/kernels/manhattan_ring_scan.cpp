#include "geometry/kernels/manhattan_ring_scan.h"

#include <unordered_set>
#include <vector>

#include "geometry/kernels/boolean_map.h"
#include "geometry/kernels/manhattan_corner_scan.h"
#include "geometry/kernels/ring_tail.h"

namespace zoru2 {

namespace {

using Corner = ManhattanCornerSet::Corner;
using Tail = RingTail<int>;
using TailMap = BooleanMap<int32_t, Tail*>;

// Frees every chain still referenced by the map (tail_of gives a node's
// tail) or listed in orphans, then empties the map. Both ends of one chain
// can be in the map; each chain is destroyed once.
template <typename Map, typename TailOf>
void DestroyOpenChains(Map& map, TailOf tail_of, const std::vector<Tail*>& orphans) {
  std::unordered_set<Tail*> freed;
  auto destroy = [&](Tail* t) {
    if (t == nullptr || freed.count(t) != 0) return;
    freed.insert(t);
    if (t->partner != nullptr) freed.insert(t->partner);
    t->DestroyAll();
  };
  for (auto it = map.Begin(); it != map.End(); ++it) destroy(tail_of(it->value));
  for (Tail* t : orphans) destroy(t);
  map.Clear();
}

// The state of Run over one corner range.
class RunScan {
 public:
  RunScan(bool solid, IntRings& out) : solid_(solid), out_(out) {}
  ~RunScan() {
    if (current_ != nullptr) orphans_.push_back(current_);
    DestroyOpenChains(
        map_, [](Tail* t) { return t; }, orphans_);
  }

  void Column(const Corner* c, const Corner* end) {
    map_.ResetCursor();
    current_ = nullptr;
    upper_ = false;
    for (; c != end; ++c) {
      const bool has_next = c + 1 != end;
      Step(c->x, c->y, c->weight, has_next, has_next ? c[1].y : 0);
    }
    // Only input that is not in normal form leaves a chain end here (a hole
    // without a boundary above, an unfinished edge). Keep it for the final
    // clean-up; its partner stays valid, since only ends in the map meet.
    if (current_ != nullptr) orphans_.push_back(current_);
    current_ = nullptr;
  }

 private:
  void Step(int32_t x, int32_t y, int32_t w, bool has_next, int32_t next_y) {
    TailMap::Iterator n = map_.LowerBoundFromCursor(y);
    Tail* t = (n != map_.End() && n->key == y) ? n->value : nullptr;
    if (!upper_) {
      LowerEnd(x, y, w, n, t);
      return;
    }
    if ((w == 2 || w == -2) && t != nullptr && current_ != nullptr) {
      if (w == 2) {
        // A ring closes (or two chains join) and a new one starts here.
        current_->JoinAndOutput(t, false, out_);
        auto [t1, t2] = Tail::CreatePairAndJoin(x, y, nullptr, solid_, true);
        current_ = t1;
        n->value = t2;
      } else {
        current_->coords->push_back(y);
        t->coords->push_front(x);
        n->value = current_;
        current_ = t;
      }
      map_.SetCursor(++n);
      return;
    }
    if (t == nullptr) {
      if (current_ != nullptr) {
        PushCoordinate(*current_->coords, current_->atFront, y);
        map_.EmplaceBefore(n, y, current_);
      }
      current_ = nullptr;
    } else {
      if (current_ == nullptr) orphans_.push_back(t);  // not normal form
      Tail* r = current_ != nullptr ? current_->JoinAndOutput(t, w == -1, out_) : nullptr;
      TailMap::Iterator next = map_.Erase(n);
      map_.SetCursor(next);
      current_ = r;
      // A closed hole: attach it at once to the open edge above when that
      // edge comes before the next corner of the column; otherwise the hole
      // continues up this column from the next corner.
      if (r != nullptr && next != map_.End() && (!has_next || next->key < next_y)) {
        Tail* joined = next->value->JoinSolid(r);
        joined->coords->push_back(next->key);
        next->value = joined;
        current_ = nullptr;
      }
    }
    upper_ = false;
  }

  void LowerEnd(int32_t x, int32_t y, int32_t w, TailMap::Iterator n, Tail* t) {
    if (t != nullptr) {
      if (current_ == nullptr) {
        PushCoordinate(*t->coords, t->atFront, x);
        current_ = t;
      } else {
        current_ = t->JoinSolid(current_);
      }
      map_.SetCursor(map_.Erase(n));
    } else {
      auto [t1, t2] = Tail::CreatePairAndJoin(x, y, current_, solid_, w == 1);
      current_ = t1;
      map_.EmplaceBefore(n, y, t2);
    }
    upper_ = true;
  }

  const bool solid_;
  IntRings& out_;
  TailMap map_;
  Tail* current_ = nullptr;
  bool upper_ = false;
  std::vector<Tail*> orphans_;
};

}  // namespace

void ManhattanRingScan<Merge>::Run(const Corner* first, const Corner* last, bool solid,
                                   IntRings& out) {
  RunScan scan(solid, out);
  while (first != last) {
    const Corner* end = first;
    while (end != last && end->x == first->x) ++end;
    scan.Column(first, end);
    first = end;
  }
}

namespace {

// The value of a coverage ring scan's map node: the coverage from its key up
// to the next key, and the chain end whose open horizontal edge lies at the
// key (null when none).
template <typename Count>
struct RingCell {
  Count count;
  Tail* tail;
};

// The coverage ring scan of Op: the coverage step of the corner scans, whose
// output corners go straight into the ring assembly instead of a corner set.
// The output corners pass through a pending corner so that they reach the
// assembly exactly as the corner scan would write them: coalesced, in
// ascending y, without zero weights. A closed hole is attached to the open
// edge above it at the next lower-end corner or at the end of the column.
template <typename Op>
class CoverageRingScan {
 public:
  using Count = typename Op::Count;
  using Cell = RingCell<Count>;
  using Map = BooleanMap<int32_t, Cell>;
  using Iterator = typename Map::Iterator;

  explicit CoverageRingScan(IntRings& out) : out_(out) {}
  ~CoverageRingScan() {
    if (current_ != nullptr) orphans_.push_back(current_);
    DestroyOpenChains(
        map_, [](const Cell& c) { return c.tail; }, orphans_);
  }

  // The sink interface of ApplyCoverageEdge.
  static Count& CountOf(Cell& c) { return c.count; }
  static const Count& CountOf(const Cell& c) { return c.count; }
  static Cell MakeValue(const Count& c) { return Cell{c, nullptr}; }
  static bool MayErase(const typename Map::Node& n) { return n.value.tail == nullptr; }

  void Emit(int32_t x, int32_t lo, int32_t hi, int32_t t, Iterator node) {
    if (pending_x_ == x && pending_y_ == lo) {
      pending_w_ += t;
    } else {
      pending_x_ = x;
      pending_y_ = lo;
      pending_w_ = t;
    }
    if (pending_w_ != 0) ProcessPendingCorner(node);
    pending_y_ = hi;
    pending_w_ = -t;
  }

  void Run(const Corner* a, size_t na, const Corner* b, size_t nb) {
    WalkCornerColumns<Op>(
        a, na, b, nb, [&](int32_t) { ColumnChange(); },
        [&](int32_t x, int32_t y0, int32_t y1, const Count& w) {
          // A gap since the last output edge of the column: the pending
          // corner at its top is complete.
          if (pending_x_ != x || pending_y_ != y0) FinishPending();
          ApplyCoverageEdge<Op>(map_, x, y0, y1, w, *this);
        });
    ColumnChange();
  }

 private:
  void FinishPending() {
    Iterator c = map_.Cursor();
    if (c != map_.End() && c->key == pending_y_ && pending_x_ != kNoX) {
      if (pending_w_ != 0) ProcessPendingCorner(c);
      if (c->value.tail == nullptr && c != map_.Begin() &&
          c->value.count == map_.ValueBefore(c).count) {
        map_.SetCursor(map_.Erase(c));
      }
    }
    pending_w_ = 0;
  }

  void ColumnChange() {
    FinishPending();
    if (hole_waiting_) {
      if (attach_ != map_.End()) {
        AttachHole();
      } else {
        orphans_.push_back(current_);  // not a closed region: freed at the end
      }
    } else if (current_ != nullptr) {
      orphans_.push_back(current_);
    }
    attach_ = map_.End();
    hole_waiting_ = false;
    current_ = nullptr;
    upper_ = false;
    map_.ResetCursor();
    pending_x_ = kNoX;
  }

  // Splices the waiting hole into the chain whose open edge is at attach_,
  // along the vertical cut up to that edge.
  void AttachHole() {
    Tail* joined = attach_->value.tail->JoinSolid(current_);
    joined->coords->push_back(attach_->key);
    attach_->value.tail = joined;
    current_ = nullptr;
    hole_waiting_ = false;
  }

  void ProcessPendingCorner(Iterator node) {
    const int32_t x = pending_x_;
    const int32_t y = pending_y_;
    const int32_t w = pending_w_;
    Tail* t = node->value.tail;
    if (!upper_) {
      if (hole_waiting_ && attach_ != map_.End()) {
        if (attach_->key < y) AttachHole();
      }
      attach_ = map_.End();
      if (t != nullptr) {
        if (current_ == nullptr) {
          PushCoordinate(*t->coords, t->atFront, x);
          current_ = t;
        } else {
          current_ = t->JoinSolid(current_);
        }
        node->value.tail = nullptr;
      } else {
        auto [t1, t2] = Tail::CreatePairAndJoin(x, y, current_, true, w == 1);
        current_ = t1;
        node->value.tail = t2;
      }
      hole_waiting_ = false;
      upper_ = true;
      return;
    }
    if (current_ == nullptr) {
      // Not reachable for closed regions: an upper end without an edge.
      upper_ = false;
      return;
    }
    if ((w == 2 || w == -2) && t != nullptr) {
      if (w == 2) {
        current_->JoinAndOutput(t, false, out_);
        auto [t1, t2] = Tail::CreatePairAndJoin(x, y, nullptr, true, true);
        current_ = t1;
        node->value.tail = t2;
      } else {
        current_->coords->push_back(y);
        t->coords->push_front(x);
        node->value.tail = current_;
        current_ = t;
      }
      return;
    }
    if (t == nullptr) {
      PushCoordinate(*current_->coords, current_->atFront, y);
      node->value.tail = current_;
      current_ = nullptr;
    } else {
      Tail* r = current_->JoinAndOutput(t, w == -1, out_);
      node->value.tail = nullptr;
      current_ = r;
      if (r != nullptr) {
        hole_waiting_ = true;
        attach_ = node;
        do {
          ++attach_;
        } while (attach_ != map_.End() && attach_->value.tail == nullptr);
      }
    }
    upper_ = false;
  }

  static constexpr int64_t kNoX = INT64_MIN;

  IntRings& out_;
  Map map_;
  Tail* current_ = nullptr;
  bool hole_waiting_ = false;
  int64_t pending_x_ = kNoX;
  int32_t pending_y_ = 0;
  int32_t pending_w_ = 0;
  bool upper_ = false;
  Iterator attach_ = map_.End();
  std::vector<Tail*> orphans_;
};

}  // namespace

template <typename Op>
void ManhattanRingScan<Op>::Scan(const Corner* a_first, const Corner* a_last, const Corner* b_first,
                                 const Corner* b_last, IntRings& out) {
  CoverageRingScan<Op> scan(out);
  scan.Run(a_first, static_cast<size_t>(a_last - a_first), b_first,
           static_cast<size_t>(b_last - b_first));
}

template class ManhattanRingScan<Or>;
template class ManhattanRingScan<And>;
template class ManhattanRingScan<Sub>;
template class ManhattanRingScan<Xor>;

void ManhattanRingScan<Merge>::Scan(const Corner* first, const Corner* last, IntRings& out) {
  CoverageRingScan<Merge> scan(out);
  scan.Run(first, static_cast<size_t>(last - first), nullptr, 0);
}

void ManhattanCornerSet::MergeToRings(IntRings& out) {
  if (!sorted) Sort();
  if (!dirty) {
    ManhattanRingScan<zoru2::Merge>::Run(corners.data(), corners.data() + corners.size(), true,
                                         out);
    return;
  }
  ManhattanRingScan<zoru2::Merge>::Scan(corners.data(), corners.data() + corners.size(), out);
}

namespace {

template <typename Op>
void BooleanToRings(const ManhattanCornerSet& a, const ManhattanCornerSet& b, IntRings& out) {
  ManhattanRingScan<Op>::Scan(a.corners.data(), a.corners.data() + a.corners.size(),
                              b.corners.data(), b.corners.data() + b.corners.size(), out);
}

}  // namespace

void ManhattanBooleanToRings(BooleanType type, ManhattanCornerSet& a, ManhattanCornerSet& b,
                             IntRings& out) {
  if (!a.sorted) a.Sort();
  if (!b.sorted) b.Sort();
  switch (static_cast<uint8_t>(type)) {
    case kBooleanUnion:
      BooleanToRings<Or>(a, b, out);
      break;
    case kBooleanIntersection:
      BooleanToRings<And>(a, b, out);
      break;
    case kBooleanDifference:
      BooleanToRings<Sub>(a, b, out);
      break;
    default:
      BooleanToRings<Xor>(a, b, out);
      break;
  }
}

}  // namespace zoru2
