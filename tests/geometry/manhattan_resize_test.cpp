// Manhattan sizing: the corner-set engine (ring offset, per-side pass,
// Resize) on the cases that pin its rules, and against a raster oracle
// (dilation and erosion by a square) on random sets; the three sizing
// modes on polygon sets likewise.

#include "geometry/resize/manhattan_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/resize/manhattan_resize_modes.h"
#include "tests/geometry/goa_test_util.h"
#include "tests/geometry/manhattan_test_util.h"

namespace zoru2 {
namespace {

using test::BoxCcw;
using test::BoxCw;
using test::PtrSetBuilder;
using test::Ring;

constexpr int kWin0 = -60;
constexpr int kWinSize = 260;

// Cells of the window covered by the polygons (outer ring less its holes),
// counted per polygon.
std::vector<int> Cells(const PolygonSet& polygons) {
  return test::OutputRaster(polygons, kWin0, kWin0, kWinSize, kWinSize);
}

// The region of rings given as polygons (clockwise outer, counter-clockwise
// holes) as a coverage raster clipped to 0/1.
std::vector<int> Expected(const std::vector<std::vector<Ring>>& polygons) {
  PtrSetBuilder b;
  for (const auto& p : polygons) b.Add(p);
  std::vector<int> cov = test::CoverageRaster(b.set(), kWin0, kWin0, kWinSize, kWinSize);
  for (int& c : cov) c = c > 0 ? 1 : 0;
  return cov;
}

ManhattanCornerSet CornersOf(const std::vector<std::vector<Ring>>& polygons) {
  ManhattanCornerSet set;
  for (const auto& p : polygons) {
    for (const Ring& r : p) set.AppendRing(r);
  }
  return set;
}

size_t HoleCount(const PolygonSet& polygons) {
  size_t n = 0;
  for (const auto& p : polygons) n += p.size() - 1;
  return n;
}

// An L: 30 by 30, arms `arm` wide, corner at the origin.
Ring LShape(int arm) { return {{0, 0}, {0, 30}, {arm, 30}, {arm, arm}, {30, arm}, {30, 0}}; }

struct EngineCase {
  std::string name;
  std::vector<std::vector<Ring>> input;
  int size;
  std::vector<std::vector<Ring>> expected;
  size_t polygons;
  size_t holes;
};

class ManhattanResizeCase : public ::testing::TestWithParam<EngineCase> {};

TEST_P(ManhattanResizeCase, SizesExactly) {
  const EngineCase& c = GetParam();
  ManhattanCornerSet set = CornersOf(c.input);
  set.Resize(c.size);
  PolygonSet out;
  set.MergeToPolygons(out);
  EXPECT_EQ(out.size(), c.polygons) << c.name;
  EXPECT_EQ(HoleCount(out), c.holes) << c.name;
  EXPECT_EQ(Cells(out), Expected(c.expected)) << c.name;
}

// A 40 by 40 frame with a centred square hole `hole` wide.
std::vector<Ring> Frame(int hole) {
  const int lo = 20 - hole / 2;
  return {BoxCw(0, 0, 40, 40), BoxCcw(lo, lo, lo + hole, lo + hole)};
}

INSTANTIATE_TEST_SUITE_P(
    Listed, ManhattanResizeCase,
    ::testing::Values(
        EngineCase{
            "grow_rectangle", {{BoxCw(0, 0, 100, 50)}}, 10, {{BoxCw(-10, -10, 110, 60)}}, 1, 0},
        EngineCase{
            "shrink_rectangle", {{BoxCw(0, 0, 100, 50)}}, -10, {{BoxCw(10, 10, 90, 40)}}, 1, 0},
        // Height 50 is not below 50: the ring collapses and the clean-up
        // empties it; at -26 the vanishing test does.
        EngineCase{"shrink_collapse", {{BoxCw(0, 0, 100, 50)}}, -25, {}, 0, 0},
        EngineCase{"shrink_vanish", {{BoxCw(0, 0, 100, 50)}}, -26, {}, 0, 0},
        EngineCase{"hole_closes", {Frame(8)}, 4, {{BoxCw(-4, -4, 44, 44)}}, 1, 0},
        EngineCase{
            "hole_narrows", {Frame(8)}, 3, {{BoxCw(-3, -3, 43, 43), BoxCcw(19, 19, 21, 21)}}, 1, 1},
        // The gap's inner sides pass each other by 2 (coverage 2 there).
        EngineCase{"u_gap_fills",
                   {{{{0, 0}, {0, 20}, {8, 20}, {8, 10}, {12, 10}, {12, 20}, {20, 20}, {20, 0}}}},
                   3,
                   {{BoxCw(-3, -3, 23, 23)}},
                   1,
                   0},
        EngineCase{"touching_after_growth",
                   {{BoxCw(0, 0, 10, 10)}, {BoxCw(14, 0, 24, 10)}},
                   2,
                   {{BoxCw(-2, -2, 26, 12)}},
                   1,
                   0},
        EngineCase{"overlapping_after_growth",
                   {{BoxCw(0, 0, 10, 10)}, {BoxCw(14, 0, 24, 10)}},
                   3,
                   {{BoxCw(-3, -3, 27, 13)}},
                   1,
                   0},
        EngineCase{"l_thins",
                   {{LShape(10)}},
                   -4,
                   {{{{4, 4}, {4, 26}, {6, 26}, {6, 6}, {26, 6}, {26, 4}}}},
                   1,
                   0},
        EngineCase{"l_vanishes", {{LShape(10)}}, -5, {}, 0, 0},
        EngineCase{"size_zero_keeps",
                   {{BoxCw(0, 0, 40, 40), BoxCcw(10, 10, 20, 20)}, {BoxCw(100, 0, 110, 5)}},
                   0,
                   {{BoxCw(0, 0, 40, 40), BoxCcw(10, 10, 20, 20)}, {BoxCw(100, 0, 110, 5)}},
                   2,
                   1}),
    [](const auto& info) { return info.param.name; });

TEST(ManhattanResizeTest, SizeZeroReemitsMergedRings) {
  // Two boxes sharing an edge: the merge leaves no vertex on the shared
  // edge's ends.
  ManhattanCornerSet set = CornersOf({{BoxCw(0, 0, 10, 20)}, {BoxCw(10, 0, 30, 20)}});
  set.Resize(0);
  PolygonSet out;
  set.MergeToPolygons(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0].size(), 4u);
}

TEST(ManhattanResizeTest, EmptyResultLeavesCleanSortedSet) {
  for (const int size : {5, -5, -26}) {
    ManhattanCornerSet set = size == 5 ? ManhattanCornerSet() : CornersOf({{BoxCw(0, 0, 10, 50)}});
    set.Resize(size);
    if (size == 5 || size == -26) {
      EXPECT_TRUE(set.corners.empty()) << size;
      EXPECT_FALSE(set.dirty) << size;
      EXPECT_TRUE(set.sorted) << size;
    } else {
      // Collapsed rings are emptied by the clean-up: nothing emitted.
      EXPECT_TRUE(set.corners.empty()) << size;
    }
  }
  ManhattanCornerSet grown = CornersOf({{BoxCw(0, 0, 10, 10)}});
  grown.Resize(1);
  EXPECT_TRUE(grown.dirty);
  EXPECT_FALSE(grown.sorted);
}

TEST(ManhattanResizeTest, ResizeSidesMovesEachSide) {
  ManhattanCornerSet set = CornersOf({{BoxCw(0, 0, 100, 50)}});
  set.ResizeSides(SideAmounts{1, 2, 3, 4});
  PolygonSet out;
  set.MergeToPolygons(out);
  EXPECT_EQ(Cells(out), Expected({{BoxCw(-2, -4, 101, 53)}}));
}

TEST(ManhattanResizeTest, OffsetRingRules) {
  // The vanishing test reads the amounts as passed (before negation).
  Ring r = BoxCw(0, 0, 100, 50);
  OffsetManhattanRing(SideAmounts{-25, -25, -26, -26}, true, r);
  EXPECT_TRUE(r.empty());
  // A hole offset by positive amounts without negation moves its sides
  // inward (the material grows into it).
  Ring hole = BoxCcw(0, 0, 10, 10);
  OffsetManhattanRing(SideAmounts{-2, -2, -2, -2}, false, hole);
  ASSERT_EQ(hole.size(), 4u);
  EXPECT_EQ(goa::RingBoundingBox(hole), Box<int>(2, 2, 8, 8));
  // A collinear vertex moves along one axis only and goes in the clean-up.
  Ring messy = {{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}};
  OffsetManhattanRing(SideAmounts{1, 1, 1, 1}, true, messy);
  EXPECT_EQ(messy.size(), 4u);
  EXPECT_EQ(goa::RingBoundingBox(messy), Box<int>(-1, -1, 11, 11));
  // At a spike (+x then -x) the +x rule wins.
  Point<int> out;
  OffsetManhattanVertex({0, 0}, {5, 0}, {0, 0}, SideAmounts{0, 0, -3, -7}, out);
  EXPECT_EQ(out, Point<int>(5, 3));
}

// --- raster oracle -----------------------------------------------------

// A raster of w x h cells from x0, y0: 1 inside.
using test::Bits;
using test::Grid;
using test::Morph;

constexpr int kGrid = 40;
constexpr int kPad = 12;
constexpr int kW = kGrid + 2 * kPad;

// Random boxes, some with a hole cut in them.
PtrSetBuilder RandomManhattan(std::mt19937& rng) {
  PtrSetBuilder b = test::RandomBoxesOnGrid(rng, 7, false, kGrid);
  std::uniform_int_distribution<int> c(2, kGrid - 12);
  const int x = c(rng), y = c(rng);
  b.Add({BoxCw(x, y, x + 11, y + 10), BoxCcw(x + 3, y + 3, x + 3 + rng() % 5 + 1, y + 6)});
  return b;
}

Grid InputGrid(const PolygonPtrSet& set) {
  return Bits(test::CoverageRaster(set, -kPad, -kPad, kW, kW));
}

Grid OutputGrid(const PolygonSet& out) {
  return Bits(test::OutputRaster(out, -kPad, -kPad, kW, kW));
}

TEST(ManhattanResizeTest, RandomSetsMatchDilationAndErosion) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    PtrSetBuilder b = RandomManhattan(rng);
    const Grid in = InputGrid(b.set());
    for (const int s : {1, 2, 3, 5, -1, -2, -4}) {
      ManhattanCornerSet set;
      set.AddPolygons(b.set(), true, kNoCompress);
      set.Resize(s);
      PolygonSet out;
      set.MergeToPolygons(out);
      const std::vector<int> counts = test::OutputRaster(out, -kPad, -kPad, kW, kW);
      EXPECT_LE(*std::max_element(counts.begin(), counts.end()), 1) << round << " " << s;
      EXPECT_EQ(Bits(counts), Morph(in, kW, kW, std::abs(s), s > 0)) << round << " size " << s;
    }
  }
}

