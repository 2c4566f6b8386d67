// Where the any-angle kernel snaps a side to a vertex and klayout does not:
// for the tests that compare any-angle results with klayout's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "geometry/kernels/any_angle_predicates.h"
#include "model/point.h"

namespace zoru2::test {

// The sides of the rings that pass within a unit of a vertex (the square
// [x - 1/2, x + 1/2) x [y - 1/2, y + 1/2) around it) they neither end at nor
// hold.
// The kernel snaps such a side to the vertex, so a notch, slit or neck
// narrower than a unit there closes (a seam), where klayout keeps it when
// no crossing of sides is rounded next to it: a shrink then opens it into a
// channel in klayout's result only.
template <typename Ring>
std::vector<std::pair<Point<int>, Point<int>>> SeamSides(const std::vector<const Ring*>& rings) {
  std::vector<Point<int>> vertices;
  for (const Ring* ring : rings) vertices.insert(vertices.end(), ring->begin(), ring->end());
  std::sort(vertices.begin(), vertices.end());
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
  std::vector<std::pair<Point<int>, Point<int>>> seams;
  for (const Ring* ring : rings) {
    const size_t n = ring->size();
    for (size_t i = 0; i < n; ++i) {
      Point<int> s0 = (*ring)[i], s1 = (*ring)[(i + 1) % n];
      if (s0 == s1) continue;
      if (s1 < s0) std::swap(s0, s1);
      const int y_lo = std::min(s0.y, s1.y), y_hi = std::max(s0.y, s1.y);
      // Vertices in the side's box, column by column.
      for (auto it = std::lower_bound(vertices.begin(), vertices.end(), s0);
           it != vertices.end() && it->x <= s1.x; ++it) {
        if (it->y < y_lo || it->y > y_hi || *it == s0 || *it == s1) continue;
        // A vertex on the side only divides it: nothing moves there.
        if (SegmentPassesThroughPixel(*it, s0, s1) && !PointOnSegment(*it, s0, s1)) {
          seams.emplace_back(s0, s1);
          break;
        }
      }
    }
  }
  return seams;
}

// The same for rings held by value.
template <typename Ring>
std::vector<std::pair<Point<int>, Point<int>>> SeamSides(const std::vector<Ring>& rings) {
  std::vector<const Ring*> pointers;
  for (const Ring& ring : rings) pointers.push_back(&ring);
  return SeamSides(pointers);
}

// Each seam side grown by g on every side: a rectangle along the side.
inline std::vector<std::vector<Point<int>>> SeamZones(
    const std::vector<std::pair<Point<int>, Point<int>>>& seams, double g) {
  std::vector<std::vector<Point<int>>> zones;
  for (const auto& [a, b] : seams) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double length = std::hypot(dx, dy);
    const double ux = dx / length * g, uy = dy / length * g;
    const double corners[4][2] = {{a.x - ux - uy, a.y - uy + ux},
                                  {b.x + ux - uy, b.y + uy + ux},
                                  {b.x + ux + uy, b.y + uy - ux},
                                  {a.x - ux + uy, a.y - uy - ux}};
    auto& zone = zones.emplace_back();
    for (const auto& c : corners) {
      zone.emplace_back(static_cast<int>(std::lround(c[0])), static_cast<int>(std::lround(c[1])));
    }
  }
  return zones;
}

// Writes zones one a line, as the klayout scripts read them: "Z" and the
// corners.
inline void WriteZones(const std::vector<std::vector<Point<int>>>& zones, std::ostream& out) {
  for (const auto& zone : zones) {
    out << 'Z';
    for (const Point<int>& c : zone) out << ' ' << c.x << ' ' << c.y;
    out << "\n";
  }
}

// Writes the seam zones (SeamZones) of the seam sides.
inline void WriteSeamZones(const std::vector<std::pair<Point<int>, Point<int>>>& seams, double g,
                           std::ostream& out) {
  WriteZones(SeamZones(seams, g), out);
}

}  // namespace zoru2::test
