// The grid walk, the cell iterator and the hierarchy iterator against brute
// force: every element that meets a region, each exactly once, whether the
// cell is walked through its index or scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/cell_index.h"
#include "model/element_iterator.h"
#include "model/grid_iterator.h"
#include "model/layout.h"
#include "model/shape_repetition.h"
#include "model/spatial_index.h"
#include "tests/model/index_fixture.h"

namespace zoru2 {
namespace {

using test::AddArrayInstance;
using test::AddBox;
using test::AddInstance;

// kL is the layer every query reads. Shapes on kOther must never appear in any result.
const Layer kL{1, 0};
const Layer kOther{2, 0};

using Values = std::vector<uint64_t>;

Values Sorted(Values v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A right triangle with its right angle at (x, y) and legs w and h.
Polygon<int> Triangle(int x, int y, int w, int h) {
  const Point<int> p[] = {{x, y}, {x + w, y}, {x, y + h}};
  return Polygon<int>(p, 3);
}

// Everything a CellElementIterator walk yields.
Values Walk(const Cell& cell, QueryElementType query, const Box<int>& region,
            SpatialQueryMode mode = kQueryExact, bool* used_index = nullptr) {
  CellElementIterator it(cell, kL, query, region, mode);
  // True if the iterator chose either the shape index or the instance index instead of scanning.
  if (used_index != nullptr) *used_index = it.WalksShapeIndex() || it.WalksInstanceIndex();
  Values out;
  // Values come out in walk order. Callers that compare against Expected sort them first.
  for (it.Begin(); !it.IsEnd(); it.Next()) out.push_back(it.current().value());
  return out;
}

// Brute force: every collected element of the query's families that meets
// the region (an instance only when its child has something on the layer).
Values Expected(const Cell& cell, QueryElementType query, const Box<int>& region) {
  ElementVector all;
  // Gathers every shape and instance element of the cell on kL, without regard to any region.
  CollectIndexElements(cell, kL, all);
  Values out;
  for (Element e : all) {
    const bool instance = e.type() == kInstanceElement;
    if ((query == kQueryShapes && instance) || (query == kQueryInstances && !instance)) continue;
    // An instance counts only if its child has a valid box on kL. Child 2, which has shapes only
    // on kOther, is therefore never expected.
    if (instance && !ElementBoundingBox(e, kL, true).IsValid()) continue;
    // An invalid (default) region means no region, so every element of the chosen families
    // matches.
    if (region.IsValid() && !ElementMeetsRegion(e, region, kL, true)) continue;
    out.push_back(e.value());
  }
  return Sorted(out);
}

// A cell with a few thousand shapes of every kind on the layer (many aligned
// to multiples of 250, the grid lines of the explicit grids used below),
// texts, and instances of three children, one of which has nothing on the
// layer.
class RandomCellTest : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(20261212);
    auto coord = [&](int hi) { return static_cast<int>(rng() % hi); };
    // One time in three, the value is rounded down to a multiple of 250.
    auto snap = [&](int v) { return rng() % 3 == 0 ? v / 250 * 250 : v; };
    for (int c = 0; c < 3; ++c) {
      children_[c] = layout_.GetOrCreateCell("child" + std::to_string(c), true);
      // Children 0 and 1 have boxes of 100×80 and 150×80 on kL. Child 2 has only a kOther box.
      if (c < 2) {
        AddBox(*children_[c], kL, Box<int>(0, 0, 100 + 50 * c, 80));
      } else {
        AddBox(*children_[c], kOther, Box<int>(0, 0, 100, 100));
      }
    }
    top_ = layout_.GetOrCreateCell("top", true);
    AddBox(*top_, kL, Box<int>(0, 0, 10, 10));  // the grid origin at (0, 0)
    Shapes& s = top_->GetShapesForWrite(kL);
    // Small boxes, many with an edge on a line of the 250 grid (which holds
    // the lines of the 1000 grid): those with a high edge on a line are inner
    // in one node and registered again in the next.
    for (int i = 0; i < 4200; ++i) {
      // Odd i draws sizes from 1 to 240 and even i from 1 to 700, so some boxes fit inside a node
      // and others span several.
      const int w = 1 + coord(i % 2 ? 240 : 700), h = 1 + coord(i % 2 ? 240 : 700);
      int x0 = coord(9900), y0 = coord(9900);
      const unsigned align = rng() % 6;
      // Puts the high x on a 250 line. For example, x0 = 1010 and w = 40 give (4 + 3) × 250 - 40 =
      // 1710, so the box ends at 1750.
      if (align & 1) x0 = (x0 / 250 + 3) * 250 - w;  // high x on a line
      if (align & 2) y0 = (y0 / 250 + 3) * 250 - h;  // high y on a line
      // Only align == 4 (neither low bit set) snaps the low x. Values 5 and 6 take the high-edge
      // branches instead.
      if (align == 4) x0 = x0 / 250 * 250;           // low x on a line
      s.Mutable<Box<int>>().push_back(Box<int>(x0, y0, x0 + w, y0 + h));
    }
    for (int i = 0; i < 150; ++i) {
      s.Mutable<Polygon<int>>().push_back(
          Triangle(snap(coord(9800)), snap(coord(9800)), 20 + coord(300), 20 + coord(300)));
    }
    for (int i = 0; i < 150; ++i) {
      const int x = coord(9000), y = coord(9900);
      const Point<int> pts[] = {{x, y}, {x + 50 + coord(800), y}};
      s.Mutable<Path<int>>().emplace_back(pts, 2, 20, 0, 0);
    }
    for (int i = 0; i < 60; ++i) {
      // Box arrays of 2 to 4 copies in each direction, stepping 1500 in y and 1200 in x.
      const ArrayInfo array{2 + static_cast<uint32_t>(rng() % 3),
                            2 + static_cast<uint32_t>(rng() % 3),
                            {0, 1500},
                            {1200, 0}};
      const int x = coord(5000), y = coord(5000);
      s.Mutable<ShapeRepetition<Box<int>>>().push_back(
          {Box<int>(x, y, x + 30 + coord(200), y + 30 + coord(200)), array});
    }
    for (int i = 0; i < 60; ++i) {
      // Three offsets, some of them negative, for a repetition with a free list of offsets rather
      // than a lattice.
      const Point<int> offsets[] = {
          {coord(3000), coord(3000)}, {-coord(2000), coord(4000)}, {coord(5000), -coord(1000)}};
      s.Mutable<ShapeRepetition<Polygon<int>>>().push_back(
          {Triangle(3000 + coord(2000), 3000 + coord(2000), 40, 60),
           OrdinaryVectorInfo(offsets, 3)});
    }
    for (int i = 0; i < 30; ++i)
      s.Mutable<Text>().push_back(Text{"t", {1.0 * coord(9000), 5, 1, 0}});
    for (int i = 0; i < 150; ++i) {
      // 150 single placements that cycle through the three children, child 2 included.
      AddInstance(*top_, *children_[i % 3], SimpleTransformation{coord(9800), coord(9800)});
    }
    for (int i = 0; i < 6; ++i) {
      AddArrayInstance(*top_, *children_[i % 3], SimpleTransformation{coord(3000), coord(3000)},
                       ArrayInfo{3, 2, {0, 2000}, {2500, 0}});
    }
    top_->GetBoundingBox();
  }

