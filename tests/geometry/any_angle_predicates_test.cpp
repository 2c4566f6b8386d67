/*
 * Tests the exact predicates of the any-angle kernel, with each typed test run once with int and
 * once with long coordinates. Most tests walk a table of named cases and print the name of any
 * case that fails. Some tests check two functions against one table, so those functions must agree
 * on every case. `PixelMetByClipping` is an exact reference written separately from the kernel. A
 * random test compares `SegmentPassesThroughPixel` with it near long slanted segments. The last
 * test checks that `YRangeProfile` reduces chain y ranges to one record per distinct end value.
 */
#include "geometry/kernels/any_angle_predicates.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {
namespace {

// Every table runs in both coordinate widths of the engine.
template <typename T>
class AnyAnglePredicates : public ::testing::Test {};
using Widths = ::testing::Types<int, long>;
TYPED_TEST_SUITE(AnyAnglePredicates, Widths);

// Cases are written as long literals and cast to the width under test; every literal, including
// ±2147483647, fits in int.
template <typename T>
Point<T> P(long x, long y) {
  return Point<T>(static_cast<T>(x), static_cast<T>(y));
}

// A point against a segment; expected is the side (-1, 0, +1) or, for the
// pixel test, 0 / 1.
struct PointSegmentCase {
  const char* name;
  long px, py, x0, y0, x1, y1;
  int expected;
};

// The table expects +1 above a non-vertical segment, whichever end comes first. For a vertical
// segment the sign follows its direction: left of an upward segment is +1, left of a downward one
// is -1. A point beyond the segment's x range is judged by the infinite line.
TYPED_TEST(AnyAnglePredicates, ComparePointWithSegment) {
  using T = TypeParam;
  const PointSegmentCase cases[] = {
      {"on_diagonal", 5, 5, 0, 0, 10, 10, 0},
      {"above_diagonal", 5, 6, 0, 0, 10, 10, 1},
      {"beyond_range_line_decides", 20, 0, 0, 0, 10, 10, -1},
      {"reversed_segment_same_answer", 5, 6, 10, 10, 0, 0, 1},
      {"reversed_beyond", 20, 0, 10, 10, 0, 0, -1},
      {"end_point", 10, 10, 0, 0, 10, 10, 0},
      {"vertical_on_line_beyond", 0, 50, 0, 0, 0, 10, 0},
      {"vertical_left_up", -1, 5, 0, 0, 0, 10, 1},
      {"vertical_right_up", 1, 5, 0, 0, 0, 10, -1},
      {"vertical_left_down", -1, 5, 0, 10, 0, 0, -1},
      {"long_right_to_left", 0, 1, 2, 0, 0, 0, 1},
      {"vertical_down_right", 1, 1, 0, 2, 0, 0, 1},
      {"vertical_up_right", 1, 1, 0, 0, 0, 2, -1},
      {"extreme_coordinates", 0, 1, -2147483647, -2147483647, 2147483647, 2147483647, 1},
      {"extreme_just_below", 1, 0, -2147483647, -2147483647, 2147483647, 2147483647, -1},
  };
  // The extreme cases span 4294967294 on each axis, which no 32-bit difference can hold. They pass
  // with int only if the predicate computes wider.
  for (const PointSegmentCase& c : cases) {
    EXPECT_EQ(ComparePointWithSegment(P<T>(c.px, c.py), P<T>(c.x0, c.y0), P<T>(c.x1, c.y1)),
              c.expected)
        << c.name;
  }
}

TYPED_TEST(AnyAnglePredicates, OnSegmentAndBetween) {
  using T = TypeParam;
  EXPECT_TRUE(PointOnSegment(P<T>(10, 10), P<T>(0, 0), P<T>(10, 10)));
  EXPECT_TRUE(PointOnSegment(P<T>(4, 4), P<T>(0, 0), P<T>(10, 10)));
  EXPECT_FALSE(PointOnSegment(P<T>(11, 11), P<T>(0, 0), P<T>(10, 10)));
  EXPECT_FALSE(PointOnSegment(P<T>(4, 5), P<T>(0, 0), P<T>(10, 10)));
  EXPECT_TRUE(PointOnSegment(P<T>(0, 3), P<T>(0, 0), P<T>(0, 10)));
  EXPECT_FALSE(PointOnSegment(P<T>(0, 11), P<T>(0, 0), P<T>(0, 10)));
  EXPECT_TRUE(IsPointOnSegment(P<T>(0, 0), P<T>(0, 0), P<T>(2, 1)));
  EXPECT_TRUE(PointStrictlyBetween(P<T>(1, 5), P<T>(0, 0), P<T>(2, 0)));
  EXPECT_TRUE(PointStrictlyBetween(P<T>(1, 5), P<T>(2, 0), P<T>(0, 0)));
  EXPECT_FALSE(PointStrictlyBetween(P<T>(0, 0), P<T>(0, 0), P<T>(2, 0)));
  EXPECT_TRUE(IsStrictlyBetween(P<T>(0, 1), P<T>(0, 0), P<T>(0, 2)));
}

struct PairCase {
  const char* name;
  long a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
  bool expected;
};

// Both functions must give the same answer. The table expects a split for crossings and collinear
// overlaps, and when an end lies inside a slanted segment. It expects none when segments share
// only an end, are identical, or one ends inside a horizontal segment (axis_parallel_t,
// t_on_horizontal).
TYPED_TEST(AnyAnglePredicates, SegmentsNeedSplit) {
  using T = TypeParam;
  const PairCase cases[] = {
      {"proper_crossing", 0, 0, 10, 10, 0, 10, 10, 0, true},
      {"shared_end_only", 0, 0, 10, 0, 10, 0, 20, 5, false},
      {"collinear_overlap", 0, 0, 10, 0, 5, 0, 20, 0, true},
      {"identical", 0, 0, 10, 10, 0, 0, 10, 10, false},
      {"end_inside_other", 0, 0, 10, 10, 5, 5, 10, 0, true},
      {"axis_parallel_t", 0, 0, 10, 0, 5, 0, 5, 10, false},
      {"axis_parallel_cross", 0, 5, 10, 5, 5, 0, 5, 10, true},
      {"cross_4", 0, 0, 4, 4, 0, 4, 4, 0, true},
      {"touch_at_shared_end", 0, 0, 2, 2, 2, 2, 4, 0, false},
      {"t_on_horizontal", 0, 0, 4, 0, 2, 0, 3, 5, false},
      {"end_on_diagonal", 0, 0, 4, 4, 2, 2, 3, 5, true},
      {"horizontal_overlap", 0, 0, 4, 0, 2, 0, 6, 0, true},
      {"vertical_overlap", 0, 0, 0, 4, 0, 2, 0, 6, true},
      {"disjoint", 0, 0, 1, 1, 5, 5, 6, 7, false},
      {"same_side", 0, 0, 10, 0, 2, 1, 8, 3, false},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(SegmentsNeedSplit(P<T>(c.a0x, c.a0y), P<T>(c.a1x, c.a1y), P<T>(c.b0x, c.b0y),
                                P<T>(c.b1x, c.b1y)),
              c.expected)
        << c.name;
    EXPECT_EQ(SegmentsMeet(P<T>(c.a0x, c.a0y), P<T>(c.a1x, c.a1y), P<T>(c.b0x, c.b0y),
                           P<T>(c.b1x, c.b1y)),
              c.expected)
        << c.name;
  }
}

// The pixel of p is the half-open square [p - 0.5, p + 0.5) on each axis. The segment (0,1)-(1,0)
// passes (0.5, 0.5), so it counts for pixel (1,1) but not for (0,0). Likewise (0,0)-(4,2) meets y
// = 0.5 at x = 1 and so counts for pixel (1,1).
TYPED_TEST(AnyAnglePredicates, SegmentPassesThroughPixel) {
  using T = TypeParam;
  const PointSegmentCase cases[] = {
      {"crosses_2_1", 2, 1, 0, 0, 10, 3, 1},
      {"misses_1_1", 1, 1, 0, 0, 10, 3, 0},
      {"shallow_1_0", 1, 0, 0, 0, 4, 1, 1},
      {"shallow_misses_1_1", 1, 1, 0, 0, 4, 1, 0},
      {"half_height_1_0", 1, 0, 0, 0, 4, 2, 1},
      {"half_height_1_1", 1, 1, 0, 0, 4, 2, 1},
      {"half_height_not_2_0", 2, 0, 0, 0, 4, 2, 0},
      {"lower_left_corner_counts", 1, 1, 0, 1, 1, 0, 1},
      {"upper_right_corner_not", 0, 0, 0, 1, 1, 0, 0},
      {"upper_left_corner_not", 1, 0, 0, 0, 1, 1, 0},
      {"lower_right_corner_not", 0, 1, 0, 0, 1, 1, 0},
      {"outside_box", 20, 20, 0, 0, 10, 3, 0},
      {"axis_parallel_in_box", 3, 0, 0, 0, 10, 0, 1},
      {"on_line_inside", 5, 5, 0, 0, 10, 10, 1},
  };
  for (const PointSegmentCase& c : cases) {
    EXPECT_EQ(SegmentPassesThroughPixel(P<T>(c.px, c.py), P<T>(c.x0, c.y0), P<T>(c.x1, c.y1)),
              c.expected != 0)
        << c.name;
    EXPECT_EQ(SegmentHitsHotPixel(P<T>(c.px, c.py), P<T>(c.x0, c.y0), P<T>(c.x1, c.y1)),
              c.expected != 0)
        << c.name;
  }
}

// Whether the closed segment a-b meets the half-open unit square around p,
// by clipping the segment's parameter t in [0, 1] to the square's sides in
// doubled coordinates, with exact fractions.
bool PixelMetByClipping(long px, long py, long ax, long ay, long bx, long by) {
  struct Bound {
    Int128 n, d;  // n / d, d > 0
    // Set when t equal to the bound itself is excluded.
    bool strict;
  };
  // Denominators are kept positive, so cross-multiplying compares the fractions without division.
  // Operands stay below about 2^42, so each product fits in Int128.
  const auto less = [](const Bound& a, const Bound& b) { return a.n * b.d < b.n * a.d; };
  const auto equal = [](const Bound& a, const Bound& b) { return a.n * b.d == b.n * a.d; };
  // Starts as the closed segment t in [0, 1]; each axis can only narrow it.
  Bound lower{0, 1, false}, upper{1, 1, false};
  const auto raise = [&](Bound b) {
    if (less(lower, b)) {
      lower = b;
    } else if (equal(lower, b)) {
      lower.strict = lower.strict || b.strict;
    }
  };
  const auto cut = [&](Bound b) {
    if (less(b, upper)) {
      upper = b;
    } else if (equal(b, upper)) {
      upper.strict = upper.strict || b.strict;
    }
  };
  // lo <= a + t (b - a) < hi on one axis, doubled.
  const auto side = [&](long p, long a, long b) {
    // Doubling makes the half-unit pixel edges integers. Example: crosses_2_1, x axis, px = 2, ax
    // = 0, bx = 10 gives lo = 3, hi = 5, d = 20, so t is in [3/20, 5/20). The y axis gives [1/6,
    // 1/2); the two overlap in [1/6, 1/4), so the segment meets the pixel.
    const Int128 lo = 2 * Int128{p} - 1 - 2 * Int128{a}, hi = 2 * Int128{p} + 1 - 2 * Int128{a};
    const Int128 d = 2 * (Int128{b} - a);
    // A constant coordinate puts no bound on t: the segment lies in the strip everywhere or
    // nowhere.
    if (d == 0) return lo <= 0 && 0 < hi;
    if (d > 0) {
      raise({lo, d, false});
      cut({hi, d, true});
    } else {
      // Dividing by a negative d swaps the sides: the inclusive lo becomes an upper bound and the
      // strict hi a lower one.
      cut({-lo, -d, false});
      raise({-hi, -d, true});
    }
    return true;
  };
  if (!side(px, ax, bx) || !side(py, ay, by)) return false;
  // An interval of one point counts only when neither end excludes it.
  return less(lower, upper) || (equal(lower, upper) && !lower.strict && !upper.strict);
}

// Points near slanted segments far from the origin, where the test's
// shortcut for points clear of the line is closest to its limit: each
// answer equals the exact clipping of the segment to the pixel.
TYPED_TEST(AnyAnglePredicates, SegmentPassesThroughPixelNearTheLine) {
  using T = TypeParam;
  // The range leaves room for dx up to 100000 and the ±2 pixel shift, so int coordinates stay
  // below 2^31.
  const long far = sizeof(T) == 4 ? (1L << 30) : (1L << 40);
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long> base(-far, far - 300000), delta(-100000, 100000);
  std::uniform_int_distribution<int> near(-2, 2);
  std::uniform_real_distribution<double> along(0, 1);
  int met = 0, checked = 0;
  for (int i = 0; i < 4000; ++i) {
    const long ax = base(rng), ay = base(rng);
    long dx = delta(rng), dy = delta(rng);
    // Every fourth segment is cut to |dx| < 8, |dy| < 7, so most sampled pixels lie beside it.
    if (i % 4 == 0) dx = dx % 8, dy = dy % 7;  // short ones: every pixel is near
    // Axis-parallel segments are skipped, including those the cut above turns to zero.
    if (dx == 0 || dy == 0) continue;
    const long bx = ax + dx, by = ay + dy;
    const double t = along(rng);
    // The pixel is the rounded point a fraction t along the segment, moved up to 2 units on each
    // axis, so it lies on the line or just off it.
    const long px = ax + std::lround(t * dx) + near(rng);
    const long py = ay + std::lround(t * dy) + near(rng);
    const bool want = PixelMetByClipping(px, py, ax, ay, bx, by);
    EXPECT_EQ(SegmentPassesThroughPixel(P<T>(px, py), P<T>(ax, ay), P<T>(bx, by)), want)
        << px << " " << py << " / " << ax << " " << ay << " " << bx << " " << by;
    met += want;
    ++checked;
  }
  // Both answers are well represented.
  EXPECT_GT(met, checked / 10);
  EXPECT_LT(met, checked * 9 / 10);
}

struct CrossCase {
  const char* name;
  long a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
  bool found;
  long x, y;
};

TYPED_TEST(AnyAnglePredicates, IntersectSegments) {
  using T = TypeParam;
  // The table expects the nearest grid point, with halves going toward +infinity on each axis. The
  // crossing (2.5, -3.5) gives (3, -3) and (-2.5, 0.5) gives (-2, 1). A shared end, overlap or
  // parallel pair reports no crossing.
  const CrossCase cases[] = {
      {"grid_crossing", 0, 0, 10, 10, 0, 10, 10, 0, true, 5, 5},
      {"half_up_positive", 0, -7, 5, 0, 0, 0, 5, -7, true, 3, -3},
      {"half_up_negative", -5, 0, 0, 1, -5, 1, 0, 0, true, -2, 1},
      {"half_half", 0, 0, 1, 1, 0, 1, 1, 0, true, 1, 1},
      {"negative_half_half", -1, -1, 0, 0, -1, 0, 0, -1, true, 0, 0},
      // y = 7.4999999995: rounded exactly, to the pixel that holds it.
      {"vertical_rounds_exactly", 999999999, 0, 999999999, 10, 0, 7, 2000000000, 8, true, 999999999,
       7},
      {"vertical_half_goes_up", 3, 0, 3, 10, 0, 7, 4, 9, true, 3, 9},
      {"vertical_negative_half_goes_up", -3, -10, -3, 0, -4, -9, 0, -7, true, -3, -8},
      {"vertical_two_thirds", 1, 0, 1, 9, 0, 0, 3, 2, true, 1, 1},
      {"shared_end", 0, 0, 10, 10, 10, 10, 20, 0, false, 0, 0},
      {"identical", 0, 0, 10, 10, 0, 0, 10, 10, false, 0, 0},
      {"collinear_overlap", 0, 0, 10, 0, 5, 0, 20, 0, false, 0, 0},
      {"parallel", 0, 0, 10, 2, 0, 1, 10, 3, false, 0, 0},
      {"same_side", 0, 0, 10, 0, 2, 1, 8, 3, false, 0, 0},
      {"both_vertical", 0, 0, 0, 10, 0, 5, 0, 20, false, 0, 0},
      {"end_inside_other", 0, 0, 10, 10, 5, 5, 10, 0, true, 5, 5},
  };
  for (const CrossCase& c : cases) {
    // Preset so an untouched output is visible; it is only compared when both sides report a
    // crossing.
    Point<T> out(-99, -99);
    const bool found = IntersectSegments(out, P<T>(c.a0x, c.a0y), P<T>(c.a1x, c.a1y),
                                         P<T>(c.b0x, c.b0y), P<T>(c.b1x, c.b1y));
    EXPECT_EQ(found, c.found) << c.name;
    if (found && c.found) {
      EXPECT_EQ(out, P<T>(c.x, c.y)) << c.name;
    }
  }
}

TYPED_TEST(AnyAnglePredicates, YRangeProfile) {
  using T = TypeParam;
  AnyAngleSegmentData<T> data;
  // Two chains spanning y 0..10 and 5..10, sharing the upper end.
  for (const auto& [lo, hi] : {std::pair<long, long>{0, 10}, {5, 10}}) {
    MonotoneChain<T> chain;
    chain.points = {P<T>(0, lo), P<T>(10, hi)};
    chain.UpdateYRange();
    data.chains.push_back(chain);
  }
  // There is one record at each distinct end value 0, 5 and 10. The two chains ending at 10 share
  // a single record.
  const std::vector<YRangeRecord<T>> expected = {{0, 1, 0}, {5, 2, 0}, {10, 0, 2}};
  EXPECT_EQ(data.YRangeProfile(), expected);
}

}  // namespace
}  // namespace zoru2
