#ifndef ZORU_TESTS_DECOMPOSE_DECOMPOSE_TEST_UTIL_H_
#define ZORU_TESTS_DECOMPOSE_DECOMPOSE_TEST_UTIL_H_

// Ring generators and the geometric oracle of the decomposition tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon.h"

namespace zoru2::test {

using Ring = std::vector<Point<int>>;

// Twice the signed area, exact.
inline __int128 Area2(const Ring& ring) {
  __int128 sum = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[(i + 1) % n];
    sum += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return sum;
}

inline Ring Vertices(const Polygon<int>& p) {
  Ring r;
  p.AppendVertices(r);
  return r;
}

inline __int128 Abs(__int128 v) { return v < 0 ? -v : v; }

// Sum of |area| of the pieces equals |area| of the source, and the union of
// the pieces XOR the source is empty (through the any-angle kernel): so the
// pieces cover the source exactly and do not overlap.
inline bool CoversExactly(const std::vector<Ring>& source, const std::vector<Ring>& pieces,
                          std::string* why = nullptr) {
  __int128 a = 0, b = 0;
  for (const Ring& r : source) a += Area2(r);
  for (const Ring& r : pieces) b += Abs(Area2(r));
  if (Abs(a) != b) {
    if (why)
      *why = "area " + std::to_string(static_cast<double>(Abs(a)) / 2) + " vs pieces " +
             std::to_string(static_cast<double>(b) / 2);
    return false;
  }
  AnyAngleSegmentData<int> data;
  for (const Ring& r : source) data.AddRing(r.data(), r.size());
  const size_t first = data.chains.size();
  for (const Ring& r : pieces) data.AddRing(r.data(), r.size());
  for (size_t i = first; i < data.chains.size(); ++i) data.chains[i].operand = 1;
  data.Process(kBooleanXor);
  if (!data.chains.empty()) {
    if (why) *why = "xor leaves " + std::to_string(data.chains.size()) + " chains";
    return false;
  }
  return true;
}

// The normal form of the region the rings cover together (each counted +1
// inside, whatever its orientation; where they overlap, once).
inline OctangularVertexSet<int>::VertexVector OctangularUnion(const std::vector<Ring>& rings) {
  OctangularVertexSet<int> set;
  for (const Ring& r : rings) set.AddRing(r.data(), r.data() + r.size(), true, Area2(r) >= 0);
  set.Normalize();
  return set.vertices;
}

// 45-degree pieces tile the region the rings of `region` cover together
// exactly: the pieces' union is that region, vertex for vertex in the
// kernel's normal form, and their areas add up to its area (so no two
// overlap). Through the 45-degree kernel, exact and quick enough for
// outlines of 10^5 points.
inline bool TilesOctangularRegion(const std::vector<Ring>& region, const std::vector<Ring>& pieces,
                                  std::string* why = nullptr) {
  auto want = OctangularUnion(region);
  const auto got = OctangularUnion(pieces);
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const bool same = i < got.size() && i < want.size() && got[i].point == want[i].point &&
                      std::equal(got[i].count, got[i].count + 4, want[i].count);
    if (same) continue;
    if (why) {
      const auto& at = i < want.size() ? want[i] : got[i];
      *why = "the pieces' union differs from the region at vertex " + std::to_string(i) +
             " near (" + std::to_string(at.point.x) + ", " + std::to_string(at.point.y) + ")";
    }
    return false;
  }
  OctangularVertexSet<int> set;
  set.vertices.swap(want);
  IntRings outlines;
  set.GetRings(true, outlines);
  __int128 area = 0, sum = 0;
  for (const auto& r : outlines) area += Abs(Area2(Ring(r.begin(), r.end())));
  for (const Ring& r : pieces) sum += Abs(Area2(r));
  if (sum != area) {
    if (why) {
      *why = "the pieces cover " + std::to_string(static_cast<double>(sum) / 2) +
             " in all, the region " + std::to_string(static_cast<double>(area) / 2);
    }
    return false;
  }
  return true;
}

// What the pieces miss or add against what the ring winds around either
// way (its lobes: the ring merged with its reverse as a second operand), as
// the processed XOR in diff. Returns the number of lobes.
inline size_t LobesXorPieces(const Ring& ring, const std::vector<Polygon<int>>& pieces,
                             AnyAngleSegmentData<int>& diff) {
  AnyAngleSegmentData<int> both;
  both.AddRing(ring.data(), ring.size());
  const size_t reversed = both.chains.size();
  both.AddRing(ring.data(), ring.size());
  for (size_t i = reversed; i < both.chains.size(); ++i) {
    both.chains[i].weight = -both.chains[i].weight;
    both.chains[i].operand = 1;
  }
  both.Process(kBooleanUnion);
  AnyAngleRings<int> lobes;
  both.GetRings(lobes);
  for (const auto& r : lobes) diff.AddRing(r.data(), r.size());
  const size_t first = diff.chains.size();
  for (const Polygon<int>& p : pieces) {
    const Ring r = Vertices(p);
    diff.AddRing(r.data(), r.size());
  }
  for (size_t i = first; i < diff.chains.size(); ++i) diff.chains[i].operand = 1;
  diff.Process(kBooleanXor);
  return lobes.size();
}

