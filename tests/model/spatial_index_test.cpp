// The grid index: sizing, registration runs, repetitions, and the cell-level
// build rules (reuse, entries only, sorting of offset lists).
#include "model/spatial_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/cell_index.h"
#include "model/layout.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/model/index_fixture.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::BoxElements;

// The elements of one run of a node list, as a set.
std::set<uint64_t> RunOf(const GridElementList& list, uint64_t begin, uint64_t end) {
  // Collects elements[begin, end) of a node list as values, so run contents compare regardless of
  // their order inside the run.
  std::set<uint64_t> out;
  for (uint64_t i = begin; i < end; ++i) out.insert(list.elements[i].value());
  return out;
}

// Runs a batch of tasks on the pool and waits for all of them.
TaskRunner PoolRunner(ThreadPool& pool) {
  // Each task is captured by reference, which holds only because every future is waited on before
  // the runner returns; the pool is also captured by reference and must outlive the runner.
  return [&pool](std::vector<std::function<void()>>& tasks) {
    std::vector<std::future<void>> futures;
    for (auto& t : tasks) futures.push_back(pool.Enqueue([&t] { t(); }));
    for (auto& f : futures) f.get();
  };
}

// Turns elements into their values for comparison with RunOf.
std::set<uint64_t> Values(std::initializer_list<Element> elements) {
  std::set<uint64_t> out;
  for (Element e : elements) out.insert(e.value());
  return out;
}

struct SizingCase {
  std::string name;
  uint32_t element_count;
  uint32_t grid_size;
  Box<int> extent;
  uint32_t rows, columns;
};

TEST(SpatialIndexTest, CalculateRowColumn) {
  // With grid_size 0 the count picks the grid: below 4000 elements 1 by 1, from 4000 2 by 2, at
  // 10000 3 by 3. With an explicit grid the extent is rounded up to whole pitches: 2500 wide at
  // 1000 gives 3 columns, 2000 by 1000 at 500 gives 4 by 2. A grid larger than the extent, or an
  // empty list with no extent, still yields one node.
  const std::vector<SizingCase> cases = {
      {"auto_small", 1999, 0, Box<int>(), 1, 1},
      {"auto_3999", 3999, 0, Box<int>(), 1, 1},
      {"auto_4000", 4000, 0, Box<int>(), 2, 2},
      {"auto_9999", 9999, 0, Box<int>(), 2, 2},
      {"auto_10000", 10000, 0, Box<int>(), 3, 3},
      {"grid_1000_extent_2500x1000", 1, 1000, Box<int>(0, 0, 2500, 1000), 1, 3},
      {"grid_exact_multiple", 1, 500, Box<int>(-1000, -500, 1000, 500), 2, 4},
      {"grid_larger_than_extent", 1, 100000, Box<int>(0, 0, 10, 10), 1, 1},
      {"invalid_extent_empty_list", 0, 100, Box<int>(), 1, 1},
  };
  // Ten thousand unit boxes back the largest count; the elements point into this vector, so it
  // must outlive the loop.
  std::vector<Box<int>> boxes(10000, Box<int>(0, 0, 1, 1));
  for (const SizingCase& c : cases) {
    ElementVector elements;
    for (uint32_t i = 0; i < c.element_count; ++i) elements.emplace_back(kBoxElement, &boxes[i]);
    SpatialIndexOption option;
    option.grid_size = c.grid_size;
    option.extent = c.extent;
    const auto [rows, columns] = SpatialIndex::CalculcateRowColumn(option, elements);
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(columns, c.columns) << c.name;
  }
}

TEST(SpatialIndexTest, GridSizeWithoutExtentTakesElementUnion) {
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 10, 10), Box<int>(2990, 990, 3000, 1000)};
  SpatialIndexOption option;
  option.grid_size = 1000;
  // With no extent given, CalculcateRowColumn writes the union of the element boxes into
  // option.extent and sizes the grid on it: 3000 at 1000 gives 3 columns.
  const auto [rows, columns] = SpatialIndex::CalculcateRowColumn(option, BoxElements(boxes));
  EXPECT_EQ(option.extent, Box<int>(0, 0, 3000, 1000));
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(columns, 3u);
}

