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
// Large sets of 32-bit keys go through a stable least-significant-digit radix
// sort with 16-bit digits; smaller ones (and 64-bit keys) through the standard
// library's introsort, which leaves equal keys in no defined order.

// Above this many events SortByXY takes the radix path.
inline constexpr size_t kRadixSortThreshold = 40000;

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

// The digit of pass p (0: low y, 1: high y, 2: low x, 3: high x). The high
// halves have their top bit flipped so negative values come first.
template <typename Key>
inline uint32_t RadixDigit(const Key& k, int pass) {
  const uint32_t v = static_cast<uint32_t>(pass < 2 ? k.y : k.x);
  return (pass % 2 == 0) ? (v & 0xFFFFu) : ((v >> 16) ^ 0x8000u);
}

inline void CountsToOffsets(uint64_t* count, uint64_t* offset) {
  offset[0] = 0;
  for (size_t d = 0; d + 1 < 65536; ++d) offset[d + 1] = offset[d] + count[d];
  std::memset(count, 0, 65536 * sizeof(uint64_t));
}

}  // namespace detail

// Stable radix sort of [data, data + n) by signed 32-bit (x, y): four scatter
// passes over 16-bit digits, y low, y high, x low, x high. Each pass counts
// the next pass's digit while it scatters, so the data is read five times.
// Needs one scratch copy of the data and two tables of 65,536 counters, all
// through the library allocator (std::bad_alloc on exhaustion, data
// untouched then). Events must be trivially copyable.
template <typename Elem, typename KeyOf>
void RadixSortByXY(Elem* data, size_t n, KeyOf key) {
  static_assert(std::is_trivially_copyable_v<Elem>, "radix sort moves events by copy");
  if (n < 2) return;
  using KeyT = decltype(key(*data));
  static_assert(sizeof(std::declval<KeyT>().x) == 4 && sizeof(std::declval<KeyT>().y) == 4,
                "the radix sort handles 32-bit keys only");

  Allocator<Elem> elem_alloc;
  Allocator<uint64_t> count_alloc;
  Elem* scratch = elem_alloc.allocate(n);
  uint64_t* count = nullptr;
  uint64_t* offset = nullptr;
  try {
    count = count_alloc.allocate(65536);
    offset = count_alloc.allocate(65536);
  } catch (...) {
    if (count != nullptr) count_alloc.deallocate(count, 65536);
    elem_alloc.deallocate(scratch, n);
    throw;
  }
  std::memset(count, 0, 65536 * sizeof(uint64_t));
  std::memset(offset, 0, 65536 * sizeof(uint64_t));

  // First digit: four events per step, then the rest.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++count[detail::RadixDigit(key(data[i]), 0)];
    ++count[detail::RadixDigit(key(data[i + 1]), 0)];
    ++count[detail::RadixDigit(key(data[i + 2]), 0)];
    ++count[detail::RadixDigit(key(data[i + 3]), 0)];
  }
  for (; i < n; ++i) ++count[detail::RadixDigit(key(data[i]), 0)];

  Elem* from = data;
  Elem* to = scratch;
  for (int pass = 0; pass < 4; ++pass) {
    detail::CountsToOffsets(count, offset);
    for (size_t j = 0; j < n; ++j) {
      const auto k = key(from[j]);
      std::memcpy(static_cast<void*>(&to[offset[detail::RadixDigit(k, pass)]++]), &from[j],
                  sizeof(Elem));
      if (pass < 3) ++count[detail::RadixDigit(k, pass + 1)];
    }
    std::swap(from, to);
  }
  // Four passes: the result is back in data.
  count_alloc.deallocate(offset, 65536);
  count_alloc.deallocate(count, 65536);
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
