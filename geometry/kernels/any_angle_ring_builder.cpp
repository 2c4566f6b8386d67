#include "geometry/kernels/any_angle_ring_builder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "geometry/kernels/any_angle_predicates.h"

namespace zoru2 {

template <typename T>
void AnyAngleRingBuilder<T>::Build(const AnyAngleSegmentData<T>& data, AnyAngleRings<T>& rings) {
  polygons_ = false;
  rings_ = &rings;
  Run(data);
}

template <typename T>
void AnyAngleRingBuilder<T>::BuildRings(const AnyAngleSegmentData<T>& data,
                                        AnyAnglePolygons& polygons) {
  polygons_ = true;
  polygon_out_ = &polygons;
  Run(data);
}

template <typename T>
typename AnyAngleRingBuilder<T>::Tail* AnyAngleRingBuilder<T>::NewTail() {
  tails_.emplace_back();
  return &tails_.back();
}

// Sweeps the distinct end points; at each one the chains ending and starting
// there are paired into open rings, then the starting chains enter the
// active set and a hole that closed here is joined to the ring around it.
template <typename T>
void AnyAngleRingBuilder<T>::Run(const AnyAngleSegmentData<T>& data) {
  using Probe = typename ChainLess::PointProbe;
  const auto& chains = data.chains;
  chains_ = &chains;
  std::vector<Point<T>> stops;
  stops.reserve(chains.size() * 2);
  for (const Chain& chain : chains) {
    if (chain.points.size() < 2) continue;
    stops.push_back(chain.front());
    stops.push_back(chain.back());
  }
  std::sort(stops.begin(), stops.end());
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
  size_t cursor = 0;
  std::vector<Marked> ending, starting;
  std::vector<typename ActiveSet::iterator> ending_at;
  for (const Point<T>& stop : stops) {
    stop_ = stop;
    x_ = stop.x;
    searching_ = 1;
    auto it = active_.lower_bound(Probe{stop});
    ending.clear();
    ending_at.clear();
    for (; it != active_.end() && it->chain->back() == stop; ++it) {
      ending.push_back({it->chain, it->tail, it->chain->weight});
      ending_at.push_back(it);
    }
    const auto above = it;
    starting.clear();
    while (cursor < chains.size() &&
           (chains[cursor].points.size() < 2 || chains[cursor].front() == stop)) {
      if (chains[cursor].points.size() >= 2) {
        starting.push_back({&chains[cursor], nullptr, chains[cursor].weight});
      }
      ++cursor;
    }
    PairAtStop(ending, starting);
    for (auto erase : ending_at) active_.erase(erase);
    searching_ = 0;
    for (const Marked& s : starting) {
      if (s.tail != nullptr) active_.insert(ActiveEntry{s.chain, s.tail});
    }
    if (!pending_.empty()) BridgeHole(above, cursor, starting);
  }
  // Only inconsistent input leaves holes without a ring around them: they
  // are written as they are rather than lost.
  for (PendingHole& hole : pending_) {
    if (!hole.loop.empty()) hole.loop.pop_back();
    EmitRing(std::move(hole.loop), std::move(hole.holes));
  }
  pending_.clear();
  active_.clear();
}

template <typename T>
void AnyAngleRingBuilder<T>::PairAtStop(std::vector<Marked>& e, std::vector<Marked>& s) {
  const auto nonzero_below = [](std::vector<Marked>& v, size_t i) -> long {
    for (size_t j = i; j-- > 0;) {
      if (v[j].mark != 0) return static_cast<long>(j);
    }
    return -1;
  };
  const auto nonzero_above = [](std::vector<Marked>& v, size_t i) -> long {
    for (size_t j = i + 1; j < v.size(); ++j) {
      if (v[j].mark != 0) return static_cast<long>(j);
    }
    return -1;
  };
  // 1. Outer pieces closing at their right tip.
  for (size_t i = e.size(); i-- > 1;) {
    if (e[i].mark != -1) continue;
    const long j = nonzero_below(e, i);
    if (j >= 0 && e[j].mark == 1) {
      JoinTails(e[i].tail, e[j].tail, true);
      e[i].mark = e[j].mark = 0;
    }
  }
  // 2. New outer pieces opening at their left tip.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].mark != 1) continue;
    const long j = nonzero_above(s, i);
    if (j >= 0 && s[j].mark == -1) NewPair(s[i], s[j]);
  }
  // 3. and 4. Lower and upper boundaries that go on.
  for (size_t i = e.size(); i-- > 0;) {
    if (e[i].mark != 1) continue;
    const long j = nonzero_below(s, s.size());
    if (j >= 0 && s[j].mark == 1) Extend(e[i], s[j]);
  }
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i].mark != -1) continue;
    const long j = nonzero_above(s, static_cast<size_t>(-1));
    if (j >= 0 && s[j].mark == -1) Extend(e[i], s[j]);
  }
  // 5. Holes closing (or two open rings joining) at this point.
  for (size_t i = e.size(); i-- > 1;) {
    if (e[i].mark == 0) continue;
    const long j = nonzero_below(e, i);
    if (j < 0) continue;
    Tail* tail = e[i].tail;
    const bool closed = JoinTails(tail, e[j].tail, false);
    e[i].mark = e[j].mark = 0;
    if (closed) MakeHole(tail);
  }
  // 6. New hole pieces.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i].mark == 0) continue;
    const long j = nonzero_above(s, i);
    if (j >= 0) NewPair(s[i], s[j]);
  }
}