TEST(SpatialIndexTest, ExplicitGridOnPartialExtent) {
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 100, 100), Box<int>(2400, 900, 2500, 1000)};
  SpatialIndexOption option;
  option.grid_size = 1000;
  option.extent = Box<int>(0, 0, 2500, 1000);
  const auto index = SpatialIndex::Build(option, BoxElements(boxes));
  EXPECT_EQ(index->rows(), 1u);
  EXPECT_EQ(index->columns(), 3u);
  EXPECT_EQ(index->pitch_x(), 1000u);
  EXPECT_EQ(index->pitch_y(), 1000u);
  // The index box is rounded up to whole pitches, (0,0,3000,1000), so the grid may reach past the
  // extent.
  EXPECT_EQ(index->box(), Box<int>(0, 0, 3000, 1000));
  EXPECT_EQ(index->nodes().size(), 3u);
}

TEST(SpatialIndexTest, AutomaticGridHalvesTheExtentRoundedUp) {
  std::vector<Box<int>> boxes(4000, Box<int>(0, 0, 1, 1));
  // The last box sets the union to (0,0,1001,999); with 4000 elements the automatic grid is 2 by
  // 2, so pitch_x is 1001 halved and rounded up, 501, pitch_y is 999 halved and rounded up, 500,
  // and the box is two pitches each way.
  boxes.back() = Box<int>(1000, 998, 1001, 999);
  SpatialIndexOption option;
  option.include_instances = true;
  const auto index = SpatialIndex::Build(option, BoxElements(boxes));
  EXPECT_EQ(index->rows(), 2u);
  EXPECT_EQ(index->columns(), 2u);
  EXPECT_EQ(index->pitch_x(), 501u);
  EXPECT_EQ(index->pitch_y(), 500u);
  EXPECT_EQ(index->origin(), Point<int>(0, 0));
  EXPECT_EQ(index->box(), Box<int>(0, 0, 1002, 1000));
}

// A grid size that would ask for billions of nodes is coarsened; every
// element is still registered.
TEST(SpatialIndexTest, TinyGridSizeIsCoarsenedToTheNodeCap) {
  std::vector<Box<int>> boxes = {Box<int>(-2000000000, -2000000000, -1999999990, -1999999990),
                                 Box<int>(2000000000, 2000000000, 2000000010, 2000000010)};
  SpatialIndexOption option;
  option.grid_size = 1;
  // A span of about 4e9 in x and y at pitch 1 would need far more nodes than kMaxNodes, so the
  // grid size is raised and pitch_x follows the new value.
  const auto index = SpatialIndex::Build(option, BoxElements(boxes));
  EXPECT_LE(uint64_t{index->rows()} * index->columns(), SpatialIndex::kMaxNodes);
  EXPECT_GT(index->option().grid_size, 1u);
  EXPECT_EQ(index->pitch_x(), index->option().grid_size);
  std::set<uint64_t> registered;
  for (const GridNode& node : index->nodes()) {
    for (Element e : node.shapes.elements) registered.insert(e.value());
  }
  EXPECT_EQ(registered.size(), 2u);
  // The far corner box still lies inside the index box after coarsening.
  EXPECT_TRUE(index->box().Contains(boxes[1]));
}

// An extent that leaves elements out is widened, so no element is lost and
// no node range leaves the grid.
TEST(SpatialIndexTest, CallerExtentNotCoveringElementsIsWidened) {
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 10, 10), Box<int>(5000, 5000, 5010, 5010),
                                 Box<int>(-700, 100, -600, 200)};
  SpatialIndexOption option;
  option.grid_size = 1000;
  option.extent = Box<int>(0, 0, 1000, 1000);
  // The box at (5000, 5000) and the one at x = -700 both lie outside the given extent, and the
  // index box is grown to hold all three.
  const auto index = SpatialIndex::Build(option, BoxElements(boxes));
  for (const Box<int>& b : boxes) EXPECT_TRUE(index->box().Contains(b)) << b;
  std::set<uint64_t> registered;
  for (const GridNode& node : index->nodes()) {
    for (Element e : node.shapes.elements) registered.insert(e.value());
  }
  EXPECT_EQ(registered.size(), 3u);
}

