// 45-degree sizing of 64-bit vertex sets: square and mitered corners, holes,
// merging and splitting, the way back from the hundredfold scale, and the
// two-operand boolean of 64-bit sets with its doubled retry. Regions are
// compared exactly through the XOR of the vertex sets.

#include "geometry/resize/octangular_resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/kernels/octangular_vertex_set.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2 {
namespace {

using LongSet = OctangularVertexSet<long>;
using LongRing = std::vector<Point<long>>;

// Rings in the library's orientation (outer clockwise, holes
// counter-clockwise), each counted by its orientation.
LongSet FromRings(const std::vector<LongRing>& rings) {
  LongSet set;
  for (const LongRing& r : rings) set.AddRing(r.data(), r.data() + r.size(), true, false);
  return set;
}

LongRing Square(long x0, long y0, long x1, long y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}
LongRing SquareCcw(long x0, long y0, long x1, long y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// True when the two sets describe the same region.
bool SameRegion(LongSet a, LongSet b) {
  LongSet x;
  x.Boolean(a, b, kBooleanXor);
  return x.vertices.empty();
}

double Area(LongSet set) {
  PolygonSet polygons;
  set.OutputPolygons(0, polygons);
  double a = 0;
  for (const auto& p : polygons) {
    for (const auto& r : p) a += static_cast<double>(test::TwiceAreaCw(r)) / 2;
  }
  return a;
}

struct SizeCase {
  const char* name;
  std::vector<LongRing> input;
  long size;
  std::vector<LongRing> expected;
};

class OctangularResizeCase : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OctangularResizeCase, SizesExactly) {
  const SizeCase& c = GetParam();
  LongSet set = FromRings(c.input);
  set.Resize(c.size);
  EXPECT_FALSE(set.dirty);
  EXPECT_TRUE(set.sorted);
  if (c.expected.empty()) {
    EXPECT_TRUE(set.vertices.empty()) << c.name;
  } else {
    EXPECT_TRUE(SameRegion(set, FromRings(c.expected))) << c.name;
  }
}

const LongRing kOctagon = {{1000, 0},    {0, 1000},    {0, 2000},    {1000, 3000},
                           {2000, 3000}, {3000, 2000}, {3000, 1000}, {2000, 0}};

INSTANTIATE_TEST_SUITE_P(
    Listed, OctangularResizeCase,
    ::testing::Values(
        SizeCase{"square_grows_square",
                 {Square(0, 0, 1000, 1000)},
                 100,
                 {Square(-100, -100, 1100, 1100)}},
        SizeCase{"square_shrinks", {Square(0, 0, 1000, 1000)}, -100, {Square(100, 100, 900, 900)}},
        SizeCase{"square_vanishes", {Square(0, 0, 1000, 1000)}, -500, {}},
        // Diagonal edges move by round(100 / sqrt 2) = 71 in x and in y.
        SizeCase{"octagon_keeps_diagonals",
                 {kOctagon},
                 100,
                 {{{958, -100},
                   {-100, 958},
                   {-100, 2042},
                   {958, 3100},
                   {2042, 3100},
                   {3100, 2042},
                   {3100, 958},
                   {2042, -100}}}},
        // The acute corners get miter tips (1 + sqrt 2) x 100 beyond them.
        SizeCase{"acute_corners_mitered",
                 {{{0, 0}, {0, 1000}, {1000, 0}}},
                 100,
                 {{{-100, -100}, {-100, 1242}, {1242, -100}}}},
        SizeCase{"hole_shrinks",
                 {Square(0, 0, 1000, 1000), SquareCcw(400, 400, 600, 600)},
                 50,
                 {Square(-50, -50, 1050, 1050), SquareCcw(450, 450, 550, 550)}},
        SizeCase{"hole_closes",
                 {Square(0, 0, 1000, 1000), SquareCcw(400, 400, 600, 600)},
                 150,
                 {Square(-150, -150, 1150, 1150)}},
        SizeCase{"near_polygons_merge",
                 {Square(0, 0, 100, 100), Square(150, 0, 250, 100)},
                 30,
                 {Square(-30, -30, 280, 130)}},
        // A dumbbell whose neck (20 high) vanishes when shrunk by 10.
        SizeCase{"neck_splits",
                 {{{0, 0},
                   {0, 100},
                   {100, 100},
                   {100, 60},
                   {200, 60},
                   {200, 100},
                   {300, 100},
                   {300, 0},
                   {200, 0},
                   {200, 40},
                   {100, 40},
                   {100, 0}}},
                 -10,
                 {Square(10, 10, 90, 90), Square(210, 10, 290, 90)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OctangularResizeTest, SizeZeroLeavesSetUntouched) {
  LongSet set = FromRings({Square(0, 0, 10, 10), Square(5, 5, 20, 20)});
  const auto before = set.vertices.size();
  set.Resize(0);
  EXPECT_EQ(set.vertices.size(), before);
  EXPECT_TRUE(set.dirty);
  EXPECT_FALSE(set.sorted);
}

TEST(OctangularResizeTest, AddResizedRingCountsHolesNegative) {
  LongSet set;
  set.AddResizedRing(SquareCcw(0, 0, 100, 100), 10, true);  // the hole shrinks to 10..90
  EXPECT_TRUE(set.dirty);
  LongSet outer = FromRings({Square(-50, -50, 150, 150)});
  outer.vertices.insert(outer.vertices.end(), set.vertices.begin(), set.vertices.end());
  outer.Normalize();
  EXPECT_TRUE(
      SameRegion(outer, FromRings({Square(-50, -50, 150, 150), SquareCcw(10, 10, 90, 90)})));
  // Rings of fewer than 3 distinct points add nothing; a closing repeat is
  // the same ring.
  LongSet none;
  none.AddResizedRing({{0, 0}, {10, 10}}, 5, false);
  EXPECT_TRUE(none.vertices.empty());
  LongSet closed, open;
  closed.AddResizedRing({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, 5, false);
  open.AddResizedRing(Square(0, 0, 10, 10), 5, false);
  closed.Normalize();
  open.Normalize();
  EXPECT_TRUE(SameRegion(closed, open));
}

TEST(OctangularResizeTest, OffsetPointMovesByBandRoundedDiagonal) {
  EXPECT_EQ(OffsetOctangularPoint({0, 0}, 0, 100), Point<long>(100, 0));
  EXPECT_EQ(OffsetOctangularPoint({0, 0}, 6, 100), Point<long>(0, -100));
  EXPECT_EQ(OffsetOctangularPoint({0, 0}, 1, 100), Point<long>(71, 71));
  EXPECT_EQ(OffsetOctangularPoint({0, 0}, 5, 100), Point<long>(-71, -71));
  EXPECT_EQ(OffsetOctangularPoint({10, 10}, 3, 10), Point<long>(3, 17));
}

TEST(OctangularScaleDownTest, DividesWithBandRounding) {
  LongSet exact = FromRings({Square(0, 0, 1000, 500)});
  exact.ScaleDown(100);
  EXPECT_TRUE(exact.dirty);
  EXPECT_FALSE(exact.sorted);
  EXPECT_TRUE(SameRegion(exact, FromRings({Square(0, 0, 10, 5)})));
  // Halves round upward: 150 -> 2, -150 -> -1.
  LongSet halves = FromRings({Square(-150, -150, 150, 150)});
  halves.ScaleDown(100);
  EXPECT_TRUE(SameRegion(halves, FromRings({Square(-1, -1, 2, 2)})));
  // Divisor 1 divides nothing.
  LongSet same = FromRings({kOctagon});
  same.ScaleDown(1);
  EXPECT_TRUE(SameRegion(same, FromRings({kOctagon})));
  // A ring that rounds down to a line disappears.
  LongSet thin = FromRings({Square(0, 0, 1000, 40)});
  thin.ScaleDown(100);
  thin.Normalize();
  EXPECT_TRUE(thin.vertices.empty());
}

TEST(OctangularScaleDownTest, StraighteningMovesTheBentVertex) {
  // A horizontal edge ends at (5, 2), then an edge to (0, 0): (5, 2) moves
  // along the horizontal edge to (2, 2).
  LongRing ring = {{0, 0}, {0, 10}, {20, 10}, {20, 2}, {5, 2}};
  StraightenOctangularRing(ring);
  EXPECT_EQ(ring, (LongRing{{0, 0}, {0, 10}, {20, 10}, {20, 2}, {2, 2}}));
  // Along a vertical edge.
  LongRing vertical = {{3, 20}, {3, 7}, {0, 0}, {-10, 0}, {-10, 20}};
  StraightenOctangularRing(vertical);
  EXPECT_EQ(vertical[1], Point<long>(3, 3));
  // Between two oblique edges the vertex moves by half the mismatch.
  LongRing oblique = {{0, 0}, {5, 3}, {10, 0}, {5, -10}};
  StraightenOctangularRing(oblique);
  for (size_t i = 0; i < oblique.size(); ++i) {
    const Point<long>& a = oblique[i];
    const Point<long>& b = oblique[(i + 1) % oblique.size()];
    const long dx = std::labs(b.x - a.x), dy = std::labs(b.y - a.y);
    EXPECT_TRUE(dx == 0 || dy == 0 || dx == dy) << i;
  }
}

TEST(OctangularBooleanTest, EmptiesOperandsAndHandlesEmptyFirst) {
  LongSet a;
  LongSet b = FromRings({Square(0, 0, 10, 10)});
  LongSet r;
  r.Boolean(a, b, kBooleanDifference);
  EXPECT_TRUE(r.vertices.empty());
  EXPECT_TRUE(a.vertices.empty());
  EXPECT_TRUE(b.vertices.empty());
  EXPECT_FALSE(r.dirty);
  EXPECT_TRUE(r.sorted);
}

TEST(OctangularBooleanTest, OffGridCrossingRetriesOnDoubledCoordinates) {
  // Two diamonds whose diagonal edges cross at x = 5.5.
  const LongRing a = {{0, -10}, {-10, 0}, {0, 10}, {10, 0}};
  const LongRing b = {{11, -10}, {1, 0}, {11, 10}, {21, 0}};
  LongSet sa = FromRings({a}), sb = FromRings({b});
  sa.Sort();
  sb.Sort();
  LongSet partial;
  EXPECT_FALSE(sa.TryUnion(sb, partial));
  EXPECT_FALSE(sa.TrySubtract(sb, partial));
  EXPECT_FALSE(sa.TryXor(sb, partial));
  struct Op {
    BooleanType type;
    double area;
  };
  // Exact areas: 400 - 40.5, 40.5, 200 - 40.5, 400 - 81; the half-unit
  // crossing corners move by half a unit.
  for (const Op op : {Op{kBooleanUnion, 359.5}, Op{kBooleanIntersection, 40.5},
                      Op{kBooleanDifference, 159.5}, Op{kBooleanXor, 319}}) {
    LongSet x = FromRings({a}), y = FromRings({b});
    LongSet r;
    r.Boolean(x, y, op.type);
    EXPECT_FALSE(r.vertices.empty()) << int(op.type);
    EXPECT_NEAR(Area(r), op.area, 1.0) << int(op.type);
  }
}

}  // namespace
}  // namespace zoru2