  // Regions: random, aligned to the 250 grid lines, degenerate (lines and
  // points), and ones that reach beyond the cell.
  std::vector<Box<int>> Regions(std::mt19937& rng) {
    std::vector<Box<int>> out;
    for (int i = 0; i < 60; ++i) {
      // Low corners run from -500 to 10499 and sizes up to 2999, so some regions stick out past
      // the cell on either side.
      int x0 = static_cast<int>(rng() % 11000) - 500, y0 = static_cast<int>(rng() % 11000) - 500;
      int x1 = x0 + static_cast<int>(rng() % 3000), y1 = y0 + static_cast<int>(rng() % 3000);
      if (i % 3 == 0) {
        // Division truncates toward zero, so a negative low such as -120 becomes 0. The high side
        // always moves to the next line above.
        x0 = x0 / 250 * 250;
        y0 = y0 / 250 * 250;
        x1 = x1 / 250 * 250 + 250;
        y1 = y1 / 250 * 250 + 250;
      }
      out.push_back(Box<int>(x0, y0, x1, y1));
    }
    out.push_back(Box<int>(1000, 0, 1001, 10000));    // a thin strip on a grid line
    out.push_back(Box<int>(-100, -100, 0, 0));        // touches the origin corner
    out.push_back(Box<int>(2500, 2500, 5000, 5000));  // exactly on grid lines
    return out;
  }

