#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {

// A snap point on the path of one segment: tag 1 a point the segment
// passes or a rounded crossing, 0 a vertex of another chain (or an exact
// crossing of two others) that the segment bends to.
template <typename T>
struct RoutePoint {
  Point<T> point;
  int8_t tag;
};

// Points at which every chain passing them as an inner vertex must be cut.
template <typename T>
using SplitSet =
    std::unordered_set<Point<T>, std::hash<Point<T>>, std::equal_to<Point<T>>, Allocator<Point<T>>>;

// Reroutes one segment through the hot pixels it passes: the path runs
// from the segment's start through the centre of every snap point whose
// pixel the segment meets, in the order it meets them, to its end. Points
// it bends to that lie off the segment go into the split set. The candidate
// vector is reused from segment to segment.
template <typename T>
class SegmentRouter {
 public:
  using SnapPoints = typename AnyAngleSegmentData<T>::SnapPoints;
  using PointVector = std::vector<Point<T>, Allocator<Point<T>>>;

  // Routes s0 -> s1 (ordered) over the snap points from `first` on; writes
  // the path (s0 first, s1 last) and returns whether s1 itself is a snap
  // point of the segment.
  bool RouteSegment(const Point<T>& s0, const Point<T>& s1,
                    typename SnapPoints::const_iterator first,
                    typename SnapPoints::const_iterator last, SplitSet<T>& split_set,
                    PointVector& path);

 private:
  using RouteVector = std::vector<RoutePoint<T>, Allocator<RoutePoint<T>>>;
  RouteVector candidates_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
