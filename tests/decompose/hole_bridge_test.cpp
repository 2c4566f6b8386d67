// Holes joined into their outer ring by bridges between existing vertices:
// the ring covers exactly the outer ring less the holes (XOR through the
// any-angle kernel, which reads the joined ring by the non-zero rule), keeps
// the outer ring's orientation, and gains two vertices per hole; a hole from
// which no bridge leaves without touching another edge is refused.

#include "geometry/decompose/hole_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "tests/decompose/decompose_test_util.h"

namespace zoru2::decompose {
namespace {

using test::Ring;

// The outer ring less the holes, XOR the joined ring: empty.
bool SameRegion(const std::vector<Ring>& rings, const Ring& joined) {
  AnyAngleSegmentData<int> data;
  for (size_t i = 0; i < rings.size(); ++i) {
    const size_t before = data.chains.size();
    data.AddRing(rings[i].data(), rings[i].size());
    if (i == 0) continue;
    for (size_t k = before; k < data.chains.size(); ++k) {
      data.chains[k].weight = -data.chains[k].weight;
    }
  }
  const size_t first = data.chains.size();
  data.AddRing(joined.data(), joined.size());
  for (size_t i = first; i < data.chains.size(); ++i) data.chains[i].operand = 1;
  data.Process(kBooleanXor);
  return data.chains.empty();
}

Ring Box(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

// Small slanted triangles, one per cell of a grid inside the star's inner
// radius, every other cell left empty.
std::vector<Ring> StarWithHoles(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Ring> rings{test::Star(rng, 300, 90000, 100000)};
  std::uniform_int_distribution<int> jitter(0, 900);
  for (int gx = -6; gx < 6; ++gx) {
    for (int gy = -6; gy < 6; ++gy) {
      if ((gx + gy) % 2 != 0) continue;
      const int x = gx * 10000 + jitter(rng);
      const int y = gy * 10000 + jitter(rng);
      rings.push_back({{x, y}, {x + 3000 + jitter(rng), y + 7000}, {x + 6000, y + jitter(rng)}});
    }
  }
  return rings;
}

TEST(BridgeHolesAtVertices, JoinedRingCoversThePolygon) {
  struct Case {
    std::string name;
    std::vector<Ring> rings;
  };
  const Ring slanted = {{0, 0}, {13, 1000}, {1000, 1017}, {1009, 3}};
  std::vector<Case> cases = {
      {"one hole", {slanted, Box(400, 400, 600, 600)}},
      {"counter-clockwise outer ring",
       {Ring(slanted.rbegin(), slanted.rend()), Box(400, 400, 600, 600)}},
      // Each hole's nearest vertices to the left belong to the hole before
      // it, or lie behind it.
      {"holes in a row",
       {slanted, Box(100, 480, 200, 520), Box(300, 470, 400, 530), Box(500, 460, 600, 540),
        Box(700, 450, 800, 550)}},
      // The notch comes down between the hole and the left side: the
      // nearest vertices of the outer ring are the notch's, behind its edge.
      {"notch hides the nearest vertex",
       {{{0, 0},
         {7, 1000},
         {300, 1000},
         {310, 200},
         {330, 200},
         {340, 1000},
         {1000, 1011},
         {1002, 0}},
        {{350, 500}, {360, 700}, {600, 710}, {590, 480}}}},
      // The leftmost vertex of a hole lies on another ring: the bridge
      // starts from one of its other vertices.
      {"hole touching the outer ring",
       {{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}, {{0, 500}, {200, 600}, {200, 400}}}},
      {"two holes sharing a vertex",
       {slanted, {{300, 500}, {400, 600}, {400, 400}}, {{400, 400}, {500, 500}, {500, 300}}}},
      {"random holes in a star", StarWithHoles(1)},
      {"random holes in another star", StarWithHoles(2)},
  };
  for (const Case& c : cases) {
    Ring joined;
    ASSERT_TRUE(BridgeHolesAtVertices(c.rings, joined)) << c.name;
    size_t expected = c.rings[0].size();
    for (size_t i = 1; i < c.rings.size(); ++i) expected += c.rings[i].size() + 2;
    EXPECT_EQ(joined.size(), expected) << c.name;
    EXPECT_EQ(test::Area2(joined) < 0, test::Area2(c.rings[0]) < 0) << c.name << ": orientation";
    EXPECT_TRUE(SameRegion(c.rings, joined)) << c.name;
    // Every piece of the writer's output is a polygon: cleaned, it keeps
    // the area.
    const Polygon<int> polygon(joined);
    __int128 area = test::Abs(test::Area2(c.rings[0]));
    for (size_t i = 1; i < c.rings.size(); ++i) area -= test::Abs(test::Area2(c.rings[i]));
    EXPECT_TRUE(test::Abs(test::Area2(test::Vertices(polygon))) == area) << c.name;
  }
}

// A convex ring of n vertices round the origin, counter-clockwise.
Ring Circle(int n, double radius) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * std::numbers::pi * k / n;
    ring.push_back({static_cast<int>(std::lround(radius * std::cos(t))),
                    static_cast<int>(std::lround(radius * std::sin(t)))});
  }
  return ring;
}

// On large rings too, each hole is bridged from its leftmost vertex to the
// nearest vertex of the outer ring that it sees (in a convex ring, with the
// hole's own wedge open towards it: every one).
TEST(BridgeHolesAtVertices, BridgesToTheNearestVertex) {
  constexpr double kRadius = 1e6;
  for (const int n : {100, 1000, 3000}) {
    const Ring outer = Circle(n, kRadius);
    std::vector<Ring> rings{outer};
    std::vector<Point<int>> lefts;
    // Near the boundary, where the nearest vertex lies to the left of the
    // hole's leftmost vertex; angles in degrees.
    for (const double degrees : {100.0, 151.3, 180.0, 213.7, 250.0}) {
      const double t = degrees * std::numbers::pi / 180;
      const Point<int> m{static_cast<int>(std::lround((kRadius - 4000) * std::cos(t))),
                         static_cast<int>(std::lround((kRadius - 4000) * std::sin(t)))};
      rings.push_back({m, {m.x + 3000, m.y - 2000}, {m.x + 3000, m.y + 2000}});
      lefts.push_back(m);
    }
    Ring joined;
    ASSERT_TRUE(BridgeHolesAtVertices(rings, joined)) << n;
    EXPECT_TRUE(SameRegion(rings, joined)) << n;
    for (const Point<int>& m : lefts) {
      const auto distance = [&](const Point<int>& p) {
        const int64_t dx = int64_t{p.x} - m.x, dy = int64_t{p.y} - m.y;
        return dx * dx + dy * dy;
      };
      size_t nearest = 0;
      for (size_t i = 1; i < outer.size(); ++i) {
        if (distance(outer[i]) < distance(outer[nearest])) nearest = i;
      }
      const auto at = std::find(joined.begin(), joined.end(), m);
      ASSERT_NE(at, joined.end()) << n;
      ASSERT_NE(at, joined.begin()) << n;
      EXPECT_EQ(*(at - 1), outer[nearest]) << n << " vertices, hole at " << m.x << "," << m.y;
    }
  }
}

TEST(BridgeHolesAtVertices, RefusesWhatItCannotJoinExactly) {
  const Ring slanted = {{0, 0}, {13, 1000}, {1000, 1017}, {1009, 3}};
  struct Case {
    std::string name;
    std::vector<Ring> rings;
  };
  const std::vector<Case> cases = {
      // Every vertex of the hole lies on an edge of the outer ring: no
      // bridge from it can leave without touching that edge.
      {"hole with every vertex on the outer ring",
       {{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}, {{0, 500}, {500, 1000}, {500, 0}}}},
      {"a hole of two points", {slanted, {{300, 300}, {400, 400}}}},
  };
  for (const Case& c : cases) {
    Ring joined{{1, 2}};
    EXPECT_FALSE(BridgeHolesAtVertices(c.rings, joined)) << c.name;
    EXPECT_EQ(joined, (Ring{{1, 2}})) << c.name << ": output touched";
  }
  Ring joined;
  ASSERT_TRUE(BridgeHolesAtVertices({slanted}, joined));
  EXPECT_EQ(joined, slanted) << "no hole: the ring as it is";
}

}  // namespace
}  // namespace zoru2::decompose
