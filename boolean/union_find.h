#ifndef ZORU_BOOLEAN_UNION_FIND_H_
#define ZORU_BOOLEAN_UNION_FIND_H_

#include <cstdint>
#include <vector>

#include "core/allocator.h"

namespace zoru2 {

// Where a shape sits inside the one or two ShapeSets handed to the grouping
// scan: type 0 polygons of the first set, 1 boxes of the first, 2 polygons of
// the second, 3 boxes of the second; index is the position in that vector.
struct ShapeIndex {
  uint32_t type = 0;
  uint32_t index = 0;
};

// The global numbers of one layer's shapes: inside polygons [polygon_begin,
// polygon_split), crossing polygons [polygon_split, polygon_end), inside boxes
// [box_begin, box_split), crossing boxes [box_split, box_end).
struct LayerRange {
  uint32_t polygon_begin = 0;
  uint32_t polygon_split = 0;
  uint32_t polygon_end = 0;
  uint32_t box_begin = 0;
  uint32_t box_split = 0;
  uint32_t box_end = 0;
};

using LayerRangeIndex = std::vector<LayerRange, Allocator<LayerRange>>;

// The global number of a shape given by its place in the grouping's sets:
// the first set maps through record 0, the second through record 1.
inline uint32_t GlobalNumber(const LayerRangeIndex& ranges, const ShapeIndex& s) {
  switch (s.type) {
    case 0:
      return ranges[0].polygon_begin + s.index;
    case 1:
      return ranges[0].box_begin + s.index;
    case 2:
      return ranges[1].polygon_begin + s.index;
    default:
      return ranges[1].box_begin + s.index;
  }
}

// Disjoint sets over 0..n-1 with union by size and full path compression.
// Not thread-safe; one per block.
class UnionFind {
 public:
  UnionFind() = default;
  explicit UnionFind(uint32_t n) { Reset(n); }

  // Every element becomes its own group of size 1.
  void Reset(uint32_t n) {
    parent_.resize(n);
    size_.assign(n, 1);
    for (uint32_t i = 0; i < n; ++i) parent_[i] = i;
  }

  uint32_t Find(uint32_t i) {
    uint32_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) {
      const uint32_t next = parent_[i];
      parent_[i] = root;
      i = next;
    }
    return root;
  }

  // On equal sizes a's root goes under b's root.
  void Unite(uint32_t a, uint32_t b) {
    const uint32_t ra = Find(a);
    const uint32_t rb = Find(b);
    if (ra == rb) return;
    if (size_[rb] < size_[ra]) {
      parent_[rb] = ra;
      size_[ra] += size_[rb];
    } else {
      parent_[ra] = rb;
      size_[rb] += size_[ra];
    }
  }
  void Unite(const ShapeIndex& a, const ShapeIndex& b, const LayerRangeIndex& ranges) {
    Unite(GlobalNumber(ranges, a), GlobalNumber(ranges, b));
  }

  // Size of the group whose root is r (meaningful for roots only).
  uint32_t Size(uint32_t r) const { return size_[r]; }
  uint32_t Count() const { return static_cast<uint32_t>(parent_.size()); }

 private:
  std::vector<uint32_t, Allocator<uint32_t>> parent_;
  std::vector<uint32_t, Allocator<uint32_t>> size_;
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_UNION_FIND_H_
