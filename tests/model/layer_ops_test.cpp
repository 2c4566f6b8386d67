// Layer copies, moves, removal and counts; cell transformation and
// decompression of repeated shapes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/layout.h"
#include "model/shape_transform.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2::test {
namespace {

DumpOptions NoHeader() {
  DumpOptions options;
  options.layout_header = false;
  return options;
}

// TOP places MID twice (once as a 10 x 10 array) and LEAF once; MID places
// LEAF mirrored and magnified.
struct LayerHierarchy {
  Layout layout;
  Cell* top;
  Cell* mid;
  Cell* leaf;
  LayerHierarchy() {
    top = layout.GetOrCreateCell("TOP", true);
    mid = layout.GetOrCreateCell("MID", true);
    leaf = layout.GetOrCreateCell("LEAF", true);
    AddBox(*leaf, kL1, B(0, 0, 10, 10));
    AddPolygon(*leaf, kL1, {{0, 0}, {20, 0}, {10, 15}});
    AddText(*leaf, kL1, "t", 1, 1);
    AddPath(*leaf, kL2, {{0, 0}, {100, 0}}, 10);
    AddRepeatedBox(*mid, kL1, B(0, 0, 1, 1),
                   OrdinaryVectorInfo(
                       std::vector<Point<int>>{{0, 0}, {5, 0}, {9, 9}, {2, 7}, {8, 1}}.data(), 5));
    mid->InsertInstance(With(leaf, Trans(50, 0, -2, 1)));
    top->InsertInstance(
        ArrayAt(mid, 0, 0, Array(10, 10, Point<int>(0, 1000), Point<int>(1000, 0))));
    top->InsertInstance(At(mid, -5000, 0));
    top->InsertInstance(At(leaf, 0, -5000));
    layout.SetTopCell("TOP");
    for (const Layer& l : {kL1, kL2}) layout.CreateLayer(l);
    layout.SetLayerName(kL1, "one");
  }
};

TEST(LayerCounts, PolygonCountsFollowArraysRepetitionsAndSkipTexts) {
  LayerHierarchy h;
  // LEAF: box + polygon = 2 (the text does not count); MID: 5 repeated + 2.
  EXPECT_EQ(h.leaf->GetPolygonCount(kL1), 2u);
  EXPECT_EQ(h.mid->GetPolygonCount(kL1), 7u);
  EXPECT_EQ(h.layout.GetPolygonCount(kL1), 100 * 7 + 7 + 2u);
  EXPECT_EQ(h.layout.GetPolygonCount(kL2), 100 + 1 + 1u);
  EXPECT_EQ(h.layout.GetPolygonCount(kL3), 0u);
  Layout empty;
  EXPECT_EQ(empty.GetPolygonCount(kL1), 0u);
}

TEST(LayerCopies, CloneAppendsCellByCellAndKeepsTheHierarchy) {
  LayerHierarchy h;
  AddBox(*h.mid, kL3, B(7, 7, 8, 8));  // the destination already holds a shape in MID
  const std::string before = DumpLayout(h.layout, NoHeader());
  const Box<int> box1 = h.layout.GetBoundingBox({kL1});
  h.top->GetBoundingBox(kL3);
  ASSERT_EQ(h.layout.CloneLayers({kL1, kL1}, kL3), kSuccess);
  EXPECT_TRUE(h.layout.HasLayer(kL3, false));
  EXPECT_EQ(h.leaf->GetShapes(kL3).Size(true), 2 * 3u);  // listed twice: copied twice
  EXPECT_EQ(h.mid->GetShapes(kL3).Size(true), 1 + 2 * 5u);
  EXPECT_EQ(h.mid->GetShapes(kL3).Raw<Box<int>>()[0], B(7, 7, 8, 8));
  EXPECT_EQ(h.leaf->GetShapes(kL1).Size(true), 3u);  // the source keeps its shapes
  EXPECT_TRUE(h.top->GetShapes(kL3).IsEmpty());
  // MID's own box on the destination is placed 101 times.
  EXPECT_EQ(h.layout.GetPolygonCount(kL3), 2 * h.layout.GetPolygonCount(kL1) + 101);
  // The cached box of TOP on the destination was marked stale.
  Box<int> expected = box1;
  BoxUnion(expected, BruteBoxes(kL3).Of(*h.top));
  EXPECT_EQ(h.layout.GetBoundingBox({kL3}), expected);
  EXPECT_EQ(h.layout.GetBoundingBox({kL3}), BruteBoxes(kL3).Of(*h.top));
  // A destination in the table is refused and nothing changes.
  const std::string after = DumpLayout(h.layout, NoHeader());
  EXPECT_EQ(h.layout.CloneLayers({kL2}, kL3), kInvalidArgument);
  EXPECT_TRUE(DumpsEqual(after, DumpLayout(h.layout, NoHeader())));
  EXPECT_NE(before, after);
}

TEST(LayerCopies, CloneOfALayerOntoItselfDoublesIt) {
  LayerHierarchy h;
  h.layout.GetLayerTable().erase(kL1);
  ASSERT_EQ(h.layout.CloneLayers({kL1}, kL1), kSuccess);
  EXPECT_EQ(h.leaf->GetShapes(kL1).Size(true), 6u);
}

TEST(LayerMoves, MoveReplacesTheTargetEverywhereAndFixesTheTable) {
  LayerHierarchy h;
  AddBox(*h.top, kL3, B(0, 0, 1, 1));  // TOP holds the target but not the source
  AddBox(*h.mid, kL3, B(0, 0, 1, 1));
  h.layout.CreateLayer(kL3);
  h.top->GetBoundingBox(kL2);
  h.top->GetBoundingBox(kL3);
  const Box<int> old_box2 = h.top->GetBoundingBox(kL2);
  ASSERT_EQ(h.layout.MoveLayer(kL2, kL3), kSuccess);
  EXPECT_TRUE(h.top->Layers().empty());
  EXPECT_FALSE(h.mid->GetShapeMap().count(kL3));
  EXPECT_EQ(h.leaf->GetShapes(kL3).Raw<Path<int>>().size(), 1u);
  EXPECT_EQ(h.top->GetBoundingBox(kL3), old_box2);
  EXPECT_TRUE(h.top->GetBoundingBox(kL2).IsZero());
  EXPECT_FALSE(h.layout.HasLayer(kL2, false));
  EXPECT_TRUE(h.layout.HasLayer(kL3, false));
  // The source's name does not travel.
  ASSERT_EQ(h.layout.MoveLayer(kL1, Layer{9, 0}), kSuccess);
  EXPECT_EQ(h.layout.GetLayerName(Layer{9, 0}), "");
  EXPECT_EQ(h.layout.MoveLayer(kL1, kL2), kLayerNotFound);
  EXPECT_EQ(h.layout.MoveLayer(kL3, kL3), kSuccess);
  EXPECT_EQ(h.leaf->GetShapes(kL3).Size(true), 1u);
}

TEST(LayerMoves, RemoveDropsTheLayerEverywhere) {
  LayerHierarchy h;
  h.top->GetBoundingBox(kL1);
  EXPECT_EQ(h.layout.RemoveLayer(kL1), kSuccess);
  EXPECT_FALSE(h.layout.HasLayer(kL1, false));
  EXPECT_FALSE(h.layout.HasLayer(kL1, true));
  EXPECT_TRUE(h.top->GetBoundingBox(kL1).IsZero());
  EXPECT_EQ(h.layout.GetPolygonCount(kL1), 0u);
  // A layer no cell holds only leaves the table.
  h.layout.CreateLayer(kL3);
  EXPECT_EQ(h.layout.RemoveLayer(kL3), kSuccess);
  EXPECT_FALSE(h.layout.HasLayer(kL3, false));
}

// --- Transformation -------------------------------------------------------------

TEST(CellTransform, MirrorRotationAndTheSpecialCases) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  AddBox(*a, kL1, B(0, 10, 5, 20));
  AddText(*a, kL2, "label", 3, 4);
  AddBox(*child, kL1, B(0, 0, 1, 1));
  a->InsertInstance(At(child, 10, 0));
  Text& stored = a->GetShapesForWrite(kL2).Mutable<Text>()[0];
  stored.transformation.magnification = 2;
  stored.transformation.rotation = 3;
  const std::string child_before = DumpCell(*child);

