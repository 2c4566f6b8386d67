#ifndef ZORU_GEOMETRY_KERNELS_POINT_RING_TAIL_H_
#define ZORU_GEOMETRY_KERNELS_POINT_RING_TAIL_H_

#include <list>
#include <utility>

#include "core/allocator.h"
#include "geometry/kernels/ring_tail.h"
#include "model/point.h"

namespace zoru2 {

// An open end of a chain of the 45-degree ring builders. A chain is a list of
// points (consecutive vertices may differ in x and y) shared by its two
// ends, each other's partners with opposite atFront: the front end adds at
// the list's front, the back end at its back. Read front to back a chain
// walks the boundary with the region on its right.
//
// holes: closed hole chains recorded on this end (owned by it), written out
// with the ring that finally closes, or freed by Destroy.
//
// Tails, lists and nodes come from the library allocator; joins splice lists
// in constant time. Single-threaded; tails belong to one builder.
template <typename T>
struct RingTail<Point<T>> {
  using PointList = std::list<Point<T>, Allocator<Point<T>>>;
  using HoleList = std::list<RingTail*, Allocator<RingTail*>>;

  PointList* points = nullptr;
  RingTail* partner = nullptr;
  HoleList holes;
  bool atFront = false;

  // Adds p at the front (at_front) or back of list. When the list holds at
  // least two points and the end point and its neighbour share p's x, or
  // share p's y, the end point moves to p instead: straight axis-parallel
  // runs never keep intermediate points. Diagonal runs are not merged.
  static void AddPoint(PointList& list, bool at_front, const Point<T>& p);
  // Adds p at this end of its chain.
  void Add(const Point<T>& p) { AddPoint(*points, atFront, p); }

  // With p and extend: the corner is added at p's partner's end and at p's
  // end; the result is (p, p's partner) and no tail is created. Otherwise a
  // new chain holding the corner: first with atFront = !front, second with
  // atFront = front; a given p becomes the first hole of the second, followed
  // by p's own holes and those of its partner. Nothing leaks on bad_alloc.
  static std::pair<RingTail*, RingTail*> CreatePairAndJoin(const Point<T>& corner, bool front,
                                                           RingTail* p, bool extend);

  // this (A) and b, ends of two different chains meeting at a point already
  // added at A's end, become one chain: the far ends become partners sharing
  // the joined list and take over the holes. A and b are cleared (no list,
  // no partner); the caller frees them. Returns b's former partner.
  RingTail* Join(RingTail* b);

  // Frees what the tail owns: the chain's list (clearing both ends' links)
  // and every hole chain with its tails. Not the tail itself.
  void Destroy();

  static RingTail* New();
  static void Delete(RingTail* t);
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_POINT_RING_TAIL_H_
