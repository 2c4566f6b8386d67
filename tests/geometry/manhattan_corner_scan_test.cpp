// The coverage step of the Manhattan scans on its own: the map's nodes and
// the corners written for single edges, and the ring scans' empty results.
#include "geometry/kernels/manhattan_corner_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/kernels/manhattan_ring_scan.h"

namespace zoru2 {
namespace {

using Corner = ManhattanCornerSet::Corner;
using Corners = std::vector<Corner>;

// One edge at x 5 over [10, 20) on an empty map leaves two nodes: 10 holding w and 20 holding 0.
// Corners are written only where coverage crosses from 0 to above 0: w 1 or 2 gives one +1/-1
// pair, while w -1 takes coverage to -1, still outside, so nothing is written.
TEST(ManhattanCornerScanTest, EdgeOnEmptyMap) {
  for (int32_t w : {1, 2, -1}) {
    ManhattanCornerSet::CornerVector out;
    ManhattanCornerScan<Merge> scan(out);
    ManhattanCornerScan<Merge>::Map map;
    // Both map tests reset the cursor before every ApplyEdge call.
    map.ResetCursor();
    scan.ApplyEdge(map, 5, 10, 20, w);
    ASSERT_EQ(map.Size(), 2);
    EXPECT_EQ(map.Begin()->key, 10);
    EXPECT_EQ(map.Begin()->value, w);
    EXPECT_EQ((++map.Begin())->key, 20);
    EXPECT_EQ((++map.Begin())->value, 0);
    // For w 2 the corner weights stay 1 and -1: they record entering and leaving the region, not
    // the raw edge weight.
    const Corners expected = w > 0 ? Corners{{5, 10, 1}, {5, 20, -1}} : Corners{};
    EXPECT_EQ(Corners(out.begin(), out.end()), expected) << w;
  }
}

// A box given as a +1 edge at x 0 and a -1 edge at x 3, both over [0, 4): the second edge brings
// coverage back to 0, and the map keeps just one zero node at key 0. The corners at x 3 carry the
// signs of those at x 0 reversed.
TEST(ManhattanCornerScanTest, BoxAsTwoColumnsLeavesOneZeroNode) {
  ManhattanCornerSet::CornerVector out;
  ManhattanCornerScan<Merge> scan(out);
  ManhattanCornerScan<Merge>::Map map;
  map.ResetCursor();
  scan.ApplyEdge(map, 0, 0, 4, 1);
  map.ResetCursor();
  scan.ApplyEdge(map, 3, 0, 4, -1);
  ASSERT_EQ(map.Size(), 1);
  EXPECT_EQ(map.Begin()->key, 0);
  EXPECT_EQ(map.Begin()->value, 0);
  EXPECT_EQ(Corners(out.begin(), out.end()),
            (Corners{{0, 0, 1}, {0, 4, -1}, {3, 0, -1}, {3, 4, 1}}));
}

// The pushes describe [0, 2) x [0, 5) with inverted signs (weight -1) and [1, 3) x [1, 2) with
// weight +1. Their overlap [1, 2) x [1, 2) sums to 0 and the strip [0, 1) stays at -1; both count
// as outside.
TEST(ManhattanCornerScanTest, NegativeCountsAreOutside) {
  // A removing edge first, then an adding one over it: coverage -1 then 0.
  ManhattanCornerSet a;
  a.Push(0, 0, -1);
  a.Push(0, 5, 1);
  a.Push(2, 0, 1);
  a.Push(2, 5, -1);
  a.Push(1, 1, 1);
  a.Push(1, 2, -1);
  a.Push(3, 1, -1);
  a.Push(3, 2, 1);
  // The corners are marked unsorted before Merge, as they were pushed out of order.
  a.sorted = false;
  a.Merge();
  // Only [2, 3) x [1, 2) has coverage above 0.
  EXPECT_EQ(a.corners,
            (ManhattanCornerSet::CornerVector{{2, 1, 1}, {2, 2, -1}, {3, 1, -1}, {3, 2, 1}}));
}

// Each case has an empty boolean result, and the ring output must stay empty. The stray value 200
// cast to BooleanType also gives nothing for two equal boxes.
TEST(ManhattanCornerScanTest, RingScansWriteNothingForEmptyResults) {
  struct Case {
    const char* name;
    Box<int> a;
    Box<int> b;
    BooleanType type;
  };
  const Case cases[] = {
      {"disjoint and", Box<int>(0, 0, 1, 1), Box<int>(5, 5, 6, 6), kBooleanIntersection},
      {"equal xor", Box<int>(0, 0, 4, 4), Box<int>(0, 0, 4, 4), kBooleanXor},
      {"equal xor by stray byte", Box<int>(0, 0, 4, 4), Box<int>(0, 0, 4, 4),
       static_cast<BooleanType>(200)},
      {"covered sub", Box<int>(1, 1, 2, 2), Box<int>(0, 0, 4, 4), kBooleanDifference},
  };
  for (const Case& c : cases) {
    ManhattanCornerSet a;
    ManhattanCornerSet b;
    a.AddBox(c.a);
    b.AddBox(c.b);
    IntRings rings;
    ManhattanBooleanToRings(c.type, a, b, rings);
    EXPECT_TRUE(rings.empty()) << c.name;
  }
  // Merging an empty set to rings likewise gives no rings.
  ManhattanCornerSet empty;
  IntRings rings;
  empty.MergeToRings(rings);
  EXPECT_TRUE(rings.empty());
}

}  // namespace
}  // namespace zoru2
