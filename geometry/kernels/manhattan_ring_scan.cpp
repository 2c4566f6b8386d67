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

// Frees every chain still referenced by the map or by current. Both ends of
// one chain can be in the map; each chain is destroyed once.
void DestroyOpenChains(TailMap& map, const std::vector<Tail*>& orphans) {
  std::unordered_set<Tail*> freed;
  auto destroy = [&](Tail* t) {
    if (t == nullptr || freed.count(t) != 0) return;
    freed.insert(t);
    if (t->partner != nullptr) freed.insert(t->partner);
    t->DestroyAll();
  };
  for (auto it = map.Begin(); it != map.End(); ++it) destroy(it->value);
  for (Tail* t : orphans) destroy(t);
  map.Clear();
}

// The state of Run over one corner range.
class RunScan {
 public:
  RunScan(bool solid, IntRings& out) : solid_(solid), out_(out) {}
  ~RunScan() {
    if (current_ != nullptr) orphans_.push_back(current_);
    DestroyOpenChains(map_, orphans_);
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

void ManhattanCornerSet::MergeToRings(IntRings& out) {
  if (!sorted) Sort();
  if (!dirty) {
    ManhattanRingScan<zoru2::Merge>::Run(corners.data(), corners.data() + corners.size(), true,
                                         out);
    return;
  }
  // The corners stay as they are: the clean form goes to a scratch vector.
  CornerVector clean;
  ScanCorners<zoru2::Merge>(clean, corners.data(), corners.size(), nullptr, 0);
  ManhattanRingScan<zoru2::Merge>::Run(clean.data(), clean.data() + clean.size(), true, out);
}

namespace {

template <typename Op>
void BooleanToRings(const ManhattanCornerSet& a, const ManhattanCornerSet& b, IntRings& out) {
  ManhattanCornerSet::CornerVector clean;
  ScanCorners<Op>(clean, a.corners.data(), a.corners.size(), b.corners.data(), b.corners.size());
  ManhattanRingScan<Merge>::Run(clean.data(), clean.data() + clean.size(), true, out);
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