  ASSERT_EQ(layout.TransformCell("A", Trans(0, 0, -1, 0)), kSuccess);
  EXPECT_EQ(a->GetShapes(kL1).Raw<Box<int>>()[0], B(0, -20, 5, -10));
  const Text& text = a->GetShapes(kL2).Raw<Text>()[0];
  EXPECT_EQ(text.transformation.dx, 3);
  EXPECT_EQ(text.transformation.dy, -4);
  EXPECT_EQ(text.transformation.magnification, 2);  // the text's own values stay
  EXPECT_EQ(text.transformation.rotation, 3);

  ASSERT_EQ(layout.TransformCell("A", Trans(0, 0, 1, 1)), kSuccess);
  const Placement& placement = *a->GetInstances()[0].placement;
  ASSERT_EQ(placement.kind, Placement::kGeneral);
  const Transformation& t = placement.AsSingle<Transformation>().trans;
  // (10, 0) mirrored stays (10, 0); rotated by 90 degrees it is (0, 10).
  EXPECT_EQ(t.dx, 0);
  EXPECT_EQ(t.dy, 10);
  EXPECT_EQ(t.rotation, 1);
  EXPECT_EQ(t.magnification, -1);
  EXPECT_EQ(DumpCell(*child), child_before);
  EXPECT_EQ(layout.TransformCell("B", Trans(0, 0, 1, 1)), kFailure);
}

