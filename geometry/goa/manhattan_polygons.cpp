// Manhattan polygon output for the goa operations: corner events from caller
// rings, and the assembly of polygons with separate holes from a set in
// normal form.

#include <climits>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/boolean_map.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/manhattan_ring_scan.h"
#include "geometry/kernels/ring_tail.h"

namespace zoru2 {

namespace {

using Tail = RingTail<int>;
using Corner = ManhattanCornerSet::Corner;

// Frees a chain's coordinate list; a null list is skipped, so a tail whose coordinates were
// already moved to another list can be passed here as well.
void FreeList(Tail::CoordList* list) {
  if (list != nullptr) zoru_delete(list);
}

}  // namespace

// Points of all non-null rings are counted first, so one reserve covers the whole call. In
// kNoCompress a ring goes to AppendRing as it is. In a compressed form each stored point stands
// for two corners: the previous point, and the corner its successor implies.
void ManhattanCornerSet::AddPolygons(
    const std::vector<std::vector<std::vector<Point<int>>*>>& polygons, bool sign,
    ManhattanCompressType ct) {
  size_t count = 0;
  for (const auto& polygon : polygons) {
    for (const auto* ring : polygon) {
      if (ring != nullptr) count += ring->size();
    }
  }
  // Checked before reserving, so an oversized total raises the same error a failing reserve would,
  // and no corner is added.
  if (count > corners.max_size()) throw std::length_error("vector::reserve");
  if (corners.capacity() < corners.size() + count) corners.reserve(corners.size() + count);
  for (const auto& polygon : polygons) {
    for (const auto* ring : polygon) {
      if (ring == nullptr) continue;
      const std::vector<Point<int>>& p = *ring;
      const size_t n = p.size();
      if (ct == kNoCompress) {
        AppendRing(p, sign);
        continue;
      }
      // A compressed ring of fewer than two points has no edge, so it adds nothing and leaves the
      // flags as they were.
      if (n < 2) continue;
      // g is +1 when horizontal-first and sign agree, else -1. For example, kVerticalFirst with
      // sign true gives -1. Clearing sign negates every weight this ring adds.
      const int32_t g = ((ct == kHorizontalFirst) == sign) ? 1 : -1;
      for (size_t i = 0; i < n; ++i) {
        const Point<int>& a = p[(i + n - 1) % n];
        const Point<int>& b = p[i];
        // The previous point a gets -g and the implied corner gets +g. For horizontal-first,
        // a=(0,0) and b=(5,3) give (0,0,-1) and (5,0,+1); vertical-first would give (0,3) as the
        // implied corner instead.
        corners.push_back(Corner{a.x, a.y, -g});
        if (ct == kHorizontalFirst) {
          corners.push_back(Corner{b.x, a.y, g});
        } else {
          corners.push_back(Corner{a.x, b.y, g});
        }
      }
      dirty = true;
      sorted = false;
    }
  }
}

// Sorts only when needed and merges only a dirty set, so calling it again on a clean set costs
// just the flag checks.
void ManhattanCornerSet::Clean() {
  if (!sorted) Sort();
  if (!dirty) return;
  Merge();
  dirty = false;
  sorted = true;
}

// A clean set is built from directly. A dirty one is merged in a copy, so this set keeps its
// unmerged corners and stays dirty.
void ManhattanCornerSet::MergeToPolygons(std::vector<std::vector<std::vector<Point<int>>>>& out) {
  if (!sorted) Sort();
  if (!dirty) {
    goa::BuildPolygonsFromClean(corners.data(), corners.data() + corners.size(), kNoCompress, out);
    return;
  }
  ManhattanCornerSet merged(*this);
  merged.Merge();
  goa::BuildPolygonsFromClean(merged.corners.data(), merged.corners.data() + merged.corners.size(),
                              kNoCompress, out);
}

// A dirty set is scanned from its raw sorted corners. A clean set goes through Clean, which here
// only checks the flags, and is then built from. Either way the rings come out as double pairs.
void ManhattanCornerSet::MergeToSelfTouchingRings(
    std::vector<std::vector<std::pair<double, double>>>& out) {
  if (!sorted) Sort();
  ManhattanRingScan<SelfTouch>::Rings rings;
  if (dirty) {
    ManhattanRingScan<SelfTouch>::Scan(corners.data(), corners.data() + corners.size(), rings);
  } else {
    Clean();
    ManhattanRingScan<SelfTouch>::Build(corners.data(), corners.data() + corners.size(), rings);
  }
  ReplaceWithDoubleRings(rings, out);
}

// The inputs are sorted in place, but the Boolean works on copies, so a and b keep their corners.
void ManhattanBooleanToPolygons(BooleanType type, ManhattanCornerSet& a, ManhattanCornerSet& b,
                                ManhattanCompressType ct,
                                std::vector<std::vector<std::vector<Point<int>>>>& out) {
  if (!a.sorted) a.Sort();
  if (!b.sorted) b.Sort();
  ManhattanCornerSet ta(a);
  ManhattanCornerSet tb(b);
  ManhattanCornerSet result;
  ManhattanCornerSet::Boolean(result, ta, tb, type);
  goa::BuildPolygonsFromClean(result.corners.data(), result.corners.data() + result.corners.size(),
                              ct, out);
}

namespace goa {

// The list holds alternating coordinates, each shared by two neighbouring points. Values
// c=[a,b,c,d] with s=0 give the full ring (a,b),(c,b),(c,d),(a,d); a compressed form pairs them
// instead, giving (a,b),(c,d).
void WriteRing(const RingTail<int>::CoordList& list, bool hole, ManhattanCompressType ct,
               std::vector<Point<int>>& ring) {
  const int32_t* c = list.begin();
  const size_t n = list.size();
  // Fewer than two values write nothing, so the ring the caller passed stays as it was (empty when
  // freshly emplaced).
  if (n < 2) return;
  // Start value: full and type 1 outer rings at the first value, holes at
  // the second; type 2 the other way round.
  const size_t s = (ct == kVerticalFirst) ? (hole ? 0 : 1) : (hole ? 1 : 0);
  // Index from the start value, wrapping once. For n=4 and s=1, j=3 reads c[0].
  auto d = [&](size_t j) {
    const size_t k = s + j;
    return c[k < n ? k : k - n];
  };
  if (ct == kNoCompress) {
    ring.reserve(ring.size() + n);
    for (size_t k = 0; k < n; ++k) {
      if (k % 2 == 0) {
        ring.emplace_back(d(k), d(k + 1));
      } else {
        ring.emplace_back(d(k + 1), d(k));
      }
    }
    return;
  }
  ring.reserve(ring.size() + n / 2 + 1);
  for (size_t k = 0; k < n; k += 2) {
    const int32_t first = d(k);
    // With an odd count the last value pairs with itself.
    const int32_t second = (k + 1 < n) ? d(k + 1) : first;
    if (ct == kHorizontalFirst) {
      ring.emplace_back(first, second);
    } else {
      ring.emplace_back(second, first);
    }
  }
}

// Different chains: the surviving list is a's when keep_closed, else b's. The far ends pa and pb
// then share that list and become partners, pa takes both sets of holes, and a and b are deleted.
RingTail<int>* JoinAndOutputPolygon(RingTail<int>* a, RingTail<int>* b, bool keep_closed,
                                    ManhattanCompressType ct,
                                    std::vector<std::vector<std::vector<Point<int>>>>& out) {
  if (b != a->partner) {
    Tail* pa = a->partner;
    Tail* pb = b->partner;
    if (keep_closed) {
      a->coords->AppendAll(*b->coords);
      FreeList(b->coords);
      pb->coords = a->coords;
    } else {
      b->coords->AppendAll(*a->coords);
      FreeList(a->coords);
      pa->coords = b->coords;
    }
    pa->partner = pb;
    pb->partner = pa;
    pa->holes.splice(pa->holes.end(), b->holes);
    pa->holes.splice(pa->holes.end(), a->holes);
    Tail::Delete(a);
    Tail::Delete(b);
    return nullptr;
  }
  // The closed chain is kept alive and returned so the caller can attach it as a hole of the chain
  // around it.
  if (keep_closed) return a;
  a->holes.splice(a->holes.end(), b->holes);
  auto& polygon = out.emplace_back();
  polygon.reserve(a->holes.size() + 1);
  WriteRing(*a->coords, false, ct, polygon.emplace_back());
  // Hole tails without coordinates are skipped rather than written as empty rings.
  for (Tail* h : a->holes) {
    if (h != nullptr && h->coords != nullptr)
      WriteRing(*h->coords, true, ct, polygon.emplace_back());
  }
  a->DestroyAll();
  return nullptr;
}

RingTail<int>* JoinAndOutputCompressedPolygon(
    RingTail<int>* a, RingTail<int>* b, bool keep_closed, ManhattanCompressType ct,
    std::vector<std::vector<std::vector<Point<int>>>>& out) {
  // Only kNoCompress is changed; the compressed forms pass through unchanged.
  return JoinAndOutputPolygon(a, b, keep_closed, ct == kNoCompress ? kHorizontalFirst : ct, out);
}

// Sweeps columns in x order. Within a column, edge_open tells whether a vertical edge is running.
// When no edge is open, a weight of ±1 starts one. While an edge is open, ±2 marks a crossing and
// any other weight ends it. p is the tail of the running vertical edge.
void BuildPolygonsFromClean(const ManhattanCornerSet::Corner* first,
                            const ManhattanCornerSet::Corner* last, ManhattanCompressType ct,
                            std::vector<std::vector<std::vector<Point<int>>>>& out) {
  // Open horizontal edges by their y; every node carries a tail. A column's
  // corners come in ascending y, so each lookup runs forward from the last.
  BooleanMap<int32_t, Tail*> open;
  Tail* p = nullptr;
  // freed prevents a chain reached from both of its ends, or from both p and the map, from being
  // destroyed twice. Both of its tails are recorded.
  auto free_chain = [](Tail* t, std::vector<Tail*>& freed) {
    if (t == nullptr) return;
    for (Tail* f : freed) {
      if (f == t) return;
    }
    freed.push_back(t);
    if (t->partner != nullptr) freed.push_back(t->partner);
    t->DestroyAll();
  };
  try {
    const Corner* c = first;
    while (c != last) {
      const int32_t x = c->x;
      const Corner* column_end = c;
      while (column_end != last && column_end->x == x) ++column_end;
      p = nullptr;
      bool edge_open = false;
      open.ResetCursor();
      for (; c != column_end; ++c) {
        const int32_t y = c->y;
        const int32_t w = c->weight;
        auto node = open.LowerBoundFromCursor(y);
        const bool found = node != open.End() && node->key == y;
        if (!edge_open) {
          if (w != 1 && w != -1) continue;  // not a normal-form column
          edge_open = true;
          if (!found) {
            // The first tail runs up the column as p; the second waits in open at y for the
            // horizontal edge leaving this corner.
            auto pair = Tail::CreatePairAndJoin(x, y, p, false, w == 1);
            p = pair.first;
            open.EmplaceBefore(node, y, pair.second);
          } else {
            Tail* t = node->value;
            // A horizontal edge arrives here: with no running edge it just gains x, otherwise the
            // two chains are joined.
            if (p == nullptr) {
              PushCoordinate(*t->coords, t->atFront, x);
            } else {
              t->Join(p, false);
              t->coords->push_back(x);
            }
            p = t;
            // The cursor moves past the erased node, keeping lookups forward-only.
            open.SetCursor(open.Erase(node));
          }
        } else if (w == 2 || w == -2) {
          if (!found) continue;  // unbalanced: no edge arrives here
          if (w == 2) {
            // A +2 crossing closes or joins the two chains meeting here, then starts a fresh pair
            // for both onward edges.
            JoinAndOutputPolygon(p, node->value, false, ct, out);
            auto pair = Tail::CreatePair(x, y);
            p = pair.first;
            node->value = pair.second;
          } else {
            // A -2 crossing extends both chains, then swaps them, so each edge continues on the
            // other's chain.
            p->coords->push_back(y);
            node->value->coords->push_front(x);
            std::swap(p, node->value);
          }
        } else {
          edge_open = false;
          if (!found) {
            PushCoordinate(*p->coords, p->atFront, y);
            open.EmplaceBefore(node, y, p);
            p = nullptr;
          } else {
            // With w of -1 a closed chain is a hole. It goes to the next open edge below this
            // column's next corner, or else becomes p to be received further on.
            Tail* r = JoinAndOutputPolygon(p, node->value, w == -1, ct, out);
            auto next = open.Erase(node);
            open.SetCursor(next);
            p = nullptr;
            if (r != nullptr) {
              // On the column's last corner any later open edge qualifies.
              const int32_t limit = (c + 1 != column_end) ? (c + 1)->y : INT32_MAX;
              if (next != open.End() && next->key < limit) {
                next->value->Join(r, false);
              } else {
                p = r;
              }
            }
          }
        }
      }
      // Open entries of p's chain are erased first, so the map holds no tail of a destroyed chain.
      if (p != nullptr) {
        // A hole nothing received, or an edge left open (unbalanced input).
        for (auto it = open.Begin(); it != open.End();) {
          if (it->value == p || it->value == p->partner) {
            it = open.Erase(it);
          } else {
            ++it;
          }
        }
        std::vector<Tail*> freed;
        free_chain(p, freed);
        p = nullptr;
      }
    }
  } catch (...) {
    // On an exception every live chain, running or waiting, is freed before rethrowing.
    std::vector<Tail*> freed;
    free_chain(p, freed);
    for (auto it = open.Begin(); it != open.End(); ++it) free_chain(it->value, freed);
    throw;
  }
  // Chains still open after the last column come from unbalanced input and are freed without being
  // written.
  std::vector<Tail*> freed;
  if (p != nullptr) free_chain(p, freed);
  for (auto it = open.Begin(); it != open.End(); ++it) free_chain(it->value, freed);
}
}  // namespace goa
}  // namespace zoru2
