#ifndef ZORU_GEOMETRY_KERNELS_COMPRESSED_RING_ITERATOR_H_
#define ZORU_GEOMETRY_KERNELS_COMPRESSED_RING_ITERATOR_H_

#include <cstdint>
#include <iterator>

#include "model/point.h"

namespace zoru2 {

// Walks the full vertex ring of a Manhattan ring stored compressed: every
// stored point Pk is followed by the omitted corner between it and the next
// stored point (the last stored point pairs with the first).
//  - K = 1 (horizontal first): P0, (P1.x, P0.y), P1, (P2.x, P1.y), ...
//  - K = 2 (vertical first):   P0, (P0.x, P1.y), P1, (P1.x, P2.y), ...
// The iterator borrows the stored points; it yields 2 * count vertices.
// Compressed storage never holds fewer than two points; a ring of one stored
// point yields that point twice.
template <int K>
class CompressedRingIterator {
  static_assert(K == 1 || K == 2, "compress type 1 or 2");

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Point<int>;
  using difference_type = std::ptrdiff_t;
  using pointer = const Point<int>*;
  using reference = Point<int>;

  CompressedRingIterator() = default;
  // Vertex `index` (0 .. 2 * count) of the ring stored in points[0, count).
  CompressedRingIterator(const Point<int>* points, uint32_t count, uint64_t index)
      : points_(points), count_(count), index_(index) {}

  Point<int> operator*() const {
    const uint64_t k = index_ / 2;
    const Point<int>& a = points_[k];
    if (index_ % 2 == 0) return a;
    const Point<int>& b = points_[k + 1 == count_ ? 0 : k + 1];
    return K == 1 ? Point<int>(b.x, a.y) : Point<int>(a.x, b.y);
  }
  CompressedRingIterator& operator++() {
    ++index_;
    return *this;
  }
  CompressedRingIterator operator++(int) {
    CompressedRingIterator old = *this;
    ++index_;
    return old;
  }
  friend bool operator==(const CompressedRingIterator& a, const CompressedRingIterator& b) {
    return a.index_ == b.index_;
  }
  friend bool operator!=(const CompressedRingIterator& a, const CompressedRingIterator& b) {
    return a.index_ != b.index_;
  }

  uint64_t index() const { return index_; }

 private:
  const Point<int>* points_ = nullptr;
  uint32_t count_ = 0;
  uint64_t index_ = 0;
};

// The begin and end of the expanded ring of points[0, count).
template <int K>
CompressedRingIterator<K> CompressedRingBegin(const Point<int>* points, uint32_t count) {
  return CompressedRingIterator<K>(points, count, 0);
}
template <int K>
CompressedRingIterator<K> CompressedRingEnd(const Point<int>* points, uint32_t count) {
  return CompressedRingIterator<K>(points, count, uint64_t{count} * 2);
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_COMPRESSED_RING_ITERATOR_H_
