// Whether a ring of the any-angle kernel's output is simple, and rings
// turned clockwise, for the tests of the kernels and of the block engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "model/point.h"

namespace zoru2::test {

// The ring turned clockwise (y up) when it is not.
inline std::vector<Point<int>> Clockwise(std::vector<Point<int>> r) {
  __int128 twice = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const Point<int>& a = r[i];
    const Point<int>& b = r[(i + 1) % r.size()];
    twice += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  if (twice > 0) std::reverse(r.begin(), r.end());
  return r;
}

// "" when the ring's signed area is the area it covers (where it winds
// non-zero): a ring that covers a sliver twice, or whose two runs of a
// bridge part and leave a wedge it winds around 0 times, shows here even
// where no two of its sides cross.
inline std::string AreaNotCovered(const std::vector<Point<int>>& r) {
  const auto twice_area = [](const auto& ring) {
    __int128 twice = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point<int>& a = ring[i];
      const Point<int>& b = ring[(i + 1) % ring.size()];
      twice += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
    }
    return twice;
  };
  const __int128 twice = twice_area(r);
  // The region where the ring winds non-zero, its holes bridged: clockwise
  // outer rings, counter-clockwise holes.
  AnyAngleSegmentData<int> covered;
  covered.AddNonZeroRing(r.data(), r.size(), 1);
  AnyAngleRings<int> region;
  covered.GetRings(region);
  __int128 covered_twice = 0;
  for (const auto& ring : region) covered_twice -= twice_area(ring);
  const auto signed_area = static_cast<int64_t>(twice < 0 ? -twice / 2 : twice / 2);
  const auto covered_area = static_cast<int64_t>(covered_twice / 2);
  if (signed_area != covered_area) {
    std::ostringstream out;
    out << "signed area " << signed_area << ", covered " << covered_area << ", a ring of "
        << r.size() << " from " << r[0];
    return out.str();
  }
  return "";
}

// "" when the ring is simple: no two of its sides cross or overlap, nor
// does a vertex lie inside a side (sides may meet at shared vertices, a
// bridge run twice), and its signed area is the area it covers.
inline std::string NotSimple(const std::vector<Point<int>>& r) {
  const size_t n = r.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a0 = r[i];
    const Point<int>& a1 = r[(i + 1) % n];
    for (size_t j = i + 1; j < n; ++j) {
      const Point<int>& b0 = r[j];
      const Point<int>& b1 = r[(j + 1) % n];
      if (SegmentsNeedSplit(std::min(a0, a1), std::max(a0, a1), std::min(b0, b1),
                            std::max(b0, b1))) {
        std::ostringstream out;
        out << "sides " << a0 << a1 << " and " << b0 << b1 << " meet";
        return out.str();
      }
    }
  }
  return AreaNotCovered(r);
}

}  // namespace zoru2::test