// --- the modes ---------------------------------------------------------

// Splits a pointer set as the polygon-set entry does: one ring of 4 points
// is a box.
void Split(const PolygonPtrSet& set, PolygonPtrList& general, PolygonPtrList& boxes) {
  for (const auto& p : set) (p.size() == 1 && p[0]->size() == 4 ? boxes : general).push_back(&p);
}

PolygonSet RunMode(const PolygonPtrSet& set, int size, goa::ResizeMode mode) {
  PolygonPtrList general, boxes;
  Split(set, general, boxes);
  PolygonSet out;
  if (size > 0 && mode != goa::ResizeMode::kShrinkGrow) {
    ResizeManhattanGrow(general, boxes, size, mode, out);
  } else {
    ResizeManhattanShrinkOrOpen(general, boxes, size, mode, out);
  }
  return out;
}

struct ModeCase {
  std::string name;
  std::vector<std::vector<Ring>> input;
  int size;
  goa::ResizeMode mode;
  std::vector<std::vector<Ring>> expected;  // the region
  size_t polygons;
};

class ManhattanModeCase : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ManhattanModeCase, Sizes) {
  const ModeCase& c = GetParam();
  PtrSetBuilder b;
  for (const auto& p : c.input) b.Add(p);
  const PolygonSet out = RunMode(b.set(), c.size, c.mode);
  EXPECT_EQ(out.size(), c.polygons) << c.name;
  EXPECT_EQ(Bits(Cells(out)), Bits(Expected(c.expected))) << c.name;
}

