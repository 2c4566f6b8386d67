#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SEGMENT_DATA_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SEGMENT_DATA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/point.h"

namespace zoru2 {

template <typename T>
class Polygon;
class ThreadPool;
template <typename T>
class FlatSnapTable;

// One x-monotone piece of a ring boundary. T is int (the boolean engine) or
// long (sizing, whose coordinates stay within the 32-bit range).
//
// points: at least two once filled, x never decreasing; equal x means y
// increasing (vertical runs go up).
// operand / weight: as added, operand 0 (first input) or 1 (second input) and
// weight +1 when the filled region lies above the chain, -1 when below
// (identical chains merged: their sum). Between the split and the boolean
// scan the two fields are the winding weights of the first and the second
// input; after the scan they are 0 and +1/-1 again.
// ymin / ymax: extremes of the points' y (max / min of T while empty).
template <typename T>
struct MonotoneChain {
  using PointVector = std::vector<Point<T>, Allocator<Point<T>>>;

  PointVector points;
  int32_t operand = 0;
  int32_t weight = 0;
  T ymin = std::numeric_limits<T>::max();
  T ymax = std::numeric_limits<T>::min();

  const Point<T>& front() const { return points.front(); }
  const Point<T>& back() const { return points.back(); }
  // A chain of exactly one vertical segment.
  bool IsSingleVertical() const { return points.size() == 2 && points[0].x == points[1].x; }
  void UpdateYRange();
};

// One distinct y of the chains' y ranges: `active` chains are open across it
// (ymin <= y < ymax, after all events at y), `ended` chains have ymax <= y.
template <typename T>
struct YRangeRecord {
  T y;
  int32_t active;
  int32_t ended;
  friend bool operator==(const YRangeRecord&, const YRangeRecord&) = default;
};

// Vertex accessor over a plain array of points, for AddRingWalk.
template <typename T>
struct PointArrayAt {
  const Point<T>* points;
  Point<T> operator()(uint64_t i) const { return points[i]; }
};

template <typename T>
using AnyAngleRing = std::vector<Point<T>, Allocator<Point<T>>>;
template <typename T>
using AnyAngleRings = std::vector<AnyAngleRing<T>, Allocator<AnyAngleRing<T>>>;
// Polygons with separate holes: ring 0 the outer ring (clockwise, y up), the
// others its holes (counter-clockwise).
using AnyAnglePolygons = std::vector<std::vector<std::vector<Point<int>>>>;

// The any-angle edge set: every ring stored as x-monotone chains. Fill it
// with the Add operations, then Process (or Boolean) turns the chains into
// the boundary of the result, and GetRings builds closed rings from them.
//
// Coordinates are database units. One set belongs to one task: no method is
// safe to call on one set from two threads; different sets share nothing.
// Degenerate input (repeated points, zero-area rings, bow-ties) is accepted;
// what cancels disappears in the merge of identical chains.
template <typename T>
class AnyAngleSegmentData {
 public:
  using Chain = MonotoneChain<T>;
  using ChainVector = std::vector<Chain, Allocator<Chain>>;

  // State of a snap point: an exact crossing (or a vertex taken over
  // unchanged), or a crossing rounded off at least one of its segments.
  // Recorded twice, rounded wins.
  enum SnapPointState : uint8_t { kExact = 0, kRounded = 1 };
  using SnapPoints = std::map<Point<T>, SnapPointState, std::less<Point<T>>,
                              Allocator<std::pair<const Point<T>, SnapPointState>>>;
  // Chain index -> the points that chain must pass. Node based, so a pointer
  // to an entry stays valid while other entries are inserted.
  using SnapTable =
      std::unordered_map<int32_t, SnapPoints, std::hash<int32_t>, std::equal_to<int32_t>,
                         Allocator<std::pair<const int32_t, SnapPoints>>>;

