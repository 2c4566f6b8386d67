/*
 * Sweeps monotone chains from left to right, keeping the chains that cross the sweep line in a set
 * ordered by AnyAngleChainLess, which reads the sweep x and side through pointers to x_ and side_.
 * Before each new start x, the chains ending at or before it are removed. The chains starting at
 * each point are then merged where their first segments coincide, and their winding deltas are
 * summed upward from the chain just below. Where the operation's inside predicate flips across a
 * chain, that chain becomes boundary, and the chains are finally replaced by copies of those
 * boundary chains.
 */
#include "geometry/kernels/any_angle_boolean_scan.h"

#include <algorithm>
#include <iterator>

namespace zoru2 {

template <typename T>
bool AnyAngleChainLess<T>::Less(const MonotoneChain<T>& a, const MonotoneChain<T>& b) const {
  // Chains whose y ranges do not overlap are ordered without locating their segments at x.
  if (a.ymax < b.ymin) return true;
  if (b.ymax < a.ymin) return false;
  const size_t ka = SegmentIndexAt(a, *x);
  const size_t kb = SegmentIndexAt(b, *x);
  const Point<T>& a0 = a.points[ka];
  const Point<T>& a1 = a.points[ka + 1];
  const Point<T>& b0 = b.points[kb];
  const Point<T>& b1 = b.points[kb + 1];
  const bool a_vertical = a0.x == a1.x;
  const bool b_vertical = b0.x == b1.x;
  // Just left of x, two vertical segments that meet end to end are unordered both ways, so the set
  // treats them as equivalent.
  if (*side == 1 && a_vertical && b_vertical && (b1.y == a0.y || b0.y == a1.y)) return false;
  const T a_lo = std::min(a0.y, a1.y), a_hi = std::max(a0.y, a1.y);
  const T b_lo = std::min(b0.y, b1.y), b_hi = std::max(b0.y, b1.y);
  if (a_hi < b_lo) return true;
  if (b_hi < a_lo) return false;
  const bool a_end_at_x = a0.x == *x || a1.x == *x;
  const bool b_end_at_x = b0.x == *x || b1.x == *x;
  // Both segments end at x, so they are ordered by their y there and then by slope, because chains
  // that meet at a point swap order across it.
  if (a_end_at_x && b_end_at_x) {
    const T ya = a0.x == *x ? a0.y : a1.y;
    const T yb = b0.x == *x ? b0.y : b1.y;
    if (ya != yb) return ya < yb;
    if (a0 == b0 && a1 == b1) return false;
    if (a_vertical) return *side != 0;
    if (b_vertical) return *side == 0;
    using any_angle_detail::Diff;
    // Take a with dy 1, dx 1 and b with dy 2, dx 1: lhs 1 < rhs 2, so on side 0 a is below b,
    // since the flatter segment rises less right of the point, and on side 1 the result flips to
    // false.
    const Int128 lhs = static_cast<Int128>(Diff(a1.y, a0.y)) * Diff(b1.x, b0.x);
    const Int128 rhs = static_cast<Int128>(Diff(b1.y, b0.y)) * Diff(a1.x, a0.x);
    if (lhs == rhs) return false;  // collinear: not ordered
    return (lhs < rhs) != (*side != 0);
  }
  // Otherwise a is below when both its ends lie right of (below) b's line; when they differ, the
  // side of b's start against a decides.
  const int r0 = ComparePointWithSegment(a0, b0, b1);
  const int r1 = ComparePointWithSegment(a1, b0, b1);
  if (r0 == r1) return r0 == -1;
  return ComparePointWithSegment(b0, a0, a1) == 1;
}

template <typename T>
void AnyAngleBooleanScan<T>::Run(BooleanType type, AnyAngleSegmentData<T>& data) {
  switch (type) {
    case 0:
      ScanOr(data);
      break;
    case 1:
      ScanAnd(data);
      break;
    case 2:
      ScanSub(data);
      break;
    default:
      ScanXor(data);
      break;
  }
}

template <typename T>
void AnyAngleBooleanScan<T>::ScanOr(AnyAngleSegmentData<T>& data) {
  // The predicates take the winding counts of the first and second input; a count above zero means
  // inside that input.
  Scan(data, [](int32_t a, int32_t b) { return a > 0 || b > 0; });
}
template <typename T>
void AnyAngleBooleanScan<T>::ScanAnd(AnyAngleSegmentData<T>& data) {
  Scan(data, [](int32_t a, int32_t b) { return a > 0 && b > 0; });
}
template <typename T>
void AnyAngleBooleanScan<T>::ScanSub(AnyAngleSegmentData<T>& data) {
  Scan(data, [](int32_t a, int32_t b) { return a > 0 && b <= 0; });
}
template <typename T>
void AnyAngleBooleanScan<T>::ScanXor(AnyAngleSegmentData<T>& data) {
  Scan(data, [](int32_t a, int32_t b) { return (a > 0) != (b > 0); });
}

// Removes the active chains whose last point lies at or before the stop.
// Chains are removed in batches per end x, so the set order is only judged
// while it is consistent (a batch still in the set ends at the current x).
template <typename T>
void AnyAngleBooleanScan<T>::RemoveEndedChains(T stop) {
  using Probe = typename AnyAngleChainLess<T>::PointProbe;
  // The comparator reads side_ through a pointer, so it is set before any lookup: removal orders
  // chains as they lie just left of x.
  side_ = 1;
  std::vector<typename decltype(active_)::iterator> collected;
  auto end_it = ends_.begin();
  bool have_x = false;
  T batch_x = 0;
  for (; end_it != ends_.end() && end_it->x <= stop; ++end_it) {
    x_ = end_it->x;
    if (have_x && batch_x != x_) {
      for (auto it : collected) active_.erase(it);
      collected.clear();
    }
    have_x = true;
    batch_x = x_;
    // Only the consecutive run of chains ending exactly at this point, starting at the first chain
    // not below it, is collected.
    for (auto it = active_.lower_bound(Probe{*end_it});
         it != active_.end() && (*it)->back() == *end_it; ++it) {
      collected.push_back(it);
    }
  }
  // The processed ends are dropped, so ends_ keeps only points beyond stop.
  ends_.erase(ends_.begin(), end_it);
  for (auto it : collected) active_.erase(it);
}

template <typename T>
template <typename Inside>
void AnyAngleBooleanScan<T>::Scan(AnyAngleSegmentData<T>& data, Inside inside) {
  using Probe = typename AnyAngleChainLess<T>::PointProbe;
  struct Entry {
    size_t index;
    int32_t a;
    int32_t b;
  };
  struct Boundary {
    size_t index;
    int32_t weight;
  };
  auto& chains = data.chains;
  std::vector<Boundary> boundary;
  std::vector<Entry> entries;
  size_t next = 0;
  const size_t n = chains.size();
  while (next < n) {
    const T stop = chains[next].front().x;
    // Chains ending at or before the new x go first, so one that ends where another starts is out
    // before the insert.
    RemoveEndedChains(stop);
    x_ = stop;
    while (next < n && chains[next].front().x == stop) {
      const Point<T> start = chains[next].front();
      entries.clear();
      // Chains sharing a start point and a second point overlap on their first segment, and their
      // deltas are summed into one entry; this only merges chains stored next to each other.
      for (; next < n && chains[next].front() == start; ++next) {
        Chain& chain = chains[next];
        if (!entries.empty()) {
          Entry& last = entries.back();
          if (chains[last.index].points[1] == chain.points[1]) {
            last.a += chain.operand;
            last.b += chain.weight;
            continue;
          }
        }
        entries.push_back({next, chain.operand, chain.weight});
      }
      side_ = 1;
      // The chain just below the start point holds, in operand and weight, the counts just above
      // it, which are the counts below the new chains; with none below, both are 0.
      const auto above = active_.lower_bound(Probe{start});
      int32_t a = 0, b = 0;
      if (above != active_.begin()) {
        const Chain* below = *std::prev(above);
        a = below->operand;
        b = below->weight;
      }
      for (Entry& entry : entries) {
        const bool inside_below = inside(a, b);
        a += entry.a;
        b += entry.b;
        entry.a = a;
        entry.b = b;
        const bool inside_above = inside(a, b);
        // For union, counts below of (0,0) and an entry adding (1,0) give (1,0): inside goes from
        // false to true, so the chain is boundary with weight +1.
        if (inside_below != inside_above) boundary.push_back({entry.index, inside_above ? 1 : -1});
      }
      // Insertion orders the chains as they lie just right of x; a single vertical chain ends at x
      // and never enters the set.
      side_ = 0;
      for (const Entry& entry : entries) {
        Chain& chain = chains[entry.index];
        if (chain.IsSingleVertical()) continue;
        chain.operand = entry.a;
        chain.weight = entry.b;
        // A chain equivalent to one already active (an overlap the split
        // left behind) stays out, so every active chain has its end point.
        if (*active_.insert(above, &chain) == &chain) ends_.insert(chain.back());
      }
      side_ = 1;
    }
  }
  // Both sets are emptied so the scanner can run again; active_ holds pointers into chains, which
  // the swap below replaces.
  active_.clear();
  ends_.clear();
  // The boundary's points are copied, not moved: the pieces the split made
  // lie wherever they were made, and the ring build, which reads the
  // boundary in this order, runs a quarter faster on points laid out in it.
  typename AnyAngleSegmentData<T>::ChainVector out;
  out.reserve(boundary.size());
  for (const Boundary& edge : boundary) {
    Chain& kept = out.emplace_back(chains[edge.index]);
    // A kept chain carries only the side the result lies on, in weight.
    kept.operand = 0;
    kept.weight = edge.weight;
  }
  chains.swap(out);
}

// Explicit instantiations for the int and long coordinate types.
template struct AnyAngleChainLess<int>;
template struct AnyAngleChainLess<long>;
template class AnyAngleBooleanScan<int>;
template class AnyAngleBooleanScan<long>;

}  // namespace zoru2
