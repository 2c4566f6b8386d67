// The Manhattan corner set: corners of boxes and polygons in every storage
// form, orientation and start vertex; the shape-set and block builders; and
// the exact cases of the coverage booleans.
#include "geometry/kernels/manhattan_corner_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "boolean/manhattan_block_shapes.h"
#include "manhattan_test_util.h"

namespace zoru2 {
namespace {

using Corner = ManhattanCornerSet::Corner;
using test::RawPolygon;
using test::SortedCorners;

// Unit-box corners sorted by x then y: +1 at lower left and upper right, -1 at the other two.
const std::vector<Corner> kUnitCorners = {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}};

// Returns the ring restarted at vertex k; k must not exceed the ring's size.
std::vector<Point<int>> Rotate(std::vector<Point<int>> v, size_t k) {
  std::rotate(v.begin(), v.begin() + k, v.end());
  return v;
}

// AddBox writes corners in ring order (lower left, upper left, upper right, lower right), unsorted
// and dirty. Every polygon form, orientation and start vertex must sort to kUnitCorners.
TEST(ManhattanCornerSetTest, UnitBoxInEveryForm) {
  ManhattanCornerSet by_box;
  by_box.AddBox(Box<int>(0, 0, 1, 1));
  EXPECT_EQ(by_box.corners[0], (Corner{0, 0, 1}));
  EXPECT_EQ(by_box.corners[1], (Corner{0, 1, -1}));
  EXPECT_EQ(by_box.corners[2], (Corner{1, 1, 1}));
  EXPECT_EQ(by_box.corners[3], (Corner{1, 0, -1}));
  EXPECT_TRUE(by_box.dirty);
  EXPECT_FALSE(by_box.sorted);

  const std::vector<Point<int>> ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<Point<int>> cw(ccw.rbegin(), ccw.rend());
  for (int dir = 0; dir < 2; ++dir) {
    for (size_t start = 0; start < 4; ++start) {
      const auto ring = Rotate(dir == 0 ? ccw : cw, start);
      const std::string name = (dir == 0 ? "ccw start " : "cw start ") + std::to_string(start);
      // Form 0: every vertex.
      ManhattanCornerSet s0;
      s0.AddPolygon(RawPolygon(ring, kNoCompress));
      EXPECT_EQ(SortedCorners(s0), kUnitCorners) << name;
      // Form 1 or 2: every second vertex, by the direction of the first edge.
      const bool horizontal_first = ring[0].y == ring[1].y;
      ManhattanCornerSet s1;
      s1.AddPolygon(
          RawPolygon({ring[0], ring[2]}, horizontal_first ? kHorizontalFirst : kVerticalFirst));
      EXPECT_EQ(SortedCorners(s1), kUnitCorners) << name << " compressed";
      EXPECT_TRUE(s1.dirty);
      // A repeated start point and a closing point are cleaned.
      auto dirty_ring = ring;
      dirty_ring.push_back(ring[0]);
      dirty_ring.insert(dirty_ring.begin() + 1, ring[0]);
      ManhattanCornerSet sd;
      sd.AddPolygon(RawPolygon(dirty_ring, kNoCompress));
      EXPECT_EQ(SortedCorners(sd), kUnitCorners) << name << " dirty";
    }
  }
}

TEST(ManhattanCornerSetTest, CollinearMidPointsAreCleaned) {
  // (0,0)-(2,2) with a mid-point on every edge and a zero-length edge.
  ManhattanCornerSet set;
  // (1,0), (2,1), (1,2) and (0,1) lie mid-edge, and (2,1) appears twice; none may leave a corner.
  set.AddPolygon(RawPolygon(
      {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, kNoCompress));
  ManhattanCornerSet box;
  box.AddBox(Box<int>(0, 0, 2, 2));
  EXPECT_EQ(SortedCorners(set), SortedCorners(box));
}

TEST(ManhattanCornerSetTest, DegenerateInputAddsNothing) {
  struct Case {
    const char* name;
    std::vector<Point<int>> points;
    uint8_t form;
  };
  // Each case encloses no area: too few points, one repeated point, or a spike running out and
  // back along y 0. The set must stay empty, clean and sorted.
  const Case cases[] = {
      {"empty", {}, kNoCompress},
      {"three points", {{0, 0}, {1, 0}, {1, 1}}, kNoCompress},
      {"one compressed point", {{0, 0}}, kHorizontalFirst},
      {"empty compressed", {}, kVerticalFirst},
      {"all one point", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}, kNoCompress},
      {"spike", {{0, 0}, {5, 0}, {0, 0}, {5, 0}}, kNoCompress},
  };
  for (const Case& c : cases) {
    ManhattanCornerSet set;
    set.AddPolygon(RawPolygon(c.points, c.form));
    EXPECT_TRUE(set.corners.empty()) << c.name;
    EXPECT_FALSE(set.dirty) << c.name;
    EXPECT_TRUE(set.sorted) << c.name;
  }
  ShapeSet shapes;
  // A box of zero width adds no corners, yet MoveInto still empties the shape set.
  Box<int> invalid(3, 3, 3, 5);
  shapes.boxes_.push_back(&invalid);
  ManhattanCornerSet set;
  shapes.MoveInto(set);
  EXPECT_TRUE(set.corners.empty());
  EXPECT_TRUE(shapes.Empty());
}

// MoveInto takes polygons before boxes whatever the push order. The L's six corners come first,
// starting with its last vertex (0,4), and the box's (10,10,+1) lands at index 6. The polygon
// vector's storage is released too.
TEST(ManhattanCornerSetTest, ShapeSetMoveIntoReadsPolygonsThenBoxes) {
  const Polygon<int> l_shape =
      RawPolygon({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, kNoCompress);
  const Box<int> box(10, 10, 12, 13);
  ShapeSet shapes;
  shapes.boxes_.push_back(&box);
  shapes.polygons_.push_back(&l_shape);
  ManhattanCornerSet set;
  shapes.MoveInto(set);
  ASSERT_EQ(set.corners.size(), 10u);
  EXPECT_EQ(set.corners[0], (Corner{0, 4, -1}));  // P(n-1) first
  EXPECT_EQ(set.corners[6], (Corner{10, 10, 1}));
  EXPECT_TRUE(shapes.Empty());
  EXPECT_EQ(shapes.polygons_.capacity(), 0u);
}

struct BooleanCase {
  const char* name;
  std::vector<Box<int>> a;
  std::vector<Box<int>> b;
  BooleanType type;
  std::vector<Corner> expected;
};

// Two unit boxes meeting only at (1,1) give that point weight 2, since it is a +1 corner of both
// boxes.
TEST(ManhattanCornerSetTest, ExactBooleans) {
  const Box<int> unit(0, 0, 1, 1);
  const std::vector<Corner> touching_union = {{0, 0, 1},  {0, 1, -1}, {1, 0, -1}, {1, 1, 2},
                                              {1, 2, -1}, {2, 1, -1}, {2, 2, 1}};
  // The stacked boxes' shared edge at y 1 cancels, leaving a single 1x2 box. The stray value 9 for
  // BooleanType gives nothing for equal boxes, like xor. The extreme case keeps full int32
  // coordinates unchanged.
  const BooleanCase cases[] = {
      {"equal or", {unit}, {unit}, kBooleanUnion, kUnitCorners},
      {"equal and", {unit}, {unit}, kBooleanIntersection, kUnitCorners},
      {"equal sub", {unit}, {unit}, kBooleanDifference, {}},
      {"equal xor", {unit}, {unit}, kBooleanXor, {}},
      {"xor by stray byte", {unit}, {unit}, static_cast<BooleanType>(9), {}},
      {"corner touching union", {unit}, {Box<int>(1, 1, 2, 2)}, kBooleanUnion, touching_union},
      {"stacked boxes become one",
       {Box<int>(0, 0, 1, 1)},
       {Box<int>(0, 1, 1, 2)},
       kBooleanUnion,
       {{0, 0, 1}, {0, 2, -1}, {1, 0, -1}, {1, 2, 1}}},
      {"overlap and",
       {Box<int>(0, 0, 4, 4)},
       {Box<int>(2, 2, 6, 6)},
       kBooleanIntersection,
       {{2, 2, 1}, {2, 4, -1}, {4, 2, -1}, {4, 4, 1}}},
      {"sub covered", {Box<int>(1, 1, 2, 2)}, {Box<int>(0, 0, 3, 3)}, kBooleanDifference, {}},
      {"both empty", {}, {}, kBooleanUnion, {}},
      {"extreme coordinates",
       {Box<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
       {},
       kBooleanUnion,
       {{INT32_MIN, INT32_MIN, 1},
        {INT32_MIN, INT32_MAX, -1},
        {INT32_MAX, INT32_MIN, -1},
        {INT32_MAX, INT32_MAX, 1}}},
  };
  for (const BooleanCase& c : cases) {
    ManhattanCornerSet a;
    ManhattanCornerSet b;
    for (const auto& box : c.a) a.AddBox(box);
    for (const auto& box : c.b) b.AddBox(box);
    ManhattanCornerSet out;
    // Boolean consumes both inputs, leaving them empty, and returns sorted, clean corners.
    ManhattanCornerSet::Boolean(out, a, b, c.type);
    EXPECT_EQ(std::vector<Corner>(out.corners.begin(), out.corners.end()), c.expected) << c.name;
    EXPECT_TRUE(out.sorted && !out.dirty) << c.name;
    EXPECT_TRUE(a.corners.empty() && b.corners.empty()) << c.name;
  }
}

// The output may be the same object as input a. The other input is still emptied but keeps its
// allocated capacity.
TEST(ManhattanCornerSetTest, OutputMayAliasAnInput) {
  ManhattanCornerSet a;
  ManhattanCornerSet b;
  a.AddBox(Box<int>(0, 0, 4, 4));
  b.AddBox(Box<int>(2, 2, 6, 6));
  ManhattanCornerSet::Boolean(a, a, b, kBooleanIntersection);
  EXPECT_EQ(std::vector<Corner>(a.corners.begin(), a.corners.end()),
            (std::vector<Corner>{{2, 2, 1}, {2, 4, -1}, {4, 2, -1}, {4, 4, 1}}));
  EXPECT_TRUE(b.corners.empty());
  EXPECT_GE(b.corners.capacity(), 4u);  // emptied, capacity kept
}

// The crossing box (-5,2,5,4) is clipped to the block (0,0,10,10), giving (0,2,5,4). With
// attached_form, the attached box is taken and the inside set is left untouched; without it, the
// inside box is taken and consumed. The crossing set is emptied either way.
TEST(ManhattanCornerSetTest, CollectBlockShapesClipsCrossingOnly) {
  const Box<int> crossing(-5, 2, 5, 4);
  const Box<int> inside(6, 6, 7, 7);
  const Box<int> attached(2, 6, 3, 7);
  for (bool attached_form : {false, true}) {
    ClassifiedShapeSet shapes;
    shapes.crossing_.boxes_.push_back(&crossing);
    shapes.inside_.boxes_.push_back(&inside);
    shapes.attached_.boxes_.push_back(&attached);
    ManhattanCornerSet set = CollectBlockShapes<ManhattanType>(
        shapes, BlockInfo{Box<int>(0, 0, 10, 10), 0}, attached_form);
    ManhattanCornerSet expected;
    expected.AddBox(Box<int>(0, 2, 5, 4));
    expected.AddBox(attached_form ? attached : inside);
    EXPECT_EQ(SortedCorners(set), SortedCorners(expected)) << attached_form;
    EXPECT_TRUE(shapes.crossing_.Empty());
    EXPECT_EQ(shapes.inside_.Empty(), !attached_form);
  }
  // An invalid block box drops every crossing shape.
  ClassifiedShapeSet shapes;
  shapes.crossing_.boxes_.push_back(&crossing);
  shapes.inside_.boxes_.push_back(&inside);
  // A zero-width block box drops the crossing shape while the inside box still passes through.
  ManhattanCornerSet set =
      CollectBlockShapes<ManhattanType>(shapes, BlockInfo{Box<int>(0, 0, 0, 10), 0}, false);
  ManhattanCornerSet expected;
  expected.AddBox(inside);
  EXPECT_EQ(SortedCorners(set), SortedCorners(expected));
}

}  // namespace
}  // namespace zoru2
