// Filling one tile (walk and shape selection) and splitting layouts into
// tiles: the grid, the workers and the images.

#include "tiling/tile_splitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/oasis/frame_layout.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"
#include "model/tile_walk.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::kL2;
using test::Place;
using test::Translation;

using LayoutSplitter = TileSplitterTileBased<Layout>;

// The points are passed as a pointer and a count, with the size narrowed to uint32_t.
Polygon<int> MakePolygon(std::vector<Point<int>> points) {
  return Polygon<int>(points.data(), static_cast<uint32_t>(points.size()));
}

// The shapes of `top` that meet `window`, as they land in a tile cell.
const Cell& Fill(Layout& tile, const Cell* top, const Box<int>& window) {
  // Wraps top in a single identity-placed instance and fills the tile cell _r0c0 through
  // ProcessInst. The loader is null because Layout cells already hold their shapes. Instance takes
  // a non-const Cell pointer, hence the const_cast.
  Cell* cell = tile.GetOrCreateCell("_r0c0", true);
  const Instance instance(const_cast<Cell*>(top), tile_walk::SingleCopy(SimpleTransformation()));
  EXPECT_TRUE(
      LayoutSplitter::ProcessInst(nullptr, instance, SimpleTransformation(), window, *cell));
  return *cell;
}

std::vector<Box<int>> Boxes(const Cell& cell, const Layer& layer = kL1) {
  const auto& v = cell.GetShapes(layer).Raw<Box<int>>();
  return std::vector<Box<int>>(v.begin(), v.end());
}

// In window (0,0,100,100) a shape is kept only if it overlaps the interior. The triangle whose
// lowest y is 100 and the box ending at x = 0 only touch edges and are dropped, yet the zero-width
// box at x = 50 lies inside and is kept. The kept polygon reaches x = 150, beyond the window,
// because shapes are copied rather than clipped.
TEST(TileFillTest, ShapesAreSelectedByStrictOverlapAndCopiedWhole) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Shapes& s = top->GetShapesForWrite(kL1);
  // Crosses the window's right edge; copied with every point.
  s.Mutable<Polygon<int>>().push_back(MakePolygon({{90, 10}, {150, 10}, {150, 40}, {90, 40}}));
  // Only touches the window's top edge.
  s.Mutable<Polygon<int>>().push_back(MakePolygon({{10, 100}, {40, 100}, {40, 130}}));
  // Zero width, inside the window.
  s.Mutable<Box<int>>().push_back(Box<int>(50, 10, 50, 60));
  // Only touches the left edge.
  s.Mutable<Box<int>>().push_back(Box<int>(-10, 10, 0, 60));
  Text text;
  text.string = "label";
  top->GetShapesForWrite(kL2).Mutable<Text>().push_back(text);
  Layout tile;
  const Cell& cell = Fill(tile, top, Box<int>(0, 0, 100, 100));
  EXPECT_EQ(Boxes(cell), std::vector<Box<int>>{Box<int>(50, 10, 50, 60)});
  ASSERT_EQ(cell.GetShapes(kL1).Raw<Polygon<int>>().size(), 1u);
  EXPECT_EQ(cell.GetShapes(kL1).Raw<Polygon<int>>()[0],
            MakePolygon({{90, 10}, {150, 10}, {150, 40}, {90, 40}}));
  EXPECT_TRUE(cell.GetShapes(kL2).IsEmpty());  // texts never go to tiles
}

