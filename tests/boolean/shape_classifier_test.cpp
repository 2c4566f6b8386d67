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
  // its points: the box goes out as isolated, the polygon, whose edges fold
  // back onto each other, is left to the kernel.
  EXPECT_TRUE(polygons.empty());
  EXPECT_EQ(boxes.size(), 1u);
  ASSERT_EQ(set.inside_.polygons_.size(), 1u);
  EXPECT_EQ(set.inside_.polygons_[0], &flat);
  EXPECT_TRUE(set.inside_.boxes_.empty());
}

// An isolated ring goes straight out only when it is simple; one that
// crosses or touches itself stays in inside_, so the kernel reads it as it
// reads a ring cut by the block border. Operations that drop a lone shape
// drop it whatever its ring.
TEST(ShapeClassifierTest, IsolatedRingGoesOutOnlyWhenSimple) {
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;
    bool simple;
  };
  // A comb of 20 teeth: many edges with overlapping x ranges, still simple.
  std::vector<Point<int>> comb{{10, 10}, {90, 10}};
  for (int t = 19; t >= 0; --t) {
    const int x = 12 + 4 * t;
    comb.insert(comb.end(), {{x + 2, 20}, {x + 2, 60}, {x, 60}, {x, 20}});
  }
  comb.push_back({10, 20});
  const std::vector<Case> cases = {
      {"square", {{10, 10}, {10, 30}, {30, 30}, {30, 10}}, true},
      {"concave L", {{10, 10}, {10, 40}, {20, 40}, {20, 20}, {40, 20}, {40, 10}}, true},
      {"triangle", {{10, 10}, {40, 50}, {70, 10}}, true},
      {"comb", comb, true},
      {"manhattan figure eight",
       {{10, 20}, {40, 20}, {40, 50}, {20, 50}, {20, 10}, {10, 10}},
       false},
      {"bow-tie", {{10, 10}, {40, 40}, {40, 10}, {10, 40}}, false},
      {"loops sharing a vertex",
       {{10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 20}, {10, 20}},
       false},
      {"vertex on another edge",
       {{10, 10}, {50, 10}, {50, 40}, {40, 40}, {30, 10}, {20, 40}, {10, 40}},
       false},
  };
  for (const Case& c : cases) {
    for (BooleanType type :
         {kBooleanUnion, kBooleanXor, kBooleanDifference, kBooleanIntersection}) {
      Polygon<int> polygon(c.ring.data(), static_cast<uint32_t>(c.ring.size()));
      ClassifiedShapeSet a, b;
      InsertClassified(a, polygon, kBlock);
      std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>> sets{&a, &b};
      PolygonVec polygons;
      BoxVec boxes;
      ShapeClassifier::ProcessBoolean(type, sets, polygons, boxes);
      const bool emits = type != kBooleanIntersection;
      EXPECT_EQ(polygons.size(), emits && c.simple ? 1u : 0u) << c.name << " " << int(type);
      EXPECT_EQ(a.inside_.polygons_.size(), emits && !c.simple ? 1u : 0u)
          << c.name << " " << int(type);
      if (!polygons.empty()) {
        EXPECT_EQ(polygons[0], polygon) << c.name;
      }
    }
  }
}

// Rings at the coordinate limits: differences and products of their
// coordinates need more than 64 bits.
TEST(ShapeClassifierTest, SimpleRingTestAtTheCoordinateLimits) {
  const int m = INT32_MAX - 1;
  const Box<int> everything(-INT32_MAX, -INT32_MAX, INT32_MAX, INT32_MAX);
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;
    bool simple;
  };
  const std::vector<Case> cases = {
      {"square", {{-m, -m}, {-m, m}, {m, m}, {m, -m}}, true},
      {"thin triangle", {{-m, -m}, {m, m - 1}, {m, m}}, true},
      {"bow-tie", {{-m, -m}, {m, m}, {m, -m}, {-m, m}}, false},
      {"spike", {{-m, -m}, {m, -m}, {m, m}, {-m, m}, {m, 0}, {-m, 0}}, false},
  };
  for (const Case& c : cases) {
    Polygon<int> polygon(c.ring.data(), static_cast<uint32_t>(c.ring.size()));
    ClassifiedShapeSet set;
    InsertClassified(set, polygon, everything);
    PolygonVec polygons;
    BoxVec boxes;
    ShapeClassifier::ProcessBinning(set, polygons, boxes);
    EXPECT_EQ(polygons.size(), c.simple ? 1u : 0u) << c.name;
    EXPECT_EQ(set.inside_.polygons_.size(), c.simple ? 0u : 1u) << c.name;
  }
}

}  // namespace
}  // namespace zoru2
