// Layout: cells by name, renames, folds, deletes, merges of layouts, the
// layer table, status codes and messages, and random edit sequences checked
// against brute force.

#include "model/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"

namespace zoru2::test {
namespace {

// A diamond A -> {B, C} -> D plus a separate E, with shapes on every cell.
void BuildDiamond(Layout& layout) {
  // A places B at (100,0) and C at (0,100). B places D at (5,5); C places D with Trans(0,0,1,2). E
  // has no parent. Each cell holds a 10 x 10 box on L1.
  Cell* a = layout.GetOrCreateCell("A", true);
  Cell* b = layout.GetOrCreateCell("B", true);
  Cell* c = layout.GetOrCreateCell("C", true);
  Cell* d = layout.GetOrCreateCell("D", true);
  Cell* e = layout.GetOrCreateCell("E", true);
  for (Cell* cell : {a, b, c, d, e}) AddBox(*cell, kL1, B(0, 0, 10, 10));
  a->InsertInstance(At(b, 100, 0));
  a->InsertInstance(At(c, 0, 100));
  b->InsertInstance(At(d, 5, 5));
  c->InsertInstance(With(d, Trans(0, 0, 1, 2)));
  layout.SetTopCell("A");
}

struct StatusCase {
  const char* name;
  std::function<ErrorCode(Layout&)> call;
  ErrorCode status;
  // An empty message means the call must log nothing at all.
  const char* message;  // expected in the log ("" for a silent call)
};

// Each case runs on a fresh diamond inside a log capture, and the parent sets must stay consistent
// afterwards.
TEST(LayoutStatus, EveryStatusAndMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<StatusCase> cases = {
      {"unit 1e-9", [](Layout& l) { return l.SetDatabaseUnit(1e-9); }, kFailure, ""},
      {"unit NaN", [nan](Layout& l) { return l.SetDatabaseUnit(nan); }, kFailure, ""},
      {"unit negative", [](Layout& l) { return l.SetDatabaseUnit(-0.001); }, kFailure, ""},
      {"unit 0.001", [](Layout& l) { return l.SetDatabaseUnit(0.001); }, kSuccess, ""},
      {"top unknown", [](Layout& l) { return l.SetTopCell("nope"); }, kFailure, ""},
      {"top known", [](Layout& l) { return l.SetTopCell("B"); }, kSuccess, ""},
      {"option", [](Layout& l) { return l.SetGeometryOperationOption(0, 7); }, kSuccess, ""},
      {"rename missing", [](Layout& l) { return l.RenameCell("nope", "X"); }, kFailure,
       "There is no cell named nope"},
      {"rename to empty", [](Layout& l) { return l.RenameCell("B", ""); }, kFailure,
       "The parameter new_name cannot be empty!"},
      {"rename to taken", [](Layout& l) { return l.RenameCell("B", "C"); }, kFailure,
       "A cell named C already exists!"},
      {"rename to itself", [](Layout& l) { return l.RenameCell("B", "B"); }, kFailure,
       "A cell named B already exists!"},
      {"rename", [](Layout& l) { return l.RenameCell("E", "F"); }, kSuccess, ""},
      {"fold missing source", [](Layout& l) { return l.MergeCellForInternalUse("nope", "B"); },
       kFailure, ""},
      {"fold empty target", [](Layout& l) { return l.MergeCellForInternalUse("B", ""); }, kFailure,
       ""},
      {"fold into itself", [](Layout& l) { return l.MergeCellForInternalUse("B", "B"); }, kFailure,
       ""},
      {"fold placed source", [](Layout& l) { return l.MergeCellForInternalUse("B", "E"); },
       kFailure, ""},
      {"fold source placing target", [](Layout& l) { return l.MergeCellForInternalUse("A", "D"); },
       kFailure, ""},
      {"fold into new name", [](Layout& l) { return l.MergeCellForInternalUse("E", "G"); },
       kSuccess, ""},
      {"delete missing", [](Layout& l) { return l.DeleteCell("nope", kDeleteCellOnly); }, kFailure,
       "The deleted cell is not in the layout"},
      {"delete", [](Layout& l) { return l.DeleteCell("E", kDeleteCellOnly); }, kSuccess, ""},
      {"create layer twice",
       [](Layout& l) {
         l.CreateLayer(kL2);
         return l.CreateLayer(kL2);
       },
       kLayerAlreadyExists, ""},
      {"create layer", [](Layout& l) { return l.CreateLayer(kL3); }, kSuccess, ""},
      {"name layer", [](Layout& l) { return l.SetLayerName(kL3, "x"); }, kSuccess, ""},
      {"clone into table layer",
       [](Layout& l) {
         l.CreateLayer(kL2);
         // Cloning into a layer already in the table is refused; cloning into L3, which is not in
         // the table, succeeds.
         return l.CloneLayers({kL1}, kL2);
       },
       kInvalidArgument, ""},
      {"clone", [](Layout& l) { return l.CloneLayers({kL1}, kL3); }, kSuccess, ""},
      {"move missing layer", [](Layout& l) { return l.MoveLayer(kL3, kL2); }, kLayerNotFound, ""},
      {"move layer",
       [](Layout& l) {
         l.CreateLayer(kL1);
         return l.MoveLayer(kL1, kL2);
       },
       kSuccess, ""},
      {"remove unknown layer",
       [](Layout& l) {
         // Removing a layer nobody has is not an error.
         return l.RemoveLayer(Layer{50, 0});
       },
       kSuccess, ""},
      {"transform missing", [](Layout& l) { return l.TransformCell("nope", Transformation()); },
       kFailure, ""},
      {"transform", [](Layout& l) { return l.TransformCell("B", Transformation()); }, kSuccess, ""},
      {"decompress", [](Layout& l) { return l.Decompress(); }, kSuccess, ""},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    BuildDiamond(layout);
    const std::string before = DumpLayout(layout);
    LogCapture log;
    const ErrorCode status = c.call(layout);
    const std::string text = log.Take();
    EXPECT_EQ(status, c.status);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      // One line, ending with the message.
      EXPECT_EQ(text.substr(text.size() - std::string(c.message).size() - 1),
                std::string(c.message) + "\n");
    }
    // Refused layer cases are exempt because their setup already changed the layout before the
    // refused call.
    if (status != kSuccess && std::string(c.name).find("layer") == std::string::npos) {
      EXPECT_TRUE(DumpsEqual(before, DumpLayout(layout)));
    }
    EXPECT_TRUE(ParentSetsConsistent(layout));
  }
}

TEST(LayoutSettings, UnitOptionAndProperties) {
  Layout layout;
  // A new layout has unit 0.0; the refused 1e-9 leaves it at 0.0.
  EXPECT_EQ(layout.GetDatabaseUnit(), 0.0);
  EXPECT_EQ(layout.SetDatabaseUnit(1e-9), kFailure);
  EXPECT_EQ(layout.GetDatabaseUnit(), 0.0);
  EXPECT_EQ(layout.SetDatabaseUnit(0.001), kSuccess);
  EXPECT_EQ(layout.GetDatabaseUnit(), 0.001);
  // The default option is 16 threads and block size 500000.
  EXPECT_EQ(layout.GetThreadCount(), 16u);
  EXPECT_EQ(layout.GetBlockSize(), 500000u);
  layout.SetGeometryOperationOption(3, 1000);
  EXPECT_EQ(layout.GetThreadCount(), 3u);
  EXPECT_EQ(layout.GetBlockSize(), 1000u);
  layout.LayoutProperties()["K"] = {1, 2};
  EXPECT_EQ(layout.LayoutProperties().at("K"), (std::vector<long>{1, 2}));
}

TEST(LayoutCells, GetOrCreateAndRename) {
  Layout layout;
  // An empty name gives null whether creation is allowed or not, and with false a missing name is
  // not created.
  EXPECT_EQ(layout.GetOrCreateCell("", true), nullptr);
  EXPECT_EQ(layout.GetOrCreateCell("", false), nullptr);
  EXPECT_EQ(layout.GetOrCreateCell("A", false), nullptr);
  EXPECT_EQ(layout.CellCount(), 0u);
  Cell* a = layout.GetOrCreateCell("A", true);
  EXPECT_EQ(a->GetLevel(), Cell::kUnknownLevel);
  // A new cell has no known level and all dirty flags set, and creation does not set the top cell.
  EXPECT_EQ(a->GetDirtyFlag(), kAllDirty);
  EXPECT_EQ(layout.GetOrCreateCell("A", true), a);
  EXPECT_EQ(layout.GetOrCreateCell("A", false), a);
  EXPECT_EQ(layout.TopCell(), nullptr);
  Cell* b = layout.GetOrCreateCell("B", true);
  a->InsertInstance(At(b, 0, 0));
  // GetAllCells lists cells in creation order; only A, which has no parent, is a root.
  EXPECT_EQ(layout.GetAllCells(), (std::vector<Cell*>{a, b}));
  EXPECT_EQ(layout.GetRootCells(), (std::vector<Cell*>{a}));
  EXPECT_EQ(static_cast<const Layout&>(layout).GetRootCells(), (std::vector<const Cell*>{a}));
  ASSERT_EQ(layout.RenameCell("B", "BB"), kSuccess);
  EXPECT_EQ(layout.GetOrCreateCell("BB", false), b);
  EXPECT_EQ(layout.GetOrCreateCell("B", false), nullptr);
  EXPECT_EQ(b->GetName(), "BB");
  // The rename keeps the Cell object, so A's instance still points to it under the new name.
  EXPECT_EQ(a->GetInstances()[0].cell, b);
}

TEST(LayoutCells, FoldRenamesOrMovesContentAndReplacesTheTop) {
  Layout layout;
  Cell* tmp = layout.GetOrCreateCell("$tmp", true);
  AddBox(*tmp, kL1, B(0, 0, 1, 1));
  // REAL does not exist, so the fold acts as a rename of the same Cell object.
  ASSERT_EQ(layout.MergeCellForInternalUse("$tmp", "REAL"), kSuccess);
  EXPECT_EQ(layout.GetOrCreateCell("REAL", false), tmp);
  EXPECT_EQ(layout.GetOrCreateCell("$tmp", false), nullptr);

  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* src = layout.GetOrCreateCell("SRC", true);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  top->InsertInstance(At(tmp, 0, 0));
  AddBox(*leaf, kL2, B(0, 0, 3, 3));
  src->InsertInstance(At(leaf, 10, 10));
  AddBox(*src, kL1, B(5, 5, 6, 6));
  layout.SetTopCell("SRC");
  // Caches TOP's L1 box, (0,0,1,1) at this point, so the check after the fold shows the fold
  // marked it stale.
  top->GetBoundingBox(kL1);
  // REAL now exists, so SRC's box and its instance of LEAF move into REAL and SRC is removed.
  ASSERT_EQ(layout.MergeCellForInternalUse("SRC", "REAL"), kSuccess);
  EXPECT_EQ(layout.GetOrCreateCell("SRC", false), nullptr);
  EXPECT_EQ(tmp->GetShapes(kL1).Size(true), 2u);
  EXPECT_EQ(leaf->GetParents().count(tmp), 1u);
  EXPECT_EQ(top->GetBoundingBox(kL1), B(0, 0, 6, 6));
  // LEAF's 3 x 3 box at (10,10), reached through REAL placed at (0,0): (10,10)-(13,13).
  EXPECT_EQ(top->GetBoundingBox(kL2), B(10, 10, 13, 13));
  // SRC was the top cell: the first parentless cell in list order replaces it.
  EXPECT_EQ(layout.TopCell(), top);
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

TEST(LayoutCells, DeletingTheTopPicksTheFirstParentlessCell) {
  Layout layout;
  BuildDiamond(layout);
  // Deleting only A keeps B, C, D and E: four cells.
  ASSERT_EQ(layout.DeleteCell("A", kDeleteCellOnly), kSuccess);
  // B, C are now roots; B comes first in the list.
  EXPECT_EQ(layout.TopCell(), layout.GetOrCreateCell("B", false));
  EXPECT_EQ(layout.CellCount(), 4u);
  EXPECT_TRUE(ParentSetsConsistent(layout));
}

TEST(LayoutCells, DeepDeleteOfADiamondRemovesAllFourAndKeepsSharedCells) {
  {
    Layout layout;
    BuildDiamond(layout);
    // D is placed only inside A's tree, so A, B, C and D go and E alone remains.
    ASSERT_EQ(layout.DeleteCell("A", kDeleteCellDeeply), kSuccess);
    EXPECT_EQ(layout.CellCount(), 1u);
    EXPECT_EQ(layout.TopCell(), layout.GetOrCreateCell("E", false));
  }
  {
    Layout layout;
    BuildDiamond(layout);
    Cell* e = layout.GetOrCreateCell("E", false);
    Cell* d = layout.GetOrCreateCell("D", false);
    // E now places D too, so the deep delete keeps D, whose only parent becomes E.
    e->InsertInstance(At(d, 0, 0));
    ASSERT_EQ(layout.DeleteCell("A", kDeleteCellDeeply), kSuccess);
    EXPECT_EQ(layout.CellCount(), 2u);
    EXPECT_EQ(layout.GetOrCreateCell("D", false), d);
    EXPECT_EQ(d->GetParents().size(), 1u);
    EXPECT_EQ(layout.TopCell(), e);
    EXPECT_TRUE(ParentSetsConsistent(layout));
  }
  {
    // The direct deep delete also replaces a deleted top cell.
    Layout layout;
    BuildDiamond(layout);
    layout.DeleteCellDeeply(*layout.GetOrCreateCell("B", false));
    EXPECT_EQ(layout.CellCount(), 4u);  // D is still placed by C
    EXPECT_EQ(layout.TopCell(), layout.GetOrCreateCell("A", false));
    // Deleting A deeply removes A, C and D, leaving E as the only root.
    layout.DeleteCellDeeply(*layout.GetOrCreateCell("A", false));
    EXPECT_EQ(layout.TopCell(), layout.GetOrCreateCell("E", false));
  }
}

TEST(LayoutMerge, CellsMoveOrGiveTheirContentAndLinksFollowNames) {
  // SHARED and SUB exist in two layouts each. Cells with a new name move into main; a cell whose
  // name main already has gives its content to main's cell.
  Layout main;
  Cell* top = main.GetOrCreateCell("TOP", true);
  Cell* shared = main.GetOrCreateCell("SHARED", true);
  AddBox(*shared, kL1, B(0, 0, 1, 1));
  top->InsertInstance(At(shared, 0, 0));
  main.SetTopCell("TOP");
  // Caches TOP's L1 box, (0,0,1,1), before the merge.
  top->GetBoundingBox(kL1);

  auto other = std::make_unique<Layout>();
  Cell* sub = other->GetOrCreateCell("SUB", true);
  Cell* shared2 = other->GetOrCreateCell("SHARED", true);
  Cell* leaf = other->GetOrCreateCell("LEAF", true);
  AddBox(*shared2, kL1, B(50, 50, 60, 60));
  AddBox(*leaf, kL2, B(0, 0, 2, 2));
  shared2->InsertInstance(At(leaf, 7, 7));
  sub->InsertInstance(At(shared2, 1000, 0));
  other->SetTopCell("SUB");

  auto third = std::make_unique<Layout>();
  Cell* extra = third->GetOrCreateCell("EXTRA", true);
  Cell* sub3 = third->GetOrCreateCell("SUB", true);
  extra->InsertInstance(At(sub3, 0, 5000));
  AddBox(*sub3, kL1, B(-1, -1, 0, 0));

  // The list also holds a null entry and main itself; the counts below show neither adds a cell.
  main.Merge({other.get(), nullptr, third.get(), &main});
  EXPECT_EQ(main.CellCount(), 5u);  // TOP SHARED SUB LEAF EXTRA
  EXPECT_EQ(main.GetOrCreateCell("SHARED", false), shared);
  EXPECT_EQ(main.GetOrCreateCell("SUB", false), sub);
  EXPECT_EQ(main.GetOrCreateCell("LEAF", false), leaf);
  EXPECT_EQ(main.GetOrCreateCell("EXTRA", false), extra);
  EXPECT_EQ(main.TopCell(), top);
  EXPECT_EQ(shared->GetShapes(kL1).Size(true), 2u);
  // SUB's instance of the other layout's SHARED now points to main's SHARED, by name.
  EXPECT_EQ(sub->GetInstances()[0].cell, shared);
  EXPECT_EQ(extra->GetInstances()[0].cell, sub);
  // The third layout's SUB meets the SUB moved in from the other layout, so its box lands in that
  // cell and EXTRA's instance is redirected to it.
  EXPECT_EQ(sub->GetShapes(kL1).Size(true), 1u);
  EXPECT_TRUE(ParentSetsConsistent(main));
  // The cached box of TOP was marked stale by the merge.
  EXPECT_EQ(top->GetBoundingBox(kL1), B(0, 0, 60, 60));
  EXPECT_EQ(top->GetBoundingBox(kL2), B(7, 7, 9, 9));
  // LEAF at (7,7) in SHARED, SHARED at (1000,0) in SUB, SUB at (0,5000) in EXTRA:
  // (1007,5007)-(1009,5009).
  EXPECT_EQ(extra->GetBoundingBox(kL2), B(1007, 5007, 1009, 5009));
  // The emptied remains of the other layouts can be destroyed first.
  other.reset();
  third.reset();
  // main's unit was never set, hence dbu=0; cells are printed by name.
  EXPECT_EQ(DumpLayout(main),
            "layout dbu=0 top=TOP\n"
            "cell EXTRA\n"
            "  instance SUB (0,5000)\n"
            "cell LEAF\n"
            "  layer 2/0\n"
            "    box (0,0;2,2)\n"
            "cell SHARED\n"
            "  layer 1/0\n"
            "    box (0,0;1,1)\n"
            "    box (50,50;60,60)\n"
            "  instance LEAF (7,7)\n"
            "cell SUB\n"
            "  layer 1/0\n"
            "    box (-1,-1;0,0)\n"
            "  instance SHARED (1000,0)\n"
            "cell TOP\n"
            "  instance SHARED (0,0)\n");
}

TEST(LayoutLayers, TableNamesAndTemporaryLayers) {
  Layout layout;
  // Naming a layer puts it in the table, so creating it afterwards reports kLayerAlreadyExists.
  layout.SetLayerName(Layer{5, 1}, "five");
  layout.CreateLayer(Layer{2, 9});
  layout.CreateLayer(Layer{2, 3});
  EXPECT_EQ(layout.CreateLayer(Layer{5, 1}), kLayerAlreadyExists);
  EXPECT_EQ(layout.GetLayerName(Layer{5, 1}), "five");
  EXPECT_EQ(layout.GetLayerName(Layer{7, 7}), "");
  // The table is listed in sorted order, not in creation order.
  EXPECT_EQ(layout.GetLayers(false), (std::vector<Layer>{{2, 3}, {2, 9}, {5, 1}}));
  EXPECT_TRUE(layout.HasLayer(Layer{2, 9}, false));
  EXPECT_FALSE(layout.HasLayer(Layer{2, 9}, true));
  EXPECT_TRUE(layout.GetLayers(true).empty());

  Layer temp{1, 1};
  EXPECT_TRUE(layout.GetTempLayer(temp));
  // With no cells, the free scratch layer is 4294967295/0.
  EXPECT_EQ(temp, (Layer{4294967295u, 0}));
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  top->InsertInstance(At(child, 0, 0));
  AddBox(*top, Layer{4294967295u, 0}, B(0, 0, 1, 1));
  AddBox(*child, Layer{4294967295u, 1}, B(0, 0, 1, 1));
  AddBox(*child, Layer{4294967295u, 3}, B(0, 0, 1, 1));
  layout.SetTopCell("TOP");
  EXPECT_TRUE(layout.HasLayer(Layer{4294967295u, 1}, true));
  EXPECT_TRUE(layout.GetTempLayer(temp));
  // Datatypes 0, 1 and 3 are held in the hierarchy, so the lowest free one, 2, is returned.
  EXPECT_EQ(temp, (Layer{4294967295u, 2}));
}

TEST(LayoutQueries, BoxesAndCellsInRegion) {
  Layout layout;
  EXPECT_TRUE(layout.GetBoundingBox().IsZero());
  EXPECT_TRUE(layout.GetBoundingBox({kL1}).IsZero());
  EXPECT_TRUE(layout.GetCellsInRegion(B(0, 0, 1, 1), 5).empty());
  BuildDiamond(layout);
  Cell* a = layout.GetOrCreateCell("A", false);
  // D under C turned by Trans(0,0,1,2) covers (-10,90)-(0,100); D under B covers (105,5)-(115,15);
  // with C's box up to y 110 the whole is (-10,0)-(115,110).
  EXPECT_EQ(layout.GetBoundingBox(), B(-10, 0, 115, 110));
  EXPECT_EQ(layout.GetBoundingBox({kL1, kL3}), B(-10, 0, 115, 110));
  // No cell holds L3, so the box is zero.
  EXPECT_TRUE(layout.GetBoundingBox({kL3}).IsZero());
  // Touching the top cell's box at its right edge: B qualifies (D, below
  // it, is beyond the level), top last.
  const std::vector<Cell*> cells = layout.GetCellsInRegion(B(115, 5, 120, 6), 1);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells.back(), a);
  EXPECT_EQ(cells.front(), layout.GetOrCreateCell("B", false));
  // A region away from every box finds no cell at any level.
  EXPECT_TRUE(layout.GetCellsInRegion(B(200, 200, 300, 300), 3).empty());
}

// --- Random edit sequences --------------------------------------------------------

class RandomEdits {
 public:
  // Starts with eight cells N0 to N7, half of them with one random box on average.
  explicit RandomEdits(uint32_t seed) : rng_(seed) {
    for (int i = 0; i < 8; ++i) NewCell();
  }

