// Layer density: window grids and region polygons through Layout::Density,
// single measurements, the ring area of every storage form, and a raster
// oracle for overlapping Manhattan shapes.

#include "boolean/density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "boolean/boolean_processor.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"

namespace zoru2::test {
namespace {

// The Polygon constructor picks the storage form itself; the L-shape of 772 comes out compressed,
// so area tests built with this helper run through the compressed path.
Polygon<int> Ring(std::vector<Point<int>> points) {
  return Polygon<int>(points.data(), static_cast<uint32_t>(points.size()));
}

std::vector<Point<int>> Reversed(std::vector<Point<int>> points) {
  return std::vector<Point<int>>(points.rbegin(), points.rend());
}

// A one-cell layout at a database unit of 0.001; the thread count is the only thing that differs
// between the fixtures of 844.
struct DensityLayout {
  Layout layout;
  Cell* top;
  explicit DensityLayout(uint32_t threads = 1) {
    layout.SetDatabaseUnit(0.001);
    layout.SetGeometryOperationOption(threads, 500000);
    top = layout.GetOrCreateCell("TOP", true);
    layout.SetTopCell("TOP");
  }
  // The output starts with one stale value so that the exact size checks show Density replaces the
  // vector's contents rather than appending to it.
  std::vector<double> Windows(const std::vector<Layer>& layers, const Box<int>& region, int w,
                              int h) {
    DensityOption option;
    option.layers = layers;
    option.region = region;
    option.window_width = w;
    option.window_height = h;
    std::vector<double> out{42.0};
    EXPECT_EQ(layout.Density(option, out), kSuccess);
    return out;
  }
  std::vector<double> Polygons(const std::vector<Layer>& layers,
                               const std::vector<Polygon<int>>& polygons) {
    DensityOption option;
    option.layers = layers;
    option.mode = 1;
    option.polygons = polygons;
    std::vector<double> out;
    EXPECT_EQ(layout.Density(option, out), kSuccess);
    return out;
  }
};

// A 1000 square in 300 windows gives ceil(1000/300) = 4 columns and 4 rows, so 16 values per layer
// and 32 for both, layer by layer; the last column is only 100 wide and is measured against its
// clipped area.
TEST(Density, WindowGridOrderAndClippedLastRowAndColumn) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(0, 0, 1000, 1000));
  // L2 covers the left half of the region: x in [0, 500).
  AddBox(*d.top, kL2, B(0, 0, 500, 1000));
  const std::vector<double> out = d.Windows({kL1, kL2}, B(0, 0, 1000, 1000), 300, 300);
  ASSERT_EQ(out.size(), 32u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], 1.0) << k;
  // Columns [0,300) [300,600) [600,900) [900,1000): 1, 2/3, 0, 0 in every row.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(out[16 + row * 4 + 0], 1.0);
    EXPECT_NEAR(out[16 + row * 4 + 1], 200.0 / 300.0, 1e-15);
    EXPECT_EQ(out[16 + row * 4 + 2], 0.0);
    EXPECT_EQ(out[16 + row * 4 + 3], 0.0);
  }
  // Rows go upwards: a box in the top row only (y in [900, 1000), the last
  // row, 100 high) half covers the top right window, 100 x 100.
  DensityLayout e;
  AddBox(*e.top, kL1, B(900, 900, 950, 1000));
  const std::vector<double> top = e.Windows({kL1}, B(0, 0, 1000, 1000), 300, 300);
  ASSERT_EQ(top.size(), 16u);
  // The top right window is index 3 * 4 + 3 = 15; a 50 x 100 box over its 100 x 100 area gives
  // 0.5.
  for (int k = 0; k < 15; ++k) EXPECT_EQ(top[k], 0.0) << k;
  EXPECT_EQ(top[15], 0.5);
}

