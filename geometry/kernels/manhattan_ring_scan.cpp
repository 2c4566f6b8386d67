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

// The ring assembly rules for one output corner (x, y, w) of a column, with
// current the chain end on the column's vertical line and t the chain end
// whose open horizontal edge lies at y (null when none). Both return the tail
// that the map node at y holds afterwards (null: the edge there is used up).

// A lower-end corner: current continues up the column from (x, y). A
// waiting hole chain in current is spliced in or carried on up the cut.
Tail* AssembleLowerEnd(Tail*& current, int32_t x, int32_t y, int32_t w, Tail* t, bool solid) {
  if (t != nullptr) {
    if (current == nullptr) {
      PushCoordinate(*t->coords, t->atFront, x);
      current = t;
    } else {
      current = t->JoinSolid(current);
    }
    return nullptr;
  }
  auto [t1, t2] = Tail::CreatePairAndJoin(x, y, current, solid, w == 1);
  current = t1;
  return t2;
}

// An upper-end corner. On +-1 with t, the chains meet: a ring is written, two
// chains join, or (the result becomes current) a hole boundary has closed
// and waits to be attached to the edge above; upper ends there. +-2 corners
// are both an upper and a lower end and keep the phase.
Tail* AssembleUpperEnd(Tail*& current, int32_t x, int32_t y, int32_t w, Tail* t, bool solid,
                       IntRings& out, bool& upper) {
  if ((w == 2 || w == -2) && t != nullptr) {
    if (w == 2) {
      current->JoinAndOutput(t, false, out);
      auto [t1, t2] = Tail::CreatePairAndJoin(x, y, nullptr, solid, true);
      current = t1;
      return t2;
    }
    current->coords->push_back(y);
    t->coords->push_front(x);
    Tail* held = current;
    current = t;
    return held;
  }
  upper = false;
  if (t == nullptr) {
    PushCoordinate(*current->coords, current->atFront, y);
    Tail* held = current;
    current = nullptr;
    return held;
  }
  current = current->JoinAndOutput(t, w == -1, out);
  return nullptr;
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
    const bool at_y = n != map_.End() && n->key == y;
    Tail* t = at_y ? n->value : nullptr;
    if (upper_ && current_ == nullptr) {
      // Not normal form: an upper end without an edge below it.
      if (t != nullptr) orphans_.push_back(t);
      if (at_y) map_.SetCursor(map_.Erase(n));
      upper_ = false;
      return;
    }
    const bool lower = !upper_;
    Tail* held = lower ? AssembleLowerEnd(current_, x, y, w, t, solid_)
                       : AssembleUpperEnd(current_, x, y, w, t, solid_, out_, upper_);
    if (lower) upper_ = true;
    // Every node of this map holds a tail: a used-up edge's node goes, a
    // node that was used moves the cursor past it, a new one does not.
    if (held == nullptr) {
      if (at_y) n = map_.Erase(n);
      map_.SetCursor(n);
    } else if (at_y) {
      n->value = held;
      map_.SetCursor(++n);
    } else {
      map_.EmplaceBefore(n, y, held);
    }
    // A hole that has just closed is attached at once to the open edge above
    // when that edge comes before the next corner of the column; otherwise
    // it continues up this column from the next corner.
    if (!lower && !upper_ && current_ != nullptr) {
      TailMap::Iterator next = map_.Cursor();
      if (next != map_.End() && (!has_next || next->key < next_y)) {
        Tail* joined = next->value->JoinSolid(current_);
        joined->coords->push_back(next->key);
        next->value = joined;
        current_ = nullptr;
      }
    }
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
      if (hole_waiting_ && attach_ != map_.End() && attach_->key < y) AttachHole();
      attach_ = map_.End();
      hole_waiting_ = false;
      node->value.tail = AssembleLowerEnd(current_, x, y, w, t, true);
      upper_ = true;
      return;
    }
    if (current_ == nullptr) {
      // Not normal form: an upper end without an edge below it.
      if (t != nullptr) orphans_.push_back(t);
      node->value.tail = nullptr;
      upper_ = false;
      return;
    }
    node->value.tail = AssembleUpperEnd(current_, x, y, w, t, true, out_, upper_);
    if (!upper_ && current_ != nullptr) {
      // A closed hole: attached to the next open edge above at the next
      // lower-end corner or at the end of the column.
      hole_waiting_ = true;
      attach_ = node;
      do {
        ++attach_;
      } while (attach_ != map_.End() && attach_->value.tail == nullptr);
    }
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

