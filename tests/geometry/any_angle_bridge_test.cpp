// The one-ring form of the any-angle kernel joins each hole to the ring
// around it by a bridge (a segment run there and back). A bridge that cuts
// an edge of the region makes a ring that crosses itself: reading it back
// snaps the crossing onto the grid and the region changes. These tests read
// every bridged ring back through the kernel and compare the regions
// exactly, and look for a bridge that crosses or touches an edge. The form
// that bridges only within a box (a block's) must keep every bridge in it,
// give the rings within it unchanged and lose no hole it leaves apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/kernels/any_angle_hole_bridges.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {
namespace {

using Int128 = __int128;
using Ring = std::vector<Point<int>>;

Int128 TwiceSignedArea(const Ring& ring) {
  Int128 sum = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point<int>& a = ring[i];
    const Point<int>& b = ring[(i + 1) % ring.size()];
    sum += static_cast<Int128>(a.x) * b.y - static_cast<Int128>(b.x) * a.y;
  }
  return sum;
}

// Twice the area of a region given as polygons with separate holes (outer
// rings clockwise, holes counter-clockwise: the signed sum is minus the
// area).
Int128 TwiceArea(const AnyAnglePolygons& polygons) {
  Int128 sum = 0;
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) sum -= TwiceSignedArea(ring);
  }
  return sum;
}

Int128 Orient(const Point<int>& a, const Point<int>& b, const Point<int>& p) {
  return static_cast<Int128>(static_cast<long>(b.x) - a.x) * (static_cast<long>(p.y) - a.y) -
         static_cast<Int128>(static_cast<long>(b.y) - a.y) * (static_cast<long>(p.x) - a.x);
}

bool OnSegment(const Point<int>& p, const Point<int>& a, const Point<int>& b) {
  return Orient(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
         std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Two edges of one ring meet anywhere but at an end point of both: a
// crossing, a vertex on the other's inside, or a partial overlap. An edge
// run twice (a bridge, there and back) is not counted.
bool EdgesClash(const Point<int>& a, const Point<int>& b, const Point<int>& c,
                const Point<int>& d) {
  if ((a == c && b == d) || (a == d && b == c)) return false;
  const Int128 o1 = Orient(a, b, c), o2 = Orient(a, b, d);
  const Int128 o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
    return true;
  }
  const auto end_of_both = [&](const Point<int>& p) {
    return (p == a || p == b) && (p == c || p == d);
  };
  for (const Point<int>* p : {&c, &d}) {
    if (OnSegment(*p, a, b) && !end_of_both(*p)) return true;
  }
  for (const Point<int>* p : {&a, &b}) {
    if (OnSegment(*p, c, d) && !end_of_both(*p)) return true;
  }
  // Collinear edges sharing both ends' line and more than one point.
  if (o1 == 0 && o2 == 0) {
    const bool by_x = a.x != b.x;
    const auto key = [by_x](const Point<int>& p) { return by_x ? p.x : p.y; };
    const int lo = std::max(std::min(key(a), key(b)), std::min(key(c), key(d)));
    const int hi = std::min(std::max(key(a), key(b)), std::max(key(c), key(d)));
    if (lo < hi) return true;
  }
  return false;
}

size_t ClashingEdgePairs(const Ring& ring) {
  size_t clashes = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (EdgesClash(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) ++clashes;
    }
  }
  return clashes;
}

AnyAngleSegmentData<int> ReadRings(const std::vector<Ring>& rings) {
  AnyAngleSegmentData<int> data;
  for (const Ring& ring : rings) data.AddRing(ring.data(), ring.size());
  return data;
}

AnyAnglePolygons PolygonsOf(AnyAngleSegmentData<int> data) {
  AnyAnglePolygons polygons;
  data.GetPolygons(polygons);
  return polygons;
}

std::vector<Ring> BridgedRingsOf(AnyAngleSegmentData<int> data) {
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  std::vector<Ring> out;
  for (const auto& ring : rings) out.emplace_back(ring.begin(), ring.end());
  return out;
}

