// The cell filter: the three selection modes and the shape of their results
// (cells, clones, region top cell, naming), independence of the thread
// count, and region clones checked against an oracle: flattening a clone
// gives exactly the shapes of the flattened design that meet the region
// (clip off), or those shapes cut at the region border (clip on: boxes
// exactly, polygons and paths as goa::Intersect cuts them).

#include "model/cell_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "model/flatten.h"
#include "model/layout.h"
#include "tests/model/clip_oracle.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::AddPath;
using test::AddPolygon;
using test::AddRepeatedBox;
using test::AddText;
using test::Array;
using test::ArrayAt;
using test::ArrayWith;
using test::At;
using test::B;
using test::kL1;
using test::kL2;
using test::kL3;
using test::Trans;
using test::With;
using LayerSet = CellFilter::LayerSet;
using Strings = std::vector<std::string>;

// Cell names in the order the result lists them. The tests compare either this order or, through
// Sorted, only the set.
Strings Names(const CellFilter::CellVector& cells) {
  Strings names;
  for (const Cell* c : cells) names.push_back(c->GetName());
  return names;
}
Strings Sorted(Strings s) {
  std::sort(s.begin(), s.end());
  return s;
}

// TOP places A (box on 1/0) and B (box on 2/0); B places C (text only on
// 3/1). X is not placed by anything and E is empty.
struct SmallDesign {
  // TOP is set as the layout's top cell, which the region modes need. X and E are placed by no
  // cell.
  Layout layout;
  Cell *top, *a, *b, *c, *x, *e;
  SmallDesign() {
    top = layout.GetOrCreateCell("TOP", true);
    a = layout.GetOrCreateCell("A", true);
    b = layout.GetOrCreateCell("B", true);
    c = layout.GetOrCreateCell("C", true);
    x = layout.GetOrCreateCell("X", true);
    e = layout.GetOrCreateCell("E", true);
    AddBox(*a, kL1, B(0, 0, 10, 10));
    AddBox(*b, kL2, B(0, 0, 10, 10));
    AddText(*c, kL3, "c", 1, 1);
    AddBox(*x, kL1, B(0, 0, 1, 1));
    b->InsertInstance(At(c, 0, 0));
    top->InsertInstance(At(a, 0, 0));
    top->InsertInstance(At(b, 100, 0));
    layout.SetTopCell("TOP");
  }
};

// With neither layers nor regions, every cell comes back in creation order with no clones. The
// arguments are layout, layers, regions, clip, thread count and a compression setting (see
// ClonesAreCompressed).
TEST(CellFilterTest, NoRegionsNoLayersGivesEveryCellInListOrder) {
  SmallDesign d;
  auto result = CellFilter::GetCellsToWrite(d.layout, LayerSet(), {}, false, 4, 0);
  EXPECT_EQ(Names(result.cells), (Strings{"TOP", "A", "B", "C", "X", "E"}));
  EXPECT_TRUE(result.clones.empty());
  EXPECT_FALSE(result.failed);

  // Without a top cell the full listing still works.
  Layout no_top;
  no_top.GetOrCreateCell("ONLY", true);
  EXPECT_EQ(Names(CellFilter::GetCellsToWrite(no_top, LayerSet(), {}, false, 1, 0).cells),
            Strings{"ONLY"});
}

// A layer selection keeps the cells holding that layer plus every cell placing one of them, up to
// TOP.
TEST(CellFilterTest, LayersWithoutRegions) {
  SmallDesign d;
  auto by_l1 = CellFilter::GetCellsToWrite(d.layout, LayerSet{kL1}, {}, false, 1, 0);
  ASSERT_FALSE(by_l1.cells.empty());
  EXPECT_EQ(by_l1.cells.back(), d.top) << "the top cell comes last";
  EXPECT_EQ(Sorted(Names(by_l1.cells)), (Strings{"A", "TOP"}));
  // The standard-allocator set gives the same.
  const std::unordered_set<Layer> std_layers{kL3};
  // C's text alone is enough to select C, and B and TOP come with it through their placements.
  auto by_l3 = CellFilter::GetCellsToWrite(d.layout, std_layers, {}, false, 1, 0);
  EXPECT_EQ(Sorted(Names(by_l3.cells)), (Strings{"B", "C", "TOP"}));

  Layout no_top;
  AddBox(*no_top.GetOrCreateCell("ONLY", true), kL1, B(0, 0, 1, 1));
  // With layers but no top cell nothing is selected, even though ONLY holds the layer.
  EXPECT_TRUE(CellFilter::GetCellsToWrite(no_top, LayerSet{kL1}, {}, false, 1, 0).cells.empty());
}