namespace zoru2 {

using SelfTouchScan = ManhattanRingScan<SelfTouch>;

SelfTouchScan::~ManhattanRingScan() {
  if (pendingTail_ != nullptr) orphans_.push_back(pendingTail_);
  DestroyOpenChains(
      map_, [](const Cell& c) { return c.tail; }, orphans_);
}

void SelfTouchScan::ApplyEdge(int32_t x, int32_t y1, int32_t y2, int32_t weight) {
  ApplyCoverageEdge<SelfTouch>(map_, x, y1, y2, weight, *this);
}

void SelfTouchScan::Emit(int32_t x, int32_t lo, int32_t hi, int32_t kind, Iterator node) {
  // Corners meeting at one point add up: the boundary runs straight through
  // (0, nothing to build) or two pieces pinch there (+-2).
  if (cornerX_ == x && cornerY_ == lo) {
    cornerKind_ += kind;
  } else {
    cornerX_ = x;
    cornerY_ = lo;
    cornerKind_ = kind;
  }
  if (cornerKind_ != 0) ProcessCorner(node);
  cornerY_ = hi;
  cornerKind_ = -kind;
}

void SelfTouchScan::ProcessCorner(Iterator node) {
  const int32_t x = cornerX_;
  const int32_t y = cornerY_;
  const int32_t k = cornerKind_;
  Tail* t = node->value.tail;
  if (!edgeOpen_) {
    // The corner starts a vertical edge upward. A hole closed lower in this
    // column goes to the open edge above it when that edge lies below this
    // corner; otherwise it runs up the slit into the chain continued here.
    edgeOpen_ = true;
    if (holeTarget_ != map_.End()) {
      if (holeTarget_->key < y) SpliceHole(holeTarget_);
      holeTarget_ = map_.End();
    }
    node->value.tail = AssembleLowerEnd(pendingTail_, x, y, k, t, true);
    return;
  }
  if (pendingTail_ == nullptr) {
    // Not a region: an upper end without an edge below it.
    if (t != nullptr) orphans_.push_back(t);
    node->value.tail = nullptr;
    edgeOpen_ = false;
    return;
  }
  if (t != nullptr && k == 2) {
    // The edge ends here and a new one starts on the other side: solids
    // touching at a vertex stay separate rings.
    pendingTail_->JoinAndOutputRings(t, false, output_);
    auto [up, right] = Tail::CreatePairAndJoin(x, y, nullptr, true, true);
    pendingTail_ = up;
    node->value.tail = right;
    return;
  }
  if (t != nullptr && k == -2) {
    // The edge turns right and the edge arriving here turns up: one chain
    // passes through this vertex twice.
    pendingTail_->coords->push_back(y);
    t->coords->push_front(x);
    node->value.tail = pendingTail_;
    pendingTail_ = t;
    return;
  }
  edgeOpen_ = false;
  if (t == nullptr) {
    PushCoordinate(*pendingTail_->coords, pendingTail_->atFront, y);
    node->value.tail = pendingTail_;
    pendingTail_ = nullptr;
    return;
  }
  node->value.tail = nullptr;
  pendingTail_ = pendingTail_->JoinAndOutputRings(t, k == -1, output_);
  if (pendingTail_ != nullptr) {
    // A hole closed; its slit runs up to the first open edge above unless
    // the column opens an edge below that one first.
    Iterator above = node;
    do {
      ++above;
    } while (above != map_.End() && above->value.tail == nullptr);
    holeTarget_ = above;
  }
}

void SelfTouchScan::SpliceHole(Iterator target) {
  Tail* joined = target->value.tail->Join(pendingTail_, true);
  joined->coords->push_back(target->key);
  target->value.tail = joined;
  pendingTail_ = nullptr;
}

void SelfTouchScan::Flush() {
  Iterator c = map_.Cursor();
  if (c != map_.End() && c->key == cornerY_) {
    if (cornerKind_ != 0) ProcessCorner(c);
    if (c->value.tail == nullptr && c != map_.Begin() &&
        c->value.count == map_.ValueBefore(c).count) {
      map_.SetCursor(map_.Erase(c));
    }
  }
  cornerKind_ = 0;
}

void SelfTouchScan::EndColumn() {
  Flush();
  if (holeTarget_ != map_.End()) {
    if (holeTarget_->key != INT32_MAX) SpliceHole(holeTarget_);
    holeTarget_ = map_.End();
  }
  // A hole with no boundary above it, or an edge left open: the corners do
  // not close a region there. Freed at the end.
  if (pendingTail_ != nullptr) orphans_.push_back(pendingTail_);
  pendingTail_ = nullptr;
  edgeOpen_ = false;
  cornerX_ = INT32_MIN;
  cornerY_ = INT32_MIN;
  map_.ResetCursor();
}

void SelfTouchScan::Scan(const Corner* first, const Corner* last, Rings& out) {
  SelfTouchScan scan(out);
  WalkCornerColumns<SelfTouch>(
      first, static_cast<size_t>(last - first), nullptr, 0, [&](int32_t) { scan.EndColumn(); },
      [&](int32_t x, int32_t y0, int32_t y1, int32_t w) {
        // A gap since the last edge of the column: the corner at its top is
        // complete.
        if (scan.cornerX_ != x || scan.cornerY_ != y0) scan.Flush();
        scan.ApplyEdge(x, y0, y1, w);
      });
  scan.EndColumn();
}

void SelfTouchScan::Build(const Corner* first, const Corner* last, Rings& out) {
  // A set in normal form lists the result's corners with their kinds as
  // weights: the builder runs on them as they are, and the map keeps only
  // the nodes that hold an open horizontal edge.
  SelfTouchScan scan(out);
  Map& map = scan.map_;
  while (first != last) {
    const int32_t x = first->x;
    for (; first != last && first->x == x; ++first) {
      Iterator n = map.LowerBoundFromCursor(first->y);
      if (n == map.End() || n->key != first->y)
        n = map.EmplaceBefore(n, first->y, Cell{0, nullptr});
      scan.cornerX_ = x;
      scan.cornerY_ = first->y;
      scan.cornerKind_ = first->weight;
      if (first->weight != 0) scan.ProcessCorner(n);
      scan.cornerKind_ = 0;
      Iterator next = n;
      ++next;
      if (n->value.tail == nullptr) map.Erase(n);
      map.SetCursor(next);
    }
    scan.EndColumn();
  }
}

}  // namespace zoru2
