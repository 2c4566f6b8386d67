// Layer operations of a Layout through the boolean engine: every status,
// where results land (append, cell only, whole layout, layer table), units,
// thread counts and failures inside the engine.

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boolean/boolean_operator.h"
#include "core/thread_pool.h"
#include "model/layer_operation.h"
#include "model/layout.h"
#include "tests/boolean/region_oracle.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2::test {
namespace {

// An output layer that the fixture never creates or fills, so any entry on it comes from the call
// under test.
const Layer kOut{100, 0};

// Area of the region built from the cell's own shapes on the layer; child cells do not count, so a
// result that is not written into this cell reads as 0.
double LayerArea(const Cell& cell, const Layer& layer) {
  return Area(RegionOf(cell.GetShapes(layer)));
}

// Tells "no entry" from "an entry with no shapes"; the two-layout boolean leaves the second, the
// one-layout calls the first.
bool CellHas(const Cell& cell, const Layer& layer) { return cell.GetShapeMap().count(layer) != 0; }

// TOP holds a box on L1 and places CHILD, which holds a box on L2 and a text
// on L3 (a layer without area).
struct Fixture {
  Layout layout;
  Cell* top;
  Cell* child;
  // The defaults, one thread and block size 500000, are far larger than the 150-unit extent of the
  // fixture's geometry.
  explicit Fixture(uint32_t threads = 1, uint32_t block = 500000) {
    layout.SetDatabaseUnit(0.001);
    layout.SetGeometryOperationOption(threads, block);
    top = layout.GetOrCreateCell("TOP", true);
    child = layout.GetOrCreateCell("CHILD", true);
    AddBox(*top, kL1, B(0, 0, 100, 100));
    AddBox(*child, kL2, B(0, 0, 100, 100));
    AddText(*child, kL3, "t", 1, 1);
    // Placing CHILD at (50,50) puts its L2 box at (50,50)-(150,150) in TOP coordinates,
    // overlapping the L1 box by 50 x 50.
    top->InsertInstance(At(child, 50, 50));
    layout.SetTopCell("TOP");
    // Puts exactly three entries in the layer table; the status test checks this count is
    // unchanged after each refused call.
    for (const Layer& l : {kL1, kL2, kL3}) layout.CreateLayer(l);
  }
};

struct StatusCase {
  const char* name;
  std::function<ErrorCode(Fixture&)> call;
  ErrorCode expected;
  // When set, the fixture's top cell is reset before the call.
  bool without_top = false;
};

// Each case runs on a fresh fixture. A case passes only if the status matches and the layout dump
// is unchanged.
TEST(LayoutOps, EveryStatusOfTheArgumentChecks) {
  const Layer kMissing{77, 7};
  const std::vector<StatusCase> cases = {
      {"DoBoolean without top cell",
       [](Fixture& f) {
         return f.layout.DoBoolean(kBooleanUnion, {kL1, kL2}, kOut);
       },
       kNoTopCell, true},
      {"DoBooleanCell unknown cell",
       [](Fixture& f) {
         return f.layout.DoBooleanCell("NOPE", kBooleanUnion, {kL1, kL2}, kOut);
       },
       kFailure},
      {"static DoBoolean null layout",
       [](Fixture& f) {
         std::pair<Layout*, Layer> out(nullptr, kOut);
         // A null output layout is refused with kFailure before anything is read.
         return Layout::DoBoolean(kBooleanUnion, {&f.layout, kL1}, {&f.layout, kL2}, out);
       },
       kFailure},
      {"static DoBoolean output layout without top cell",
       [](Fixture& f) {
         Layout empty;
         std::pair<Layout*, Layer> out(&empty, kOut);
         return Layout::DoBoolean(kBooleanUnion, {&f.layout, kL1}, {&f.layout, kL2}, out);
       },
       kNoTopCell},
      {"static DoBoolean operand not in the hierarchy",
       [&](Fixture& f) {
         std::pair<Layout*, Layer> out(&f.layout, kOut);
         // 77/7 is held by no cell, so the operand lookup fails.
         return Layout::DoBoolean(kBooleanUnion, {&f.layout, kL1}, {&f.layout, kMissing}, out);
       },
       kLayerNotFound},
      {"static DoBoolean output already there",
       [](Fixture& f) {
         std::pair<Layout*, Layer> out(&f.layout, kL2);
         // The static form refuses an output layer that already exists (L2 is held by CHILD); the
         // member form instead appends to an output that is an input.
         return Layout::DoBoolean(kBooleanUnion, {&f.layout, kL1}, {&f.layout, kL2}, out);
       },
       kLayerAlreadyExists},
      {"DoResize without top cell", [](Fixture& f) { return f.layout.DoResize(kL1, kOut, 0); },
       kNoTopCell, true},
      {"DoResize input missing", [&](Fixture& f) { return f.layout.DoResize(kMissing, kOut, 0); },
       kLayerNotFound},
      {"DoResize output in the top cell", [](Fixture& f) { return f.layout.DoResize(kL2, kL1, 0); },
       kInvalidArgument},
      {"DoResize by a refused size",
       [](Fixture& f) { return f.layout.DoResize(kL1, kOut, 1 << 30); }, kFailure},
      {"LayerBinning without top cell", [](Fixture& f) { return f.layout.LayerBinning(kL1, kOut); },
       kNoTopCell, true},
      {"LayerBinning input missing",
       [&](Fixture& f) { return f.layout.LayerBinning(kMissing, kOut); }, kLayerNotFound},
      {"Compare repeated layer",
       [](Fixture& f) {
         Layout result;
         return f.layout.Compare(nullptr, {kL1, kL1}, {kL1, kL2}, result);
       },
       kInvalidArgument},
      {"Compare lists of different length",
       [](Fixture& f) {
         Layout result;
         return f.layout.Compare(nullptr, {kL1}, {kL1, kL2}, result);
       },
       kInvalidArgument},
      {"Compare without top cell",
       [](Fixture& f) {
         Layout result;
         return f.layout.Compare(nullptr, {kL1}, {kL1}, result);
       },
       kNoTopCell, true},
      {"Compare other without top cell",
       [](Fixture& f) {
         Layout other, result;
         return f.layout.Compare(&other, {kL1}, {kL1}, result);
       },
       kNoTopCell},
      {"Compare layer missing",
       [&](Fixture& f) {
         Layout result;
         const ErrorCode code = f.layout.Compare(nullptr, {kL1, kL2}, {kL1, kMissing}, result);
         // The result cell, unit and top cell are set before the layer check.
         EXPECT_NE(result.TopCell(), nullptr);
         EXPECT_EQ(result.GetDatabaseUnit(), 0.001);
         return code;
       },
       kLayerNotFound},
  };
  for (const StatusCase& c : cases) {
    Fixture f;
    // Only the no-top-cell cases drop the top; all others keep it.
    if (c.without_top) f.layout.ResetTopCell(nullptr);
    const std::string before = DumpLayout(f.layout);
    EXPECT_EQ(c.call(f), c.expected) << c.name;
    // A refused call changes nothing (the layer table included).
    EXPECT_TRUE(DumpsEqual(before, DumpLayout(f.layout))) << c.name;
    EXPECT_EQ(f.layout.GetLayerTable().size(), 3u) << c.name;
  }
}

TEST(LayoutOps, BooleanResultsOfTwoLayersThroughTheHierarchy) {
  // L1 (0,0)-(100,100) in TOP, L2 (50,50)-(150,150) through CHILD.
  const struct {
    BooleanType type;
    double area;
  } cases[] = {{kBooleanUnion, 17500},
               {kBooleanIntersection, 2500},
               {kBooleanDifference, 7500},
               {kBooleanXor, 15000}};
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_EQ(f.layout.DoBoolean(c.type, {kL1, kL2}, kOut), kSuccess) << int(c.type);
    EXPECT_EQ(LayerArea(*f.top, kOut), c.area) << int(c.type);
    // The hierarchical result is flattened into the top cell only. The output still gets a layer
    // table entry, which HasLayer with false reports.
    EXPECT_FALSE(CellHas(*f.child, kOut));
    EXPECT_TRUE(f.layout.HasLayer(kOut, false));
  }
}

