// Cells: shapes per layer, instances and parent sets, dirty marks, levels,
// cached boxes and layer lists, copies and moves, descendant queries.

#include "model/cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/layout.h"
#include "tests/model/layout_builders.h"

namespace zoru2::test {
namespace {

// Tests for Cell inside a Layout, covering per-layer shape stores, instance insertion with cycle
// refusal and parent-set upkeep, dirty bits that climb to ancestors, and cached boxes and layer
// lists checked against brute-force results. They also cover levels, copy and move, and
// region-limited descendant queries. Each test builds its own Layout with GetOrCreateCell and
// wires instances with the At, With and ArrayAt helpers, and many end by checking
// ParentSetsConsistent. HasCacheEntry and CacheBits read a cell's per-layer cache map directly, so
// tests can see which entries a query created and which dirty bits a write set.
bool HasCacheEntry(const Cell& cell, const Layer& layer) {
  return cell.GetCacheMap().count(layer) != 0;
}
// Uses at(), so it throws std::out_of_range for a layer without an entry; callers either check
// HasCacheEntry first or run a query that creates the entry beforehand.
DirtyFlag CacheBits(const Cell& cell, const Layer& layer) {
  return cell.GetCacheMap().at(layer).dirty;
}

TEST(CellShapes, MissingLayerReadsTheSharedEmptyStoreAndWriteCreatesAnEntry) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  const Shapes& s1 = a->GetShapes(kL1);
  const Shapes& s2 = a->GetShapes(kL2);
  // Two different absent layers hand back the very same object, so reading an absent layer creates
  // no entry.
  EXPECT_EQ(&s1, &s2);
  EXPECT_EQ(s1.Size(true), 0u);
  EXPECT_TRUE(a->Layers().empty());
  // Write access creates the kL2 entry even though no shape is added, so Layers() now lists an
  // empty layer.
  a->GetShapesForWrite(kL2);
  EXPECT_EQ(a->Layers(), std::vector<Layer>{kL2});
  EXPECT_NE(&a->GetShapes(kL2), &s1);
  // The empty entry is also listed when children are included.
  EXPECT_EQ(a->LayersIncludeChildren(), std::vector<Layer>{kL2});
}

// --- Instances, parent sets, cycles --------------------------------------

struct CycleCase {
  // Shown through SCOPED_TRACE so a failing case can be identified inside the loop.
  const char* name;
  // Builds the hierarchy in the layout and returns (parent, child) of the
  // insertion that is tried.
  std::function<std::pair<Cell*, Cell*>(Layout&)> setup;
  // True when the insertion must be rejected: an error is logged, the instance list is unchanged
  // and the rvalue stays intact.
  bool refused;
};

TEST(CellInstances, InstancesClosingACycleAreRefusedWithTheErrorLine) {
  const std::vector<CycleCase> cases = {
      {"self",
       [](Layout& l) {
         // A cell placed inside itself is the shortest cycle.
         Cell* a = l.GetOrCreateCell("A", true);
         return std::make_pair(a, a);
       },
       true},
      {"direct parent",
       [](Layout& l) {
         Cell* a = l.GetOrCreateCell("A", true);
         Cell* b = l.GetOrCreateCell("B", true);
         a->InsertInstance(At(b, 0, 0));
         // B already sits under A, so putting A under B would close a two-cell loop.
         return std::make_pair(b, a);
       },
       true},
      {"grandparent",
       [](Layout& l) {
         Cell* a = l.GetOrCreateCell("A", true);
         Cell* b = l.GetOrCreateCell("B", true);
         Cell* c = l.GetOrCreateCell("C", true);
         a->InsertInstance(At(b, 0, 0));
         b->InsertInstance(At(c, 0, 0));
         return std::make_pair(c, a);
       },
       true},
      {"ancestor through a diamond",
       [](Layout& l) {
         Cell* a = l.GetOrCreateCell("A", true);
         Cell* b = l.GetOrCreateCell("B", true);
         Cell* c = l.GetOrCreateCell("C", true);
         Cell* d = l.GetOrCreateCell("D", true);
         a->InsertInstance(At(b, 0, 0));
         a->InsertInstance(At(c, 0, 0));
         b->InsertInstance(At(d, 0, 0));
         c->InsertInstance(At(d, 0, 0));
         // A reaches D by two paths; placing A under D must be refused whichever path the check
         // follows.
         return std::make_pair(d, a);
       },
       true},
      {"sibling is fine",
       [](Layout& l) {
         Cell* a = l.GetOrCreateCell("A", true);
         Cell* b = l.GetOrCreateCell("B", true);
         Cell* c = l.GetOrCreateCell("C", true);
         a->InsertInstance(At(b, 0, 0));
         a->InsertInstance(At(c, 0, 0));
         // B and C share a parent but neither is an ancestor of the other, so C under B forms no
         // loop.
         return std::make_pair(b, c);
       },
       false},
      {"descendant is fine",
       [](Layout& l) {
         Cell* a = l.GetOrCreateCell("A", true);
         Cell* b = l.GetOrCreateCell("B", true);
         Cell* c = l.GetOrCreateCell("C", true);
         a->InsertInstance(At(b, 0, 0));
         b->InsertInstance(At(c, 0, 0));
         // C is already A's grandchild; a direct instance only adds a second path downward, not a
         // loop.
         return std::make_pair(a, c);
       },
       false},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    auto [parent, child] = c.setup(layout);
    // Recorded so the refused cases can show that nothing was appended.
    const size_t before = parent->GetInstances().size();
    Instance instance = At(child, 1, 2);
    LogCapture log;
    // The same instance goes in twice, once through the copy overload and once through the move
    // overload, which is why an accepted case grows by two.
    parent->InsertInstance(instance);
    parent->InsertInstance(std::move(instance));
    const std::string text = log.Take();
    if (c.refused) {
      EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
      EXPECT_NE(text.find("Cannot use the parent cell of the current cell as an instance!"),
                std::string::npos)
          << text;
      EXPECT_EQ(parent->GetInstances().size(), before);
      // The rvalue was not moved from.
      EXPECT_EQ(instance.cell, child);
      EXPECT_NE(instance.placement, nullptr);
    } else {
      EXPECT_EQ(text, "");
      EXPECT_EQ(parent->GetInstances().size(), before + 2);
    }
    // Whether refused or accepted, parents and instance lists must still agree.
    EXPECT_TRUE(ParentSetsConsistent(layout));
  }
}

TEST(CellInstances, SecondInstanceOfAChildKeepsOneParentEntry) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  a->InsertInstance(At(b, 0, 0));
  const Instance copy = At(b, 5, 5);
  a->InsertInstance(copy);  // copied: the placement is deep-copied
  EXPECT_EQ(a->GetInstances().size(), 2u);
  // The stored placement lives at a different address than the caller's, so later edits to `copy`
  // cannot reach the stored instance.
  EXPECT_NE(a->GetInstances()[1].placement.get(), copy.placement.get());
  // Parents are kept as a set, so two instances of B inside A still give one entry for A.
  EXPECT_EQ(b->GetParents().size(), 1u);
  EXPECT_EQ(b->GetParents().count(a), 1u);
}