  // One random edit; fails when an instance insertion was refused or
  // accepted against the oracle's cycle test.
  void Step() {
    // -1 means the edit inserted no instance and the log is not checked.
    expect_refusal_ = -1;
    LogCapture log;
    Edit();
    const std::string text = log.Take();
    if (expect_refusal_ >= 0) {
      // A refused insertion must log "Cannot use the parent cell", and an accepted one must not.
      ASSERT_EQ(text.find("Cannot use the parent cell") != std::string::npos, expect_refusal_ == 1)
          << text;
    }
  }

  // The edits so far, for the failure message.
  const std::string& history() const { return history_; }

  void Edit() {
    // Twelve choices: box, repeated box and insertion, with two choices each for box and
    // insertion, and copy, rename, fold, delete, transform, layer edit, and for the remaining
    // value, levels set to their true heights.
    const uint32_t op = Pick(12);
    history_ += std::to_string(op) + " ";
    switch (op) {
      case 0:
      case 1:
        AddBox(*RandomCell(), RandomLayer(), RandomBox());
        break;
      case 2:
        AddRepeatedBox(*RandomCell(), RandomLayer(), RandomBox(),
                       Array(1 + Pick(2), 1 + Pick(3), Point<int>(0, 40), Point<int>(30, 0)));
        break;
      case 3:
      case 4:
        Insert();
        break;
      case 5:
        // Copying runs only while fewer than 40 instances exist in all, the cap Insert also keeps.
        // a and b may be the same cell.
        if (InstanceTotal() < 40) {
          Cell* a = RandomCell();
          Cell* b = RandomCell();
          if (Pick(2) == 0) {
            a->CopyFromCell(*b);
          } else {
            a->CopyFromCell(std::move(*b));
          }
        }
        break;
      case 6:
        // next_name_ only grows and also names new cells, so the new name is never taken.
        layout_.RenameCell(RandomCell()->GetName(), "N" + std::to_string(next_name_++));
        break;
      case 7:
        // Random pairs are often refused (same cell, placed source); the status is ignored and
        // Check verifies the layout either way.
        layout_.MergeCellForInternalUse(RandomCell()->GetName(), RandomCell()->GetName());
        break;
      case 8:
        // Any non-zero mode deletes deeply.
        layout_.DeleteCell(RandomCell()->GetName(), static_cast<DeleteCellType>(Pick(3)));
        while (layout_.CellCount() < 5) NewCell();
        break;
      case 9:
        layout_.TransformCell(RandomCell()->GetName(),
                              Trans(Coord(), Coord(), Pick(2) ? 1 : -1, Pick(4)));
        break;
      case 10:
        LayerOp();
        break;
      default:
        SetTrueLevels();
        break;
    }
  }