// 10 / 4 rounds up to 3 windows each way, 9 per layer; L2 has no shapes and still gets its 9
// zeros.
TEST(Density, TenByTenWithFourByFourWindows) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(0, 0, 10, 10));
  const std::vector<double> out = d.Windows({kL1, kL2}, B(0, 0, 10, 10), 4, 4);
  ASSERT_EQ(out.size(), 18u);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(out[k], 1.0);
  for (int k = 9; k < 18; ++k) EXPECT_EQ(out[k], 0.0);
}

// The three L1 shapes overlap over the whole region yet give 1.0, not more; the frame is 100 x 100
// minus its 50 x 50 hole, 7500 / 10000 = 0.75.
TEST(Density, OverlapsCountOnceAndAFrameCountsItsFrame) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(-10, -10, 200, 200));
  AddBox(*d.top, kL1, B(0, 0, 100, 100));
  AddPolygon(*d.top, kL1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  // A square frame as one self-touching ring: the hole joined by a slit.
  AddPolygon(*d.top, kL2,
             {{0, 0},
              {0, 100},
              {100, 100},
              {100, 0},
              {50, 0},
              {50, 25},
              {75, 25},
              {75, 75},
              {25, 75},
              {25, 25},
              {50, 25},
              {50, 0}});
  const std::vector<double> out = d.Windows({kL1, kL2}, B(0, 0, 100, 100), 100, 100);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.75);
}

// The L2 box lies inside the triangle (at x = 10 the hypotenuse is at y = 45), so it adds nothing
// to the 2500.
TEST(Density, FortyFiveDegreeAndAnyAngleShapes) {
  DensityLayout d;
  AddPolygon(*d.top, kL1, {{0, 0}, {100, 0}, {0, 100}});  // 45 degrees: 5000
  AddPolygon(*d.top, kL2, {{0, 0}, {100, 0}, {0, 50}});   // any angle: 2500
  AddBox(*d.top, kL2, B(0, 0, 10, 10));                   // inside the triangle
  const std::vector<double> out = d.Windows({kL1, kL2}, B(0, 0, 100, 100), 100, 100);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.25);
  // Half windows: the triangle's left half, x in [0, 50).
  const std::vector<double> half = d.Windows({kL1}, B(0, 0, 100, 100), 50, 100);
  // Left of x = 50 the triangle is a trapezoid of heights 100 and 50, (100 + 50) / 2 * 50 = 3750,
  // over a 50 x 100 window; the remaining 1250 falls in the right window.
  EXPECT_EQ(half[0], 3750.0 / 5000.0);
  EXPECT_EQ(half[1], 1250.0 / 5000.0);
}

// L1 covers x < 50 only, so each region's value is the share of its area left of that line,
// whatever its orientation.
TEST(Density, RegionPolygonsInEveryOrientationAndStorageForm) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(0, 0, 50, 100));
  const std::vector<Point<int>> l_shape = {{0, 0},    {100, 0}, {100, 50}, {50, 50},
                                           {50, 100}, {0, 100}};  // area 7500, covered 5000
  const std::vector<Point<int>> diamond = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};  // 5000
  const std::vector<Point<int>> sliver = {{0, 0}, {100, 0}, {100, 30}};              // 1500
  std::vector<Polygon<int>> regions;
  for (const auto& ring : {l_shape, diamond, sliver}) {
    regions.push_back(Ring(ring));
    regions.push_back(Ring(Reversed(ring)));
  }
  // The L stored with every vertex, not compressed.
  regions.emplace_back(l_shape.data(), 6u, PointsFlag(PointsFlag::kCleanPoints));
  // A ring with no area measures 0 rather than dividing by its zero area.
  regions.push_back(Ring({{0, 0}, {0, 0}, {10, 0}}));  // no area
  const std::vector<double> out = d.Polygons({kL1}, regions);
  ASSERT_EQ(out.size(), regions.size());
  EXPECT_EQ(out[0], 5000.0 / 7500.0);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], 0.5);
  EXPECT_EQ(out[3], 0.5);
  // The sliver's part left of x = 50 is the triangle (0,0),(50,0),(50,15).
  EXPECT_EQ(out[4], 375.0 / 1500.0);
  EXPECT_EQ(out[5], out[4]);
  EXPECT_EQ(out[6], out[0]);
  EXPECT_EQ(out[7], 0.0);
}