TEST(CellFilterTest, RegionsWithoutTopCellOrMissingTheDesign) {
  Layout no_top;
  AddBox(*no_top.GetOrCreateCell("ONLY", true), kL1, B(0, 0, 1, 1));
  // Regions without a top cell give neither cells nor clones.
  auto none = CellFilter::GetCellsToWrite(no_top, LayerSet(), {B(0, 0, 5, 5)}, false, 2, 0);
  EXPECT_TRUE(none.cells.empty());
  EXPECT_TRUE(none.clones.empty());

  SmallDesign d;
  // Both regions lie clear of the design, which spans 0..110 by 0..10, so nothing is written.
  auto miss = CellFilter::GetCellsToWrite(
      d.layout, LayerSet(), {B(500, 500, 600, 600), B(-50, -50, -20, -20)}, true, 2, 0);
  EXPECT_TRUE(miss.cells.empty());
  EXPECT_TRUE(miss.clones.empty());
}

TEST(CellFilterTest, RegionsCoveringTheDesignPlaceTheTopCell) {
  SmallDesign d;
  // Both regions cover the whole design: A at 0..10, and B with C at 100..110. Each region is then
  // served by placing TOP itself, so no clone is cut. The only new cell is the region top, TOP_2,
  // whose suffix equals the number of regions.
  auto result = CellFilter::GetCellsToWrite(d.layout, LayerSet(),
                                            {B(-10, -10, 200, 200), B(0, 0, 110, 10)}, true, 2, 0);
  EXPECT_EQ(Sorted(Names(result.cells)), (Strings{"A", "B", "C", "TOP"}));
  ASSERT_EQ(result.clones.size(), 1u);
  const Cell& region_top = *result.clones[0];
  EXPECT_EQ(region_top.GetName(), "TOP_2");
  ASSERT_EQ(region_top.GetInstances().size(), 2u);
  for (const Instance& i : region_top.GetInstances()) {
    EXPECT_EQ(i.cell, d.top);
    ASSERT_EQ(i.placement->kind, Placement::kSimple);
    EXPECT_EQ(i.placement->AsSingle<SimpleTransformation>().trans, SimpleTransformation());
  }
  // The region top is kept out of the layout: TOP gains no parent, and the cell count stays at
  // SmallDesign's six.
  EXPECT_TRUE(d.top->GetParents().empty()) << "new cells never enter parent sets";
  EXPECT_EQ(d.layout.CellCount(), 6u);
}

// Three regions; region 1 covers A only partly. The layout already has a
// cell named TOP_1, so the clone becomes TOP_1_2; the region top is TOP_3.
TEST(CellFilterTest, PartialRegionMakesANamedClone) {
  SmallDesign d;
  d.layout.GetOrCreateCell("TOP_1", true);
  // Region 0 covers everything and places TOP. Region 1 meets only A's box 0..10; clipped, it
  // yields a clone holding 5..10 by 5..10 directly. Region 2 meets nothing and adds nothing. The
  // clone of region i is named TOP_i, here pushed on to TOP_1_2 by the existing cell.
  auto result = CellFilter::GetCellsToWrite(
      d.layout, LayerSet(), {B(-10, -10, 200, 200), B(5, 5, 50, 50), B(900, 900, 901, 901)}, true,
      3, 0);
  ASSERT_EQ(result.clones.size(), 2u);
  const Cell& clone = *result.clones[0];
  const Cell& region_top = *result.clones[1];
  EXPECT_EQ(clone.GetName(), "TOP_1_2");
  EXPECT_EQ(region_top.GetName(), "TOP_3");
  EXPECT_TRUE(
      test::DumpsEqual("cell TOP_1_2\n  layer 1/0\n    box (5,5;10,10)\n", test::DumpCell(clone)));
  ASSERT_EQ(region_top.GetInstances().size(), 2u);
  EXPECT_EQ(region_top.GetInstances()[0].cell, d.top);
  EXPECT_EQ(region_top.GetInstances()[1].cell, &clone);
  // Region 0 needs TOP whole, so every cell below it is listed too.
  EXPECT_EQ(Sorted(Names(result.cells)), (Strings{"A", "B", "C", "TOP"}));
}

