/*
 * Typed tests, run once with int and once with long coordinates, check how AnyAngleSegmentData
 * cuts rings, boxes and polygons into chains stored in increasing (x, y) order, each weighted +1
 * or -1. They also check how Process and Boolean merge or combine those chains. Dump turns the
 * chains into text so that each expectation is one string compare. SortedLines is for inputs whose
 * walk emits the same chains in another order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/compressed_ring_iterator.h"
#include "model/polygon.h"

namespace zoru2 {
namespace {

template <typename T>
class AnyAngleChains : public ::testing::Test {};
using Widths = ::testing::Types<int, long>;
TYPED_TEST_SUITE(AnyAngleChains, Widths);

// "(x,y)(x,y)... w<weight>" per chain, one line each, in chain order.
template <typename T>
std::string Dump(const AnyAngleSegmentData<T>& data) {
  std::ostringstream out;
  for (const auto& chain : data.chains) {
    // Each point prints through its own stream operator as "(x,y)", so a chain shows as a run of
    // such pairs.
    for (const auto& p : chain.points) out << p;
    out << " w" << chain.weight;
    // Single-operand data leaves operand at 0, so the " o" field appears only in results that mix
    // two operands.
    if (chain.operand != 0) out << " o" << chain.operand;
    out << "\n";
  }
  return out.str();
}

template <typename T>
std::string AddRingDump(std::vector<Point<T>> ring) {
  AnyAngleSegmentData<T> data;
  data.AddRing(ring.data(), ring.size());
  return Dump(data);
}

// The chains as a sorted multiset of lines, for inputs whose walk order
// differs while the chains are the same.
std::string SortedLines(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Plain lexicographic sort: two dumps compare equal exactly when they hold the same lines with
  // the same counts.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TYPED_TEST(AnyAngleChains, SquareInEitherOrientationGivesTheSameChains) {
  using T = TypeParam;
  // The walk runs forward from (0,0) to (10,10) as weight +1, then back from (10,10) to (0,0),
  // stored reversed as weight -1.
  const std::string expected = "(0,0)(10,0)(10,10) w1\n(0,0)(0,10)(10,10) w-1\n";
  // A clockwise copy gives the same chains, because AddRing takes the orientation from the signed
  // area; only the order of the chains may differ.
  EXPECT_EQ(AddRingDump<T>({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), expected);
  EXPECT_EQ(SortedLines(AddRingDump<T>({{0, 10}, {10, 10}, {10, 0}, {0, 0}})),
            SortedLines(expected));
  // Starting the ring at another vertex changes nothing, since the walk restarts at (0,0).
  EXPECT_EQ(SortedLines(AddRingDump<T>({{10, 10}, {0, 10}, {0, 0}, {10, 0}})),
            SortedLines(expected));
}

TYPED_TEST(AnyAngleChains, RingCutRules) {
  using T = TypeParam;
  struct Case {
    const char* name;
    std::vector<Point<T>> ring;
    std::string expected;
  };
  // A ring splits wherever its x direction turns. In x_zigzag, x runs 0→10, 10→2, 2→10 and 10→0,
  // giving four chains with weights +1, -1, +1, -1. A dip in y alone keeps one chain. Consecutive
  // duplicate points are dropped, a ring collapsed to one point gives no chains, and two points
  // give the same segment twice with opposite weights.
  const Case cases[] = {
      {"triangle_lowest_not_first",
       {{4, 0}, {2, 3}, {0, 0}},
       "(0,0)(4,0) w1\n(0,0)(2,3)(4,0) w-1\n"},
      {"repeated_points",
       {{0, 0}, {0, 0}, {4, 0}, {4, 0}, {2, 3}, {2, 3}},
       "(0,0)(4,0) w1\n(0,0)(2,3)(4,0) w-1\n"},
      {"y_zigzag_stays_one_chain",
       {{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 4}, {4, 10}, {0, 10}},
       "(0,0)(10,0)(10,10) w1\n(0,0)(0,10)(4,10)(5,4)(6,10)(10,10) w-1\n"},
      {"x_zigzag",
       {{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 4}, {10, 4}, {10, 6}, {0, 6}},
       "(0,0)(10,0)(10,2) w1\n(2,2)(10,2) w-1\n(2,2)(2,4)(10,4)(10,6) w1\n(0,0)(0,6)(10,6) w-1\n"},
      {"all_equal", {{3, 3}, {3, 3}, {3, 3}}, ""},
      {"two_point_ring", {{0, 0}, {5, 5}}, "(0,0)(5,5) w1\n(0,0)(5,5) w-1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddRingDump<T>(c.ring), c.expected) << c.name;
}

TYPED_TEST(AnyAngleChains, CompressedRingsExpandLikeTheirPlainRings) {
  using T = TypeParam;
  const Point<int> stored[2] = {{0, 0}, {10, 10}};
  // The two stored corners expand to a four-point ring: type 1 goes horizontally first, type 2
  // vertically first.
  std::vector<Point<int>> type1(CompressedRingBegin<1>(stored, 2), CompressedRingEnd<1>(stored, 2));
  std::vector<Point<int>> type2(CompressedRingBegin<2>(stored, 2), CompressedRingEnd<2>(stored, 2));
  EXPECT_EQ(type1, (std::vector<Point<int>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(type2, (std::vector<Point<int>>{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  const std::string square = "(0,0)(10,0)(10,10) w1\n(0,0)(0,10)(10,10) w-1\n";
  for (ManhattanCompressType kind : {kHorizontalFirst, kVerticalFirst}) {
    Polygon<int> polygon(stored, 2, PointsFlag(kind, kManhattan, false));
    ASSERT_EQ(polygon.CompressType(), kind);
    AnyAngleSegmentData<T> data;
    data.AddPolygon(polygon);
    // int{kind} names the compression kind in a failure message.
    EXPECT_EQ(SortedLines(Dump(data)), SortedLines(square)) << int{kind};
  }
  // A plain any-angle polygon goes through the plain walk.
  const Point<int> tri[3] = {{4, 0}, {2, 3}, {0, 0}};
  AnyAngleSegmentData<T> data;
  data.AddPolygon(Polygon<int>(tri, 3));
  EXPECT_EQ(Dump(data), "(0,0)(4,0) w1\n(0,0)(2,3)(4,0) w-1\n");
  for (const auto& chain : data.chains) {
    // ymin and ymax bound each chain's y range: 0..0 for the flat edge, 0..3 for the chain over
    // the apex (2,3).
    EXPECT_EQ(chain.ymin, 0);
    EXPECT_EQ(chain.ymax, chain.points.size() == 2 ? 0 : 3);
  }
}

TYPED_TEST(AnyAngleChains, BoxesAndEmptyInput) {
  using T = TypeParam;
  AnyAngleSegmentData<T> data;
  data.dirty = false;
  // A zero-area box adds nothing and leaves dirty as it was.
  data.AddBox(Box<T>(3, 3, 3, 3));
  EXPECT_TRUE(data.chains.empty());
  EXPECT_FALSE(data.dirty);
  // An empty polygon also adds nothing, yet it sets dirty.
  data.AddPolygon(Polygon<int>());
  EXPECT_TRUE(data.chains.empty());
  EXPECT_TRUE(data.dirty);
  data.AddBox(Box<T>(0, 0, 10, 5));
  EXPECT_EQ(Dump(data), "(0,0)(0,5)(10,5) w-1\n(0,0)(10,0)(10,5) w1\n");
  MonotoneChain<T> fresh;
  // A new chain starts with an inverted y range, so the first point sets both bounds.
  EXPECT_EQ(fresh.ymin, std::numeric_limits<T>::max());
  EXPECT_EQ(fresh.ymax, std::numeric_limits<T>::min());
}

TYPED_TEST(AnyAngleChains, MergeOfIdenticalChains) {
  using T = TypeParam;
  const std::vector<Point<T>> tri = {{0, 0}, {4, 0}, {2, 3}};
  const std::vector<Point<T>> reversed = {{2, 3}, {4, 0}, {0, 0}};
  AnyAngleSegmentData<T> twice;
  twice.AddRing(tri.data(), 3);
  twice.AddRing(tri.data(), 3);
  // The two copies overlap exactly. The union collapses them back to single weights and clears
  // dirty.
  twice.Process(kBooleanUnion);
  EXPECT_EQ(Dump(twice), "(0,0)(4,0) w1\n(0,0)(2,3)(4,0) w-1\n");
  EXPECT_FALSE(twice.dirty);

  // A ring and its reversal, added as given (AddRing takes orientation from
  // the area, so build the cancelling chains directly): all chains vanish
  // and dirty stays set.
  AnyAngleSegmentData<T> cancel;
  cancel.AddRing(tri.data(), 3);
  AnyAngleSegmentData<T> other;
  other.AddRing(reversed.data(), 3);
  for (auto& chain : other.chains) {
    chain.weight = -chain.weight;
    // The negated chains cancel the first ring's chains, so their weights sum to zero.
    cancel.chains.push_back(chain);
  }
  cancel.Process(kBooleanUnion);
  EXPECT_TRUE(cancel.chains.empty());
  EXPECT_TRUE(cancel.dirty);

  // The same chain in two operands is not merged.
  AnyAngleSegmentData<T> a, b;
  a.AddRing(tri.data(), 3);
  b.AddRing(tri.data(), 3);
  // The result lands in the first operand, and the second is emptied.
  a.Boolean(a, b, kBooleanIntersection);
  // Identical chains of the two operands cut each other at their vertices.
  EXPECT_EQ(Dump(a), "(0,0)(4,0) w1\n(0,0)(2,3) w-1\n(2,3)(4,0) w-1\n");
  EXPECT_TRUE(b.chains.empty());
}

TYPED_TEST(AnyAngleChains, BooleanWithItself) {
  using T = TypeParam;
  const std::vector<Point<T>> tri = {{0, 0}, {4, 0}, {2, 3}};
  for (uint8_t type : {0, 1, 2, 3}) {
    AnyAngleSegmentData<T> data;
    data.AddRing(tri.data(), 3);
    // Types 0 to 3 are union, intersection, difference and xor. A shape with itself keeps the
    // triangle for the first two and leaves nothing for the last two.
    data.Boolean(data, data, static_cast<BooleanType>(type));
    EXPECT_EQ(Dump(data), type < 2 ? "(0,0)(4,0) w1\n(0,0)(2,3)(4,0) w-1\n" : "") << int{type};
  }
}

TYPED_TEST(AnyAngleChains, ScanOfTwoOverlappingSquares) {
  using T = TypeParam;
  struct Case {
    uint8_t type;
    std::string expected;
  };
  const Case cases[] = {
      {0,
       "(0,0)(10,0)(10,5) w1\n(0,0)(0,10)(5,10) w-1\n(5,10)(5,15)(15,15) w-1\n"
       "(10,5)(15,5)(15,15) w1\n"},
      {1, "(5,5)(10,5) w1\n(5,5)(5,10) w-1\n(5,10)(10,10) w-1\n(10,5)(10,10) w1\n"},
      {2, "(0,0)(10,0)(10,5) w1\n(0,0)(0,10)(5,10) w-1\n(5,5)(10,5) w-1\n(5,5)(5,10) w1\n"},
      {3,
       "(0,0)(10,0)(10,5) w1\n(0,0)(0,10)(5,10) w-1\n(5,5)(10,5) w-1\n(5,5)(5,10) w1\n"
       "(5,10)(10,10) w1\n(5,10)(5,15)(15,15) w-1\n(10,5)(15,5)(15,15) w1\n"
       "(10,5)(10,10) w-1\n"},
  };
  for (const Case& c : cases) {
    AnyAngleSegmentData<T> a, b;
    a.AddBox(Box<T>(0, 0, 10, 10));
    b.AddBox(Box<T>(5, 5, 15, 15));
    // The boxes overlap in (5,5)..(10,10), so the results cut chains at (10,5) and (5,10), where
    // the edges of the two boxes cross.
    a.Boolean(a, b, static_cast<BooleanType>(c.type));
    EXPECT_EQ(Dump(a), c.expected) << int{c.type};
  }
}

}  // namespace
}  // namespace zoru2