// PolygonArea returns a signed area: positive for counter-clockwise rings and negative for
// clockwise ones, in each storage form.
TEST(Density, PolygonAreaOfEveryStorageForm) {
  const std::vector<Point<int>> l_shape = {{0, 0},   {100, 0},  {100, 50},
                                           {50, 50}, {50, 100}, {0, 100}};
  const Polygon<int> compressed = Ring(l_shape);
  ASSERT_NE(compressed.CompressType(), kNoCompress);
  EXPECT_EQ(PolygonArea(compressed.points(), compressed.count(), compressed.CompressType()), 7500);
  EXPECT_EQ(PolygonArea(l_shape.data(), 6, kNoCompress), 7500);
  const auto clockwise = Reversed(l_shape);
  const Polygon<int> compressed_cw = Ring(clockwise);
  EXPECT_EQ(
      PolygonArea(compressed_cw.points(), compressed_cw.count(), compressed_cw.CompressType()),
      -7500);
  // Stored (0,0), (10,10): horizontal first runs (0,0), (10,0), (10,10),
  // (0,10), counter-clockwise; vertical first the other way round.
  const Point<int> square[2] = {{0, 0}, {10, 10}};
  EXPECT_EQ(PolygonArea(square, 2, kHorizontalFirst), 100);
  EXPECT_EQ(PolygonArea(square, 2, kVerticalFirst), -100);
  // One stored point of a compressed form, or two of an uncompressed ring, enclose nothing and
  // give 0.
  EXPECT_EQ(PolygonArea(square, 1, kVerticalFirst), 0);
  EXPECT_EQ(PolygonArea(l_shape.data(), 2, kNoCompress), 0);
}

// ProcessDensityShape writes into the slot named by its fourth argument; a zero-width box and a
// collinear ring write 0 there, and a fully covered box writes 1.0.
TEST(Density, ZeroAreaWindowsAndRegionsGiveZeroWithoutAQuery) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(0, 0, 100, 100));
  std::vector<double> out(3, 7.0);
  BooleanProcessor::ProcessDensityShape(*d.top, kL1, B(10, 0, 10, 50), 0, out);
  BooleanProcessor::ProcessDensityShape(*d.top, kL1, Ring({{0, 0}, {50, 0}, {100, 0}}), 1, out);
  BooleanProcessor::ProcessDensityShape(*d.top, kL1, B(10, 10, 20, 20), 2, out);
  EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, 1.0}));
  // A clip box of zero width gives an area of 0.
  EXPECT_EQ(RegionQueryClipArea(*d.top, kL1, B(50, 50, 50, 60)), 0.0);
}

TEST(Density, InvalidOptionsAndNoTopCell) {
  DensityLayout d;
  AddBox(*d.top, kL1, B(0, 0, 100, 100));
  // Each case edits one field of a valid option; whenever the call fails, the output must keep its
  // old contents.
  auto status = [&](auto edit) {
    DensityOption option;
    option.layers = {kL1};
    option.region = B(0, 0, 100, 100);
    option.window_width = option.window_height = 10;
    edit(option);
    std::vector<double> out{1.0};
    const ErrorCode code = d.layout.Density(option, out);
    if (code != kSuccess) {
      EXPECT_EQ(out, std::vector<double>{1.0});  // untouched
    }
    return code;
  };
  EXPECT_EQ(status([](DensityOption&) {}), kSuccess);
  EXPECT_EQ(status([](DensityOption& o) { o.layers.clear(); }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) { o.region = B(0, 0, 0, 100); }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) { o.region = Box<int>(); }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) { o.window_width = 0; }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) { o.window_height = -5; }), kInvalidArgument);
  // Mode 1 with no region polygons is rejected, while 825 shows one polygon makes it valid.
  EXPECT_EQ(status([](DensityOption& o) { o.mode = 1; }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) { o.mode = 2; }), kInvalidArgument);
  EXPECT_EQ(status([](DensityOption& o) {
              o.mode = 1;
              o.polygons.push_back(Ring({{0, 0}, {10, 0}, {10, 10}}));
            }),
            kSuccess);
  // With the top cell cleared, even the valid option fails, with kNoTopCell.
  d.layout.ResetTopCell(nullptr);
  EXPECT_EQ(status([](DensityOption&) {}), kNoTopCell);
}