  void IndexWith(uint32_t grid_size) {
    SpatialIndexOption option;
    option.grid_size = grid_size;
    // A grid size of 0 asks for an automatically chosen grid, as the loop in the first test uses
    // it.
    CreateSpatialIndex(*top_, option, {kL}, false);
    // The index must be current right after it is built, or the walks below would fall back to
    // scanning.
    ASSERT_NE(CurrentSpatialIndex(*top_, kL), nullptr);
  }

  Layout layout_;
  Cell* children_[3] = {};
  Cell* top_ = nullptr;
};

// The indexed walk, the scan and brute force agree on every region, for
// every family and grid; nothing is yielded twice.
TEST_F(RandomCellTest, IndexWalkAndScanMatchBruteForce) {
  std::mt19937 rng(7);
  const std::vector<Box<int>> regions = Regions(rng);
  // Coarse to fine, then automatic: each request rebuilds the index (a
  // coarser request than the current grid would keep it).
  for (uint32_t grid : {3333u, 1000u, 250u, 0u}) {
    IndexWith(grid);
    ASSERT_EQ(CurrentSpatialIndex(*top_, kL)->option().grid_size, grid);
    for (size_t r = 0; r < regions.size(); ++r) {
      for (QueryElementType query : {kQueryShapes, kQueryInstances, kQueryAll}) {
        const std::string name = "grid " + std::to_string(grid) + " region " + std::to_string(r) +
                                 " query " + std::to_string(query);
        bool used_index = false;
        const Values walked = Walk(*top_, query, regions[r], kQueryExact, &used_index);
        // Every query here must go through the index, so this test really exercises the indexed
        // walk.
        EXPECT_TRUE(used_index) << name;
        const Values sorted = Sorted(walked);
        // After sorting, two equal neighbours would mean one element was yielded twice.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << name << ": an element came twice";
        EXPECT_EQ(sorted, Expected(*top_, query, regions[r])) << name;
      }
    }
  }
  // A stale index is not used: the scan gives the same answers.
  AddBox(*top_, kL, Box<int>(5000, 5000, 5001, 5001));
  // Adding a shape must discard the index. The walks below must then scan and still match brute
  // force.
  EXPECT_EQ(CurrentSpatialIndex(*top_, kL), nullptr);
  for (const Box<int>& region : regions) {
    bool used_index = true;
    EXPECT_EQ(Sorted(Walk(*top_, kQueryAll, region, kQueryExact, &used_index)),
              Expected(*top_, kQueryAll, region));
    EXPECT_FALSE(used_index);
  }
}

// Grid-candidate mode yields every element registered in the visited nodes,
// once, untested; high edges are exclusive.
TEST_F(RandomCellTest, GridCandidateModeYieldsTheVisitedNodes) {
  IndexWith(1000);
  const SpatialIndex* index = CurrentSpatialIndex(*top_, kL);
  const Box<int> region(1500, 1500, 3000, 4000);  // columns 1-2, rows 1-3 (3000, 4000 exclusive)
  Values expected;
  for (uint32_t r = 1; r <= 3; ++r) {
    for (uint32_t c = 1; c <= 2; ++c) {
      // Nodes are stored row by row, so node (r, c) is at r × columns + c. One element can be
      // registered in several nodes, hence the dedup below.
      for (Element e : index->node(r * index->columns() + c).shapes.elements) {
        expected.push_back(e.value());
      }
    }
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  const Values walked = Walk(*top_, kQueryShapes, region, kQueryGridCandidates);
  // Comparing sizes before sorting shows the candidate walk itself yielded no element twice.
  EXPECT_EQ(walked.size(), expected.size());
  EXPECT_EQ(Sorted(walked), expected);
}

TEST_F(RandomCellTest, RegionContainingTheCellIsDropped) {
  IndexWith(1000);
  bool used_index = true;
  // The region covers the whole cell, so the iterator drops it: no index is used, and the result
  // equals the no-region brute force.
  const Values all =
      Walk(*top_, kQueryAll, Box<int>(-10, -10, 20000, 20000), kQueryExact, &used_index);
  EXPECT_FALSE(used_index);
  EXPECT_EQ(Sorted(all), Expected(*top_, kQueryAll, Box<int>()));
}

TEST(SpatialIteratorTest, GridCandidateHighEdgeOnGridLowEdgeVisitsNothing) {
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 3000, 1000), Box<int>(10, 10, 20, 20)};
  SpatialIndexOption option;
  option.grid_size = 1000;
  // The first box spans columns 0 to 2 of row 0. The second lies inside node (0,0).
  const auto index = SpatialIndex::Build(option, test::BoxElements(boxes));
  struct Case {
    std::string name;
    Box<int> region;
    SpatialQueryMode mode;
    size_t count;
  };
  // Exact mode counts the large box touching at (0,0). Candidate mode treats a region's high edge
  // on the grid's low edge as outside every node. The inside region visits node (0,0), which holds
  // both boxes. x = 3001 is past the large box's high x of 3000.
  const std::vector<Case> cases = {
      {"exact_touching_low_corner", Box<int>(-50, -50, 0, 0), kQueryExact, 1},
      {"candidates_high_edge_on_grid_low_edge", Box<int>(-50, -50, 0, 0), kQueryGridCandidates, 0},
      {"candidates_high_x_on_grid_low_x", Box<int>(-50, 10, 0, 500), kQueryGridCandidates, 0},
      {"candidates_inside", Box<int>(0, 0, 500, 500), kQueryGridCandidates, 2},
      {"exact_miss", Box<int>(3001, 0, 4000, 10), kQueryExact, 0},
  };
  for (const Case& c : cases) {
    SpatialIterator walk(*index, c.region, c.mode, 0);
    size_t n = 0;
    for (walk.Begin(); !walk.IsEnd(); walk.Next()) ++n;
    EXPECT_EQ(n, c.count) << c.name;
  }
  // In grid-candidate mode a region whose high x lies on a column's low x
  // does not visit that column; the exact mode does.
  SpatialIterator candidates(*index, Box<int>(100, 100, 1000, 200), kQueryGridCandidates, 0);
  candidates.Begin();
  EXPECT_EQ(candidates.column_high(), 0u);
  SpatialIterator exact(*index, Box<int>(100, 100, 1000, 200), kQueryExact, 0);
  exact.Begin();
  EXPECT_EQ(exact.column_high(), 1u);
}