TEST(CellInstances, UnlinkedAppendLeavesTheChildParentSetAlone) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  AddBox(*b, kL1, B(0, 0, 10, 10));
  // This query caches A's kL1 box as zero; the box read at the end only changes if the append
  // invalidated that cache.
  EXPECT_TRUE(a->GetBoundingBox(kL1).IsZero());
  a->AppendInstanceUnlinked(At(b, 100, 0));
  // The child's parent set is untouched, unlike InsertInstance.
  EXPECT_TRUE(b->GetParents().empty());
  EXPECT_EQ(a->GetInstances().size(), 1u);
  // The appending cell itself is marked stale.
  EXPECT_EQ(a->GetBoundingBox(kL1), B(100, 0, 110, 10));
}

TEST(CellInstances, DeletingACellRemovesItsInstancesAndKeepsTheOthersInOrder) {
  Layout layout;
  Cell* p = layout.GetOrCreateCell("P", true);
  Cell* x = layout.GetOrCreateCell("X", true);
  Cell* y = layout.GetOrCreateCell("Y", true);
  p->InsertInstance(At(x, 1, 0));
  p->InsertInstance(At(y, 2, 0));
  p->InsertInstance(At(x, 3, 0));
  p->InsertInstance(At(y, 4, 0));
  // The two instances of X are interleaved with those of Y, so this shows removal keeps the
  // survivors' relative order.
  ASSERT_EQ(layout.DeleteCell("X", kDeleteCellOnly), kSuccess);
  ASSERT_EQ(p->GetInstances().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p->GetInstances()[i].cell, y);
    // std::get throws bad_variant_access if the first placement is not a SimpleTransformation,
    // which would fail the test.
    const auto t = std::get<SimpleTransformation>(p->GetInstances()[i].placement->Trans(0));
    // Y's instances went in with dx 2 and 4, so i = 0 gives 2 and i = 1 gives 4.
    EXPECT_EQ(t.dx, static_cast<int>(2 + 2 * i));
  }
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

TEST(CellInstances, CopyConstructedCellStandsOutsideTheLinks) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  a->InsertInstance(At(b, 0, 0));
  b->InsertInstance(At(c, 7, 0));
  AddBox(*c, kL1, B(0, 0, 1, 1));
  EXPECT_EQ(b->GetBoundingBox(kL1), B(7, 0, 8, 1));
  {
    // Scoped so the copy is destroyed before the checks that follow the block.
    Cell copy(*b);
    EXPECT_EQ(copy.GetName(), "B");
    // The copy carries B's parent set even though A's instance still points at B, not at the copy.
    EXPECT_EQ(copy.GetParents().count(a), 1u);
    ASSERT_EQ(copy.GetInstances().size(), 1u);
    EXPECT_NE(copy.GetInstances()[0].placement.get(), b->GetInstances()[0].placement.get());
    // C's parent set is not extended by the copy.
    EXPECT_EQ(c->GetParents().count(&copy), 0u);
    // Cached boxes come along, indexes do not.
    EXPECT_EQ(copy.GetOrCalculateBoundingBox(kL1), B(7, 0, 8, 1));
  }
  // Destroying the copy did not take the original's instance away.
  EXPECT_EQ(a->GetInstances().size(), 1u);
  // The copy's destructor must not unlink B's instance of C or A's instance of B.
  EXPECT_EQ(b->GetInstances().size(), 1u);
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

// --- Boxes and layer lists ---------------------------------------------------