  ChainVector chains;
  // Set when chains were added or combined since the last Process.
  bool dirty = true;
  // The snap rounding leaves every segment that nothing crosses or touches
  // as it is, so a rounded result rounds to itself. Cleared, every segment
  // that passes a hot pixel is routed through it, as plain snap rounding
  // does: cheaper where crossings are dense, for work whose result is
  // rounded again (the fine grid of sizing).
  bool stable_rounding = true;

  // Adds one ring (plain or Manhattan-compressed storage). A simple ring
  // takes its orientation from the signed area, so the inside counts +1
  // either way; a ring that crosses or touches itself counts +1 wherever it
  // winds, every lobe whichever way it turns (the non-zero rule; see
  // AddNonZeroRing). An empty polygon adds nothing; dirty is set in any case.
  void AddPolygon(const Polygon<int>& polygon);
  // The same for a ring stored compressed with kind K (1 or 2).
  template <int K>
  void AddCompressedPolygon(const Polygon<int>& polygon);
  // Adds a plain ring of count points, read like AddPolygon.
  void AddRing(const Point<T>* points, size_t count);
  // Adds a plain ring as drawn: clockwise (y up) counts +1 inside,
  // counter-clockwise -1, and a self-crossing ring counts each lobe by its
  // own turn. No test, no area sum.
  void AddOrientedRing(const Point<T>* points, size_t count);
  // Adds the region where the ring winds non-zero, counted weight (+1 or
  // -1), as boundary chains: the ring and its reverse are united alone
  // first (one snap-rounded scan), so the crossings of the ring are rounded
  // there.
  void AddNonZeroRing(const Point<T>* points, size_t count, int weight);
  // Adds the box as a clockwise ring; a box whose corners coincide adds
  // nothing and leaves dirty as it was.
  void AddBox(const Box<T>& box);

  // Rewrites chains into the boundary of the result of `type` (0 union, also
  // the merge of one input; 1 intersection; 2 first minus second; anything
  // else symmetric difference). An empty set, or one whose chains all
  // cancel, keeps its dirty flag; otherwise dirty is cleared.
  void Process(BooleanType type);
  // This set becomes a OP b. a or b may be this set; other inputs are left
  // empty. Both operands this set: union and intersection give its merge,
  // difference and symmetric difference give nothing.
  void Boolean(AnyAngleSegmentData& a, AnyAngleSegmentData& b, BooleanType type);
  // Appends the closed rings of the content (holes bridged into their outer
  // ring; outer rings clockwise, starting at their greatest point); runs
  // Process(0) first when dirty. An empty set leaves rings untouched.
  void GetRings(AnyAngleRings<T>& rings);
  // GetRings, but a hole is bridged only where its bridge lies within the
  // closed box [low, high]; the others are appended to `apart`, each with
  // the index in rings of its polygon's ring (AnyAngleRingBuilder::
  // BuildWithin).
  void GetRingsWithin(const Point<T>& low, const Point<T>& high, AnyAngleRings<T>& rings,
                      std::vector<std::pair<size_t, AnyAngleRing<T>>>& apart);

  // Snap rounding, first pass: fills table with, per chain index, the grid
  // points within half a unit of the chain (its closed pixels meet it):
  // crossings of chains, rounded, and vertices of other chains (and of its
  // own vertical runs). Chains are not changed.
  void FindSnapPoints(SnapTable& table) const;
  // Second pass: consuming the table's entries, routes each segment that
  // the rounding splits (a crossing, or a point of another chain inside it)
  // through the snap points whose pixels it passes, leaves every other
  // segment as it is, and cuts the chains there, so that chains meet only at
  // end points; then turns (operand, weight) into the pair of per-input
  // weights. Chains that neither cross nor touch come out unchanged.
  void SplitAtSnapPoints(SnapTable& table);
  // One record per distinct ymin/ymax of the chains, increasing.
  std::vector<YRangeRecord<T>> YRangeProfile() const;

  // The order in which identical chains become neighbours before merging.
  static bool ChainLessForMerge(const Chain& a, const Chain& b);
  // The order of the scans: first point, then first-segment slope (a
  // vertical first segment last).
  static bool ChainLessForScan(const Chain& a, const Chain& b);

