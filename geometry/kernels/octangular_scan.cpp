/*
 * Computes the boundary of 45-degree regions by sweeping a vertical line across the input in
 * increasing x. Run first moves x_ through every pending crossing point left of the batch. At each
 * such stop, ProcessCrossings takes the edges meeting at a point out of the tree and turns them
 * into a crossing vertex. ProcessVertices then consumes these vertices and the input vertices: it
 * closes the edges that reach a point and inserts the new edges. Whenever two edges become
 * neighbours, CheckNeighbours has CrossHorizontal or CrossDiagonal record their next meeting point
 * as a future stop. Count changes collect in changes_ and reach out only in FlushChanges, and two
 * drivers split sorted input into one batch per x.
 */
#include "geometry/kernels/octangular_scan.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zoru2 {

namespace {

// Overloads for int32_t and CountPair let the templates below subtract and test coverage of either
// count type.
inline int32_t Minus(int32_t a, int32_t b) { return a - b; }
inline CountPair Minus(const CountPair& a, const CountPair& b) {
  return CountPair{a.a - b.a, a.b - b.b};
}
inline bool IsZero(int32_t c) { return c == 0; }
inline bool IsZero(const CountPair& c) { return c.a == 0 && c.b == 0; }

// The int scan keeps every recorded crossing inside the 32-bit range.
template <typename T>
inline bool InRange(int64_t x, int64_t y) {
  // Only the upper bound is tested, and for 8-byte T every point passes.
  if constexpr (sizeof(T) == 4) {
    return x <= std::numeric_limits<int32_t>::max() && y <= std::numeric_limits<int32_t>::max();
  } else {
    (void)x;
    (void)y;
    return true;
  }
}

}  // namespace

template <typename T, typename Op>
void OctangularScan<T, Op>::AddCrossing(int64_t x, int64_t y) {
  // crossings_ is a set, so two neighbour checks that find the same point give one stop.
  crossings_.insert(At(x, y));
}

template <typename T, typename Op>
void OctangularScan<T, Op>::CrossHorizontal(const Edge& h, const Edge& d) {
  const int64_t yh = YAt(h);
  const int64_t yd = YAt(d);
  const int64_t gap = yh > yd ? yh - yd : yd - yh;
  // A diagonal closes a vertical gap by one unit per unit of x, so it meets the horizontal edge
  // gap units to the right, at the horizontal's y. Example: yh = 5, yd = 2 and x_ = 10 give the
  // crossing (13, 5).
  const int64_t x = static_cast<int64_t>(x_) + gap;
  if (!InRange<T>(x, yh)) return;
  AddCrossing(x, yh);
}

template <typename T, typename Op>
bool OctangularScan<T, Op>::CrossDiagonal(const Edge& f, const Edge& r) {
  const int64_t yr = YAt(r);
  // The falling edge f and the rising edge r approach by two units per unit of x. Example: g = 4
  // gives h = 2, so they meet at (x_ + 2, yr + 2).
  const int64_t g = YAt(f) - yr;  // f lies above r: never negative
  if (g % 2 == 0) {
    const int64_t h = g / 2;
    if (InRange<T>(x_ + h, yr + h)) AddCrossing(x_ + h, yr + h);
    // A crossing out of range is not recorded, but the call still reports success: the edges count
    // as not crossing.
    return true;
  }
  // A gap of 1 closes half a unit to the right, off the grid, and Run reports this as false.
  if (g == 1) return false;
  // The two edges pass the last integer x before their crossing one unit
  // apart; a stop there finds the gap of 1 if both are still active.
  const int64_t h = (g - 1) / 2;
  if (!InRange<T>(x_ + h, yr + h + 1)) return true;
  // Example: g = 5 gives h = 2. At x_ + 2, r is at yr + 2 and f is at yr + 3, so both points are
  // recorded.
  AddCrossing(x_ + h, yr + h);
  AddCrossing(x_ + h, yr + h + 1);
  return true;
}

