// Flattening: the single-threaded walk and the multi-threaded queue must give
// the same multiset of shapes on random hierarchies (arrays, mirrors,
// magnifications, repeated shapes, placements without copies); the edge cases
// of the placement kinds, saturation and texts; the delete flag and the top
// cell; a worker failing part-way ends the run without a hang and leaves the
// cell as it was.

#include "model/flatten.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>

#include "core/thread_pool.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::AddPath;
using test::AddPolygon;
using test::AddRepeatedBox;
using test::AddText;
using test::Array;
using test::ArrayAt;
using test::ArrayWith;
using test::At;
using test::B;
using test::kL1;
using test::kL2;
using test::kL3;
using test::Trans;
using test::With;

// The flattened cell's shapes as sorted lines (a multiset), repetitions kept
// as they are stored.
std::string Dump(const Cell& cell) {
  test::DumpOptions options;
  options.keep_empty_layers = false;
  return test::DumpCell(cell, options);
}

// A random hierarchy: cell Ck places only cells Cj with j > k, so it is
// acyclic; C0 is the top cell. The same seed builds the same layout.
void BuildRandom(Layout& layout, uint32_t seed, int cells) {
  // The generator depends only on the seed and every draw happens in a fixed order, so two calls
  // with the same seed build identical layouts. The same-thread and multi-thread runs below rely
  // on this to compare like with like.
  std::mt19937 rng(seed);
  // uniform_int_distribution includes both ends, so pick(0, 2) can return 0, 1 or 2, and pick(k +
  // 1, cells - 1) can return the last cell.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Cell*> c;
  for (int k = 0; k < cells; ++k)
    c.push_back(layout.GetOrCreateCell("C" + std::to_string(k), true));
  const Layer layers[] = {kL1, kL2, kL3};
  for (int k = cells - 1; k >= 0; --k) {
    Cell& cell = *c[k];
    const int shapes = pick(0, 4);
    for (int s = 0; s < shapes; ++s) {
      const Layer& layer = layers[pick(0, 2)];
      const int x = pick(-50, 50), y = pick(-50, 50);
      // Six shape kinds, one per value of pick(0, 5). The default branch covers value 5.
      switch (pick(0, 5)) {
        case 0:
          AddBox(cell, layer, B(x, y, x + pick(1, 20), y + pick(1, 20)));
          break;
        case 1:
          AddPolygon(cell, layer, {{x, y}, {x + 10, y}, {x + 4, y + 9}});
          break;
        case 2:
          AddPath(cell, layer, {{x, y}, {x + 30, y}, {x + 30, y + 12}}, 4);
          break;
        case 3:
          AddText(cell, layer, "t" + std::to_string(k), x, y);
          break;
        case 4:
          AddRepeatedBox(cell, layer, B(x, y, x + 3, y + 3),
                         Repetition(Array(pick(1, 3), pick(1, 3), {0, 11}, {7, 0})));
          break;
        default: {
          std::vector<Point<int>> pts = {{x, y}, {x + 6, y}, {x + 6, y + 6}, {x, y + 6}};
          // A 6 by 6 square, repeated with the horizontal offset list {0, 9, 30}, goes straight
          // into the layer's repeated-polygon vector.
          cell.GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
              Polygon<int>(pts.data(), 4), Repetition(HorizontalVectorInfo({0, 9, 30})));
          break;
        }
      }
    }
    // The last cell could only place cells with a higher index, and there are none, so it stays a
    // leaf.
    if (k == cells - 1) continue;
    // C0 always gets at least one instance, so the top cell has something to flatten. Every other
    // cell gets zero to two instances.
    const int instances = pick(0, 2) + (k == 0 ? 1 : 0);
    for (int i = 0; i < instances; ++i) {
      // The child index is drawn from k + 1 upward, which keeps the hierarchy acyclic, as the
      // comment above the function says.
      Cell* child = c[pick(k + 1, cells - 1)];
      const int dx = pick(-200, 200), dy = pick(-200, 200);
      // The magnifications include negative values as well as 2 and 0.5. The rotation is pick(0,
      // 3).
      const double mags[] = {1.0, -1.0, 2.0, 0.5, -2.0};
      // dx and dy are drawn before the switch, so the plain translations in cases 0 and 2 and the
      // full transformation t all share the same offset.
      const Transformation t = Trans(dx, dy, mags[pick(0, 4)], static_cast<uint8_t>(pick(0, 3)));
      switch (pick(0, 5)) {
        case 0:
          cell.InsertInstance(At(child, dx, dy));
          break;
        case 1:
          cell.InsertInstance(With(child, t));
          break;
        case 2:
          cell.InsertInstance(
              ArrayAt(child, dx, dy, Array(pick(1, 3), pick(1, 3), {0, 70}, {60, 0})));
          break;
        case 3:
          cell.InsertInstance(ArrayWith(child, t, Array(pick(1, 2), pick(1, 3), {0, 90}, {80, 0})));
          break;
        case 4:  // an empty repetition: no copies
          cell.InsertInstance(ArrayAt(child, dx, dy, Array(0, 3, {0, 1}, {1, 0})));
          break;
        default: {  // a null placement: kind 0
          // A default-constructed Instance with only its cell set: its placement keeps its default
          // kind.
          Instance none;
          none.cell = child;
          cell.InsertInstance(std::move(none));
          break;
        }
      }
    }
  }
  layout.SetTopCell("C0");
}

