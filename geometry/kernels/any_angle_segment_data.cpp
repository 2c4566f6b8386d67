#include "geometry/kernels/any_angle_segment_data.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/vector_reserve.h"
#include "geometry/kernels/any_angle_boolean_scan.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_snap_table.h"
#include "geometry/kernels/compressed_ring_iterator.h"
#include "geometry/kernels/event_sort.h"
#include "geometry/kernels/ring_simple.h"
#include "model/polygon.h"

namespace zoru2 {

template <typename T>
void MonotoneChain<T>::UpdateYRange() {
  ymin = std::numeric_limits<T>::max();
  ymax = std::numeric_limits<T>::min();
  for (const Point<T>& p : points) {
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
}

using any_angle_detail::TwiceSignedArea;

// Cuts the ring into maximal x-monotone runs, starting at its least vertex in
// (x, y) order. A run walked toward decreasing points is stored reversed with
// weight -1 (+1 for one walked forward), all signs flipped for a clockwise
// ring: so the walk of a counter-clockwise ring goes along its lower side
// first (region above, +1) and back along its upper side (-1), and a
// clockwise ring gives the same chains. Neighbouring runs share their end
// vertex; repeated vertices are skipped.
template <typename T>
template <typename VertexAt>
void AnyAngleSegmentData<T>::AddRingWalk(uint64_t count, VertexAt vertex, bool clockwise) {
  dirty = true;
  if (count == 0) return;
  uint64_t start = 0;
  Point<T> least = vertex(0);
  for (uint64_t i = 1; i < count; ++i) {
    const Point<T> p = vertex(i);
    if (p < least) {
      least = p;
      start = i;
    }
  }
  const size_t first_chain = chains.size();
  const int sign = clockwise ? -1 : 1;
  int direction = 0;
  const auto close_chain = [&](Chain& chain) {
    if (direction < 0) std::reverse(chain.points.begin(), chain.points.end());
    chain.weight = direction * sign;
    chain.UpdateYRange();
  };
  chains.emplace_back();
  chains.back().points.push_back(least);
  for (uint64_t k = 1; k <= count; ++k) {
    const Point<T> p = vertex((start + k) % count);
    Chain* chain = &chains.back();
    const Point<T> last = chain->points.back();
    if (p == last) continue;
    const int step = last < p ? 1 : -1;
    if (direction != 0 && step != direction) {
      close_chain(*chain);
      chains.emplace_back();
      chain = &chains.back();
      chain->points.push_back(last);
      direction = 0;
    }
    direction = step;
    chain->points.push_back(p);
  }
  if (chains.back().points.size() < 2) {
    chains.resize(first_chain);  // every vertex equal: nothing to add
    return;
  }
  close_chain(chains.back());
}

// A ring crossing or touching itself goes in as its non-zero region: the
// ring and its reverse, united as two operands, so where it winds -1 is
// covered as where it winds +1. One scan of the ring alone, for such rings
// only; the chains of the result are boundary chains counted weight. The
// reverse has the ring's chains with their weights negated, so it is not
// stored: ProcessWithReverse lets every chain stand for both.
template <typename T>
template <typename VertexAt>
void AnyAngleSegmentData<T>::AddNonZeroWalk(uint64_t count, VertexAt vertex, int weight) {
  dirty = true;
  AnyAngleSegmentData drawn;
  drawn.AddRingWalk(count, vertex, true);
  if (drawn.chains.empty()) return;
  drawn.ProcessWithReverse();
  ReserveForAppend(chains, drawn.chains.size());
  for (Chain& chain : drawn.chains) {
    chain.operand = 0;
    chain.weight *= weight;
    chain.UpdateYRange();
    chains.push_back(std::move(chain));
  }
}

template <typename T>
void AnyAngleSegmentData<T>::AddRing(const Point<T>* points, size_t count) {
  const auto at = [points](uint64_t i) { return points[i]; };
  // Three points or fewer cannot cross; fewer distinct ones cancel anyway.
  if (count > 3 && !RingIsSimple(points, count)) {
    AddNonZeroWalk(count, at, 1);
    return;
  }
  AddRingWalk(count, at, TwiceSignedArea(count, at) < 0);
}

template <typename T>
void AnyAngleSegmentData<T>::AddOrientedRing(const Point<T>* points, size_t count) {
  AddRingWalk(
      count, [points](uint64_t i) { return points[i]; }, true);
}

template <typename T>
void AnyAngleSegmentData<T>::AddNonZeroRing(const Point<T>* points, size_t count, int weight) {
  AddNonZeroWalk(
      count, [points](uint64_t i) { return points[i]; }, weight);
}

template <typename T>
template <int K>
void AnyAngleSegmentData<T>::AddCompressedPolygon(const Polygon<int>& polygon) {
  const uint64_t count = uint64_t{polygon.count()} * 2;
  const Point<int>* stored = polygon.points();
  const uint32_t stored_count = polygon.count();
  const auto at = [stored, stored_count](uint64_t i) {
    return Point<T>(*CompressedRingIterator<K>(stored, stored_count, i));
  };
  if (!RingIsSimple(polygon)) {
    AddNonZeroWalk(count, at, 1);
    return;
  }
  AddRingWalk(count, at, TwiceSignedArea(count, at) < 0);
}

template <typename T>
void AnyAngleSegmentData<T>::AddPolygon(const Polygon<int>& polygon) {
  switch (polygon.CompressType()) {
    case 1:
      AddCompressedPolygon<1>(polygon);
      return;
    case 2:
      AddCompressedPolygon<2>(polygon);
      return;
    default:
      break;
  }
  const Point<int>* points = polygon.points();
  const auto at = [points](uint64_t i) { return Point<T>(points[i]); };
  if (polygon.count() > 3 && !RingIsSimple(points, polygon.count())) {
    AddNonZeroWalk(polygon.count(), at, 1);
    return;
  }
  AddRingWalk(polygon.count(), at, TwiceSignedArea(polygon.count(), at) < 0);
}

template <typename T>
void AnyAngleSegmentData<T>::AddBox(const Box<T>& box) {
  if (box.low == box.high) return;
  const Point<T> corners[4] = {box.low, Point<T>(box.low.x, box.high.y), box.high,
                               Point<T>(box.high.x, box.low.y)};
  AddRingWalk(
      4, [&corners](uint64_t i) { return corners[i]; }, true);
}

template <typename T>
bool AnyAngleSegmentData<T>::ChainLessForMerge(const Chain& a, const Chain& b) {
  if (a.front().x != b.front().x) return a.front().x < b.front().x;
  if (a.ymin != b.ymin) return a.ymin < b.ymin;
  if (a.points.size() != b.points.size()) return a.points.size() < b.points.size();
  if (a.front().y != b.front().y) return a.front().y < b.front().y;
  for (size_t i = 1; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x) return a.points[i].x < b.points[i].x;
    if (a.points[i].y != b.points[i].y) return a.points[i].y < b.points[i].y;
  }
  if (a.operand != b.operand) return a.operand < b.operand;
  return a.weight < b.weight;
}

namespace {

// The scan order of two chains by their first segments a0 -> a1 and b0 -> b1:
// by start point, then non-vertical before vertical, then by slope.
template <typename T>
bool FirstSegmentLess(const Point<T>& a0, const Point<T>& a1, const Point<T>& b0,
                      const Point<T>& b1) {
  if (a0 != b0) return a0 < b0;
  const bool a_vertical = a1.x == a0.x;
  const bool b_vertical = b1.x == b0.x;
  if (a_vertical || b_vertical) return !a_vertical;
  // Both first segments run toward +x, so the cross products compare slopes.
  using any_angle_detail::Diff;
  const Int128 lhs = static_cast<Int128>(Diff(a1.y, a0.y)) * Diff(b1.x, b0.x);
  const Int128 rhs = static_cast<Int128>(Diff(b1.y, b0.y)) * Diff(a1.x, a0.x);
  return lhs < rhs;
}

}  // namespace

template <typename T>
bool AnyAngleSegmentData<T>::ChainLessForScan(const Chain& a, const Chain& b) {
  if (a.front() != b.front()) return a.front() < b.front();
  return FirstSegmentLess(a.front(), a.points[1], b.front(), b.points[1]);
}

// After the merge sort identical chains (same points, same operand) are
// neighbours; each run collapses into one chain carrying the summed weight,
// and runs that sum to 0 disappear. Chains are moved, never copied.
template <typename T>
void AnyAngleSegmentData<T>::MergeIdenticalChains() {
  size_t write = 0;
  size_t i = 0;
  const size_t n = chains.size();
  while (i < n) {
    size_t j = i + 1;
    int32_t sum = chains[i].weight;
    while (j < n && chains[j].operand == chains[i].operand &&
           chains[j].points == chains[i].points) {
      sum += chains[j].weight;
      ++j;
    }
    if (sum != 0) {
      if (write != i) chains[write] = std::move(chains[i]);
      chains[write].weight = sum;
      ++write;
    }
    i = j;
  }
  chains.erase(chains.begin() + static_cast<std::ptrdiff_t>(write), chains.end());
}

namespace {

// Puts the chains in the order of the sorted keys (chain keys[k].index goes
// to place k), in place, cycle by cycle: no second array of chains.
template <typename Chains, typename Keys>
void MoveIntoOrder(Chains& chains, Keys& keys) {
  for (size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].index == start) continue;
    auto held = std::move(chains[start]);
    size_t k = start;
    while (true) {
      const size_t from = keys[k].index;
      keys[k].index = k;
      if (from == start) {
        chains[k] = std::move(held);
        break;
      }
      chains[k] = std::move(chains[from]);
      k = from;
    }
  }
}

