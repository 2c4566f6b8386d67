#ifndef ZORU_MODEL_EDGE_H_
#define ZORU_MODEL_EDGE_H_

#include <cstddef>
#include <functional>

#include "model/point.h"

namespace zoru2 {

template <typename T>
struct Edge;

// A directed segment from first to second. Equal when both points are equal
// in order; (a, b) and (b, a) are different edges.
template <>
struct Edge<int> {
  Point<int> first;
  Point<int> second;

  friend bool operator==(const Edge& a, const Edge& b) {
    return a.first == b.first && a.second == b.second;
  }
  friend bool operator!=(const Edge& a, const Edge& b) { return !(a == b); }
};

}  // namespace zoru2

// h = hash(first) + K, then h ^= hash(second) + K + (h << 6) + (h >> 2), on
// unsigned 64-bit values.
template <>
struct std::hash<zoru2::Edge<int>> {
  size_t operator()(const zoru2::Edge<int>& e) const noexcept {
    const std::hash<zoru2::Point<int>> point_hash;
    uint64_t h = static_cast<uint64_t>(point_hash(e.first)) + zoru2::kHashSeed;
    h ^= static_cast<uint64_t>(point_hash(e.second)) + zoru2::kHashSeed + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

#endif  // ZORU_MODEL_EDGE_H_