template <typename T, typename Op>
bool OctangularScan<T, Op>::CheckNeighbours(Node* n) {
  const Edge& e = *Tree::Get(n);
  // Two neighbours converge only when the lower one rises faster than the upper. The edge below is
  // therefore worth testing only when this edge is flat or falling, and the edge above only when
  // this edge is flat or rising.
  if (!edges_.IsFirst(n) && e.rise <= 0) {
    const Edge& p = *Tree::Get(Tree::Prev(n));
    if (e.rise == 0 && p.rise == 1) {
      CrossHorizontal(e, p);
    } else if (e.rise == -1 && p.rise == 1) {
      if (!CrossDiagonal(e, p)) return false;
    } else if (e.rise == -1 && p.rise == 0) {
      CrossHorizontal(p, e);
    }
  }
  if (!edges_.IsLast(n) && e.rise >= 0) {
    const Edge& s = *Tree::Get(Tree::Next(n));
    if (e.rise == 0 && s.rise == -1) {
      CrossHorizontal(e, s);
    } else if (e.rise == 1 && s.rise == -1) {
      // This is the last test, so its result is returned directly.
      return CrossDiagonal(s, e);
    } else if (e.rise == 1 && s.rise == 0) {
      CrossHorizontal(s, e);
    }
  }
  return true;
}

template <typename T, typename Op>
bool OctangularScan<T, Op>::ProcessCrossings() {
  removal_.clear();
  // Every crossing recorded at the current x is handled here; crossings further right stay in the
  // set.
  while (!crossings_.empty() && crossings_.begin()->x == x_) {
    const Point<T> p = *crossings_.begin();
    crossings_.erase(crossings_.begin());
    if (edges_.Empty()) continue;
    Node* low = FirstAtOrAbove(p.y);
    // No edge passes p any more, so the stale crossing is skipped.
    if (low == edges_.End() || YAt(*Tree::Get(low)) != p.y) continue;
    const C below = CountBelow(low);
    C n[3] = {below, below, below};
    Node* passing[3];
    int count = 0;
    // Edges through p come in tree order, and at most three are read. Each edge fills slots
    // 0..rise+1 with its count, so slot k ends up holding the count above the last such edge with
    // rise at least k-1.
    for (Node* e = low; e != edges_.End() && YAt(*Tree::Get(e)) == p.y && count < 3;
         e = Tree::Next(e)) {
      const Edge& edge = *Tree::Get(e);
      for (int j = 0; j <= edge.rise + 1; ++j) n[j] = edge.count;
      passing[count++] = e;
    }
    // A single edge through p crosses nothing here.
    if (count == 1) {
      // The crossing recorded for p is gone (a neighbour ended or turned):
      // look again at what is next to the edge now.
      if (!CheckNeighbours(passing[0])) return false;
      continue;
    }
    C prev = below;
    for (int i = 0; i < count; ++i) {
      const Edge& e = *Tree::Get(passing[i]);
      if (Op::Inside(e.count) != Op::Inside(prev)) {
        // An ending edge with the region above it emits -1. A starting edge with the region above
        // it emits +1 in ProcessVertices, so an edge that only passes through p cancels in
        // FlushChanges.
        Emit(p, e.rise, Op::Inside(e.count) ? -1 : 1);
      }
      prev = e.count;
      // Erasure waits until every crossing at x_ has been read.
      removal_.push_back(passing[i]);
    }
    Vertex v;
    v.point = p;
    // Example: a rising edge with count A lies under a falling edge with count B, and the count
    // below is Z. This gives n = {B, A, A} and a vertex of {B-A, 0, A-Z}. ProcessVertices
    // re-enters the falling edge, now lowest, with Z+B-A and the rising edge with B.
    v.count[0] = Minus(n[0], n[1]);
    v.count[1] = Minus(n[1], n[2]);
    v.count[2] = Minus(n[2], below);
    // A crossing has no vertical part.
    v.count[3] = C{};
    crossVertices_.push_back(v);
  }
  recheck_.clear();
  for (Node* e : removal_) {
    if (!edges_.IsFirst(e)) {
      Node* before = Tree::Prev(e);
      // For each erased edge, the edge below it is rechecked against its new neighbour, with no
      // repeats in a row.
      if (recheck_.empty() || recheck_.back() != before) recheck_.push_back(before);
    }
    edges_.Erase(e);
  }
  removal_.clear();
  for (Node* e : recheck_) {
    if (!CheckNeighbours(e)) return false;
  }
  return true;
}