// A small hierarchy with arrays, mirrors, rotations and magnifications.
struct Hierarchy {
  // Owns every cell; the raw pointers below stay valid for the Hierarchy's lifetime.
  Layout layout;
  Cell* top;
  Cell* mid;
  Cell* leaf;
  Cell* other;
  // LEAF has a box on kL1 and only a text on kL2, and OTHER has only a repeated box on kL2. MID
  // places LEAF as an array and through a transformation, plus OTHER, and TOP places MID twice and
  // LEAF directly. No shape is added on kL3.
  Hierarchy() {
    top = layout.GetOrCreateCell("TOP", true);
    mid = layout.GetOrCreateCell("MID", true);
    leaf = layout.GetOrCreateCell("LEAF", true);
    other = layout.GetOrCreateCell("OTHER", true);
    AddBox(*leaf, kL1, B(0, 0, 10, 20));
    AddText(*leaf, kL2, "label", 5, 5);
    AddRepeatedBox(*other, kL2, B(0, 0, 2, 2), Array(2, 3, Point<int>(0, 10), Point<int>(5, 0)));
    mid->InsertInstance(ArrayAt(leaf, 100, 0, Array(3, 2, Point<int>(0, 50), Point<int>(30, 0))));
    mid->InsertInstance(With(leaf, Trans(-40, 0, -1, 1)));
    mid->InsertInstance(With(other, Trans(0, -100, 2, 0)));
    top->InsertInstance(With(mid, Trans(1000, 1000, 1, 3)));
    top->InsertInstance(
        ArrayWith(mid, Trans(0, 0, -2, 0), Array(2, 2, Point<int>(0, 5000), Point<int>(5000, 0))));
    top->InsertInstance(At(leaf, -7, -7));
  }
};

void ExpectBoxesMatchBruteForce(const Layout& layout, const std::vector<Layer>& layers) {
  for (const Layer& layer : layers) {
    // One brute-force evaluator per layer, reused for every cell in the layout.
    BruteBoxes brute(layer);
    for (const Cell& cell : layout.GetCellList()) {
      // Labels a failure with the cell and layer number, since the loops cover every pair.
      SCOPED_TRACE(cell.GetName() + " layer " + std::to_string(layer.layer));
      EXPECT_EQ(cell.GetBoundingBox(layer), brute.Of(cell));
    }
  }
}

TEST(CellBoxes, CachedBoxesEqualBruteForceOverArraysMirrorsAndMagnifications) {
  Hierarchy h;
  ExpectBoxesMatchBruteForce(h.layout, {kL1, kL2, kL3});
  // Starts as a default box and gathers the brute-force boxes of the two layers that hold shapes.
  Box<int> all;
  BoxUnion(all, BruteBoxes(kL1).Of(*h.top));
  BoxUnion(all, BruteBoxes(kL2).Of(*h.top));
  // The box without a layer argument must equal the union over all layers.
  EXPECT_EQ(h.top->GetBoundingBox(), all);
  EXPECT_EQ(h.top->LayersIncludeChildren(), BruteLayers(*h.top));
  // A later write is seen by every ancestor.
  AddBox(*h.leaf, kL1, B(-500, -500, -400, -400));
  // These boxes were already cached by the first pass, so this checks invalidation rather than
  // first computation.
  ExpectBoxesMatchBruteForce(h.layout, {kL1, kL2});
}

TEST(CellBoxes, TextsOnlyLayerHasTheZeroBox) {
  Hierarchy h;
  // A text contributes nothing to the box, whether the cached or the calculating query is used.
  EXPECT_TRUE(h.leaf->GetBoundingBox(kL2).IsZero());
  EXPECT_TRUE(h.leaf->GetOrCalculateBoundingBox(kL2).IsZero());
}

TEST(CellBoxes, AbsentLayerQueriesCreateNoEntryUnlessTheyCalculate) {
  Hierarchy h;
  const Layer absent{77, 0};
  // A plain query on a layer no cell uses answers zero, and the loop below shows no cell gained an
  // entry.
  EXPECT_TRUE(h.top->GetBoundingBox(absent).IsZero());
  for (const Cell& cell : h.layout.GetCellList()) EXPECT_FALSE(HasCacheEntry(cell, absent));
  // The instance query does not create one in the child either.
  EXPECT_TRUE(h.top->GetInstances()[0].GetBoundingBox(absent).IsPoint());
  EXPECT_FALSE(HasCacheEntry(*h.mid, absent));
  // A layer that only the other branch uses gets no entry in LEAF.
  h.mid->GetBoundingBox(kL2);
  EXPECT_TRUE(HasCacheEntry(*h.mid, kL2));
  EXPECT_TRUE(HasCacheEntry(*h.leaf, kL2));  // LEAF has a text on layer 2
  h.top->GetBoundingBox(kL1);
  // OTHER has shapes only on kL2, so TOP's kL1 query leaves it without a kL1 entry.
  EXPECT_FALSE(HasCacheEntry(*h.other, kL1));

  // Unlike GetBoundingBox, this creates an entry for the absent layer.
  EXPECT_TRUE(h.top->GetOrCalculateBoundingBox(absent).IsZero());
  ASSERT_TRUE(HasCacheEntry(*h.top, absent));
  // The new entry has a fresh box but a stale spatial index and layer list, which is what lets the
  // next rebuild drop it.
  EXPECT_EQ(CacheBits(*h.top, absent), kSpatialIndexDirty | kLayerListDirty);
  // The next rebuild of the layer list prunes the entry again.
  h.top->SetDirty();
  h.top->LayersIncludeChildren();
  EXPECT_FALSE(HasCacheEntry(*h.top, absent));
}