class SmallCellTest : public testing::Test {
 protected:
  Cell* Make(const std::string& name) { return layout_.GetOrCreateCell(name, true); }
  Layout layout_;
};

// The text is pushed first but is never expected, and the no-region case expects box, polygon,
// path, instance regardless of insertion order. Walk is not sorted here, so that order is checked.
TEST_F(SmallCellTest, TouchingRegionsAndKindOrder) {
  Cell* child = Make("child");
  AddBox(*child, kL, Box<int>(0, 0, 10, 10));
  Cell* cell = Make("cell");
  Shapes& s = cell->GetShapesForWrite(kL);
  s.Mutable<Text>().push_back(Text{"t", {5, 5, 1, 0}});
  const Point<int> path_points[] = {{0, 50}, {100, 50}};
  s.Mutable<Path<int>>().emplace_back(path_points, 2, 10, 0, 0);
  s.Mutable<Polygon<int>>().push_back(Triangle(200, 0, 10, 10));
  s.Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
  AddInstance(*cell, *child, SimpleTransformation{500, 500});
  const auto& boxes = cell->GetShapes(kL).Raw<Box<int>>();
  const auto& polygons = cell->GetShapes(kL).Raw<Polygon<int>>();
  const auto& paths = cell->GetShapes(kL).Raw<Path<int>>();
  const Element box(kBoxElement, &boxes[0]);
  const Element polygon(kPolygonElement, &polygons[0]);
  const Element path(kPathElement, &paths[0]);
  const Element instance(kInstanceElement, &cell->GetInstances()[0]);
  struct Case {
    std::string name;
    Box<int> region;
    QueryElementType query;
    Values expected;
  };
  // The box ends at (10,10) and the triangle's corner is at (210,0). The width-10 path along y =
  // 50 has its outline reaching y = 55. The instance covers (500,500;510,510). The miss region
  // lies in the gap between all of them.
  const std::vector<Case> cases = {
      {"no_region_kind_order",
       Box<int>(),
       kQueryAll,
       {box.value(), polygon.value(), path.value(), instance.value()}},
      {"touching_corner", Box<int>(10, 10, 20, 20), kQueryShapes, {box.value()}},
      {"touching_edge", Box<int>(210, 0, 300, 1), kQueryShapes, {polygon.value()}},
      {"path_outline_edge", Box<int>(50, 55, 60, 70), kQueryShapes, {path.value()}},
      {"instance_corner", Box<int>(510, 510, 600, 600), kQueryAll, {instance.value()}},
      {"instances_only", Box<int>(), kQueryInstances, {instance.value()}},
      {"miss", Box<int>(11, 11, 49, 44), kQueryAll, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Walk(*cell, c.query, c.region), c.expected) << c.name;
  }
}

