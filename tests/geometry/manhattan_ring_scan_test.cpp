// Ring tails and the Manhattan ring scans: the exact rings of the worked
// cases, the tail operations, and rings checked as regions (never as ring
// lists) against the corner booleans.
#include "geometry/kernels/manhattan_ring_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "geometry/kernels/ring_tail.h"
#include "manhattan_test_util.h"

namespace zoru2 {
namespace {

using Tail = RingTail<int>;
using test::CompressedRingDoubleArea;
using test::Raster;
using test::RingsToCorners;

std::vector<int32_t> ListOf(const Tail* t) { return {t->coords->begin(), t->coords->end()}; }

TEST(RingTailTest, CreatePairAndPush) {
  auto [first, second] = Tail::CreatePair(3, 7);
  EXPECT_EQ(ListOf(first), (std::vector<int32_t>{7, 3}));
  EXPECT_FALSE(first->atFront);
  EXPECT_TRUE(second->atFront);
  EXPECT_EQ(first->partner, second);
  PushCoordinate(*first->coords, first->atFront, 9);
  EXPECT_EQ(ListOf(first), (std::vector<int32_t>{7, 3, 9}));
  PushCoordinate(*second->coords, second->atFront, 1);
  EXPECT_EQ(ListOf(first), (std::vector<int32_t>{1, 7, 3, 9}));
  first->DestroyAll();
}

TEST(RingTailTest, CreatePairAndJoinForms) {
  auto [f1, f2] = Tail::CreatePairAndJoin(4, 5, nullptr, true, true);
  EXPECT_EQ(ListOf(f1), (std::vector<int32_t>{5, 4}));
  EXPECT_TRUE(f2->atFront);
  EXPECT_FALSE(f1->atFront);
  auto [b1, b2] = Tail::CreatePairAndJoin(4, 5, nullptr, true, false);
  EXPECT_EQ(ListOf(b1), (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(b1->atFront);
  // With P and solid: no new tail, P's partner and P back.
  auto [s1, s2] = Tail::CreatePairAndJoin(1, 2, f1, true, true);
  EXPECT_EQ(s1, f2);
  EXPECT_EQ(s2, f1);
  EXPECT_EQ(ListOf(f1), (std::vector<int32_t>{1, 5, 4, 2}));
  // Without solid: P becomes a hole of the first new tail.
  auto [h1, h2] = Tail::CreatePairAndJoin(8, 9, b1, false, true);
  ASSERT_EQ(h1->holes.size(), 1u);
  EXPECT_EQ(h1->holes.front(), b1);
  h1->DestroyAll();  // frees b1's chain too
  f1->DestroyAll();
}

TEST(RingTailTest, JoinAndOutputCases) {
  IntRings out;
  // Same chain with reverse: a closed hole boundary, nothing written.
  auto [a1, a2] = Tail::CreatePair(0, 0);
  EXPECT_EQ(a1->JoinAndOutput(a2, true, out), a1);
  EXPECT_TRUE(out.empty());
  // Different chains: null, the far ends become partners on one list.
  auto [b1, b2] = Tail::CreatePair(5, 6);
  EXPECT_EQ(a2->JoinAndOutput(b1, false, out), nullptr);
  EXPECT_EQ(a1->partner, b2);
  EXPECT_EQ(b2->partner, a1);
  EXPECT_EQ(a1->coords, b2->coords);
  EXPECT_EQ(ListOf(a1), (std::vector<int32_t>{6, 5, 0, 0}));
  // Closing: n coordinates become n / 2 points.
  EXPECT_EQ(a1->JoinAndOutput(b2, false, out), nullptr);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (IntRing{{6, 5}, {0, 0}}));
}

TEST(RingTailTest, AddHoleAndRelease) {
  auto [r1, r2] = Tail::CreatePair(0, 0);
  auto [h1, h2] = Tail::CreatePair(1, 1);
  auto [x1, x2] = Tail::CreatePair(2, 2);
  auto [y1, y2] = Tail::CreatePair(3, 3);
  auto [z1, z2] = Tail::CreatePair(4, 4);
  h1->holes.push_back(x1);
  h1->holes.push_back(y1);
  h2->holes.push_back(z1);
  auto [self, count] = r1->AddHole(h1);
  EXPECT_EQ(self, r1);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::vector<Tail*>(r1->holes.begin(), r1->holes.end()),
            (std::vector<Tail*>{x1, y1, z1, h1}));
  EXPECT_TRUE(h1->holes.empty());
  EXPECT_TRUE(h2->holes.empty());
  // Releasing the second end after the first frees only hole-list nodes.
  h2->ReleaseLists();
  EXPECT_EQ(h1->coords, nullptr);
  EXPECT_EQ(h1->partner, nullptr);
  h1->ReleaseLists();
  Tail::Delete(h2);
  r1->holes.pop_back();  // h1 is released by hand here
  Tail::Delete(h1);
  r1->DestroyAll();  // frees x, y, z with their partners
}

IntRings MergeRings(const std::vector<Box<int>>& boxes) {
  ManhattanCornerSet set;
  for (const auto& b : boxes) set.AddBox(b);
  IntRings rings;
  set.MergeToRings(rings);
  return rings;
}

TEST(ManhattanRingScanTest, ExactRings) {
  EXPECT_EQ(MergeRings({Box<int>(0, 0, 1, 1)}), (IntRings{{{1, 0}, {0, 1}}}));
  // The worked example: a box with a hole, in normal form through Run.
  ManhattanCornerSet a;
  ManhattanCornerSet b;
  a.AddBox(Box<int>(0, 0, 3, 3));
  b.AddBox(Box<int>(1, 1, 2, 2));
  ManhattanCornerSet::Boolean(a, a, b, kBooleanDifference);
  IntRings rings;
  ManhattanRingScan<Merge>::Run(a.corners.data(), a.corners.data() + a.corners.size(), true, rings);
  EXPECT_EQ(rings, (IntRings{{{3, 0}, {0, 3}, {2, 2}, {1, 1}, {2, 3}}}));
  // The same straight from the dirty set and through the boolean to rings.
  ManhattanCornerSet c;
  ManhattanCornerSet d;
  c.AddBox(Box<int>(0, 0, 3, 3));
  d.AddBox(Box<int>(1, 1, 2, 2));
  IntRings rings2;
  ManhattanBooleanToRings(kBooleanDifference, c, d, rings2);
  EXPECT_EQ(rings2, rings);
  EXPECT_EQ(c.corners.size(), 4u);  // inputs keep their corners
}

struct RingCase {
  const char* name;
  std::vector<Box<int>> boxes;
  std::vector<Box<int>> holes;  // subtracted
  size_t rings;
  std::vector<Box<int>> added = {};  // united with the difference
};

TEST(ManhattanRingScanTest, RingCountsAndRegions) {
  const RingCase cases[] = {
      {"box in a hole",
       {Box<int>(0, 0, 10, 10)},
       {Box<int>(2, 2, 8, 8)},
       2,
       {Box<int>(4, 4, 6, 6)}},
      {"corner-touching boxes in a hole",
       {Box<int>(0, 0, 10, 10)},
       {Box<int>(2, 2, 8, 8)},
       3,
       {Box<int>(3, 3, 4, 4), Box<int>(4, 4, 5, 5)}},
      {"corner touching rising", {Box<int>(0, 0, 1, 1), Box<int>(1, 1, 2, 2)}, {}, 2},
      {"corner touching falling", {Box<int>(0, 1, 1, 2), Box<int>(1, 0, 2, 1)}, {}, 2},
      {"shared edge", {Box<int>(0, 0, 1, 1), Box<int>(1, 0, 2, 1)}, {}, 1},
      {"overlap", {Box<int>(0, 0, 3, 3), Box<int>(2, 2, 5, 5)}, {}, 1},
      {"two holes", {Box<int>(0, 0, 10, 4)}, {Box<int>(1, 1, 3, 3), Box<int>(5, 1, 7, 3)}, 1},
      {"hole touching hole at corner",
       {Box<int>(0, 0, 10, 10)},
       {Box<int>(2, 2, 4, 4), Box<int>(4, 4, 6, 6)},
       1},
      {"empty", {}, {}, 0},
      {"extreme", {Box<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)}, {}, 1},
      {"top at max y", {Box<int>(0, 0, 10, INT32_MAX)}, {Box<int>(2, 2, 4, 4)}, 1},
  };
  for (const RingCase& c : cases) {
    ManhattanCornerSet a;
    ManhattanCornerSet b;
    for (const auto& box : c.boxes) a.AddBox(box);
    for (const auto& box : c.holes) b.AddBox(box);
    ManhattanCornerSet::Boolean(a, a, b, kBooleanDifference);
    for (const auto& box : c.added) b.AddBox(box);
    IntRings rings;
    ManhattanBooleanToRings(kBooleanUnion, a, b, rings);
    EXPECT_EQ(rings.size(), c.rings) << c.name;
    for (const auto& ring : rings) EXPECT_LT(CompressedRingDoubleArea(ring), 0) << c.name;
    ManhattanCornerSet expected;
    ManhattanCornerSet::Boolean(expected, a, b, kBooleanUnion);
    ManhattanCornerSet got = RingsToCorners(rings);
    got.Merge();
    EXPECT_EQ(
        std::vector<ManhattanCornerSet::Corner>(got.corners.begin(), got.corners.end()),
        std::vector<ManhattanCornerSet::Corner>(expected.corners.begin(), expected.corners.end()))
        << c.name;
  }
}

}  // namespace
}  // namespace zoru2