TEST(CellBoxes, AWriteRecomputesOnlyTheWrittenCellAndItsAncestors) {
  Hierarchy h;
  // Both layers are cached throughout the tree first, so the bits checked afterwards come only
  // from the write.
  h.top->GetBoundingBox(kL2);
  h.top->GetBoundingBox(kL1);
  // OTHER sits under MID, which sits under TOP; those three must go stale on kL2.
  AddBox(*h.other, kL2, B(0, 0, 1, 1));
  EXPECT_EQ(CacheBits(*h.other, kL2) & kBoundingBoxDirty, kBoundingBoxDirty);
  EXPECT_EQ(CacheBits(*h.mid, kL2) & kBoundingBoxDirty, kBoundingBoxDirty);
  EXPECT_EQ(CacheBits(*h.top, kL2) & kBoundingBoxDirty, kBoundingBoxDirty);
  // The sibling branch and the other layer stay fresh.
  EXPECT_EQ(CacheBits(*h.leaf, kL2) & kBoundingBoxDirty, kNotDirty);
  EXPECT_EQ(CacheBits(*h.top, kL1) & kBoundingBoxDirty, kNotDirty);
  // The cells that went stale must recompute to the brute-force values.
  ExpectBoxesMatchBruteForce(h.layout, {kL2});
}

TEST(CellDirty, ASecondMarkOnAnAlreadyDirtyCellDoesNotClimb) {
  Layout layout;
  Cell* p = layout.GetOrCreateCell("P", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*c, kL1, B(0, 0, 1, 1));
  p->InsertInstance(At(c, 0, 0));
  // Caches P's and C's kL1 boxes so both start fresh.
  p->GetBoundingBox(kL1);
  // Stale the child behind the parent's back: the parent stays fresh.
  c->GetCacheMap().at(kL1).dirty |= kBoundingBoxDirty;
  // The bit is already set in C, so this mark changes nothing in C and does not climb to P.
  c->SetDirty(kBoundingBoxDirty, &kL1, 1);
  EXPECT_EQ(CacheBits(*p, kL1) & kBoundingBoxDirty, kNotDirty);
  // A mark that changes the child does climb.
  c->SetDirty(kSpatialIndexDirty, &kL1, 1);
  EXPECT_EQ(CacheBits(*p, kL1) & kSpatialIndexDirty, kSpatialIndexDirty);
}

// New cells start with a stale layer list. A parent that cached a box while
// its child lacked the layer must still learn of the child's first shape on
// it, although that write changes no bit of the child.
TEST(CellDirty, FirstShapeOfAChildWithAStaleListReachesTheCachedParent) {
  Layout layout;
  Cell* p = layout.GetOrCreateCell("P", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  Cell* g = layout.GetOrCreateCell("G", true);
  AddBox(*p, kL1, B(0, 0, 1, 1));
  p->InsertInstance(At(c, 100, 0));
  c->InsertInstance(At(g, 0, 100));
  // At this point G holds no shapes, so P's box is its own, and C gets no kL1 entry.
  EXPECT_EQ(p->GetBoundingBox(kL1), B(0, 0, 1, 1));
  EXPECT_FALSE(HasCacheEntry(*c, kL1));
  // G is two levels below P, and C between them has no kL1 entry, yet the write must still reach
  // P.
  AddBox(*g, kL1, B(0, 0, 2, 2));
  // G's (0,0)-(2,2) moves by (0,100) into C and by (100,0) into P, giving (100,100)-(102,102);
  // joined with P's own (0,0)-(1,1) that is (0,0)-(102,102).
  EXPECT_EQ(p->GetBoundingBox(kL1), B(0, 0, 102, 102));
  // The same through an instance appended below a relied-on cell.
  Cell* h = layout.GetOrCreateCell("H", true);
  AddBox(*h, kL2, B(0, 0, 3, 3));
  // H is not placed yet, so P's kL2 box is zero and that zero is now cached.
  EXPECT_TRUE(p->GetOrCalculateBoundingBox(kL2).IsZero());
  // Placing H under G must invalidate P's cached kL2 box through C.
  g->InsertInstance(At(h, 0, 0));
  // H's (0,0)-(3,3) moves by (0,100) and then (100,0); P has no kL2 shapes of its own.
  EXPECT_EQ(p->GetBoundingBox(kL2), B(100, 100, 103, 103));
}

TEST(CellDirty, MarkForALayerWithoutEntryChangesNothingAndStops) {
  Layout layout;
  Cell* p = layout.GetOrCreateCell("P", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*p, kL2, B(0, 0, 1, 1));
  p->InsertInstance(At(c, 0, 0));
  c->LayersIncludeChildren();  // C's absence from layer 2 is then on record
  p->GetBoundingBox(kL2);
  // P's bits are cleared by hand so that any mark arriving later would be visible.
  p->GetCacheMap().at(kL2).dirty = kNotDirty;
  const Layer layers[] = {kL2};
  // C has no kL2 entry, so the mark creates none and does not go on to P.
  c->SetDirty(kSpatialIndexDirty, layers, 1);
  EXPECT_EQ(CacheBits(*p, kL2), kNotDirty);
  EXPECT_FALSE(HasCacheEntry(*c, kL2));
  // A negative count (as a signed 32-bit number) marks no layer.
  p->SetDirty(kSpatialIndexDirty, layers, static_cast<size_t>(0xFFFFFFFFu));
  EXPECT_EQ(CacheBits(*p, kL2), kNotDirty);
}

TEST(CellLayers, MoveLayerOntoAnOccupiedOrFromAnAbsentLayerChangesNothing) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  AddBox(*a, kL1, B(0, 0, 1, 1));
  AddBox(*a, kL2, B(0, 0, 2, 2));
  const Shapes* l1 = &a->GetShapes(kL1);
  // kL2 is occupied, so this move is refused and both layers keep their shapes.
  a->MoveLayer(kL1, kL2);
  // kL3 has no entry, so there is nothing to move.
  a->MoveLayer(kL3, Layer{9, 9});
  EXPECT_EQ(a->Layers(), (std::vector<Layer>{kL1, kL2}));
  // The refused move left kL1's box in place.
  EXPECT_EQ(a->GetShapes(kL1).Raw<Box<int>>()[0], B(0, 0, 1, 1));
  // kL3 is free, so the kL1 entry moves there and kL1 disappears from the list.
  a->MoveLayer(kL1, kL3);
  EXPECT_EQ(a->Layers(), (std::vector<Layer>{kL2, kL3}));
  EXPECT_EQ(&a->GetShapes(kL3), l1);  // the store itself moved
  EXPECT_EQ(a->LayersIncludeChildren(), (std::vector<Layer>{kL2, kL3}));
  // The box is computed from the moved store under its new layer.
  EXPECT_EQ(a->GetBoundingBox(kL3), B(0, 0, 1, 1));
}