TEST(LayoutOps, DoBooleanCellWritesIntoThatCellOnly) {
  Fixture f;
  // The new box ends at x = 0, where the L2 box begins, so their union is one 200 x 100 box of
  // area 20000.
  AddBox(*f.child, kL1, B(-100, 0, 0, 100));  // meets the child's L2 box
  ASSERT_EQ(f.layout.DoBooleanCell("CHILD", kBooleanUnion, {kL1, kL2}, kOut), kSuccess);
  EXPECT_EQ(LayerArea(*f.child, kOut), 20000);
  EXPECT_EQ(f.child->GetShapes(kOut).Size(false), 1u);  // one merged box
  EXPECT_FALSE(CellHas(*f.top, kOut));
  // The top cell sees the new layer through the child.
  EXPECT_EQ(f.top->GetBoundingBox(kOut), B(-50, 50, 150, 150));
}

TEST(LayoutOps, FewerThanTwoInputsChangeNothing) {
  for (const std::vector<Layer>& inputs : {std::vector<Layer>{}, std::vector<Layer>{kL1}}) {
    Fixture f;
    // With fewer than two inputs the call reports success but writes nothing, not even a layer
    // table entry.
    EXPECT_EQ(f.layout.DoBoolean(kBooleanUnion, inputs, kOut), kSuccess);
    EXPECT_FALSE(CellHas(*f.top, kOut));
    EXPECT_FALSE(f.layout.HasLayer(kOut, false));
  }
}