TEST(CellFilterTest, NewCellNamesAccumulateSuffixes) {
  Layout layout;
  layout.GetOrCreateCell("TOP_3", true);
  layout.GetOrCreateCell("TOP_3_4", true);
  // Each clash appends the next number. TOP_3 exists, so TOP_3_4 is tried; that exists too, giving
  // TOP_3_4_5. The number is used as given, zero and negatives included.
  EXPECT_EQ(CellFilter::GetNewCellName("TOP", layout, 3), "TOP_3_4_5");
  EXPECT_EQ(CellFilter::GetNewCellName("TOP", layout, 0), "TOP_0");
  EXPECT_EQ(CellFilter::GetNewCellName("TOP", layout, -2), "TOP_-2");
}

TEST(CellFilterTest, TouchingRegionMeetsAndInvalidRegionSelectsAll) {
  SmallDesign d;
  // Touches A's right edge only: A's box is met and copied whole (clip off)
  // or dropped as a cut without area (clip on).
  auto touching =
      CellFilter::GetCellsToWrite(d.layout, LayerSet{kL1}, {B(10, 0, 20, 10)}, false, 1, 0);
  // With clip off, the region meets A's box only at its edge x = 10. The clone TOP_0 still holds
  // the whole box, and the region top comes after it.
  ASSERT_EQ(touching.clones.size(), 2u);
  EXPECT_TRUE(test::DumpsEqual("cell TOP_0\n  layer 1/0\n    box (0,0;10,10)\n",
                               test::DumpCell(*touching.clones[0])));
  auto cut = CellFilter::GetCellsToWrite(d.layout, LayerSet{kL1}, {B(10, 0, 20, 10)}, true, 1, 0);
  // With clip on, that cut has no area, so the region contributes nothing and no region top is
  // made.
  EXPECT_TRUE(cut.clones.empty());

  auto mixed = CellFilter::GetCellsToWrite(d.layout, LayerSet(),
                                           {Box<int>(), B(500, 500, 600, 600)}, false, 2, 0);
  // A default Box<int> region selects every cell, X and E included. The other region misses the
  // design, so the only clone is the region top, placing TOP once.
  EXPECT_EQ(Sorted(Names(mixed.cells)), (Strings{"A", "B", "C", "E", "TOP", "X"}));
  ASSERT_EQ(mixed.clones.size(), 1u);
  ASSERT_EQ(mixed.clones[0]->GetInstances().size(), 1u);
  EXPECT_EQ(mixed.clones[0]->GetInstances()[0].cell, d.top);
}

// One cell, clip on: a polygon and a path crossing the border come back cut
// (the path as the pieces of its outline), a path inside stays a path.
TEST(CellFilterTest, ClippingCutsPolygonsAndPathsOfACrossingStore) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  // An L-shaped polygon spanning 0..20 crosses the region's left and lower borders at x = 5 and y
  // = 5.
  AddPolygon(*top, kL1, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
  // A width-4 path along y = 30 from x = -10 to 40. Its outline is 28..32 in y, and cut to the
  // region's x range 5..30 it comes back as the box (5,28;30,32).
  AddPath(*top, kL1, {{-10, 30}, {40, 30}}, 4);
  // Lies wholly inside the region, so it stays a path.
  AddPath(*top, kL1, {{10, 40}, {20, 40}}, 2);
  layout.SetTopCell("TOP");
  auto result = CellFilter::GetCellsToWrite(layout, LayerSet(), {B(5, 5, 30, 50)}, true, 1, 0);
  ASSERT_EQ(result.clones.size(), 2u);
  const Shapes& s = result.clones[0]->GetShapes(kL1);
  ASSERT_EQ(s.Raw<Box<int>>().size(), 1u);
  EXPECT_EQ(s.Raw<Box<int>>()[0], B(5, 28, 30, 32));
  ASSERT_EQ(s.Raw<Polygon<int>>().size(), 1u);
  EXPECT_EQ(test::PieceText(test::FullRing(s.Raw<Polygon<int>>()[0])),
            "ring(5,5)(5,20)(10,20)(10,10)(20,10)(20,5)");
  Strings paths;
  for (const Path<int>& p : s.Raw<Path<int>>()) {
    std::ostringstream os;
    os << p;
    paths.push_back(os.str());
  }
  EXPECT_EQ(paths, (Strings{"path[w2b0e0](10,40)(20,40)"}));
}

