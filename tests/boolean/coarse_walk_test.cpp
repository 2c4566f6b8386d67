// Grids far finer than the shapes run as coarser blocks: the region stays
// the requested grid's (exactly for Manhattan and 45-degree shapes, within
// the rounding of crossings for any-angle ones), one thread and a pool give
// the same shapes in the same order, and a block size of 1 runs in bounded
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "boolean/boolean_processor.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/boolean/engine_fixture.h"
#include "tests/boolean/klayout_peer_helper.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/layout_file.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using namespace zoru2::test;            // NOLINT
using namespace zoru2::engine_fixture;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};

// A staircase of `steps` steps of w x h from (x0, y0), closed below.
std::vector<Point<int>> Staircase(int x0, int y0, int steps, int w, int h) {
  std::vector<Point<int>> p{{x0, y0}};
  int x = x0, y = y0;
  for (int k = 0; k < steps; ++k) {
    p.emplace_back(x, y += h);
    p.emplace_back(x += w, y);
  }
  p.emplace_back(x, y0);
  return p;
}

// An octagon of the given half-width and corner cut around (cx, cy).
std::vector<Point<int>> Octagon(int cx, int cy, int r, int c) {
  return {{cx - r + c, cy - r}, {cx - r, cy - r + c}, {cx - r, cy + r - c}, {cx - r + c, cy + r},
          {cx + r - c, cy + r}, {cx + r, cy + r - c}, {cx + r, cy - r + c}, {cx + r - c, cy - r}};
}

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

// The fixtures, each about 3000 x 3000 units (81 x 81 blocks of 37), with a
// child cell placed as an array so that the hierarchy counts too.
enum class Kind { kManhattan, kOctangular, kAnyAngle };

void Build(Kind kind, Layout& layout) {
  Cell& top = *layout.GetOrCreateCell("top", true);
  Cell& child = *layout.GetOrCreateCell("child", true);
  AddBox(child, kA, Box<int>(0, 0, 40, 25));
  AddBox(child, kB, Box<int>(20, 10, 70, 90));
  ArrayInfo array;
  array.count_a = 9;
  array.count_b = 12;
  array.step_a = Point<int>(0, 71);
  array.step_b = Point<int>(83, 0);
  Place(top, child, SimpleTransformation{1900, 2000}, &array);
  layout.SetTopCell("top");
  // A large polygon crossing many blocks (cut along the grid) and a frame
  // whose hole spans several blocks.
  AddPolygon(top, kA, Staircase(3, 5, 150, 13, 11));
  AddPolygon(top, kB,
             {{-40, -40},
              {-40, 2950},
              {2950, 2950},
              {2950, -40},
              {-20, -40},
              {-20, -20},
              {2930, -20},
              {2930, 2930},
              {-20, 2930},
              {-20, -40}});
  for (int k = 0; k < 30; ++k) {
    AddBox(top, kB, Box<int>(100 + 91 * k, 1200 + 7 * k, 160 + 91 * k, 1300 + 11 * k));
  }
  if (kind == Kind::kOctangular) {
    // Odd sizes put crossings of 45-degree edges on half units.
    for (int k = 0; k < 12; ++k) {
      AddPolygon(top, kA, Octagon(400 + 217 * k, 2400 + 13 * k, 101 + k, 37));
      AddPolygon(top, kB, Octagon(451 + 217 * k, 2433 - 5 * k, 88, 29 + k));
    }
    std::vector<Point<int>> zigzag;
    for (int k = 0; k <= 80; ++k) zigzag.emplace_back(200 + 30 * k, 700 + (k % 2) * 30);
    zigzag.emplace_back(2600, 400);
    zigzag.emplace_back(200, 400);
    AddPolygon(top, kA, zigzag);
  }
  if (kind == Kind::kAnyAngle) {
    AddPolygon(top, kA, Star(1500, 1500, 300, 1300, 1150));
    for (int k = 0; k < 10; ++k) {
      AddPolygon(top, kB, {{300 + 250 * k, 2500}, {410 + 250 * k, 2777}, {523 + 250 * k, 2391}});
    }
  }
}