// Asks the flatten planner how many shape occurrences the cell would expand to. The test uses this
// to skip seeds whose flattened result would be too large to compare quickly.
size_t Occurrences(const Cell& cell) {
  FlattenShapeCounts counts;
  size_t leaves = 0, occurrences = 0;
  FlattenTaskInfo::GetFlattenedShapeSize(cell, 1, counts, leaves, occurrences);
  return occurrences;
}

TEST(FlattenTest, SingleAndMultiThreadedGiveTheSameShapes) {
  int checked = 0;
  for (uint32_t seed = 1; checked < 40 && seed < 400; ++seed) {
    Layout single;
    BuildRandom(single, seed, 7);
    if (Occurrences(*single.TopCell()) > 3000) continue;
    ++checked;
    std::map<Layer, size_t> area_counts;
    // Taken before flattening. Afterwards the top cell's own count on each layer, as given by
    // Size(false), must equal this per-layer polygon count.
    for (const Layer& l : {kL1, kL2, kL3}) area_counts[l] = single.TopCell()->GetPolygonCount(l);

    // One thread selects the single-threaded walk. Its dump becomes the reference for the 2- and
    // 5-thread runs.
    single.SetGeometryOperationOption(1, 500000);
    ASSERT_EQ(single.FlattenTopCell(), kSuccess);
    const std::string expected = Dump(*single.TopCell());
    EXPECT_TRUE(single.TopCell()->GetInstances().empty());
    for (const Layer& l : {kL1, kL2, kL3})
      EXPECT_EQ(single.TopCell()->GetShapes(l).Size(false), area_counts[l]) << "seed " << seed;

    for (uint32_t threads : {2u, 5u}) {
      Layout multi;
      // Flattening changes a layout, so each thread count gets a fresh layout rebuilt from the
      // same seed.
      BuildRandom(multi, seed, 7);
      multi.SetGeometryOperationOption(threads, 500000);
      ASSERT_EQ(multi.FlattenTopCell(), kSuccess);
      EXPECT_TRUE(test::DumpsEqual(expected, Dump(*multi.TopCell())))
          << "seed " << seed << " threads " << threads;
    }
  }
  EXPECT_GE(checked, 20);
}

// One run directly on a pool, many times, to shake out ordering faults in
// the queue: deep enough to overflow the ring into local processing.
TEST(FlattenTest, QueueUnderLoadMatchesTheWalk) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* mid = layout.GetOrCreateCell("MID", true);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  AddBox(*leaf, kL1, B(0, 0, 2, 2));
  AddPolygon(*leaf, kL2, {{0, 0}, {5, 0}, {0, 5}});
  mid->InsertInstance(ArrayAt(leaf, 0, 0, Array(20, 20, {0, 10}, {10, 0})));
  AddBox(*mid, kL1, B(-5, -5, -1, -1));
  // The placement has magnification -1 and rotation 1, and the array gives 6 × 5 = 30 copies of
  // MID.
  top->InsertInstance(ArrayWith(mid, Trans(3, 4, -1, 1), Array(6, 5, {0, 1000}, {1000, 0})));
  AddBox(*top, kL1, B(7, 7, 8, 8));

  // The reference is flattened in place through the recursive FlattenInto with an identity
  // transformation. Both paths then have their instances cleared, so only shapes are compared.
  Cell reference(*top);
  FlattenInto(reference, reference, SimpleTransformation());
  reference.GetInstancesForWrite().clear();
  const std::string expected = Dump(reference);
  for (int round = 0; round < 5; ++round) {
    Cell copy(*top);
    // A fresh four-thread pool for each round, so no queue state carries over from one round to
    // the next.
    ThreadPool pool(4);
    FlattenTaskInfo::MultiThreadFlattenCell(copy, pool);
    copy.GetInstancesForWrite().clear();
    ASSERT_TRUE(test::DumpsEqual(expected, Dump(copy))) << "round " << round;
    // MID holds 20 × 20 = 400 LEAF boxes plus its own box, 401 in all. TOP places MID 30 times and
    // adds one box of its own: 1 + 30 × 401 = 12031.
    EXPECT_EQ(copy.GetShapes(kL1).Raw<Box<int>>().size(), 1u + 30 * 401);
  }
}