// Random overlapping boxes, some through an array of a child, against a
// unit raster; one thread and eight must give the same values.
TEST(Density, RandomBoxesMatchARasterOnOneAndEightThreads) {
  // A unit raster of the 600 x 600 region is the oracle: painting a cell twice still counts it
  // once, as overlapping shapes must.
  constexpr int kSize = 600;
  std::vector<uint8_t> raster(kSize * kSize, 0);
  auto paint = [&](const Box<int>& b) {
    // Boxes may start at -20 or run past 600, so painting is clipped to the raster.
    for (int y = std::max(0, b.low.y); y < std::min(kSize, b.high.y); ++y)
      for (int x = std::max(0, b.low.x); x < std::min(kSize, b.high.x); ++x)
        raster[y * kSize + x] = 1;
  };
  DensityLayout one(1), eight(8);
  uint32_t seed = 99;
  // A fixed seed makes the sequence repeatable, so both layouts and the raster get the same 150
  // boxes.
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 150; ++i) {
    // Corners range over [-20, 619] and sides over 1..90, so some boxes cross the region's edges
    // and test the clipping.
    const int x = next(kSize + 40) - 20, y = next(kSize + 40) - 20;
    const Box<int> b = B(x, y, x + 1 + next(90), y + 1 + next(90));
    AddBox(*one.top, kL1, b);
    AddBox(*eight.top, kL1, b);
    paint(b);
  }
  for (DensityLayout* d : {&one, &eight}) {
    Cell* leaf = d->layout.GetOrCreateCell("LEAF", true);
    AddBox(*leaf, kL1, B(0, 0, 7, 5));
    d->top->InsertInstance(
        ArrayAt(leaf, 3, 11, Array(20, 15, Point<int>(29, 0), Point<int>(0, 37))));
  }
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 15; ++j) paint(B(3 + 29 * i, 11 + 37 * j, 10 + 29 * i, 16 + 37 * j));
  const Box<int> region = B(0, 0, kSize, kSize);
  const std::vector<double> a = one.Windows({kL1}, region, 70, 45);
  const std::vector<double> b = eight.Windows({kL1}, region, 70, 45);
  EXPECT_EQ(a, b);
  // ceil(600 / 70) = 9 columns and ceil(600 / 45) = 14 rows; the last column is 40 wide and the
  // last row 15 high.
  const int columns = (kSize + 69) / 70, rows = (kSize + 44) / 45;
  ASSERT_EQ(a.size(), size_t(columns * rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int x0 = c * 70, y0 = r * 45, x1 = std::min(kSize, x0 + 70),
                y1 = std::min(kSize, y0 + 45);
      int covered = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) covered += raster[y * kSize + x];
      // Values run row by row from the bottom, so window (c, r) is at r * columns + c; the
      // tolerance only absorbs floating-point division.
      EXPECT_NEAR(a[r * columns + c], double(covered) / ((x1 - x0) * (y1 - y0)), 1e-12)
          << "window " << c << "," << r;
    }
  }
}

}  // namespace
}  // namespace zoru2::test
