/*
 * Implements the operations on the open ends of Manhattan chains: allocating tails and coordinate
 * lists through the library allocator, starting chains, splicing one chain into another or hanging
 * it on as a hole, closing a chain into an output ring, and freeing a chain with everything
 * hanging from it. The two ends of a chain share one list through their partner links, and hole
 * lists collect other chains' tails. A chain starts in CreatePair or CreatePairAndJoin and ends in
 * JoinAndOutput, OutputRing or DestroyAll, which free its tails and list.
 */
#include "geometry/kernels/ring_tail.h"

#include <new>

namespace zoru2 {

namespace {

using Tail = RingTail<int>;

// Raw allocation plus placement new; a null result becomes std::bad_alloc, so callers' cleanup
// paths run as for any failed allocation.
Tail::CoordList* NewList() {
  void* mem = zoru_malloc(sizeof(Tail::CoordList));
  if (mem == nullptr) throw std::bad_alloc();
  return ::new (mem) Tail::CoordList();
}

void DeleteList(Tail::CoordList* list) {
  if (list != nullptr) zoru_delete(list);
}

}  // namespace

Tail* Tail::New() {
  void* mem = zoru_malloc(sizeof(Tail));
  if (mem == nullptr) throw std::bad_alloc();
  return ::new (mem) Tail();
}

void Tail::Delete(Tail* t) {
  if (t != nullptr) zoru_delete(t);
}

std::pair<Tail*, Tail*> Tail::CreatePair(int32_t x, int32_t y) {
  // The list y, x with the first tail at its back: the front form of a new
  // chain without a hole.
  return CreatePairAndJoin(x, y, nullptr, false, true);
}

std::pair<Tail*, Tail*> Tail::CreatePairAndJoin(int32_t a, int32_t b, Tail* p, bool solid,
                                                bool front) {
  // With a solid existing chain nothing is allocated: p's list grows at both ends, and p's partner
  // comes first in the result.
  if (p != nullptr && solid) {
    p->coords->push_front(a);
    p->coords->push_back(b);
    return {p->partner, p};
  }
  Tail* t1 = New();
  Tail* t2 = nullptr;
  CoordList* list = nullptr;
  // t2 and list start null, so whichever allocation throws, the cleanup frees only what already
  // exists before rethrowing.
  try {
    t2 = New();
    list = NewList();
    list->push_back(a);
    PushCoordinate(*list, front, b);
  } catch (...) {
    Delete(t1);
    Delete(t2);
    DeleteList(list);
    throw;
  }
  t1->coords = list;
  t2->coords = list;
  t1->atFront = !front;
  t2->atFront = front;
  t1->partner = t2;
  t2->partner = t1;
  // An existing but non-solid p hangs off the new chain as a hole.
  if (p != nullptr) t1->Join(p, false);
  return {t1, t2};
}

Tail* Tail::Join(Tail* b, bool solid) {
  if (solid) return JoinSolid(b);
  holes.splice(holes.end(), b->holes);
  if (b->partner != nullptr) holes.splice(holes.end(), b->partner->holes);
  holes.push_back(b);
  return this;
}

Tail* Tail::JoinSolid(Tail* b) {
  Tail* p = b->partner;
  CoordList* blist = b->coords;
  blist->push_front(blist->back());
  coords->AppendAll(*blist);
  // The list of b is freed only when it differs from this end's list; either way b now shares this
  // list.
  if (blist != coords) DeleteList(blist);
  b->coords = coords;
  Tail* far = partner;
  far->partner = b;
  b->partner = far;
  b->atFront = false;
  far->holes.splice(far->holes.end(), holes);
  if (p != nullptr && p != b) far->holes.splice(far->holes.end(), p->holes);
  Delete(this);
  // When b was its own partner, it must survive as the result, so p is freed only when it is
  // another tail.
  if (p != b) Delete(p);
  return b;
}

Tail* Tail::JoinAndOutput(Tail* b, bool reverse, IntRings& out) {
  if (b != partner) {
    Tail* pa = partner;
    Tail* pb = b->partner;
    if (!reverse) {
      b->coords->AppendAll(*coords);
      DeleteList(coords);
      pa->coords = b->coords;
    } else {
      coords->AppendAll(*b->coords);
      DeleteList(b->coords);
      pb->coords = coords;
    }
    pa->partner = pb;
    pb->partner = pa;
    pa->holes.splice(pa->holes.end(), b->holes);
    pa->holes.splice(pa->holes.end(), holes);
    Delete(this);
    Delete(b);
    return nullptr;
  }
  // Closing a hole boundary with reverse leaves the chain open and intact.
  if (reverse) return this;

  holes.splice(holes.end(), b->holes);
  const CoordList& list = *coords;
  IntRing& ring = out.emplace_back();
  // Two values per point in this form: 8 values reserve 4 points.
  ring.reserve(list.size() / 2);
  for (auto it = list.begin(); it != list.end();) {
    const int32_t x = *it++;
    if (it == list.end()) break;  // an odd count cannot be a closed ring
    ring.emplace_back(x, *it++);
  }
  for (Tail* hole : holes) {
    if (hole != nullptr) hole->DestroyAll();
  }
  holes.clear();
  DeleteList(coords);
  Delete(b);
  Delete(this);
  return nullptr;
}

Tail* Tail::JoinAndOutputRings(Tail* b, bool keep_closed,
                               std::vector<std::vector<Point<int>>>& out) {
  if (b != partner || keep_closed) {
    IntRings unused;  // only a closed ring would be written there
    return JoinAndOutput(b, keep_closed, unused);
  }
  OutputRing(b, out);
  return nullptr;
}

void Tail::OutputRing(Tail* b, std::vector<std::vector<Point<int>>>& out) {
  holes.splice(holes.end(), b->holes);
  const CoordList& list = *coords;
  std::vector<Point<int>>& ring = out.emplace_back();
  ring.reserve(list.size());
  // Values alternate x, y, x, ...: value k and its successor name vertex k,
  // as (x, y) when k is even and (y, x) read back when k is odd.
  auto it = list.begin();
  // The last value pairs with the first to close the ring. Values x0, y0, x1, y1 give (x0, y0),
  // (x1, y0), (x1, y1), (x0, y1): one point per value.
  const int32_t first = *it;
  while (it != list.end()) {
    const int32_t v = *it++;
    const int32_t next = it != list.end() ? *it : first;
    if (ring.size() % 2 == 0) {
      ring.emplace_back(v, next);
    } else {
      ring.emplace_back(next, v);
    }
  }
  for (Tail* hole : holes) {
    if (hole != nullptr) hole->DestroyAll();
  }
  holes.clear();
  DeleteList(coords);
  coords = nullptr;
  Delete(b);
  Delete(this);
}

std::pair<Tail*, uint64_t> Tail::AddHole(Tail* hole) {
  holes.splice(holes.end(), hole->holes);
  if (hole->partner != nullptr) holes.splice(holes.end(), hole->partner->holes);
  holes.push_back(hole);
  return {this, holes.size()};
}

void Tail::ReleaseLists() {
  if (coords != nullptr) {
    // The partner's fields are cleared so that releasing it later does not free the same list
    // twice.
    if (partner != nullptr) {
      partner->coords = nullptr;
      partner->partner = nullptr;
    }
    DeleteList(coords);
    coords = nullptr;
  }
  partner = nullptr;
  holes.clear();
}

void Tail::DestroyAll() {
  // The partner's holes go with this chain too, so nothing is left behind.
  if (partner != nullptr) holes.splice(holes.end(), partner->holes);
  for (Tail* hole : holes) {
    if (hole == nullptr) continue;
    // Releasing the hole's partner first clears the hole's own list and partner links, so the
    // hole's release frees nothing twice.
    Tail* hp = hole->partner;
    if (hp != nullptr) {
      hp->ReleaseLists();
      Delete(hp);
    }
    hole->ReleaseLists();
    Delete(hole);
  }
  holes.clear();
  if (partner != nullptr) {
    Tail* p = partner;
    // This clears this end's list pointer too, so the final release only empties the hole list.
    p->ReleaseLists();
    Delete(p);
  }
  ReleaseLists();
  Delete(this);
}

}  // namespace zoru2