TEST(CellTransform, BoxesOfTheTransformedCellAreTheTransformedBoxes) {
  // Quarter turns, mirrors and integer magnifications map boxes exactly, so
  // the box after transforming the cell is the transformed box before.
  const Transformation transforms[] = {Trans(7, -3, 1, 1), Trans(0, 0, -1, 0), Trans(100, 5, 2, 2),
                                       Trans(-4, 9, -3, 3), Trans(0, 0, 1, 0)};
  for (const Transformation& t : transforms) {
    SCOPED_TRACE(::testing::PrintToString(t.magnification) + " r" + std::to_string(t.rotation));
    LayerHierarchy h;
    const Layer layers[] = {kL1, kL2};
    Box<int> before[2];
    for (int i = 0; i < 2; ++i) before[i] = h.top->GetBoundingBox(layers[i]);
    const uint64_t count = h.layout.GetPolygonCount(kL1);
    ASSERT_EQ(h.layout.TransformCell("TOP", t), kSuccess);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(h.top->GetBoundingBox(layers[i]), before[i].Transformed(t));
      EXPECT_EQ(h.top->GetBoundingBox(layers[i]), BruteBoxes(layers[i]).Of(*h.top));
    }
    EXPECT_EQ(h.layout.GetPolygonCount(kL1), count);
    // MID's own content is untouched; transform it as well and compare its
    // repeated box with the expanded copies.
    ASSERT_EQ(h.layout.TransformCell("MID", t), kSuccess);
    EXPECT_EQ(h.mid->GetBoundingBox(kL1), BruteBoxes(kL1).Of(*h.mid));
    EXPECT_EQ(h.top->GetBoundingBox(kL1), BruteBoxes(kL1).Of(*h.top));
  }
}

TEST(CellTransform, PathsScaleTheirWidthAndExtensions) {
  Path<int> path(std::vector<Point<int>>{{0, 0}, {10, 0}}.data(), 2, 5, 1, 3);
  path.UpdatePolygon();
  TransformPath(path, Trans(0, 0, -1.5, 1));
  EXPECT_EQ(path.width_, 8);  // 7.5 rounds up
  EXPECT_EQ(path.begin_extension_, 2);
  EXPECT_EQ(path.end_extension_, 5);  // 4.5 rounds up
  EXPECT_EQ(path.points_[1], Point<int>(0, 15));
  EXPECT_EQ(path.polygon_.count(), 0u);  // the outline is rebuilt on demand
  TransformPath(path, SimpleTransformation{2147483647, 0});
  EXPECT_EQ(path.points_[0].x, 2147483647);  // saturated
}

// --- Decompression ------------------------------------------------------------------

TEST(Decompress, RepeatedShapesBecomePlainOnesWithTheSameGeometry) {
  LayerHierarchy h;
  std::vector<Point<int>> triangle{{0, 0}, {4, 0}, {0, 3}};
  h.leaf->GetShapesForWrite(kL2).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(triangle.data(), 3), Repetition(HorizontalVectorInfo({0, 10, 30})));
  AddRepeatedBox(*h.leaf, kL2, B(0, 0, 1, 1), Array(1, 2, Point<int>(0, 0), Point<int>(5, 0)));
  DumpOptions expand = NoHeader();
  expand.expand_repetitions = true;
  h.top->GetBoundingBox(kL1);
  h.top->GetBoundingBox(kL2);
  // Instances stay repeated: compare shapes only via the expanded dump of the
  // expanded shapes.
  const std::string expected = DumpLayout(h.layout, expand);
  const Box<int> box = h.top->GetBoundingBox(kL2);
  ASSERT_EQ(h.layout.Decompress(), kSuccess);
  EXPECT_EQ(h.leaf->GetShapes(kL2).Ptr<ShapeRepetition<Box<int>>>(), nullptr);
  EXPECT_EQ(h.leaf->GetShapes(kL2).Ptr<ShapeRepetition<Polygon<int>>>(), nullptr);
  EXPECT_EQ(h.leaf->GetShapes(kL2).Raw<Box<int>>(),
            (ShapeVector<Box<int>>{B(0, 0, 1, 1), B(5, 0, 6, 1)}));
  EXPECT_EQ(h.leaf->GetShapes(kL2).Raw<Polygon<int>>().size(), 3u);
  EXPECT_TRUE(DumpsEqual(expected, DumpLayout(h.layout, expand)));
  // Boxes stay valid, only the indexes went stale.
  EXPECT_EQ(h.top->GetCacheMap().at(kL2).dirty & kBoundingBoxDirty, kNotDirty);
  EXPECT_EQ(h.top->GetCacheMap().at(kL2).dirty & kSpatialIndexDirty, kSpatialIndexDirty);
  EXPECT_EQ(h.top->GetBoundingBox(kL2), box);
}

TEST(Decompress, WithoutRepetitionsOnlyTheIndexesGoStale) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  AddBox(*a, kL1, B(0, 0, 1, 1));
  a->GetBoundingBox(kL1);
  a->GetCacheMap().at(kL1).dirty = kNotDirty;
  const std::string before = DumpLayout(layout);
  ASSERT_EQ(layout.Decompress(), kSuccess);
  EXPECT_EQ(DumpLayout(layout), before);
  EXPECT_EQ(a->GetCacheMap().at(kL1).dirty, kSpatialIndexDirty);
}

}  // namespace
}  // namespace zoru2::test