// A region full of holes: the symmetric difference of a few random rings
// (crossing themselves as they come), in a box of `size` units.
struct Region {
  std::vector<Ring> a, b;
  size_t Vertices() const {
    size_t n = 0;
    for (const auto* set : {&a, &b}) {
      for (const Ring& r : *set) n += r.size();
    }
    return n;
  }
  std::string Text() const {
    std::ostringstream out;
    for (const auto* set : {&a, &b}) {
      out << (set == &a ? "a:" : " b:");
      for (const Ring& r : *set) {
        out << " {";
        for (const auto& p : r) out << "{" << p.x << "," << p.y << "},";
        out << "}";
      }
    }
    return out.str();
  }
  AnyAngleSegmentData<int> Data() const {
    AnyAngleSegmentData<int> da = ReadRings(a);
    AnyAngleSegmentData<int> db = ReadRings(b);
    da.Boolean(da, db, kBooleanXor);
    return da;
  }
};

Region RandomRegion(unsigned seed) {
  std::mt19937 rng(seed);
  const long size = 20 + static_cast<long>(rng() % 400);
  std::uniform_int_distribution<int> coord(0, static_cast<int>(size));
  std::uniform_int_distribution<int> vertices(3, 7);
  std::uniform_int_distribution<int> count(1, 3);
  Region region;
  for (auto* set : {&region.a, &region.b}) {
    const int rings = count(rng);
    for (int i = 0; i < rings; ++i) {
      Ring ring;
      const int n = vertices(rng);
      for (int k = 0; k < n; ++k) ring.push_back(Point<int>(coord(rng), coord(rng)));
      set->push_back(ring);
    }
  }
  return region;
}

struct Outcome {
  size_t rings = 0;
  size_t bad_area = 0;      // rings whose region changed when read back alone
  size_t crossing = 0;      // rings with a bridge that meets an edge off its ends
  bool same_region = true;  // all rings read back together give the region
};

// The region read back from its own polygons until that changes nothing.
// Snap rounding moves a side to every vertex within a unit of it, and a side
// between two rounded points can pass that close to a vertex it did not pass
// before rounding, so a result read back may snap once more (a sliver
// between such a side and the vertex closes). The bridges are checked on a
// region that reads back as itself.
AnyAngleSegmentData<int> Settled(const AnyAngleSegmentData<int>& region) {
  // Outer rings run clockwise and holes counter-clockwise: read as drawn.
  const auto read = [](const AnyAnglePolygons& polygons) {
    AnyAngleSegmentData<int> data;
    for (const auto& polygon : polygons) {
      for (const auto& ring : polygon) data.AddOrientedRing(ring.data(), ring.size());
    }
    return data;
  };
  AnyAnglePolygons polygons = PolygonsOf(region);
  for (int round = 0; round < 8; ++round) {
    AnyAnglePolygons again = PolygonsOf(read(polygons));
    if (again == polygons) return read(polygons);
    polygons = std::move(again);
  }
  ADD_FAILURE() << "the region does not settle";
  return region;
}

Outcome CheckBridgedRings(const AnyAngleSegmentData<int>& unsettled) {
  Outcome outcome;
  const AnyAngleSegmentData<int> region = Settled(unsettled);
  const std::vector<Ring> rings = BridgedRingsOf(region);
  outcome.rings = rings.size();
  for (const Ring& ring : rings) {
    // The there-and-back of a bridge cancels in the signed sum: the ring's
    // own area is its polygon's, outline less holes.
    const Int128 own = -TwiceSignedArea(ring);
    if (TwiceArea(PolygonsOf(ReadRings({ring}))) != own) ++outcome.bad_area;
    if (ClashingEdgePairs(ring) != 0) ++outcome.crossing;
  }
  AnyAngleSegmentData<int> expected = region;
  AnyAngleSegmentData<int> reread = ReadRings(rings);
  expected.Boolean(expected, reread, kBooleanXor);
  outcome.same_region = expected.chains.empty();
  return outcome;
}

std::string Describe(const Outcome& o) {
  std::ostringstream out;
  out << o.rings << " rings, " << o.bad_area << " changed when read back, " << o.crossing
      << " with a clashing bridge, region " << (o.same_region ? "kept" : "changed");
  return out.str();
}

// The smallest region found by the fuzzing below whose bridged ring lost
// area when read back: a hole closes under a slanted segment, off the grid,
// and the bridge to that segment's right end cut an edge rising between.
TEST(AnyAngleBridge, BridgeToSegmentEndCutsRisingEdge) {
  Region region;
  region.a = {{{146, 208}, {68, 129}, {150, 7}, {126, 145}, {44, 49}},
              {{2, 7}, {153, 170}, {106, 149}, {108, 35}, {73, 181}}};
  region.b = {{{210, 52}, {164, 86}, {108, 140}}};
  const Outcome o = CheckBridgedRings(region.Data());
  EXPECT_GT(o.rings, 0u);
  EXPECT_EQ(o.bad_area, 0u) << Describe(o);
  EXPECT_EQ(o.crossing, 0u) << Describe(o);
  EXPECT_TRUE(o.same_region) << Describe(o);
}