TEST(SpatialIndexTest, CoverCrossInnerRuns) {
  // Three columns, one row, pitch 1000.
  std::vector<Box<int>> boxes = {
      Box<int>(0, 0, 3000, 1000),     // 0: covers every node
      Box<int>(0, 0, 1000, 500),      // 1: inner in column 0, touches column 1
      Box<int>(2500, 0, 3000, 1000),  // 2: high x on the grid's high x: column 2 only
      Box<int>(100, 100, 200, 200),   // 3: inner in column 0
      Box<int>(900, 100, 1100, 200),  // 4: crosses columns 0 and 1
      Box<int>(1000, 0, 2000, 1000),  // 5: equals node 1: inner there, touches 0 and 2
  };
  SpatialIndexOption option;
  option.grid_size = 1000;
  option.extent = Box<int>(0, 0, 3000, 1000);
  const ElementVector elements = BoxElements(boxes);
  const auto index = SpatialIndex::Build(option, elements);
  ASSERT_EQ(index->nodes().size(), 3u);
  auto e = [&](int i) { return elements[i]; };
  // Each node list holds three runs: covering elements in [0, cover_end), crossing ones in
  // [cover_end, cross_end), inner ones after; the order inside a run is not checked here.
  const GridElementList& n0 = index->node(0).shapes;
  const GridElementList& n1 = index->node(1).shapes;
  const GridElementList& n2 = index->node(2).shapes;
  EXPECT_EQ(RunOf(n0, 0, n0.cover_end), Values({e(0)}));
  EXPECT_EQ(RunOf(n0, n0.cover_end, n0.cross_end), Values({e(4)}));
  // Box 1 touches column 1 only along x = 1000, yet column 1 lists it as crossing while column 0
  // holds it as inner.
  EXPECT_EQ(RunOf(n0, n0.cross_end, n0.elements.size()), Values({e(1), e(3)}));
  EXPECT_EQ(RunOf(n1, 0, n1.cover_end), Values({e(0)}));
  EXPECT_EQ(RunOf(n1, n1.cover_end, n1.cross_end), Values({e(1), e(4)}));
  // A box equal to its node counts as inner there, not covering, while box 0, spanning every node,
  // covers each.
  EXPECT_EQ(RunOf(n1, n1.cross_end, n1.elements.size()), Values({e(5)}));
  EXPECT_EQ(RunOf(n2, 0, n2.cover_end), Values({e(0)}));
  EXPECT_EQ(RunOf(n2, n2.cover_end, n2.cross_end), Values({e(5)}));
  EXPECT_EQ(RunOf(n2, n2.cross_end, n2.elements.size()), Values({e(2)}));
}

// Interleaved insertions keep the three runs contiguous.
TEST(SpatialIndexTest, InterleavedInsertionsKeepRunsContiguous) {
  std::vector<Box<int>> boxes = {
      Box<int>(10, 10, 20, 20),      // inner
      Box<int>(30, 30, 40, 40),      // inner
      Box<int>(900, 10, 1100, 20),   // crossing
      Box<int>(-1, -1, 1001, 1001),  // covering
      Box<int>(950, 50, 1050, 60),   // crossing
      Box<int>(-1, -1, 999, 1500),   // covering (reaches into the next row)
  };
  SpatialIndexOption option;
  option.grid_size = 1000;
  option.extent = Box<int>(-1, -1, 1999, 1999);
  const ElementVector elements = BoxElements(boxes);
  const auto index = SpatialIndex::Build(option, elements);
  // Node 0 spans (-1,-1)-(999,999).
  const GridElementList& n0 = index->node(0).shapes;
  // Boxes 3 and 5 cover node 0, boxes 2 and 4 cross its high x edge, and boxes 0 and 1 are inner,
  // whatever order they were added in; box 5 matches node 0 in x and at the bottom but reaches
  // past its top, which is enough to cover.
  EXPECT_EQ(n0.cover_end, 2u);
  EXPECT_EQ(n0.cross_end, 4u);
  EXPECT_EQ(RunOf(n0, 0, 2), Values({elements[3], elements[5]}));
  EXPECT_EQ(RunOf(n0, 2, 4), Values({elements[2], elements[4]}));
  EXPECT_EQ(RunOf(n0, 4, 6), Values({elements[0], elements[1]}));
}

