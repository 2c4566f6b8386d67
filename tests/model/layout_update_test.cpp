// The layout update: flags and return codes, the single- and multi-threaded
// passes against each other on random hierarchies, levels, and cycles.
#include "model/layout_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/layout.h"
#include "model/placement_builder.h"
#include "model/spatial_index.h"
#include "tests/model/index_fixture.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::AddInstance;

const Layer kL1{1, 0};
const Layer kL2{2, 0};

template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The reader's way of adding an instance: no parent link, no cycle check.
void AppendUnlinked(Cell& parent, Cell& child, int dx, int dy) {
  parent.AppendInstanceUnlinked(
      Instance(&child, PlacementBuilder(SimpleTransformation{dx, dy}).GetPlacement()));
}

bool BoxFresh(const Cell& cell, const Layer& layer) {
  const auto it = cell.GetCacheMap().find(layer);
  return it != cell.GetCacheMap().end() && !(it->second.dirty & kBoundingBoxDirty);
}

TEST(LayoutUpdateTest, EmptyLayoutAndMissingTopCell) {
  Layout empty;
  EXPECT_EQ(UpdateLayout(empty, kUpdateParents), kFailure);
  EXPECT_EQ(empty.TopCell(), nullptr);
  EXPECT_EQ(UpdateLayout(empty, 0), kNoTopCell);

  Layout layout;
  Cell* a = layout.GetOrCreateCell("a", true);
  AddBox(*a, kL1, Box<int>(0, 0, 10, 10));
  EXPECT_EQ(UpdateLayout(layout, kUpdateBoundingBox), kNoTopCell);
  EXPECT_TRUE(a->GetCacheMap().empty());  // nothing computed
  EXPECT_EQ(UpdateLayout(layout, kUpdateParents), kSuccess);
  EXPECT_EQ(layout.TopCell(), a);
  EXPECT_EQ(UpdateLayout(layout, 0), kSuccess);
}

// Return codes by state and flags, and whether the box pass ran.
TEST(LayoutUpdateTest, FlagAndReturnCodeTable) {
  enum State { kEmpty, kNoTop, kWithTop, kCycle };
  struct Case {
    std::string name;
    State state;
    unsigned short flags;
    ErrorCode expected;
    bool boxes_fresh;
  };
  const std::vector<Case> cases = {
      {"parents_on_empty_layout", kEmpty, 8, kFailure, false},
      {"nothing_on_empty_layout", kEmpty, 0, kNoTopCell, false},
      {"boxes_without_top", kNoTop, 1, kNoTopCell, false},
      {"indexes_without_top", kNoTop, 2, kNoTopCell, false},
      {"layers_without_top", kNoTop, 4, kNoTopCell, false},
      {"parents_choose_top", kNoTop, 8, kSuccess, false},
      {"parents_then_boxes", kNoTop, 9, kSuccess, true},
      {"zero_with_top", kWithTop, 0, kSuccess, false},
      {"boxes_with_top", kWithTop, 1, kSuccess, true},
      {"indexes_imply_boxes", kWithTop, 2, kSuccess, true},
      {"everything", kWithTop, 15, kSuccess, true},
      {"parents_on_cycle", kCycle, 8, kFailure, false},
      {"boxes_on_cycle", kCycle, 3, kFailure, false},
  };
  for (const Case& c : cases) {
    for (uint32_t threads : {1u, 4u}) {
      Layout layout;
      layout.SetGeometryOperationOption(threads, 500000);
      Cell* leaf = nullptr;
      if (c.state != kEmpty) {
        Cell* top = layout.GetOrCreateCell("top", true);
        leaf = layout.GetOrCreateCell("leaf", true);
        AddBox(*leaf, kL1, Box<int>(0, 0, 10, 10));
        AppendUnlinked(*top, *leaf, 5, 5);
        if (c.state == kWithTop || c.state == kCycle) {
          ASSERT_EQ(layout.SetTopCell("top"), kSuccess);
        }
        if (c.state == kCycle) AppendUnlinked(*leaf, *top, 0, 0);
      }
      ErrorCode status = kSuccess;
      CaptureStdout([&] { status = layout.Update(c.flags); });
      const std::string name = c.name + " threads " + std::to_string(threads);
      EXPECT_EQ(status, c.expected) << name;
      // A parent pass that fails on a cycle leaves no top cell behind.
      if (c.state == kCycle && (c.flags & kUpdateParents)) {
        EXPECT_EQ(layout.TopCell(), nullptr) << name;
      }
      if (leaf != nullptr) {
        EXPECT_EQ(BoxFresh(*leaf, kL1), c.boxes_fresh) << name;
      }
      if (c.state == kNoTop && (c.flags & kUpdateParents)) {
        EXPECT_EQ(layout.TopCell(), layout.GetOrCreateCell("top", false)) << name;
      }
    }
  }
}