TEST_F(SmallCellTest, IndexUsedAbove100Shapes) {
  // 100 shapes are walked by scanning, 101 through the index. Either way, boxes 0 to 10 meet x 0
  // to 100: box 10 (100..105) touches at x = 100, giving 11.
  for (int n : {100, 101}) {
    Cell* cell = Make("cell" + std::to_string(n));
    for (int i = 0; i < n; ++i) AddBox(*cell, kL, Box<int>(i * 10, 0, i * 10 + 5, 5));
    SpatialIndexOption option;
    option.grid_size = 100;
    CreateSpatialIndex(*cell, option, {kL}, false);
    bool used_index = false;
    const Values v = Walk(*cell, kQueryShapes, Box<int>(0, 0, 100, 5), kQueryExact, &used_index);
    EXPECT_EQ(used_index, n > 100) << n;
    EXPECT_EQ(v.size(), 11u) << n;
  }
}

// A box whose high x lies on a grid line is inner in one node and crossing in
// the next; a region over both yields it once.
TEST_F(SmallCellTest, BoxOnSharedGridLineYieldedOnce) {
  Cell* cell = Make("cell");
  // 200 boxes spanning three columns, so the cell has enough shapes for the index to be used.
  for (int i = 0; i < 200; ++i) AddBox(*cell, kL, Box<int>(0, 0, 3000, 1000));
  AddBox(*cell, kL, Box<int>(500, 100, 1000, 200));
  SpatialIndexOption option;
  option.grid_size = 1000;
  CreateSpatialIndex(*cell, option, {kL}, false);
  const Element target(kBoxElement, &cell->GetShapes(kL).Raw<Box<int>>().back());
  // The region crosses the x = 1000 line, where the target's high edge sits, so both columns are
  // visited. The target must still be yielded once, alongside the 200 large boxes.
  const Values v = Walk(*cell, kQueryShapes, Box<int>(900, 150, 1100, 160));
  EXPECT_EQ(std::count(v.begin(), v.end(), target.value()), 1);
  EXPECT_EQ(v.size(), 201u);
}

TEST_F(SmallCellTest, RepeatedBoxWhoseCopiesMissTheRegion) {
  Cell* cell = Make("cell");
  for (int i = 0; i < 200; ++i) AddBox(*cell, kL, Box<int>(0, 0, 10, 10));
  AddBox(*cell, kL, Box<int>(2990, 990, 3000, 1000));
  cell->GetShapesForWrite(kL).Mutable<ShapeRepetition<Box<int>>>().push_back(
      {Box<int>(0, 0, 100, 100), ArrayInfo{1, 2, {0, 0}, {2000, 0}}});
  SpatialIndexOption option;
  option.grid_size = 1000;
  CreateSpatialIndex(*cell, option, {kL}, false);
  const Element rep(kRepeatedBoxElement, &cell->GetShapes(kL).Raw<ShapeRepetition<Box<int>>>()[0]);
  const Box<int> between(500, 0, 1500, 50);  // inside the repetition's box, between copies
  Values exact = Walk(*cell, kQueryShapes, between);
  EXPECT_EQ(std::count(exact.begin(), exact.end(), rep.value()), 0);
  // Column 0 holds copy 0, so the candidate walk over it yields the shape.
  Values candidates = Walk(*cell, kQueryShapes, between, kQueryGridCandidates);
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), rep.value()), 1);
}

// --- ElementIterator against flatten-and-filter ---------------------------------