template <typename T, typename Op>
bool OctangularScan<T, Op>::ProcessVertices(const Vertex* it, const Vertex* last) {
  // v is the coverage change carried by the vertical edge rising from the last point pp; it is
  // zero when no vertical edge is open.
  C v{};
  Node* above = nullptr;
  Point<T> pp;
  while (it != last && it->point.x == x_) {
    Point<T> p;
    C c[4] = {C{}, C{}, C{}, C{}};
    // The vertical edge from pp meets the edge above before the next input vertex, so that meeting
    // point is handled first.
    if (!IsZero(v) && above != nullptr && YAt(*Tree::Get(above)) < it->point.y) {
      // The vertical edge rising from pp meets the edge above first.
      p = At(x_, YAt(*Tree::Get(above)));
    } else {
      p = it->point;
      for (; it != last && it->point == p; ++it) {
        for (int k = 0; k < 4; ++k) c[k] = c[k] + it->count[k];
      }
    }
    C s[3];
    // s[k] is the running sum of slot counts 0..k of the vertices at p.
    s[0] = v + c[0];
    s[1] = s[0] + c[1];
    s[2] = s[1] + c[2];
    Node* low = FirstAtOrAbove(p.y);
    const C below = CountBelow(low);
    C at[3];
    at[0] = at[1] = at[2] = Minus(below, v);
    // When the vertical segment from pp to p separates inside from outside, both of its ends get a
    // vertical change, with opposite values.
    if (!IsZero(v) && Op::Inside(at[0]) != Op::Inside(below)) {
      Emit(pp, 2, Op::Inside(at[0]) ? -1 : 1);
      Emit(p, 2, Op::Inside(below) ? -1 : 1);
    }
    C prev = at[0];
    Node* e = low;
    while (e != edges_.End() && YAt(*Tree::Get(e)) == p.y) {
      const Edge& edge = *Tree::Get(e);
      for (int j = edge.rise + 1; j <= 2; ++j) at[j] = edge.count;
      // An edge that starts at p has no length and emits nothing.
      if ((edge.x0 != p.x || edge.y0 != p.y) && Op::Inside(edge.count) != Op::Inside(prev)) {
        Emit(p, edge.rise, Op::Inside(edge.count) ? -1 : 1);
      }
      prev = edge.count;
      e = edges_.Erase(e);
      // The erase returns the next edge, which now has a new lower neighbour.
      if (e != edges_.End() && !CheckNeighbours(e)) return false;
    }
    // New edges are inserted before this edge, between the count below and the edges above p.
    above = e == edges_.End() ? nullptr : e;
    C n[3];
    for (int k = 0; k < 3; ++k) n[k] = at[k] + s[k];
    v = v + c[3];
    prev = below;
    for (int k = 0; k < 3; ++k) {
      // A slot whose count equals the one below it gets no edge.
      if (n[k] == prev) continue;
      Node* created = edges_.InsertBefore(above == nullptr ? edges_.End() : above, p.x, p.y,
                                          static_cast<int32_t>(k - 1), n[k]);
      if (!CheckNeighbours(created)) return false;
      if (Op::Inside(prev) != Op::Inside(n[k])) Emit(p, k - 1, Op::Inside(prev) ? -1 : 1);
      prev = n[k];
    }
    pp = p;
  }
  // A vertical count still nonzero after the last point has no top, so the input has an open ring.
  if (!IsZero(v)) open_ = true;
  return true;
}