TEST(LayoutUpdateTest, ParentSetsAndTopCell) {
  Layout layout;
  Cell* b = layout.GetOrCreateCell("b", true);
  Cell* a = layout.GetOrCreateCell("a", true);
  Cell* c = layout.GetOrCreateCell("c", true);
  AppendUnlinked(*a, *b, 0, 0);
  AppendUnlinked(*a, *b, 5, 0);
  ASSERT_TRUE(b->GetParents().empty());
  EXPECT_EQ(UpdateLayout(layout, kUpdateParents), kSuccess);
  EXPECT_EQ(b->GetParents().size(), 1u);
  EXPECT_EQ(b->GetParents().count(a), 1u);
  // a and c have no parents; a comes first in the list.
  EXPECT_EQ(layout.TopCell(), a);
  (void)c;
}

// The parent pass keeps a top cell the caller chose while nothing places
// it, and replaces it by the first root once something does.
TEST(LayoutUpdateTest, ChosenTopCellStaysWhileItIsARoot) {
  Layout layout;
  Cell* child = layout.GetOrCreateCell("child", true);
  Cell* other = layout.GetOrCreateCell("other", true);
  Cell* top = layout.GetOrCreateCell("top", true);
  AppendUnlinked(*top, *child, 0, 0);
  ASSERT_EQ(layout.SetTopCell("top"), kSuccess);
  EXPECT_EQ(UpdateLayout(layout, kUpdateParents), kSuccess);
  EXPECT_EQ(layout.TopCell(), top) << "other is the first root in the list";

  // Flattening leaves the child without parents, ahead of top in the list.
  ASSERT_EQ(layout.FlattenTopCell(), kSuccess);
  ASSERT_TRUE(child->GetParents().empty());
  EXPECT_EQ(UpdateLayout(layout, kUpdateParents), kSuccess);
  EXPECT_EQ(layout.TopCell(), top);

  // A chosen top cell that gets placed is no root any more.
  ASSERT_EQ(layout.SetTopCell("child"), kSuccess);
  AppendUnlinked(*other, *child, 0, 0);
  EXPECT_EQ(UpdateLayout(layout, kUpdateParents), kSuccess);
  EXPECT_EQ(layout.TopCell(), other);
}

TEST(LayoutUpdateTest, LayerTableOnlyGrows) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("a", true);
  AddBox(*a, kL1, Box<int>(0, 0, 10, 10));
  AddBox(*a, kL2, Box<int>(0, 0, 10, 10));
  layout.SetLayerName(kL1, "metal1");
  ASSERT_EQ(UpdateLayout(layout, kUpdateParents | kUpdateLayerTable), kSuccess);
  EXPECT_EQ(layout.GetLayerName(kL1), "metal1");
  EXPECT_EQ(layout.GetLayerTable().count(kL2), 1u);
  a->RemoveLayer(kL2);
  ASSERT_EQ(UpdateLayout(layout, kUpdateLayerTable), kSuccess);
  EXPECT_EQ(layout.GetLayerTable().count(kL2), 1u);
}

// A chain leaf <- c1 <- ... <- c299 and a cell placed beside it that the top
// does not reach.
class ChainTest : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    layout_.SetGeometryOperationOption(GetParam(), 500000);
    Cell* below = nullptr;
    for (int i = 0; i < 300; ++i) {
      Cell* c = layout_.GetOrCreateCell("c" + std::to_string(i), true);
      if (below == nullptr) {
        AddBox(*c, kL1, Box<int>(0, 0, 10, 10));
      } else {
        AddInstance(*c, *below, SimpleTransformation{10, 0});
      }
      chain_.push_back(c);
      below = c;
    }
    stray_ = layout_.GetOrCreateCell("stray", true);
    AddBox(*stray_, kL1, Box<int>(0, 0, 5, 5));
    ASSERT_EQ(layout_.SetTopCell("c299"), kSuccess);
  }
  Layout layout_;
  std::vector<Cell*> chain_;
  Cell* stray_ = nullptr;
};