TEST(LayoutOps, UnionOfARepeatedListEqualsTheListWithoutRepeats) {
  Fixture a, b;
  // L3 of the fixture holds only a text, so this 100 x 10 box is its only area: 17500 + 1000 =
  // 18500 in both runs.
  AddBox(*a.top, kL3, B(200, 0, 300, 10));
  AddBox(*b.top, kL3, B(200, 0, 300, 10));
  ASSERT_EQ(a.layout.DoBoolean(kBooleanUnion, {kL2, kL1, kL3, kL1}, kOut), kSuccess);
  ASSERT_EQ(b.layout.DoBoolean(kBooleanUnion, {kL1, kL2, kL3}, kOut), kSuccess);
  EXPECT_TRUE(DumpsEqual(DumpCell(*b.top), DumpCell(*a.top)));
  EXPECT_EQ(LayerArea(*a.top, kOut), 18500);
}

TEST(LayoutOps, MultiLayerFoldGoesFromTheLeft) {
  Fixture f;
  AddBox(*f.top, kL3, B(0, 0, 60, 60));
  // (L1 - L2) - L3: the L-shape of L1 minus the square of L3.
  ASSERT_EQ(f.layout.DoBoolean(kBooleanDifference, {kL1, kL2, kL3}, kOut), kSuccess);
  // The square takes 3600 - 100 of the L (its corner (50,50)-(60,60) is gone).
  EXPECT_EQ(LayerArea(*f.top, kOut), 7500 - 3500);
}

TEST(LayoutOps, OutputThatIsAnInputIsAppendedAfterItsShapes) {
  Fixture f;
  // The intersection (50,50)-(100,100) is added after L1's existing box, so the top's L1 list
  // grows to two boxes and its bounding box stays the same.
  ASSERT_EQ(f.layout.DoBoolean(kBooleanIntersection, {kL1, kL2}, kL1), kSuccess);
  const Shapes& l1 = f.top->GetShapes(kL1);
  ASSERT_EQ(l1.Raw<Box<int>>().size(), 2u);
  EXPECT_EQ(l1.Raw<Box<int>>()[0], B(0, 0, 100, 100));
  EXPECT_EQ(l1.Raw<Box<int>>()[1], B(50, 50, 100, 100));
  EXPECT_EQ(f.top->GetBoundingBox(kL1), B(0, 0, 100, 100));
}

