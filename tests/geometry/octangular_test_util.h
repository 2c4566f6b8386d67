#ifndef ZORU_TESTS_GEOMETRY_OCTANGULAR_TEST_UTIL_H_
#define ZORU_TESTS_GEOMETRY_OCTANGULAR_TEST_UTIL_H_

// Helpers of the 45-degree kernel tests: polygons from point lists, the
// coverage of vertex sets and of rings at sample points.

#include <array>
#include <cstdint>
#include <vector>

#include "any_angle_oracle.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/point_array.h"
#include "model/polygon.h"

namespace zoru2::test {

// A polygon holding exactly the given points, stored in full.
inline Polygon<int> OctPolygon(const std::vector<Point<int>>& points) {
  Polygon<int> p;
  p.points_ = CopyPoints(points.data(), points.size());
  p.count_ = static_cast<uint32_t>(points.size());
  p.flags_ = static_cast<uint8_t>(kHalfManhattan << 2);
  p.box_ = Box<int>(1, 1, 0, 0);
  return p;
}

template <typename T>
OctangularVertexSet<T> SetOf(const std::vector<std::vector<Point<int>>>& rings) {
  OctangularVertexSet<T> s;
  for (const auto& r : rings) s.AddPolygon(OctPolygon(r));
  return s;
}

// The coverage of a vertex set at (px, py), a point off every line of the
// set: the sum of the steps of the non-vertical edges below it.
template <typename T>
int64_t SetCoverage(const OctangularVertexSet<T>& s, double px, double py) {
  int64_t c = 0;
  for (const auto& v : s.vertices) {
    const double x = static_cast<double>(v.point.x);
    const double y = static_cast<double>(v.point.y);
    if (!(px > x)) continue;
    for (int d = 0; d < 3; ++d) {
      if (v.count[d] != 0 && py > y + (d - 1) * (px - x)) c += v.count[d];
    }
  }
  return c;
}

// Inside of rings as the kernels write them (outer rings clockwise, holes
// counter-clockwise or joined in): the negated sum of winding numbers.
template <typename Rings>
int RingsCoverage(const Rings& rings, double px, double py) {
  int w = 0;
  for (const auto& r : rings) w -= testing_any_angle::Winding(r, px, py);
  return w;
}

// Sample points off every line with integer or half-integer intercept:
// ((i + 0.6) / 2, (j + 0.2) / 2) over the window [lo, hi) in both axes.
inline std::vector<std::array<double, 2>> Samples(int lo, int hi) {
  std::vector<std::array<double, 2>> s;
  for (int i = 2 * lo; i < 2 * hi; ++i) {
    for (int j = 2 * lo; j < 2 * hi; ++j) s.push_back({(i + 0.6) / 2, (j + 0.2) / 2});
  }
  return s;
}

inline std::vector<Point<int>> Pts(std::initializer_list<std::array<int, 2>> l) {
  std::vector<Point<int>> v;
  for (const auto& a : l) v.emplace_back(a[0], a[1]);
  return v;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_OCTANGULAR_TEST_UTIL_H_
