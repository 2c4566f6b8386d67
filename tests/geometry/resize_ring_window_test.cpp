// Windowing a ring for block sizing: the kept vertices are the ring's own,
// in order, and the winding number at every point of the window is the
// ring's (checked on a grid of points off every edge), while a ring far
// larger than the window keeps only a few vertices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/resize/ring_window.h"
#include "model/polygon.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;

// Winding number of the ring around (x + 1/2, y + 1/2 + 1/1000). For rings
// of coordinates under 500 in magnitude no edge between integer points
// passes through such a point, so the number is well defined.
int WindingAt(const Ring& ring, int x, int y) {
  const int64_t qx = int64_t{x} * 2000 + 1000, qy = int64_t{y} * 2000 + 1002;
  int w = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[(i + 1) % ring.size()];
    const int64_t ax = int64_t{a.x} * 2000, ay = int64_t{a.y} * 2000;
    const int64_t bx = int64_t{b.x} * 2000, by = int64_t{b.y} * 2000;
    const int64_t side = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax);
    if (ay <= qy && by > qy && side > 0) ++w;
    if (ay > qy && by <= qy && side < 0) --w;
  }
  return w;
}

// Whether sub appears in ring in cyclic order (each vertex of sub at a later
// position than the one before, at most one lap).
bool IsCyclicSubsequence(const Ring& sub, const Ring& ring) {
  if (sub.empty()) return true;
  for (size_t start = 0; start < ring.size(); ++start) {
    if (ring[start] != sub[0]) continue;
    size_t k = 1;
    for (size_t i = 1; i < ring.size() && k < sub.size(); ++i) {
      if (ring[(start + i) % ring.size()] == sub[k]) ++k;
    }
    if (k == sub.size()) return true;
  }
  return false;
}

void ExpectSameInside(const std::string& name, const Ring& ring, const Box<int>& window) {
  Ring kept;
  WindowRing(ring.data(), ring.size(), window, kept);
  EXPECT_TRUE(IsCyclicSubsequence(kept, ring)) << name;
  for (int y = window.low.y; y < window.high.y; ++y) {
    for (int x = window.low.x; x < window.high.x; ++x) {
      const int want = WindingAt(ring, x, y);
      const int got = kept.empty() ? 0 : WindingAt(kept, x, y);
      ASSERT_EQ(got, want) << name << " at " << x << "," << y;
    }
  }
}

// Random rings that cross themselves, wind twice, and run in and out of the
// window many times.
TEST(RingWindowTest, WindingInsideTheWindowIsKept) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-120, 120);
  for (int round = 0; round < 300; ++round) {
    Ring ring;
    const int n = 3 + round % 40;
    for (int i = 0; i < n; ++i) ring.push_back({coord(rng), coord(rng)});
    int x0 = coord(rng) / 2, y0 = coord(rng) / 2;
    const Box<int> window(x0, y0, x0 + 1 + round % 37, y0 + 1 + round % 23);
    ExpectSameInside("random " + std::to_string(round), ring, window);
  }
}

TEST(RingWindowTest, Shapes) {
  struct Case {
    const char* name;
    Ring ring;
    Box<int> window;
    size_t kept;  // expected vertex count
  };
  const Case cases[] = {
      // Every vertex beyond the right side: the ring cannot reach the window.
      {"beyond_one_side", {{50, 0}, {60, 40}, {80, -10}}, Box<int>(0, 0, 40, 40), 0},
      // A square around the window, no vertex inside: kept whole.
      {"enclosing",
       {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}},
       Box<int>(0, 0, 10, 10),
       4},
      // An arch over the window, its base edge across it: the arch is
      // shortened beyond the right side and beyond the top.
      {"arch",
       {{-100, 0}, {-100, 60}, {-50, 90}, {0, 95}, {50, 90}, {100, 60}, {100, 1}},
       Box<int>(-10, -10, 10, 10),
       4},
      // A notch narrower than a unit crossing the window's right side keeps
      // both of its sides; only the closing vertex repeated beyond goes.
      {"thin_notch",
       {{0, 0}, {0, 60}, {131, 60}, {131, 38}, {63, 15}, {128, 37}, {131, 38}, {131, 0}},
       Box<int>(0, 0, 92, 60),
       7},
  };
  for (const Case& c : cases) {
    Ring kept;
    WindowRing(c.ring.data(), c.ring.size(), c.window, kept);
    EXPECT_EQ(kept.size(), c.kept) << c.name;
    ExpectSameInside(c.name, c.ring, c.window);
  }
}

// A 20,000-gon of radius 400 seen through a window on its boundary keeps
// the vertices near the window and two per side crossed; a compressed
// Manhattan staircase reads the same as its full ring.
TEST(RingWindowTest, LargeRingsShrinkToTheWindow) {
  Ring circle;
  for (int i = 0; i < 20000; ++i) {
    const double a = 2 * M_PI * i / 20000;
    circle.push_back({static_cast<int>(std::lround(400 * std::cos(a))),
                      static_cast<int>(std::lround(400 * std::sin(a)))});
  }
  const Box<int> window(380, -20, 420, 20);
  Ring kept;
  WindowRing(circle.data(), circle.size(), window, kept);
  EXPECT_LT(kept.size(), 400u);
  ExpectSameInside("circle", circle, window);

  Ring stairs{{0, 0}};
  for (int i = 0; i < 100; ++i) {
    stairs.push_back({i * 4, (i + 1) * 4});
    stairs.push_back({(i + 1) * 4, (i + 1) * 4});
  }
  stairs.push_back({400, 0});
  const Polygon<int> compressed(stairs);
  ASSERT_NE(compressed.CompressType(), 0);
  for (const Box<int>& w : {Box<int>(100, 90, 130, 120), Box<int>(-5, -5, 3, 3)}) {
    Ring from_polygon, from_ring;
    WindowRing(compressed, w, from_polygon);
    Ring full;
    compressed.AppendVertices(full);
    WindowRing(full.data(), full.size(), w, from_ring);
    EXPECT_EQ(from_polygon, from_ring);
    ExpectSameInside("stairs", full, w);
  }
}

}  // namespace
}  // namespace zoru2