// Random regions full of holes. The listed seeds reach the rarer ways out:
// the visible vertex on the other end's list or at the ring's root (1438,
// 1839, 1897); an earlier bridge passing over the hole, which sees only a
// vertex of a chain that starts later (63).
TEST(AnyAngleBridge, BridgedRingsReadBackAsTheRegion) {
  std::vector<unsigned> seeds = {63, 1438, 1839, 1897};
  for (unsigned seed = 1; seed <= 400; ++seed) seeds.push_back(seed);
  size_t rings = 0;
  for (const unsigned seed : seeds) {
    const Region region = RandomRegion(seed);
    const Outcome o = CheckBridgedRings(region.Data());
    rings += o.rings;
    ASSERT_TRUE(o.bad_area == 0 && o.crossing == 0 && o.same_region)
        << "seed " << seed << ": " << Describe(o) << "\n"
        << region.Text();
  }
  EXPECT_GT(rings, 1000u);
}

// A plate full of small slanted holes, one ring when bridged: many bridges
// in one build, enough that the bridge checks first look at the chains
// themselves and then, once those looks add up, fill the grid and go on
// from it. Either way every bridge must miss every edge.
TEST(AnyAngleBridge, PlateOfSlantedHolesBridgesIntoOneRing) {
  struct Case {
    int holes_per_side;
    unsigned seed;
  };
  for (const Case& c : std::vector<Case>{{4, 1}, {12, 2}, {20, 3}}) {
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> jitter(-10, 10);
    const int side = 40 * c.holes_per_side;
    Region region;
    region.a = {{{0, 0}, {0, side}, {side, side}, {side, 0}}};
    for (int i = 0; i < c.holes_per_side; ++i) {
      for (int j = 0; j < c.holes_per_side; ++j) {
        const int x = 40 * i + 20, y = 40 * j + 20;
        Ring diamond;
        for (const auto& [dx, dy] : {std::pair{-9, 0}, {0, 9}, {9, 0}, {0, -9}}) {
          diamond.push_back(Point<int>(x + dx + jitter(rng), y + dy + jitter(rng)));
        }
        region.b.push_back(diamond);
      }
    }
    AnyAngleSegmentData<int> data = ReadRings(region.a);
    AnyAngleSegmentData<int> holes = ReadRings(region.b);
    data.Boolean(data, holes, kBooleanDifference);
    const Outcome o = CheckBridgedRings(data);
    EXPECT_EQ(o.rings, 1u) << c.holes_per_side;
    EXPECT_TRUE(o.bad_area == 0 && o.crossing == 0 && o.same_region)
        << c.holes_per_side << " holes a side: " << Describe(o);
  }
}

bool InBox(const Point<int>& p, const Point<int>& low, const Point<int>& high) {
  return low.x <= p.x && p.x <= high.x && low.y <= p.y && p.y <= high.y;
}

// The bridges of a ring: its edges that the ring also runs the other way.
std::vector<std::pair<Point<int>, Point<int>>> Bridges(const Ring& ring) {
  std::vector<std::pair<Point<int>, Point<int>>> edges, bridges;
  for (size_t i = 0; i < ring.size(); ++i) edges.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
  std::sort(edges.begin(), edges.end());
  for (const auto& [a, b] : edges) {
    if (std::binary_search(edges.begin(), edges.end(), std::pair{b, a})) bridges.emplace_back(a, b);
  }
  return bridges;
}