// A 3 x 1 array whose first element lies inside, second crosses, third lies
// outside; texts of crossing layers are dropped, texts of covered stores kept.
TEST(CellFilterTest, ArrayElementsAndTexts) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*c, kL1, B(0, 0, 10, 10));
  AddText(*c, kL1, "c", 5, 5);
  // Elements sit at x = 0, 20 and 40, and the region spans x -2..25. The first (0..10) is inside
  // and stays an instance of C. The second (20..30) crosses and is flattened into the clone, cut
  // to 20..25 when clipping. The third lies outside.
  top->InsertInstance(ArrayAt(c, 0, 0, Array(1, 3, {0, 0}, {20, 0})));
  AddBox(*top, kL2, B(-5, 0, 0, 5));
  // TOP's own 2/0 box -5..0 crosses the left border, so this text on the same layer is dropped.
  // C's text survives only through the inner element's instance.
  AddText(*top, kL2, "cross", -1, 1);
  layout.SetTopCell("TOP");
  for (bool clip : {false, true}) {
    auto result = CellFilter::GetCellsToWrite(layout, LayerSet(), {B(-2, 0, 25, 10)}, clip, 1, 0);
    ASSERT_EQ(result.clones.size(), 2u);
    const std::string expected =
        clip ? "cell TOP_0\n  layer 1/0\n    box (20,0;25,10)\n  layer 2/0\n    box (-2,0;0,5)\n"
               "  instance C (0,0)\n"
             : "cell TOP_0\n  layer 1/0\n    box (20,0;30,10)\n  layer 2/0\n    box (-5,0;0,5)\n"
               "  instance C (0,0)\n";
    EXPECT_TRUE(test::DumpsEqual(expected, test::DumpCell(*result.clones[0]))) << clip;
    // Only C is written whole; TOP is represented by the clone.
    EXPECT_EQ(Names(result.cells), Strings{"C"});
  }
}

// A 2000 x 2000 array crossing a small region: elements inside become
// single instances, crossing ones are cut, the millions outside cost
// nothing (they are never visited one by one).
TEST(CellFilterTest, LargeArrayCrossingTheBorder) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*c, kL1, B(0, 0, 10, 10));
  // Element (a, b) lies at (20b, 20a), with the box 20b..20b+10 by 20a..20a+10.
  top->InsertInstance(ArrayAt(c, 0, 0, Array(2000, 2000, {0, 20}, {20, 0})));
  layout.SetTopCell("TOP");
  for (unsigned threads : {1u, 2u}) {
    // The same region twice gives two clones plus the region top. Inside 15..105 by 15..65 lie x
    // in {20,40,60,80} with y in {20,40}: 8 instances. Crossing are the column x = 100 at y = 20,
    // 40, 60 and the row y = 60 at x = 20..80: 7 cut boxes, e.g. (100,60;105,65).
    auto result = CellFilter::GetCellsToWrite(
        layout, LayerSet(), {B(15, 15, 105, 65), B(15, 15, 105, 65)}, true, threads, 0);
    ASSERT_EQ(result.clones.size(), 3u);
    const Cell& clone = *result.clones[0];
    EXPECT_EQ(clone.GetInstances().size(), 8u);
    EXPECT_EQ(clone.GetShapes(kL1).Raw<Box<int>>().size(), 7u);
    std::set<std::string> cut;
    for (const auto& b : clone.GetShapes(kL1).Raw<Box<int>>()) {
      std::ostringstream os;
      os << b;
      cut.insert(os.str());
    }
    EXPECT_EQ(cut.count("(100,20;105,30)"), 1u);
    EXPECT_EQ(cut.count("(100,60;105,65)"), 1u);
    EXPECT_EQ(cut.count("(40,60;50,65)"), 1u);
  }
}