// --- Levels ----------------------------------------------------------------------

TEST(CellLevels, ClearMaxLevelStopsAtAnUnknownLevel) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  a->InsertInstance(At(b, 0, 0));
  b->InsertInstance(At(c, 0, 0));
  // Levels start out unknown until set.
  EXPECT_EQ(a->GetLevel(), Cell::kUnknownLevel);
  a->SetLevel(2);
  c->SetLevel(0);
  // The clear climbs from C to its parents, but B is already unknown, so it stops there and A
  // keeps 2.
  c->ClearMaxLevel();
  EXPECT_EQ(c->GetLevel(), Cell::kUnknownLevel);
  EXPECT_EQ(a->GetLevel(), 2);  // B was unknown already: the climb stopped there
  b->SetLevel(1);
  c->SetLevel(0);
  // With B known this time, the clear passes through B and reaches A.
  c->ClearMaxLevel();
  EXPECT_EQ(a->GetLevel(), Cell::kUnknownLevel);
}

TEST(CellLevels, InsertingAndDeletingResetTheAncestorsLevels) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  a->InsertInstance(At(b, 0, 0));
  b->InsertInstance(At(c, 0, 0));
  a->SetLevel(2);
  b->SetLevel(1);
  c->SetLevel(0);
  Cell* d = layout.GetOrCreateCell("D", true);
  // Giving C a child resets the levels of C's ancestors.
  c->InsertInstance(At(d, 0, 0));
  EXPECT_EQ(a->GetLevel(), Cell::kUnknownLevel);
  EXPECT_EQ(b->GetLevel(), Cell::kUnknownLevel);
  // Deleting a leaf whose own level is unknown still resets its parents.
  a->SetLevel(3);
  b->SetLevel(2);
  c->SetLevel(1);
  ASSERT_EQ(layout.DeleteCell("D", kDeleteCellOnly), kSuccess);
  // Both the direct parent and the grandparent are reset.
  EXPECT_EQ(c->GetLevel(), Cell::kUnknownLevel);
  EXPECT_EQ(a->GetLevel(), Cell::kUnknownLevel);
}

// --- Deep hierarchies ---------------------------------------------------------------

TEST(CellDeepHierarchy, WalksOverAVeryDeepChainUseNoRecursion) {
  // Deep enough that a recursive walk would exhaust a thread's stack under
  // the sanitizers.
  constexpr int kDepth = 30000;
  // Cells are named C0 to C29999, and chain[0] is the only one with shapes.
  Layout layout;
  std::vector<Cell*> chain;
  for (int i = 0; i < kDepth; ++i)
    chain.push_back(layout.GetOrCreateCell("C" + std::to_string(i), true));
  AddBox(*chain[0], kL1, B(0, 0, 1, 1));
  AddText(*chain[0], kL2, "t", 0, 0);
  // Each cell places the one below it at (1,0), so chain[0] is shifted by kDepth - 1 in total when
  // seen from the top.
  for (int i = 1; i < kDepth; ++i) chain[i]->InsertInstance(At(chain[i - 1], 1, 0));
  Cell* top = chain.back();
  // chain[0]'s (0,0)-(1,1) shifted by kDepth - 1 in x gives (kDepth - 1,0)-(kDepth,1).
  EXPECT_EQ(top->GetBoundingBox(kL1), B(kDepth - 1, 0, kDepth, 1));
  EXPECT_EQ(top->LayersIncludeChildren(), (std::vector<Layer>{kL1, kL2}));
  // The chain has one path to chain[0], so its one box is counted once.
  EXPECT_EQ(top->GetPolygonCount(kL1), 1u);
  EXPECT_EQ(top->GetDescendantCells().size(), static_cast<size_t>(kDepth - 1));
  // The region covers the whole placed chain, and 2^30 levels exceed its depth, so every cell
  // below the top is found.
  EXPECT_EQ(top->GetDescendantCells(B(0, 0, kDepth, 1), 1u << 30).size(),
            static_cast<size_t>(kDepth - 1));
  EXPECT_TRUE(IsLayerInChildren(*top, kL2));
  // A write at the bottom climbs the whole chain without recursion.
  AddBox(*chain[0], kL1, B(0, 0, 2, 2));
  // The new (0,0)-(2,2) widens the top's box to (kDepth - 1,0)-(kDepth + 1,2).
  EXPECT_EQ(top->GetBoundingBox(kL1), B(kDepth - 1, 0, kDepth + 1, 2));
}