// Sorts by `less` each run of neighbours that `same` finds equal: the
// second stage of a sort whose first stage ordered the keys by a coarser key.
template <typename Key, typename Same, typename Less>
void SortEqualRuns(std::vector<Key>& keys, Same same, Less less) {
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && same(keys[j], keys[i])) ++j;
    if (j - i > 1) std::sort(keys.begin() + i, keys.begin() + j, less);
    i = j;
  }
}

// The scan order of ChainLessForScan on copies of what it reads: the first
// two points of each chain, side by side in one array. The keys compare
// exactly as their chains do, so sorting them orders the chains without
// chasing every chain's points or moving the chains at each step.
template <typename T>
void SortChainsForScan(typename AnyAngleSegmentData<T>::ChainVector& chains) {
  struct Key {
    Point<T> first;
    Point<T> second;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    const auto& points = chains[i].points;
    // (A chain of one point, which the split never leaves, is read only
    // by its start.)
    keys.push_back({points[0], points.size() > 1 ? points[1] : points[0], i});
  }
  // By start point first (a radix sort on 32-bit points), then each run of
  // chains that start at one point by its first segment: the slopes, which
  // cost 128-bit products, are compared only within those short runs.
  SortByXY(keys.data(), keys.size(), [](const Key& k) { return k.first; });
  const auto less = [](const Key& a, const Key& b) {
    return FirstSegmentLess(a.first, a.second, b.first, b.second);
  };
  SortEqualRuns(keys, [](const Key& a, const Key& b) { return a.first == b.first; }, less);
  MoveIntoOrder(chains, keys);
}

