// Blocks with state only where shapes are, the limit on the grid, and large
// polygons cut along the grid once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "boolean/grid_cut.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/layout_file.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {
using namespace zoru2::test;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};

void AddBox(Cell& c, const Layer& l, const Box<int>& b) {
  c.GetShapesForWrite(l).Mutable<Box<int>>().push_back(b);
}
void AddPolygon(Cell& c, const Layer& l, const std::vector<Point<int>>& p) {
  c.GetShapesForWrite(l).Mutable<Polygon<int>>().emplace_back(p.data(),
                                                              static_cast<uint32_t>(p.size()));
}

double SignedArea(const IntRing& r) {
  double s = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const Point<int>& u = r[i];
    const Point<int>& v = r[(i + 1) % r.size()];
    s += double(u.x) * v.y - double(v.x) * u.y;
  }
  return s / 2;
}

// A staircase of `steps` steps of width w and height h from (x0, y0) up to
// the right, closed below: 2 x steps + 2 vertices, clockwise.
std::vector<Point<int>> Staircase(int x0, int y0, int steps, int w, int h) {
  std::vector<Point<int>> p;
  p.emplace_back(x0, y0);
  int x = x0, y = y0;
  for (int k = 0; k < steps; ++k) {
    y += h;
    p.emplace_back(x, y);
    x += w;
    p.emplace_back(x, y);
  }
  p.emplace_back(x, y0);
  return p;
}

// A star-like ring of n any-angle vertices around (cx, cy), counter-clockwise
// (the engine takes both orientations).
std::vector<Point<int>> Star(int cx, int cy, int n, double r0, double r1) {
  std::vector<Point<int>> p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double r = (k % 2 == 0) ? r0 : r1;
    p.emplace_back(cx + static_cast<int>(std::lround(r * std::cos(a))),
                   cy + static_cast<int>(std::lround(r * std::sin(a))));
  }
  return p;
}

// Every piece lies in its block, and the pieces' signed areas add up to the
// ring's (exactly for Manhattan and 45-degree rings: their crossings are
// integer points).
TEST(GridCutTest, PiecesStayInTheirBlocksAndKeepTheArea) {
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"box over four blocks", {{5, 5}, {5, 35}, {35, 35}, {35, 5}}, true},
      {"staircase", Staircase(1, 2, 25, 3, 2), true},
      {"octagon",
       {{10, 0}, {0, 10}, {0, 30}, {10, 40}, {30, 40}, {40, 30}, {40, 10}, {30, 0}},
       true},
      {"edges on grid lines", {{0, 0}, {0, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}}, true},
      {"star", Star(20, 20, 40, 18, 7), false},
  };
  GridLines grid;
  grid.x0 = -1;
  grid.y0 = -1;
  grid.side = 10;
  grid.rows = grid.columns = 9;
  for (const Case& c : cases) {
    const IntRing ring(c.ring.begin(), c.ring.end());
    double area = 0;
    std::map<std::pair<uint64_t, uint64_t>, int> seen;
    CutRingAlongGrid(ring, grid, [&](uint64_t row, uint64_t column, IntRing& piece) {
      ++seen[{row, column}];
      const int64_t x0 = grid.x0 + int64_t(column) * 10, y0 = grid.y0 + int64_t(row) * 10;
      for (const Point<int>& p : piece) {
        EXPECT_TRUE(p.x >= x0 && p.x <= x0 + 10 && p.y >= y0 && p.y <= y0 + 10)
            << c.name << " block " << row << "," << column;
      }
      area += SignedArea(piece);
    });
    for (const auto& [block, n] : seen) EXPECT_EQ(n, 1) << c.name;
    if (c.exact) {
      EXPECT_EQ(area, SignedArea(ring)) << c.name;
    } else {
      // One rounding of each crossing moves the area by under a unit per
      // crossing.
      EXPECT_NEAR(area, SignedArea(ring), 2.0 * seen.size()) << c.name;
    }
  }
}

