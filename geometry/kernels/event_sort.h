#ifndef ZORU_GEOMETRY_KERNELS_EVENT_SORT_H_
#define ZORU_GEOMETRY_KERNELS_EVENT_SORT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/allocator.h"

namespace zoru2 {

// Sorting of scan-line events by an (x, y) key, written once for every kernel
// (Manhattan corners, 45-degree vertices in 32 and 64 bits). An event type is
// sorted through a key accessor: a callable that takes the event and returns
// something with members x and y (a Point, or a small struct built on the
// fly). Keys compare as signed integers, x first, then y; nothing else of an
// event influences the order.
//
// Sets of 32-bit keys above a few hundred events go through a stable
// least-significant-digit radix sort on keys shifted to their range; smaller
// ones (and 64-bit keys) through the standard library's introsort, which
// leaves equal keys in no defined order.

// Above this many events SortByXY takes the radix path.
inline constexpr size_t kRadixSortThreshold = 512;

template <typename KeyOf>
struct XYLess {
  KeyOf key;
  template <typename Elem>
  bool operator()(const Elem& a, const Elem& b) const {
    const auto ka = key(a);
    const auto kb = key(b);
    return ka.x < kb.x || (ka.x == kb.x && ka.y < kb.y);
  }
};

// Introsort (depth limit 2 log2 n, median-of-three, insertion-sort finish for
// runs of 16) on [first, first + n). Allocates nothing.
template <typename Elem, typename KeyOf>
void ComparisonSortByXY(Elem* first, size_t n, KeyOf key) {
  std::sort(first, first + n, XYLess<KeyOf>{key});
}

namespace detail {

// Digits of the radix sort: 11 bits, so the tables stay small (2,048
// counters per pass) and a block-sized set needs few passes.
inline constexpr int kRadixDigitBits = 11;
inline constexpr size_t kRadixBuckets = size_t{1} << kRadixDigitBits;
inline constexpr int kRadixMaxPasses = (64 + kRadixDigitBits - 1) / kRadixDigitBits;

inline int BitWidth(uint64_t v) {
  int bits = 0;
  for (; v != 0; v >>= 1) ++bits;
  return bits;
}

}  // namespace detail

// Stable least-significant-digit radix sort of [data, data + n) by signed
// 32-bit (x, y). Each key is first shifted to its range, (x - min x) placed
// above (y - min y), so the sort needs only as many 11-bit digits as the two
// ranges have bits (three for a block of 50,000 units, at most six), and a
// pass whose digit is the same for every event is skipped. The data is read
// once for the ranges, once for all digit counts, then once per pass. Needs
// one scratch copy of the data and the counters, all through the library
// allocator (std::bad_alloc on exhaustion, data untouched then). Events must
// be trivially copyable.
template <typename Elem, typename KeyOf>
void RadixSortByXY(Elem* data, size_t n, KeyOf key) {
  static_assert(std::is_trivially_copyable_v<Elem>, "radix sort moves events by copy");
  if (n < 2) return;
  using KeyT = decltype(key(*data));
  static_assert(sizeof(std::declval<KeyT>().x) == 4 && sizeof(std::declval<KeyT>().y) == 4,
                "the radix sort handles 32-bit keys only");
  using detail::kRadixBuckets;
  using detail::kRadixDigitBits;
  using detail::kRadixMaxPasses;

  int32_t min_x = key(data[0]).x, max_x = min_x, min_y = key(data[0]).y, max_y = min_y;
  for (size_t i = 1; i < n; ++i) {
    const auto k = key(data[i]);
    min_x = std::min<int32_t>(min_x, k.x);
    max_x = std::max<int32_t>(max_x, k.x);
    min_y = std::min<int32_t>(min_y, k.y);
    max_y = std::max<int32_t>(max_y, k.y);
  }
  const int y_bits = detail::BitWidth(static_cast<uint64_t>(int64_t{max_y} - min_y));
  const int bits = y_bits + detail::BitWidth(static_cast<uint64_t>(int64_t{max_x} - min_x));
  const int passes = (bits + kRadixDigitBits - 1) / kRadixDigitBits;
  if (passes == 0) return;  // one key: already in order
  auto packed = [&](const Elem& e) {
    const auto k = key(e);
    return (static_cast<uint64_t>(int64_t{k.x} - min_x) << y_bits) |
           static_cast<uint64_t>(int64_t{k.y} - min_y);
  };

  Allocator<Elem> elem_alloc;
  Allocator<size_t> count_alloc;
  const size_t table = kRadixBuckets * kRadixMaxPasses;
  Elem* scratch = elem_alloc.allocate(n);
  size_t* count = nullptr;
  try {
    count = count_alloc.allocate(table);
  } catch (...) {
    elem_alloc.deallocate(scratch, n);
    throw;
  }
  std::memset(count, 0, table * sizeof(size_t));
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = packed(data[i]);
    for (int p = 0; p < passes; ++p) {
      ++count[p * kRadixBuckets + ((k >> (p * kRadixDigitBits)) & (kRadixBuckets - 1))];
    }
  }
  Elem* from = data;
  Elem* to = scratch;
  for (int p = 0; p < passes; ++p) {
    size_t* offset = count + p * kRadixBuckets;
    const int shift = p * kRadixDigitBits;
    // A digit all events share moves nothing.
    if (offset[(packed(from[0]) >> shift) & (kRadixBuckets - 1)] == n) continue;
    size_t sum = 0;
    for (size_t d = 0; d < kRadixBuckets; ++d) {
      const size_t c = offset[d];
      offset[d] = sum;
      sum += c;
    }
    for (size_t j = 0; j < n; ++j) {
      const size_t d = (packed(from[j]) >> shift) & (kRadixBuckets - 1);
      std::memcpy(static_cast<void*>(&to[offset[d]++]), &from[j], sizeof(Elem));
    }
    std::swap(from, to);
  }
  if (from != data) std::memcpy(static_cast<void*>(data), from, n * sizeof(Elem));
  count_alloc.deallocate(count, table);
  elem_alloc.deallocate(scratch, n);
}

// Sorts [data, data + n) by (x, y): the radix sort above kRadixSortThreshold
// events when the key is 32-bit, otherwise the comparison sort.
template <typename Elem, typename KeyOf>
void SortByXY(Elem* data, size_t n, KeyOf key) {
  using KeyT = decltype(key(*data));
  constexpr bool k32 = sizeof(std::declval<KeyT>().x) == 4 && sizeof(std::declval<KeyT>().y) == 4;
  if constexpr (k32 && std::is_trivially_copyable_v<Elem>) {
    if (n > kRadixSortThreshold) {
      RadixSortByXY(data, n, key);
      return;
    }
  }
  ComparisonSortByXY(data, n, key);
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_EVENT_SORT_H_