// The merge order of ChainLessForMerge the same way: what it reads first
// is copied into the keys, and only keys equal in all of that look at their
// chains (which stay in place while the keys are sorted).
template <typename T>
void SortChainsForMerge(typename AnyAngleSegmentData<T>::ChainVector& chains) {
  struct Key {
    T x;
    T ymin;
    T y;
    size_t size;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    const auto& c = chains[i];
    keys.push_back({c.front().x, c.ymin, c.front().y, c.points.size(), i});
  }
  // By (x, ymin) first, in a radix sort on 32-bit values, then each run
  // equal in both by the rest. The order is total up to chains equal in
  // everything, whose order makes no difference.
  SortByXY(keys.data(), keys.size(), [](const Key& k) { return Point<T>(k.x, k.ymin); });
  const auto less = [&chains](const Key& a, const Key& b) {
    if (a.size != b.size) return a.size < b.size;
    if (a.y != b.y) return a.y < b.y;
    return AnyAngleSegmentData<T>::ChainLessForMerge(chains[a.index], chains[b.index]);
  };
  SortEqualRuns(
      keys, [](const Key& a, const Key& b) { return a.x == b.x && a.ymin == b.ymin; }, less);
  MoveIntoOrder(chains, keys);
}

}  // namespace

template <typename T>
void AnyAngleSegmentData<T>::Process(BooleanType type) {
  ProcessChains(type, false);
}

// Process(kBooleanUnion) of the chains (operand 0) together with a copy of
// them reversed as operand 1, with the same result, chain for chain. Sorted
// for merging, a chain and its copy are neighbours and merge alike; the snap
// search and the split treat each chain as the pair (see FindSnapPoints and
// SplitAtSnapPoints); the copy's pieces equal the chain's, so the scan, which
// sums the weights of identical chains into one entry, sees the pair as one
// chain carrying both weights.
template <typename T>
void AnyAngleSegmentData<T>::ProcessWithReverse() {
  ProcessChains(kBooleanUnion, true);
}