// A ring of many points is cut into rows by ranges of its edges on a pool:
// the rows must be the one walk's, point for point, wherever the ranges
// begin (inside a row, on a crossing, in a row the ring closes in).
TEST(GridCutTest, RowsCutByRangesEqualTheOneWalk) {
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;
  };
  // Staircases start and end on the bottom row, so its piece closes there;
  // the rotated one starts mid-row; the star crosses rows between integer
  // points.
  std::vector<Point<int>> rotated = Staircase(0, 0, 40000, 1, 1);
  std::rotate(rotated.begin(), rotated.begin() + 12345, rotated.end());
  const std::vector<Case> cases = {
      {"staircase", Staircase(0, 0, 40000, 1, 1)},
      {"staircase starting mid-row", rotated},
      {"star", Star(0, 0, 70000, 60000, 45000)},
  };
  ThreadPool pool(4);
  const std::function<void(std::vector<std::function<void()>>&)> run =
      [&pool](std::vector<std::function<void()>>& tasks) { RunAll(&pool, tasks); };
  for (const Case& c : cases) {
    const IntRing ring(c.ring.begin(), c.ring.end());
    GridLines grid;
    grid.x0 = -61000;
    grid.y0 = -61001;
    grid.side = 997;
    grid.rows = grid.columns = 123;
    const auto whole = CutRingIntoRows(ring, grid);
    ASSERT_GT(whole.size(), 10u) << c.name;
    for (const size_t ranges : {2u, 7u, 64u}) {
      const auto ranged = CutRingIntoRows(ring, grid, &run, ranges);
      ASSERT_EQ(ranged.size(), whole.size()) << c.name << ", " << ranges << " ranges";
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(ranged[i].first, whole[i].first) << c.name << ", " << ranges << " ranges";
        EXPECT_TRUE(ranged[i].second == whole[i].second)
            << c.name << ", " << ranges << " ranges, row " << whole[i].first;
      }
    }
  }
}

// A polygon of hundreds of thousands of vertices is cut along the grid on
// the pool (its copy, area, rows, columns and pieces by ranges): one
// thread, which walks it whole, gives the same shapes in the same order.
TEST(BlockGridTest, HugePolygonCutOnThePoolEqualsOneThread) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  std::vector<Point<int>> stairs = Staircase(0, 0, 131100, 3, 3);  // 262,202 vertices
  std::rotate(stairs.begin(), stairs.begin() + 77777, stairs.end());
  AddPolygon(*top, kA, stairs);
  AddBox(*top, kB, Box<int>(20000, -5000, 380000, 300000));
  ThreadPool pool(4);
  std::vector<Shapes> outs;
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    BooleanOperator op(50000, p);
    Shapes out;
    op.Boolean(kBooleanIntersection, *top, kA, kB, out);
    EXPECT_EQ(op.processor().phase_times().cut_polygons, 1u);
    outs.push_back(std::move(out));
  }
  const auto& p0 = outs[0].Raw<Polygon<int>>();
  const auto& p1 = outs[1].Raw<Polygon<int>>();
  ASSERT_FALSE(p0.empty());
  EXPECT_TRUE(std::equal(p0.begin(), p0.end(), p1.begin(), p1.end()));
  EXPECT_TRUE(std::equal(outs[0].Raw<Box<int>>().begin(), outs[0].Raw<Box<int>>().end(),
                         outs[1].Raw<Box<int>>().begin(), outs[1].Raw<Box<int>>().end()));
}

// Two small boxes at opposite corners of the 32-bit plane: millions of
// blocks at the default size, two of them with shapes.
TEST(BlockGridTest, FarCornerBoxesCostTwoBlocks) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  const Box<int> low(INT32_MIN + 10, INT32_MIN + 10, INT32_MIN + 657, INT32_MIN + 657);
  const Box<int> high(INT32_MAX - 657, INT32_MAX - 657, INT32_MAX - 10, INT32_MAX - 10);
  AddBox(*top, kA, low);
  AddBox(*top, kA, high);
  AddBox(*top, kB, Box<int>(low.low.x + 300, low.low.y, low.high.x + 300, low.high.y));
  AddBox(*top, kB, high);
  ThreadPool pool(4);
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    BooleanOperator op(500000, p);
    Shapes merged, both, either;
    op.Binning(*top, kA, merged);
    EXPECT_GT(op.processor().phase_times().grid_blocks, 70000000u);
    EXPECT_LE(op.processor().phase_times().slots, 4u);
    op.Boolean(kBooleanIntersection, *top, kA, kB, both);
    op.Boolean(kBooleanXor, *top, kA, kB, either);
    std::vector<Box<int>> m(merged.Raw<Box<int>>().begin(), merged.Raw<Box<int>>().end());
    std::sort(m.begin(), m.end());
    EXPECT_EQ(m, (std::vector<Box<int>>{low, high}));
    EXPECT_EQ(Area(RegionOf(both)), 347.0 * 647 + 647.0 * 647);
    EXPECT_EQ(Area(RegionOf(either)), 2 * 300.0 * 647);
  }
}