// GetRingsWithin over boxes placed across a region: no bridge leaves the
// box; a ring within the box is one of GetRings' rings, and those within
// the box are all there; a hole left apart belongs to a ring that reaches
// beyond the box; the rings and the holes apart, read as drawn, are the
// region exactly; and no ring crosses itself.
void ExpectBridgesWithin(const AnyAngleSegmentData<int>& unsettled, std::mt19937& rng,
                         const std::string& what) {
  const AnyAngleSegmentData<int> region = Settled(unsettled);
  const std::vector<Ring> whole = BridgedRingsOf(region);
  Point<int> low(INT32_MAX, INT32_MAX), high(INT32_MIN, INT32_MIN);
  for (const Ring& ring : whole) {
    for (const Point<int>& p : ring) {
      low = Point<int>(std::min(low.x, p.x), std::min(low.y, p.y));
      high = Point<int>(std::max(high.x, p.x), std::max(high.y, p.y));
    }
  }
  if (whole.empty()) return;
  std::uniform_int_distribution<int> x(low.x - 5, high.x + 5), y(low.y - 5, high.y + 5);
  for (int k = 0; k < 6; ++k) {
    const int x0 = x(rng), x1 = x(rng), y0 = y(rng), y1 = y(rng);
    const Point<int> box_low(std::min(x0, x1), std::min(y0, y1));
    const Point<int> box_high(std::max(x0, x1), std::max(y0, y1));
    const std::string at = what + " box (" + std::to_string(box_low.x) + "," +
                           std::to_string(box_low.y) + ")-(" + std::to_string(box_high.x) + "," +
                           std::to_string(box_high.y) + ")";
    AnyAngleSegmentData<int> data = region;
    AnyAngleRings<int> rings;
    std::vector<std::pair<size_t, AnyAngleRing<int>>> apart;
    data.GetRingsWithin(box_low, box_high, rings, apart);
    std::vector<Ring> within, expected_within;
    AnyAngleSegmentData<int> read;
    for (const auto& r : rings) {
      const Ring ring(r.begin(), r.end());
      for (const auto& [a, b] : Bridges(ring)) {
        EXPECT_TRUE(InBox(a, box_low, box_high) && InBox(b, box_low, box_high))
            << at << ": bridge " << a << b;
      }
      EXPECT_EQ(ClashingEdgePairs(ring), 0u) << at;
      if (std::all_of(ring.begin(), ring.end(),
                      [&](const Point<int>& p) { return InBox(p, box_low, box_high); })) {
        within.push_back(ring);
      }
      read.AddOrientedRing(ring.data(), ring.size());
    }
    for (const auto& [index, hole] : apart) {
      ASSERT_LT(index, rings.size()) << at;
      EXPECT_FALSE(std::all_of(rings[index].begin(), rings[index].end(),
                               [&](const Point<int>& p) { return InBox(p, box_low, box_high); }))
          << at;
      read.AddOrientedRing(hole.data(), hole.size());
    }
    for (const Ring& ring : whole) {
      if (std::all_of(ring.begin(), ring.end(),
                      [&](const Point<int>& p) { return InBox(p, box_low, box_high); })) {
        expected_within.push_back(ring);
      }
    }
    std::sort(within.begin(), within.end());
    std::sort(expected_within.begin(), expected_within.end());
    EXPECT_EQ(within, expected_within) << at;
    AnyAngleSegmentData<int> expected = region;
    expected.Boolean(expected, read, kBooleanXor);
    EXPECT_TRUE(expected.chains.empty()) << at;
  }
}

// A square plate with 12 by 12 diamond holes (half-diagonal `half`, each
// point moved by up to `jitter`), with a small square island in every third
// hole if asked. Random numbers are drawn in a fixed order, so a seed gives
// the plate it gave before.
AnyAngleSegmentData<int> DiamondPlate(std::mt19937& rng, int half, int jitter, bool islands) {
  Region plate;
  plate.a = {{{0, 0}, {0, 480}, {480, 480}, {480, 0}}};
  std::uniform_int_distribution<int> move(-jitter, jitter);
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      const int x = 40 * i + 20, y = 40 * j + 20;
      Ring diamond;
      for (const auto& [dx, dy] : {std::pair{-half, 0}, {0, half}, {half, 0}, {0, -half}}) {
        diamond.push_back(Point<int>(x + dx + move(rng), y + dy + move(rng)));
      }
      plate.b.push_back(diamond);
      if (islands && (i + j) % 3 == 0) {
        plate.a.push_back({{x - 2, y - 2}, {x - 2, y + 2}, {x + 2, y + 2}, {x + 2, y - 2}});
      }
    }
  }
  AnyAngleSegmentData<int> data = ReadRings({plate.a[0]});
  AnyAngleSegmentData<int> holes = ReadRings(plate.b);
  data.Boolean(data, holes, kBooleanDifference);
  AnyAngleSegmentData<int> inner = ReadRings({plate.a.begin() + 1, plate.a.end()});
  data.Boolean(data, inner, kBooleanUnion);
  return data;
}