TEST(SpatialIndexTest, RepetitionRegisteredOnlyWhereCopiesLand) {
  // This box alone fixes the union extent to three 1000-wide columns.
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 3000, 1000)};  // fixes the extent
  const Point<int> offsets[] = {{100, 100}, {2100, 100}};
  // Copies land at x 100..200 and 2100..2200, so the middle column meets the repetition's box but
  // no copy.
  ShapeRepetition<Box<int>> rep(Box<int>(0, 0, 100, 100), OrdinaryVectorInfo(offsets, 2));
  ElementVector elements = BoxElements(boxes);
  elements.emplace_back(kRepeatedBoxElement, &rep);
  SpatialIndexOption option;
  option.grid_size = 1000;
  const auto index = SpatialIndex::Build(option, elements);
  ASSERT_EQ(index->columns(), 3u);
  const Element r(kRepeatedBoxElement, &rep);
  auto has = [&](uint32_t node) {
    const auto& v = index->node(node).shapes.elements;
    return std::find(v.begin(), v.end(), r) != v.end();
  };
  EXPECT_TRUE(has(0));
  EXPECT_FALSE(has(1));
  EXPECT_TRUE(has(2));
  // Never covering, even where the repetition's box spans the node.
  EXPECT_EQ(index->node(0).shapes.cover_end, 1u);
}

TEST(SpatialIndexTest, EmptyBoxesGiveAnEmptyIndex) {
  // Zero-width boxes have no area, so even at 5000 elements, above the automatic threshold, no
  // grid is built and the index box is invalid.
  std::vector<Box<int>> boxes(5000, Box<int>(3, 3, 3, 8));  // lines: no area
  const auto index = SpatialIndex::Build(SpatialIndexOption(), BoxElements(boxes));
  EXPECT_EQ(index->rows(), 0u);
  EXPECT_EQ(index->columns(), 0u);
  EXPECT_TRUE(index->nodes().empty());
  EXPECT_FALSE(index->box().IsValid());
}

// A build split over tasks must give the very same index: the same grid and,
// node by node, the same runs with the elements in the same order, whatever
// order or threads the tasks run on.
TEST(SpatialIndexTest, BuildOnARunnerEqualsTheSerialBuild) {
  // A fixed seed makes the input the same on every run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> position(-50000, 250000);
  std::uniform_int_distribution<int> small(0, 800);
  std::vector<Box<int>> boxes;
  for (int i = 0; i < 70000; ++i) {
    const int x = position(random), y = position(random) / 4;
    // Mostly small boxes, some spanning many nodes, some lines (no area).
    const int w = i % 97 == 0 ? 30000 : small(random), h = i % 89 == 0 ? 9000 : small(random);
    boxes.emplace_back(x, y, x + w, y + h);
  }
  const Point<int> offsets[] = {{0, 0}, {120000, 3000}, {60000, 40000}};
  const ShapeRepetition<Box<int>> rep(Box<int>(0, 0, 500, 500), OrdinaryVectorInfo(offsets, 3));
  ElementVector elements = BoxElements(boxes);
  // The repetition sits among the boxes at position 1000 rather than at an end.
  elements.insert(elements.begin() + 1000, Element(kRepeatedBoxElement, &rep));

  ThreadPool pool(4);
  const TaskRunner on_pool = PoolRunner(pool);
  // Runs the tasks in reverse order on the calling thread, so any dependence of the result on task
  // order would show.
  const TaskRunner backwards = [](std::vector<std::function<void()>>& tasks) {
    for (auto t = tasks.rbegin(); t != tasks.rend(); ++t) (*t)();
  };
  // The automatic grid and two explicit sizes.
  for (const uint32_t grid : {0u, 1000u, 7000u}) {
    SpatialIndexOption option;
    option.grid_size = grid;
    const auto serial = SpatialIndex::Build(option, elements);
    for (const TaskRunner* runner : {&on_pool, &backwards}) {
      const auto split = SpatialIndex::Build(option, elements, runner);
      ASSERT_EQ(split->rows(), serial->rows()) << grid;
      ASSERT_EQ(split->columns(), serial->columns()) << grid;
      EXPECT_EQ(split->box(), serial->box());
      // At least two nodes, so the comparison covers more than one node list.
      ASSERT_GT(serial->nodes().size(), 1u);
      for (size_t n = 0; n < serial->nodes().size(); ++n) {
        const GridElementList& a = serial->nodes()[n].shapes;
        const GridElementList& b = split->nodes()[n].shapes;
        ASSERT_EQ(a.cover_end, b.cover_end) << "grid " << grid << " node " << n;
        ASSERT_EQ(a.cross_end, b.cross_end) << "grid " << grid << " node " << n;
        // Element order inside each node must match exactly, not just the runs' contents.
        ASSERT_TRUE(a.elements == b.elements) << "grid " << grid << " node " << n;
      }
    }
  }
}