TEST(CellFilterTest, InverseTransformations) {
  const Box<int> region(0, 0, 50, 50);
  // Trans takes dx, dy, magnification and rotation. The inverse of turn 1 by (100,0) is turn 3
  // with offset (0,100), and it maps the 0..50 square onto 0..50 by 50..100.
  const Transformation turned = InverseTransformation(Trans(100, 0, 1, 1));
  EXPECT_EQ(turned.rotation, 3);
  EXPECT_EQ(turned.dx, 0.0);
  EXPECT_EQ(turned.dy, 100.0);
  EXPECT_EQ(region.Transformed(turned), B(0, 50, 50, 100));
  // A negative magnification mirrors. The inverse of this mirrored turn keeps rotation 1 and swaps
  // a box's axes: 0..10 by 0..20 becomes 0..20 by 0..10.
  const Transformation mirrored = InverseTransformation(Trans(0, 0, -1, 1));
  EXPECT_EQ(mirrored.rotation, 1);
  EXPECT_EQ(B(0, 0, 10, 20).Transformed(mirrored), B(0, 0, 20, 10));
  // Mapping there and back gives the identity on points.
  for (const Transformation& t : {Trans(7, -3, 2, 1), Trans(-11, 5, -0.5, 3), Trans(1, 2, -1, 2)}) {
    const Transformation inv = InverseTransformation(t);
    for (const Point<int>& p : {Point<int>(4, 8), Point<int>(-6, 2)})
      EXPECT_EQ(inv.Transformed(t.Transformed(p)), p) << t;
  }
}

TEST(CellFilterTest, ClonesAreCompressed) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  for (int i = 0; i < 20; ++i) AddBox(*top, kL1, B(i * 10, 0, i * 10 + 5, 5));
  layout.SetTopCell("TOP");
  // 20 boxes, 5 wide, sit at x = 10i. The strip 0..150 by 0..2 cuts boxes 0 to 14 into 5 by 2
  // pieces spaced 10 apart. The last argument 0 keeps them as plain boxes, while 2 packs the
  // evenly spaced cuts into one repetition.
  auto plain = CellFilter::GetCellsToWrite(layout, LayerSet(), {B(0, 0, 150, 2)}, true, 1, 0);
  auto packed = CellFilter::GetCellsToWrite(layout, LayerSet(), {B(0, 0, 150, 2)}, true, 1, 2);
  ASSERT_EQ(packed.clones.size(), 2u);
  // Box 15 only touches the region's right edge: its cut has no area.
  EXPECT_EQ(plain.clones[0]->GetShapes(kL1).Raw<Box<int>>().size(), 15u);
  EXPECT_EQ(packed.clones[0]->GetShapes(kL1).Raw<ShapeRepetition<Box<int>>>().size(), 1u);
  test::DumpOptions expand;
  expand.expand_repetitions = true;
  // Once expanded, both clones hold the same shapes.
  EXPECT_TRUE(test::DumpsEqual(test::DumpCell(*plain.clones[0], expand),
                               test::DumpCell(*packed.clones[0], expand)));
}

// --- Oracle over random hierarchies ----------------------------------------

