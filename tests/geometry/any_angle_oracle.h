#ifndef ZORU_TESTS_GEOMETRY_ANY_ANGLE_ORACLE_H_
#define ZORU_TESTS_GEOMETRY_ANY_ANGLE_ORACLE_H_

// Test oracles of the any-angle engine: winding numbers at sample points,
// areas, random rings.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model/point.h"

namespace zoru2::testing_any_angle {

using Ring = std::vector<Point<long>>;

// Winding number of the closed ring around (px, py) (counter-clockwise +1).
template <typename R>
int Winding(const R& ring, double px, double py) {
  int w = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const double x0 = static_cast<double>(ring[i].x), y0 = static_cast<double>(ring[i].y);
    const double x1 = static_cast<double>(ring[(i + 1) % n].x);
    const double y1 = static_cast<double>(ring[(i + 1) % n].y);
    if (y0 <= py) {
      if (y1 > py && (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) > 0) ++w;
    } else if (y1 <= py && (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0) < 0) {
      --w;
    }
  }
  return w;
}

template <typename R>
double TwiceArea(const R& ring) {
  double sum = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % n];
    sum += static_cast<double>(a.x) * static_cast<double>(b.y) -
           static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return sum;
}

// Coverage of an input ring set as the engine counts it: each ring covers
// where it winds at all (a simple ring its inside, whatever its
// orientation; a self-crossing one every lobe).
inline int Coverage(const std::vector<Ring>& rings, double px, double py) {
  int sum = 0;
  for (const Ring& ring : rings) sum += Winding(ring, px, py) != 0 ? 1 : 0;
  return sum;
}

inline double DistanceToSegment(const Point<long>& a, const Point<long>& b, double px, double py) {
  const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
  const double dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / len2;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

inline bool NearAnyEdge(const std::vector<Ring>& rings, double px, double py, double margin) {
  for (const Ring& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      if (DistanceToSegment(ring[i], ring[(i + 1) % ring.size()], px, py) < margin) return true;
    }
  }
  return false;
}

inline Ring RandomRing(std::mt19937& rng, int vertices, long lo, long hi) {
  std::uniform_int_distribution<long> coord(lo, hi);
  Ring ring;
  for (int i = 0; i < vertices; ++i) ring.push_back(Point<long>(coord(rng), coord(rng)));
  return ring;
}

inline bool Inside(uint8_t type, int a, int b) {
  switch (type) {
    case 0:
      return a > 0 || b > 0;
    case 1:
      return a > 0 && b > 0;
    case 2:
      return a > 0 && b <= 0;
    default:
      return (a > 0) != (b > 0);
  }
}

}  // namespace zoru2::testing_any_angle

#endif  // ZORU_TESTS_GEOMETRY_ANY_ANGLE_ORACLE_H_