// The window is (995,995,1125,1125). CHILD copies sit at 0, 1000 and 2000 on each axis, and only
// the one at (1000,1000) meets. The box repetition sits at x = 900 + 30k: k = 3 ends at 995 and
// only touches, k = 8 starts at 1140, so k = 4 to 7 remain. The triangle repeats at x 0, 1000 and
// 2000, and only 1000 meets.
TEST(TileFillTest, RepeatedPlacementsAndShapesExpandToTheCopiesThatMeet) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  Cell* single = layout.GetOrCreateCell("SINGLE", true);
  AddBox(*child, kL1, Box<int>(0, 0, 10, 10));
  // 3 x 3 copies 1000 apart; only the middle one meets the window.
  Place(*top, *child, test::TranslatedArray(0, 0, ArrayInfo{3, 3, {0, 1000}, {1000, 0}}));
  // A repetition of one copy stands at its base translation.
  AddBox(*single, kL2, Box<int>(0, 0, 5, 5));
  Place(*top, *single, test::TranslatedArray(1100, 1100, ArrayInfo{1, 1, {0, 0}, {0, 0}}));
  // 10 boxes 30 apart from x = 900; those at 1020 ... 1110 meet (4 of them).
  top->GetShapesForWrite(kL2).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
      Box<int>(900, 1050, 905, 1060), Repetition(ArrayInfo{1, 10, {0, 0}, {30, 0}}));
  top->GetShapesForWrite(kL2).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      MakePolygon({{0, 1020}, {10, 1020}, {5, 1030}}),
      Repetition(ArrayInfo{1, 3, {0, 0}, {1000, 0}}));
  Layout tile;
  const Cell& cell = Fill(tile, top, Box<int>(995, 995, 1125, 1125));
  EXPECT_EQ(Boxes(cell), std::vector<Box<int>>{Box<int>(1000, 1000, 1010, 1010)});
  // The comparison is order-sensitive: the four repetition copies come before the SINGLE copy at
  // (1100,1100).
  EXPECT_EQ(
      Boxes(cell, kL2),
      (std::vector<Box<int>>{Box<int>(1020, 1050, 1025, 1060), Box<int>(1050, 1050, 1055, 1060),
                             Box<int>(1080, 1050, 1085, 1060), Box<int>(1110, 1050, 1115, 1060),
                             Box<int>(1100, 1100, 1105, 1105)}));
  ASSERT_EQ(cell.GetShapes(kL2).Raw<Polygon<int>>().size(), 1u);
  EXPECT_EQ(cell.GetShapes(kL2).Raw<Polygon<int>>()[0],
            MakePolygon({{1000, 1020}, {1010, 1020}, {1005, 1030}}));
}

TEST(TileFillTest, GeneralPlacementsComposeLikeApplyingThemInTurn) {
  // CHILD placed with a quarter turn and magnification 2 inside MID, which
  // TOP places mirrored: the shapes land where the two placements carry
  // them one after the other.
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* mid = layout.GetOrCreateCell("MID", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  child->GetShapesForWrite(kL1).Mutable<Polygon<int>>().push_back(
      MakePolygon({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}}));
  Path<int> path;
  Point<int>* points = AllocatePoints(2);
  points[0] = Point<int>(0, 0);
  points[1] = Point<int>(40, 0);
  path.Init(points, 2, 3, 0, 0);
  child->GetShapesForWrite(kL2).Mutable<Path<int>>().push_back(std::move(path));
  // The fields are dx, dy, magnification and rotation. A negative magnification mirrors, so outer
  // both mirrors and scales by 1.5.
  const Transformation inner{100, 50, 2, 1};
  const Transformation outer{-20, 300, -1.5, 3};
  Place(*mid, *child, test::General(inner.dx, inner.dy, inner.magnification, inner.rotation));
  Place(*top, *mid, test::General(outer.dx, outer.dy, outer.magnification, outer.rotation));
  Layout tile;
  const Cell& cell = Fill(tile, top, Box<int>(-100000, -100000, 100000, 100000));
  ASSERT_EQ(cell.GetShapes(kL1).Raw<Polygon<int>>().size(), 1u);
  const Polygon<int>& got = cell.GetShapes(kL1).Raw<Polygon<int>>()[0];
  Polygon<int> expected = MakePolygon({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}});
  expected.Transform(inner);
  expected.Transform(outer);
  EXPECT_EQ(got, expected);
  // The composed rotation is 3 + (-1) mod 4 = 2, since the outer mirror reverses the inner quarter
  // turn. The magnification is -1.5 * 2 = -3.
  const Transformation composed = Compose(outer, inner);
  EXPECT_EQ(composed.rotation, (3 - 1 + 4) % 4);
  EXPECT_DOUBLE_EQ(composed.magnification, -3);
  // Width 3 under |magnification| 3: 9; the box is the rebuilt outline's.
  ASSERT_EQ(cell.GetShapes(kL2).Raw<Path<int>>().size(), 1u);
  const Path<int>& p = cell.GetShapes(kL2).Raw<Path<int>>()[0];
  EXPECT_EQ(p.width_, 9);
}

// A 40-long path of width 3 under magnification 1.5 becomes 60 long and 4.5 wide, which the tile
// stores as 5.
TEST(TileFillTest, PathWidthsScaleWithTheLibraryRounding) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  Path<int> path;
  Point<int>* points = AllocatePoints(2);
  points[0] = Point<int>(0, 0);
  points[1] = Point<int>(40, 0);
  path.Init(points, 2, 3, 0, 0);
  child->GetShapesForWrite(kL1).Mutable<Path<int>>().push_back(std::move(path));
  Place(*top, *child, test::General(0, 0, 1.5, 0));
  Layout tile;
  const Cell& cell = Fill(tile, top, Box<int>(-100, -100, 100, 100));
  ASSERT_EQ(cell.GetShapes(kL1).Raw<Path<int>>().size(), 1u);
  const Path<int>& p = cell.GetShapes(kL1).Raw<Path<int>>()[0];
  EXPECT_EQ(p.width_, 5);  // 4.5 rounds up
  EXPECT_EQ(p.points()[1], Point<int>(60, 0));
}