template <typename T, typename Op>
void OctangularScan<T, Op>::FlushChanges(OutVector& out) {
  // Sorting groups changes by point, in the same x-then-y order as the output.
  std::sort(changes_.begin(), changes_.end(), [](const CountChange& a, const CountChange& b) {
    if (a.point.x != b.point.x) return a.point.x < b.point.x;
    if (a.point.y != b.point.y) return a.point.y < b.point.y;
    return a.direction < b.direction;
  });
  // A vertex that gathered exactly two cancelling changes (an edge ending
  // where a collinear one of the same count starts) is dropped.
  int k = 0;
  // k counts the changes folded into the newest output vertex.
  auto drop_cancelled = [&]() {
    if (k == 2 && !out.empty()) {
      const OutVertex& last = out.back();
      if (last.count[0] == 0 && last.count[1] == 0 && last.count[2] == 0 && last.count[3] == 0) {
        out.pop_back();
      }
    }
  };
  for (const CountChange& ch : changes_) {
    if (!out.empty() && out.back().point == ch.point) {
      // Slots 0..2 hold directions -1..1 and slot 3 holds the vertical.
      out.back().count[ch.direction + 1] += ch.value;
      ++k;
      continue;
    }
    drop_cancelled();
    OutVertex nv;
    nv.point = ch.point;
    nv.count[0] = nv.count[1] = nv.count[2] = nv.count[3] = 0;
    nv.count[ch.direction + 1] = ch.value;
    out.push_back(nv);
    k = 1;
  }
  drop_cancelled();
  changes_.clear();
}

template <typename T, typename Op>
bool OctangularScan<T, Op>::Run(const Vertex* first, size_t n, OutVector& out) {
  if (n == 0) return true;
  changes_.clear();
  const T bx = first->point.x;
  const Vertex* last = first + n;
  while (true) {
    // The scan already stands at the batch's x, so the batch goes in directly.
    if (x_ == bx) {
      if (!ProcessVertices(first, last)) return false;
      break;
    }
    T next = bx;
    // The next stop is the earliest pending crossing, or the batch's x if that comes first.
    if (!crossings_.empty() && crossings_.begin()->x < next) next = crossings_.begin()->x;
    x_ = next;
    beforeStop_ = 1;
    const bool ok = ProcessCrossings();
    beforeStop_ = 0;
    if (!ok) return false;
    bool consumed = false;
    if (!crossVertices_.empty() && bx == x_) {
      // One stop for the crossings and the batch: merged by y, a crossing
      // vertex before batch vertices of equal y.
      std::vector<Vertex, Allocator<Vertex>> merged;
      merged.reserve(std::max(crossVertices_.capacity(), crossVertices_.size() + n));
      size_t i = 0;
      const Vertex* b = first;
      while (i < crossVertices_.size() || b != last) {
        if (b != last && (i == crossVertices_.size() || b->point.y < crossVertices_[i].point.y)) {
          merged.push_back(*b++);
        } else {
          merged.push_back(crossVertices_[i++]);
        }
      }
      // The merged vertices take the place of the crossing vertices, and the batch counts as
      // consumed.
      crossVertices_.swap(merged);
      consumed = true;
    }
    if (!crossVertices_.empty()) {
      const bool done =
          ProcessVertices(crossVertices_.data(), crossVertices_.data() + crossVertices_.size());
      crossVertices_.clear();
      if (!done) return false;
    }
    // When the crossings lay left of the batch, the loop goes on to the next stop.
    if (consumed) break;
  }
  // Changes reach out only here, so a false return leaves out as it was.
  FlushChanges(out);
  return true;
}

