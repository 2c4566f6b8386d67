// Frame cells and frame layouts: boxes of placed children, the cell table
// bound to the loader, roots and cycles.

#include "io/oasis/frame_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "model/frame_cell.h"
#include "model/layout.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::kL1;
using test::Place;
using test::Translation;

// Each case folds one placed child into a parent, then folds again with a fresh set, and both
// results must match, so the fold only unions the child's copies with the parent's box. In the
// quarter-turn case the child box (0,0,10,20) doubles to (0,0,20,40) and turns so that (x,y) goes
// to (-y,x), giving x from -40 to 0. The shift of 100 then gives (60,0,100,20).
TEST(FrameCellTest, ParentBoxesFollowTheirPlacedChildren) {
  struct Case {
    const char* name;
    Box<int> child_box;
    PlacementPtr (*placement)();
    Box<int> parent_start;
    Box<int> expected;
  };
  const Case cases[] = {
      {"child box becomes the empty parent's box", Box<int>(0, 0, 10, 10),
       [] { return Translation(5, 7); }, Box<int>(), Box<int>(5, 7, 15, 17)},
      {"zero child box leaves the parent unchanged", Box<int>(), [] { return Translation(5, 7); },
       Box<int>(1, 1, 2, 2), Box<int>(1, 1, 2, 2)},
      {"3 x 1 array with pitch 100", Box<int>(0, 0, 10, 10),
       [] {
         // The array gives copies at x 0, 100 and 200, so the union of the 10-wide boxes ends at
         // 210.
         return test::TranslatedArray(0, 0, ArrayInfo{1, 3, {0, 0}, {100, 0}});
       },
       Box<int>(), Box<int>(0, 0, 210, 10)},
      {"general placement, quarter turn and magnification 2", Box<int>(0, 0, 10, 20),
       [] { return test::General(100, 0, 2, 1); }, Box<int>(), Box<int>(60, 0, 100, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCell child("child");
    child.bounding_box = c.child_box;
    FrameCell parent("parent");
    parent.bounding_box = c.parent_start;
    // The instance holds &child. The child is declared before the parent, so it is destroyed after
    // the parent that points to it.
    parent.instances.emplace_back(&child, c.placement());
    FrameCellSet done;
    ASSERT_TRUE(parent.UpdateBoundingBox(done));
    EXPECT_EQ(parent.bounding_box, c.expected);
    // Folding the same boxes again changes nothing.
    FrameCellSet again;
    ASSERT_TRUE(parent.UpdateBoundingBox(again));
    EXPECT_EQ(parent.bounding_box, c.expected);
  }
}

// mid must be folded before top reads it. mid becomes leaf's box shifted by 100, which is
// (100,0,110,10). Its two copies at y 100 and 300 then give top (100,100,110,310), and the set
// afterwards records mid.
TEST(FrameCellTest, GrandchildrenAreFoldedFirstAndCyclesAreRefused) {
  FrameCell leaf("leaf"), mid("mid"), top("top");
  leaf.bounding_box = Box<int>(0, 0, 10, 10);
  mid.instances.emplace_back(&leaf, Translation(100, 0));
  top.instances.emplace_back(&mid, Translation(0, 100));
  top.instances.emplace_back(&mid, Translation(0, 300));
  FrameCellSet done;
  ASSERT_TRUE(top.UpdateBoundingBox(done));
  EXPECT_EQ(mid.bounding_box, Box<int>(100, 0, 110, 10));
  EXPECT_EQ(top.bounding_box, Box<int>(100, 100, 110, 310));
  EXPECT_EQ(done.count(&mid), 1u);

  FrameCell a("a"), b("b");
  a.instances.emplace_back(&b, Translation(0, 0));
  b.instances.emplace_back(&a, Translation(0, 0));
  FrameCellSet cyclic;
  // A two-cell loop and, below, a cell placing itself both make the fold return false.
  EXPECT_FALSE(a.UpdateBoundingBox(cyclic));
  FrameCell self("self");
  self.instances.emplace_back(&self, Translation(1, 0));
  FrameCellSet alone;
  EXPECT_FALSE(self.UpdateBoundingBox(alone));
}

// A 200000-level chain must fold successfully. Each level adds a shift of 1, so the front ends
// with the leaf's (0,0,1,1) moved by 199999.
TEST(FrameCellTest, DeepChainsNeedNoRecursion) {
  const int depth = 200000;
  // chain is never resized after this, so the &chain[i + 1] pointers stored below stay valid.
  std::vector<FrameCell> chain(depth);
  chain.back().bounding_box = Box<int>(0, 0, 1, 1);
  for (int i = 0; i + 1 < depth; ++i)
    chain[i].instances.emplace_back(&chain[i + 1], Translation(1, 0));
  FrameCellSet done;
  ASSERT_TRUE(chain.front().UpdateBoundingBox(done));
  EXPECT_EQ(chain.front().bounding_box, Box<int>(depth - 1, 0, depth, 1));
}

// A small strict OASIS file: A places B, C stands alone; D is only named.
class FrameLayoutTest : public ::testing::Test {
 protected:
  // B is placed in A at (100,0) and C is placed nowhere, so the file lists three cells with two
  // roots, A and C.
  void SetUp() override {
    dir_ = test::MakeTempDir("frame_layout");
    path_ = dir_ + "/abc.oas";
    Layout layout;
    layout.SetDatabaseUnit(0.001);
    Cell* a = layout.GetOrCreateCell("A", true);
    Cell* b = layout.GetOrCreateCell("B", true);
    Cell* c = layout.GetOrCreateCell("C", true);
    AddBox(*b, kL1, Box<int>(0, 0, 10, 10));
    AddBox(*c, kL1, Box<int>(0, 0, 5, 5));
    Place(*a, *b, Translation(100, 0));
    test::WriteStrictOasis(layout, path_);
  }
  // A frame layout with the loader of the file and no cells yet.
  std::unique_ptr<FrameLayout> Empty() {
    auto frame = std::make_unique<FrameLayout>();
    EXPECT_TRUE(frame->InitCellShapesLoader(path_, {}));
    return frame;
  }
  std::string dir_;
  std::string path_;
};

TEST_F(FrameLayoutTest, CellsAreMadeOnlyWithinTheReservedTable) {
  std::unique_ptr<FrameLayout> frame = Empty();
  EXPECT_FALSE(frame->InitCellShapesLoader(path_, {}));  // the first loader stays
  // Capacity 3 matches the three cells in the file. B, X and A use it up, which is why C is
  // refused below while b still sits at index 0.
  EXPECT_EQ(frame->GetCells().capacity(), 3u);
  // Lookup without create returns null for a cell not yet made. With create, repeated calls return
  // the same pointer, and an empty name gives null.
  EXPECT_EQ(frame->GetOrCreateCell("B", false), nullptr);
  FrameCell* b = frame->GetOrCreateCell("B", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(frame->GetOrCreateCell("B", false), b);
  EXPECT_EQ(frame->GetOrCreateCell("B", true), b);
  EXPECT_EQ(frame->GetOrCreateCell("", true), nullptr);
  // A name the file does not list gets an entry without record.
  FrameCell* extra = frame->GetOrCreateCell("X", true);
  ASSERT_NE(extra, nullptr);
  ASSERT_NE(frame->GetCellShapesLoader()->Find("X"), nullptr);
  // Offset 0 marks a loader entry that has no record in the file, while B's entry carries its
  // record's position.
  EXPECT_EQ(frame->GetCellShapesLoader()->Find("X")->offset, 0u);
  EXPECT_NE(frame->GetCellShapesLoader()->Find("B")->offset, 0u);
  ASSERT_NE(frame->GetOrCreateCell("A", true), nullptr);
  // The vector is full: growing would move the cells.
  EXPECT_EQ(frame->GetOrCreateCell("C", true), nullptr);
  EXPECT_EQ(&frame->GetCells()[0], b);

  FrameLayout without_loader;
  EXPECT_EQ(without_loader.GetOrCreateCell("A", true), nullptr);
  EXPECT_EQ(without_loader.SetTopCell("A"), -1);
}

TEST_F(FrameLayoutTest, RootsTopCellAndMerging) {
  std::unique_ptr<FrameLayout> frame = test::ReadFrame(path_);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->GetRootCells().size(), 2u);
  EXPECT_EQ(frame->GetRootCells()[0]->name, "A");
  EXPECT_EQ(frame->GetRootCells()[1]->name, "C");
  EXPECT_EQ(frame->TopCell()->name, "A");
  // A's box is B's (0,0,10,10) moved by (100,0), and the roots keep the order A, then C.
  EXPECT_EQ(frame->TopCell()->bounding_box, Box<int>(100, 0, 110, 10));
  EXPECT_DOUBLE_EQ(frame->GetDatabaseUnit(), 0.001);
  EXPECT_EQ(frame->SetTopCell("C"), 0);
  EXPECT_EQ(frame->TopCell()->name, "C");
  EXPECT_EQ(frame->SetTopCell("nothing"), -1);
  EXPECT_EQ(frame->TopCell()->name, "C");

  // A missing source returns 0, while a missing or empty target returns -1.
  EXPECT_EQ(frame->MergeCellForInternalUse("nothing", "A"), 0);
  EXPECT_EQ(frame->MergeCellForInternalUse("C", "nothing"), -1);
  EXPECT_EQ(frame->MergeCellForInternalUse("C", ""), -1);
  FrameCell* c = frame->GetOrCreateCell("C", false);
  // After the merge, the cell that was C answers to B and carries the name B, and the loader no
  // longer finds C.
  EXPECT_EQ(frame->MergeCellForInternalUse("C", "B"), 0);
  EXPECT_EQ(frame->GetOrCreateCell("B", false), c);
  EXPECT_EQ(c->name, "B");
  EXPECT_EQ(frame->GetCellShapesLoader()->Find("C"), nullptr);
}

TEST_F(FrameLayoutTest, RootsOfACycleAreNoneAndTheCycleIsRefused) {
  std::unique_ptr<FrameLayout> frame = Empty();
  FrameCell* a = frame->GetOrCreateCell("A", true);
  FrameCell* b = frame->GetOrCreateCell("B", true);
  FrameCell* c = frame->GetOrCreateCell("C", true);
  // Three unlinked cells are all roots, and the first, A, becomes top. Closing the loop A to B to
  // C to A then leaves no root, so UpdateRootCells fails.
  ASSERT_TRUE(frame->UpdateRootCells());
  EXPECT_EQ(frame->TopCell(), a);
  a->instances.emplace_back(b, Translation(0, 0));
  b->instances.emplace_back(c, Translation(0, 0));
  c->instances.emplace_back(a, Translation(0, 0));
  EXPECT_FALSE(frame->UpdateRootCells());
  EXPECT_TRUE(frame->GetRootCells().empty());
  EXPECT_EQ(frame->TopCell(), a);  // no roots: the top cell stays
}

}  // namespace
}  // namespace zoru2