// build receives the layout and its already created TOP cell and fills in the case's hierarchy.
struct EdgeCase {
  const char* name;
  std::function<void(Layout&, Cell& top)> build;
  std::string expected_top;  // dump of the flattened top cell
};

TEST(FlattenTest, EdgeCases) {
  const EdgeCase cases[] = {
      {"no_instances_keeps_shapes", [](Layout&, Cell& top) { AddBox(top, kL1, B(0, 0, 1, 1)); },
       "cell TOP\n  layer 1/0\n    box (0,0;1,1)\n"},
      {"array_3x3_gives_nine_boxes",
       [](Layout& l, Cell& top) {
         Cell* c = l.GetOrCreateCell("C", true);
         AddBox(*c, kL1, B(0, 0, 1, 1));
         // The a vector (0,10) steps y through 0, 10 and 20. The b vector (20,0) steps x from the
         // origin 100 through 100, 120 and 140, giving the nine boxes below.
         top.InsertInstance(ArrayAt(c, 100, 0, Array(3, 3, {0, 10}, {20, 0})));
       },
       "cell TOP\n  layer 1/0\n"
       "    box (100,0;101,1)\n    box (100,10;101,11)\n    box (100,20;101,21)\n"
       "    box (120,0;121,1)\n    box (120,10;121,11)\n    box (120,20;121,21)\n"
       "    box (140,0;141,1)\n    box (140,10;141,11)\n    box (140,20;141,21)\n"},
      {"repeated_box_under_translation_stays_repeated",
       [](Layout& l, Cell& top) {
         Cell* c = l.GetOrCreateCell("C", true);
         // Two copies at x 0 and x 5. A pure translation by (10,20) must keep them as one repeated
         // box with the same array.
         AddRepeatedBox(*c, kL1, B(0, 0, 1, 1), Repetition(Array(1, 2, {0, 0}, {5, 0})));
         top.InsertInstance(At(c, 10, 20));
       },
       "cell TOP\n  layer 1/0\n    repeated_box (10,20;11,21) array na=1 nb=2 a=(0,0) b=(5,0)\n"},
      {"empty_repetition_and_null_placement_give_nothing",
       [](Layout& l, Cell& top) {
         Cell* c = l.GetOrCreateCell("C", true);
         AddBox(*c, kL1, B(0, 0, 1, 1));
         AddBox(top, kL2, B(0, 0, 2, 2));
         // An array with zero copies and a placement of kind 0 both contribute nothing, so only
         // TOP's own layer-2 box remains.
         top.InsertInstance(ArrayAt(c, 0, 0, Array(0, 0, {0, 0}, {0, 0})));
         Instance none;
         none.cell = c;
         top.InsertInstance(std::move(none));
       },
       "cell TOP\n  layer 2/0\n    box (0,0;2,2)\n"},
      {"text_under_rotation_moves_its_anchor_only",
       [](Layout& l, Cell& top) {
         Cell* c = l.GetOrCreateCell("C", true);
         AddText(*c, kL1, "a", 10, 0);
         // The anchor (10,0) ends up at (0,10), while the text itself keeps m=1 r=0.
         top.InsertInstance(With(c, Trans(0, 0, -1, 1)));
       },
       "cell TOP\n  layer 1/0\n    text \"a\" (0,10) m=1 r=0 font=-1 align=(-1,-1)\n"},
      {"translation_saturates",
       [](Layout& l, Cell& top) {
         Cell* c = l.GetOrCreateCell("C", true);
         AddBox(*c, kL1, B(0, 0, 10, 10));
         Cell* m = l.GetOrCreateCell("M", true);
         m->InsertInstance(At(c, 2147483000, 0));
         // 2147483000 + 2000 = 2147485000, which is above INT_MAX (2147483647). Both x edges of
         // the box clamp to 2147483647, leaving a box of zero width.
         top.InsertInstance(At(m, 2000, 0));
       },
       "cell TOP\n  layer 1/0\n    box (2147483647,0;2147483647,10)\n"},
      {"child_without_copies_below_is_still_copied",
       [](Layout& l, Cell& top) {
         // M places L only through an empty repetition: M's own shapes must
         // still reach the top cell in both forms.
         Cell* leaf = l.GetOrCreateCell("L", true);
         AddBox(*leaf, kL1, B(0, 0, 1, 1));
         Cell* m = l.GetOrCreateCell("M", true);
         AddBox(*m, kL2, B(0, 0, 3, 3));
         m->InsertInstance(ArrayAt(leaf, 0, 0, Array(0, 1, {0, 0}, {0, 0})));
         // Array(0, 1) gives no copies of L. M is placed at x 0 and x 10, so its own box appears
         // twice.
         top.InsertInstance(ArrayAt(m, 0, 0, Array(1, 2, {0, 0}, {10, 0})));
       },
       "cell TOP\n  layer 2/0\n    box (0,0;3,3)\n    box (10,0;13,3)\n"},
  };
  for (const EdgeCase& c : cases) {
    // Each case runs once with one thread and once with three, and must give the same dump both
    // times.
    for (uint32_t threads : {1u, 3u}) {
      Layout layout;
      Cell* top = layout.GetOrCreateCell("TOP", true);
      c.build(layout, *top);
      layout.SetTopCell("TOP");
      layout.SetGeometryOperationOption(threads, 500000);
      ASSERT_EQ(layout.FlattenTopCell(), kSuccess) << c.name;
      EXPECT_TRUE(test::DumpsEqual(c.expected_top, Dump(*top))) << c.name << " threads " << threads;
      EXPECT_TRUE(top->GetInstances().empty()) << c.name;
      // After flattening and any cell removal, each cell's parent set must still match the
      // instances that refer to it.
      EXPECT_TRUE(test::ParentSetsConsistent(layout)) << c.name;
    }
  }
}

