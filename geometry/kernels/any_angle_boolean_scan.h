#ifndef ZORU_GEOMETRY_KERNELS_ANY_ANGLE_BOOLEAN_SCAN_H_
#define ZORU_GEOMETRY_KERNELS_ANY_ANGLE_BOOLEAN_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {

// Index k of the chain's segment (points[k], points[k + 1]) at x: the first
// segment whose x range holds x, moved on over the vertical segments that
// continue at x. x must lie within the chain's x range.
template <typename T>
size_t SegmentIndexAt(const MonotoneChain<T>& chain, T x) {
  const auto& p = chain.points;
  size_t lo = 1, hi = p.size() - 1;
  while (lo < hi) {  // first j >= 1 with p[j].x >= x
    const size_t mid = (lo + hi) / 2;
    if (p[mid].x < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  size_t j = lo;
  if (p[j].x == x) {
    while (j + 1 < p.size() && p[j + 1].x == x) ++j;
  }
  return j - 1;
}

// The chain passes below the point (x, t) at the sweep x: judged on its
// segment at x, exactly where the segment ends at x, in doubles (1e-9
// tolerance) where x falls inside it.
template <typename T>
bool ChainBelowPoint(const MonotoneChain<T>& chain, T x, T t) {
  const size_t k = SegmentIndexAt(chain, x);
  const Point<T>& s0 = chain.points[k];
  const Point<T>& s1 = chain.points[k + 1];
  if (std::max(s0.y, s1.y) < t) return true;
  if (std::min(s0.y, s1.y) >= t) return false;
  if (s1.x == x) return s1.y < t;
  if (s0.x == x) return s0.y < t;
  return SegmentYAt(s0, s1, static_cast<double>(x)) < static_cast<double>(t) - 1e-9;
}

// Order of chains along the sweep line at *x: true when a lies below b. With
// *side 1 the chains are ordered as they lie just left of x (used while
// chains ending at x are located and removed), with 0 just right of it
// (while chains starting at x are inserted). Exact integer arithmetic only.
//
// Also usable with a PointProbe: (chain, probe) is "chain passes below the
// probe's point", so lower_bound finds the first chain not below a point.
template <typename T>
struct AnyAngleChainLess {
  struct PointProbe {
    Point<T> point;
  };
  using is_transparent = void;

  const T* x = nullptr;
  const int32_t* side = nullptr;

  bool operator()(const MonotoneChain<T>* a, const MonotoneChain<T>* b) const {
    return Less(*a, *b);
  }
  bool operator()(const MonotoneChain<T>* a, const PointProbe& p) const {
    return ChainBelowPoint(*a, *x, p.point.y);
  }
  bool operator()(const PointProbe& p, const MonotoneChain<T>* a) const {
    return !ChainBelowPoint(*a, *x, p.point.y);
  }
  bool Less(const MonotoneChain<T>& a, const MonotoneChain<T>& b) const;
};

// One sweep that keeps the chains bounding the result of a boolean
// operation. Input: chains that meet only at end points, in scan order, with
// operand / weight holding the winding weights of the first / second input.
// Output (replacing the chains): the boundary, operand 0, weight +1 where the
// result lies above, -1 where below, still in scan order.
template <typename T>
class AnyAngleBooleanScan {
 public:
  using Chain = MonotoneChain<T>;

  AnyAngleBooleanScan() = default;
  AnyAngleBooleanScan(const AnyAngleBooleanScan&) = delete;
  AnyAngleBooleanScan& operator=(const AnyAngleBooleanScan&) = delete;

  // 0 ScanOr, 1 ScanAnd, 2 ScanSub, any other value ScanXor.
  void Run(BooleanType type, AnyAngleSegmentData<T>& data);
  void ScanOr(AnyAngleSegmentData<T>& data);
  void ScanAnd(AnyAngleSegmentData<T>& data);
  void ScanSub(AnyAngleSegmentData<T>& data);
  void ScanXor(AnyAngleSegmentData<T>& data);

 private:
  template <typename Inside>
  void Scan(AnyAngleSegmentData<T>& data, Inside inside);
  void RemoveEndedChains(T stop);

  T x_ = 0;
  int32_t side_ = 1;
  std::set<Chain*, AnyAngleChainLess<T>, Allocator<Chain*>> active_{
      AnyAngleChainLess<T>{&x_, &side_}};
  std::set<Point<T>, std::less<Point<T>>, Allocator<Point<T>>> ends_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_ANY_ANGLE_BOOLEAN_SCAN_H_
