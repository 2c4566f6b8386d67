/*
 * Sweeps a sorted 45-degree vertex set one stop (one x) at a time, keeping the crossing edges in
 * an EdgeTree ordered by their y at x_. At each point ScanStop gathers the incoming edges (indices
 * 0 to 2 by slope from the left, index 3 from the point below at the same x) and adds the vertex
 * counts to get the outgoing counts. ProcessPoint then pairs chain ends in six fixed steps, and
 * CloseRegion writes each outline the moment it closes. New edges are inserted only after the
 * whole stop has been processed, and the destructor frees any chains left open.
 */
#include "geometry/kernels/octangular_ring_builder.h"

#include <algorithm>
#include <set>

namespace zoru2 {

template <typename T>
bool OctangularRingBuilder<T>::EdgeLess::operator()(const ActiveEdge& a,
                                                    const ActiveEdge& b) const {
  // Both y values are computed in 64 bits at the current sweep x, so the order follows x_ as it
  // moves.
  const int64_t ya = LineYAt(a.start_.x, a.start_.y, a.slope_, *x_);
  const int64_t yb = LineYAt(b.start_.x, b.start_.y, b.slope_, *x_);
  if (ya != yb) return ya < yb;
  // On a tie the slope decides. For example, two edges meeting at y 5 with slopes -1 and +1 are at
  // y 4 and 6 one step to the right, so while *beforeStop_ is 0 the lower slope sorts first.
  return *beforeStop_ == 0 ? a.slope_ < b.slope_ : a.slope_ > b.slope_;
}

template <typename T>
OctangularRingBuilder<T>::OctangularRingBuilder(bool join_holes) : joinHoles_(join_holes) {}

template <typename T>
OctangularRingBuilder<T>::~OctangularRingBuilder() {
  // Nothing is left on clean input. Otherwise free every chain still
  // reachable, each tail once.
  std::vector<Tail*, Allocator<Tail*>> tails(orphans_.begin(), orphans_.end());
  for (RbTreeNodeBase* n = active_.Begin(); n != active_.End(); n = Tree::Next(n)) {
    if (Tree::Get(n)->edge.tail_ != nullptr) tails.push_back(Tree::Get(n)->edge.tail_);
  }
  // Partners are collected only from the first direct entries, so the loop never reads the entries
  // it appends.
  const size_t direct = tails.size();
  for (size_t i = 0; i < direct; ++i) {
    if (tails[i]->partner != nullptr) tails.push_back(tails[i]->partner);
  }
  // A tail and its partner can both be reached directly, so duplicates are removed to free each
  // one once.
  std::sort(tails.begin(), tails.end());
  tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
  // Every Destroy runs before any Delete, so no Destroy meets a tail that has already been freed.
  for (Tail* t : tails) t->Destroy();
  for (Tail* t : tails) Tail::Delete(t);
}

template <typename T>
void OctangularRingBuilder<T>::WriteRing(const typename Tail::PointList& list, IntRings& out) {
  IntRing ring;
  ring.reserve(list.size());
  for (const Point<T>& p : list) {
    ring.emplace_back(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
  }
  out.push_back(std::move(ring));
}

template <typename T>
void OctangularRingBuilder<T>::WriteRing(const typename Tail::PointList& list,
                                         OctangularPolygons<T>& out) {
  // Appends to the polygon that CloseRegion created just before the call, so out must not be
  // empty.
  out.back().emplace_back(list.begin(), list.end());
}

// The ring form writes no separate holes.
template <typename T>
void OctangularRingBuilder<T>::WriteHoles(Tail*, IntRings&) {}

template <typename T>
void OctangularRingBuilder<T>::WriteHoles(Tail* t, OctangularPolygons<T>& out) {
  for (Tail* h : t->holes) {
    if (h->points != nullptr) WriteRing(*h->points, out);
  }
}

template <typename T>
template <typename Output>
void OctangularRingBuilder<T>::CloseRegion(Tail* a, Tail* b, const Point<T>& p, Output& output) {
  Tail::AddPoint(*a->points, true, p);
  // The holes of both chains move to a, so the polygon lists every hole gathered by either end.
  a->holes.splice(a->holes.end(), b->holes);
  if constexpr (std::is_same_v<Output, OctangularPolygons<T>>) {
    output.emplace_back();
    output.back().reserve(a->holes.size() + 1);
  }
  WriteRing(*a->points, output);
  WriteHoles(a, output);
  a->Destroy();
  b->Destroy();
  Tail::Delete(a);
  Tail::Delete(b);
}

template <typename T>
void OctangularRingBuilder<T>::AttachHole(Tail* hole, Node* above) {
  // t is the chain end on the first edge above the hole's closing point.
  Tail* t = above->edge.tail_;
  if (joinHoles_) {
    // The hole is entered from t's side through q, runs down the slit to
    // its closing point, around the hole and back up to q, and leaves
    // through its other end, which takes t's place on the edge above.
    const Point<T> q(x_, static_cast<T>(YAt(above->edge)));
    Tail* r = hole->partner;
    r->Add(q);
    t->Add(q);
    Tail* end = t->Join(hole);
    Tail::Delete(t);
    Tail::Delete(hole);
    above->edge.tail_ = end;
  } else {
    // Without joining, the hole and the holes already gathered by both of its ends are flattened
    // onto t's list.
    t->holes.push_back(hole);
    t->holes.splice(t->holes.end(), hole->holes);
    if (hole->partner != nullptr) t->holes.splice(t->holes.end(), hole->partner->holes);
  }
}

template <typename T>
template <typename Output>
std::pair<int32_t, RingTail<Point<T>>*> OctangularRingBuilder<T>::ProcessPoint(
    const Point<T>& p, int32_t in[4], Tail* tails[4], int32_t out[4], Output& output) {
  std::pair<int32_t, Tail*> up{0, nullptr};
  auto consume_in = [&](int i) {
    in[i] = 0;
    tails[i] = nullptr;
  };
  // 1. Close interior wedges.
  for (int i = 0; i < 3; ++i) {
    if (in[i] != -1) continue;
    int j = i + 1;
    while (j < 4 && in[j] == 0) ++j;
    if (j == 4 || in[j] != 1 || tails[i] == nullptr || tails[j] == nullptr) continue;
    // Ends that are partners belong to one chain, so the outline is complete. Otherwise the two
    // chains are merged into one.
    if (tails[i]->partner == tails[j]) {
      CloseRegion(tails[i], tails[j], p, output);
    } else {
      tails[i]->Add(p);
      tails[i]->Join(tails[j]);
      Tail::Delete(tails[i]);
      Tail::Delete(tails[j]);
    }
    consume_in(i);
    consume_in(j);
  }
  // 2. Open interior wedges.
  for (int k = 0; k < 3; ++k) {
    if (out[k] != 1) continue;
    int l = k + 1;
    while (l < 4 && out[l] == 0) ++l;
    if (l == 4 || out[l] != -1) continue;
    auto [f, b] = Tail::CreatePairAndJoin(p, false, nullptr, false);
    // An interior wedge whose upper side is vertical hands that end to the caller as the up edge,
    // which becomes in[3] at the next point of the stop.
    if (l < 3) {
      AddEdge(p, l - 1, -1, b);
    } else {
      up = {-1, b};
    }
    AddEdge(p, k - 1, 1, f);
    out[k] = 0;
    out[l] = 0;
  }
  // 3. Continue the upper boundary.
  {
    int i = 0;
    while (i < 4 && in[i] == 0) ++i;
    if (i < 4 && in[i] == 1 && tails[i] != nullptr) {
      if (out[3] == 0) {
        int k = 2;
        while (k >= 0 && out[k] == 0) --k;
        if (k >= 0 && out[k] == 1) {
          tails[i]->Add(p);
          AddEdge(p, k - 1, out[k], tails[i]);
          consume_in(i);
          out[k] = 0;
        }
      } else if (out[3] == 1) {
        tails[i]->Add(p);
        up = {1, tails[i]};
        consume_in(i);
        out[3] = 0;
      }
    }
  }
  // 4. Continue the lower boundary.
  {
    int i = 3;
    while (i >= 0 && in[i] == 0) --i;
    if (i >= 0 && in[i] == -1 && tails[i] != nullptr) {
      int k = 0;
      while (k < 3 && out[k] == 0) ++k;
      if (k < 3) {
        if (out[k] == -1) {
          tails[i]->Add(p);
          AddEdge(p, k - 1, -1, tails[i]);
          consume_in(i);
          out[k] = 0;
        }
      } else if (out[3] == -1) {
        tails[i]->Add(p);
        up = {-1, tails[i]};
        consume_in(i);
        out[3] = 0;
      }
    }
  }
  // 5. Close an exterior wedge.
  {
    int i = 0;
    while (i < 4 && in[i] == 0) ++i;
    int j = i + 1;
    while (j < 4 && in[j] == 0) ++j;
    if (j < 4 && tails[i] != nullptr && tails[j] != nullptr) {
      if (tails[i]->partner == tails[j]) {
        // A hole closes: the chain is handed up to be attached.
        Tail::AddPoint(*tails[i]->points, true, p);
        if (joinHoles_) Tail::AddPoint(*tails[i]->points, false, p);
        // A count of 0 with a tail marks a closed hole that ScanStop still has to attach or carry
        // upward.
        up = {0, tails[i]};
      } else {
        tails[i]->Add(p);
        tails[i]->Join(tails[j]);
        Tail::Delete(tails[i]);
        Tail::Delete(tails[j]);
        up = {0, nullptr};
      }
      consume_in(i);
      consume_in(j);
    }
  }
  // 6. Open an exterior wedge.
  {
    int k = 0;
    while (k < 4 && out[k] == 0) ++k;
    int l = k + 1;
    while (l < 4 && out[l] == 0) ++l;
    if (l < 4) {
      // A hole carried up from a lower point of this stop arrives as in[3] 0 with a tail, and it
      // is passed into the new pair.
      Tail* carried = (in[3] == 0 && tails[3] != nullptr) ? tails[3] : nullptr;
      auto [f, b] = Tail::CreatePairAndJoin(p, false, carried, joinHoles_ && carried != nullptr);
      if (carried != nullptr) tails[3] = nullptr;
      if (l == 3) {
        up = {1, f};
      } else {
        AddEdge(p, l - 1, out[l], f);
      }
      AddEdge(p, k - 1, out[k], b);
      out[k] = 0;
      out[l] = 0;
    }
  }
  return up;
}

template <typename T>
template <typename Output>
const typename OctangularRingBuilder<T>::Vertex* OctangularRingBuilder<T>::ScanStop(
    const Vertex* first, const Vertex* last, Output& output) {
  // beforeStop_ is 1 while the stop is processed and is reset to 0 before new edges are inserted,
  // so tied edges are ordered as just right of x_.
  beforeStop_ = 1;
  if (first == last) {
    beforeStop_ = 0;
    return last;
  }
  newEdges_.clear();
  removal_.clear();
  int32_t up_count = 0;
  Tail* up_tail = nullptr;
  const Vertex* it = first;
  while (it != last && it->point.x == x_) {
    const Point<T> p = it->point;
    int32_t in[4] = {0, 0, 0, 0};
    Tail* tails[4] = {nullptr, nullptr, nullptr, nullptr};
    // Incoming edges at p are exactly those whose y at x_ equals p.y, and LowerBound finds the
    // first of them.
    RbTreeNodeBase* e = active_.LowerBound([&](const Node& n) { return YAt(n.edge) < p.y; });
    while (e != active_.End() && YAt(Tree::Get(e)->edge) == p.y) {
      const ActiveEdge& edge = Tree::Get(e)->edge;
      const int s = edge.slope_ + 1;
      // A second edge of the same slope at one point displaces the first, whose tail is kept for
      // freeing.
      if (tails[s] != nullptr) orphans_.push_back(tails[s]);  // not clean
      in[s] = edge.count_;
      tails[s] = edge.tail_;
      // Erasing is deferred to the end of the stop, so above and later lookups in this stop still
      // see every old edge.
      removal_.push_back(e);
      e = Tree::Next(e);
    }
    Node* above = e == active_.End() ? nullptr : Tree::Get(e);
    int32_t c[4] = {0, 0, 0, 0};
    // Every vertex at p is merged by summing its counts.
    for (; it != last && it->point == p; ++it) {
      for (int k = 0; k < 4; ++k) c[k] += it->count[k];
    }
    in[3] = up_count;
    tails[3] = up_tail;
    int32_t out[4];
    for (int k = 0; k < 3; ++k) out[k] = in[k] + c[k];
    out[3] = in[3] - c[3];
    const std::pair<int32_t, Tail*> up = ProcessPoint(p, in, tails, out, output);
    // Any end that ProcessPoint left unpaired is kept for freeing.
    for (int k = 0; k < 4; ++k) {
      if (tails[k] != nullptr) orphans_.push_back(tails[k]);  // not clean
    }
    up_count = up.first;
    up_tail = up.second;
    if (up_tail != nullptr && up_count == 0) {
      // The hole is carried upward when the next vertex of this stop lies below the edge above.
      // For example, with p (5,2), next vertex (5,4) and the edge above at y 7, the slit meets
      // that vertex first.
      const bool carry =
          it != last && it->point.x == x_ && above != nullptr && YAt(above->edge) > it->point.y;
      if (!carry) {
        if (above != nullptr) {
          AttachHole(up_tail, above);
        } else {
          orphans_.push_back(up_tail);  // not clean
        }
        up_tail = nullptr;
      }
    }
  }
  if (up_tail != nullptr) orphans_.push_back(up_tail);  // not clean
  for (RbTreeNodeBase* n : removal_) active_.Erase(n);
  removal_.clear();
  beforeStop_ = 0;
  const EdgeLess less{&x_, &beforeStop_};
  for (const ActiveEdge& ne : newEdges_) {
    RbTreeNodeBase* pos = active_.LowerBound([&](const Node& n) { return less(n.edge, ne); });
    active_.InsertBefore(pos, ne);
  }
  newEdges_.clear();
  // Returns the first vertex whose x differs from x_.
  return it;
}

template <typename T>
const typename OctangularRingBuilder<T>::Vertex* OctangularRingBuilder<T>::Scan(const Vertex* first,
                                                                                const Vertex* last,
                                                                                IntRings& out) {
  return ScanStop(first, last, out);
}

template <typename T>
const typename OctangularRingBuilder<T>::Vertex* OctangularRingBuilder<T>::ScanToPolygons(
    const Vertex* first, const Vertex* last, OctangularPolygons<T>& out) {
  return ScanStop(first, last, out);
}

template <typename T>
void OctangularRingBuilder<T>::BuildRings(const Vertex* first, const Vertex* last, bool join_holes,
                                          IntRings& out) {
  OctangularRingBuilder builder(join_holes);
  while (first != last) {
    // ScanStop consumes only vertices at x_, so with a stale x_ it would return first unchanged
    // and the loop would never advance.
    builder.x_ = first->point.x;
    first = builder.Scan(first, last, out);
  }
}

template <typename T>
void OctangularRingBuilder<T>::BuildPolygons(const Vertex* first, const Vertex* last,
                                             bool join_holes, OctangularPolygons<T>& out) {
  OctangularRingBuilder builder(join_holes);
  while (first != last) {
    builder.x_ = first->point.x;
    first = builder.ScanToPolygons(first, last, out);
  }
}

// The member templates are defined in this file, so only these two coordinate types can be used.
template class OctangularRingBuilder<int>;
template class OctangularRingBuilder<long>;

}  // namespace zoru2