// Cell k places only cells j > k; placements are translations, quarter
// turns and mirrors (no magnification, so region mapping stays exact).
void BuildRandom(Layout& layout, uint32_t seed) {
  // Seeded, so a given seed always builds the same hierarchy. The tests rebuild a layout from its
  // seed whenever they need a new copy.
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = 6;
  std::vector<Cell*> c;
  for (int k = 0; k < n; ++k) c.push_back(layout.GetOrCreateCell("C" + std::to_string(k), true));
  const Layer layers[] = {kL1, kL2, kL3};
  // Built from the last cell down. Children come only from higher indices, so the hierarchy has no
  // cycles.
  for (int k = n - 1; k >= 0; --k) {
    const int shapes = pick(1, 5);
    for (int s = 0; s < shapes; ++s) {
      const Layer& layer = layers[pick(0, 2)];
      const int x = pick(-60, 60), y = pick(-60, 60);
      // Eight outcomes. Boxes take two of them; the others are a triangle, a bent width-4 path, a
      // repeated box, Manhattan and 45-degree polygons, and a repeated triangle.
      switch (pick(0, 7)) {
        case 0:
        case 1:
          AddBox(*c[k], layer, B(x, y, x + pick(1, 40), y + pick(1, 40)));
          break;
        case 2:
          AddPolygon(*c[k], layer, {{x, y}, {x + 15, y}, {x + 5, y + 12}});
          break;
        case 3:
          AddPath(*c[k], layer, {{x, y}, {x + 25, y}, {x + 25, y + 30}}, 4);
          break;
        case 4:
          AddRepeatedBox(*c[k], layer, B(x, y, x + 4, y + 4),
                         Repetition(Array(pick(1, 4), pick(1, 4), {0, 13}, {11, 0})));
          break;
        case 5:  // Manhattan
          AddPolygon(
              *c[k], layer,
              {{x, y}, {x + 20, y}, {x + 20, y + 8}, {x + 8, y + 8}, {x + 8, y + 25}, {x, y + 25}});
          break;
        case 6:  // 45 degrees
          AddPolygon(*c[k], layer,
                     {{x, y}, {x + 18, y}, {x + 18, y + 6}, {x + 6, y + 18}, {x, y + 18}});
          break;
        default: {
          const std::vector<Point<int>> tri = {{x, y}, {x + 9, y + 2}, {x + 3, y + 11}};
          c[k]->GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
              Polygon<int>(tri.data(), 3),
              Repetition(Array(pick(1, 3), pick(1, 3), {0, 17}, {19, 0})));
          break;
        }
      }
    }
    // C5 is a leaf, since no higher index exists to place.
    if (k == n - 1) continue;
    for (int i = pick(1, 2); i > 0; --i) {
      Cell* child = c[pick(k + 1, n - 1)];
      const int dx = pick(-150, 150), dy = pick(-150, 150);
      // Magnification is only +1 or -1 (mirror or not), with a quarter-turn rotation 0..3.
      const Transformation t =
          Trans(dx, dy, pick(0, 1) ? 1.0 : -1.0, static_cast<uint8_t>(pick(0, 3)));
      switch (pick(0, 4)) {
        case 4:  // no copies: contributes nothing, but its cell is listed
          // A count of 0 in one direction gives an array with no copies.
          c[k]->InsertInstance(ArrayAt(child, dx, dy, Array(0, 2, {0, 0}, {5, 0})));
          break;
        case 0:
          c[k]->InsertInstance(At(child, dx, dy));
          break;
        case 1:
          c[k]->InsertInstance(With(child, t));
          break;
        case 2:
          c[k]->InsertInstance(
              ArrayAt(child, dx, dy, Array(pick(1, 3), pick(1, 3), {0, 90}, {80, 0})));
          break;
        default:
          c[k]->InsertInstance(ArrayWith(child, t, Array(1, pick(2, 3), {0, 0}, {70, 0})));
          break;
      }
    }
  }
  layout.SetTopCell("C0");
}

// A shape as compared: polygons in the canonical piece form when the
// pieces of a cut are compared (where a cut ring starts is free).
template <typename S>
std::string ShapeText(const Layer& layer, const S& shape, bool canonical) {
  std::ostringstream os;
  os << layer << ' ';
  // Only polygons change with canonical; boxes and paths print the same either way.
  if constexpr (std::is_same_v<S, Polygon<int>>) {
    if (canonical) {
      os << test::PieceText(test::FullRing(shape));
      return os.str();
    }
  }
  os << shape;
  return os.str();
}

