#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {

// A point considered while one segment is rerouted: tag 2 the segment's
// start, -1 its end, 1 a point the new path must pass, 0 a point it may
// bend around (kept on the side where it lies).
template <typename T>
struct RoutePoint {
  Point<T> point;
  int8_t tag;
};

// Points at which every chain passing them as an inner vertex must be cut.
template <typename T>
using SplitSet =
    std::unordered_set<Point<T>, std::hash<Point<T>>, std::equal_to<Point<T>>, Allocator<Point<T>>>;

// Reroutes one segment through its snap points: the path of a taut string
// from the start to the end that passes every mandatory point and keeps
// every optional point on its side of the segment (a funnel whose apex is
// the last path point, `above_` the pending left points, `below_` the right
// ones). Optional points become path vertices only where the string bends
// around them; those go into the split set. The vectors are reused from
// segment to segment.
template <typename T>
class SegmentRouter {
 public:
  using SnapPoints = typename AnyAngleSegmentData<T>::SnapPoints;
  using PointVector = std::vector<Point<T>, Allocator<Point<T>>>;

  // Routes s0 -> s1 (ordered) over the snap points from `first` on; writes
  // the path (s0 first, s1 last) and returns whether s1 itself is a
  // mandatory snap point of the segment.
  bool RouteSegment(const Point<T>& s0, const Point<T>& s1,
                    typename SnapPoints::const_iterator first,
                    typename SnapPoints::const_iterator last, SplitSet<T>& split_set,
                    PointVector& path);

 private:
  using RouteVector = std::vector<RoutePoint<T>, Allocator<RoutePoint<T>>>;
  void Visit(const RoutePoint<T>& p);
  void PushAbove(const RoutePoint<T>& p);
  void RestartAbove(const RoutePoint<T>& p);
  void PushBelow(const RoutePoint<T>& p);
  void RestartBelow(const RoutePoint<T>& p);
  void FinishRoute(const RoutePoint<T>& end);
  const Point<T>& Apex() const { return path_.back().point; }

  Point<T> s0_, s1_;
  int last_side_ = 0;
  RouteVector candidates_;
  RouteVector path_;
  RouteVector above_;
  RouteVector below_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_ROUTE_H_
