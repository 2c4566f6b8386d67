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

// Whether a then b appear next to each other in the ring.
bool IsRingEdge(const Ring& ring, const Point<int>& a, const Point<int>& b) {
  for (size_t i = 0; i < ring.size(); ++i) {
    if (ring[i] == a && ring[(i + 1) % ring.size()] == b) return true;
  }
  return false;
}

// Whether both points lie beyond one side of the window.
bool BeyondOneSide(const Point<int>& a, const Point<int>& b, const Box<int>& w) {
  return (a.x > w.high.x && b.x > w.high.x) || (a.y > w.high.y && b.y > w.high.y) ||
         (a.x < w.low.x && b.x < w.low.x) || (a.y < w.low.y && b.y < w.low.y);
}

void ExpectSameInside(const std::string& name, const Ring& ring, const Box<int>& window) {
  Ring kept;
  std::vector<uint8_t> shortcut;
  WindowRing(ring.data(), ring.size(), window, kept, &shortcut);
  EXPECT_TRUE(IsCyclicSubsequence(kept, ring)) << name;
  // Edges marked as the ring's own are; shortcuts stay beyond one side.
  ASSERT_EQ(shortcut.size(), kept.size()) << name;
  for (size_t k = 0; k < kept.size(); ++k) {
    const Point<int>& a = kept[k];
    const Point<int>& b = kept[(k + 1) % kept.size()];
    if (shortcut[k] != 0) {
      EXPECT_TRUE(BeyondOneSide(a, b, window)) << name << " shortcut " << k;
    } else {
      EXPECT_TRUE(IsRingEdge(ring, a, b)) << name << " edge " << k;
    }
  }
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

// Near or not: closed segments within 1.5 units, exactly at the threshold
// (distances 1.4 and 1.6 off a 3-4-5 slope, pointing away from it), at the ends of the 32-bit
// range, touching and crossing.
TEST(RingWindowTest, SegmentsWithinOneAndAHalf) {
  constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    const char* name;
    Point<int> a, b, c, d;
    bool near;
  };
  const Case cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {"touching_at_end", {0, 0}, {10, 0}, {10, 0}, {20, 5}, true},
      {"collinear_apart_1", {0, 0}, {10, 0}, {11, 0}, {20, 0}, true},
      {"collinear_apart_2", {0, 0}, {10, 0}, {12, 0}, {20, 0}, false},
      {"parallel_1", {0, 0}, {10, 0}, {3, 1}, {7, 1}, true},
      {"parallel_2", {0, 0}, {10, 0}, {3, 2}, {7, 2}, false},
      {"slope_1.4", {0, 0}, {8, 6}, {3, 4}, {0, 8}, true},
      {"slope_1.6", {0, 0}, {8, 6}, {0, 2}, {-3, 6}, false},
      {"diagonal_corner_1.41", {0, 0}, {10, 0}, {11, 1}, {20, 20}, true},
      {"diagonal_corner_2.24", {0, 0}, {10, 0}, {12, 1}, {20, 20}, false},
      {"huge_crossing", {kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {kMax, kMin}, true},
      {"huge_parallel_3", {kMin, 0}, {kMax, 1}, {kMin, 3}, {kMax, 4}, false},
      {"huge_half_unit", {kMin, 0}, {kMax, 1}, {0, 1}, {1, 1}, true},
      {"huge_apart", {kMin, kMin}, {kMin, kMax}, {kMax, kMin}, {kMax, kMax}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsWithinOneAndAHalf(c.a, c.b, c.c, c.d), c.near) << c.name;
    EXPECT_EQ(SegmentsWithinOneAndAHalf(c.d, c.c, c.b, c.a), c.near) << c.name << " swapped";
  }
}

