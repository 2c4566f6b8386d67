/*
 * Manages the open ends of point chains used while building 45-degree rings. Each chain is one
 * allocated list shared by two partner tails, one adding at the front and one at the back. Chains
 * start from a corner, grow by Add and merge when two ends meet, while recorded hole chains move
 * to the surviving ends. Destroy frees a chain's list and, recursively, every hole chain with its
 * tails.
 */
#include "geometry/kernels/point_ring_tail.h"

#include <iterator>
#include <new>

namespace zoru2 {

template <typename T>
RingTail<Point<T>>* RingTail<Point<T>>::New() {
  void* mem = zoru_malloc(sizeof(RingTail));
  // A null allocation is turned into std::bad_alloc before construction.
  if (mem == nullptr) throw std::bad_alloc();
  return ::new (mem) RingTail();
}

template <typename T>
void RingTail<Point<T>>::Delete(RingTail* t) {
  if (t != nullptr) zoru_delete(t);
}

template <typename T>
void RingTail<Point<T>>::AddPoint(PointList& list, bool at_front, const Point<T>& p) {
  // The end point and its neighbour define the current run. On a back end (0,0),(5,0), adding
  // (8,0) shares y 0 with both, so (5,0) becomes (8,0); adding (5,3) shares x only with the end,
  // so it is pushed.
  if (list.size() >= 2) {
    auto end = at_front ? list.begin() : std::prev(list.end());
    auto neighbour = at_front ? std::next(end) : std::prev(end);
    if ((p.x == end->x && p.x == neighbour->x) || (p.y == end->y && p.y == neighbour->y)) {
      *end = p;
      return;
    }
  }
  if (at_front) {
    list.push_front(p);
  } else {
    list.push_back(p);
  }
}

template <typename T>
std::pair<RingTail<Point<T>>*, RingTail<Point<T>>*> RingTail<Point<T>>::CreatePairAndJoin(
    const Point<T>& corner, bool front, RingTail* p, bool extend) {
  if (p != nullptr && extend) {
    // In the extend case the corner goes to the partner's end first, then to p's end.
    p->partner->Add(corner);
    p->Add(corner);
    return {p, p->partner};
  }
  // The first tail is allocated before the try block, so if that allocation throws there is
  // nothing yet to free.
  RingTail* first = New();
  RingTail* second = nullptr;
  PointList* list = nullptr;
  try {
    second = New();
    void* mem = zoru_malloc(sizeof(PointList));
    if (mem == nullptr) throw std::bad_alloc();
    list = ::new (mem) PointList();
    list->push_back(corner);
    // This is inside the try block because push_back may allocate.
    if (p != nullptr) second->holes.push_back(p);
  } catch (...) {
    Delete(first);
    Delete(second);
    if (list != nullptr) zoru_delete(list);
    throw;
  }
  first->points = list;
  second->points = list;
  first->atFront = !front;
  second->atFront = front;
  first->partner = second;
  second->partner = first;
  if (p != nullptr) {
    // These splices stay outside the try block, since splicing a std::list allocates nothing.
    second->holes.splice(second->holes.end(), p->holes);
    if (p->partner != nullptr) second->holes.splice(second->holes.end(), p->partner->holes);
  }
  return {first, second};
}

template <typename T>
RingTail<Point<T>>* RingTail<Point<T>>::Join(RingTail* b) {
  RingTail* a = this;
  RingTail* pa = a->partner;
  RingTail* pb = b->partner;
  // The holes of both joined ends go to whichever surviving end adds at the front.
  if (pa->atFront) {
    pa->holes.splice(pa->holes.end(), b->holes);
    pa->holes.splice(pa->holes.end(), a->holes);
  } else {
    pb->holes.splice(pb->holes.end(), a->holes);
    pb->holes.splice(pb->holes.end(), b->holes);
  }
  PointList* joined;
  // The other chain's list receives the front end's points at its back, and the emptied list is
  // freed.
  if (a->atFront) {
    b->points->splice(b->points->end(), *a->points);
    zoru_delete(a->points);
    joined = b->points;
  } else {
    a->points->splice(a->points->end(), *b->points);
    zoru_delete(b->points);
    joined = a->points;
  }
  pa->points = joined;
  pb->points = joined;
  pa->partner = pb;
  pb->partner = pa;
  a->points = nullptr;
  a->partner = nullptr;
  b->points = nullptr;
  b->partner = nullptr;
  return pb;
}

template <typename T>
void RingTail<Point<T>>::Destroy() {
  // The partner's links are cleared so that it cannot free the shared list a second time.
  if (partner != nullptr) {
    if (points != nullptr) zoru_delete(points);
    partner->points = nullptr;
    partner->partner = nullptr;
    points = nullptr;
    partner = nullptr;
  } else if (points != nullptr) {
    zoru_delete(points);
    points = nullptr;
  }
  for (RingTail* h : holes) {
    if (h->partner != nullptr) {
      RingTail* hp = h->partner;
      // The partner is destroyed first: this frees the shared list and clears h's links, so h's
      // own Destroy then frees only h's holes.
      hp->Destroy();
      Delete(hp);
    }
    h->Destroy();
    Delete(h);
  }
  // The hole pointers are dropped now that every one has been freed.
  holes.clear();
}

// Explicit instantiations for int and long points.
template struct RingTail<Point<int>>;
template struct RingTail<Point<long>>;

}  // namespace zoru2
