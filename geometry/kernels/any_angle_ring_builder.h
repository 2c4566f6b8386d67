#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_RING_BUILDER_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_RING_BUILDER_H_

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_boolean_scan.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {

// One open end of a ring under construction. The two ends of an open ring
// (partners) each keep their own point list, both starting at the ring's
// root; the ring is the backward end's list read in reverse followed by the
// other end's list. `backward` is set for the end whose current chain has the
// region above it (weight +1): along such a chain a clockwise outline runs
// toward -x. Lists only ever grow by splicing, reversing in place or
// appending a new chain's points: no point already in a ring is copied.
template <typename T>
struct AnyAngleRingTail {
  using PointList = std::list<Point<T>, Allocator<Point<T>>>;
  using HoleRing = std::vector<Point<int>>;

  PointList points;
  AnyAngleRingTail* partner = nullptr;
  bool backward = false;
  // Set when this end's points went into another end's list (a join, or a
  // hole bridged into a ring): the points are found through that end.
  AnyAngleRingTail* moved_to = nullptr;
  // Closed holes that belong to the ring (polygon output only).
  std::vector<HoleRing> holes;
};

// Builds closed rings from the boundary chains that Process leaves (weight
// +1 region above, -1 below; chains meeting only at end points; scan order).
// One sweep over the distinct chain end points, two outputs:
//  - Build: one ring per outline, each hole bridged into the ring around it
//    (rings of Point<T>, clockwise with y up, starting at the greatest
//    point);
//  - BuildRings: polygons with separate holes, outer ring clockwise, holes
//    counter-clockwise, narrowed to Point<int> (low 32 bits; the engine's
//    coordinates stay within the 32-bit range);
//  - BuildWithin: Build, bridging a hole only where the bridge lies within
//    a box; the other holes come apart (see there).
// A builder is used for one call. Input that is not a consistent boundary
// gives unspecified rings, never a crash.
template <typename T>
class AnyAngleRingBuilder {
 public:
  using Chain = MonotoneChain<T>;
  using ChainLess = AnyAngleChainLess<T>;
  using Tail = AnyAngleRingTail<T>;

  AnyAngleRingBuilder();
  ~AnyAngleRingBuilder();
  AnyAngleRingBuilder(const AnyAngleRingBuilder&) = delete;
  AnyAngleRingBuilder& operator=(const AnyAngleRingBuilder&) = delete;

  void Build(const AnyAngleSegmentData<T>& data, AnyAngleRings<T>& rings);
  void BuildRings(const AnyAngleSegmentData<T>& data, AnyAnglePolygons& polygons);
  // Build, except that a hole is bridged into the ring around it only where
  // the bridge lies within the closed box [low, high]; every other hole is
  // appended to `apart` (counter-clockwise, y up), with the index in `rings`
  // of the ring of its polygon. A ring within the box has all its bridges
  // within it, so rings within the box are Build's rings, and only rings
  // that reach beyond the box have holes apart. (A block's result is cut at
  // the block's border and joined with its neighbours': a bridge across the
  // border would be cut at a crossing off the grid.)
  void BuildWithin(const AnyAngleSegmentData<T>& data, const Point<T>& low, const Point<T>& high,
                   AnyAngleRings<T>& rings, std::vector<std::pair<size_t, AnyAngleRing<T>>>& apart);

 private:
  struct ActiveEntry {
    const Chain* chain;
    mutable Tail* tail;
  };
  struct EntryLess {
    ChainLess less;
    using is_transparent = void;
    bool operator()(const ActiveEntry& a, const ActiveEntry& b) const {
      return less(a.chain, b.chain);
    }
    bool operator()(const ActiveEntry& a, const typename ChainLess::PointProbe& p) const {
      return less(a.chain, p);
    }
    bool operator()(const typename ChainLess::PointProbe& p, const ActiveEntry& a) const {
      return less(p, a.chain);
    }
  };
  using ActiveSet = std::set<ActiveEntry, EntryLess, Allocator<ActiveEntry>>;
  // A chain at the current stop and its mark (weight); a used mark is 0.
  struct Marked {
    const Chain* chain;
    Tail* tail;
    int32_t mark;
  };
  // A hole ring closed at a stop, waiting for the ring around it: its loop
  // runs from the closing point around the hole back to it.
  struct PendingHole {
    typename Tail::PointList loop;
    std::vector<typename Tail::HoleRing> holes;
    bool deferred = false;
    Tail* ends[2] = {nullptr, nullptr};  // the hole's two ends, closed
  };

  void Run(const AnyAngleSegmentData<T>& data);
  void PairAtStop(std::vector<Marked>& ending, std::vector<Marked>& starting);
  // Joins two ends meeting at the stop; true when they were the two ends of
  // one open ring (then closed and written when `close`, kept otherwise).
  bool JoinTails(Tail* a, Tail* b, bool close);
  void CloseRing(Tail* a);
  void MakeHole(Tail* a);
  void NewPair(Marked& lower, Marked& upper);
  void Extend(Marked& end, Marked& start);
  void BridgeHole(typename ActiveSet::iterator above, size_t cursor,
                  const std::vector<Marked>& starting);
  void AttachPendingRing(PendingHole& hole, const ActiveEntry& receiver);
  // Files the hole (and the holes it holds) with the ring of `receiver`, to
  // be written apart from it.
  void KeepApart(PendingHole& hole, Tail* receiver);
  // Whether a bridge may end at p: anywhere but in BuildWithin, there within
  // the box.
  bool BridgeEnd(const Point<T>& p) const {
    return !within_ || (low_.x <= p.x && p.x <= high_.x && low_.y <= p.y && p.y <= high_.y);
  }
  void SpliceHole(PendingHole& hole, Tail* receiver);
  // A place in a ring end's list.
  struct ListSpot {
    Tail* tail;
    typename Tail::PointList::iterator at;
  };
  // Splices the hole's loop into the spot's list after the occurrence of
  // the bridge vertex: the vertex, the loop, a copy of the vertex.
  // `reserved` names the bridge's record when it was reserved earlier.
  // False, with the hole kept apart instead (KeepApart), where the bridge
  // may not be made (BridgeEnd).
  static constexpr uint32_t kNoBridge = UINT32_MAX;
  bool SpliceAt(PendingHole& hole, ListSpot spot, uint32_t reserved = kNoBridge);
  // The bridge from the hole's closing point to the spot leaves both rings
  // on their filled side and meets no edge of the region nor an earlier
  // bridge anywhere but at its two ends.
  // Bridges met on the way are added to `blockers` when given.
  // Without `edges` only the two corners are judged. `split` names the
  // segment a bridge point was inserted into (not an obstacle).
  bool BridgeClear(const PendingHole& hole, ListSpot spot,
                   std::vector<uint32_t>* blockers = nullptr, bool edges = true,
                   const Point<T>* split = nullptr);
  // The visible vertex of the receiving open ring (either end's list, near
  // the sweep x first) that makes the smallest angle with the upward
  // vertical at the closing point; else such a vertex at the closing point
  // of a hole whose bridge stands in the way (an earlier bridge that passes
  // over this hole); a null tail when none is visible. `blockers` holds the
  // bridges that stopped the first choice.
  ListSpot FindVisibleVertex(const PendingHole& hole, Tail* tail, std::vector<uint32_t>& blockers);
  // The open end whose list now holds the points of `end`; null when they
  // are in a closed ring.
  static Tail* Holder(Tail* end);
  // Last resort when nothing of the receiving ring is visible: the visible
  // inner vertex of any chain nearest the vertical. On a chain in the sweep
  // the hole is spliced there at once; on a chain that starts later the
  // bridge is reserved and the hole waits for it (true in both cases). With
  // first_points, the first point of a chain that starts later is offered
  // too (where only such points are in sight, as where the sides of a ring
  // are cut into chains at a point that they pass straight through): the
  // bridge meets no side, so the list that holds the point when the chain
  // starts has a corner that takes it.
  bool BridgeToChainVertex(PendingHole& hole, bool first_points = false);
  // Splices the holes waiting for chains that start at this stop.
  void SplicePlanned(const std::vector<Marked>& starting);
  // The ring of a closed open ring, starting at the meeting point; keeps the
  // closing point at both ends when `loop`.
  typename Tail::PointList TakeRing(Tail* a, bool loop);
  void EmitRing(typename Tail::PointList&& ring, std::vector<typename Tail::HoleRing>&& holes);
  Tail* NewTail();

  T x_ = 0;
  int32_t searching_ = 1;
  ActiveSet active_{EntryLess{ChainLess{&x_, &searching_}}};
  std::deque<Tail> tails_;  // every tail of the run; freed with the builder
  std::vector<PendingHole> pending_;
  // Holes waiting for the chain that carries their bridge vertex.
  struct PlannedBridge {
    PendingHole hole;
    const Chain* chain;
    size_t vertex;       // index in the chain's points
    uint32_t bridge_id;  // the reserved bridge
  };
  std::vector<PlannedBridge> planned_;
  const std::vector<Chain, Allocator<Chain>>* chains_ = nullptr;
  size_t cursor_ = 0;  // the first chain not yet started
  Point<T> stop_;
  bool polygons_ = false;
  AnyAngleRings<T>* rings_ = nullptr;
  AnyAnglePolygons* polygon_out_ = nullptr;
  // BuildWithin: the box bridges stay within, and the holes kept apart.
  bool within_ = false;
  Point<T> low_, high_;
  std::vector<std::pair<size_t, AnyAngleRing<T>>>* apart_ = nullptr;
  // Every edge of the region and every bridge made so far, for the bridge
  // checks of the one-ring form; made at its first hole, its grid of the
  // edges filled only when the checks would cost more without it.
  class BridgeGrid;
  std::unique_ptr<BridgeGrid> grid_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_RING_BUILDER_H_