TEST(LayoutOps, EmptyResultLeavesNoLayerInTheCellButOneInTheTable) {
  Fixture f;
  // This box lies far from L1, so the intersection is empty.
  AddBox(*f.top, kL3, B(1000, 1000, 1010, 1010));
  ASSERT_EQ(f.layout.DoBoolean(kBooleanIntersection, {kL1, kL3}, kOut), kSuccess);
  EXPECT_FALSE(CellHas(*f.top, kOut));
  EXPECT_TRUE(f.layout.HasLayer(kOut, false));
  // The table entry stays, but with true HasLayer finds no shapes of the layer.
  EXPECT_FALSE(f.layout.HasLayer(kOut, true));
}

TEST(LayoutOps, TwoLayoutBooleanKeepsAnEmptyOutputAndTheTable) {
  Fixture a, b, out;
  AddBox(*b.top, kL3, B(1000, 1000, 1010, 1010));
  std::pair<Layout*, Layer> target(&out.layout, kOut);
  // Unlike the member form, the static form leaves an empty entry for the output in the output's
  // top cell and adds no layer table entry.
  ASSERT_EQ(Layout::DoBoolean(kBooleanIntersection, {&a.layout, kL1}, {&b.layout, kL3}, target),
            kSuccess);
  ASSERT_TRUE(CellHas(*out.top, kOut));
  EXPECT_EQ(out.top->GetShapes(kOut).Size(true), 0u);
  EXPECT_FALSE(out.layout.HasLayer(kOut, false));
  // A non-empty one between two layouts, into a third.
  std::pair<Layout*, Layer> second(&out.layout, Layer{5, 5});
  ASSERT_EQ(Layout::DoBoolean(kBooleanUnion, {&a.layout, kL1}, {&b.layout, kL2}, second), kSuccess);
  EXPECT_EQ(LayerArea(*out.top, Layer{5, 5}), 17500);
}

TEST(LayoutOps, ResizeByZeroBinsAndAnEmptyResultKeepsWhatOtherCellsHold) {
  Fixture f;
  // The added box is on L2, not on the input L1, so the result is L1's box alone: 10000.
  AddBox(*f.top, kL2, B(100, 0, 200, 100));  // touches the L1 box
  ASSERT_EQ(f.layout.DoResize(kL1, kOut, 0), kSuccess);
  EXPECT_EQ(LayerArea(*f.top, kOut), 10000);

  // Only texts on the input: the result is empty. The call takes back only
  // the top cell's entry it made: the child's shapes on the output layer
  // and the layer's name stay.
  Fixture g;
  const Layer kChildOut{9, 9};
  AddBox(*g.child, kChildOut, B(0, 0, 5, 5));
  g.layout.SetLayerName(kChildOut, "named");
  ASSERT_EQ(g.layout.DoResize(kL3, kChildOut, 0), kSuccess);
  EXPECT_FALSE(CellHas(*g.top, kChildOut));
  EXPECT_TRUE(CellHas(*g.child, kChildOut));
  EXPECT_EQ(LayerArea(*g.child, kChildOut), 25);
  EXPECT_TRUE(g.layout.HasLayer(kChildOut, false));
  EXPECT_EQ(g.layout.GetLayerName(kChildOut), "named");
}

