#ifndef ZORU_MODEL_EDGE_H_
#define ZORU_MODEL_EDGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <type_traits>

#include "model/point.h"

namespace zoru2 {

// A directed segment from first to second (database units): the key of the
// triangle merger's edge map and what the spacing checks report. Two edges
// are equal only when they run the same way (first with first, second with
// second); callers that want an undirected key store the smaller point first.
// Ordered by first, then second.
template <typename T>
struct Edge {
  Point<T> first;
  Point<T> second;

  constexpr Edge() = default;
  constexpr Edge(const Point<T>& a, const Point<T>& b) : first(a), second(b) {}

  // The same segment with the smaller end point (x, then y) first.
  constexpr Edge Normalized() const { return second < first ? Edge(second, first) : *this; }

  friend constexpr bool operator==(const Edge& a, const Edge& b) {
    return a.first == b.first && a.second == b.second;
  }
  friend constexpr bool operator!=(const Edge& a, const Edge& b) { return !(a == b); }
  friend constexpr bool operator<(const Edge& a, const Edge& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  }
  friend std::ostream& operator<<(std::ostream& os, const Edge& e) {
    return os << e.first << "->" << e.second;
  }
};

}  // namespace zoru2

// The two point hashes joined with the library's combination step: h =
// hash(first) + K, then h ^= hash(second) + K + (h << 6) + (h >> 2), in
// unsigned 64 bits (K = kHashSeed).
template <typename T>
requires std::is_integral_v<T>
struct std::hash<zoru2::Edge<T>> {
  size_t operator()(const zoru2::Edge<T>& e) const noexcept {
    const std::hash<zoru2::Point<T>> point_hash;
    uint64_t h = static_cast<uint64_t>(point_hash(e.first)) + zoru2::kHashSeed;
    h ^= static_cast<uint64_t>(point_hash(e.second)) + zoru2::kHashSeed + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

#endif  // ZORU_MODEL_EDGE_H_