// --- Copy and move ---------------------------------------------------------------------

TEST(CellCopy, CopyOrMoveFromOneselfOrADirectParentIsRefused) {
  struct Case {
    const char* name;
    bool from_parent;
    bool move;
    const char* message;
  };
  const Case cases[] = {
      {"copy self", false, false, "Cannot perform move or copy operations on oneself!"},
      {"move self", false, true, "Cannot perform move or copy operations on oneself!"},
      {"copy parent", true, false, "Cannot copy or move the parent cell of the current cell!"},
      {"move parent", true, true, "Cannot copy or move the parent cell of the current cell!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    Cell* p = layout.GetOrCreateCell("P", true);
    Cell* a = layout.GetOrCreateCell("A", true);
    AddBox(*p, kL1, B(0, 0, 1, 1));
    AddBox(*a, kL1, B(5, 5, 6, 6));
    p->InsertInstance(At(a, 0, 0));
    // The source is either A itself or P, which holds A directly.
    Cell* source = c.from_parent ? p : a;
    LogCapture log;
    if (c.move) {
      // Refusal must happen before anything is taken from the moved source.
      a->CopyFromCell(std::move(*source));
    } else {
      a->CopyFromCell(*source);
    }
    const std::string text = log.Take();
    EXPECT_NE(text.find(std::string("[ERROR]")), std::string::npos);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Both cells keep their one box, P keeps its instance of A, and A gains none.
    EXPECT_EQ(a->GetShapes(kL1).Size(true), 1u);
    EXPECT_EQ(p->GetShapes(kL1).Size(true), 1u);
    EXPECT_EQ(p->GetInstances().size(), 1u);
    EXPECT_TRUE(a->GetInstances().empty());
  }
}

TEST(CellCopy, MoveHandsOverStorageAndRelinksChildren) {
  Layout layout;
  Cell* src = layout.GetOrCreateCell("SRC", true);
  Cell* dst = layout.GetOrCreateCell("DST", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  AddBox(*src, kL1, B(0, 0, 1, 1));
  AddBox(*src, kL1, B(2, 2, 3, 3));
  AddBox(*child, kL2, B(0, 0, 4, 4));
  src->InsertInstance(At(child, 10, 0));
  // Caches SRC's kL2 box, which comes from CHILD, so the check after the move shows it does not
  // linger.
  src->GetBoundingBox(kL2);
  // Address of SRC's box buffer, compared after the move to show the storage was handed over
  // rather than copied.
  const Box<int>* storage = src->GetShapes(kL1).Raw<Box<int>>().data();
  dst->CopyFromCell(std::move(*src));
  EXPECT_EQ(dst->GetShapes(kL1).Raw<Box<int>>().data(), storage);
  EXPECT_EQ(dst->GetShapes(kL1).Size(true), 2u);
  // The source keeps an empty entry, no instances, and no stale box.
  EXPECT_EQ(src->Layers(), std::vector<Layer>{kL1});
  EXPECT_EQ(src->GetShapes(kL1).Size(true), 0u);
  EXPECT_TRUE(src->GetInstances().empty());
  // The box was cached as (10,0)-(14,4) before the move, but the emptied source now reports zero.
  EXPECT_TRUE(src->GetBoundingBox(kL2).IsZero());
  EXPECT_EQ(child->GetParents().count(dst), 1u);
  EXPECT_EQ(child->GetParents().count(src), 0u);
  // CHILD's (0,0)-(4,4) placed at (10,0) gives (10,0)-(14,4), now under DST.
  EXPECT_EQ(dst->GetBoundingBox(kL2), B(10, 0, 14, 4));
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

TEST(CellCopy, CopyLeavesTheSourceAndRefusesAnInstanceOfADirectParent) {
  Layout layout;
  Cell* p = layout.GetOrCreateCell("P", true);
  Cell* dst = layout.GetOrCreateCell("DST", true);
  Cell* src = layout.GetOrCreateCell("SRC", true);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  // P contains DST and SRC contains P, so copying SRC's instances into DST would put DST's own
  // parent inside it.
  p->InsertInstance(At(dst, 0, 0));
  src->InsertInstance(At(p, 0, 0));
  src->InsertInstance(At(leaf, 3, 3));
  AddBox(*src, kL1, B(0, 0, 1, 1));
  AddBox(*leaf, kL1, B(0, 0, 1, 1));
  // Caches DST's kL1 box first, so the final check shows the copy invalidated it.
  dst->GetBoundingBox(kL1);
  LogCapture log;
  dst->CopyFromCell(*src);
  const std::string text = log.Take();
  EXPECT_NE(text.find("Cannot use the parent cell of the current cell as an instance!"),
            std::string::npos);
  // Only the LEAF instance is copied; the one of P is refused with the logged error.
  ASSERT_EQ(dst->GetInstances().size(), 1u);
  EXPECT_EQ(dst->GetInstances()[0].cell, leaf);
  EXPECT_EQ(src->GetInstances().size(), 2u);
  EXPECT_EQ(src->GetShapes(kL1).Size(true), 1u);
  // SRC's (0,0)-(1,1) plus LEAF's (0,0)-(1,1) placed at (3,3) gives (0,0)-(4,4).
  EXPECT_EQ(dst->GetBoundingBox(kL1), B(0, 0, 4, 4));
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

TEST(CellCopy, InternalTakeOverKeepsTheChildrensLinksToTheSource) {
  Layout layout;
  Cell* src = layout.GetOrCreateCell("SRC", true);
  Cell* dst = layout.GetOrCreateCell("DST", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  Cell* parent = layout.GetOrCreateCell("PARENT", true);
  src->InsertInstance(At(child, 0, 0));
  parent->InsertInstance(At(src, 0, 0));
  AddBox(*src, kL1, B(0, 0, 1, 1));
  // DST takes SRC's instances, shapes and parent set, and SRC is left with no parents.
  dst->MoveCellForInternalUse(*src);
  EXPECT_EQ(dst->GetInstances().size(), 1u);
  EXPECT_EQ(dst->GetParents().count(parent), 1u);
  EXPECT_TRUE(src->GetParents().empty());
  // The children still list SRC as parent, so the links are out of step until repaired below.
  EXPECT_EQ(child->GetParents().count(src), 1u);
  EXPECT_EQ(dst->GetShapes(kL1).Size(true), 1u);
  // Put the links back in order so the layout can be torn down.
  child->GetParentsForWrite().erase(src);
  child->GetParentsForWrite().insert(dst);
  parent->GetInstancesForWrite()[0].cell = dst;
}

// --- Descendants -------------------------------------------------------------------------

TEST(CellDescendants, EachDescendantOnceAndNothingForALeaf) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  // 1000 instances of the same child must still yield B once.
  for (int i = 0; i < 1000; ++i) a->InsertInstance(At(b, i, 0));
  b->InsertInstance(At(c, 0, 0));
  std::vector<Cell*> d = a->GetDescendantCells();
  // Sorting both sides makes the check independent of the order the query returns.
  std::sort(d.begin(), d.end());
  std::vector<Cell*> expected{b, c};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(d, expected);
  EXPECT_TRUE(c->GetDescendantCells().empty());
}

// Turns a query result into a set so order and duplicates do not matter in comparisons.
std::set<const Cell*> AsSet(const std::vector<Cell*>& v) {
  return std::set<const Cell*>(v.begin(), v.end());
}

TEST(CellDescendants, RegionQueryLevelsTouchingAndRotation) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  Cell* grand = layout.GetOrCreateCell("GRAND", true);
  AddBox(*child, kL1, B(0, 0, 10, 20));
  AddBox(*grand, kL1, B(0, 0, 1, 1));
  top->InsertInstance(With(child, Trans(0, 0, 1, 1)));  // child box -> (-20,0)-(0,10)
  child->InsertInstance(At(grand, 2, 2));
  // Level 0 returns nothing even though the region meets the placed child.
  EXPECT_TRUE(top->GetDescendantCells(B(-20, 0, -15, 5), 0).empty());
  // Level 1 reaches the direct children only.
  EXPECT_EQ(AsSet(top->GetDescendantCells(B(-20, 0, -15, 5), 1)), (std::set<const Cell*>{child}));
  // The placed child ends at x = 0, so a region from x = 5 misses it at every level.
  EXPECT_TRUE(top->GetDescendantCells(B(5, 0, 10, 5), 5).empty());
  // Touching the placed box's edge counts.
  EXPECT_EQ(AsSet(top->GetDescendantCells(B(0, 10, 3, 12), 1)), (std::set<const Cell*>{child}));
  // GRAND sits at (-3,2)-(-2,3) in TOP's coordinates.
  EXPECT_EQ(AsSet(top->GetDescendantCells(B(-3, 3, -3, 3), 2)),
            (std::set<const Cell*>{child, grand}));
  // This region meets CHILD's placed box but not GRAND's (-3,2)-(-2,3).
  EXPECT_EQ(AsSet(top->GetDescendantCells(B(-10, 5, -9, 6), 2)), (std::set<const Cell*>{child}));
}

// The region query as stated: every path and every copy examined, no memo.
void BruteRegion(const Cell& cell, const TransformationVariant& to_root, const Box<int>& region,
                 unsigned levels, std::set<const Cell*>& out) {
  for (const Instance& instance : cell.GetInstances()) {
    // An instance without placement places no copy, so it is skipped.
    if (instance.placement == nullptr) continue;
    // Each copy of an array placement is examined separately, so a child found through any copy is
    // recorded.
    for (unsigned long i = 0; i < instance.placement->Size(); ++i) {
      // Maps the child's coordinates all the way to the queried root.
      const TransformationVariant placed = Compose(to_root, instance.placement->Trans(i));
      const Box<int> child = instance.cell->GetBoundingBox();
      // A child whose box is a point is skipped together with everything below it.
      if (child.IsPoint()) continue;
      Box<int> in_root;
      std::visit([&](const auto& t) { in_root = child.Transformed(t); }, placed);
      if (!in_root.Meets(region)) continue;
      out.insert(instance.cell);
      // The level budget drops by one per step down, so levels = 1 records only direct children.
      if (levels > 1) BruteRegion(*instance.cell, placed, region, levels - 1, out);
    }
  }
}

TEST(CellDescendants, RegionQueryAgreesWithExhaustiveSearchOnRandomHierarchies) {
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Layout layout;
    std::vector<Cell*> cells;
    for (int i = 0; i < 7; ++i) {
      cells.push_back(layout.GetOrCreateCell("C" + std::to_string(i), true));
      // Each cell gets one box whose width and height are between 1 and 20.
      AddBox(*cells.back(), kL1, B(0, 0, 1 + rng() % 20, 1 + rng() % 20));
    }
    // Instances only from higher to lower index: acyclic by construction.
    for (int k = 0; k < 14; ++k) {
      // p runs from 1 to 6 and c from 0 to p - 1.
      const int p = 1 + rng() % 6, c = rng() % p;
      const int dx = static_cast<int>(rng() % 200) - 100, dy = static_cast<int>(rng() % 200) - 100;
      // Picks an offset-only placement, a transformed one or a 2 by 2 array, so each kind is mixed
      // in.
      switch (rng() % 3) {
        case 0:
          cells[p]->InsertInstance(At(cells[c], dx, dy));
          break;
        case 1:
          cells[p]->InsertInstance(With(cells[c], Trans(dx, dy, (rng() % 2) ? 1 : -1, rng() % 4)));
          break;
        default:
          cells[p]->InsertInstance(
              ArrayAt(cells[c], dx, dy, Array(2, 2, Point<int>(0, 37), Point<int>(41, 0))));
      }
    }
    for (int q = 0; q < 10; ++q) {
      const int x = static_cast<int>(rng() % 400) - 200, y = static_cast<int>(rng() % 400) - 200;
      const Box<int> region =
          B(x, y, x + static_cast<int>(rng() % 60), y + static_cast<int>(rng() % 60));
      const unsigned levels = 1 + rng() % 4;
      std::set<const Cell*> expected;
      // The brute force starts only when the top cell's own box meets the region, matching the
      // expected empty result otherwise.
      if (cells[6]->GetBoundingBox().Meets(region)) {
        // The default SimpleTransformation leaves root coordinates unchanged.
        BruteRegion(*cells[6], SimpleTransformation{}, region, levels, expected);
      }
      EXPECT_EQ(AsSet(cells[6]->GetDescendantCells(region, levels)), expected);
    }
  }
}

TEST(CellDescendants, SharedHierarchyOfManyPathsIsQueriedQuickly) {
  // 2^40 paths to the leaf; the memo makes the query linear in the cells.
  Layout layout;
  Cell* below = layout.GetOrCreateCell("L0", true);
  AddBox(*below, kL1, B(0, 0, 1, 1));
  for (int i = 1; i <= 40; ++i) {
    Cell* cell = layout.GetOrCreateCell("L" + std::to_string(i), true);
    // Each level places the one below twice, so the number of paths to L0 doubles per level.
    cell->InsertInstance(At(below, 0, 0));
    cell->InsertInstance(At(below, 1, 0));
    below = cell;
  }
  // L0 to L39 are each found once, although there are 2^40 paths.
  EXPECT_EQ(below->GetDescendantCells(B(-100, -100, 100, 100), 1000).size(), 40u);
  // The polygon count follows every path, so L0's one box counts 2^40 times.
  EXPECT_EQ(below->GetPolygonCount(kL1), uint64_t{1} << 40);
}

}  // namespace
}  // namespace zoru2::test