TEST(LayoutOps, BinningWritesOnlyTheTopCell) {
  Fixture f;
  AddBox(*f.top, kL2, B(-10, -10, 0, 0));
  AddBox(*f.top, kOut, B(-500, -500, -400, -400));
  // The top's own L2 box (area 100) and the child's L2 box (area 10000, placed at (50,50)) are
  // disjoint: 10100.
  ASSERT_EQ(f.layout.LayerBinning(kL2, kOut), kSuccess);
  // The old output of the top cell is replaced, not added to.
  EXPECT_EQ(LayerArea(*f.top, kOut), 10100);
  EXPECT_EQ(f.top->GetBoundingBox(kOut), B(-10, -10, 150, 150));
  // The child keeps its single L2 box; binning flattens into the top without touching other cells.
  EXPECT_EQ(f.child->GetShapes(kL2).Size(true), 1u);
  EXPECT_TRUE(f.layout.HasLayer(kOut, false));
}

TEST(LayoutOps, BinningALayerOntoItselfThatOnlyChildrenHold) {
  Fixture f;
  // The two child boxes cover (0,0)-(150,100), 15000 units, which binning flattens into the top's
  // L2 while the child stays as it was.
  AddBox(*f.child, kL2, B(50, 0, 150, 100));  // overlaps the child's first box
  const std::string child_before = DumpCell(*f.child);
  ASSERT_EQ(f.layout.LayerBinning(kL2, kL2), kSuccess);
  EXPECT_EQ(LayerArea(*f.top, kL2), 15000);
  EXPECT_TRUE(DumpsEqual(child_before, DumpCell(*f.child)));
  // No scratch layer is left anywhere.
  for (const Layer& l : f.top->LayersIncludeChildren()) EXPECT_NE(l.layer, 4294967295u);

  // The top cell's own shapes of the layer are replaced by the union.
  Fixture g;
  AddBox(*g.top, kL1, B(50, 0, 200, 10));
  ASSERT_EQ(g.layout.LayerBinning(kL1, kL1), kSuccess);
  EXPECT_EQ(LayerArea(*g.top, kL1), 10000 + 1000);
}

TEST(LayoutOps, BinningWithAnEmptyResultErasesTheOutput) {
  Fixture f;
  AddBox(*f.top, kOut, B(0, 0, 1, 1));
  // L3 holds only a text, so the result is empty and the top's entry on the output, with its old
  // box, is removed; the table entry stays.
  ASSERT_EQ(f.layout.LayerBinning(kL3, kOut), kSuccess);
  EXPECT_FALSE(CellHas(*f.top, kOut));
  EXPECT_TRUE(f.layout.HasLayer(kOut, false));
}

TEST(LayoutOps, CompareWithItselfAndWithADifferentLayout) {
  Fixture f;
  Layout result;
  // Equal layers give kSuccess. The result top cell is named after this layout's top and gets an
  // empty entry per compared layer, with no layer table entries.
  ASSERT_EQ(f.layout.Compare(nullptr, {kL1, kL2}, {kL1, kL2}, result), kSuccess);
  ASSERT_NE(result.TopCell(), nullptr);
  EXPECT_EQ(result.TopCell()->GetName(), "TOP");
  for (const Layer& l : {kL1, kL2}) {
    ASSERT_TRUE(CellHas(*result.TopCell(), l));
    EXPECT_EQ(result.TopCell()->GetShapes(l).Size(true), 0u);
  }
  EXPECT_TRUE(result.GetLayerTable().empty());

  // L1 against L2: the symmetric difference lands on L1 of the result,
  // after what the result cell held there.
  Fixture g;
  AddBox(*result.TopCell(), kL1, B(-5, -5, -1, -1));
  // L1 against L2 differs, so the call returns kFailure. The xor is 15000, after the 4 x 4 box of
  // area 16 already there.
  EXPECT_EQ(f.layout.Compare(&g.layout, {kL1}, {kL2}, result), kFailure);
  EXPECT_EQ(result.TopCell()->GetShapes(kL1).Raw<Box<int>>()[0], B(-5, -5, -1, -1));
  EXPECT_EQ(LayerArea(*result.TopCell(), kL1), 16 + 15000);
}