namespace {

// The 32-bit instance runs the same steps as the 64-bit one and rounds to
// the same points, on half the memory: chains, snap entries and keys are
// half as large, and the sorts take the radix path. Its sums, differences
// and doubled coordinates stay inside 32 bits for coordinates within 2^30
// of the origin, so sets that lie there (all real layouts) go through it.
constexpr int64_t kNarrowBound = int64_t{1} << 30;
// Below this many points the copies cost more than the smaller memory
// saves (the sizing rounds ring after ring on small 64-bit sets).
constexpr size_t kNarrowMinPoints = 4096;

template <typename T>
bool FitsNarrow(T v) {
  return -kNarrowBound <= static_cast<int64_t>(v) && static_cast<int64_t>(v) < kNarrowBound;
}

// Moves the chains into the other instance's form, freeing each chain's
// points as it goes. The y range of a chain that has none yet (the limits
// of its type) is carried over as the limits of the other.
template <typename To, typename From>
void MoveChainsTo(typename AnyAngleSegmentData<From>::ChainVector& from,
                  typename AnyAngleSegmentData<To>::ChainVector& to) {
  const auto y_limit = [](From y) {
    if (y == std::numeric_limits<From>::max()) return std::numeric_limits<To>::max();
    if (y == std::numeric_limits<From>::min()) return std::numeric_limits<To>::min();
    return static_cast<To>(y);
  };
  to.clear();
  to.reserve(from.size());
  for (MonotoneChain<From>& chain : from) {
    MonotoneChain<To>& moved = to.emplace_back();
    moved.points.reserve(chain.points.size());
    for (const Point<From>& p : chain.points) {
      moved.points.emplace_back(static_cast<To>(p.x), static_cast<To>(p.y));
    }
    moved.operand = chain.operand;
    moved.weight = chain.weight;
    moved.ymin = y_limit(chain.ymin);
    moved.ymax = y_limit(chain.ymax);
    chain.points = {};
  }
  from.clear();
}

}  // namespace

template <typename T>
bool AnyAngleSegmentData<T>::ProcessChainsNarrowed(BooleanType type, bool twinned) {
  if constexpr (std::is_same_v<T, int>) {
    return false;
  } else {
    size_t points = 0;
    for (const Chain& chain : chains) points += chain.points.size();
    if (points < kNarrowMinPoints) return false;
    for (const Chain& chain : chains) {
      // (A y range not set yet holds the type's limits, and sends the set
      // the 64-bit way.)
      if (!FitsNarrow(chain.ymin) || !FitsNarrow(chain.ymax)) return false;
      for (const Point<T>& p : chain.points) {
        if (!FitsNarrow(p.x) || !FitsNarrow(p.y)) return false;
      }
    }
    AnyAngleSegmentData<int> narrow;
    narrow.dirty = dirty;
    narrow.stable_rounding = stable_rounding;
    MoveChainsTo<int, T>(chains, narrow.chains);
    narrow.ProcessChains(type, twinned);
    MoveChainsTo<T, int>(narrow.chains, chains);
    dirty = narrow.dirty;
    return true;
  }
}

template <typename T>
void AnyAngleSegmentData<T>::ProcessChains(BooleanType type, bool twinned) {
  if (chains.empty()) return;
  if (ProcessChainsNarrowed(type, twinned)) return;
  SortChainsForMerge<T>(chains);
  MergeIdenticalChains();
  if (chains.empty()) return;
  {
    FlatSnapTable<T> table;
    FindSnapEntries(table, twinned);
    SplitAtSnapEntries(table, twinned);
  }
  SortChainsForScan<T>(chains);
  AnyAngleBooleanScan<T> scan;
  scan.Run(type, *this);
  dirty = false;
}

