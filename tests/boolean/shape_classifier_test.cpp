// The shape classifier: isolated inside shapes, attached groups, and what each
// boolean keeps.

#include "boolean/shape_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "boolean/shape_querier.h"

namespace zoru2 {
namespace {

const Box<int> kBlock(0, 0, 100, 100);

// Owns the shapes and sorts them into a set against kBlock.
struct Layer {
  std::deque<Box<int>> boxes;
  ClassifiedShapeSet set;
  explicit Layer(std::initializer_list<Box<int>> list) : boxes(list) {
    for (const Box<int>& b : boxes) InsertClassified(set, b, kBlock);
  }
};

std::vector<Box<int>> Sorted(std::vector<Box<int>> v) {
  std::sort(v.begin(), v.end());
  return v;
}
template <typename V>
std::vector<Box<int>> Deref(const V& v) {
  std::vector<Box<int>> out;
  for (const Box<int>* b : v) out.push_back(*b);
  return Sorted(out);
}

TEST(ShapeClassifierTest, BinningGroups) {
  struct Case {
    const char* name;
    std::vector<Box<int>> shapes;
    std::vector<Box<int>> out, inside, attached, crossing;
  };
  const std::vector<Case> cases = {
      {"three isolated inside boxes go out",
       {{10, 10, 20, 20}, {30, 30, 40, 40}, {50, 10, 60, 20}},
       {{10, 10, 20, 20}, {30, 30, 40, 40}, {50, 10, 60, 20}},
       {},
       {},
       {}},
      {"corner-sharing pair stays inside",
       {{10, 10, 20, 20}, {20, 20, 30, 30}},
       {},
       {{10, 10, 20, 20}, {20, 20, 30, 30}},
       {},
       {}},
      {"inside box touching a crossing box is attached, with its chain",
       {{-10, 10, 20, 20}, {20, 10, 30, 20}, {30, 15, 40, 50}, {70, 70, 80, 80}},
       {{70, 70, 80, 80}},
       {},
       {{20, 10, 30, 20}, {30, 15, 40, 50}},
       {{-10, 10, 20, 20}}},
      {"box on the border from inside is crossing",
       {{0, 10, 20, 20}, {50, 50, 60, 60}},
       {{50, 50, 60, 60}},
       {},
       {},
       {{0, 10, 20, 20}}},
  };
  for (const Case& c : cases) {
    std::deque<Box<int>> storage(c.shapes.begin(), c.shapes.end());
    ClassifiedShapeSet set;
    for (const Box<int>& b : storage) InsertClassified(set, b, kBlock);
    PolygonVec polygons;
    BoxVec boxes;
    ShapeClassifier::ProcessBinning(set, polygons, boxes);
    EXPECT_TRUE(polygons.empty()) << c.name;
    EXPECT_EQ(Sorted({boxes.begin(), boxes.end()}), Sorted(c.out)) << c.name;
    EXPECT_EQ(Deref(set.inside_.boxes_), Sorted(c.inside)) << c.name;
    EXPECT_EQ(Deref(set.attached_.boxes_), Sorted(c.attached)) << c.name;
    EXPECT_EQ(Deref(set.crossing_.boxes_), Sorted(c.crossing)) << c.name;
  }
}

TEST(ShapeClassifierTest, BooleanKeepsIsolatedShapesByOperation) {
  // Layer a: one isolated box at (10,10); layer b: one at (60,60); one pair of
  // a and b boxes overlapping at (30,30) stays for the kernel.
  struct Case {
    BooleanType type;
    std::vector<Box<int>> out;
  };
  const std::vector<Case> cases = {
      {kBooleanUnion, {{10, 10, 20, 20}, {60, 60, 70, 70}}},
      {kBooleanIntersection, {}},
      {kBooleanDifference, {{10, 10, 20, 20}}},
      {kBooleanXor, {{10, 10, 20, 20}, {60, 60, 70, 70}}},
  };
  for (const Case& c : cases) {
    Layer a{{10, 10, 20, 20}, {30, 30, 40, 40}};
    Layer b{{60, 60, 70, 70}, {35, 35, 45, 45}};
    std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>> sets{&a.set, &b.set};
    PolygonVec polygons;
    BoxVec boxes;
    ShapeClassifier::ProcessBoolean(c.type, sets, polygons, boxes);
    EXPECT_EQ(Sorted({boxes.begin(), boxes.end()}), Sorted(c.out)) << int(c.type);
    EXPECT_EQ(Deref(a.set.inside_.boxes_), (std::vector<Box<int>>{{30, 30, 40, 40}}));
    EXPECT_EQ(Deref(b.set.inside_.boxes_), (std::vector<Box<int>>{{35, 35, 45, 45}}));
  }
}

TEST(ShapeClassifierTest, PolygonsAndBoxesShareGroupsAcrossLayers) {
  std::vector<Point<int>> ring = {{10, 10}, {10, 30}, {30, 30}, {30, 10}};
  const Polygon<int> poly(ring.data(), 4);
  const Box<int> crossing(-5, 25, 12, 40);  // layer b, reaches the polygon
  const Box<int> lone(80, 80, 90, 90);
  ClassifiedShapeSet a, b;
  InsertClassified(a, poly, kBlock);
  InsertClassified(a, lone, kBlock);
  InsertClassified(b, crossing, kBlock);
  std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>> sets{&a, &b};
  PolygonVec polygons;
  BoxVec boxes;
  ShapeClassifier::ProcessBoolean(kBooleanXor, sets, polygons, boxes);
  ASSERT_EQ(a.attached_.polygons_.size(), 1u);
  EXPECT_EQ(a.attached_.polygons_[0], &poly);
  EXPECT_TRUE(a.inside_.Empty());
  EXPECT_EQ(b.crossing_.boxes_.size(), 1u);
  EXPECT_EQ(Sorted({boxes.begin(), boxes.end()}), (std::vector<Box<int>>{lone}));
}

TEST(ShapeClassifierTest, ZeroHeightPolygonIsIsolated) {
  std::vector<Point<int>> ring = {{10, 10}, {40, 10}, {20, 10}};
  Polygon<int> flat;
  flat.points_ = static_cast<Point<int>*>(zoru_malloc(sizeof(Point<int>) * 3));
  std::copy(ring.begin(), ring.end(), flat.points_);
  flat.count_ = 3;
  flat.flags_ = 0;
  flat.box_ = Box<int>();
  const Box<int> over(15, 5, 30, 20);
  ClassifiedShapeSet set;
  InsertClassified(set, flat, kBlock);
  InsertClassified(set, over, kBlock);
  PolygonVec polygons;
  BoxVec boxes;
  ShapeClassifier::ProcessBinning(set, polygons, boxes);
  // The degenerate polygon is grouped with nothing, although the box covers
  // its points, so both are written out as isolated shapes.
  EXPECT_EQ(polygons.size(), 1u);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(set.inside_.Empty());
}

}  // namespace
}  // namespace zoru2