namespace zoru2::test {
namespace {

TEST(CellInstances, AnInstanceWithoutPlacementPlacesNothing) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  AddBox(*b, kL1, B(0, 0, 5, 5));
  Instance bare;
  bare.cell = b;
  // An Instance with only its cell set, so it has no placement.
  a->InsertInstance(std::move(bare));
  ASSERT_EQ(a->GetInstances().size(), 1u);
  // Even without a placement the child is recorded as having A as parent.
  EXPECT_EQ(b->GetParents().count(a), 1u);  // still linked
  // Without a placement the instance contributes no box, so A's box, layers and descendants stay
  // empty.
  EXPECT_TRUE(a->GetInstances()[0].GetBoundingBox().IsZero());
  EXPECT_TRUE(a->GetInstances()[0].GetBoundingBox(kL1).IsZero());
  EXPECT_TRUE(a->GetBoundingBox(kL1).IsZero());
  EXPECT_TRUE(a->LayersIncludeChildren().empty());
  EXPECT_TRUE(a->GetDescendantCells().empty());
  EXPECT_TRUE(a->GetDescendantCells(B(-10, -10, 10, 10), 3).empty());
  EXPECT_EQ(a->GetPolygonCount(kL1), 0u);
  // Transforming the cell leaves a null placement null.
  a->Transform(Trans(1, 2, 1, 1));
  EXPECT_EQ(a->GetInstances()[0].placement, nullptr);
  // Copying the cell keeps the placement null.
  Cell copy(*a);
  EXPECT_EQ(copy.GetInstances()[0].placement, nullptr);
}

}  // namespace
}  // namespace zoru2::test
