// Sequential side moves: the listed cases, the refusals and their
// messages, and a raster oracle (each step a one-sided dilation or erosion
// by a segment) over both engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/resize/goa_resize.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2 {
namespace {

using test::BoxCcw;
using test::BoxCw;
using test::PtrSetBuilder;
using test::Ring;

goa::GrowOrShrinkParam Param(std::vector<uint8_t> order, std::vector<int64_t> sizes) {
  goa::GrowOrShrinkParam p;
  for (int k = 0; k < 4; ++k) {
    p.order[k] = order[k];
    p.sizes[k] = sizes[k];
  }
  return p;
}

std::string RunCaptured(const PolygonPtrSet& set, const goa::GrowOrShrinkParam& p,
                        PolygonSet& out) {
  testing::internal::CaptureStdout();
  goa::SequentialGrowOrShrink(set, p, out);
  return testing::internal::GetCapturedStdout();
}

// The bounding boxes of the output's outer rings, sorted.
std::vector<Box<int>> OuterBoxes(const PolygonSet& out) {
  std::vector<Box<int>> boxes;
  for (const auto& p : out) boxes.push_back(goa::RingBoundingBox(p[0]));
  std::sort(boxes.begin(), boxes.end(), [](const Box<int>& a, const Box<int>& b) {
    return std::tie(a.low.x, a.low.y) < std::tie(b.low.x, b.low.y);
  });
  return boxes;
}

struct StepCase {
  std::string name;
  std::vector<std::vector<Ring>> input;
  std::vector<uint8_t> order;
  std::vector<int64_t> sizes;
  std::vector<Box<int>> expected;  // outer-ring boxes of the output, sorted
};

class SequentialCase : public ::testing::TestWithParam<StepCase> {};

TEST_P(SequentialCase, MovesSides) {
  const StepCase& c = GetParam();
  // Each case runs Manhattan, and again with a far slanted triangle that
  // sends the whole set to the general engine.
  for (const bool general : {false, true}) {
    PtrSetBuilder b;
    for (const auto& p : c.input) b.Add(p);
    if (general) b.Add({{{1000, 1000}, {1010, 1030}, {1020, 1000}}});
    PolygonSet out;
    EXPECT_EQ(RunCaptured(b.set(), Param(c.order, c.sizes), out), "") << c.name;
    std::vector<Box<int>> boxes = OuterBoxes(out);
    if (general) {
      // The triangle comes last in the sorted boxes, wherever it went.
      ASSERT_FALSE(boxes.empty()) << c.name;
      EXPECT_GE(boxes.back().low.x, 900) << c.name;
      boxes.pop_back();
    }
    EXPECT_EQ(boxes, c.expected) << c.name << (general ? " general" : " manhattan");
    for (const auto& p : out) {
      // Merged Manhattan output: rectangles come back with their four
      // corners only (the any-angle merge keeps points where chains met).
      if (!general && p.size() == 1) {
        EXPECT_EQ(p[0].size(), 4u) << c.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Listed, SequentialCase,
    ::testing::Values(StepCase{"right_out",
                               {{BoxCw(0, 0, 100, 100)}},
                               {0, 1, 2, 3},
                               {10, 0, 0, 0},
                               {{0, 0, 110, 100}}},
                      StepCase{"all_out",
                               {{BoxCw(0, 0, 100, 100)}},
                               {0, 1, 2, 3},
                               {10, 10, 10, 10},
                               {{-10, -10, 110, 110}}},
                      StepCase{"right_out_top_in",
                               {{BoxCw(0, 0, 100, 100)}},
                               {0, 1, 2, 3},
                               {10, -10, 0, 0},
                               {{0, 0, 110, 90}}},
                      StepCase{"gap_closes",
                               {{BoxCw(0, 0, 10, 10)}, {BoxCw(25, 0, 35, 10)}},
                               {0, 1, 2, 3},
                               {20, 0, 0, 0},
                               {{0, 0, 55, 10}}},
                      StepCase{"box_vanishes",
                               {{BoxCw(0, 0, 10, 10)}, {BoxCw(50, 0, 100, 40)}},
                               {2, 0, 1, 3},
                               {-10, 0, 0, 0},
                               {{50, 0, 90, 40}}},
                      StepCase{
                          "all_zero_merges",
                          {{BoxCw(0, 0, 10, 10)}, {BoxCw(5, 0, 20, 10)}, {BoxCw(30, 0, 40, 10)}},
                          {3, 2, 1, 0},
                          {0, 0, 0, 0},
                          {{0, 0, 20, 10}, {30, 0, 40, 10}}},
                      // sizes are read by side number: order starts with the bottom.
                      StepCase{"sizes_by_side",
                               {{BoxCw(0, 0, 100, 100)}},
                               {3, 2, 1, 0},
                               {0, 0, 0, 5},
                               {{0, -5, 100, 100}}},
                      StepCase{"hole_shrinks_as_material_grows",
                               {{BoxCw(0, 0, 100, 100), BoxCcw(40, 40, 60, 60)}},
                               {0, 1, 2, 3},
                               {0, 0, 10, 0},
                               {{-10, 0, 100, 100}}}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
  std::string name;
  std::vector<std::vector<Ring>> input;
  std::vector<uint8_t> order;
  std::vector<int64_t> sizes;
  std::string message;
};

class SequentialRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SequentialRefusal, LeavesOutAsItWas) {
  const RefusalCase& c = GetParam();
  PtrSetBuilder b;
  for (const auto& p : c.input) b.Add(p);
  const PolygonSet before{{BoxCw(-9, -9, -1, -1)}};
  PolygonSet out = before;
  const std::string printed = RunCaptured(b.set(), Param(c.order, c.sizes), out);
  EXPECT_EQ(out, before) << c.name;
  if (c.message.empty()) {
    EXPECT_EQ(printed, "") << c.name;
  } else {
    EXPECT_NE(printed.find("[ERROR]"), std::string::npos) << c.name << ": " << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SequentialRefusal,
    ::testing::Values(
        RefusalCase{"side_twice", {{BoxCw(0, 0, 10, 10)}}, {0, 1, 1, 3}, {5, 5, 5, 5}, ""},
        RefusalCase{"side_out_of_range", {{BoxCw(0, 0, 10, 10)}}, {0, 1, 2, 4}, {5, 5, 5, 5}, ""},
        RefusalCase{"amount_2_pow_31",
                    {{BoxCw(0, 0, 10, 10)}},
                    {0, 1, 2, 3},
                    {int64_t{1} << 31, 0, 0, 0},
                    "GrowShrink calculate overflow. "},
        RefusalCase{"union_box_leaves_range",
                    {{BoxCw(0, 0, 2147483000, 10)}},
                    {0, 1, 2, 3},
                    {1000, 0, 0, 0},
                    "GrowShrink calculate overflow. "},
        RefusalCase{"right_past_left", {{BoxCw(0, 0, 10, 10)}}, {0, 1, 2, 3}, {-10, 0, 0, 0}, ""},
        RefusalCase{"invalid_ring",
                    {{{{0, 0}, {1, 1}}}},
                    {0, 1, 2, 3},
                    {5, 0, 0, 0},
                    "The polygon ring points less than 3"},
        RefusalCase{"zero_width_outer_ring",
                    {{BoxCw(0, 0, 10, 10)}, {{{20, 0}, {20, 10}, {20, 20}}}},
                    {0, 1, 2, 3},
                    {5, 0, 0, 0},
                    " The outer ring of the polygon is empty. "}),
    [](const auto& info) { return info.param.name; });

// --- raster oracle -----------------------------------------------------

using test::Bits;
using test::Grid;
constexpr int kGrid = 40;
constexpr int kPad = 14;
constexpr int kW = kGrid + 2 * kPad;

// One side moved by a: growth is the dilation by the segment from 0 to a
// cells against the side's direction, shrinking the erosion by the segment
// along it.
Grid MoveSide(const Grid& in, int side, int64_t a) {
  static const int kDx[4] = {1, 0, -1, 0};
  static const int kDy[4] = {0, 1, 0, -1};
  const int n = static_cast<int>(a < 0 ? -a : a);
  Grid out(in.size(), 0);
  for (int j = 0; j < kW; ++j) {
    for (int i = 0; i < kW; ++i) {
      bool any = false, all = true;
      for (int k = 0; k <= n; ++k) {
        const int x = a > 0 ? i - k * kDx[side] : i + k * kDx[side];
        const int y = a > 0 ? j - k * kDy[side] : j + k * kDy[side];
        const bool v = x >= 0 && y >= 0 && x < kW && y < kW && in[size_t(y) * kW + x];
        any |= v;
        all &= v;
      }
      out[size_t(j) * kW + i] = a > 0 ? any : all;
    }
  }
  return out;
}

TEST(SequentialGrowOrShrink, RandomSetsMatchRasterSideMoves) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> amount(-6, 6);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder base = test::RandomBoxesOnGrid(rng, 6, false, kGrid);
    std::uniform_int_distribution<int> c(2, kGrid - 14);
    const int x = c(rng), y = c(rng);
    base.Add({BoxCw(x, y, x + 12, y + 11), BoxCcw(x + 3, y + 3, x + 4 + rng() % 6, y + 7)});
    base.Add({{{x, y}, {x, y + 9}, {x + 3, y + 9}, {x + 3, y + 3}, {x + 9, y + 3}, {x + 9, y}}});
    goa::GrowOrShrinkParam p;
    std::vector<uint8_t> order{0, 1, 2, 3};
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < 4; ++k) {
      p.order[k] = order[k];
      p.sizes[k] = amount(rng);
    }
    Grid expected = Bits(test::CoverageRaster(base.set(), -kPad, -kPad, kW, kW));
    for (int k = 0; k < 4; ++k) expected = MoveSide(expected, p.order[k], p.sizes[p.order[k]]);
    for (const bool general : {false, true}) {
      PtrSetBuilder b = test::RandomBoxesOnGrid(rng, 0, false, kGrid);
      for (const auto& polygon : base.set()) {
        std::vector<Ring> rings;
        for (const Ring* r : polygon) rings.push_back(*r);
        b.Add(rings);
      }
      // A triangle far outside the window sends the set to the general engine.
      if (general) b.Add({{{5000, 5000}, {5010, 5030}, {5020, 5000}}});
      PolygonSet out;
      goa::SequentialGrowOrShrink(b.set(), p, out);
      const std::vector<int> counts = test::OutputRaster(out, -kPad, -kPad, kW, kW);
      const std::string at = std::to_string(round) + (general ? " general" : " manhattan");
      EXPECT_LE(*std::max_element(counts.begin(), counts.end()), 1) << at;
      EXPECT_EQ(Bits(counts), expected) << at;
    }
  }
}

// Shapes whose narrow arms (10 wide) vanish when their sides move in by 30
// come out the same at the origin and beside either end of the coordinate
// range, shifted. There the inward move carries an inner corner outward past
// the end of the range; it must not come back from the other end as a ring
// across the whole range.
TEST(SequentialGrowOrShrink, InwardMovesBesideTheRangeEndsDoNotWrap) {
  struct Case {
    const char* name;
    Ring ring;  // at the origin
    std::vector<int64_t> sizes;
    int shift;  // x of the copy beside a range end
  };
  const Ring l_shape = {{0, 0}, {0, 100}, {10, 100}, {10, 10}, {100, 10}, {100, 0}};
  const Ring u_shape = {{0, 0},   {0, 100},  {10, 100},  {10, 10},
                        {90, 10}, {90, 100}, {100, 100}, {100, 0}};
  const int low = std::numeric_limits<int>::min() + 2;
  const int high = std::numeric_limits<int>::max() - 102;
  const Case cases[] = {
      {"L, right side in, low end", l_shape, {-30, 0, 0, 0}, low},
      {"L, every side in, low end", l_shape, {-30, -30, -30, -30}, low},
      {"U, every side in, high end", u_shape, {-30, -30, -30, -30}, high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output's vertices, shifted back to the origin, in 64 bits.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> at_origin, beside_end;
    for (const int x : {0, c.shift}) {
      Ring ring = c.ring;
      for (Point<int>& p : ring) p = Point<int>(p.x + x, p.y);
      PtrSetBuilder b;
      b.Add({ring});
      PolygonSet out;
      RunCaptured(b.set(), Param({0, 1, 2, 3}, c.sizes), out);
      auto& vertices = x == 0 ? at_origin : beside_end;
      for (const auto& polygon : out) {
        for (const Ring& r : polygon) {
          vertices.emplace_back();
          for (const Point<int>& p : r) vertices.back().emplace_back(int64_t{p.x} - x, p.y);
        }
      }
    }
    EXPECT_EQ(beside_end, at_origin);
  }
}

// Appends: what out held stays in front.
TEST(SequentialGrowOrShrink, AppendsToOut) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 10, 10)});
  PolygonSet out{{BoxCw(-9, -9, -1, -1)}};
  goa::SequentialGrowOrShrink(b.set(), Param({0, 1, 2, 3}, {1, 0, 0, 0}), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(goa::RingBoundingBox(out[0][0]), Box<int>(-9, -9, -1, -1));
  EXPECT_EQ(goa::RingBoundingBox(out[1][0]), Box<int>(0, 0, 11, 10));
}

// A slanted edge facing the moved side moves with it; the opposite side
// stays.
TEST(SequentialGrowOrShrink, TriangleRightSide) {
  PtrSetBuilder b;
  b.Add({{{0, 0}, {10, 30}, {20, 0}}});
  PolygonSet out;
  goa::SequentialGrowOrShrink(b.set(), Param({0, 1, 2, 3}, {7, 0, 0, 0}), out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 1u);
  // The apex splits into the unmoved and the moved apex: a flat top.
  std::vector<Point<int>> ring = out[0][0];
  std::sort(ring.begin(), ring.end());
  EXPECT_EQ(ring, (std::vector<Point<int>>{{0, 0}, {10, 30}, {17, 30}, {27, 0}}));
}

}  // namespace
}  // namespace zoru2