// Where a repetition is registered must not depend on how it is found: in
// every node its box meets, it is listed exactly when the node holds the box
// of all copies or one copy meets the node, which is what region queries
// rely on. Few scattered copies (registered by their copies), many copies
// (the repetition's own query), copies on node edges, steps that do not
// fit 32 bits; serial and split builds alike.
TEST(SpatialIndexTest, RepetitionsAreListedWhereACopyMeetsTheNode) {
  // The first box fixes the extent at (0,0,10000,6000), ten columns by six rows at pitch 1000; the
  // 60000 small boxes repeat over x below 9007 and y below 5007.
  std::vector<Box<int>> boxes = {Box<int>(0, 0, 10000, 6000)};  // fixes the extent
  for (int i = 0; i < 60000; ++i)
    boxes.emplace_back(i % 9000, i % 5000, i % 9000 + 7, i % 5000 + 7);
  const Point<int> scattered[] = {{100, 100}, {8100, 5200}, {4000, 300}};
  const Point<int> on_edges[] = {{900, 0}, {2000, 1900}};
  std::vector<Point<int>> many;
  // Forty offsets scattered over 9500 by 5500.
  for (int i = 0; i < 40; ++i) many.emplace_back((i * 733) % 9500, (i * 389) % 5500);
  const std::vector<ShapeRepetition<Box<int>>> reps = {
      {Box<int>(0, 0, 50, 50), OrdinaryVectorInfo(scattered, 3)},
      {Box<int>(0, 0, 100, 100), OrdinaryVectorInfo(on_edges, 2)},  // touches x = 1000
      {Box<int>(0, 0, 30, 30), OrdinaryVectorInfo(many.data(), 40)},
      {Box<int>(0, 0, 20, 9), ArrayInfo{3, 4, Point<int>(0, 2100), Point<int>(2900, 0)}},
      {Box<int>(0, 0, 20, 9), ArrayInfo{2, 30, Point<int>(100, 3000), Point<int>(310, 17)}},
      {Box<int>(0, 0, 5000, 20), ArrayInfo{1, 2, Point<int>(), Point<int>(4999, 3000)}},
      // One copy at 0, the next would lie beyond the 32-bit range.
      {Box<int>(10, 10, 20, 20), ArrayInfo{1, 2, Point<int>(), Point<int>(2147483000, 0)}},
  };
  const ShapeRepetition<Polygon<int>> polygon_rep(
      Polygon<int>(std::vector<Point<int>>{{0, 0}, {0, 40}, {40, 0}}),
      OrdinaryVectorInfo(scattered, 3));
  ElementVector elements = BoxElements(boxes);
  for (const auto& r : reps) elements.emplace_back(kRepeatedBoxElement, &r);
  elements.emplace_back(kRepeatedPolygonElement, &polygon_rep);

  ThreadPool pool(3);
  const TaskRunner on_pool = PoolRunner(pool);
  for (const TaskRunner* runner : {static_cast<const TaskRunner*>(nullptr), &on_pool}) {
    SpatialIndexOption option;
    option.grid_size = 1000;
    const auto index = SpatialIndex::Build(option, elements, runner);
    ASSERT_GT(index->columns(), 5u);
    for (size_t k = boxes.size(); k < elements.size(); ++k) {
      const Element e = elements[k];
      // all is the box over every copy of the repeated element.
      const Box<int> all = ElementBoundingBox(e, Layer(), false);
      for (uint32_t r = 0; r < index->rows(); ++r) {
        for (uint32_t c = 0; c < index->columns(); ++c) {
          const Box<int> node = index->NodeBox(r, c);
          // A node should list the element once if the all-copies box meets the node and either
          // lies wholly inside it or some copy meets the node, and not at all otherwise.
          const bool expected =
              all.Meets(node) && (node.Contains(all) || RepeatedShapeMeets(e, node));
          const auto& v = index->node(r * index->columns() + c).shapes.elements;
          // Counting rather than finding also catches an element listed twice in one node.
          EXPECT_EQ(std::count(v.begin(), v.end(), e), expected ? 1 : 0)
              << "element " << k << " node " << r << "," << c << (runner ? " split" : "");
        }
      }
    }
  }
}

