// Merging holes into one outline and splitting it again, in each edge
// class: the round trip gives back the rings, and the outline covers
// exactly the outer ring minus its holes.

#include "geometry/decompose/hole_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/decompose/decompose_test_util.h"

namespace zoru2 {
namespace {

using Pts = std::vector<Point<int>>;

RingSet<int> Owned(const std::vector<Pts>& rings) {
  RingSet<int> set;
  for (const Pts& r : rings) set.emplace_back(r);
  return set;
}

// A ring up to its start vertex and direction: rotated to start at its
// least point, running so that the second point is the lesser neighbour.
Pts Canonical(Pts r) {
  if (r.empty()) return r;
  auto least = std::min_element(r.begin(), r.end());
  std::rotate(r.begin(), least, r.end());
  if (r.size() > 2 && r.back() < r[1]) std::reverse(r.begin() + 1, r.end());
  return r;
}

std::vector<Pts> CanonicalSet(const std::vector<Pts>& rings) {
  std::vector<Pts> out;
  for (const Pts& r : rings) out.push_back(Canonical(r));
  std::sort(out.begin(), out.end());
  return out;
}

Pts Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

// A hole of the class at (x, y): a square, a diamond-cornered octagon, or a
// triangle at any angle.
Pts Hole(int klass, int x, int y) {
  switch (klass) {
    case 1:
      return {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    case 2:
      return {{x + 3, y},      {x + 7, y},      {x + 10, y + 3}, {x + 10, y + 7},
              {x + 7, y + 10}, {x + 3, y + 10}, {x, y + 7},      {x, y + 3}};
    default:
      return {{x, y}, {x + 10, y + 3}, {x + 4, y + 9}};
  }
}

TEST(MergeHoles, TrivialSets) {
  std::vector<Point<int>> outline = {{1, 1}};
  MergeHoles(RingSet<int>(), outline);
  EXPECT_TRUE(outline.empty());
  // One ring is copied as it is, even a degenerate one.
  MergeHoles(Owned({{{0, 0}, {5, 5}}}), outline);
  EXPECT_EQ(outline, (Pts{{0, 0}, {5, 5}}));
  // A compressed ring is written out with every corner.
  std::vector<Point<int>> stored = {{0, 0}, {10, 10}};
  RingSet<int> set;
  set.push_back(Ring<int>::Borrow(stored, kHorizontalFirst));
  MergeHoles(set, outline);
  EXPECT_EQ(outline, (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // Holes that cancel the outer ring leave nothing.
  MergeHoles(Owned({Rect(0, 0, 10, 10), Rect(-5, -5, 20, 20)}), outline);
  EXPECT_TRUE(outline.empty());
}

TEST(GetManhattanType, ClassOfTheSet) {
  struct Case {
    const char* name;
    std::vector<Pts> rings;
    ShapeManhattanType klass;
  };
  const std::vector<Case> cases = {
      {"empty rings", {Pts(), Pts()}, kManhattan},
      {"manhattan", {Rect(0, 0, 100, 100), Hole(1, 10, 10)}, kManhattan},
      {"one 45-degree hole", {Rect(0, 0, 100, 100), Hole(2, 10, 10)}, kHalfManhattan},
      {"any angle anywhere",
       {Rect(0, 0, 100, 100), Hole(2, 10, 10), Hole(3, 50, 50), Hole(1, 70, 70)},
       kAnyAngle},
      {"short rings passed over", {Rect(0, 0, 100, 100), {{0, 0}, {3, 7}}}, kManhattan},
  };
  for (const Case& c : cases) EXPECT_EQ(GetManhattanType(Owned(c.rings)), c.klass) << c.name;
}

TEST(MergeHoles, RoundTripThroughSplitHoles) {
  for (int klass = 1; klass <= 3; ++klass) {
    for (int holes = 1; holes <= 5; ++holes) {
      const std::string name =
          "class " + std::to_string(klass) + ", " + std::to_string(holes) + " holes";
      std::vector<Pts> rings = {Rect(0, 0, 200, 100)};
      // Holes in two rows, some directly above others, so that holes join
      // to holes as well as to the outer ring.
      for (int h = 0; h < holes; ++h)
        rings.push_back(Hole(klass, 20 + 35 * (h / 2), 20 + 40 * (h % 2)));
      // Orientation does not matter: reverse every other ring.
      for (size_t i = 0; i < rings.size(); i += 2) std::reverse(rings[i].begin(), rings[i].end());
      std::vector<Point<int>> outline;
      MergeHoles(Owned(rings), outline);
      ASSERT_FALSE(outline.empty()) << name;
      EXPECT_LT(test::Area2(outline), 0) << name;  // clockwise
      // The outline covers the outer ring minus the holes.
      __int128 expected = test::Abs(test::Area2(rings[0]));
      for (size_t i = 1; i < rings.size(); ++i) expected -= test::Abs(test::Area2(rings[i]));
      EXPECT_EQ(test::Abs(test::Area2(outline)), expected) << name;

      RingSet<int> split;
      SplitHoles(outline, static_cast<ShapeManhattanType>(klass), split);
      ASSERT_EQ(split.size(), rings.size()) << name;
      std::vector<Pts> back;
      for (const Ring<int>& r : split) {
        EXPECT_FALSE(r.borrowed);
        EXPECT_EQ(r.flags, 0x10);
        back.push_back(*r.points);
      }
      EXPECT_EQ(Canonical(back[0]), Canonical(rings[0])) << name << ": outer ring first";
      EXPECT_EQ(CanonicalSet(back), CanonicalSet(rings)) << name;
    }
  }
}

TEST(SplitHoles, OutlinesWithoutHoles) {
  RingSet<int> out = Owned({Rect(0, 0, 1, 1)});
  // Six points or fewer: left alone.
  SplitHoles(Pts{{0, 0}, {0, 10}, {5, 10}, {5, 5}, {10, 5}, {10, 0}}, kManhattan, out);
  EXPECT_EQ(out.size(), 1u);
  // A plain ring of more points has no hole: the output is emptied.
  for (ShapeManhattanType klass : {kNotClassified, kManhattan, kHalfManhattan, kAnyAngle}) {
    out = Owned({Rect(0, 0, 1, 1)});
    SplitHoles(Pts{{0, 0}, {0, 10}, {5, 10}, {5, 5}, {8, 5}, {8, 8}, {10, 8}, {10, 0}}, klass, out);
    EXPECT_TRUE(out.empty()) << int(klass);
  }
}

TEST(Ring, OwnershipSurvivesCopyAndMove) {
  std::vector<Point<int>> kept = {{1, 2}, {3, 4}};
  {
    Ring<int> borrowed = Ring<int>::Borrow(kept);
    Ring<int> copy = borrowed;
    EXPECT_EQ(copy.points, &kept);
    Ring<int> owned(Pts{{0, 0}, {0, 1}, {1, 1}});
    Ring<int> owned_copy = owned;
    EXPECT_NE(owned_copy.points, owned.points);
    EXPECT_EQ(*owned_copy.points, *owned.points);
    Ring<int> moved = std::move(owned);
    EXPECT_EQ(owned.points, nullptr);
    owned_copy = moved;
    moved = borrowed;
    RingSet<int> set;
    for (int i = 0; i < 100; ++i) set.push_back(i % 2 ? owned_copy : borrowed);
  }
  // The borrowed vector is untouched (the sanitizers catch a double free).
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace zoru2
