// The per-layer shape store: sizes, bounding boxes and dirty bits, copy,
// assignment, move and merge.
#include "model/shapes.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoru2 {
namespace {

using Points = std::vector<Point<int>>;
using IntVec = std::vector<int, Allocator<int>>;

// Builds an axis-aligned square with low corner (x, y) and side s, its four corners listed
// counterclockwise from that corner.
Polygon<int> Square(int x, int y, int s) {
  Points r{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  return Polygon<int>(r.data(), 4);
}

// A store with one element of every kind.
Shapes FullStore() {
  Shapes s;
  s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
  s.Mutable<Polygon<int>>().push_back(Square(20, 0, 5));
  s.Mutable<Text>().push_back(Text{"label", {500, 500, 1, 0}});
  Points line{{0, 50}, {100, 50}};
  s.Mutable<Path<int>>().emplace_back(line.data(), 2, 10, 0, 0);
  // Two copies along x at offsets 0 and 300, so the unit box's second copy reaches x = 301.
  s.Mutable<ShapeRepetition<Box<int>>>().push_back(
      {Box<int>(0, 0, 1, 1), HorizontalVectorInfo(IntVec{0, 300})});
  // A 2 by 2 array gives four copies of the 2-unit square; the step (0, -100) is what pulls the
  // box down to y = -100.
  s.Mutable<ShapeRepetition<Polygon<int>>>().push_back(
      {Square(0, 0, 2), ArrayInfo{2, 2, {0, -100}, {100, 0}}});
  return s;
}

TEST(ShapesTest, NewStoreIsEmpty) {
  Shapes s;
  // A new store has dirty_ 7; BoundingBox clears the kBoxDirty bit (value 1, as the merge test
  // shows), leaving 6.
  EXPECT_EQ(s.dirty_, 7);
  EXPECT_EQ(s.boxes_, nullptr);
  EXPECT_EQ(s.Size(true), 0u);
  EXPECT_EQ(s.BoundingBox(), Box<int>());
  EXPECT_EQ(s.dirty_, 6);
  EXPECT_TRUE(s.Raw<Polygon<int>>().empty());
  EXPECT_EQ(&s.Raw<Polygon<int>>(), &Shapes().Raw<Polygon<int>>());  // one shared empty vector
}

TEST(ShapesTest, SizeAndBoxCoverEveryKind) {
  Shapes s = FullStore();
  // Size(false) counts one box, one polygon, one path, the two box copies and the four polygon
  // copies of the 2 by 2 array, 9 in all; Size(true) adds the one text.
  EXPECT_EQ(s.Size(false), 1u + 1 + 1 + 2 + 4);
  EXPECT_EQ(s.Size(true), s.Size(false) + 1);
  // Texts never count; the path contributes its outline (y 45..55); the
  // repeated polygon reaches down to y = -100.
  EXPECT_EQ(s.BoundingBox(), Box<int>(0, -100, 301, 55));
  EXPECT_EQ(s.Raw<Path<int>>()[0].polygon_.count_, 2u);  // outline built on the way
}

TEST(ShapesTest, BoxExamples) {
  struct Case {
    const char* name;
    Shapes store;
    Box<int> expected;
  };
  // Each case takes its store by move, so every bounding box below is computed on a moved-into
  // store.
  std::vector<Case> cases;
  {
    Shapes s;
    s.Mutable<Text>().emplace_back().string = "a";
    s.Mutable<Text>().emplace_back().string = "b";
    // Texts count only when Size is asked to include them.
    EXPECT_EQ(s.Size(false), 0u);
    EXPECT_EQ(s.Size(true), 2u);
    cases.push_back({"texts only", std::move(s), Box<int>()});
  }
  {
    Shapes s;
    s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    Points two{{100, 0}, {200, 50}};
    // Copies of the unit box at (100, 0) and (200, 50) end at (201, 51); Size(true) counts the
    // plain box plus the two copies, 3.
    s.Mutable<ShapeRepetition<Box<int>>>().push_back(
        {Box<int>(0, 0, 1, 1), OrdinaryVectorInfo(two.data(), 2)});
    EXPECT_EQ(s.Size(true), 3u);
    cases.push_back({"box and repeated box", std::move(s), Box<int>(0, 0, 201, 51)});
  }
  {
    Shapes s;
    s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    Points same{{50, 50}, {50, 50}, {50, 50}};
    // A polygon whose points all coincide has no extent, and the expected box shows it adds
    // nothing.
    s.Mutable<Polygon<int>>().emplace_back(same.data(), 3, PointsFlag(0));
    cases.push_back({"coinciding points do not widen", std::move(s), Box<int>(0, 0, 10, 10)});
  }
  {
    Shapes s;
    s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    Points flat{{0, 50}, {30, 50}, {10, 50}};
    // Zero height does not drop a polygon: its x range 0..30 widens the box to x = 30 and its y =
    // 50 lifts the top.
    s.Mutable<Polygon<int>>().emplace_back(flat.data(), 3, PointsFlag(0));
    cases.push_back({"a line polygon widens", std::move(s), Box<int>(0, 0, 30, 50)});
  }
  {
    Shapes s;
    s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    // A default ArrayInfo yields no copies, so the repeated square at (100, 100) adds nothing.
    s.Mutable<ShapeRepetition<Polygon<int>>>().push_back({Square(100, 100, 5), ArrayInfo{}});
    cases.push_back({"repetition without copies", std::move(s), Box<int>(0, 0, 10, 10)});
  }
  for (auto& c : cases) EXPECT_EQ(c.store.BoundingBox(), c.expected) << c.name;
}

TEST(ShapesTest, DirtyBitControlsRecompute) {
  Shapes s;
  s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
  EXPECT_EQ(s.BoundingBox(), Box<int>(0, 0, 10, 10));
  s.boxes_->push_back(Box<int>(0, 0, 50, 50));  // a writer that forgets the bit
  // With the bit clear the cached box is returned unchanged, so a writer that changes a vector
  // directly has to set kBoxDirty itself.
  EXPECT_EQ(s.BoundingBox(), Box<int>(0, 0, 10, 10));
  s.dirty_ |= Shapes::kBoxDirty;
  EXPECT_EQ(s.BoundingBox(), Box<int>(0, 0, 50, 50));
  // Clear drops the vectors but leaves box_ as it was; it does set the box bit, since the next
  // BoundingBox returns an empty box rather than the stale one.
  s.Clear();
  EXPECT_EQ(s.boxes_, nullptr);
  EXPECT_EQ(s.box_, Box<int>(0, 0, 50, 50));  // kept until asked
  EXPECT_EQ(s.BoundingBox(), Box<int>());
  // Raw on a cleared store still returns empty vectors instead of failing on the null pointers.
  EXPECT_TRUE(s.Raw<Box<int>>().empty());
  EXPECT_TRUE(s.Raw<ShapeRepetition<Polygon<int>>>().empty());
}

TEST(ShapesTest, CopyIsDeepAndPathsLoseTheirOutline) {
  Shapes s = FullStore();
  // Computing the box first makes the copied dirty_ and box_ clean values.
  s.BoundingBox();
  Shapes c(s);
  EXPECT_EQ(c.dirty_, s.dirty_);
  EXPECT_EQ(c.box_, s.box_);
  EXPECT_NE(c.polygons_, s.polygons_);
  EXPECT_EQ(c.Raw<Polygon<int>>(), s.Raw<Polygon<int>>());
  // The copy is deep down to each polygon's point buffer.
  EXPECT_NE(c.Raw<Polygon<int>>()[0].points_, s.Raw<Polygon<int>>()[0].points_);
  EXPECT_EQ(c.Raw<ShapeRepetition<Polygon<int>>>(), s.Raw<ShapeRepetition<Polygon<int>>>());
  // The source's path outline was built by BoundingBox, yet the copy's is empty; recomputing the
  // copy's box below still gives the source's box.
  EXPECT_EQ(c.Raw<Path<int>>()[0].polygon_.count_, 0u);
  c.dirty_ |= Shapes::kBoxDirty;
  EXPECT_EQ(c.BoundingBox(), s.box_);
  // A present empty vector stays present.
  Shapes e;
  // Mutable creates the vector even when nothing is pushed.
  e.Mutable<Text>();
  Shapes ec(e);
  ASSERT_NE(ec.texts_, nullptr);
  EXPECT_TRUE(ec.texts_->empty());
}

TEST(ShapesTest, AssignmentIntoNewAndNonEmptyStores) {
  Shapes src;
  src.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
  src.BoundingBox();
  Shapes fresh;
  // Assignment brings over only the kinds the source holds, so the fresh target still has no
  // polygon vector.
  fresh = src;
  EXPECT_EQ(fresh.polygons_, nullptr);
  EXPECT_EQ(fresh.Raw<Box<int>>(), src.Raw<Box<int>>());
  EXPECT_EQ(fresh.dirty_, src.dirty_);
  // The target keeps its polygons; the source's clean box does not cover
  // them, so the box must be recomputed.
  Shapes target;
  target.Mutable<Polygon<int>>().push_back(Square(100, 100, 10));
  // The target's own polygons survive assignment from a source without polygons, and its box is
  // flagged: (0,0,10,10) joined with the square (100,100)-(110,110) gives (0,0,110,110).
  target = src;
  EXPECT_EQ(target.Raw<Polygon<int>>().size(), 1u);
  EXPECT_EQ(target.BoundingBox(), Box<int>(0, 0, 110, 110));
  // Self-assignment leaves the single box in place, neither doubled nor cleared.
  target = target;
  EXPECT_EQ(target.Raw<Box<int>>().size(), 1u);
}

TEST(ShapesTest, MoveTakesEverything) {
  Shapes s = FullStore();
  s.BoundingBox();
  const Box<int> box = s.box_;
  auto* polys = s.polygons_;
  // The move constructor takes the vector pointers themselves, along with the clean box and dirty_
  // 6.
  Shapes m(std::move(s));
  EXPECT_EQ(m.polygons_, polys);
  EXPECT_EQ(m.box_, box);
  EXPECT_EQ(m.dirty_, 6);
  EXPECT_EQ(s.polygons_, nullptr);
  // The moved-from store is left empty and still answers Size and BoundingBox.
  EXPECT_EQ(s.Size(true), 0u);
  EXPECT_EQ(s.BoundingBox(), Box<int>());
  Shapes t;
  t.Mutable<Box<int>>().push_back(Box<int>(1, 1, 2, 2));
  // Move assignment replaces t's own box vector with m's, so t ends with m's one box rather than
  // two.
  t = std::move(m);
  EXPECT_EQ(t.polygons_, polys);
  EXPECT_EQ(t.Raw<Box<int>>().size(), 1u);
  EXPECT_EQ(t.Raw<Box<int>>()[0], Box<int>(0, 0, 10, 10));
  EXPECT_EQ(m.polygons_, nullptr);
}

TEST(ShapesTest, MergeRules) {
  // An empty source changes nothing anywhere.
  Shapes a;
  a.BoundingBox();
  Shapes empty;
  // The target's box stays clean (dirty_ 6) and neither side gains a box vector.
  a.Merge(std::move(empty));
  EXPECT_EQ(a.dirty_, 6);
  EXPECT_EQ(empty.boxes_, nullptr);
  EXPECT_EQ(a.boxes_, nullptr);

  // An empty target kind takes the source's buffer whole.
  Shapes src;
  src.Mutable<Polygon<int>>().push_back(Square(0, 0, 5));
  const Polygon<int>* first = src.polygons_->data();
  Shapes dst;
  dst.Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  dst.BoundingBox();
  // The address check shows the buffer itself moved, not its elements; dst had boxes but no
  // polygons.
  dst.Merge(std::move(src));
  EXPECT_EQ(dst.polygons_->data(), first);
  // The merge sets the box bit again, since the new polygons are not in the cached box.
  EXPECT_EQ(dst.dirty_ & Shapes::kBoxDirty, 1);
  EXPECT_EQ(src.Size(true), 0u);
  // Afterwards src holds empty vectors even for kinds it never had, and its polygon vector has
  // capacity 0 because its buffer was handed over.
  EXPECT_NE(src.boxes_, nullptr);
  EXPECT_NE(src.polygon_repetitions_, nullptr);
  EXPECT_EQ(src.polygons_->capacity(), 0u);

  // Two non-empty kinds: the source's elements follow the target's, in order.
  Shapes more;
  more.Mutable<Polygon<int>>().push_back(Square(10, 0, 5));
  more.Mutable<Polygon<int>>().push_back(Square(20, 0, 5));
  Points line{{0, 0}, {10, 0}};
  more.Mutable<Path<int>>().emplace_back(line.data(), 2, 4, 0, 0);
  // The outline is built before merging, so dst receives a path with a ready outline.
  more.Raw<Path<int>>()[0].UpdatePolygon();
  // more's polygon vector stays allocated but empty once its elements move.
  dst.Merge(std::move(more));
  ASSERT_EQ(dst.Raw<Polygon<int>>().size(), 3u);
  EXPECT_EQ(dst.Raw<Polygon<int>>()[0], Square(0, 0, 5));
  EXPECT_EQ(dst.Raw<Polygon<int>>()[1], Square(10, 0, 5));
  EXPECT_EQ(dst.Raw<Polygon<int>>()[2], Square(20, 0, 5));
  EXPECT_TRUE(more.polygons_->empty());
  // The squares span x 0..25, y 0..5; the path of width 4 along y = 0 from x 0 to 10 adds y -2..2,
  // giving (0,-2,25,5).
  EXPECT_EQ(dst.BoundingBox(), Box<int>(0, -2, 25, 5));
}

TEST(ShapesTest, MergeDataMovesOneKind) {
  Shapes src = FullStore();
  Shapes dst;
  // Only the text kind moves: dst gets no box vector and src keeps its box.
  dst.MergeData<kTextElement>(std::move(src));
  EXPECT_EQ(dst.Raw<Text>().size(), 1u);
  EXPECT_EQ(dst.boxes_, nullptr);
  EXPECT_EQ(src.Raw<Box<int>>().size(), 1u);
  EXPECT_TRUE(src.Raw<Text>().empty());
}

}  // namespace
}  // namespace zoru2