// How many times the rings wind around the midpoint of a and b (exact: in
// doubled coordinates); rings with the region on their right count it +1.
int WindingAtMidpoint(const std::vector<const IntRing*>& rings, const Point<int>& a,
                      const Point<int>& b) {
  const Int128 px = Int128{a.x} + b.x, py = Int128{a.y} + b.y;
  int winding = 0;
  for (const IntRing* ring : rings) {
    for (size_t i = 0; i < ring->size(); ++i) {
      const Point<int>& p = (*ring)[i];
      const Point<int>& q = (*ring)[(i + 1) % ring->size()];
      const Int128 x0 = 2 * Int128{p.x}, y0 = 2 * Int128{p.y};
      const Int128 x1 = 2 * Int128{q.x}, y1 = 2 * Int128{q.y};
      const Int128 side = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
      if (y0 <= py && y1 > py && side > 0) ++winding;
      if (y1 <= py && y0 > py && side < 0) --winding;
    }
  }
  return -winding;
}

// The rings joined from `from` are the region `expected` exactly, none
// crosses a side of its own, and every side that one runs both ways (a
// bridge) lies in the region: a bridge through a gap between rings that
// meet at a point keeps the area but joins across empty space.
void ExpectJoinedAsRegion(const std::vector<const IntRing*>& from, const IntRings& joined,
                          AnyAngleSegmentData<int> expected, const std::string& what) {
  AnyAngleSegmentData<int> read;
  for (const IntRing& ring : joined) {
    EXPECT_EQ(ClashingEdgePairs(Ring(ring.begin(), ring.end())), 0u) << what;
    read.AddOrientedRing(ring.data(), ring.size());
  }
  expected.Boolean(expected, read, kBooleanXor);
  EXPECT_TRUE(expected.chains.empty()) << what;
  for (const IntRing& ring : joined) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point<int>& a = ring[i];
      const Point<int>& b = ring[(i + 1) % ring.size()];
      bool twice = false;
      for (size_t j = 0; j < ring.size() && !twice; ++j) {
        twice = ring[j] == b && ring[(j + 1) % ring.size()] == a;
      }
      if (twice) {
        EXPECT_EQ(WindingAtMidpoint(from, a, b), 1) << what << ": bridge " << a << " " << b;
      }
    }
  }
}

// BridgeHolesIntoOutlines over the rings GetRingsWithin writes for a box
// (outlines with the holes bridged within it, the other holes apart): every
// hole is joined, each outline comes out as one ring that crosses no side
// of itself, and the rings are the region exactly.
void ExpectHolesJoined(const AnyAngleSegmentData<int>& unsettled, std::mt19937& rng,
                       const std::string& what) {
  const AnyAngleSegmentData<int> region = Settled(unsettled);
  AnyAnglePolygons polygons = PolygonsOf(region);
  if (polygons.empty()) return;
  int lo = INT32_MAX, hi = INT32_MIN;
  for (const auto& polygon : polygons) {
    for (const auto& p : polygon[0]) {
      lo = std::min({lo, p.x, p.y});
      hi = std::max({hi, p.x, p.y});
    }
  }
  std::uniform_int_distribution<int> coord(lo, hi);
  for (int k = 0; k < 4; ++k) {
    const int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    AnyAngleSegmentData<int> data = region;
    AnyAngleRings<int> rings;
    std::vector<std::pair<size_t, AnyAngleRing<int>>> apart;
    data.GetRingsWithin(Point<int>(std::min(x0, x1), std::min(y0, y1)),
                       Point<int>(std::max(x0, x1), std::max(y0, y1)), rings, apart);
    std::vector<const IntRing*> all;
    for (const auto& ring : rings) all.push_back(&ring);
    for (const auto& [index, hole] : apart) all.push_back(&hole);
    IntRings joined;
    ASSERT_TRUE(BridgeHolesIntoOutlines(all, joined)) << what << " box " << k;
    EXPECT_EQ(joined.size(), rings.size()) << what << " box " << k;
    ExpectJoinedAsRegion(all, joined, region, what + " box " + std::to_string(k));
  }
}

TEST(AnyAngleBridge, HolesAreJoinedIntoTheirOutlines) {
  std::mt19937 rng(84);
  for (unsigned seed = 1; seed <= 150; ++seed) {
    ExpectHolesJoined(RandomRegion(seed).Data(), rng, "seed " + std::to_string(seed));
  }
  // Plates of many holes, with and without islands in some of them.
  for (const bool islands : {false, true}) {
    const AnyAngleSegmentData<int> data = DiamondPlate(rng, 12, 6, islands);
    for (int round = 0; round < 4; ++round) {
      ExpectHolesJoined(data, rng, islands ? "plate with islands" : "plate");
    }
  }
}