// One yielded item: the element, its box in start-cell coordinates, and the
// copy index when a repeated shape is expanded (-1 otherwise).
using Item = std::tuple<uint64_t, Box<int>, int64_t>;

// The same query fields that Iterate passes to ElementIteratorOption, used by both the oracle and
// the iterator.
struct FlattenQuery {
  Box<int> region;
  uint32_t max_level;
  QueryElementType query;
  bool expand;
};

Box<int> Top(const Box<int>& b, const TransformationVariant& t) {
  // Maps a box through whichever transformation kind the variant holds.
  return std::visit([&b](const auto& x) { return b.Transformed(x); }, t);
}

template <typename S>
void FlattenRepeated(Element e, const ShapeRepetition<S>& rep, const TransformationVariant& t,
                     const FlattenQuery& q, std::vector<Item>& out) {
  Box<int> s;
  if constexpr (std::is_same_v<S, Box<int>>) {
    s = rep.shape;
  } else {
    s = rep.shape.BoundingBox();
  }
  bool any = false;
  for (uint64_t k = 0; k < rep.Size(); ++k) {
    const Point<int> o = rep.repetition.Offset(k);
    const Box<int> copy = Top(Box<int>(s.low + o, s.high + o), t);
    if (q.region.IsValid() && !copy.Meets(q.region)) continue;
    any = true;
    if (q.expand && q.query == kQueryShapes) out.emplace_back(e.value(), copy, k);
  }
  // With kQueryAll, copies are not expanded even when expand is set, matching the last test in
  // this file.
  if (any && !(q.expand && q.query == kQueryShapes)) {
    out.emplace_back(e.value(), Top(ElementBoundingBox(e, kL, true), t), -1);
  }
}

void Flatten(const Cell& cell, const TransformationVariant& t, uint32_t level,
             const FlattenQuery& q, std::vector<Item>& out) {
  ElementVector elements;
  CollectIndexElements(cell, kL, elements);
  for (Element e : elements) {
    if (e.type() == kInstanceElement) {
      if (q.query == kQueryShapes) continue;
      const Box<int> b = ElementBoundingBox(e, kL, true);
      if (!b.IsValid()) continue;
      const Box<int> top = Top(b, t);
      if (!q.region.IsValid() || top.Meets(q.region)) out.emplace_back(e.value(), top, -1);
      continue;
    }
    if (q.query == kQueryInstances) continue;
    if (e.type() == kRepeatedBoxElement) {
      FlattenRepeated(e, *e.As<ShapeRepetition<Box<int>>>(), t, q, out);
    } else if (e.type() == kRepeatedPolygonElement) {
      FlattenRepeated(e, *e.As<ShapeRepetition<Polygon<int>>>(), t, q, out);
    } else {
      const Box<int> top = Top(ElementBoundingBox(e, kL, true), t);
      if (!q.region.IsValid() || top.Meets(q.region)) out.emplace_back(e.value(), top, -1);
    }
  }
  if (level >= q.max_level) return;
  for (const Instance& instance : cell.GetInstances()) {
    for (uint64_t k = 0; k < instance.placement->Size(); ++k) {
      // Each array copy is entered on its own, composing the parent's transformation with that
      // copy's placement.
      Flatten(*instance.cell, Compose(t, instance.placement->Trans(k)), level + 1, q, out);
    }
  }
}

std::vector<Item> Iterate(const Cell& top, const FlattenQuery& q) {
  ElementIteratorOption option;
  option.cell = &top;
  option.layer = kL;
  option.region = q.region;
  option.max_level = q.max_level;
  option.query = q.query;
  option.expand_repetitions = q.expand;
  ElementIterator it(option);
  std::vector<Item> out;
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    const Element e = it.GetElement();
    if (it.IsExpandedCopy()) {
      const uint64_t k = it.GetCopyIndex();
      // No transformation is applied here. For the comparison with Flatten to hold, the shape
      // returned by GetRepetitionShape must already be in start-cell coordinates.
      const Box<int> copy = std::visit(
          [k](const auto& rep) {
            Box<int> s;
            if constexpr (std::is_same_v<std::decay_t<decltype(rep.shape)>, Box<int>>) {
              s = rep.shape;
            } else {
              s = rep.shape.BoundingBox();
            }
            const Point<int> o = rep.repetition.Offset(k);
            return Box<int>(s.low + o, s.high + o);
          },
          it.GetRepetitionShape());
      out.emplace_back(e.value(), copy, static_cast<int64_t>(k));
    } else {
      out.emplace_back(e.value(), Top(ElementBoundingBox(e, kL, true), it.GetTransformation()), -1);
    }
  }
  return out;
}

