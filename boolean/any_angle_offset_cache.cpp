#include "boolean/any_angle_offset_cache.h"

#include <algorithm>

#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

namespace zoru2 {

namespace {

uint64_t RingHash(const std::vector<Point<int>>& ring, bool is_hole) {
  uint64_t h = 1469598103934665603ull ^ (is_hole ? 1 : 0);
  for (const Point<int>& p : ring) {
    h = (h ^ static_cast<uint32_t>(p.x)) * 1099511628211ull;
    h = (h ^ static_cast<uint32_t>(p.y)) * 1099511628211ull;
  }
  return h ^ ring.size();
}

}  // namespace

bool AnyAngleOffsetCache::Offset(const std::vector<Point<int>>& ring, bool is_hole,
                                 std::vector<std::vector<Point<int>>>& out) {
  const uint64_t key = RingHash(ring, is_hole);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto range = entries_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      const Entry& e = it->second;
      if (e.is_hole == is_hole && e.ring == ring) {
        out = e.result;
        return e.fits;
      }
    }
  }
  Entry e{ring, is_hole, false, {}};
  e.fits = OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount_, is_hole, e.result);
  out = e.result;
  const bool fits = e.fits;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.emplace(key, std::move(e));
  return fits;
}

bool ResizeWithCache(AnyAngleSegmentData<int>& set, int amount, const Box<int>& work,
                     ThreadPool* pool, AnyAngleOffsetCache& cache) {
  AnyAnglePolygons polygons;
  if (!set.chains.empty()) {
    if (set.dirty) {
      set.dirty = false;
      set.Process(kBooleanUnion);
    }
    if (!set.chains.empty()) {
      AnyAngleRingBuilder<int> builder;
      builder.BuildRings(set, polygons);
    }
    AnyAngleSegmentData<int>::ChainVector().swap(set.chains);
  }
  set.dirty = false;
  struct Job {
    const std::vector<Point<int>>* ring;
    bool is_hole;
  };
  std::vector<Job> jobs;
  size_t points = 0;
  for (const auto& polygon : polygons) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      jobs.push_back({&polygon[i], i != 0});
      points += polygon[i].size();
    }
  }
  std::vector<AnyAngleRingList> results(jobs.size());
  std::vector<uint8_t> fits(jobs.size(), 0);
  const auto offset = [&](size_t i) {
    const std::vector<Point<int>>& ring = *jobs[i].ring;
    const bool own = std::all_of(ring.begin(), ring.end(),
                                 [&work](const Point<int>& p) { return work.Contains(p); });
    fits[i] = (own ? OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount,
                                        jobs[i].is_hole, results[i])
                   : cache.Offset(ring, jobs[i].is_hole, results[i]))
                  ? 1
                  : 0;
  };
  // As in the plain sizing: below a few thousand points the helpers cost
  // more than they save, and the largest rings go first.
  constexpr size_t kHelpedPoints = 4096;
  if (pool != nullptr && pool->thread_count_ > 1 && points >= kHelpedPoints) {
    std::vector<uint32_t> order(jobs.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&jobs](uint32_t a, uint32_t b) {
      return jobs[a].ring->size() > jobs[b].ring->size();
    });
    RunClaimed(pool, order.size(), pool->thread_count_ - 1, [&](size_t k) { offset(order[k]); });
  } else {
    for (size_t i = 0; i < jobs.size(); ++i) {
      offset(i);
      if (fits[i] == 0) break;
    }
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (fits[i] == 0) {
      AnyAngleSegmentData<int>::ChainVector().swap(set.chains);
      set.dirty = false;
      return false;
    }
    for (const auto& ring : results[i]) {
      set.AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
    }
    set.dirty = true;
  }
  return true;
}

}  // namespace zoru2
