#ifndef ZORU_TESTS_GEOMETRY_MANHATTAN_TEST_UTIL_H_
#define ZORU_TESTS_GEOMETRY_MANHATTAN_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "model/point_array.h"
#include "model/polygon.h"

namespace zoru2::test {

// A polygon holding exactly the given points in the given storage form,
// without the cleaning and compression of Polygon::Init.
inline Polygon<int> RawPolygon(const std::vector<Point<int>>& points, uint8_t form) {
  Polygon<int> p;
  p.points_ = CopyPoints(points.data(), points.size());
  p.count_ = static_cast<uint32_t>(points.size());
  p.flags_ = static_cast<uint8_t>((kManhattan << 2) | form);
  p.box_ = Box<int>(1, 1, 0, 0);
  return p;
}

inline std::vector<ManhattanCornerSet::Corner> SortedCorners(const ManhattanCornerSet& set) {
  std::vector<ManhattanCornerSet::Corner> v(set.corners.begin(), set.corners.end());
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.weight < b.weight);
  });
  return v;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_MANHATTAN_TEST_UTIL_H_