TEST(LayoutOps, CompareAcrossUnitsScalesACopyOfTheOtherTopCell) {
  Fixture fine;  // unit 0.001
  Layout coarse;
  coarse.SetDatabaseUnit(0.002);
  Cell* top = coarse.GetOrCreateCell("T2", true);
  Cell* child = coarse.GetOrCreateCell("C2", true);
  AddBox(*top, kL1, B(0, 0, 50, 50));
  AddBox(*child, kL2, B(0, 0, 50, 50));
  top->InsertInstance(At(child, 25, 25));
  coarse.SetTopCell("T2");
  const std::string before = DumpLayout(coarse);
  Layout result;
  // The coarse boxes, doubled to the fine unit, are (0,0)-(100,100) with the child at (50,50), the
  // fine geometry exactly, hence kSuccess.
  EXPECT_EQ(fine.layout.Compare(&coarse, {kL1, kL2}, {kL1, kL2}, result), kSuccess);
  EXPECT_TRUE(DumpsEqual(before, DumpLayout(coarse)));
  // The other layout stays unchanged, and its child gains no parent from the scaled copy.
  EXPECT_EQ(child->GetParents().size(), 1u);

  // And the other way round: the fine layout scaled by 0.5.
  Layout back;
  EXPECT_EQ(coarse.Compare(&fine.layout, {kL1, kL2}, {kL1, kL2}, back), kSuccess);
  // The result takes the unit of the layout the call is made on.
  EXPECT_EQ(back.GetDatabaseUnit(), 0.002);
}

// One block covers the whole layout: the query then reads every element
// without a region, and the copies of repeated shapes in a translated child
// must all still come.
TEST(LayoutOps, RepeatedShapesOfAPlacedChildWhenOneBlockCoversAll) {
  Layout layout;
  // Block size 0 with one thread.
  layout.SetGeometryOperationOption(1, 0);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  AddRepeatedBox(*child, kL1, B(0, 0, 10, 10), Array(3, 2, Point<int>(20, 0), Point<int>(0, 20)));
  top->InsertInstance(At(child, 100, 0));
  top->InsertInstance(With(child, Trans(0, 500, 2, 1)));
  layout.SetTopCell("TOP");
  ASSERT_EQ(layout.LayerBinning(kL1, kOut), kSuccess);
  // The 3 x 2 array gives six 10 x 10 boxes per instance; the second instance's factor 2 makes
  // each 20 x 20: 6 x 100 + 6 x 400 = 3000.
  EXPECT_EQ(LayerArea(*top, kOut), 6 * 100 + 6 * 400);
  DensityOption option;
  option.layers = {kL1};
  option.region = B(-1000, -1000, 1000, 1000);
  option.window_width = option.window_height = 2000;
  std::vector<double> density;
  ASSERT_EQ(layout.Density(option, density), kSuccess);
  // One window of 2000 x 2000 = 4e6 units: the density is exact, so all 3000 units of the copies
  // must be inside it.
  EXPECT_EQ(density, std::vector<double>{3000.0 / 4e6});
}

// Many small shapes over several blocks, on both layers and through an
// array of a child.
Layout& Populate(Layout& layout, uint32_t threads) {
  layout.SetDatabaseUnit(0.001);
  layout.SetGeometryOperationOption(threads, 700);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    // A 32-bit linear congruential step that wraps modulo 2^32; the shift drops the weakest low
    // bits before the modulo.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 400; ++i) {
    const int x = next(4000), y = next(4000);
    AddBox(*top, kL1, B(x, y, x + 1 + next(300), y + 1 + next(300)));
    const int u = next(4000), v = next(4000);
    // A four-vertex polygon with a slanted edge from (u+200,v+100) to (u+100,v+200), so the
    // results are not all axis-parallel.
    AddPolygon(*top, kL2, {{u, v}, {u + 200, v}, {u + 200, v + 100}, {u + 100, v + 200}});
  }
  AddPolygon(*leaf, kL1, {{0, 0}, {90, 0}, {45, 70}});
  top->InsertInstance(ArrayAt(leaf, 13, 17, Array(12, 9, Point<int>(300, 0), Point<int>(0, 410))));
  layout.SetTopCell("TOP");
  return layout;
}