struct Job {
  const char* name;
  std::function<void(BooleanOperator&, Cell&, Shapes&)> run;
  bool sizing = false;
  bool fine = false;  // compared with the requested grid rather than one block
  int size = 0;       // of a sizing job
};

// The side sizing runs a requested grid of 37 at: blocks at least four
// sizing margins wide, a power-of-two multiple of the side asked for.
uint64_t SizingSide(int size) {
  uint64_t side = 37;
  while (side < 4 * static_cast<uint64_t>(BooleanProcessor::ResizeMargin(size))) side *= 2;
  return side;
}

std::vector<Job> Jobs() {
  return {
      {"merge",
       [](BooleanOperator& op, Cell& c, Shapes& o) {
         op.Merge(c, {kA, kB}, o);
       },
       false, true},
      {"AND", [](BooleanOperator& op, Cell& c,
                 Shapes& o) { op.Boolean(kBooleanIntersection, c, kA, kB, o); }},
      {"XOR",
       [](BooleanOperator& op, Cell& c, Shapes& o) { op.Boolean(kBooleanXor, c, kA, kB, o); },
       false, true},
      {"A-B",
       [](BooleanOperator& op, Cell& c, Shapes& o) {
         op.Boolean(kBooleanDifference, c, std::vector<Layer>{kA, kB}, o);
       }},
      {"compare",
       [](BooleanOperator& op, Cell& c, Shapes& o) {
         std::vector<Shapes*> outs{&o};
         op.Compare(c, c, {kA}, {kB}, outs);
       }},
      {"sized +7", [](BooleanOperator& op, Cell& c, Shapes& o) { op.Resize(c, kB, 7, o); }, true,
       true, 7},
      {"sized -3", [](BooleanOperator& op, Cell& c, Shapes& o) { op.Resize(c, kA, -3, o); }, true,
       false, -3},
  };
}

bool SameShapes(const Shapes& a, const Shapes& b) {
  const auto& pa = a.Raw<Polygon<int>>();
  const auto& pb = b.Raw<Polygon<int>>();
  const auto& ba = a.Raw<Box<int>>();
  const auto& bb = b.Raw<Box<int>>();
  return std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()) &&
         std::equal(ba.begin(), ba.end(), bb.begin(), bb.end());
}

struct Run {
  unsigned block;
  uint64_t block_edges;  // 0: the requested grid as it is
  bool pool;
};

// Runs one job; returns the side of the blocks that ran.
uint64_t RunOne(const Job& job, Cell& top, const Run& run, ThreadPool& pool, Shapes& out) {
  BooleanOperator op(run.block, run.pool ? &pool : nullptr);
  if (run.block_edges != UINT64_MAX) op.processor().set_block_edges(run.block_edges);
  job.run(op, top, out);
  return op.processor().phase_times().block_side;
}

class CoarseWalkTest : public ::testing::TestWithParam<Kind> {};