// Random hierarchies with arrays, rotations, mirrors and magnification 2.
// Offsets and regions are multiples of 16 and at most three levels magnify,
// so the inverse mappings are exact and a top-coordinate oracle applies.
class RandomHierarchyTest : public testing::TestWithParam<int> {};

TEST_P(RandomHierarchyTest, ElementIteratorEqualsFlattenAndFilter) {
  std::mt19937 rng(GetParam());
  // Rounds a nonnegative draw below range down to a multiple of 16.
  auto m16 = [&](int range) { return static_cast<int>(rng() % range) / 16 * 16; };
  Layout layout;
  std::vector<Cell*> cells;
  const int levels = 4;
  std::vector<std::vector<Cell*>> by_level(levels);
  for (int level = 0; level < levels; ++level) {
    for (int i = 0; i < 3 + level; ++i) {
      Cell* c = layout.GetOrCreateCell("c" + std::to_string(level) + "_" + std::to_string(i), true);
      by_level[level].push_back(c);
      // The first cell of each level may have no boxes of its own. The others get between one and
      // four.
      const int shapes = static_cast<int>(rng() % 4) + (i == 0 ? 0 : 1);
      for (int k = 0; k < shapes; ++k) {
        const int x = m16(2000) - 1000, y = m16(2000) - 1000;
        AddBox(*c, kL, Box<int>(x, y, x + 16 + m16(400), y + 16 + m16(300)));
      }
      if (rng() % 2) {
        c->GetShapesForWrite(kL).Mutable<Polygon<int>>().push_back(
            Triangle(m16(500), m16(500), 64, 48));
      }
      if (rng() % 2) {
        c->GetShapesForWrite(kL).Mutable<ShapeRepetition<Box<int>>>().push_back(
            {Box<int>(0, 0, 32, 32), ArrayInfo{2, 5, {0, 160}, {96, 0}}});
      }
      if (rng() % 3 == 0) {
        const Point<int> offsets[] = {{0, 0}, {480, -320}, {-640, 160}};
        c->GetShapesForWrite(kL).Mutable<ShapeRepetition<Polygon<int>>>().push_back(
            {Triangle(0, 0, 48, 64), OrdinaryVectorInfo(offsets, 3)});
      }
      if (rng() % 4 == 0) AddBox(*c, kOther, Box<int>(0, 0, 10, 10));
      if (level == 0) continue;
      // Children from the level below (the higher level number is deeper).
      const int children = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < children; ++k) {
        // Children come only from the level directly below, so the top cell's hierarchy is at most
        // three levels deep.
        Cell* child = by_level[level - 1][rng() % by_level[level - 1].size()];
        Transformation t;
        t.dx = m16(4000) - 2000;
        t.dy = m16(4000) - 2000;
        t.rotation = static_cast<uint8_t>(rng() % 4);
        // Magnification ±1 or ±2, with 2 chosen one time in four.
        t.magnification = (rng() % 2 ? 1.0 : -1.0) * (rng() % 4 == 0 ? 2.0 : 1.0);
        switch (rng() % 4) {
          case 0:
            AddInstance(*c, *child, SimpleTransformation{m16(4000) - 2000, m16(4000) - 2000});
            break;
          case 1:
            AddInstance(*c, *child, t);
            break;
          case 2:
            AddArrayInstance(*c, *child, SimpleTransformation{m16(2000), m16(2000)},
                             ArrayInfo{2, 3, {0, 1600}, {1280, 0}});
            break;
          default:
            // Three copies stepping by (-1440, 480). The second vector is unused because its count
            // is 1.
            AddArrayInstance(*c, *child, t, ArrayInfo{3, 1, {-1440, 480}, {0, 0}});
            break;
        }
      }
    }
  }
  Cell* top = by_level[levels - 1][0];
  // The top cell may have no boxes of its own, but this box covers its whole hierarchy on kL, so
  // it must be valid.
  const Box<int> all = top->GetBoundingBox(kL);
  ASSERT_TRUE(all.IsValid());
  std::vector<Box<int>> regions = {Box<int>()};
  for (int i = 0; i < 8; ++i) {
    // Odd regions have their low x moved down by 16, so they can start just outside the
    // hierarchy's box.
    const int x0 = all.low.x + m16(all.high.x - all.low.x + 16) - 16 * (i % 2);
    const int y0 = all.low.y + m16(all.high.y - all.low.y + 16);
    regions.push_back(Box<int>(x0, y0, x0 + 16 + m16(3000), y0 + 16 + m16(3000)));
  }
  for (size_t r = 0; r < regions.size(); ++r) {
    // 0xFFFFFFFF stands for no depth limit. The smaller limits cut off levels below the start
    // cell.
    for (uint32_t max_level : {0u, 1u, 2u, 0xFFFFFFFFu}) {
      for (QueryElementType query : {kQueryShapes, kQueryInstances, kQueryAll}) {
        for (bool expand : {false, true}) {
          const FlattenQuery q{regions[r], max_level, query, expand};
          std::vector<Item> expected;
          Flatten(*top, SimpleTransformation{}, 0, q, expected);
          std::vector<Item> got = Iterate(*top, q);
          // The oracle and the iterator visit elements in different orders, so both lists are
          // sorted before the comparison.
          std::sort(expected.begin(), expected.end());
          std::sort(got.begin(), got.end());
          EXPECT_EQ(got, expected)
              << "seed " << GetParam() << " region " << r << " " << regions[r] << " max_level "
              << max_level << " query " << query << " expand " << expand;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomHierarchyTest, testing::Values(1, 2, 3, 4, 5, 6));

TEST(ElementIteratorTest, ArrayCopyInMiddleEnteredOnce) {
  Layout layout;
  Cell* child = layout.GetOrCreateCell("child", true);
  AddBox(*child, kL, Box<int>(0, 0, 10, 10));
  Cell* top = layout.GetOrCreateCell("top", true);
  // Copies at x 0, 100 and 200. The region x 95 to 115 meets only the middle copy (100..110).
  AddArrayInstance(*top, *child, SimpleTransformation{0, 0}, ArrayInfo{1, 3, {0, 0}, {100, 0}});
  ElementIteratorOption option;
  option.cell = top;
  option.layer = kL;
  option.region = Box<int>(95, 0, 115, 5);
  ElementIterator it(option);
  int n = 0;
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    ++n;
    // The one element must come through copy 1, with its offset (100,0), one level below the start
    // cell.
    EXPECT_EQ(std::get<SimpleTransformation>(it.GetTransformation()),
              (SimpleTransformation{100, 0}));
    EXPECT_EQ(it.GetLevel(), 1u);
  }
  EXPECT_EQ(n, 1);
}

TEST(ElementIteratorTest, ExpandedCopiesStopAtEachHit) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  AddBox(*top, kL, Box<int>(-1000, -1000, -990, -990));
  top->GetShapesForWrite(kL).Mutable<ShapeRepetition<Box<int>>>().push_back(
      {Box<int>(0, 0, 10, 10), ArrayInfo{1, 10, {0, 0}, {100, 0}}});
  for (QueryElementType query : {kQueryShapes, kQueryAll}) {
    ElementIteratorOption option;
    option.cell = top;
    option.layer = kL;
    option.query = query;
    option.expand_repetitions = true;
    // Copy 2 (200..210) meets x 205 and copy 7 (700..710) meets x 705. Copy 8 starts at 800, past
    // the region.
    option.region = Box<int>(205, 0, 705, 5);  // copies 2 to 7
    ElementIterator it(option);
    std::vector<uint64_t> copies;
    for (it.Begin(); !it.IsEnd(); it.Next()) {
      if (it.IsExpandedCopy()) copies.push_back(it.GetCopyIndex());
    }
    if (query == kQueryShapes) {
      EXPECT_EQ(copies, (std::vector<uint64_t>{2, 3, 4, 5, 6, 7}));
    } else {
      // With kQueryAll the repetition comes back whole, so no expanded copies appear.
      EXPECT_TRUE(copies.empty());
    }
  }
}

}  // namespace
}  // namespace zoru2