using M = goa::ResizeMode;
INSTANTIATE_TEST_SUITE_P(
    Listed, ManhattanModeCase,
    ::testing::Values(
        ModeCase{"grow_overlapping",
                 {{BoxCw(0, 0, 20, 10)}, {BoxCw(10, 5, 30, 20)}},
                 5,
                 M::kPlain,
                 {{BoxCw(-5, -5, 25, 15)}, {BoxCw(5, 0, 35, 25)}},
                 1},
        ModeCase{"grow_closes_hole_around_island",
                 {{BoxCw(0, 0, 40, 40), BoxCcw(10, 10, 30, 30)}, {BoxCw(13, 13, 27, 27)}},
                 5,
                 M::kPlain,
                 {{BoxCw(-5, -5, 45, 45)}},
                 1},
        ModeCase{"closing_joins_near",
                 {{BoxCw(0, 0, 20, 20)}, {BoxCw(28, 0, 48, 20)}},
                 5,
                 M::kGrowShrink,
                 {{BoxCw(0, 0, 48, 20)}},
                 1},
        ModeCase{"closing_keeps_far",
                 {{BoxCw(0, 0, 20, 20)}, {BoxCw(32, 0, 52, 20)}},
                 5,
                 M::kGrowShrink,
                 {{BoxCw(0, 0, 20, 20)}, {BoxCw(32, 0, 52, 20)}},
                 2},
        ModeCase{"opening_boxes",
                 {{BoxCw(0, 0, 20, 9)}, {BoxCw(0, 20, 20, 31)}, {BoxCw(0, 40, 20, 50)}},
                 5,
                 M::kShrinkGrow,
                 {{BoxCw(0, 20, 20, 31)}},
                 1},
        // The union shrinks to two separate squares that grow back: two
        // pieces that overlap in the 1 by 1 corner.
        ModeCase{"opening_splits",
                 {{{{0, 0}, {0, 10}, {9, 10}, {9, 19}, {19, 19}, {19, 9}, {10, 9}, {10, 0}}}},
                 3,
                 M::kShrinkGrow,
                 {{BoxCw(0, 0, 10, 10)}, {BoxCw(9, 9, 19, 19)}},
                 2},
        ModeCase{"opening_keeps_hole",
                 {{BoxCw(0, 0, 40, 40), BoxCcw(17, 17, 23, 23)}},
                 5,
                 M::kShrinkGrow,
                 {{BoxCw(0, 0, 40, 40), BoxCcw(17, 17, 23, 23)}},
                 1},
        ModeCase{"shrink_boxes",
                 {{BoxCw(0, 0, 10, 30)}, {BoxCw(20, 0, 31, 30)}},
                 -5,
                 M::kPlain,
                 {{BoxCw(25, 5, 26, 25)}},
                 1},
        ModeCase{"shrink_l",
                 {{LShape(12)}},
                 -5,
                 M::kPlain,
                 {{{{5, 5}, {5, 25}, {7, 25}, {7, 7}, {25, 7}, {25, 5}}}},
                 1}),
    [](const auto& info) { return info.param.name; });