template <typename T>
void AnyAngleRingBuilder<T>::NewPair(Marked& lower, Marked& upper) {
  Tail* a = NewTail();
  Tail* b = NewTail();
  a->points.assign(lower.chain->points.begin(), lower.chain->points.end());
  b->points.assign(upper.chain->points.begin(), upper.chain->points.end());
  a->backward = lower.chain->weight > 0;
  b->backward = upper.chain->weight > 0;
  a->partner = b;
  b->partner = a;
  lower.tail = a;
  upper.tail = b;
  lower.mark = upper.mark = 0;
}

template <typename T>
void AnyAngleRingBuilder<T>::Extend(Marked& end, Marked& start) {
  Tail* tail = end.tail;
  if (tail != nullptr) {
    tail->points.insert(tail->points.end(), start.chain->points.begin() + 1,
                        start.chain->points.end());
  }
  start.tail = tail;
  end.mark = start.mark = 0;
}

template <typename T>
bool AnyAngleRingBuilder<T>::JoinTails(Tail* a, Tail* b, bool close) {
  if (a == nullptr || b == nullptr || a->partner == nullptr || b->partner == nullptr) return false;
  if (a->partner == b) {
    if (close) CloseRing(a);
    return true;
  }
  // Two open rings become one: t's list, then s's list read back to its
  // root, then s's partner's list; s's partner end keeps that list.
  Tail* t = a;
  Tail* s = b;
  Tail* sp = s->partner;
  Tail* tp = t->partner;
  s->points.reverse();
  if (!s->points.empty()) s->points.pop_front();    // the meeting point, kept in t's list
  if (!sp->points.empty()) sp->points.pop_front();  // s's root, now at the end of s's list
  sp->points.splice(sp->points.begin(), s->points);
  sp->points.splice(sp->points.begin(), t->points);
  for (auto* from : {&t->holes, &s->holes}) {
    for (auto& hole : *from) sp->holes.push_back(std::move(hole));
    from->clear();
  }
  sp->partner = tp;
  tp->partner = sp;
  s->partner = nullptr;
  t->partner = nullptr;
  return false;
}

template <typename T>
typename AnyAngleRingTail<T>::PointList AnyAngleRingBuilder<T>::TakeRing(Tail* a, bool loop) {
  Tail* p = a->partner;
  Tail* back = a->backward ? a : p;
  Tail* fore = back == a ? p : a;
  typename Tail::PointList ring = std::move(back->points);
  back->points.clear();
  ring.reverse();  // from the meeting point back to the root
  if (!ring.empty()) ring.pop_back();
  typename Tail::PointList forward = std::move(fore->points);
  fore->points.clear();
  if (!loop && !forward.empty()) forward.pop_back();
  ring.splice(ring.end(), forward);
  a->partner = nullptr;
  p->partner = nullptr;
  return ring;
}

template <typename T>
void AnyAngleRingBuilder<T>::CloseRing(Tail* a) {
  Tail* p = a->partner;
  std::vector<typename Tail::HoleRing> holes = std::move(a->holes);
  for (auto& hole : p->holes) holes.push_back(std::move(hole));
  p->holes.clear();
  EmitRing(TakeRing(a, false), std::move(holes));
}

template <typename T>
void AnyAngleRingBuilder<T>::MakeHole(Tail* a) {
  Tail* p = a->partner;
  PendingHole hole;
  hole.holes = std::move(a->holes);
  for (auto& h : p->holes) hole.holes.push_back(std::move(h));
  p->holes.clear();
  hole.loop = TakeRing(a, true);
  pending_.push_back(std::move(hole));
}