template <typename T>
void AnyAngleSegmentData<T>::Boolean(AnyAngleSegmentData& a, AnyAngleSegmentData& b,
                                     BooleanType type) {
  if (&a == this && &b == this) {
    if (type == kBooleanUnion || type == kBooleanIntersection) {
      Process(kBooleanUnion);
    } else {
      chains.clear();
      dirty = false;
    }
    return;
  }
  if (&a == &b) {
    // One outside set as both operands: a copy serves as the second.
    AnyAngleSegmentData copy;
    copy.chains = a.chains;
    Boolean(a, copy, type);
    return;
  }
  for (Chain& chain : b.chains) chain.operand = 1;
  const auto take = [this](AnyAngleSegmentData& from) {
    ReserveForAppend(chains, from.chains.size());
    for (Chain& chain : from.chains) chains.push_back(std::move(chain));
    from.chains.clear();
    dirty = true;
  };
  if (&a != this) take(a);
  if (&b != this) take(b);
  Process(type);
}

template <typename T>
void AnyAngleSegmentData<T>::GetRings(AnyAngleRings<T>& rings) {
  if (chains.empty()) return;
  if (dirty) {
    dirty = false;
    Process(kBooleanUnion);
  }
  AnyAngleRingBuilder<T> builder;
  builder.Build(*this, rings);
}

template <typename T>
void AnyAngleSegmentData<T>::GetRingsWithin(const Point<T>& low, const Point<T>& high,
                                            AnyAngleRings<T>& rings,
                                            std::vector<std::pair<size_t, AnyAngleRing<T>>>& apart) {
  if (chains.empty()) return;
  if (dirty) {
    dirty = false;
    Process(kBooleanUnion);
  }
  AnyAngleRingBuilder<T> builder;
  builder.BuildWithin(*this, low, high, rings, apart);
}

template <typename T>
std::vector<YRangeRecord<T>> AnyAngleSegmentData<T>::YRangeProfile() const {
  std::vector<std::pair<T, int>> events;
  events.reserve(chains.size() * 2);
  for (const Chain& chain : chains) {
    events.emplace_back(chain.ymin, 1);
    events.emplace_back(chain.ymax, -1);
  }
  std::sort(events.begin(), events.end());  // -1 before +1 at equal y
  std::vector<YRangeRecord<T>> records;
  if (events.empty()) return records;
  records.push_back({events.front().first, 0, 0});
  for (const auto& [y, step] : events) {
    if (y != records.back().y) records.push_back({y, records.back().active, records.back().ended});
    if (step > 0) {
      ++records.back().active;
    } else {
      --records.back().active;
      ++records.back().ended;
    }
  }
  return records;
}

#define ZORU_INSTANTIATE_ANY_ANGLE_DATA(T)                                                  \
  template struct MonotoneChain<T>;                                                         \
  template void AnyAngleSegmentData<T>::AddPolygon(const Polygon<int>&);                    \
  template void AnyAngleSegmentData<T>::AddCompressedPolygon<1>(const Polygon<int>&);       \
  template void AnyAngleSegmentData<T>::AddCompressedPolygon<2>(const Polygon<int>&);       \
  template void AnyAngleSegmentData<T>::AddRing(const Point<T>*, size_t);                   \
  template void AnyAngleSegmentData<T>::AddOrientedRing(const Point<T>*, size_t);           \
  template void AnyAngleSegmentData<T>::AddNonZeroRing(const Point<T>*, size_t, int);       \
  template void AnyAngleSegmentData<T>::AddBox(const Box<T>&);                              \
  template bool AnyAngleSegmentData<T>::ChainLessForMerge(const Chain&, const Chain&);      \
  template bool AnyAngleSegmentData<T>::ChainLessForScan(const Chain&, const Chain&);       \
  template void AnyAngleSegmentData<T>::Process(BooleanType);                               \
  template void AnyAngleSegmentData<T>::Boolean(AnyAngleSegmentData&, AnyAngleSegmentData&, \
                                                BooleanType);                               \
  template void AnyAngleSegmentData<T>::GetRings(AnyAngleRings<T>&);                        \
  template void AnyAngleSegmentData<T>::GetRingsWithin(                                       \
      const Point<T>&, const Point<T>&, AnyAngleRings<T>&,                                   \
      std::vector<std::pair<size_t, AnyAngleRing<T>>>&);                                     \
  template std::vector<YRangeRecord<T>> AnyAngleSegmentData<T>::YRangeProfile() const;      \
  template void AnyAngleSegmentData<T>::AddRingWalk(uint64_t, PointArrayAt<T>, bool);

ZORU_INSTANTIATE_ANY_ANGLE_DATA(int)
ZORU_INSTANTIATE_ANY_ANGLE_DATA(long)

#undef ZORU_INSTANTIATE_ANY_ANGLE_DATA

}  // namespace zoru2
