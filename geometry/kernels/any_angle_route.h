#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/any_angle_snap_table.h"

namespace zoru2 {

// A set of grid points: the points at which every chain passing them as an
// inner vertex must be cut, and the hot points of the snap rounding.
template <typename T>
using SplitSet =
    std::unordered_set<Point<T>, std::hash<Point<T>>, std::equal_to<Point<T>>, Allocator<Point<T>>>;

// Routes one split segment through the snap points whose pixels (the
// half-open unit squares that round to them) it passes, in the order it
// meets them: snap rounding, for the segments the snap rounding moves (see
// SplitAtSnapPoints). Points it passes off its own line go into the split
// set. The candidate vector is reused from segment to segment.
template <typename T>
class SegmentRouter {
 public:
  using PointVector = std::vector<Point<T>, Allocator<Point<T>>>;

  // Routes s0 -> s1 (ordered) over the snap points [first, last), which
  // start at the first with x >= s0.x; writes the path (s0 first, s1 last)
  // and returns whether s1 itself is a snap point of the segment.
  bool RouteSegment(const Point<T>& s0, const Point<T>& s1, const SnapEntry<T>* first,
                    const SnapEntry<T>* last, SplitSet<T>& split_set, PointVector& path);
  // The entry of inner point i (0 < i < size - 1) of the last path.
  const SnapEntry<T>* PathEntry(size_t i) const { return candidates_[i - 1].entry; }

 private:
  struct Candidate {
    Point<T> point;
    bool bend;
    const SnapEntry<T>* entry;
  };
  std::vector<Candidate, Allocator<Candidate>> candidates_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