  // Checks parent sets, each known level against the height computed from instances, and bounding
  // boxes and child layers against brute force.
  void Check() {
    ASSERT_TRUE(ParentSetsConsistent(layout_));
    std::map<const Cell*, int> heights;
    for (const Cell& cell : layout_.GetCellList()) {
      // heights is kept across cells, so each cell's height is computed once per check.
      const int height = BruteHeight(cell, heights);
      if (cell.GetLevel() != Cell::kUnknownLevel) {
        ASSERT_EQ(cell.GetLevel(), height) << cell.GetName();
      }
    }
    // Query a random subset, in random order, so that some caches stay stale
    // and are later refreshed from below.
    for (const Layer& layer : {kL1, kL2, kL3}) {
      BruteBoxes brute(layer);
      for (const Cell& cell : layout_.GetCellList()) {
        // About a third of the cells are skipped per layer, leaving some cached boxes unread
        // across edits.
        if (Pick(3) == 0) continue;
        ASSERT_EQ(cell.GetBoundingBox(layer), brute.Of(cell))
            << cell.GetName() << " layer " << layer;
      }
    }
    for (const Cell& cell : layout_.GetCellList()) {
      if (Pick(2) == 0)
        ASSERT_EQ(cell.LayersIncludeChildren(), BruteLayers(cell)) << cell.GetName();
    }
  }