// Block sizes 1 and 37 run coarser and give the region of the requested
// block-37 grid and of one block; one thread and a pool give the same
// shapes in the same order. Blocks sized for 64 edges make several blocks
// whose borders cut the staircase, the frame and the star.
TEST_P(CoarseWalkTest, SameRegionAsTheRequestedGrid) {
  const Kind kind = GetParam();
  Layout layout;
  Build(kind, layout);
  Cell& top = *layout.TopCell();
  ThreadPool pool(8);
  const bool exact = kind != Kind::kAnyAngle;
  PeerResults results(0.001);
  std::vector<PeerCheck> checks;
  uint32_t next = 1000;
  for (const Job& job : Jobs()) {
    Shapes whole, fine;
    RunOne(job, top, {0, UINT64_MAX, false}, pool, whole);
    // The requested grid itself for one job of each entry (its thousands of
    // blocks are slow under the sanitizers); one block for the others.
    // Sizing runs blocks at least four margins wide.
    if (job.fine) {
      EXPECT_EQ(RunOne(job, top, {37, 0, false}, pool, fine),
                job.sizing ? SizingSide(job.size) : 37u)
          << job.name;
      if (exact) {
        EXPECT_EQ(XorArea(RegionOf(fine), RegionOf(whole)), 0) << job.name << " one block";
      }
    }
    const Shapes& expected = job.fine ? fine : whole;
    const Region reference = RegionOf(expected);
    ASSERT_GT(Area(reference), 0) << job.name;
    const Layer fine_layer{next++, 0};
    results.Out(fine_layer) = expected;
    for (const unsigned block : {1u, 37u}) {
      for (const uint64_t edges : {UINT64_MAX, uint64_t{64}}) {
        std::string label = std::string(job.name) + "/block" + std::to_string(block) +
                            (edges == 64 ? "/64edges" : "");
        std::replace(label.begin(), label.end(), ' ', '_');  // one word for the peer
        Shapes one, eight;
        const uint64_t side = RunOne(job, top, {block, edges, false}, pool, one);
        EXPECT_EQ(RunOne(job, top, {block, edges, true}, pool, eight), side) << label;
        EXPECT_GT(side, 37u) << label;
        EXPECT_TRUE(SameShapes(one, eight)) << label;
        if (exact) {
          EXPECT_EQ(XorArea(reference, RegionOf(one)), 0) << label;
        } else {
          PeerCheck c;
          c.label = label;
          c.ours = Layer{next++, 0};
          c.op = "file";
          c.expected = fine_layer;
          c.exact = false;
          results.Out(c.ours) = one;
          checks.push_back(c);
        }
      }
    }
  }
  if (checks.empty()) return;
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const auto verdicts = RunKlayoutPeer(MakeTempDir("coarse_walk"), results, checks);
  ASSERT_EQ(verdicts.count("klayout"), 0u) << verdicts.at("klayout");
  for (const PeerCheck& c : checks) {
    const auto it = verdicts.find(c.label);
    ASSERT_NE(it, verdicts.end()) << c.label;
    EXPECT_EQ(it->second, "OK") << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, CoarseWalkTest,
                         ::testing::Values(Kind::kManhattan, Kind::kOctangular, Kind::kAnyAngle),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           switch (info.param) {
                             case Kind::kManhattan:
                               return std::string("Manhattan");
                             case Kind::kOctangular:
                               return std::string("Octangular");
                             default:
                               return std::string("AnyAngle");
                           }
                         });

// Grids of a few hundred blocks run as requested, except for any-angle work
// on a layer of at least a block's worth of edges: its blocks read every
// crossing shape and the shapes near its sides, so blocks far finer than
// the shapes would pay for them again and again. Manhattan and 45-degree
// work keeps its grid (its shapes stay exactly as they were).
TEST_P(CoarseWalkTest, FewFineBlocksRunCoarserForAnyAngleWorkOnly) {
  const Kind kind = GetParam();
  Layout layout;
  Build(kind, layout);
  Cell& top = *layout.TopCell();
  ThreadPool pool(8);
  const std::vector<Job> jobs = Jobs();
  const Job& merge = jobs.front();
  Shapes one, eight;
  // 3000 x 3000 units in blocks of 200: 16 x 16 requested blocks.
  const uint64_t side = RunOne(merge, top, {200, 64, false}, pool, one);
  EXPECT_EQ(RunOne(merge, top, {200, 64, true}, pool, eight), side);
  EXPECT_TRUE(SameShapes(one, eight));
  if (kind == Kind::kAnyAngle) {
    EXPECT_GT(side, 200u);
  } else {
    EXPECT_EQ(side, 200u);
  }
  // Fewer edges than a block's worth: the requested grid.
  Shapes requested;
  EXPECT_EQ(RunOne(merge, top, {200, 1u << 20, false}, pool, requested), 200u);
}

