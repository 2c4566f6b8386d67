// Sizing in the block engine and through Layout::DoResize: the margin, the
// refusals and status codes, Manhattan results against dilation and erosion
// of the flattened input by a square on hierarchical fixtures, 45-degree
// results against the flat sizing engine, and the same result on every
// block size and thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "boolean/boolean_processor.h"
#include "core/thread_pool.h"
#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/goa_resize.h"
#include "model/cell.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "model/placement_builder.h"
#include "model/shapes.h"
#include "tests/boolean/engine_fixture.h"
#include "tests/boolean/region_oracle.h"
#include "tests/geometry/manhattan_test_util.h"

namespace zoru2 {
namespace {

using test::Region;

const Layer kIn{1, 0};
const Layer kOut{50, 0};

using engine_fixture::AddBox;
using engine_fixture::AddPolygon;
using engine_fixture::Place;
using engine_fixture::Trans;

// A hierarchy of random Manhattan shapes (klass 1) or with 45-degree
// polygons too (2), or one any-angle triangle (3): leaves placed as an
// array, mirrored, rotated and magnified, plus top-cell shapes across many
// blocks. The whole lies within [-100, 600] x [-100, 500].
Cell* BuildFixture(Layout& layout, int klass, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c(0, 60);
  Cell* leaf = layout.GetOrCreateCell("leaf", true);
  for (int i = 0; i < 6; ++i) {
    int x0 = c(rng), x1 = c(rng), y0 = c(rng), y1 = c(rng);
    if (x0 == x1 || y0 == y1) continue;
    AddBox(*leaf, kIn, {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
  }
  AddPolygon(*leaf, kIn, {{0, 30}, {0, 50}, {20, 50}, {20, 40}, {10, 40}, {10, 30}});
  if (klass == 2) {
    AddPolygon(*leaf, kIn, {{40, 0}, {40, 20}, {60, 40}, {80, 20}, {60, 0}});
    AddPolygon(*leaf, kIn, {{10, 60}, {30, 80}, {30, 60}});
  }
  if (klass == 3) AddPolygon(*leaf, kIn, {{55, 5}, {70, 47}, {95, 13}});
  Cell* mid = layout.GetOrCreateCell("mid", true);
  ArrayInfo array;
  array.count_a = 2;
  array.count_b = 3;
  array.step_a = {0, 75};
  array.step_b = {70, 0};
  Place(*mid, *leaf, SimpleTransformation{0, 0}, &array);
  AddBox(*mid, kIn, {-5, 25, 200, 32});
  Cell* top = layout.GetOrCreateCell("top", true);
  Place(*top, *mid, SimpleTransformation{0, 0});
  Place(*top, *mid, Trans(300, 250, -1, 0));  // mirrored
  Place(*top, *leaf, Trans(450, 300, 2, 1));  // magnified and rotated
  Place(*top, *leaf, Trans(-20, 420, 1, 2));
  AddBox(*top, kIn, {-60, -60, 560, -40});
  AddBox(*top, kIn, {500, -50, 520, 400});
  layout.SetTopCell("top");
  return top;
}

// --- Manhattan rasters ---------------------------------------------------

constexpr int kX0 = -200, kY0 = -200, kW = 1000, kH = 900;
using Grid = std::vector<uint8_t>;

Grid RasterOf(const Region& r) {
  ManhattanCornerSet set;
  for (const Polygon<int>& p : r.polygons) set.AddPolygon(p);
  for (const Box<int>& b : r.boxes) set.AddBox(b);
  return test::Raster(set, kX0, kY0, kW, kH);
}

// Dilation (any cell within the square of radius s) or erosion (every
// cell), one axis after the other.
Grid Morph(const Grid& in, int s, bool dilate) {
  Grid tmp(in.size()), out(in.size());
  for (int pass = 0; pass < 2; ++pass) {
    const Grid& src = pass == 0 ? in : tmp;
    Grid& dst = pass == 0 ? tmp : out;
    for (int j = 0; j < kH; ++j) {
      for (int i = 0; i < kW; ++i) {
        bool any = false, all = true;
        for (int d = -s; d <= s; ++d) {
          const int x = pass == 0 ? i + d : i, y = pass == 0 ? j : j + d;
          const bool v = x >= 0 && y >= 0 && x < kW && y < kH && src[size_t(y) * kW + x];
          any |= v;
          all &= v;
        }
        dst[size_t(j) * kW + i] = dilate ? any : all;
      }
    }
  }
  return out;
}

Region FlatInput(const Cell& top) {
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(top, *flat, SimpleTransformation{});
  return test::FlatLayer(*flat, kIn);
}

struct SizedRun {
  ErrorCode status;
  Region region;
};

SizedRun Resize(int klass, unsigned seed, int size, uint32_t threads, uint32_t block) {
  Layout layout;
  Cell* top = BuildFixture(layout, klass, seed);
  layout.SetGeometryOperationOption(threads, block);
  SizedRun r;
  r.status = layout.DoResize(kIn, kOut, size);
  r.region = test::RegionOf(top->GetShapes(kOut));
  return r;
}

TEST(ResizeEngineTest, MarginReachesMiterTips) {
  EXPECT_EQ(BooleanProcessor::ResizeMargin(1), 5);
  EXPECT_EQ(BooleanProcessor::ResizeMargin(10), 29);
  EXPECT_EQ(BooleanProcessor::ResizeMargin(-10), 29);
  EXPECT_EQ(BooleanProcessor::ResizeMargin(0), 2);
}

TEST(ResizeEngineTest, ManhattanMatchesRasterOnEveryBlockAndThread) {
  for (const unsigned seed : {1u, 2u}) {
    Layout layout;
    const Grid in = RasterOf(FlatInput(*BuildFixture(layout, 1, seed)));
    for (const int size : {1, 7, -3, -6}) {
      const Grid expected = Morph(in, std::abs(size), size > 0);
      size_t count = 0;
      Region single;
      for (const uint32_t block : {0u, 37u, 1000u, 50000u}) {
        for (const uint32_t threads : {1u, 8u}) {
          const SizedRun r = Resize(1, seed, size, threads, block);
          ASSERT_EQ(r.status, kSuccess);
          const std::string where = "seed " + std::to_string(seed) + " size " +
                                    std::to_string(size) + " block " + std::to_string(block) +
                                    " threads " + std::to_string(threads);
          EXPECT_EQ(RasterOf(r.region), expected) << where;
          const size_t n = r.region.polygons.size() + r.region.boxes.size();
          if (count == 0) count = n;
          EXPECT_EQ(n, count) << where;
          if (threads == 1) {
            single = r.region;
          } else {
            // Eight threads: the same shapes in the same order.
            EXPECT_EQ(r.region.boxes, single.boxes) << where;
            EXPECT_EQ(r.region.polygons, single.polygons) << where;
          }
        }
      }
    }
  }
}

// --- 45-degree -------------------------------------------------------------

using LongSet = OctangularVertexSet<long>;

LongSet LongOf(const Region& r, int scale) {
  LongSet set;
  for (const Polygon<int>& p : r.polygons) set.AddPolygon(p, scale);
  for (const Box<int>& b : r.boxes) {
    set.AddBox(Box<long>(long{b.low.x} * scale, long{b.low.y} * scale, long{b.high.x} * scale,
                         long{b.high.y} * scale));
  }
  return set;
}

// Where the two regions differ, shrunk by one unit: empty when they differ
// only by slivers under a unit wide (block-border cuts snapped to the grid).
size_t DifferenceBeyondAUnit(const Region& a, LongSet b) {
  LongSet sa = LongOf(a, 1), x;
  x.Boolean(sa, b, kBooleanXor);
  x.Resize(-1);
  return x.vertices.size();
}

// The flat engine: the flattened input sized at the hundredfold scale and
// brought back, as one piece.
LongSet FlatOctangular(const Cell& top, int size) {
  LongSet set = LongOf(FlatInput(top), 100);
  set.Resize(long{size} * 100);
  set.ScaleDown(100);
  set.Normalize();
  return set;
}

TEST(ResizeEngineTest, OctangularMatchesFlatEngineOnEveryBlockAndThread) {
  for (const int size : {3, 10, -2, -5}) {
    Layout layout;
    const LongSet flat = FlatOctangular(*BuildFixture(layout, 2, 5), size);
    Region single;
    for (const uint32_t block : {0u, 37u, 1000u}) {
      for (const uint32_t threads : {1u, 8u}) {
        const SizedRun r = Resize(2, 5, size, threads, block);
        ASSERT_EQ(r.status, kSuccess);
        const std::string where = "size " + std::to_string(size) + " block " +
                                  std::to_string(block) + " threads " + std::to_string(threads);
        EXPECT_EQ(DifferenceBeyondAUnit(r.region, flat), 0u) << where;
        if (threads == 1) {
          single = r.region;
        } else {
          EXPECT_EQ(r.region.boxes, single.boxes) << where;
          EXPECT_EQ(r.region.polygons, single.polygons) << where;
        }
      }
    }
  }
}

// Two clusters of small shapes a millimetre apart diagonally, sized at blocks of 37: a
// grid of millions of blocks of which only those the sized shapes reach
// run, growth reaching blocks no shape meets; and blocks at least four
// sizing margins wide. Every class gives the region of one block.
TEST(ResizeEngineTest, SparseWalkRunsTheBlocksTheSizedShapesReach) {
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;  // repeated across both clusters
  };
  const Case cases[] = {
      {"manhattan", {{0, 0}, {0, 40}, {15, 40}, {15, 15}, {40, 15}, {40, 0}}},
      {"45-degree", {{0, 0}, {0, 40}, {15, 40}, {40, 15}, {40, 0}}},
      {"any-angle", {{0, 0}, {9, 40}, {40, 3}}},
  };
  for (const Case& c : cases) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    for (const int cluster : {0, 1000000}) {
      for (int k = 0; k < 12; ++k) {
        std::vector<Point<int>> ring = c.ring;
        for (Point<int>& p : ring)
          p = Point<int>(p.x + cluster + 71 * k, p.y + cluster + 53 * (k % 4));
        AddPolygon(*top, kIn, ring);
      }
    }
    layout.SetTopCell("top");
    for (const int size : {10, -3}) {
      const std::string where = std::string(c.name) + " size " + std::to_string(size);
      Shapes whole, fine;
      BooleanOperator(0, nullptr).Resize(*top, kIn, size, whole);
      BooleanOperator op(37, nullptr);
      ASSERT_TRUE(op.Resize(*top, kIn, size, fine)) << where;
      const auto& times = op.processor().phase_times();
      EXPECT_GT(times.grid_blocks, uint64_t{1} << 20) << where;
      EXPECT_GE(times.block_side, 4 * static_cast<uint64_t>(BooleanProcessor::ResizeMargin(size)))
          << where;
      EXPECT_LT(times.slots, 100u) << where;
      EXPECT_TRUE(SameUpToSlivers(test::RegionOf(fine), test::RegionOf(whole))) << where;
    }
  }
}

// --- refusals and status codes ------------------------------------------

TEST(ResizeEngineTest, StatusCodes) {
  Layout empty;
  EXPECT_EQ(empty.DoResize(kIn, kOut, 5), kNoTopCell);
  Layout layout;
  Cell* top = BuildFixture(layout, 1, 1);
  EXPECT_EQ(layout.DoResize(Layer{9, 9}, kOut, 5), kLayerNotFound);
  AddBox(*top, kOut, {0, 0, 1, 1});
  EXPECT_EQ(layout.DoResize(kIn, kOut, 5), kInvalidArgument);
  // A shrink that removes everything: success, the output layer in no cell
  // but in the layer table.
  const Layer gone{60, 0};
  EXPECT_EQ(layout.DoResize(kIn, gone, -1000), kSuccess);
  EXPECT_FALSE(layout.HasLayer(gone, true));
  EXPECT_EQ(layout.GetLayerTable().count(gone), 1u);
}

// The output layer may already hold shapes in a cell below the top: a layer
// operation whose result is empty takes back only the entry it made in the
// top cell, so CHILD's box survives every size and every operation.
TEST(ResizeEngineTest, EmptyResultKeepsTheOutputLayerOfChildCells) {
  const Layer kHeld{5, 0};
  const Layer kOther{2, 0};
  struct Case {
    const char* name;
    std::function<ErrorCode(Layout&)> run;
    bool top_output;  // whether the top cell holds the output afterwards
  };
  const Case cases[] = {
      {"shrunk away", [&](Layout& l) { return l.DoResize(kIn, kHeld, -100); }, false},
      {"shrunk to nothing", [&](Layout& l) { return l.DoResize(kIn, kHeld, -25); }, false},
      {"grown", [&](Layout& l) { return l.DoResize(kIn, kHeld, 10); }, true},
      {"empty intersection",
       [&](Layout& l) {
         return l.DoBoolean(kBooleanIntersection, {kIn, kOther}, kHeld);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    Cell* top = layout.GetOrCreateCell("TOP", true);
    Cell* child = layout.GetOrCreateCell("CHILD", true);
    AddBox(*top, kIn, {0, 0, 50, 50});
    AddBox(*top, kOther, {100, 0, 150, 50});
    AddBox(*child, kHeld, {200, 200, 260, 230});
    Place(*top, *child, SimpleTransformation{0, 0});
    layout.SetTopCell("TOP");
    ASSERT_EQ(c.run(layout), kSuccess);
    ASSERT_EQ(child->GetShapes(kHeld).Size(false), 1u);
    EXPECT_EQ(child->GetShapes(kHeld).Raw<Box<int>>()[0], Box<int>(200, 200, 260, 230));
    EXPECT_EQ(top->GetShapeMap().count(kHeld) != 0, c.top_output);
    EXPECT_TRUE(layout.HasLayer(kHeld, true));
    EXPECT_EQ(layout.GetLayerTable().count(kHeld), 1u);
  }
}

TEST(ResizeEngineTest, RefusalsLeaveNoOutputLayer) {
  struct Case {
    const char* name;
    Box<int> box;
    int size;
  };
  const Case cases[] = {
      {"size_too_large", {0, 0, 100, 100}, 1 << 30},
      {"size_too_small", {0, 0, 100, 100}, -(1 << 30)},
      // 2147483600 + 100 fits, but the margin of 264 does not.
      {"margin_leaves_range", {0, 0, 2147483600, 100}, 100},
      {"margin_leaves_range_low", {-2147483600, 0, 0, 100}, 100},
  };
  for (const Case& c : cases) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    layout.SetTopCell("top");
    AddBox(*top, kIn, c.box);
    const auto table = layout.GetLayerTable().size();
    EXPECT_EQ(layout.DoResize(kIn, kOut, c.size), kFailure) << c.name;
    EXPECT_FALSE(layout.HasLayer(kOut, true)) << c.name;
    EXPECT_EQ(layout.GetLayerTable().size(), table) << c.name;
  }
  // The shrink of a box at the range's edge is fine.
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  layout.SetTopCell("top");
  AddBox(*top, kIn, {0, 0, 2147483600, 100});
  EXPECT_EQ(layout.DoResize(kIn, kOut, -10), kSuccess);
  ASSERT_EQ(top->GetShapes(kOut).Raw<Box<int>>().size(), 1u);
  EXPECT_EQ(top->GetShapes(kOut).Raw<Box<int>>()[0], Box<int>(10, 10, 2147483590, 90));
}

// Shrinks beside either end of the coordinate range give what they give at
// the origin, moved: an L whose 10-wide arms vanish under -30 leaves
// nothing, and one with 40-wide arms keeps its corner block.
TEST(ResizeEngineTest, ShrinkBesideTheRangeEndsDoesNotWrap) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  for (const int arm : {10, 40}) {
    for (const Point<int> at : {Point<int>{0, 0}, Point<int>{kMin + 2, kMin + 2},
                                Point<int>{kMax - 102, kMax - 102}}) {
      SCOPED_TRACE(testing::Message() << "arm " << arm << " at " << at.x);
      Layout layout;
      Cell* top = layout.GetOrCreateCell("top", true);
      layout.SetTopCell("top");
      AddPolygon(*top, kIn,
                 {{at.x, at.y},
                  {at.x, at.y + 100},
                  {at.x + arm, at.y + 100},
                  {at.x + arm, at.y + arm},
                  {at.x + 100, at.y + arm},
                  {at.x + 100, at.y}});
      ASSERT_EQ(layout.DoResize(kIn, kOut, -15), kSuccess);
      const Region got = test::RegionOf(top->GetShapes(kOut));
      if (arm == 10) {
        EXPECT_TRUE(got.polygons.empty() && got.boxes.empty());
      } else {
        ASSERT_EQ(got.polygons.size(), 1u);
        EXPECT_EQ(got.polygons[0].BoundingBox(),
                  Box<int>(at.x + 15, at.y + 15, at.x + 85, at.y + 85));
      }
    }
  }
}

// --- any angle -------------------------------------------------------------

// The flattened layer sized by the polygon-set entry, as one piece.
Region FlatAnyAngle(const Cell& top, int size) { return test::GoaResized(FlatInput(top), size); }

TEST(ResizeEngineTest, AnyAngleMatchesFlatEngineOnEveryBlockAndThread) {
  for (const int size : {4, -2}) {
    Layout layout;
    const Region flat = FlatAnyAngle(*BuildFixture(layout, 3, 1), size);
    ASSERT_FALSE(flat.polygons.empty() && flat.boxes.empty());
    Region single;
    // Block 200 gives a grid of 12 blocks: few per thread, so eight threads
    // start them in the order of the vertices they read.
    for (const uint32_t block : {0u, 37u, 200u, 1000u, 50000u}) {
      for (const uint32_t threads : {1u, 8u}) {
        const SizedRun r = Resize(3, 1, size, threads, block);
        ASSERT_EQ(r.status, kSuccess);
        const std::string where = "size " + std::to_string(size) + " block " +
                                  std::to_string(block) + " threads " + std::to_string(threads);
        EXPECT_TRUE(SameUpToSlivers(r.region, flat)) << where;
        if (threads == 1) {
          single = r.region;
        } else {
          // Eight threads: the same shapes in the same order.
          EXPECT_EQ(r.region.boxes, single.boxes) << where;
          EXPECT_EQ(r.region.polygons, single.polygons) << where;
        }
      }
    }
  }
}

// A block of many any-angle rings: idle workers help offset its rings, and
// the shapes come out the same, in the same order, as on one thread.
TEST(ResizeEngineTest, AnyAngleBlockOffsetOnManyThreadsGivesTheSameShapes) {
  const auto sized = [](int size, uint32_t threads) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    std::mt19937 rng(11);
    for (int star = 0; star < 90; ++star) {
      const int cx = static_cast<int>(rng() % 20000), cy = static_cast<int>(rng() % 20000);
      const int points = 40 + static_cast<int>(rng() % 40);
      std::vector<Point<int>> ring;
      for (int k = 0; k < points; ++k) {
        const double a = -2 * 3.14159265358979 * k / points;
        const double r = (k % 2 != 0 ? 900.0 : 500.0) + static_cast<double>(rng() % 200);
        ring.push_back({cx + static_cast<int>(std::lround(r * std::cos(a))),
                        cy + static_cast<int>(std::lround(r * std::sin(a)))});
      }
      AddPolygon(*top, kIn, ring);
    }
    layout.SetTopCell("top");
    layout.SetGeometryOperationOption(threads, 0);
    SizedRun r;
    r.status = layout.DoResize(kIn, kOut, size);
    r.region = test::RegionOf(top->GetShapes(kOut));
    return r;
  };
  for (const int size : {150, -60}) {
    const SizedRun one = sized(size, 1);
    const SizedRun eight = sized(size, 8);
    ASSERT_EQ(one.status, kSuccess);
    ASSERT_EQ(eight.status, kSuccess);
    EXPECT_FALSE(one.region.polygons.empty());
    EXPECT_EQ(eight.region.boxes, one.region.boxes) << size;
    EXPECT_EQ(eight.region.polygons, one.region.polygons) << size;
  }
}

// A notch narrower than a unit, pinched shut at its mouth, running across a
// block border: where the working box of the left block cuts it, both notch
// sides snap to the same grid point. A shrink opens the notch into a slit
// reaching well into the left block, which must come out as in one block.
TEST(ResizeEngineTest, AnyAngleShrinkOfThinNotchAcrossBlockBorder) {
  const int size = -30;
  const auto build = [](Layout& layout) {
    Cell* top = layout.GetOrCreateCell("top", true);
    AddPolygon(*top, kIn,
               {{0, 0},
                {0, 600},
                {1312, 600},
                {1312, 381},
                {1187, 339},
                {634, 150},
                {877, 233},
                {1283, 371},
                {1312, 381},
                {1312, 0}});
    layout.SetTopCell("top");
    return top;
  };
  Layout reference;
  const Region flat = FlatAnyAngle(*build(reference), size);
  ASSERT_FALSE(flat.polygons.empty() && flat.boxes.empty());
  // The grid starts one unit left of the shapes: 926 puts a border at
  // x = 925, the left block's working box ends where the notch is < 1 wide.
  for (const uint32_t block : {0u, 926u, 37u}) {
    Layout layout;
    Cell* top = build(layout);
    layout.SetGeometryOperationOption(1, block);
    ASSERT_EQ(layout.DoResize(kIn, kOut, size), kSuccess);
    EXPECT_TRUE(SameUpToSlivers(test::RegionOf(top->GetShapes(kOut)), flat)) << "block " << block;
  }
}

// A crack under a unit wide (0.016 at its widest) hanging below the end of
// a zero-width slit, its tip inside the lower left block of 1000 and its top
// beyond that block's working box. Shrunk by 30 the crack opens into a
// channel 60 wide. Windowed, the ring's run beyond the working box becomes
// an edge from the crack's upper corner (1044, 1119) to (1093, 7160) that
// crosses the crack's other side 0.13 units above the corner; a merge that
// snaps the crossing onto the corner cancels the crack's two sides down to
// its tip and loses the channel below y = 1000 (x 953..1058). The ring must
// be read whole there.
TEST(ResizeEngineTest, AnyAngleShrinkOfCrackBelowSlitAcrossBlockBorder) {
  const int size = -30;
  const auto build = [](Layout& layout) {
    Cell* top = layout.GetOrCreateCell("top", true);
    AddPolygon(*top, kIn,
               {{0, 0},
                {160, 1300},
                {1067, 1300},
                {986, 663},
                {1044, 1119},
                {1067, 1300},
                {160, 1300},
                {160, 7160},
                {1093, 7160},
                {1813, 0}});
    layout.SetTopCell("top");
    return top;
  };
  Layout reference;
  const Region flat = FlatAnyAngle(*build(reference), size);
  ASSERT_FALSE(flat.polygons.empty() && flat.boxes.empty());
  for (const uint32_t block : {0u, 37u, 1000u, 2000u}) {
    Layout layout;
    Cell* top = build(layout);
    layout.SetGeometryOperationOption(1, block);
    ASSERT_EQ(layout.DoResize(kIn, kOut, size), kSuccess);
    EXPECT_TRUE(SameUpToSlivers(test::RegionOf(top->GetShapes(kOut)), flat)) << "block " << block;
  }
}

// Three 45-degree and Manhattan polygons of one layer, and a small
// any-angle triangle far from them that a shrink of 200 removes. The first
// polygon's slanted side ends where two 45-degree edges of the union cross
// on a half unit (-9559.5, 32691.5); rounded to the grid, that wedge turns
// just past 135 degrees. It must still be mitered, whether or not the
// triangle shares the block (any-angle path) or not (45-degree path), and
// in the polygon-set entry: one region at every block size, that of the
// 45-degree engine on the three polygons alone (klayout's sized(-200, 3)
// gives the same), up to slivers under a unit.
TEST(ResizeEngineTest, WedgeAtRoundedCrossingIsMiteredOnEveryBlock) {
  const int size = -200;
  const std::vector<std::vector<Point<int>>> octangular = {{{-13154, 25924},
                                                            {-16235, 29005},
                                                            {-13586, 31654},
                                                            {-14820, 32888},
                                                            {-14573, 33135},
                                                            {-13339, 31901},
                                                            {-11294, 33946},
                                                            {-10594, 33246},
                                                            {-10354, 33486},
                                                            {-7091, 30223},
                                                            {-11089, 26225},
                                                            {-11971, 27107}},
                                                           {{-8734, 30077},
                                                            {-8734, 33116},
                                                            {-5768, 33116},
                                                            {-5768, 31413},
                                                            {-4595, 31413},
                                                            {-4595, 30791},
                                                            {-5768, 30791},
                                                            {-5768, 30077}},
                                                           {{-6020, 27417},
                                                            {-8891, 30288},
                                                            {-6646, 32533},
                                                            {-8182, 34069},
                                                            {-11980, 30271},
                                                            {-13218, 31509},
                                                            {-9062, 35665},
                                                            {-8977, 35580},
                                                            {-8103, 36454},
                                                            {-5414, 33765},
                                                            {-4628, 34551},
                                                            {-1757, 31680}}};
  const auto build = [&](Layout& layout, bool triangle) {
    Cell* top = layout.GetOrCreateCell("top", true);
    for (const auto& ring : octangular) AddPolygon(*top, kIn, ring);
    if (triangle) AddPolygon(*top, kIn, {{0, 0}, {100, 3}, {7, 100}});
    layout.SetTopCell("top");
    return top;
  };
  Layout reference;
  const Region expected = FlatAnyAngle(*build(reference, false), size);
  ASSERT_FALSE(expected.polygons.empty());
  // Blocks of 8000 put the triangle in a block of its own: the wedge's
  // block takes the 45-degree path there.
  for (const uint32_t block : {0u, 37u, 173u, 8000u}) {
    for (const uint32_t threads : {1u, 4u}) {
      Layout layout;
      Cell* top = build(layout, true);
      layout.SetGeometryOperationOption(threads, block);
      ASSERT_EQ(layout.DoResize(kIn, kOut, size), kSuccess);
      EXPECT_TRUE(SameUpToSlivers(test::RegionOf(top->GetShapes(kOut)), expected))
          << "block " << block << " threads " << threads;
    }
  }
  Layout flat;
  EXPECT_TRUE(SameUpToSlivers(FlatAnyAngle(*build(flat, true), size), expected))
      << "polygon-set entry";
}

TEST(ResizeEngineTest, SizeZeroIsBinning) {
  Layout a, b;
  BuildFixture(a, 2, 4);
  BuildFixture(b, 2, 4);
  ASSERT_EQ(a.DoResize(kIn, kOut, 0), kSuccess);
  ASSERT_EQ(b.LayerBinning(kIn, kOut), kSuccess);
  const Region ra = test::RegionOf(a.TopCell()->GetShapes(kOut));
  const Region rb = test::RegionOf(b.TopCell()->GetShapes(kOut));
  EXPECT_EQ(ra.polygons, rb.polygons);
  EXPECT_EQ(ra.boxes, rb.boxes);
}

}  // namespace
}  // namespace zoru2