  Layout& layout() { return layout_; }

 private:
  uint32_t Pick(uint32_t n) { return rng_() % n; }
  // A coordinate in [-100, 100].
  int Coord() { return static_cast<int>(Pick(201)) - 100; }
  Box<int> RandomBox() {
    const int x = Coord(), y = Coord();
    // Width and height are each 1 to 30, so boxes are never empty.
    return B(x, y, x + 1 + static_cast<int>(Pick(30)), y + 1 + static_cast<int>(Pick(30)));
  }
  Layer RandomLayer() {
    const Layer layers[] = {kL1, kL2, kL3};
    return layers[Pick(3)];
  }
  void NewCell() {
    Cell* cell = layout_.GetOrCreateCell("N" + std::to_string(next_name_++), true);
    if (Pick(2)) AddBox(*cell, RandomLayer(), RandomBox());
  }
  Cell* RandomCell() {
    std::vector<Cell*> cells = layout_.GetAllCells();
    return cells[Pick(static_cast<uint32_t>(cells.size()))];
  }
  size_t InstanceTotal() {
    size_t n = 0;
    for (const Cell& c : layout_.GetCellList()) n += c.GetInstances().size();
    return n;
  }
  bool Reaches(const Cell* from, const Cell* to) {
    // A cell reaches itself, so an instance of a cell inside itself counts as a cycle.
    if (from == to) return true;
    for (const Instance& i : from->GetInstances()) {
      // Walks every instance path with no visited set; instances without a cell are skipped.
      if (i.cell != nullptr && Reaches(i.cell, to)) return true;
    }
    return false;
  }
  void Insert() {
    if (InstanceTotal() >= 40) return;
    Cell* parent = RandomCell();
    Cell* child = RandomCell();
    // Computed before inserting: if the child already reaches the parent, the new instance would
    // close a loop and must be refused, leaving the count unchanged.
    const bool cycle = Reaches(child, parent);
    const size_t before = parent->GetInstances().size();
    Instance instance;
    switch (Pick(4)) {
      case 0:
        instance = At(child, Coord(), Coord());
        break;
      case 1:
        instance = With(child, Trans(Coord(), Coord(), Pick(2) ? 1 : -1, Pick(4)));
        break;
      case 2:
        instance =
            ArrayAt(child, Coord(), Coord(), Array(2, 2, Point<int>(0, 50), Point<int>(60, 0)));
        break;
      default:
        // Magnification 2 or -1 with a quarter-turn rotation, as a one-by-three array.
        instance = ArrayWith(child, Trans(Coord(), Coord(), Pick(2) ? 2 : -1, Pick(4)),
                             Array(1, 3, Point<int>(0, 0), Point<int>(25, 5)));
    }
    parent->InsertInstance(std::move(instance));
    ASSERT_EQ(parent->GetInstances().size(), before + (cycle ? 0 : 1));
    expect_refusal_ = cycle ? 1 : 0;
  }
  void LayerOp() {
    // Ensures L1 to L3 are in the table; the clone branch then erases b first, since cloning into
    // a table layer is refused.
    for (const Layer& layer : {kL1, kL2, kL3}) layout_.CreateLayer(layer);
    const Layer a = RandomLayer(), b = RandomLayer();
    switch (Pick(3)) {
      case 0:
        layout_.MoveLayer(a, b);
        break;
      case 1:
        layout_.RemoveLayer(a);
        break;
      default:
        layout_.GetLayerTable().erase(b);
        layout_.CloneLayers({a}, b);
        break;
    }
  }
  // What the layout update does for levels: every cell's height.
  void SetTrueLevels() {
    std::map<const Cell*, int> heights;
    for (Cell& cell : layout_.GetCellList())
      cell.SetLevel(static_cast<uint8_t>(BruteHeight(cell, heights)));
  }

  Layout layout_;
  std::mt19937 rng_;
  int next_name_ = 0;
  // -1 no insertion, 0 insertion expected to be accepted, 1 expected to be refused.
  int expect_refusal_ = -1;
  std::string history_;
};

TEST(LayoutRandomEdits, CachesParentSetsAndLevelsMatchBruteForce) {
  // Forty seeds of 250 steps each; a check runs after every step.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits edits(seed);
    for (int step = 0; step < 250; ++step) {
      edits.Step();
      edits.Check();
      if (::testing::Test::HasFatalFailure()) {
        // On the first fatal failure, reports the step, the edit codes so far and the current
        // layout dump, then stops.
        FAIL() << "at step " << step << ", edits " << edits.history() << "\n"
               << DumpLayout(edits.layout());
      }
    }
  }
}

}  // namespace
}  // namespace zoru2::test