template <typename T, typename Op>
bool RunPairScan(const OctangularVertexSet<T>& a, const OctangularVertexSet<T>& b,
                 typename OctangularVertexSet<T>::VertexVector& out, bool* closed) {
  using Scan = OctangularScan<T, Op>;
  using PairVertex = typename Scan::Vertex;
  Scan scan;
  std::vector<PairVertex, Allocator<PairVertex>> batch;
  // The sentinel makes the first vertex start a batch. The empty first Run does nothing.
  T c = std::numeric_limits<T>::max();
  const auto* ia = a.vertices.data();
  const auto* ea = ia + a.vertices.size();
  const auto* ib = b.vertices.data();
  const auto* eb = ib + b.vertices.size();
  while (ia != ea || ib != eb) {
    bool take_a = ib == eb;
    bool take_b = ia == ea;
    if (!take_a && !take_b) {
      // A point present in both sets becomes one vertex that carries both operands' counts.
      if (ia->point == ib->point) {
        take_a = take_b = true;
      } else if (ia->point < ib->point) {
        take_a = true;
      } else {
        take_b = true;
      }
    }
    const Point<T> p = take_a ? ia->point : ib->point;
    if (p.x != c) {
      if (!scan.Run(batch, out)) return false;
      batch.clear();
      c = p.x;
    }
    PairVertex v;
    v.point = p;
    for (int k = 0; k < 4; ++k) {
      v.count[k] = CountPair{take_a ? ia->count[k] : 0, take_b ? ib->count[k] : 0};
    }
    batch.push_back(v);
    if (take_a) ++ia;
    if (take_b) ++ib;
  }
  // The last batch never meets a change of x inside the loop, so it is run here.
  if (!scan.Run(batch, out)) return false;
  if (closed != nullptr) *closed = scan.Closed();
  return true;
}

template <typename T>
bool RunMergeScan(const typename OctangularVertexSet<T>::Vertex* first, size_t n,
                  typename OctangularVertexSet<T>::VertexVector& out, bool* closed) {
  OctangularScan<T, Merge> scan;
  const auto* last = first + n;
  while (first != last) {
    const auto* stop = first;
    while (stop != last && stop->point.x == first->point.x) ++stop;
    if (!scan.Run(first, static_cast<size_t>(stop - first), out)) return false;
    first = stop;
  }
  if (closed != nullptr) *closed = scan.Closed();
  return true;
}

// Explicit instantiations provide the int and long scans for every operation.
template class OctangularScan<int, Merge>;
template class OctangularScan<int, Or>;
template class OctangularScan<int, And>;
template class OctangularScan<int, Sub>;
template class OctangularScan<int, Xor>;
template class OctangularScan<long, Merge>;
template class OctangularScan<long, Or>;
template class OctangularScan<long, And>;
template class OctangularScan<long, Sub>;
template class OctangularScan<long, Xor>;

template bool RunPairScan<int, Or>(const OctangularVertexSet<int>&, const OctangularVertexSet<int>&,
                                   OctangularVertexSet<int>::VertexVector&, bool*);
template bool RunPairScan<int, And>(const OctangularVertexSet<int>&,
                                    const OctangularVertexSet<int>&,
                                    OctangularVertexSet<int>::VertexVector&, bool*);
template bool RunPairScan<int, Sub>(const OctangularVertexSet<int>&,
                                    const OctangularVertexSet<int>&,
                                    OctangularVertexSet<int>::VertexVector&, bool*);
template bool RunPairScan<int, Xor>(const OctangularVertexSet<int>&,
                                    const OctangularVertexSet<int>&,
                                    OctangularVertexSet<int>::VertexVector&, bool*);
template bool RunPairScan<long, Or>(const OctangularVertexSet<long>&,
                                    const OctangularVertexSet<long>&,
                                    OctangularVertexSet<long>::VertexVector&, bool*);
template bool RunPairScan<long, And>(const OctangularVertexSet<long>&,
                                     const OctangularVertexSet<long>&,
                                     OctangularVertexSet<long>::VertexVector&, bool*);
template bool RunPairScan<long, Sub>(const OctangularVertexSet<long>&,
                                     const OctangularVertexSet<long>&,
                                     OctangularVertexSet<long>::VertexVector&, bool*);
template bool RunPairScan<long, Xor>(const OctangularVertexSet<long>&,
                                     const OctangularVertexSet<long>&,
                                     OctangularVertexSet<long>::VertexVector&, bool*);
template bool RunMergeScan<int>(const OctangularVertexSet<int>::Vertex*, size_t,
                                OctangularVertexSet<int>::VertexVector&, bool*);
template bool RunMergeScan<long>(const OctangularVertexSet<long>::Vertex*, size_t,
                                 OctangularVertexSet<long>::VertexVector&, bool*);

}  // namespace zoru2