// The grid of a 1000 x 500 extent, unit 0.001, tiles 0.3, halo 0.01.
class TileSplitTest : public ::testing::Test {
 protected:
  // Builds a layout whose top cell holds one box in the given unit, so that box alone sets the
  // extent to split.
  static std::shared_ptr<Layout> Extent(const Box<int>& box, double dbu = 0.001,
                                        const char* name = "TOP") {
    auto layout = std::make_shared<Layout>();
    layout->SetDatabaseUnit(dbu);
    Cell* top = layout->GetOrCreateCell(name, true);
    AddBox(*top, kL1, box);
    layout->ResetTopCell(top);
    return layout;
  }
};

// Tile 0.3 and halo 0.01 at unit 0.001 give a step of 300 and a window width of 300 + 2 * 10 =
// 320. The 1000 x 500 extent needs 4 columns and 2 rows, 8 tiles in all. Window(1, 3) takes row 1
// and column 3: x from 3 * 300 = 900 to 1220, y from 300 to 620.
TEST_F(TileSplitTest, GridOfTheExample) {
  test::TileSink sink;
  LayoutSplitter splitter({Extent(Box<int>(0, 0, 1000, 500))}, oasis::OasisWriteOption(),
                          sink.Option(0.3, 0.01, 2));
  ASSERT_TRUE(splitter.Split());
  const CacheGridParam& g = splitter.grid_param();
  EXPECT_EQ(g.step_x, 300u);
  EXPECT_EQ(g.width, 320u);
  EXPECT_EQ(g.columns, 4u);
  EXPECT_EQ(g.rows, 2u);
  EXPECT_EQ(g.Window(1, 3), Box<int>(900, 300, 1220, 620));
  EXPECT_EQ(sink.calls, 8);
  ASSERT_EQ(sink.tiles.count(Box<int>(900, 300, 1220, 620)), 1u);
  // Every tile has one image with its one cell, also where nothing meets.
  const auto dumps = test::DumpTiles(sink);
  EXPECT_NE(dumps.at(Box<int>(900, 300, 1220, 620))[0].find("cell _r1c3"), std::string::npos);
  // The tile at (600,0) holds the whole 1000 x 500 box, because a shape that meets a window is
  // copied whole.
  EXPECT_NE(dumps.at(Box<int>(600, 0, 920, 320))[0].find("box (0,0;1000,500)"), std::string::npos);
}

// A 900-wide extent fills exactly 3 columns with no partial fourth, and a one-unit extent gives
// one tile even with 8 workers. Zero and negative thread counts still split 600 x 600 into 2 x 2
// tiles, each reported once.
TEST_F(TileSplitTest, RowsColumnsAndWorkers) {
  struct Case {
    const char* name;
    Box<int> extent;
    int threads;
    uint32_t rows, columns;
  };
  const Case cases[] = {
      {"exact multiple of the step", Box<int>(0, 0, 900, 300), 1, 1, 3},
      {"one unit", Box<int>(5, 5, 6, 6), 8, 1, 1},
      {"zero threads run one worker", Box<int>(0, 0, 600, 600), 0, 2, 2},
      {"negative threads count as one", Box<int>(0, 0, 600, 600), -3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TileSink sink;
    LayoutSplitter splitter({Extent(c.extent)}, oasis::OasisWriteOption(),
                            sink.Option(0.3, 0, c.threads));
    ASSERT_TRUE(splitter.Split());
    EXPECT_EQ(splitter.grid_param().rows, c.rows);
    EXPECT_EQ(splitter.grid_param().columns, c.columns);
    EXPECT_EQ(sink.calls, static_cast<int>(c.rows * c.columns));
  }
}

// The grid takes its step from the first input's unit. The second input's box, in unit 0.0005, is
// used with its numbers unchanged, so it falls in the third column of a single row spanning 900.
// Each tile receives one image per input, and an input with nothing there still contributes an
// empty tile cell.
TEST_F(TileSplitTest, SeveralInputsShareTheGridOfTheFirstUnit) {
  test::TileSink sink;
  // Disjoint extents, the second in another unit: its coordinates are kept.
  LayoutSplitter splitter(
      {Extent(Box<int>(0, 0, 300, 300)), Extent(Box<int>(600, 0, 900, 300), 0.0005, "OTHER")},
      oasis::OasisWriteOption(), sink.Option(0.3, 0, 3));
  ASSERT_TRUE(splitter.Split());
  EXPECT_EQ(splitter.grid_param().columns, 3u);
  const auto dumps = test::DumpTiles(sink);
  ASSERT_EQ(dumps.size(), 3u);
  const auto& left = dumps.at(Box<int>(0, 0, 300, 300));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[0].find("box (0,0;300,300)"), std::string::npos);
  EXPECT_EQ(left[1], "cell _r0c0\n");
  const auto& right = dumps.at(Box<int>(600, 0, 900, 300));
  EXPECT_NE(right[1].find("box (600,0;900,300)"), std::string::npos);
}