TEST_P(ChainTest, BoxesAndLevels) {
  ASSERT_EQ(UpdateLayout(layout_, kUpdateBoundingBox), kSuccess);
  EXPECT_TRUE(BoxFresh(*chain_[299], kL1));
  EXPECT_EQ(chain_[299]->GetCacheMap().find(kL1)->second.bounding_box, Box<int>(2990, 0, 3000, 10));
  if (GetParam() <= 1) {
    // One thread: only what the top cell reaches, and no levels.
    EXPECT_FALSE(BoxFresh(*stray_, kL1));
    EXPECT_EQ(chain_[0]->GetLevel(), Cell::kUnknownLevel);
  } else {
    EXPECT_TRUE(BoxFresh(*stray_, kL1));
    EXPECT_EQ(chain_[0]->GetLevel(), 0);
    EXPECT_EQ(chain_[10]->GetLevel(), 10);
    EXPECT_EQ(chain_[254]->GetLevel(), 254);
    EXPECT_EQ(chain_[255]->GetLevel(), Cell::kUnknownLevel);
    EXPECT_EQ(chain_[299]->GetLevel(), Cell::kUnknownLevel);
  }
}

TEST_P(ChainTest, BoxesThenIndexes) {
  for (int i = 0; i < 5000; ++i) AddBox(*chain_[0], kL1, Box<int>(i, 0, i + 1, 1));
  ASSERT_EQ(UpdateLayout(layout_, kUpdateBoundingBox | kUpdateSpatialIndex), kSuccess);
  EXPECT_NE(CurrentSpatialIndex(*chain_[0], kL1), nullptr);
  EXPECT_EQ(CurrentSpatialIndex(*chain_[1], kL1), nullptr);  // one instance: no grid
  EXPECT_TRUE(BoxFresh(*chain_[0], kL1));
}

INSTANTIATE_TEST_SUITE_P(Threads, ChainTest, testing::Values(1u, 4u));

// Cycles made through the reader path are refused with an ERROR, and the
// box pass is never entered, whatever the thread count.
TEST(LayoutUpdateTest, CycleFailsCleanly) {
  for (uint32_t threads : {1u, 8u}) {
    for (size_t cells : {size_t{4}, size_t{3100}}) {
      Layout layout;
      layout.SetGeometryOperationOption(threads, 500000);
      std::vector<Cell*> list;
      for (size_t i = 0; i < cells; ++i) {
        list.push_back(layout.GetOrCreateCell("c" + std::to_string(i), true));
        AddBox(*list.back(), kL1, Box<int>(0, 0, 10, 10));
        if (i > 0) AppendUnlinked(*list[i - 1], *list[i], 1, 0);
      }
      // The last cell places the second: c1 -> ... -> c_last -> c1.
      AppendUnlinked(*list.back(), *list[1], 0, 1);
      ErrorCode status = kSuccess;
      const std::string out = CaptureStdout([&] { status = UpdateLayout(layout, 15); });
      const std::string name =
          "threads " + std::to_string(threads) + " cells " + std::to_string(cells);
      EXPECT_EQ(status, kFailure) << name;
      EXPECT_NE(out.find("[ERROR]"), std::string::npos) << name << ": " << out;
      EXPECT_NE(out.find("holds a cycle"), std::string::npos) << name << ": " << out;
      // Without flag 8, the box pass refuses as well.
      ASSERT_EQ(layout.SetTopCell("c0"), kSuccess);
      EXPECT_EQ(UpdateLayout(layout, kUpdateBoundingBox), kFailure) << name;
    }
  }
}

// --- One thread against many on random hierarchies ---------------------------

// A random DAG: cell i may place cell j only when rank[i] < rank[j], and the
// ranks are a permutation, so the list order is not a topological order.
// Instances are appended unlinked, as readers do. Every cell but the first
// gets a parent, so the first cell is the only root and reaches everything.
void BuildRandomLayout(Layout& layout, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> rank(n);
  std::iota(rank.begin(), rank.end(), 0);
  std::shuffle(rank.begin() + 1, rank.end(), rng);  // cell 0 keeps rank 0: the root
  std::vector<size_t> by_rank(n);
  for (size_t i = 0; i < n; ++i) by_rank[rank[i]] = i;
  std::vector<Cell*> cells;
  for (size_t i = 0; i < n; ++i) {
    cells.push_back(layout.GetOrCreateCell("cell" + std::to_string(i), true));
    const int shapes = static_cast<int>(rng() % 3);
    for (int k = 0; k < shapes; ++k) {
      const Layer layer{static_cast<uint32_t>(rng() % 5), 0};
      const int x = static_cast<int>(rng() % 1000), y = static_cast<int>(rng() % 1000);
      AddBox(*cells.back(), layer, Box<int>(x, y, x + 1 + static_cast<int>(rng() % 50), y + 7));
    }
  }
  // A few big cells get indexes.
  for (size_t k = 0; k < 3; ++k) {
    Cell* big = cells[rng() % n];
    for (int i = 0; i < 4100; ++i) AddBox(*big, kL1, Box<int>(i, i % 97, i + 3, i % 97 + 5));
  }
  auto place = [&](size_t parent_rank, size_t child_rank) {
    AppendUnlinked(*cells[by_rank[parent_rank]], *cells[by_rank[child_rank]],
                   static_cast<int>(rng() % 2000), static_cast<int>(rng() % 2000));
  };
  for (size_t r = 1; r < n; ++r) place(rng() % r, r);  // a parent for everyone
  for (size_t k = 0; k < 2 * n; ++k) {
    const size_t a = rng() % n, b = rng() % n;
    if (a != b) place(std::min(a, b), std::max(a, b));
  }
}