  // The ring-to-chain rule of every Add: cuts the ring of count vertices into
  // maximal x-monotone chains from its least vertex; `clockwise` negates
  // every mark (reads the ring as clockwise-filled). Sets dirty. Instantiated
  // for PointArrayAt<T> and the accessors of this file's Add operations.
  template <typename VertexAt>
  void AddRingWalk(uint64_t count, VertexAt vertex, bool clockwise);

  // Any-angle sizing (defined in geometry/resize/any_angle_resize.cpp, for
  // the int instance; ScaleDown for long). The functions that return bool
  // give false when an offset ring leaves the 32-bit range: the caller then
  // logs "calculate overflow. " and gives no output.
  //
  // Offsets every polygon of the set by amount (> 0 grows, < 0 shrinks, never
  // 0) in place; the offset rings stay unmerged (dirty) for the caller's next
  // Process. On false the set is left empty. With a pool, idle workers help
  // offset the rings of a large set; the result is the same either way.
  bool Resize(int amount, ThreadPool* pool = nullptr);
  // The same with each ring's offset (its points, whether it is a hole, the
  // rings it gives) taken from offset_ring, which may be called from several
  // threads; Resize passes the plain offset by amount.
  using RingOffset =
      std::function<bool(const std::vector<Point<T>>&, bool, std::vector<std::vector<Point<T>>>&)>;
  bool ResizeRings(ThreadPool* pool, const RingOffset& offset_ring);
  // Divides every coordinate by factor (band rounding), re-cuts chains that
  // stop being monotone, and sets dirty.
  void ScaleDown(uint64_t factor);
  // Adds every ring of every entry, read as clockwise-filled.
  void AddClockwisePolygons(const AnyAnglePolygons& polygons);
  // Adds every ring of polygons given by ring pointers (the goa pointer
  // form), read as clockwise-filled when reversed is set, else
  // counter-clockwise-filled. Sets dirty.
  void AddPolygonPointers(const std::vector<std::vector<std::vector<Point<int>>*>>& polygons,
                          bool reversed);
  // Appends the polygons of the merged set (Process(0) first when dirty).
  void GetPolygons(AnyAnglePolygons& polygons);
  // The same for the exported polygon form (which is the same container).
  void OutputPolygons(AnyAnglePolygons& polygons);
  // Sizes each polygon on its own and appends the results (polygons of
  // different input polygons are not merged). On false out is unchanged.
  bool ResizeEachPolygon(int amount, AnyAnglePolygons& out);
  // Sizes every polygon and adds the offset rings to target, unmerged. On
  // false target is unchanged.
  bool ResizeInto(int amount, AnyAngleSegmentData& target);

 private:
  template <typename VertexAt>
  void AddNonZeroWalk(uint64_t count, VertexAt vertex, int weight);
  void MergeIdenticalChains();
  // The union of the chains (operand 0) with their reverse (operand 1),
  // computed without storing the reverse: every chain stands for itself and
  // its twin (same points, weight negated). See AddNonZeroWalk.
  void ProcessWithReverse();
  // The merge, snap rounding and scan of Process; with `twinned` every chain
  // stands for itself and its reverse, as in ProcessWithReverse.
  void ProcessChains(BooleanType type, bool twinned);
  // ProcessChains of a large 64-bit set through the 32-bit instance, when
  // every coordinate fits it with room to spare; false (nothing done)
  // otherwise.
  bool ProcessChainsNarrowed(BooleanType type, bool twinned);
  // The two passes of the snap rounding on the flat table; with `twinned`
  // every chain stands for itself and its reverse, as in ProcessWithReverse.
  void FindSnapEntries(FlatSnapTable<T>& table, bool twinned) const;
  void SplitAtSnapEntries(FlatSnapTable<T>& table, bool twinned);

  // The 64-bit instance hands its work to the 32-bit one.
  template <typename>
  friend class AnyAngleSegmentData;
};

// Members are defined in the .cpp files and instantiated there for int and
// long only.

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_SEGMENT_DATA_H_