TEST_F(TileSplitTest, RefusalsOfSplit) {
  test::TileSink sink;
  const DdeImplOption option = sink.Option(0.3, 0, 1);
  // Split refuses each of these before any tile is emitted: no inputs, a layout without a top
  // cell, an empty extent and a layout without a unit.
  EXPECT_FALSE(LayoutSplitter({}, oasis::OasisWriteOption(), option).Split());
  auto no_top = std::make_shared<Layout>();
  no_top->SetDatabaseUnit(0.001);
  EXPECT_FALSE(LayoutSplitter({no_top}, oasis::OasisWriteOption(), option).Split());
  auto empty = Extent(Box<int>());
  EXPECT_FALSE(LayoutSplitter({empty}, oasis::OasisWriteOption(), option).Split());
  auto no_unit = std::make_shared<Layout>();
  EXPECT_FALSE(LayoutSplitter({no_unit}, oasis::OasisWriteOption(), option).Split());
  // Windows would reach beyond the 32-bit range.
  auto wide = Extent(Box<int>(0, 0, 2147483000, 10));
  // A halo of 1 is 1000 units, so a window past x = 2147483000 would end beyond 2147483647.
  EXPECT_FALSE(LayoutSplitter({wide}, oasis::OasisWriteOption(), sink.Option(0.3, 1, 1)).Split());
  // More than 2^32 tiles.
  auto huge = Extent(Box<int>(-2000000000, -2000000000, 2000000000, 2000000000));
  // Tile 0.001 at unit 0.001 is a step of 1, giving 4e9 columns times 4e9 rows.
  EXPECT_FALSE(LayoutSplitter({huge}, oasis::OasisWriteOption(), sink.Option(0.001, 0, 1)).Split());
  EXPECT_EQ(sink.calls, 0);
}

// A frame cell placed four times of which two copies meet the tile is
// requested twice for that tile.
TEST(FrameTileFillTest, EachMeetingCopyIsOneRequest) {
  // LEAF copies at x 0, 50, 500 and 550 give TOP the box (0,0,560,10). Window (0,0,100,100) meets
  // only the copies at 0 and 50.
  const std::string path = test::MakeTempDir("frame_fill") + "/four.oas";
  {
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    Cell* top = layout.GetOrCreateCell("TOP", true);
    Cell* leaf = layout.GetOrCreateCell("LEAF", true);
    AddBox(*leaf, kL1, Box<int>(0, 0, 10, 10));
    for (int x : {0, 50, 500, 550}) Place(*top, *leaf, Translation(x, 0));
    test::WriteStrictOasis(layout, path);
  }
  std::unique_ptr<FrameLayout> frame = test::ReadFrame(path);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->TopCell()->name, "TOP");
  EXPECT_EQ(frame->TopCell()->bounding_box, Box<int>(0, 0, 560, 10));
  Layout tile;
  Cell* cell = tile.GetOrCreateCell("_r0c0", true);
  const FrameInstance top(frame->TopCell(), tile_walk::SingleCopy(SimpleTransformation()));
  CellShapesLoader* loader = frame->GetCellShapesLoader().get();
  // ProcessInst reads shapes through the frame's loader once per meeting copy, so the copies at
  // 500 and 550 cause no load.
  ASSERT_TRUE(TileSplitterTileBased<FrameLayout>::ProcessInst(loader, top, SimpleTransformation(),
                                                              Box<int>(0, 0, 100, 100), *cell));
  // Never counted: every request reads the cell.
  EXPECT_EQ(loader->LoadCount("LEAF"), 2u);
  // The boxes arrive in placement order, one per meeting copy.
  EXPECT_EQ(Boxes(*cell), (std::vector<Box<int>>{Box<int>(0, 0, 10, 10), Box<int>(50, 0, 60, 10)}));
}

}  // namespace
}  // namespace zoru2
