#include "boolean/any_angle_block_shapes.h"

#include <gtest/gtest.h>

#include <vector>

#include "any_angle_oracle.h"
#include "model/polygon.h"

namespace zoru2 {
namespace {

double TwiceAreaOf(AnyAngleSegmentData<int>& data) {
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  double sum = 0;
  for (const auto& ring : rings) sum += testing_any_angle::TwiceArea(ring);
  return -sum;
}

// Block (0,0)-(100,100): a triangle crossing its right border, a box
// crossing its top, a triangle strictly inside and one attached to the
// crossing group.
struct BlockFixture {
  const Point<int> crossing_tri[3] = {{50, 10}, {150, 10}, {50, 60}};
  const Point<int> inside_tri[3] = {{10, 10}, {30, 10}, {10, 30}};
  const Point<int> attached_tri[3] = {{10, 70}, {30, 70}, {10, 90}};
  Polygon<int> crossing{crossing_tri, 3};
  Polygon<int> inside{inside_tri, 3};
  Polygon<int> attached{attached_tri, 3};
  Box<int> crossing_box{60, 80, 70, 120};
  ClassifiedShapeSet shapes;
  BlockInfo block{Box<int>(0, 0, 100, 100), 0};

  BlockFixture() {
    shapes.crossing_.polygons_.push_back(&crossing);
    shapes.crossing_.boxes_.push_back(&crossing_box);
    shapes.inside_.polygons_.push_back(&inside);
    shapes.attached_.polygons_.push_back(&attached);
  }
};

double TwiceAreaOf(const IntRings& rings) {
  double sum = 0;
  for (const auto& ring : rings) sum -= testing_any_angle::TwiceArea(ring);
  return sum;
}

// The block's rings as plain point rings: its own, the clipped ones (the
// fixture's sides cross the border at grid points) and the loose ones.
IntRings BlockRings(AnyAngleSegmentData<int>& data, const BlockInfo& block) {
  IntRings rings;
  BlockClip clip;
  AnyAngleBlockRings(data, block, rings, clip);
  for (const ClippedRing& ring : clip.rings) {
    IntRing& plain = rings.emplace_back();
    for (const ClippedPoint& p : ring) plain.push_back(p.position);
  }
  for (const auto& [polygon, ring] : clip.loose) rings.push_back(ring);
  return rings;
}

// The block's input holds the crossing shapes whole; the block's rings are
// clipped to its box: the triangle's part with x <= 100 of (50,10),
// (150,10), (50,60) is 2500 - 625, the box's 10 x 20; the inside triangle
// (200) is left as it is.
TEST(AnyAngleBlockShapes, InsideFormKeepsCrossingWholeAndClipsTheRings) {
  BlockFixture f;
  AnyAngleSegmentData<int> data = CollectBlockShapes<OrdinaryType>(f.shapes, f.block, false);
  EXPECT_TRUE(f.shapes.crossing_.Empty());
  EXPECT_TRUE(f.shapes.inside_.Empty());
  EXPECT_FALSE(f.shapes.attached_.Empty());
  EXPECT_TRUE(data.dirty);
  AnyAngleSegmentData<int> whole = data;
  EXPECT_DOUBLE_EQ(TwiceAreaOf(whole), 2 * (2500 + 400 + 200));
  const IntRings rings = BlockRings(data, f.block);
  EXPECT_DOUBLE_EQ(TwiceAreaOf(rings), 2 * (1875 + 200 + 200));
  for (const auto& ring : rings) {
    for (const Point<int>& p : ring) EXPECT_TRUE(f.block.box.Contains(p)) << p;
  }
}

TEST(AnyAngleBlockShapes, AttachedFormNeverAddsInside) {
  BlockFixture f;
  AnyAngleSegmentData<int> data = CollectBlockShapes<OrdinaryType>(f.shapes, f.block, true);
  EXPECT_FALSE(f.shapes.inside_.Empty());
  EXPECT_TRUE(f.shapes.attached_.Empty());
  EXPECT_DOUBLE_EQ(TwiceAreaOf(BlockRings(data, f.block)), 2 * (1875 + 200 + 200));
}

TEST(AnyAngleBlockShapes, MoveIntoTakesEveryShapeAndReleases) {
  BlockFixture f;
  AnyAngleSegmentData<int> data;
  data.dirty = false;
  f.shapes.crossing_.MoveInto(data);
  EXPECT_TRUE(f.shapes.crossing_.Empty());
  EXPECT_TRUE(data.dirty);
  EXPECT_EQ(data.chains.size(), 4u);
  // An invalid block box drops the crossing group.
  BlockFixture g;
  g.block.box = Box<int>(10, 10, 0, 0);
  AnyAngleSegmentData<int> only_inside = CollectBlockShapes<OrdinaryType>(g.shapes, g.block, false);
  EXPECT_DOUBLE_EQ(TwiceAreaOf(only_inside), 2 * 200.0);
}

}  // namespace
}  // namespace zoru2