// Preparing a store sorts its offset lists as OrdinaryVectorInfo::Sort does,
// large lists split over tasks included (equal offsets, a narrow x range),
// and fills the path outlines.
TEST(SpatialIndexTest, PreparingAStoreSortsLikeSort) {
  std::mt19937 random(11);
  // y spans four million while x spans only six thousand.
  std::uniform_int_distribution<int> x(-3000, 3000), y(-2000000, 2000000);
  std::vector<Point<int>> big, narrow;
  for (int i = 0; i < 150000; ++i) big.emplace_back(x(random), y(random));
  // x takes only 0, 1 or 2 and y repeats every 100 steps, so many offsets are equal.
  for (int i = 0; i < 70000; ++i) narrow.emplace_back(i % 3, (i * 7919) % 100);
  const Point<int> small[] = {{5, 1}, {-3, 7}, {5, 0}};
  const Point<int> line[] = {{0, 0}, {100, 0}};

  ThreadPool pool(4);
  const TaskRunner on_pool = PoolRunner(pool);
  for (const TaskRunner* runner : {static_cast<const TaskRunner*>(nullptr), &on_pool}) {
    Shapes shapes;
    auto& reps = shapes.Mutable<ShapeRepetition<Box<int>>>();
    reps.push_back({Box<int>(0, 0, 1, 1), OrdinaryVectorInfo(big.data(), 150000)});
    reps.push_back({Box<int>(0, 0, 1, 1), OrdinaryVectorInfo(small, 3)});
    reps.push_back({Box<int>(0, 0, 1, 1), OrdinaryVectorInfo(narrow.data(), 70000)});
    shapes.Mutable<Path<int>>().emplace_back(line, 2, 10, 0, 0);
    std::vector<OrdinaryVectorInfo> expected;
    // The expected values come from sorting copies of each info taken before preparation.
    for (const auto& r : reps) {
      expected.push_back(std::get<OrdinaryVectorInfo>(r.repetition.info_));
      expected.back().Sort();
    }
    // PrepareIndexShapes changes the listed stores in place, with or without a runner.
    PrepareIndexShapes({&shapes}, runner);
    for (size_t k = 0; k < reps.size(); ++k) {
      const auto& info = std::get<OrdinaryVectorInfo>(reps[k].repetition.info_);
      const std::string what = std::to_string(k) + (runner ? " on the pool" : " alone");
      EXPECT_TRUE(info.sorted) << what;
      EXPECT_EQ(info.min_y, expected[k].min_y) << what;
      EXPECT_EQ(info.max_y, expected[k].max_y) << what;
      // The whole sorted info, min_y and max_y included, must equal Sort's result.
      EXPECT_TRUE(info == expected[k]) << what;
    }
    // Preparation also builds the path's outline.
    EXPECT_FALSE(shapes.Raw<Path<int>>()[0].polygon_.IsEmpty());
  }
}

// --- Cell-level building ---------------------------------------------------

const Layer kL1{1, 0};
const Layer kL2{2, 0};

class CellIndexTest : public testing::Test {
 protected:
  // Creates or fetches a cell of the test layout by name.
  Cell* MakeCell(const std::string& name) { return layout_.GetOrCreateCell(name, true); }
  // Returns null when the layer has no cache entry or the entry holds no index.
  static const SpatialIndex* Index(const Cell& cell, const Layer& layer) {
    const auto& caches = cell.GetCacheMap();
    const auto it = caches.find(layer);
    return it == caches.end() ? nullptr : it->second.spatial_index.get();
  }
  static DirtyFlag Bits(const Cell& cell, const Layer& layer) {
    // Requires the layer to have a cache entry, since the found iterator is used unchecked.
    return cell.GetCacheMap().find(layer)->second.dirty;
  }
  Layout layout_;
};

