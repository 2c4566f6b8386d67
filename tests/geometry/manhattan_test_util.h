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

// The region of a corner set on the cells [x0, x0 + w) x [y0, y0 + h): cell
// (i, j) is inside when the coverage at its lower left corner is above 0.
// Corners outside the window to the left or below still count.
inline std::vector<uint8_t> Raster(const ManhattanCornerSet& set, int x0, int y0, int w, int h) {
  std::vector<int64_t> delta(static_cast<size_t>(w) * h, 0);
  for (const auto& c : set.corners) {
    const int i = std::max(c.x - x0, 0);
    const int j = std::max(c.y - y0, 0);
    if (i >= w || j >= h) continue;
    delta[static_cast<size_t>(j) * w + i] += c.weight;
  }
  // 2D prefix sums.
  std::vector<uint8_t> out(delta.size());
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int64_t v = delta[static_cast<size_t>(j) * w + i];
      if (i > 0) v += delta[static_cast<size_t>(j) * w + i - 1];
      if (j > 0) v += delta[static_cast<size_t>(j - 1) * w + i];
      if (i > 0 && j > 0) v -= delta[static_cast<size_t>(j - 1) * w + i - 1];
      delta[static_cast<size_t>(j) * w + i] = v;
    }
  }
  for (size_t k = 0; k < out.size(); ++k) out[k] = delta[k] > 0 ? 1 : 0;
  return out;
}

// The corners of rings in ManhattanCompressType 1 form, each ring adding +1
// inside whatever its orientation.
template <typename Rings>
ManhattanCornerSet RingsToCorners(const Rings& rings) {
  ManhattanCornerSet set;
  for (const auto& ring : rings) {
    std::vector<Point<int>> pts(ring.begin(), ring.end());
    set.AddPolygon(RawPolygon(pts, kHorizontalFirst));
  }
  return set;
}

// Twice the signed area of a ring in ManhattanCompressType 1 form (negative
// for a clockwise ring).
template <typename Ring>
__int128 CompressedRingDoubleArea(const Ring& ring) {
  const size_t n = ring.size();
  __int128 a = 0;
  for (size_t k = 0; k < n; ++k) {
    const auto& p = ring[k];
    const auto& q = ring[(k + 1) % n];
    a += static_cast<__int128>(p.y) * (static_cast<int64_t>(p.x) - q.x);
  }
  return 2 * a;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_GEOMETRY_MANHATTAN_TEST_UTIL_H_
