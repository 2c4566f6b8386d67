// Region queries into classified sets through the placement hierarchy.

#include "boolean/shape_querier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/cell_index.h"
#include "model/element_iterator.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement_builder.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"

namespace zoru2 {
namespace {

const Layer kL{1, 0};
const Layer kOther{2, 0};

class ShapeQuerierTest : public testing::Test {
 protected:
  Cell* Make(const std::string& name) { return layout_.GetOrCreateCell(name, true); }
  static void AddBox(Cell& c, const Box<int>& b) {
    // Appends to the box list of layer kL only; every other layer stays untouched, so kOther is
    // empty unless a test fills it directly.
    c.GetShapesForWrite(kL).Mutable<Box<int>>().push_back(b);
  }
  static void AddPolygon(Cell& c, std::vector<Point<int>> p) {
    c.GetShapesForWrite(kL).Mutable<Polygon<int>>().emplace_back(p.data(),
                                                                 static_cast<uint32_t>(p.size()));
  }
  template <typename T>
  static void Place(Cell& parent, Cell& child, const T& t) {
    // PlacementBuilder accepts either a SimpleTransformation or a full Transformation, and the
    // parent gets one instance of child with that placement.
    parent.InsertInstance(Instance(&child, PlacementBuilder(t).GetPlacement()));
  }
  Layout layout_;
};

// Shared query window; its border is inclusive, so shapes that only touch it still count as met.
const Box<int> kQuery(0, 0, 100, 100);

TEST_F(ShapeQuerierTest, BoxGroupsAgainstTheQueryBox) {
  struct Case {
    const char* name;
    Box<int> box;
    // Touching counts as crossing: {100, 10, 120, 20} shares the edge x = 100 and lands in
    // crossing, while {101, 10, 120, 20} is one unit off and lands nowhere.
    int group;  // 0 nowhere, 1 crossing, 2 inside
  };
  const std::vector<Case> cases = {
      {"strictly inside", {10, 10, 20, 20}, 2},
      {"edge on border from inside", {0, 10, 20, 20}, 1},
      {"top edge on border from inside", {10, 80, 20, 100}, 1},
      {"shares an edge from outside", {100, 10, 120, 20}, 1},
      {"shares a corner from outside", {-10, -10, 0, 0}, 1},
      {"covers the query box", {-5, -5, 105, 105}, 1},
      {"crosses the border", {90, 90, 110, 110}, 1},
      {"one unit outside", {101, 10, 120, 20}, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own cell name, so every query sees a cell holding exactly that one box.
    Cell* cell = Make(std::string("cell_") + c.name);
    AddBox(*cell, c.box);
    ClassifiedShapeSet set;
    EXPECT_EQ(ShapeQuerier::RegionQueryAndUpdate(*cell, kL, kQuery, set), 1) << c.name;
    EXPECT_EQ(set.crossing_.boxes_.size(), c.group == 1 ? 1u : 0u) << c.name;
    EXPECT_EQ(set.inside_.boxes_.size(), c.group == 2 ? 1u : 0u) << c.name;
    if (c.group != 0) {
      // Shapes of the queried cell itself are listed by pointer into the cell's own storage, never
      // copied, which is why owned_boxes_ must stay empty below.
      const Box<int>* p = c.group == 1 ? set.crossing_.boxes_[0] : set.inside_.boxes_[0];
      EXPECT_EQ(p, &cell->GetShapes(kL).Raw<Box<int>>()[0]) << c.name << ": by pointer";
    }
    EXPECT_TRUE(set.owned_boxes_.empty());
  }
}

TEST_F(ShapeQuerierTest, EmptyLayerLeavesTheSetAlone) {
  Cell* cell = Make("cell");
  AddBox(*cell, {10, 10, 20, 20});
  ClassifiedShapeSet set;
  // A layer with no shapes still returns 1 and adds nothing to any list.
  EXPECT_EQ(ShapeQuerier::RegionQueryAndUpdate(*cell, kOther, kQuery, set), 1);
  EXPECT_TRUE(set.crossing_.Empty());
  EXPECT_TRUE(set.inside_.Empty());
  EXPECT_TRUE(set.owned_boxes_.empty());
}

TEST_F(ShapeQuerierTest, EdgeClassOfOwnShapesAndOfCopies) {
  Cell* child = Make("child");
  AddPolygon(*child, {{10, 10}, {30, 50}, {40, 10}});  // any angle
  Cell* top = Make("top");
  AddBox(*top, {5, 5, 8, 8});
  // Shifting by 5 in x moves the triangle's bounds from 10..40 to 15..45 (y 10..50), wholly inside
  // the query.
  Place(*top, *child, SimpleTransformation{5, 0});

  ClassifiedShapeSet set;
  // RegionQuery copies the translated child polygon into owned_polygons_ but does not classify it,
  // so inside_ stays empty; the test expects 1 here.
  EXPECT_EQ(ShapeQuerier::RegionQuery(*top, kL, kQuery, set), 1);
  EXPECT_EQ(set.owned_polygons_.size(), 1u);
  EXPECT_TRUE(set.inside_.polygons_.empty()) << "copies wait for classification";
  ClassifiedShapeSet updated;
  // RegionQueryAndUpdate also classifies the copies; the same hierarchy now returns 3.
  EXPECT_EQ(ShapeQuerier::RegionQueryAndUpdate(*top, kL, kQuery, updated), 3);
  ASSERT_EQ(updated.inside_.polygons_.size(), 1u);
  EXPECT_EQ(updated.inside_.polygons_[0]->BoundingBox(), Box<int>(15, 10, 45, 50));

  ClassifiedShapeSet own;
  // Querying the child cell directly is expected to return 3.
  EXPECT_EQ(ShapeQuerier::RegionQuery(*child, kL, kQuery, own), 3);
}

TEST_F(ShapeQuerierTest, ZeroTranslationGivesPointersAnyTransformationCopies) {
  Cell* child = Make("child");
  AddBox(*child, {10, 10, 20, 20});
  Cell* plain = Make("plain");
  Place(*plain, *child, SimpleTransformation{0, 0});
  Cell* general = Make("general");
  // A default Transformation is placed as a general transformation even though it moves nothing.
  Place(*general, *child, Transformation{});

  ClassifiedShapeSet a;
  // With a zero SimpleTransformation the child's box is referenced in place rather than copied.
  ShapeQuerier::RegionQueryAndUpdate(*plain, kL, kQuery, a);
  ASSERT_EQ(a.inside_.boxes_.size(), 1u);
  EXPECT_EQ(a.inside_.boxes_[0], &child->GetShapes(kL).Raw<Box<int>>()[0]);
  EXPECT_TRUE(a.owned_boxes_.empty());

  ClassifiedShapeSet b;
  ShapeQuerier::RegionQueryAndUpdate(*general, kL, kQuery, b);
  ASSERT_EQ(b.inside_.boxes_.size(), 1u);
  // Under a general transformation the result is a copy held in the set's own storage, and inside_
  // points at that copy.
  EXPECT_EQ(b.inside_.boxes_[0], &b.owned_boxes_[0]);
  EXPECT_EQ(b.owned_boxes_[0], Box<int>(10, 10, 20, 20));
}

TEST_F(ShapeQuerierTest, TransformedChildrenLandInTheQueriedCellsCoordinates) {
  Cell* child = Make("child");
  AddBox(*child, {0, 0, 10, 20});
  Cell* top = Make("top");
  // Magnification 2 scales 0..10 by 0..20 to 0..20 by 0..40; a quarter turn maps x to -y, giving x
  // -40..0 and y 0..20; moving by (80, 10) gives {40, 10, 80, 30}.
  Transformation rot;  // 90 degrees, magnification 2, then moved
  rot.rotation = 1;
  rot.magnification = 2;
  rot.dx = 80;
  rot.dy = 10;
  Place(*top, *child, rot);
  // Negative magnification mirrors y: 0..20 becomes -20..0 with x 0..10; moving by (30, 60) gives
  // {30, 40, 40, 60}.
  Transformation mirror;  // mirrored about x, moved up
  mirror.magnification = -1;
  mirror.dy = 60;
  mirror.dx = 30;
  Place(*top, *child, mirror);
  ClassifiedShapeSet set;
  ShapeQuerier::RegionQueryAndUpdate(*top, kL, kQuery, set);
  std::vector<Box<int>> got;
  for (const Box<int>* b : set.inside_.boxes_) got.push_back(*b);
  // Sorted first, because the test does not fix the order in which the two copies are listed.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<Box<int>>{{30, 40, 40, 60}, {40, 10, 80, 30}}));
}

TEST_F(ShapeQuerierTest, RepetitionsExpandOnlyCopiesThatCanMeet) {
  Cell* cell = Make("cell");
  ArrayInfo array;
  array.count_a = 1;
  array.count_b = 20;
  // One row of 20 copies at x offsets 0, 30, ..., 570.
  array.step_b = {30, 0};
  cell->GetShapesForWrite(kL).Mutable<ShapeRepetition<Box<int>>>().emplace_back(
      Box<int>(0, 10, 10, 20), Repetition(array));
  ClassifiedShapeSet set;
  // Against 25..95 the copy at 30..40 and the one at 60..70 lie inside, and 90..100 crosses the
  // right edge.
  ShapeQuerier::RegionQueryAndUpdate(*cell, kL, Box<int>(25, 0, 95, 100), set);
  // Copies at x 30, 60, 90 meet; the one at 0..10 and from 120 on do not,
  // though the widened offset query may keep neighbours as owned copies.
  std::vector<int> lefts;
  for (const Box<int>* b : set.inside_.boxes_) lefts.push_back(b->low.x);
  for (const Box<int>* b : set.crossing_.boxes_) lefts.push_back(b->low.x);
  std::sort(lefts.begin(), lefts.end());
  EXPECT_EQ(lefts, (std::vector<int>{30, 60, 90}));
  // Allows up to four owned copies, one more than the three that meet.
  EXPECT_LE(set.owned_boxes_.size(), 4u);
}

TEST_F(ShapeQuerierTest, TranslationSaturatesAtTheCoordinateLimits) {
  Cell* child = Make("child");
  AddBox(*child, {0, 0, 100, 100});
  Cell* top = Make("top");
  // Shifting the child's 0..100 box by 2147483600 would overflow int at the high x, so that edge
  // is clamped to 2147483647.
  Place(*top, *child, SimpleTransformation{2147483600, 0});
  ClassifiedShapeSet set;
  ShapeQuerier::RegionQueryAndUpdate(*top, kL, Box<int>(2147483000, 0, 2147483647, 50), set);
  ASSERT_EQ(set.owned_boxes_.size(), 1u);
  EXPECT_EQ(set.owned_boxes_[0], Box<int>(2147483600, 0, 2147483647, 100));
  // The clamped copy reaches y 100 past the query's top at 50, so it is crossing.
  EXPECT_EQ(set.crossing_.boxes_.size(), 1u);
}

TEST_F(ShapeQuerierTest, TwoLayersIntoOneSetClassifyEachCopyOnce) {
  Cell* child = Make("child");
  AddBox(*child, {10, 10, 20, 20});
  child->GetShapesForWrite(kOther).Mutable<Box<int>>().push_back(Box<int>(40, 40, 50, 50));
  Cell* top = Make("top");
  Place(*top, *child, SimpleTransformation{1, 1});
  ClassifiedShapeSet set;
  // Both queries feed one set: each layer adds its own translated copy exactly once, giving two
  // owned and two inside.
  ShapeQuerier::RegionQueryAndUpdate(*top, kL, kQuery, set);
  ShapeQuerier::RegionQueryAndUpdate(*top, kOther, kQuery, set);
  EXPECT_EQ(set.owned_boxes_.size(), 2u);
  EXPECT_EQ(set.inside_.boxes_.size(), 2u);
}

// What the query lists for the shapes of a cell without children, taken
// from a plain element iterator walk: shapes by pointer, sorted by box, and
// every copy of a repeated shape that can meet the box, in walk order.
ClassifiedShapeSet WalkedSet(const Cell& cell, const Box<int>& box) {
  ClassifiedShapeSet set;
  ElementIteratorOption option;
  option.cell = &cell;
  option.layer = kL;
  option.region = box;
  // kQueryShapes makes the walk yield shapes in the cell's region.
  option.query = kQueryShapes;
  ElementIterator it(option);
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    const Element e = it.GetElement();
    if (e.type() == kBoxElement) {
      // Non-repeated shapes are classified by pointer, as the querier does for a cell's own
      // shapes.
      InsertClassified(set, *e.As<const Box<int>>(), box);
    } else if (e.type() == kPolygonElement) {
      InsertClassified(set, *e.As<const Polygon<int>>(), box);
    } else if (e.type() == kPathElement) {
      // A path is classified through its polygon_ member.
      InsertClassified(set, e.As<const Path<int>>()->polygon_, box);
    } else if (e.type() == kRepeatedBoxElement) {
      const auto& rep = *e.As<const ShapeRepetition<Box<int>>>();
      const Box<int>& s = rep.shape;
      // An offset o puts the copy on the box exactly when box.low - s.high <= o <= box.high -
      // s.low on each axis: for box 0..100 and s 5..25, offsets -25..95 qualify.
      for (const Point<int>& o :
           rep.repetition.RegionQuery(Box<int>(box.low.x - s.high.x, box.low.y - s.high.y,
                                               box.high.x - s.low.x, box.high.y - s.low.y))) {
        // Copies are only stored, never classified, which matches RegionQuery rather than
        // RegionQueryAndUpdate.
        set.owned_boxes_.push_back(s.Transformed(SimpleTransformation{o.x, o.y}));
      }
    } else if (e.type() == kRepeatedPolygonElement) {
      const auto& rep = *e.As<const ShapeRepetition<Polygon<int>>>();
      // Polygon copies use the shape's bounding box for the same offset window.
      const Box<int> s = rep.shape.BoundingBox();
      for (const Point<int>& o :
           rep.repetition.RegionQuery(Box<int>(box.low.x - s.high.x, box.low.y - s.high.y,
                                               box.high.x - s.low.x, box.high.y - s.low.y))) {
        Polygon<int> copy = rep.shape;
        copy.Transform(SimpleTransformation{o.x, o.y});
        set.owned_polygons_.push_back(std::move(copy));
      }
    }
  }
  return set;
}

// A flat cell with an index is read straight from the index; it must list
// the same shapes, copies and classes in the same order as the walk (block
// outputs depend on that order). Shapes span, touch and sit on grid lines.
TEST_F(ShapeQuerierTest, IndexedFlatCellListsWhatTheWalkLists) {
  Cell* cell = Make("flat");
  Shapes& shapes = cell->GetShapesForWrite(kL);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      // The (i % 3) * 7 jitter and the growing widths make neighbouring boxes overlap and cross
      // the 100-unit grid lines at varied points.
      const int x = i * 50 + (i % 3) * 7, y = j * 50;
      AddBox(*cell, {x, y, x + 30 + (j % 4) * 40, y + 20 + (i % 5) * 30});
    }
  }
  AddBox(*cell, {100, 0, 200, 100});     // exactly one grid node
  AddBox(*cell, {200, 100, 300, 400});   // edges on grid lines
  AddBox(*cell, {-50, -50, 1200, 600});  // covers everything
  for (int k = 0; k < 15; ++k) {
    AddPolygon(*cell, {{k * 60, 300}, {k * 60 + 40, 340}, {k * 60, 380}});
    const std::vector<Point<int>> wire = {{k * 70, 10 + k * 20}, {k * 70 + 150, 10 + k * 20}};
    shapes.Mutable<Path<int>>().emplace_back(wire.data(), 2, 10, 0, 0);
  }
  ArrayInfo array;
  array.count_a = 6;
  array.count_b = 12;
  array.step_a = {0, 90};
  // A 6 by 12 array of 20-unit squares with steps 90 up and 85 across.
  array.step_b = {85, 0};
  shapes.Mutable<ShapeRepetition<Box<int>>>().emplace_back(Box<int>(5, 5, 25, 25),
                                                           Repetition(array));
  // The same five offsets serve both the box and the triangle repetitions; the vector outlives
  // both emplace_back calls.
  const std::vector<Point<int>> offsets = {{0, 0}, {300, 10}, {100, 200}, {700, 400}, {50, 50}};
  shapes.Mutable<ShapeRepetition<Box<int>>>().emplace_back(
      Box<int>(0, 0, 100, 100),
      Repetition(OrdinaryVectorInfo(offsets.data(), static_cast<uint32_t>(offsets.size()))));
  const std::vector<Point<int>> tri = {{0, 0}, {30, 30}, {60, 0}};
  shapes.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(tri.data(), 3), Repetition(OrdinaryVectorInfo(offsets.data(), 5)));
  SpatialIndexOption option;
  option.grid_size = 100;
  // A 100-unit grid, so the fixed boxes above sit exactly on grid nodes and lines.
  CreateSpatialIndex(*cell, option, {kL}, false);
  ASSERT_NE(CurrentSpatialIndex(*cell, kL), nullptr);
  // Queries are placed relative to the index's own box, so they align with nodes wherever the grid
  // begins.
  const Box<int> grid = CurrentSpatialIndex(*cell, kL)->box();
  const int gx = grid.low.x, gy = grid.low.y;
  const std::vector<Box<int>> queries = {
      {gx + 100, gy + 100, gx + 200, gy + 200},  // one node
      {gx + 300, gy, gx + 400, gy + 100},        // a node on the grid's edge
      {gx + 130, gy + 70, gx + 420, gy + 260},   // across nodes
      {200, 100, 300, 400},                      // on the lines of a shape
      {1100, 500, 1300, 700},                    // over the grid's corner
      {-500, -500, 0, 0},                        // touching the grid's corner
  };
  for (const Box<int>& q : queries) {
    const std::string what = "query " + std::to_string(q.low.x) + "," + std::to_string(q.low.y);
    ClassifiedShapeSet got;
    ShapeQuerier::RegionQuery(*cell, kL, q, got);
    const ClassifiedShapeSet want = WalkedSet(*cell, q);
    // Pointer vectors are compared whole: the same shapes must appear in the same order.
    EXPECT_EQ(got.crossing_.boxes_, want.crossing_.boxes_) << what;
    EXPECT_EQ(got.inside_.boxes_, want.inside_.boxes_) << what;
    EXPECT_EQ(got.crossing_.polygons_, want.crossing_.polygons_) << what;
    EXPECT_EQ(got.inside_.polygons_, want.inside_.polygons_) << what;
    ASSERT_EQ(got.owned_boxes_.size(), want.owned_boxes_.size()) << what;
    for (size_t i = 0; i < got.owned_boxes_.size(); ++i) {
      EXPECT_EQ(got.owned_boxes_[i], want.owned_boxes_[i]) << what << " copy " << i;
    }
    ASSERT_EQ(got.owned_polygons_.size(), want.owned_polygons_.size()) << what;
    for (size_t i = 0; i < got.owned_polygons_.size(); ++i) {
      // Polygon copies are compared only by their bounding boxes.
      EXPECT_EQ(got.owned_polygons_[i].BoundingBox(), want.owned_polygons_[i].BoundingBox())
          << what << " copy " << i;
    }
  }
}

}  // namespace
}  // namespace zoru2