TEST(ManhattanModeTest, ShrinkWritesPolygonsBeforeBoxes) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 20, 20)}).Add({LShape(12)}).Add({BoxCw(100, 0, 120, 20)});
  // The box and the L overlap: merged they are one polygon, then comes the
  // far box.
  const PolygonSet out = RunMode(b.set(), -2, M::kPlain);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_GT(out[0][0].size(), 4u);
  EXPECT_EQ(goa::RingBoundingBox(out[1][0]), Box<int>(102, 2, 118, 18));
}

TEST(ManhattanModeTest, RandomClosingAndOpeningMatchRaster) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    PtrSetBuilder b = RandomManhattan(rng);
    const Grid in = InputGrid(b.set());
    for (const int s : {1, 2, 3}) {
      const Grid closed = Morph(Morph(in, kW, kW, s, true), kW, kW, s, false);
      EXPECT_EQ(OutputGrid(RunMode(b.set(), s, M::kGrowShrink)), closed) << round << " " << s;
      // The opening's pieces may overlap: their union is the opening.
      const Grid opened = Morph(Morph(in, kW, kW, s, false), kW, kW, s, true);
      EXPECT_EQ(OutputGrid(RunMode(b.set(), s, M::kShrinkGrow)), opened) << round << " " << s;
      EXPECT_EQ(OutputGrid(RunMode(b.set(), s, M::kPlain)), Morph(in, kW, kW, s, true));
      const std::vector<int> shrunk =
          test::OutputRaster(RunMode(b.set(), -s, M::kPlain), -kPad, -kPad, kW, kW);
      EXPECT_LE(*std::max_element(shrunk.begin(), shrunk.end()), 1);
      EXPECT_EQ(Bits(shrunk), Morph(in, kW, kW, s, false)) << round << " " << s;
    }
  }
}

}  // namespace
}  // namespace zoru2