// A grid with more blocks holding shapes than the limit fails at once,
// before any block runs, and leaves the output as it was; below the limit
// the same grid runs, empty blocks not counting.
TEST(BlockGridTest, TooManyBlocksWithShapesFailBeforeRunning) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  // One box over 10^10 blocks of side 1, the grid kept as asked.
  AddBox(*top, kA, Box<int>(0, 0, 100000, 100000));
  BooleanOperator op(1, nullptr);
  op.processor().set_block_edges(0);
  Shapes out;
  out.Mutable<Box<int>>().push_back(Box<int>(1, 1, 2, 2));
  EXPECT_THROW(op.Binning(*top, kA, out), std::length_error);
  EXPECT_EQ(out.Raw<Box<int>>().size(), 1u);
  // Through the layout the grid runs coarser, as one block: the box.
  ASSERT_EQ(layout.SetTopCell("top"), kSuccess);
  layout.SetGeometryOperationOption(1, 1);
  EXPECT_EQ(layout.LayerBinning(kA, Layer{9, 0}), kSuccess);
  EXPECT_EQ(top->GetShapes(Layer{9, 0}).Size(false), 1u);

  Layout sparse;
  Cell* s = sparse.GetOrCreateCell("top", true);
  for (int k = 0; k < 20; ++k) AddBox(*s, kA, Box<int>(k * 1000 + 2, 3, k * 1000 + 7, 8));
  for (const uint64_t limit : {uint64_t{40}, uint64_t{10}}) {
    BooleanOperator small(10, nullptr);
    small.processor().set_block_edges(0);
    small.processor().set_max_blocks(limit);
    small.processor().set_dense_grid_blocks(0);
    Shapes result;
    if (limit == 10) {
      EXPECT_THROW(small.Binning(*s, kA, result), std::length_error);
      EXPECT_TRUE(result.IsEmpty());
    } else {
      small.Binning(*s, kA, result);
      EXPECT_EQ(result.Raw<Box<int>>().size(), 20u);
      EXPECT_LE(small.processor().phase_times().slots, 40u);
    }
  }
}

// The sparse grid and the large-polygon cut give the very shapes, in the
// very order, that every block with a slot and whole-polygon clipping give,
// at one thread and on a pool; and the region of one block.
TEST(BlockGridTest, SparseAndCutEqualDenseAndWhole) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  AddPolygon(*top, kA, Staircase(3, 5, 300, 7, 5));
  AddPolygon(*top, kA, Star(900, 2500, 400, 600, 350));
  // A ring with a hole cut open by borders: a frame.
  AddPolygon(*top, kB,
             {{-400, -400},
              {-400, 3000},
              {3000, 3000},
              {3000, -400},
              {-200, -400},
              {-200, -200},
              {2800, -200},
              {2800, 2800},
              {-200, 2800},
              {-200, -400}});
  AddBox(*top, kB, Box<int>(500, 500, 1500, 900));
  AddBox(*top, kB, Box<int>(7000, 7000, 7001, 7001));
  // An octagon-like 45-degree polygon over many blocks.
  std::vector<Point<int>> oct;
  for (int k = 0; k < 100; ++k) {
    oct.emplace_back(4000 + 10 * k, 4000 + (k % 2) * 10);
  }
  oct.emplace_back(4990, 3000);
  oct.emplace_back(4000, 3000);
  AddPolygon(*top, kB, oct);
  ThreadPool pool(4);
  struct Job {
    const char* name;
    BooleanType type;
    bool merge;
  };
  const std::vector<Job> jobs = {{"merge", kBooleanUnion, true},
                                 {"AND", kBooleanIntersection, false},
                                 {"OR", kBooleanUnion, false},
                                 {"XOR", kBooleanXor, false},
                                 {"A-B", kBooleanDifference, false}};
  for (const Job& job : jobs) {
    std::vector<Shapes> outs;
    for (int variant = 0; variant < 3; ++variant) {
      for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
        BooleanOperator op(97, p);
        // The grid as asked: coarser blocks would hold the whole layout.
        op.processor().set_block_edges(0);
        if (variant == 0) {
          op.processor().set_dense_grid_blocks(UINT64_MAX);
          op.processor().set_cut_vertices(UINT64_MAX);
          op.processor().set_cut_any_angle(false);
        } else if (variant == 1) {
          op.processor().set_dense_grid_blocks(0);
          op.processor().set_cut_vertices(UINT64_MAX);
          op.processor().set_cut_any_angle(false);
        } else {
          op.processor().set_dense_grid_blocks(0);
        }
        Shapes out;
        if (job.merge) {
          op.Merge(*top, {kA, kB}, out);
        } else {
          op.Boolean(job.type, *top, kA, kB, out);
        }
        if (variant == 2) {
          // The staircase; the star, an any-angle polygon, is windowed by
          // each block instead (its cut points would be rounded).
          EXPECT_EQ(op.processor().phase_times().cut_polygons, 1u) << job.name;
        }
        outs.push_back(std::move(out));
      }
    }
    const auto& p0 = outs[0].Raw<Polygon<int>>();
    const auto& b0 = outs[0].Raw<Box<int>>();
    ASSERT_FALSE(p0.empty() && b0.empty()) << job.name;
    // Dense or sparse, one thread or a pool: the same shapes in the same
    // order.
    for (size_t k = 1; k < 4; ++k) {
      const auto& pk = outs[k].Raw<Polygon<int>>();
      const auto& bk = outs[k].Raw<Box<int>>();
      EXPECT_TRUE(std::equal(p0.begin(), p0.end(), pk.begin(), pk.end())) << job.name << k;
      EXPECT_TRUE(std::equal(b0.begin(), b0.end(), bk.begin(), bk.end())) << job.name << k;
    }
    // The any-angle star's crossings are rounded by the cut rather than by
    // the kernel's clip: against the operation as one block, the cut result
    // stays within rounding (under half a unit along the boundary), as the
    // clipped one does.
    BooleanOperator one(0, nullptr);
    Shapes whole;
    if (job.merge) {
      one.Merge(*top, {kA, kB}, whole);
    } else {
      one.Boolean(job.type, *top, kA, kB, whole);
    }
    const Region exact = RegionOf(whole);
    for (size_t k : {size_t{0}, size_t{4}}) {
      EXPECT_LT(XorArea(exact, RegionOf(outs[k])), Perimeter(exact) / 2) << job.name << k;
    }
    // The cut variant is the same on one thread and on the pool.
    EXPECT_TRUE(std::equal(outs[4].Raw<Polygon<int>>().begin(), outs[4].Raw<Polygon<int>>().end(),
                           outs[5].Raw<Polygon<int>>().begin(), outs[5].Raw<Polygon<int>>().end()))
        << job.name;
  }
}