// Derived data of a layout in a comparable form: by cell name.
struct Snapshot {
  std::string top;
  std::map<std::string, std::set<std::string>> parents;
  std::map<std::string, std::vector<std::pair<Layer, Box<int>>>> boxes;
  std::map<std::string, std::vector<std::vector<uint64_t>>> indexes;
  std::set<Layer> layers;
};

// The cached boxes must be fresh: reading them through the cache, not the
// lazy query, shows what the update itself computed.
Snapshot Take(Layout& layout) {
  Snapshot s;
  s.top = layout.TopCell() != nullptr ? layout.TopCell()->GetName() : "";
  for (const auto& entry : layout.GetLayerTable()) s.layers.insert(entry.first);
  for (Cell& cell : layout.GetCellList()) {
    for (Cell* p : cell.GetParents()) s.parents[cell.GetName()].insert(p->GetName());
    for (const auto& [layer, cache] : cell.GetCacheMap()) {
      if (cache.dirty & kBoundingBoxDirty) continue;
      s.boxes[cell.GetName()].emplace_back(layer, cache.bounding_box);
      if (cache.dirty & kSpatialIndexDirty) continue;
      const SpatialIndex& index = *cache.spatial_index;
      std::vector<uint64_t> shape{index.rows(), index.columns(), index.pitch_x(), index.pitch_y()};
      for (const GridNode& node : index.nodes()) {
        shape.push_back(node.shapes.elements.size());
        shape.push_back(node.instances.elements.size());
      }
      s.indexes[cell.GetName()].push_back(shape);
    }
  }
  return s;
}

// Brute force: every cell's box on every layer of its sub-hierarchy, from a
// layout that never ran an update (the lazy queries alone).
std::map<std::string, std::vector<std::pair<Layer, Box<int>>>> LazyBoxes(Layout& layout) {
  std::map<std::string, std::vector<std::pair<Layer, Box<int>>>> out;
  for (Cell& cell : layout.GetCellList()) {
    for (const Layer& layer : cell.LayersIncludeChildren()) {
      out[cell.GetName()].emplace_back(layer, cell.GetBoundingBox(layer));
    }
  }
  return out;
}

// Levels by brute force over the lazy layout.
std::map<std::string, int> ExpectedLevels(Layout& layout) {
  std::map<const Cell*, int> level;
  std::function<int(const Cell*)> height = [&](const Cell* c) {
    const auto it = level.find(c);
    if (it != level.end()) return it->second;
    int h = 0;
    for (const Instance& i : c->GetInstances()) h = std::max(h, height(i.cell) + 1);
    return level[c] = h;
  };
  std::map<std::string, int> out;
  for (Cell& cell : layout.GetCellList()) out[cell.GetName()] = std::min(height(&cell), 255);
  return out;
}

class ThreadsAgreeTest : public testing::TestWithParam<size_t> {};