// Block size 1 on a 2 x 3 um polygon (six million blocks) and over the
// whole 32-bit plane: run as a few blocks.
TEST(CoarseWalkLimitTest, BlockSizeOneRunsInBoundedMemory) {
  Layout layout;
  Cell& top = *layout.GetOrCreateCell("top", true);
  AddPolygon(top, kA, {{0, 0}, {0, 3000}, {1000, 3000}, {1000, 2000}, {2000, 2000}, {2000, 0}});
  ThreadPool pool(4);
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    BooleanOperator op(1, p);
    Shapes out;
    op.Binning(top, kA, out);
    EXPECT_EQ(op.processor().phase_times().slots, 1u);
    EXPECT_GT(op.processor().phase_times().grid_blocks, 6000000u);
    EXPECT_EQ(Area(RegionOf(out)), 5000000.0);
    EXPECT_EQ(out.Size(false), 1u);
  }
  // Two boxes at opposite corners of the 32-bit plane: 1.8 x 10^19 blocks.
  Layout far;
  Cell& corners = *far.GetOrCreateCell("corners", true);
  const Box<int> low(INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 648, INT32_MIN + 648);
  const Box<int> high(INT32_MAX - 648, INT32_MAX - 648, INT32_MAX - 1, INT32_MAX - 1);
  AddBox(corners, kA, low);
  AddBox(corners, kA, high);
  AddBox(corners, kB, Box<int>(low.low.x + 300, low.low.y, low.high.x + 300, low.high.y));
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    BooleanOperator op(1, p);
    Shapes merged, either;
    op.Merge(corners, {kA}, merged);
    EXPECT_LE(op.processor().phase_times().slots, 4u);
    op.Boolean(kBooleanXor, corners, kA, kB, either);
    std::vector<Box<int>> m(merged.Raw<Box<int>>().begin(), merged.Raw<Box<int>>().end());
    std::sort(m.begin(), m.end());
    EXPECT_EQ(m, (std::vector<Box<int>>{low, high}));
    EXPECT_EQ(Area(RegionOf(either)), 2 * 300.0 * 647 + 647.0 * 647);
  }
  // Through the layout as well.
  ASSERT_EQ(layout.SetTopCell("top"), kSuccess);
  layout.SetGeometryOperationOption(2, 1);
  EXPECT_EQ(layout.LayerBinning(kA, Layer{9, 0}), kSuccess);
  EXPECT_EQ(Area(RegionOf(top.GetShapes(Layer{9, 0}))), 5000000.0);
}

// A real cell at block sizes 1 and 37: the region of one block, the same
// shapes on one thread and on a pool.
TEST(CoarseWalkRealLayerTest, CaravelClockingAtTinyBlocks) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedDataDir() + "/caravel/gds/caravel_clocking.gds.gz";
  std::unique_ptr<Layout> layout = ReadLayoutFile(path);
  ASSERT_NE(layout, nullptr) << path;
  Cell& top = *layout->TopCell();
  const Layer met1{68, 20}, li1{67, 20};
  ThreadPool pool(8);
  const std::vector<Job> jobs = {
      {"merge met1", [&](BooleanOperator& op, Cell& c, Shapes& o) { op.Merge(c, {met1}, o); }},
      {"met1 AND li1", [&](BooleanOperator& op, Cell& c,
                           Shapes& o) { op.Boolean(kBooleanIntersection, c, met1, li1, o); }},
      {"met1 sized +50",
       [&](BooleanOperator& op, Cell& c, Shapes& o) { op.Resize(c, met1, 50, o); }},
  };
  for (const Job& job : jobs) {
    Shapes whole;
    RunOne(job, top, {0, UINT64_MAX, false}, pool, whole);
    const Region reference = RegionOf(whole);
    ASSERT_GT(Area(reference), 0) << job.name;
    for (const unsigned block : {1u, 37u}) {
      Shapes one, eight;
      RunOne(job, top, {block, UINT64_MAX, false}, pool, one);
      RunOne(job, top, {block, UINT64_MAX, true}, pool, eight);
      EXPECT_TRUE(SameShapes(one, eight)) << job.name << " block " << block;
      EXPECT_EQ(XorArea(reference, RegionOf(one)), 0) << job.name << " block " << block;
    }
  }
}

}  // namespace
}  // namespace zoru2
