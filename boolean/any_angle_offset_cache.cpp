/*
 * Shares ring offsets between the blocks of one sizing. Offset looks a ring up by hash under the
 * lock, matching the hole flag and the vertices among equal hashes, and on a miss offsets it
 * outside the lock and stores the result. ResizeWithCache sends rings wholly within the working
 * box straight to the offset and only the others through the cache.
 */
#include "boolean/any_angle_offset_cache.h"

#include <algorithm>

#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

namespace zoru2 {

namespace {

// A collision only lengthens the scan, since Offset compares the stored ring itself.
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
  // Computed without the lock, so other threads keep looking up meanwhile.
  Entry e{ring, is_hole, false, {}};
  e.fits = OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount_, is_hole, e.result);
  // out is filled before e is moved into the map.
  out = e.result;
  const bool fits = e.fits;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.emplace(key, std::move(e));
  return fits;
}

bool ResizeWithCache(AnyAngleSegmentData<int>& set, int amount, const Box<int>& work,
                     ThreadPool* pool, AnyAngleOffsetCache& cache) {
  // A ring within the working box is no other block's: offset as usual.
  return set.ResizeRings(pool, [&](const std::vector<Point<int>>& ring, bool is_hole,
                                   AnyAngleRingList& out) {
    const bool own = std::all_of(ring.begin(), ring.end(),
                                 [&work](const Point<int>& p) { return work.Contains(p); });
    return own ? OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount, is_hole, out)
               : cache.Offset(ring, is_hole, out);
  });
}

}  // namespace zoru2
