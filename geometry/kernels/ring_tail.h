#ifndef ZORU_GEOMETRY_KERNELS_RING_TAIL_H_
#define ZORU_GEOMETRY_KERNELS_RING_TAIL_H_

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/coord_deque.h"
#include "model/point.h"
#include "model/ring_types.h"

namespace zoru2 {

// One open end of a chain that a ring builder grows while it sweeps. T is
// the list element: int for the Manhattan builders (coordinates), a point
// type for the 45-degree ones.
template <typename T>
struct RingTail;

// An open end of a Manhattan chain. A chain is a list of coordinates that
// alternate between x and y values: an x followed by a y is the vertex
// (x, y), a y followed by an x the vertex (x, y), so each coordinate is
// stored once. Read front to back a chain walks the boundary with the region
// on its right (x right, y up): outer boundaries clockwise, holes
// counter-clockwise. The first and last entries name the line of the open
// edge at that end (a y: a horizontal edge, an x: a vertical one).
//
// Both ends of a chain share its list and are each other's partners, with
// opposite atFront. The list belongs to the chain and is freed when the chain
// is written out or destroyed. Tails and lists come from the library
// allocator; a join moves the shorter list's values into the longer one.
//
// Single-threaded; tails belong to one scan.
template <>
struct RingTail<int> {
  using CoordList = CoordDeque;
  using HoleList = std::list<RingTail<int>*, Allocator<RingTail<int>*>>;

  CoordList* coords = nullptr;
  RingTail* partner = nullptr;
  HoleList holes;
  bool atFront = false;

  // A new chain with the list y, x: first is the back end (value x), second
  // the front end (value y).
  static std::pair<RingTail*, RingTail*> CreatePair(int32_t x, int32_t y);

  // At a corner (x, y) called as (x, y, current, solid, weight is +1).
  // With P and solid: a goes to the front and b to the back of P's list, and
  // the result is (P's partner, P); no tail is created. Otherwise a new chain
  // (b, a) when front, else (a, b): first has atFront = !front, second
  // atFront = front; a given P becomes a hole of the first.
  static std::pair<RingTail*, RingTail*> CreatePairAndJoin(int32_t a, int32_t b, RingTail* p,
                                                           bool solid, bool front);

  // solid: JoinSolid(this, b), result b. Otherwise b (with the holes of b and
  // of its partner) becomes a hole of this chain; result this.
  RingTail* Join(RingTail* b, bool solid);

  // Splices the chain of b (b its back end, closed or to be spliced in) into
  // this chain at this end (the back end of its chain): b's last entry is
  // repeated at its front, then its whole list goes to the back of this list.
  // this and b's partner are freed; the result is b, the back end of the
  // joined chain.
  RingTail* JoinSolid(RingTail* b);

  // Two ends meet at a corner. Different chains: the lists are joined (this
  // list after b's, or b's after this when reverse), this and b are freed,
  // the far ends become partners, result null. The same chain with reverse:
  // a closed hole boundary, nothing changes, result this. The same chain
  // without reverse: the ring is appended to out in ManhattanCompressType 1
  // form (points (c0, c1), (c2, c3), ...), everything of the chain is freed,
  // result null.
  RingTail* JoinAndOutput(RingTail* b, bool reverse, IntRings& out);
  // The self-touching form of JoinAndOutput. Different chains, and the same
  // chain with keep_closed, behave as JoinAndOutput with reverse =
  // keep_closed. The same chain without keep_closed is closed by OutputRing;
  // result null.
  RingTail* JoinAndOutputRings(RingTail* b, bool keep_closed,
                               std::vector<std::vector<Point<int>>>& out);
  // Closes the chain of this end and its partner b: b's holes move to this
  // end, the list is appended to out as one ring with every vertex (x0, y0),
  // (x1, y0), ... read from its first value, then the holes (not written:
  // in the self-touching form holes are spliced into their boundary), b, the
  // list and this end are freed.
  void OutputRing(RingTail* b, std::vector<std::vector<Point<int>>>& out);

  // Moves hole's own holes, then its partner's, to the end of this list of
  // holes, then appends hole itself. Returns this and the new hole count.
  std::pair<RingTail*, uint64_t> AddHole(RingTail* hole);

  // Frees the shared list (clearing the partner's list and partner fields),
  // clears this partner field and frees the hole-list nodes (not the hole
  // tails). The tail itself stays allocated.
  void ReleaseLists();

  // Frees every hole tail with its partner, then the partner, then this
  // tail with its list.
  void DestroyAll();

  static RingTail* New();
  static void Delete(RingTail* t);
};

// Inserts v at the front of list when at_front, else at its back: extends a
// chain at the end a tail names.
inline void PushCoordinate(RingTail<int>::CoordList& list, bool at_front, int32_t v) {
  if (at_front) {
    list.push_front(v);
  } else {
    list.push_back(v);
  }
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_RING_TAIL_H_