TEST(FlattenTest, StatusWithoutCellOrTopCell) {
  Layout layout;
  // An empty layout has no top cell. Flattening an unknown name fails rather than creating the
  // cell.
  EXPECT_EQ(layout.FlattenTopCell(), kNoTopCell);
  EXPECT_EQ(layout.FlattenCell("NOPE", true), kFailure);
}

// TOP places A and B; A places B and D; E places D. Flattening TOP with the
// delete flag removes A (only TOP placed it) and B (placed by TOP and A
// only), keeps D (E still places it). Without the flag all stay.
TEST(FlattenTest, DeleteFlagRemovesChildrenLeftWithoutParents) {
  // The same expected dump is checked with and without deletion, so the shapes are copied out
  // before any child cell is removed.
  for (bool remove : {false, true}) {
    for (uint32_t threads : {1u, 4u}) {
      Layout layout;
      Cell* top = layout.GetOrCreateCell("TOP", true);
      Cell* a = layout.GetOrCreateCell("A", true);
      Cell* b = layout.GetOrCreateCell("B", true);
      Cell* d = layout.GetOrCreateCell("D", true);
      Cell* e = layout.GetOrCreateCell("E", true);
      AddBox(*b, kL1, B(0, 0, 1, 1));
      AddBox(*d, kL2, B(0, 0, 2, 2));
      a->InsertInstance(At(b, 5, 0));
      a->InsertInstance(At(d, 0, 5));
      e->InsertInstance(At(d, 0, 0));
      top->InsertInstance(At(a, 100, 0));
      top->InsertInstance(At(b, 200, 0));
      layout.SetTopCell("TOP");
      layout.SetGeometryOperationOption(threads, 500000);
      ASSERT_EQ(layout.FlattenCell("TOP", remove), kSuccess);
      // GetOrCreateCell with false only looks the cell up, so a null result means the cell was
      // deleted.
      EXPECT_EQ(layout.GetOrCreateCell("A", false) == nullptr, remove);
      EXPECT_EQ(layout.GetOrCreateCell("B", false) == nullptr, remove);
      EXPECT_NE(layout.GetOrCreateCell("D", false), nullptr);
      EXPECT_NE(layout.GetOrCreateCell("E", false), nullptr);
      EXPECT_EQ(layout.TopCell(), top);
      EXPECT_TRUE(test::ParentSetsConsistent(layout));
      EXPECT_TRUE(
          test::DumpsEqual("cell TOP\n  layer 1/0\n    box (105,0;106,1)\n    box (200,0;201,1)\n"
                           "  layer 2/0\n    box (100,5;102,7)\n",
                           Dump(*top)));
    }
  }
}