// The guard on rings windowed together: a shortcut of the first ring is
// endangered when it runs within 1.5 units of an edge (of any ring) that
// reaches into the window. An endangered shortcut's way around, where there
// is one, runs clear of every recorded edge and keeps the window's winding.
TEST(RingWindowTest, ShortcutGuard) {
  enum Detour { kNone, kBlocked, kClear };
  struct Case {
    const char* name;
    std::vector<Ring> rings;
    Box<int> window;
    bool endangered;
    Detour detour;  // of the first endangered shortcut
  };
  // A crack 0.016 wide at most below the end of a zero-width slit; the
  // shortcut over the run beyond the top leaves the crack's upper corner
  // and crosses its other side 0.13 above it. A way up from that corner
  // crosses the same side.
  const Ring crack{{0, 0},       {160, 1300}, {1067, 1300}, {986, 663},   {1044, 1119},
                   {1067, 1300}, {160, 1300}, {160, 7160},  {1093, 7160}, {1813, 0}};
  // The crack 14 units wide at the same place.
  const Ring wide{{0, 0},       {160, 1300}, {1067, 1300}, {986, 663},   {1030, 1119},
                  {1067, 1300}, {160, 1300}, {160, 7160},  {1093, 7160}, {1813, 0}};
  // An arch whose shortcut runs along y = 150 over a post that crosses the
  // window's top side and ends 1 or 2 below that line, or above it.
  const Ring arch{{10, 0}, {10, 150}, {50, 300}, {90, 150}, {90, 0}};
  const auto post = [](int top) { return Ring{{50, 50}, {50, top}, {52, top}, {52, 50}}; };
  const Box<int> block_window(-82, -82, 1080, 1080), small(0, 0, 100, 100);
  const Case cases[] = {
      {"crack", {crack}, block_window, true, kBlocked},
      {"wide_crack", {wide}, block_window, false, kNone},
      {"whole_inside", {crack}, Box<int>(-100, -100, 2000, 8000), false, kNone},
      {"arch_alone", {arch}, small, false, kNone},
      {"post_crossed", {arch, post(170)}, small, true, kClear},
      {"post_1_below", {arch, post(149)}, small, true, kClear},
      {"post_2_below", {arch, post(148)}, small, false, kNone},
      // A second post under the arch's left foot blocks the way up there.
      {"post_at_foot",
       {arch, post(170), Ring{{9, 50}, {9, 400}, {8, 400}, {8, 50}}},
       small,
       true,
       kBlocked},
      // The post's only edge near the shortcut lies beyond the top side.
      {"post_above", {arch, Ring{{40, 149}, {40, 160}, {60, 160}, {60, 149}}}, small, false, kNone},
  };
  for (const Case& c : cases) {
    ShortcutGuard guard(c.window);
    std::vector<Ring> kept(c.rings.size());
    std::vector<std::vector<uint8_t>> shortcuts(c.rings.size());
    for (size_t i = 0; i < c.rings.size(); ++i) {
      WindowRing(c.rings[i].data(), c.rings[i].size(), c.window, kept[i], &shortcuts[i]);
      guard.AddRing(kept[i], shortcuts[i]);
    }
    const Ring& ring = kept[0];
    std::vector<uint8_t> endangered;
    EXPECT_EQ(guard.MarkEndangered(ring, shortcuts[0], endangered) != 0, c.endangered) << c.name;
    ASSERT_EQ(endangered.size(), ring.size()) << c.name;
    Detour detour = kNone;
    for (size_t k = 0; k < endangered.size(); ++k) {
      if (endangered[k] == 0) continue;
      EXPECT_NE(shortcuts[0][k], 0) << c.name << " " << k;
      if (detour != kNone) continue;
      Point<int> a, b;
      const Point<int>& next = ring[(k + 1) % ring.size()];
      if (!guard.Detour(ring[k], next, a, b)) {
        detour = kBlocked;
        continue;
      }
      detour = kClear;
      EXPECT_TRUE(BeyondOneSide(ring[k], a, c.window) && BeyondOneSide(a, b, c.window) &&
                  BeyondOneSide(b, next, c.window))
          << c.name;
      EXPECT_FALSE(guard.Near(ring[k], a) || guard.Near(a, b) || guard.Near(b, next)) << c.name;
      Ring mended(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(k + 1));
      mended.push_back(a);
      mended.push_back(b);
      mended.insert(mended.end(), ring.begin() + static_cast<std::ptrdiff_t>(k + 1), ring.end());
      for (int y = c.window.low.y; y < c.window.high.y; ++y) {
        for (int x = c.window.low.x; x < c.window.high.x; ++x) {
          ASSERT_EQ(WindingAt(mended, x, y), WindingAt(c.rings[0], x, y)) << c.name;
        }
      }
    }
    EXPECT_EQ(detour, c.detour) << c.name;
  }
}

}  // namespace
}  // namespace zoru2