// A Manhattan polygon over many blocks cut along the grid gives exactly the
// shapes whole-polygon clipping gives.
TEST(BlockGridTest, CutManhattanPolygonIsExact) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  AddPolygon(*top, kA, Staircase(0, 0, 2000, 3, 2));
  AddBox(*top, kB, Box<int>(100, 100, 5000, 1500));
  for (const BooleanType type : {kBooleanUnion, kBooleanIntersection, kBooleanXor}) {
    std::vector<Shapes> outs(2);
    for (int cut = 0; cut < 2; ++cut) {
      BooleanOperator op(211, nullptr);
      if (cut == 0) {
        op.processor().set_cut_vertices(UINT64_MAX);
        op.processor().set_cut_any_angle(false);
      }
      op.Boolean(type, *top, kA, kB, outs[cut]);
      if (cut == 1) {
        EXPECT_EQ(op.processor().phase_times().cut_polygons, 1u);
      }
    }
    const auto& p0 = outs[0].Raw<Polygon<int>>();
    const auto& p1 = outs[1].Raw<Polygon<int>>();
    EXPECT_TRUE(std::equal(p0.begin(), p0.end(), p1.begin(), p1.end())) << type;
    const auto& b0 = outs[0].Raw<Box<int>>();
    const auto& b1 = outs[1].Raw<Box<int>>();
    EXPECT_TRUE(std::equal(b0.begin(), b0.end(), b1.begin(), b1.end())) << type;
  }
}

// klayout's special2 (dense any-angle edges): the merge over about five
// blocks a side joins its pieces across the borders into about as many
// polygons as the merge as one block gives, within rounding of its region.
// Clipping the shapes per block rounded each crossing of a border twice
// (clip, then merge), so pieces met off by a unit and stayed apart: 3,568
// polygons where klayout finds 130.
TEST(BlockGridTest, AnyAngleMergeJoinsAcrossBorders) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string source = test::SharedDataDir() + "/klayout/testdata/bool/special2.oas";
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
  ASSERT_NE(layout, nullptr) << source;
  Cell* top = layout->TopCell();
  ASSERT_NE(top, nullptr);
  const Box<int> box = top->GetBoundingBox(kA);
  const unsigned block = static_cast<unsigned>(
      std::max<int64_t>(int64_t{box.high.x} - box.low.x, int64_t{box.high.y} - box.low.y) / 5 + 1);
  Shapes whole, cut, clipped;
  BooleanOperator(0, nullptr).Binning(*top, kA, whole);
  BooleanOperator(block, nullptr).Binning(*top, kA, cut);
  BooleanOperator old(block, nullptr);
  old.processor().set_cut_any_angle(false);
  old.processor().set_cut_vertices(UINT64_MAX);
  old.Binning(*top, kA, clipped);
  const size_t n_whole = whole.Size(false), n_cut = cut.Size(false);
  std::printf("special2 merge: one block %zu, cut %zu, clipped %zu shapes\n", n_whole, n_cut,
              clipped.Size(false));
  EXPECT_LE(n_cut, n_whole + n_whole / 10);
  const Region exact = RegionOf(whole);
  EXPECT_LT(XorArea(exact, RegionOf(cut)), Perimeter(exact) / 2);
}

}  // namespace
}  // namespace zoru2