// Area shapes of the selected layers, repetitions expanded, as sorted text.
Strings AreaShapes(const Cell& flat, const LayerSet& layers, bool canonical) {
  Strings out;
  // Texts are skipped; only boxes, polygons, paths and their repetitions count. Sorting makes the
  // result independent of store and iteration order.
  for (const auto& [layer, s] : flat.GetShapeMap()) {
    if (!layers.count(layer)) continue;
    auto put = [&](const auto& shape) { out.push_back(ShapeText(layer, shape, canonical)); };
    for (const auto& b : s.Raw<Box<int>>()) put(b);
    for (const auto& p : s.Raw<Polygon<int>>()) put(p);
    for (const auto& p : s.Raw<Path<int>>()) put(p);
    for (const auto& r : s.Raw<ShapeRepetition<Box<int>>>()) {
      ShapeVector<Box<int>> copies;
      r.GetAllShape(copies);
      for (const auto& b : copies) put(b);
    }
    for (const auto& r : s.Raw<ShapeRepetition<Polygon<int>>>()) {
      ShapeVector<Polygon<int>> copies;
      r.GetAllShape(copies);
      for (const auto& p : copies) put(p);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The shapes of the flattened design that meet the region, from a
// brute-force flatten of the whole hierarchy. When clipping, shapes that
// cross the border are cut: boxes here, polygons and path outlines by
// goa::Intersect; shapes that only touch the border leave nothing.
Strings Expected(Cell& top, const Box<int>& region, const LayerSet& layers, bool clip) {
  // Flattens a copy of the top cell into itself, leaving the design untouched.
  Cell flat(top);
  FlattenInto(flat, flat, SimpleTransformation());
  Cell kept("expected");
  Strings pieces;
  // Pieces come back from the oracle as text, so they bypass the kept cell and are appended after
  // AreaShapes.
  auto add_pieces = [&](const Layer& layer, const Polygon<int>& polygon) {
    for (const std::string& piece : test::OraclePieces(polygon, region)) {
      std::ostringstream os;
      os << layer << ' ' << piece;
      pieces.push_back(os.str());
    }
  };
  for (const auto& [layer, s] : flat.GetShapeMap()) {
    if (!layers.count(layer)) continue;
    Shapes& out = kept.GetShapesForWrite(layer);
    auto add_polygon = [&](const Polygon<int>& p) {
      // Meeting is judged on the bounding box. Without clipping, or when the region contains the
      // box, the polygon is copied whole; otherwise the oracle cuts it.
      if (!region.Meets(p.BoundingBox())) return;
      if (!clip || region.Contains(p.BoundingBox())) {
        out.Mutable<Polygon<int>>().push_back(p);
      } else {
        add_pieces(layer, p);
      }
    };
    auto add_box = [&](const Box<int>& b) {
      if (!region.Meets(b)) return;
      if (!clip || region.Contains(b)) {
        out.Mutable<Box<int>>().push_back(b);
        return;
      }
      // The plain intersection of the two boxes. Whether a degenerate cut, such as one from a box
      // only touching the border, is kept is left to IsValid.
      const Box<int> cut(std::max(b.low.x, region.low.x), std::max(b.low.y, region.low.y),
                         std::min(b.high.x, region.high.x), std::min(b.high.y, region.high.y));
      if (cut.IsValid()) out.Mutable<Box<int>>().push_back(cut);
    };
    for (const auto& b : s.Raw<Box<int>>()) add_box(b);
    for (const auto& r : s.Raw<ShapeRepetition<Box<int>>>()) {
      ShapeVector<Box<int>> copies;
      r.GetAllShape(copies);
      for (const auto& b : copies) add_box(b);
    }
    for (const auto& p : s.Raw<Polygon<int>>()) add_polygon(p);
    for (const auto& r : s.Raw<ShapeRepetition<Polygon<int>>>()) {
      ShapeVector<Polygon<int>> copies;
      r.GetAllShape(copies);
      for (const auto& p : copies) add_polygon(p);
    }
    for (const auto& p : s.Raw<Path<int>>()) {
      // Builds the path's outline into polygon_. Its box decides meeting, and the outline is what
      // gets cut in place of the path.
      p.UpdatePolygon();
      const Box<int>& box = p.polygon_.BoundingBox();
      if (!region.Meets(box)) continue;
      if (!clip || region.Contains(box)) {
        out.Mutable<Path<int>>().push_back(p);
      } else {
        add_pieces(layer, p.polygon_);
      }
    }
  }
  // Kept shapes print in canonical form only when clipping, matching how CloneShapes prints the
  // result.
  Strings all = AreaShapes(kept, layers, clip);
  all.insert(all.end(), pieces.begin(), pieces.end());
  std::sort(all.begin(), all.end());
  return all;
}

Strings CloneShapes(const CellFilter::FilterResult& result, bool canonical) {
  // The region top cell places the clone (or the top cell); flattening it
  // gives everything written for that one region.
  Cell flat(*result.clones.back());
  // The region top is the last clone; flattening it gathers everything written for the only
  // region.
  FlattenInto(flat, flat, SimpleTransformation());
  return AreaShapes(flat, LayerSet{kL1, kL2, kL3}, canonical);
}

TEST(CellFilterTest, FlattenedClonesMatchTheShapesInTheRegion) {
  // Regions draw from their own generator, so changing them leaves the layouts built from each
  // seed unchanged.
  std::mt19937 rng(99);
  int checked = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    Layout layout;
    BuildRandom(layout, seed);
    const Box<int> design = layout.TopCell()->GetBoundingBox();
    // A design without shapes has no valid bounding box and is skipped.
    if (!design.IsValid()) continue;
    for (int r = 0; r < 4; ++r) {
      auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      // A region may start up to 20 units left of and below the design and run 10 to 300 units, so
      // regions miss, cross and cover the design.
      const int x0 = coord(design.low.x - 20, design.high.x),
                y0 = coord(design.low.y - 20, design.high.y);
      const Box<int> region(x0, y0, x0 + coord(10, 300), y0 + coord(10, 300));
      for (const LayerSet& layers : {LayerSet(), LayerSet{kL1, kL3}}) {
        for (bool clip : {false, true}) {
          auto result = CellFilter::GetCellsToWrite(layout, layers, {region}, clip, 1, 0);
          // An empty layer set selects all layers, so the oracle then compares all three.
          const LayerSet compared = layers.empty() ? LayerSet{kL1, kL2, kL3} : layers;
          const Strings expected = Expected(*layout.TopCell(), region, compared, clip);
          // No expected shape must mean no clones at all, not even an empty region top.
          if (expected.empty()) {
            EXPECT_TRUE(result.clones.empty()) << "seed " << seed << " region " << region;
            continue;
          }
          ASSERT_FALSE(result.clones.empty()) << "seed " << seed << " region " << region;
          Strings got = CloneShapes(result, clip);
          // Only the selected layers count (whole cells bring all of theirs).
          got.erase(std::remove_if(got.begin(), got.end(),
                                   [&](const std::string& s) {
                                     // A line is kept only when it starts with a compared layer's
                                     // printed prefix.
                                     for (const Layer& l : compared) {
                                       std::ostringstream os;
                                       os << l << ' ';
                                       if (s.rfind(os.str(), 0) == 0) return false;
                                     }
                                     return true;
                                   }),
                    got.end());
          EXPECT_EQ(got, expected) << "seed " << seed << " region " << region << " clip " << clip;
          ++checked;
        }
      }
    }
  }
  // There are at most 30 x 4 x 2 x 2 = 480 comparisons. Demanding more than 100 stops the test
  // from passing mostly by skipping designs.
  EXPECT_GT(checked, 100);
}

// Cell names are sorted, but clones keep result order, so clone order and naming count in the
// comparison.
std::string Describe(const CellFilter::FilterResult& result) {
  std::string out;
  for (const std::string& n : Sorted(Names(result.cells))) out += "cell " + n + "\n";
  for (const auto& clone : result.clones) out += test::DumpCell(*clone);
  return out;
}

TEST(CellFilterTest, ResultsDoNotDependOnTheThreadCount) {
  for (uint32_t seed = 3; seed <= 8; ++seed) {
    std::vector<Box<int>> regions;
    // Seven regions step 60 to the right while the top edge rises by 40 each; the first ends at y
    // = 0.
    for (int i = 0; i < 7; ++i) regions.push_back(B(-200 + 60 * i, -150, -100 + 60 * i, 40 * i));
    std::string expected;
    // Thread count 0 gives the reference. Each count builds a fresh layout from the same seed, so
    // no run sees another's clones.
    for (unsigned threads : {0u, 1u, 2u, 4u, 16u}) {
      Layout layout;
      BuildRandom(layout, seed);
      const std::string got = Describe(
          CellFilter::GetCellsToWrite(layout, LayerSet{kL1, kL2}, regions, true, threads, 4));
      if (threads == 0) {
        expected = got;
      } else {
        EXPECT_TRUE(test::DumpsEqual(expected, got)) << "seed " << seed << " threads " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