inline std::vector<Ring> PieceRings(const std::vector<Polygon<int>>& pieces) {
  std::vector<Ring> out;
  for (const Polygon<int>& p : pieces) out.push_back(Vertices(p));
  return out;
}

// A histogram: flat bottom at y = 0, columns of random width and height.
inline Ring ManhattanHistogram(std::mt19937& rng, int columns, int max_height) {
  std::uniform_int_distribution<int> width(1, 20), height(1, max_height);
  Ring ring{{0, 0}};
  int x = 0;
  int last = -1;
  for (int c = 0; c < columns; ++c) {
    int h = height(rng);
    if (h == last) ++h;
    ring.emplace_back(x, h);
    x += width(rng);
    ring.emplace_back(x, h);
    last = h;
  }
  ring.emplace_back(x, 0);
  return ring;
}

// A comb: a spine along y in [0, 10] and `teeth` teeth of width 2 (gaps of
// 3) up to `height`; 4 * teeth vertices, clockwise.
inline Ring Comb(int teeth, int height) {
  Ring ring{{0, 0}};
  for (int t = 0; t < teeth; ++t) {
    const int x = 5 * t;
    ring.emplace_back(x, height);
    ring.emplace_back(x + 2, height);
    if (t + 1 < teeth) {
      ring.emplace_back(x + 2, 10);
      ring.emplace_back(x + 5, 10);
    }
  }
  ring.emplace_back(5 * (teeth - 1) + 2, 0);
  return ring;
}

// A 45-degree top profile over a flat bottom: runs that go flat, up or
// down at 45 degrees.
inline Ring OctangularProfile(std::mt19937& rng, int steps) {
  std::uniform_int_distribution<int> len(1, 30), kind(0, 2);
  Ring ring{{0, 0}};
  int x = 0, y = 200;
  ring.emplace_back(x, y);
  int last = -1;
  for (int s = 0; s < steps; ++s) {
    int k = kind(rng);
    if (k == last) k = (k + 1) % 3;
    const int d = len(rng);
    if (k == 1 && y - d < 10) k = 2;
    if (k == 2 && y + d > 400) k = 0;
    if (k == last) continue;
    x += d;
    if (k == 1) y -= d;
    if (k == 2) y += d;
    ring.emplace_back(x, y);
    last = k;
  }
  ring.emplace_back(x + 1, y);
  ring.emplace_back(x + 1, 0);
  return ring;
}

// A star-shaped ring: random radii at increasing angles around the origin.
inline Ring Star(std::mt19937& rng, int points, double r0, double r1) {
  std::uniform_real_distribution<double> radius(r0, r1);
  Ring ring;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const double r = radius(rng);
    const Point<int> p(static_cast<int>(std::lround(r * std::cos(a))),
                       static_cast<int>(std::lround(r * std::sin(a))));
    if (ring.empty() || ring.back() != p) ring.push_back(p);
  }
  return ring;
}

// A histogram whose top is a polyline at any angle.
inline Ring AnyAngleHistogram(std::mt19937& rng, int points) {
  std::uniform_int_distribution<int> dx(1, 40), h(20, 1000);
  Ring ring{{0, 0}};
  int x = 0;
  for (int i = 0; i < points; ++i) {
    ring.emplace_back(x, h(rng));
    x += dx(rng);
  }
  ring.emplace_back(x, 0);
  return ring;
}

// The outline of the largest part of 400 random boxes (every side a multiple
// of 4 long, so no part of it is thinner than 4), turned by 45 degrees by
// (x, y) -> (x - y, x + y): a 45-degree frame of a few hundred points.
inline Ring DiagonalBoxOutline(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pos(0, 250), len(1, 30);
  PolygonSet boxes;
  for (int i = 0; i < 400; ++i) {
    const int x = 4 * pos(rng), y = 4 * pos(rng), w = 4 * len(rng), h = 4 * len(rng);
    boxes.push_back({{{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}}});
  }
  PolygonPtrSet pointers;
  PolygonToPtr(boxes, pointers);
  PolygonSet merged;
  goa::BooleanOR(pointers, merged);
  size_t largest = 0;
  for (size_t i = 0; i < merged.size(); ++i) {
    if (merged[i][0].size() > merged[largest][0].size()) largest = i;
  }
  Ring ring = merged[largest][0];
  for (Point<int>& p : ring) p = Point<int>(p.x - p.y, p.x + p.y);
  return ring;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_DECOMPOSE_DECOMPOSE_TEST_UTIL_H_