TEST_F(CellIndexTest, AutomaticGridNeeds4000Elements) {
  Cell* small = MakeCell("small");
  for (int i = 0; i < 3999; ++i) AddBox(*small, kL1, Box<int>(i, 0, i + 1, 1));
  CreateSpatialIndex(*small, SpatialIndexOption(), {kL1}, false);
  // With 3999 boxes and an automatic grid no cache entry is created at all.
  EXPECT_EQ(small->GetCacheMap().count(kL1), 0u);

  Cell* big = MakeCell("big");
  for (int i = 0; i < 4000; ++i) AddBox(*big, kL1, Box<int>(i, 0, i + 1, 1));
  CreateSpatialIndex(*big, SpatialIndexOption(), {kL1}, false);
  const SpatialIndex* index = Index(*big, kL1);
  ASSERT_NE(index, nullptr);
  // The 4000 unit boxes span x 0..4000 and y 0..1, so the 2 by 2 grid has pitch_x 2000 and pitch_y
  // 1 (1 halved, rounded up).
  EXPECT_EQ(index->rows(), 2u);
  EXPECT_EQ(index->pitch_x(), 2000u);
  EXPECT_EQ(index->pitch_y(), 1u);
  // New entry: zero box, box stale, index current.
  EXPECT_EQ(Bits(*big, kL1), kBoundingBoxDirty | kLayerListDirty);
  // The stored option carries the layer and include_instances set, though the caller passed a
  // default option.
  EXPECT_EQ(index->option().index_layer, kL1);
  EXPECT_TRUE(index->option().include_instances);
}

// Instances count towards the element number even when their child has
// nothing on the layer; such instances and texts never enter a node.
TEST_F(CellIndexTest, TextsAndEmptyInstancesCountButAreNotRegistered) {
  Cell* child = MakeCell("child");
  AddBox(*child, kL2, Box<int>(0, 0, 10, 10));
  Cell* top = MakeCell("top");
  for (int i = 0; i < 3000; ++i) AddBox(*top, kL1, Box<int>(i, 0, i + 1, 1));
  // 3000 boxes and 1000 instances reach the 4000 threshold and give the 2 by 2 grid, though the
  // child has nothing on kL1.
  for (int i = 0; i < 1000; ++i) test::AddInstance(*top, *child, SimpleTransformation{i, 0});
  top->GetShapesForWrite(kL1).Mutable<Text>().push_back(Text{"t", {5, 5, 1, 0}});
  CreateSpatialIndex(*top, SpatialIndexOption(), {kL1}, false);
  const SpatialIndex* index = Index(*top, kL1);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->rows(), 2u);
  for (const GridNode& node : index->nodes()) {
    // Neither the empty-layer instances nor the text appear in any node, so only boxes remain.
    EXPECT_TRUE(node.instances.elements.empty());
    for (Element e : node.shapes.elements) EXPECT_EQ(e.type(), kBoxElement);
  }
}

TEST_F(CellIndexTest, ReuseRulesFollowTheGridSize) {
  Cell* cell = MakeCell("c");
  for (int i = 0; i < 50; ++i) AddBox(*cell, kL1, Box<int>(i * 100, 0, i * 100 + 50, 5000));
  auto build = [&](uint32_t grid) {
    SpatialIndexOption option;
    option.grid_size = grid;
    CreateSpatialIndex(*cell, option, {kL1}, false);
    return Index(*cell, kL1);
  };
  struct Step {
    std::string name;
    uint32_t grid;
    bool rebuilt;
    uint32_t grid_after;
  };
  // A coarser request keeps an existing finer index; the same or a finer size rebuilds it, and the
  // stored grid size follows the index kept.
  const std::vector<Step> steps = {
      {"first_build_100", 100, true, 100},      {"coarser_500_keeps_100", 500, false, 100},
      {"same_100_rebuilds", 100, true, 100},    {"finer_50_rebuilds", 50, true, 50},
      {"coarser_100_keeps_50", 100, false, 50},
  };
  const SpatialIndex* previous = nullptr;
  for (const Step& s : steps) {
    const SpatialIndex* now = build(s.grid);
    ASSERT_NE(now, nullptr) << s.name;
    // A changed pointer stands for a rebuild.
    EXPECT_EQ(now != previous, s.rebuilt) << s.name;
    EXPECT_EQ(now->option().grid_size, s.grid_after) << s.name;
    previous = now;
  }
  // A stale index is rebuilt whatever the grid size.
  AddBox(*cell, kL1, Box<int>(0, 0, 1, 1));
  // The new box makes the index stale, so even 1000, coarser than the kept 50, rebuilds it and the
  // index bit is cleared.
  EXPECT_NE(build(1000), previous);
  EXPECT_FALSE(Bits(*cell, kL1) & kSpatialIndexDirty);
}

