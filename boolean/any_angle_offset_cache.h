#ifndef ZORU_BOOLEAN_ANY_ANGLE_OFFSET_CACHE_H_
#define ZORU_BOOLEAN_ANY_ANGLE_OFFSET_CACHE_H_

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "model/box.h"
#include "model/point.h"

namespace zoru2 {

class ThreadPool;
template <typename T>
class AnyAngleSegmentData;

// The offset rings of one sizing, kept by the ring they came from.
//
// A block's sizing reads whole every polygon that crosses it (and the shapes
// near their sides), so a polygon spanning several blocks is merged and
// offset in each of them. The rings it ends in after the merge are often
// the same in every such block, and a ring's offset (the costliest step) is
// a pure function of the ring: each distinct ring is offset once and its
// result handed to every block that meets it again, which is what an offset
// of its own would give.
//
// Coordinates are database units. Safe from several threads: lookups and
// inserts take a lock, the offsets run outside it (two threads meeting a new
// ring at once both offset it; the first result is kept, and both are the
// same). Memory grows with the distinct rings handed to it (see
// ResizeWithCache: only those that reach beyond a block's working box); the
// cache lives for one sizing call.
class AnyAngleOffsetCache {
 public:
  explicit AnyAngleOffsetCache(int amount) : amount_(amount) {}

  // The offset of ring (the hole form for is_hole) into out, as
  // OffsetAnyAngleRing gives it; false when it leaves the 32-bit range.
  bool Offset(const std::vector<Point<int>>& ring, bool is_hole,
              std::vector<std::vector<Point<int>>>& out);

 private:
  struct Entry {
    std::vector<Point<int>> ring;
    bool is_hole;
    bool fits;
    std::vector<std::vector<Point<int>>> result;
  };
  int amount_;
  std::mutex mutex_;
  std::unordered_multimap<uint64_t, Entry> entries_;
};

// AnyAngleSegmentData<int>::Resize with the offsets of the rings that reach
// beyond the working box `work` taken from (and added to) cache; a ring
// within it is no other block's and is offset as usual, so the cache holds
// only what crosses block reaches. The set is merged when dirty, every ring
// offset on its own (on the pool's helpers from a few thousand points on)
// and the results added in ring order, so the set ends as Resize leaves it.
// False, with the set emptied, when an offset leaves the 32-bit range.
bool ResizeWithCache(AnyAngleSegmentData<int>& set, int amount, const Box<int>& work,
                     ThreadPool* pool, AnyAngleOffsetCache& cache);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_ANY_ANGLE_OFFSET_CACHE_H_