TEST_P(ThreadsAgreeTest, OneThreadAndManyThreadsGiveTheSameLayout) {
  const size_t n = GetParam();
  Layout single, multi, lazy;
  BuildRandomLayout(single, n, 99);
  BuildRandomLayout(multi, n, 99);
  BuildRandomLayout(lazy, n, 99);
  single.SetGeometryOperationOption(1, 500000);
  multi.SetGeometryOperationOption(8, 500000);
  ASSERT_EQ(UpdateLayout(single, 15), kSuccess);
  ASSERT_EQ(UpdateLayout(multi, 15), kSuccess);
  const Snapshot a = Take(single), b = Take(multi);
  EXPECT_EQ(a.top, "cell0");
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.parents, b.parents);
  EXPECT_EQ(a.layers, b.layers);
  EXPECT_EQ(a.boxes, b.boxes);
  EXPECT_EQ(a.indexes, b.indexes);
  EXPECT_GE(a.indexes.size(), 1u);  // the big cells
  // Both equal the lazily computed boxes, and the levels are exact.
  auto lazy_boxes = LazyBoxes(lazy);
  for (auto& [name, boxes] : lazy_boxes) std::sort(boxes.begin(), boxes.end());
  Snapshot sorted_b = b;
  for (auto& [name, boxes] : sorted_b.boxes) {
    std::sort(boxes.begin(), boxes.end());
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const auto& p) { return p.second == Box<int>(); }),
                boxes.end());
  }
  for (auto& [name, boxes] : lazy_boxes) {
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const auto& p) { return p.second == Box<int>(); }),
                boxes.end());
  }
  EXPECT_EQ(sorted_b.boxes, lazy_boxes);
  const auto levels = ExpectedLevels(lazy);
  for (Cell& cell : multi.GetCellList()) {
    ASSERT_EQ(cell.GetLevel(), levels.at(cell.GetName())) << cell.GetName();
  }
}

// Both sides of the 3000-cell threshold of the parent and layer passes, and
// a larger layout.
INSTANTIATE_TEST_SUITE_P(Cells, ThreadsAgreeTest, testing::Values(3000, 3001, 5200));

// Called alone with several threads and no pool, the index pass makes its
// own pool and refreshes the boxes it reads first.
TEST(LayoutUpdateTest, SpatialIndexPassAloneCreatesItsPool) {
  Layout layout;
  BuildRandomLayout(layout, 400, 5);
  layout.SetGeometryOperationOption(4, 500000);
  std::unique_ptr<ThreadPool> pool;
  ASSERT_EQ(UpdateLayoutSpatialIndex(layout, pool), kSuccess);
  EXPECT_NE(pool, nullptr);
  size_t indexed = 0;
  for (Cell& cell : layout.GetCellList()) {
    if (CurrentSpatialIndex(cell, kL1) != nullptr) ++indexed;
  }
  EXPECT_GE(indexed, 1u);
}

// Every cell without shapes on a layer hands out one shared empty store, and
// the multi-threaded box pass reads that store's box from each task whose
// parent cell has the layer only through its children. The store must come
// with its box current, or those reads write it at once from several threads
// (under the thread sanitizer the pass below is the oracle; the bit check
// is the deterministic one, made before anything reads the box).
TEST(LayoutUpdateTest, SharedEmptyShapesStoreIsNotWrittenByParallelBoxReads) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  Cell* leaf = layout.GetOrCreateCell("leaf", true);
  AddBox(*leaf, kL1, Box<int>(0, 0, 10, 10));
  constexpr int kParents = 64;
  std::vector<Cell*> parents;
  for (int i = 0; i < kParents; ++i) {
    Cell* parent = layout.GetOrCreateCell("parent" + std::to_string(i), true);
    AddInstance(*parent, *leaf, SimpleTransformation{100 * i, 0});
    AddInstance(*top, *parent, SimpleTransformation{0, 1000});
    parents.push_back(parent);
  }
  const Shapes& empty = parents[0]->GetShapes(kL1);
  EXPECT_EQ(&empty, &top->GetShapes(kL1));
  EXPECT_EQ(&empty, &leaf->GetShapes(kL2));
  EXPECT_EQ(empty.dirty_ & Shapes::kBoxDirty, 0);

  layout.SetGeometryOperationOption(4, 500000);
  std::unique_ptr<ThreadPool> pool;
  ASSERT_EQ(UpdateLayoutBoundingBox(layout, pool), kSuccess);
  for (int i = 0; i < kParents; ++i) {
    EXPECT_TRUE(BoxFresh(*parents[i], kL1)) << parents[i]->GetName();
    EXPECT_EQ(parents[i]->GetBoundingBox(kL1), Box<int>(100 * i, 0, 100 * i + 10, 10))
        << parents[i]->GetName();
  }
  EXPECT_EQ(top->GetBoundingBox(kL1), Box<int>(0, 1000, 100 * (kParents - 1) + 10, 1010));
  EXPECT_EQ(empty.BoundingBox(), Box<int>());
  EXPECT_EQ(empty.dirty_ & Shapes::kBoxDirty, 0);
}

}  // namespace
}  // namespace zoru2