TEST_F(CellIndexTest, CreateEntriesOnly) {
  Cell* cell = MakeCell("c");
  AddBox(*cell, kL1, Box<int>(0, 0, 10, 10));
  cell->GetBoundingBox(kL1);
  const Box<int> before = cell->GetCacheMap().find(kL1)->second.bounding_box;
  const DirtyFlag bits = Bits(*cell, kL1);
  // The final true creates cache entries only: kL1's entry keeps its box and bits, and kL2 gets a
  // new entry with every bit dirty and no index.
  CreateSpatialIndex(*cell, SpatialIndexOption(), {kL1, kL2}, true);
  EXPECT_EQ(cell->GetCacheMap().find(kL1)->second.bounding_box, before);
  EXPECT_EQ(Bits(*cell, kL1), bits);
  ASSERT_EQ(cell->GetCacheMap().count(kL2), 1u);
  EXPECT_EQ(Bits(*cell, kL2), kAllDirty);
  EXPECT_EQ(Index(*cell, kL2), nullptr);
}

TEST_F(CellIndexTest, OffsetListsAreSortedOnBuild) {
  Cell* cell = MakeCell("c");
  for (int i = 0; i < 10; ++i) AddBox(*cell, kL1, Box<int>(i * 10, 0, i * 10 + 5, 5));
  const Point<int> offsets[] = {{5, 1}, {-3, 7}, {5, 0}};
  cell->GetShapesForWrite(kL1).Mutable<ShapeRepetition<Box<int>>>().push_back(
      {Box<int>(0, 0, 1, 1), OrdinaryVectorInfo(offsets, 3)});
  SpatialIndexOption option;
  // An explicit grid builds an index for just ten boxes, below the automatic threshold.
  option.grid_size = 10;
  CreateSpatialIndex(*cell, option, {kL1}, false);
  const auto& info = std::get<OrdinaryVectorInfo>(
      cell->GetShapes(kL1).Raw<ShapeRepetition<Box<int>>>()[0].repetition.info_);
  EXPECT_TRUE(info.sorted);
  // Offsets end up ordered by x, then y, with min_y 0 and max_y 7 taken over all three.
  EXPECT_EQ(info.offsets[0], Point<int>(-3, 7));
  EXPECT_EQ(info.offsets[1], Point<int>(5, 0));
  EXPECT_EQ(info.offsets[2], Point<int>(5, 1));
  EXPECT_EQ(info.min_y, 0);
  EXPECT_EQ(info.max_y, 7);
}

TEST_F(CellIndexTest, UpdateCellIndexesEveryLayerWhenNoneListed) {
  Cell* cell = MakeCell("c");
  for (int i = 0; i < 20; ++i) {
    AddBox(*cell, kL1, Box<int>(i * 10, 0, i * 10 + 5, 5));
    AddBox(*cell, kL2, Box<int>(0, i * 10, 5, i * 10 + 5));
  }
  CellUpdateOption option;
  option.option.grid_size = 50;
  UpdateCell(*cell, 1, option);  // no index bit: nothing happens
  EXPECT_EQ(Index(*cell, kL1), nullptr);
  // With the index bit and no layers listed in the option, every layer of the cell is indexed.
  UpdateCell(*cell, kUpdateSpatialIndex, option);
  EXPECT_NE(Index(*cell, kL1), nullptr);
  EXPECT_NE(Index(*cell, kL2), nullptr);
}

}  // namespace
}  // namespace zoru2
