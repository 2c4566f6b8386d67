#ifndef ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_
#define ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_

#include <climits>
#include <cstdint>
#include <vector>

#include "geometry/kernels/boolean_map.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/scan_ops.h"
#include "model/point.h"
#include "model/ring_types.h"

namespace zoru2 {

template <typename T>
struct RingTail;

// The ring scans of the Manhattan kernel: they sweep corners column by
// column (ascending x, then y) and grow the result's boundary as chains of
// RingTail<int>, joining chains where they meet and writing each ring the
// moment it closes. Rings come out in ManhattanCompressType 1 form, outer
// boundaries clockwise (y up); every hole is spliced into the ring around it
// along a vertical cut at the x of the hole's upper right corner (a keyhole),
// so each ring is one simple or self-touching outline.
//
// Every tail still open when a scan ends (only for input that is not a
// closed region) is freed; nothing leaks and nothing is written for it.
// Single-threaded: a scan owns all its state for one call.
//
// Two kinds of scan: the coverage ring scans (Scan) take any sorted corner
// arrays, dirty ones included, and run the coverage step of the corner scans
// with the ring assembly as its output; Run takes a set already in normal
// form and assembles its corners directly.
template <typename Op>
class ManhattanRingScan {
 public:
  // The rings of a OP b for two sorted corner arrays.
  static void Scan(const ManhattanCornerSet::Corner* a_first,
                   const ManhattanCornerSet::Corner* a_last,
                   const ManhattanCornerSet::Corner* b_first,
                   const ManhattanCornerSet::Corner* b_last, IntRings& out);
};

template <>
class ManhattanRingScan<Merge> {
 public:
  // The rings of the union of the shapes of one sorted corner array.
  static void Scan(const ManhattanCornerSet::Corner* first, const ManhattanCornerSet::Corner* last,
                   IntRings& out);
  // The rings of [first, last), a corner range in normal form (sorted, no two
  // corners at one position, no zero weight). solid selects the keyhole mode;
  // only keyhole rings are produced.
  static void Run(const ManhattanCornerSet::Corner* first, const ManhattanCornerSet::Corner* last,
                  bool solid, IntRings& out);
};

// The tag of the self-touching ring scan: the union of one operand (inside
// where the coverage is above 0), written as full-form rings.
struct SelfTouch : Merge {};

// The self-touching ring scan: one operand's union as closed rings with every
// vertex written, outer boundaries clockwise (y up), each hole spliced into
// the boundary around it along a vertical slit that runs straight up from the
// hole's closing corner (its highest vertex at its greatest x) to the first
// boundary above. Holes touching each other or the outer boundary at a vertex
// are one ring through that vertex twice; solids touching at a vertex stay
// separate rings. Rings are appended in the order in which they close.
//
// Scan takes any sorted corner range (dirty included) and runs the coverage
// step with this builder; Build takes a range in normal form and runs the
// same builder on its corners directly. Chains left open by corners that do
// not close a region are freed when the call ends; nothing is written for
// them. One object is one call's state, on one thread.
template <>
class ManhattanRingScan<SelfTouch> {
 public:
  using Corner = ManhattanCornerSet::Corner;
  using Rings = std::vector<std::vector<Point<int>>>;
  // A coverage band from its y up to the next node's y, and the chain end
  // whose open horizontal edge lies at that y (null when none).
  struct Cell {
    int32_t count;
    RingTail<int>* tail;
  };
  using Map = BooleanMap<int32_t, Cell>;
  using Iterator = Map::Iterator;

  // Appends the rings of the union of a sorted corner range.
  static void Scan(const Corner* first, const Corner* last, Rings& out);
  // Appends the rings of a sorted range in normal form (no coverage counts).
  static void Build(const Corner* first, const Corner* last, Rings& out);

  // One vertical edge of weight at x from y1 up to y2 (same column as the
  // previous edge, at or above it): updates the coverage and processes the
  // corners where the inside status changes.
  void ApplyEdge(int32_t x, int32_t y1, int32_t y2, int32_t weight);
  // One builder step for the pending corner at node (the node at its y).
  void ProcessCorner(Iterator node);

  // The sink interface of the coverage step.
  static int32_t& CountOf(Cell& c) { return c.count; }
  static const int32_t& CountOf(const Cell& c) { return c.count; }
  static Cell MakeValue(int32_t count) { return Cell{count, nullptr}; }
  static bool MayErase(const Map::Node& n) { return n.value.tail == nullptr; }
  void Emit(int32_t x, int32_t lo, int32_t hi, int32_t kind, Iterator node);

  ManhattanRingScan(const ManhattanRingScan&) = delete;
  ManhattanRingScan& operator=(const ManhattanRingScan&) = delete;
  ~ManhattanRingScan();

 private:
  explicit ManhattanRingScan(Rings& out) : output_(out) {}

  void Flush();
  void EndColumn();
  void FirstTailAbove(Iterator node);
  void SpliceHole(Iterator target);

  Rings& output_;
  Map map_;
  RingTail<int>* pendingTail_ = nullptr;
  int32_t cornerX_ = INT32_MIN;
  int32_t cornerY_ = INT32_MIN;
  int32_t cornerKind_ = 0;
  bool edgeOpen_ = false;
  Iterator holeTarget_ = map_.End();
  // Chain ends dropped by corners that close no region, freed at the end.
  std::vector<RingTail<int>*> orphans_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_MANHATTAN_RING_SCAN_H_