template <typename T>
void AnyAngleRingBuilder<T>::EmitRing(typename Tail::PointList&& ring,
                                      std::vector<typename Tail::HoleRing>&& holes) {
  if (ring.empty()) return;
  if (!polygons_) {
    rings_->emplace_back(ring.begin(), ring.end());
    return;
  }
  auto& polygon = polygon_out_->emplace_back();
  auto& outer = polygon.emplace_back();
  outer.reserve(ring.size());
  for (const Point<T>& p : ring) outer.push_back(Point<int>(p));
  for (auto& hole : holes) polygon.push_back(std::move(hole));
}

// A hole closed at the last stop joins the ring of the first active chain
// above its closing point, unless a chain starting later at this x begins
// below that chain's segment: then the region directly above the hole is
// bounded by the new chain, and the hole waits for the next stop that starts
// chains, whose first chain receives it.
template <typename T>
void AnyAngleRingBuilder<T>::BridgeHole(typename ActiveSet::iterator above, size_t cursor,
                                        const std::vector<Marked>& starting) {
  const auto& chains = *chains_;
  size_t keep = 0;
  for (size_t h = 0; h < pending_.size(); ++h) {
    PendingHole& hole = pending_[h];
    const ActiveEntry* receiver = nullptr;
    if (!hole.deferred) {
      if (above != active_.end()) {
        const Chain& chain = *above->chain;
        const size_t k = SegmentIndexAt(chain, x_);
        if (cursor < chains.size() && chains[cursor].front().x == x_ &&
            ComparePointWithSegment(chains[cursor].front(), chain.points[k], chain.points[k + 1]) ==
                -1) {
          hole.deferred = true;
        } else {
          receiver = &*above;
        }
      } else {
        hole.deferred = true;
      }
    } else if (!starting.empty()) {
      const auto found = active_.find(ActiveEntry{starting.front().chain, nullptr});
      if (found != active_.end()) receiver = &*found;
    }
    if (receiver == nullptr || receiver->tail == nullptr || receiver->tail->partner == nullptr) {
      if (keep != h) pending_[keep] = std::move(hole);
      ++keep;
      continue;
    }
    AttachPendingRing(hole, *receiver);
  }
  pending_.resize(keep);
}

template <typename T>
void AnyAngleRingBuilder<T>::AttachPendingRing(PendingHole& hole, const ActiveEntry& receiver) {
  Tail* tail = receiver.tail;
  if (!polygons_) {
    SpliceHole(hole, tail);
    return;
  }
  auto& ring = tail->holes.emplace_back();
  if (!hole.loop.empty()) hole.loop.pop_back();
  ring.reserve(hole.loop.size());
  for (const Point<T>& p : hole.loop) ring.push_back(Point<int>(p));
  for (auto& nested : hole.holes) tail->holes.push_back(std::move(nested));
}

// Bridges the hole into the receiving ring at the sweep x: the ring runs
// along the receiving chain to the bridge point, down to the hole's closing
// point, around the hole and back. The bridge point is the chain's vertex at
// x when it has one, else the chain's point at x when that is a grid point,
// else the end of the chain's segment across x.
template <typename T>
void AnyAngleRingBuilder<T>::SpliceHole(PendingHole& hole, Tail* tail) {
  auto& list = tail->points;
  if (list.empty() || hole.loop.empty()) return;
  const Point<T> closing = hole.loop.front();
  if (tail->backward) hole.loop.reverse();
  auto it = std::prev(list.end());
  while (it != list.begin() && it->x > x_) --it;
  const auto after = std::next(it);
  if (it->x == x_ || after == list.end() || it->x > x_) {
    // A vertex at x (the lowest of a vertical run that is not below an
    // earlier bridge at this x).
    while (it != list.begin() && std::prev(it)->x == x_ && std::prev(it)->y >= closing.y) --it;
    const Point<T> vertex = *it;
    const auto pos = std::next(it);
    list.splice(pos, hole.loop);
    list.insert(pos, vertex);
    return;
  }
  const Point<T> seg_end = *after;
  const double y = SegmentYAt(*it, seg_end, static_cast<double>(x_));
  const long rounded = detail::RoundBand(y);
  if (std::fabs(static_cast<double>(rounded) - y) <= 1e-9) {
    const Point<T> bridge(x_, static_cast<T>(rounded));
    list.insert(after, bridge);
    list.splice(after, hole.loop);
    list.insert(after, bridge);
  } else {
    list.insert(after, seg_end);
    list.splice(after, hole.loop);
  }
}

template class AnyAngleRingBuilder<int>;
template class AnyAngleRingBuilder<long>;

}  // namespace zoru2