// Holes that meet their outline, or each other, at a point: a bridge from
// such a point may not leave into the gap between the rings there.
TEST(AnyAngleBridge, HolesMeetingAtAPointAreJoinedWithinTheRegion) {
  struct Case {
    const char* what;
    std::vector<IntRing> rings;  // outlines clockwise, holes counter-clockwise
  };
  // A C open to the right; a hole in each arm meets the inner side of its
  // arm, across the bay from the other, and the lower one, whose greatest
  // point lies further right, is joined first.
  const IntRing c_shape = {{0, 0},   {0, 100}, {100, 100}, {100, 60}, {80, 60},
                           {40, 60}, {40, 40}, {80, 40},   {100, 40}, {100, 0}};
  const std::vector<Case> cases = {
      {"holes across a bay", {c_shape, {{80, 60}, {70, 80}, {50, 70}}, {{80, 40}, {50, 30}, {85, 20}}}},
      {"hole meeting its outline at its greatest point",
       {{{0, 0}, {0, 100}, {100, 100}, {90, 50}, {100, 0}}, {{90, 50}, {50, 60}, {30, 50}, {50, 40}}}},
      {"holes meeting each other",
       {{{0, 0}, {0, 100}, {100, 100}, {100, 0}},
        {{50, 50}, {30, 70}, {20, 40}},
        {{50, 50}, {80, 30}, {70, 70}}}},
      {"hole meeting the corner of an island",
       {{{0, 0}, {0, 100}, {100, 100}, {100, 0}},
        {{20, 20}, {80, 20}, {80, 80}, {20, 80}},
        {{40, 40}, {40, 60}, {60, 60}, {60, 40}},
        {{60, 60}, {50, 55}, {55, 50}}}},
  };
  for (const Case& c : cases) {
    std::vector<const IntRing*> rings;
    AnyAngleSegmentData<int> region;
    for (const IntRing& ring : c.rings) {
      rings.push_back(&ring);
      region.AddOrientedRing(ring.data(), ring.size());
    }
    IntRings joined;
    ASSERT_TRUE(BridgeHolesIntoOutlines(rings, joined)) << c.what;
    ExpectJoinedAsRegion(rings, joined, region, c.what);
  }
}

// Rings that bound no region give false and leave the output alone, so
// that the caller can merge them instead.
TEST(AnyAngleBridge, RingsThatBoundNoRegionAreRefused) {
  const IntRing square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const std::vector<std::pair<const char*, std::vector<IntRing>>> cases = {
      {"no ring", {}},
      {"only a hole", {{{0, 0}, {10, 0}, {10, 10}}}},
      {"hole outside its outline", {square, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}}},
      {"ring of no area", {square, {{2, 2}, {4, 4}, {6, 6}, {4, 4}}}},
  };
  for (const auto& [what, list] : cases) {
    std::vector<const IntRing*> rings;
    for (const IntRing& ring : list) rings.push_back(&ring);
    IntRings out = {square};
    EXPECT_FALSE(BridgeHolesIntoOutlines(rings, out)) << what;
    EXPECT_EQ(out, IntRings{square}) << what;
  }
  // Rings of fewer than three points and points repeated are let pass.
  const IntRing hole = {{2, 2}, {4, 2}, {4, 2}, {4, 4}, {2, 2}};
  const IntRing stub = {{5, 5}, {6, 6}};
  IntRings out;
  ASSERT_TRUE(BridgeHolesIntoOutlines({&square, &stub, &hole}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(ClashingEdgePairs(Ring(out[0].begin(), out[0].end())), 0u);
}

TEST(AnyAngleBridge, BridgesWithinABoxStayInIt) {
  std::mt19937 rng(83);
  for (unsigned seed = 1; seed <= 150; ++seed) {
    ExpectBridgesWithin(RandomRegion(seed).Data(), rng, "seed " + std::to_string(seed));
  }
  // A plate of many holes, each bridged within the box or left apart.
  const AnyAngleSegmentData<int> data = DiamondPlate(rng, 9, 10, false);
  for (int round = 0; round < 8; ++round) ExpectBridgesWithin(data, rng, "plate");
}

}  // namespace
}  // namespace zoru2