// Each operation runs on two layouts built alike, one with one thread, one with eight, and their
// full dumps must match.
TEST(LayoutOps, OneAndEightThreadsGiveTheSameLayouts) {
  const std::function<void(Layout&)> operations[] = {
      [](Layout& l) {
        ASSERT_EQ(l.DoBoolean(kBooleanIntersection, {kL1, kL2}, kOut), 0);
      },
      [](Layout& l) {
        ASSERT_EQ(l.DoBoolean(kBooleanXor, {kL1, kL2}, kOut), 0);
      },
      [](Layout& l) {
        ASSERT_EQ(l.DoBoolean(kBooleanUnion, {kL1, kL2, kL3}, kOut), 0);
      },
      [](Layout& l) { ASSERT_EQ(l.LayerBinning(kL1, kL1), 0); },
      [](Layout& l) { ASSERT_EQ(l.DoResize(kL2, kOut, 0), 0); },
      [](Layout& l) {
        Layout result;
        // L1 and L2 differ, so kFailure is expected. The difference is copied onto the output
        // layer so that the dump comparison covers it.
        ASSERT_EQ(l.Compare(nullptr, {kL1}, {kL2}, result), kFailure);
        Shapes& s = l.TopCell()->GetShapesForWrite(kOut);
        s = result.TopCell()->GetShapes(kL1);
      },
  };
  int index = 0;
  for (const auto& op : operations) {
    Layout one, eight;
    op(Populate(one, 1));
    op(Populate(eight, 8));
    EXPECT_TRUE(DumpsEqual(DumpLayout(one), DumpLayout(eight))) << "operation " << index;
    // Either the output or L1 (where the binning case writes) must hold shapes, so a match between
    // two empty results cannot pass.
    EXPECT_GT(
        one.TopCell()->GetShapes(kOut).Size(false) + one.TopCell()->GetShapes(kL1).Size(false), 0u);
    ++index;
  }
}

// Counts the entries of /proc/self/task, one per thread of the process, skipping "." and "..".
// Where the directory cannot be opened it returns 0.
size_t ThreadsOfThisProcess() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
  }
  return n;
}

TEST(LayoutOps, AFailureInsideTheEngineReturnsFalseWithEveryThreadJoined) {
  const size_t threads_before = ThreadsOfThisProcess();
  std::atomic<int> finished{0};
  LogCapture log;
  // Eight threads give the body a pool; task 3 throws, and the exception reaches the body through
  // its future's get.
  const bool ok = RunLayerOperation("Injected", 8, 1000, [&](BooleanOperator&, ThreadPool* pool) {
    ASSERT_NE(pool, nullptr);
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 32; ++i) {
      futures.push_back(pool->Enqueue([&finished, i] {
        if (i == 3) throw std::runtime_error("injected failure");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished.fetch_add(1);
      }));
    }
    // The first failure leaves the body while later tasks still run.
    for (auto& f : futures) f.get();
  });
  EXPECT_FALSE(ok);
  // 31 = 32 tasks minus the throwing one: no queued task is dropped, and all finish before the
  // call returns.
  EXPECT_EQ(finished.load(), 31);
  // An equal count shows the pool's threads were joined before returning.
  EXPECT_EQ(ThreadsOfThisProcess(), threads_before);
  // The log line joins the operation name, " failed: " and the exception text.
  EXPECT_NE(log.Take().find("Injected failed: injected failure"), std::string::npos);

  // Without a pool the body runs on the calling thread.
  EXPECT_TRUE(RunLayerOperation(
      "Inline", 1, 0, [](BooleanOperator&, ThreadPool* pool) { EXPECT_EQ(pool, nullptr); }));
}

}  // namespace
}  // namespace zoru2::test