// The top cell named by SetTopCell is a child of the flattened cell: it is
// kept, so the layout never refers to a deleted top cell.
TEST(FlattenTest, DeleteFlagKeepsTheTopCell) {
  Layout layout;
  Cell* f = layout.GetOrCreateCell("F", true);
  Cell* t = layout.GetOrCreateCell("T", true);
  Cell* x = layout.GetOrCreateCell("X", true);
  AddBox(*t, kL1, B(0, 0, 1, 1));
  f->InsertInstance(At(t, 0, 0));
  f->InsertInstance(At(x, 0, 0));
  ASSERT_EQ(layout.SetTopCell("T"), kSuccess);
  // F places both T and X. With the delete flag X is removed, but T survives because it is the
  // layout's top cell.
  ASSERT_EQ(layout.FlattenCell("F", true), kSuccess);
  EXPECT_EQ(layout.TopCell(), t);
  EXPECT_EQ(layout.GetOrCreateCell("T", false), t);
  EXPECT_EQ(layout.GetOrCreateCell("X", false), nullptr);
}

TEST(FlattenTest, CurrentBoxesStayValid) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  AddBox(*c, kL1, B(0, 0, 10, 10));
  top->InsertInstance(ArrayWith(c, Trans(0, 0, 1, 1), Array(2, 2, {0, 100}, {100, 0})));
  layout.SetTopCell("TOP");
  // Computed before flattening. Flattening replaces the rotated array with boxes covering the same
  // area, so the box must not change.
  const Box<int> before = top->GetOrCalculateBoundingBox(kL1);
  ASSERT_EQ(layout.FlattenTopCell(), kSuccess);
  const auto& caches = top->GetCacheMap();
  ASSERT_EQ(caches.count(kL1), 1u);
  // After flattening, the cached bounding box must be marked current while the spatial index is
  // marked stale.
  EXPECT_EQ(caches.at(kL1).dirty & kBoundingBoxDirty, 0);
  EXPECT_NE(caches.at(kL1).dirty & kSpatialIndexDirty, 0);
  EXPECT_EQ(top->GetOrCalculateBoundingBox(kL1), before);
  // A brute-force recomputation over the shapes has to agree with the cached value.
  EXPECT_EQ(test::BruteBoxes(kL1).Of(*top), before);
  EXPECT_EQ(top->GetShapes(kL1).BoundingBox(), before);
}

// A task that throws part-way through: the run must end (no hang), the
// exception must reach the caller and the cell must be as it was.
TEST(FlattenTest, FailingWorkerEndsTheRunAndRestoresTheCell) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* mid = layout.GetOrCreateCell("MID", true);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  Cell* bad = layout.GetOrCreateCell("BAD", true);
  AddBox(*leaf, kL1, B(0, 0, 1, 1));
  AddPolygon(*leaf, kL2, {{0, 0}, {4, 0}, {0, 4}});
  AddBox(*top, kL1, B(-9, -9, -8, -8));
  mid->InsertInstance(ArrayAt(leaf, 0, 0, Array(10, 10, {0, 3}, {3, 0})));
  top->InsertInstance(ArrayAt(mid, 0, 0, Array(8, 8, {0, 50}, {50, 0})));
  top->InsertInstance(ArrayAt(bad, 0, 0, Array(1, 3, {0, 0}, {9, 0})));
  const std::string before = Dump(*top);
  // With 0, the BAD task throws. With the other values, the call to the LEAF probe numbered
  // fail_after throws bad_alloc. The hierarchy has 8 × 8 × 10 × 10 = 6400 LEAF copies.
  for (int fail_after : {0, 1, 50, 3000, 6000}) {
    std::atomic<int> seen{0};
    FlattenTaskInfo::TaskProbe probe = [&](const Cell& cell) {
      if (fail_after == 0 && &cell == bad) throw std::runtime_error("boom");
      // fetch_add returns the value before the increment. The throw therefore happens on call
      // number fail_after + 1, and only once, since later calls see larger values.
      if (&cell == leaf && seen.fetch_add(1) == fail_after) throw std::bad_alloc();
    };
    ThreadPool pool(4);
    bool threw = false;
    try {
      FlattenTaskInfo::MultiThreadFlattenCell(*top, pool, probe);
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_TRUE(threw) << fail_after;
    EXPECT_TRUE(test::DumpsEqual(before, Dump(*top))) << fail_after;
    // TOP's own box must be the only layer-1 box left: no partly flattened shapes may remain after
    // the failure.
    EXPECT_EQ(top->GetShapes(kL1).Raw<Box<int>>().size(), 1u);
  }
}

}  // namespace
}  // namespace zoru2
