// The block engine against the kernels run on the flattened input, over
// hierarchical fixtures, block sizes and threading.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "boolean/boolean_operator.h"
#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement_builder.h"
#include "model/polygon_convert.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/boolean/klayout_peer_helper.h"
#include "tests/boolean/engine_fixture.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {
using namespace zoru2::test;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};
const Layer kC{3, 0};

// The fold of the layers with type over the flattened cell.
Region FlatOracle(const Cell& top, const std::vector<Layer>& layers, BooleanType type) {
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(top, *flat, SimpleTransformation{});
  AnyAngleSegmentData<int> acc;
  AddTo(acc, FlatLayer(*flat, layers[0]));
  for (size_t i = 1; i < layers.size(); ++i) {
    AnyAngleSegmentData<int> next;
    AddTo(next, FlatLayer(*flat, layers[i]));
    acc.Boolean(acc, next, type);
  }
  if (layers.size() == 1) acc.Process(kBooleanUnion);
  return RegionOfSet(acc);
}

using engine_fixture::AddBox;
using engine_fixture::AddPolygon;
using engine_fixture::Place;
using engine_fixture::Trans;

// A hierarchy of the given edge class: a leaf with overlapping shapes on
// three layers, placed as an array, mirrored, rotated and magnified, plus
// shapes of the top cell that span many blocks.
Cell* BuildFixture(Layout& layout, int klass) {
  Cell* leaf = layout.GetOrCreateCell("leaf", true);
  AddBox(*leaf, kA, {0, 0, 40, 20});
  AddBox(*leaf, kA, {30, 10, 50, 60});
  AddBox(*leaf, kB, {20, -10, 45, 15});
  AddBox(*leaf, kC, {5, 5, 25, 50});
  AddPolygon(*leaf, kB, {{0, 30}, {0, 50}, {20, 50}, {20, 40}, {10, 40}, {10, 30}});
  if (klass >= 2) AddPolygon(*leaf, kA, {{60, 0}, {60, 20}, {80, 40}, {100, 20}, {80, 0}});
  if (klass >= 3) AddPolygon(*leaf, kB, {{55, 5}, {70, 47}, {95, 13}});
  Cell* mid = layout.GetOrCreateCell("mid", true);
  ArrayInfo array;
  array.count_a = 2;
  array.count_b = 3;
  array.step_a = {0, 70};
  array.step_b = {90, 0};
  Place(*mid, *leaf, SimpleTransformation{0, 0}, &array);
  AddBox(*mid, kB, {-5, 25, 300, 32});
  Cell* top = layout.GetOrCreateCell("top", true);
  Place(*top, *mid, SimpleTransformation{0, 0});
  Place(*top, *mid, Trans(400, 300, -1, 0));  // mirrored
  Place(*top, *mid, Trans(900, -100, 2, 1));  // magnified and rotated
  Place(*top, *leaf, Trans(-200, 100, 1, 2));
  AddBox(*top, kA, {-150, -60, 700, -40});  // spans many blocks
  AddBox(*top, kC, {100, -200, 130, 400});
  return top;
}

Region RunEngine(Cell& top, const std::vector<Layer>& layers, BooleanType type, unsigned block,
                 ThreadPool* pool) {
  BooleanOperator op(block, pool);
  Shapes out;
  if (layers.size() == 1) {
    op.Binning(top, layers[0], out);
  } else if (layers.size() == 2) {
    op.Boolean(type, top, layers[0], layers[1], out);
  } else {
    op.Boolean(type, top, layers, out);
  }
  return RegionOf(out);
}

struct EngineCase {
  int klass;
  std::vector<Layer> layers;
  BooleanType type;
};

class BooleanEngineTest : public testing::TestWithParam<int> {};

TEST_P(BooleanEngineTest, MatchesTheFlatKernel) {
  const int klass = GetParam();
  const std::vector<EngineCase> cases = {
      {klass, {kA}, kBooleanUnion},
      {klass, {kA, kB}, kBooleanUnion},
      {klass, {kA, kB}, kBooleanIntersection},
      {klass, {kA, kB}, kBooleanDifference},
      {klass, {kA, kB}, kBooleanXor},
      {klass, {kA, kB, kC}, kBooleanDifference},
  };
  Layout layout;
  Cell* top = BuildFixture(layout, klass);
  ThreadPool pool(8);
  // Any-angle crossings round, by each tool its own way: class 3 results
  // go to klayout, which computes the same operation from the fixture and
  // forgives moves below a unit (the difference sized by -1 is empty).
  const std::string dir = klass == 3 ? test::MakeTempDir("engine_any_angle") : std::string();
  const std::string source = dir + "/fixture.oas";
  test::PeerResults results(layout.GetDatabaseUnit());
  std::vector<test::PeerCheck> checks;
  for (const EngineCase& c : cases) {
    const Region expected = FlatOracle(*top, c.layers, c.type);
    ASSERT_GT(Area(expected), 0);
    for (unsigned block : {0u, 37u, 1000u}) {
      const std::string what = "class " + std::to_string(klass) + " layers " +
                               std::to_string(c.layers.size()) + " type " +
                               std::to_string(int(c.type)) + " block " + std::to_string(block);
      const Region got = RunEngine(*top, c.layers, c.type, block, nullptr);
      if (klass <= 2) {
        // 45-degree edges cross borders at whole units and stitch exactly.
        EXPECT_EQ(XorArea(got, expected), 0.0) << what;
        EXPECT_EQ(got.polygons.size() + got.boxes.size(),
                  expected.polygons.size() + expected.boxes.size())
            << what;
      } else {
        test::PeerCheck check;
        check.label = "layers" + std::to_string(c.layers.size()) + "_type" +
                      std::to_string(int(c.type)) + "_block" + std::to_string(block);
        check.ours = Layer{static_cast<uint32_t>(1000 + checks.size()), 0};
        check.source = source;
        check.op = c.layers.size() == 1 ? "merge"
                   : c.layers.size() == 3
                       ? "anotbc"
                       : std::vector<std::string>{"or", "and", "anotb", "xor"}[int(c.type)];
        check.a = kA;
        check.b = kB;
        check.c = kC;
        check.exact = false;
        checks.push_back(check);
        AddRegion(*results.layout().TopCell(), check.ours, got);
      }
      const Region threaded = RunEngine(*top, c.layers, c.type, block, &pool);
      EXPECT_EQ(threaded.polygons, got.polygons) << what << ": threads";
      EXPECT_EQ(threaded.boxes, got.boxes) << what << ": threads";
    }
  }
  if (checks.empty() || !test::HaveKlayout()) return;
  ASSERT_TRUE(oasis::Write(&layout, source, oasis::OasisWriteOption()));
  const auto verdicts = test::RunKlayoutPeer(dir, results, checks);
  ASSERT_EQ(verdicts.count("klayout"), 0u) << verdicts.at("klayout");
  for (const test::PeerCheck& check : checks) {
    const auto it = verdicts.find(check.label);
    ASSERT_NE(it, verdicts.end()) << check.label;
    EXPECT_EQ(it->second, "OK") << check.label;
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeClasses, BooleanEngineTest, testing::Values(1, 2, 3));

TEST(BooleanGridTest, BlocksOfTheRegion) {
  struct Case {
    unsigned block;
    uint64_t rows, columns;
    uint32_t side;
    std::vector<int> widths;
  };
  const std::vector<Case> cases = {
      {300, 1, 4, 300, {300, 300, 300, 102}},
      {0, 1, 1, 1002, {1002}},
      {1002, 1, 1, 1002, {1002}},
      {1001, 1, 2, 1001, {1001, 1}},
  };
  for (const Case& c : cases) {
    SingleThreadProcessor p(c.block);
    p.SetRegion(Box<int>(0, 0, 1000, 10));
    p.Init();
    EXPECT_EQ(p.rows(), c.rows);
    EXPECT_EQ(p.columns(), c.columns);
    EXPECT_EQ(p.block_side(), c.side);
    for (uint64_t i = 0; i < p.block_count(); ++i) {
      const BlockInfo b = p.Block(i);
      EXPECT_EQ(b.index, i);
      EXPECT_EQ(b.box.Width(), c.widths[i]) << c.block << " block " << i;
      EXPECT_EQ(b.box.Height(), 12);
    }
  }
}

TEST(BooleanGridTest, RegionAtTheCoordinateLimitsSaturates) {
  SingleThreadProcessor p(1u << 30);
  p.SetRegion(Box<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  p.Init();
  EXPECT_EQ(p.region(), Box<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  EXPECT_EQ(p.columns(), 4u);
  EXPECT_EQ(p.rows(), 4u);
  const BlockInfo last = p.Block(p.block_count() - 1);
  EXPECT_EQ(last.box.high, Point<int>(INT32_MAX, INT32_MAX));
  EXPECT_EQ(last.box.low.x, 1 << 30);  // -2^31 + 3 x 2^30
}

TEST(BooleanOperatorTest, SpanningRectangleIsOneBox) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  AddBox(*top, kA, {0, 0, 500, 120});
  for (unsigned block : {0u, 37u, 1000u}) {
    BooleanOperator op(block, nullptr);
    Shapes out;
    op.Binning(*top, kA, out);
    EXPECT_TRUE(out.Raw<Polygon<int>>().empty()) << block;
    ASSERT_EQ(out.Raw<Box<int>>().size(), 1u) << block;
    EXPECT_EQ(out.Raw<Box<int>>()[0], Box<int>(0, 0, 500, 120));
  }
}

// Two cells placing one child, compared on a pool: the child's store is
// prepared and indexed once, not by two tasks at a time (its unsorted offset
// list would be sorted twice at once), and the comparison finds nothing.
TEST(BooleanOperatorTest, CompareOfCellsSharingAChildOnAPool) {
  Layout layout;
  Cell* child = layout.GetOrCreateCell("child", true);
  for (int i = 0; i < 50; ++i) AddBox(*child, kA, {i * 40, 0, i * 40 + 30, 30});
  std::vector<Point<int>> offsets;
  for (int i = 0; i < 300; ++i) offsets.emplace_back((i * 7) % 97 * 20, 100 + (i * 13) % 89 * 20);
  child->GetShapesForWrite(kA).Mutable<ShapeRepetition<Box<int>>>().push_back(
      {Box<int>(0, 0, 15, 15), OrdinaryVectorInfo(offsets.data(), 300)});
  Cell* a = layout.GetOrCreateCell("a", true);
  Cell* b = layout.GetOrCreateCell("b", true);
  Place(*a, *child, SimpleTransformation{0, 0});
  Place(*b, *child, SimpleTransformation{0, 0});
  ThreadPool pool(4);
  BooleanOperator op(300, &pool);
  Shapes out_a, out_b;
  std::vector<Shapes*> outs{&out_a, &out_b};
  op.Compare(*a, *b, {kA, kA}, {kA, kA}, outs);
  EXPECT_TRUE(out_a.IsEmpty());
  EXPECT_TRUE(out_b.IsEmpty());
  const auto& info = std::get<OrdinaryVectorInfo>(
      child->GetShapes(kA).Raw<ShapeRepetition<Box<int>>>()[0].repetition.info_);
  EXPECT_TRUE(info.sorted);
}

TEST(BooleanOperatorTest, CompareAndEmptyInputs) {
  Layout layout;
  Cell* top = BuildFixture(layout, 3);
  Cell* copy = layout.GetOrCreateCell("copy", true);
  Place(*copy, *top, SimpleTransformation{0, 0});
  Cell* halves = layout.GetOrCreateCell("halves", true);
  AddBox(*halves, kA, {0, 0, 100, 50});
  Cell* whole = layout.GetOrCreateCell("whole", true);
  AddBox(*whole, kA, {0, 0, 50, 50});
  AddBox(*whole, kA, {50, 0, 100, 50});
  for (unsigned block : {0u, 37u}) {
    BooleanOperator op(block, nullptr);
    Shapes a, b, c;
    std::vector<Shapes*> out{&a, &b};
    op.Compare(*top, *copy, {kA, kB}, {kA, kB}, out);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    std::vector<Shapes*> one{&c};
    op.Compare(*halves, *whole, {kA}, {kA}, one);
    EXPECT_TRUE(c.IsEmpty());
  }
  // An empty region leaves out untouched, what it held included.
  BooleanOperator op(37, nullptr);
  Shapes out;
  out.Mutable<Box<int>>().push_back(Box<int>(1, 1, 2, 2));
  op.Boolean(kBooleanUnion, *top, Layer{9, 9}, Layer{8, 8}, out);
  op.Merge(*top, {Layer{9, 9}}, out);
  op.Binning(*top, Layer{7, 7}, out);
  EXPECT_EQ(out.Raw<Box<int>>().size(), 1u);
  EXPECT_EQ(out.Ptr<Polygon<int>>(), nullptr);
  // A result goes behind what out held.
  op.Binning(*top, kA, out);
  EXPECT_EQ(out.Raw<Box<int>>()[0], Box<int>(1, 1, 2, 2));
  EXPECT_GT(out.Size(false), 1u);
}

}  // namespace
}  // namespace zoru2

namespace zoru2 {
namespace {
using namespace zoru2::test;  // NOLINT

// Exposes the block walk so that a failing block can be injected.
class ProbeProcessor : public MultiThreadProcessor {
 public:
  using MultiThreadProcessor::MultiThreadProcessor;
  using MultiThreadProcessor::RunBlocks;
};

TEST(BooleanThreadsTest, FailureIsRaisedAfterEveryBlockEnded) {
  ThreadPool pool(8);
  ProbeProcessor p(10, &pool);
  p.SetRegion(Box<int>(0, 0, 100, 100));
  p.Init();
  ASSERT_EQ(p.block_count(), 121u);
  std::atomic<int> ended{0};
  std::string message;
  try {
    p.RunBlocks([&](const BlockInfo& b) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++ended;
      if (b.index == 7 || b.index == 90)
        throw std::runtime_error("block " + std::to_string(b.index));
    });
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "block 7");
  EXPECT_EQ(ended.load(), 121);
}

// A ring that crosses itself, with loops running opposite ways: once alone
// inside a block, once cut by a border (block size 37), or alone in the one
// block (sizes 0 and 1000). The classifier runs on its blocks (many points,
// or any-angle edges) unless the many-layer form turns it off. Every way
// must give both loops (the non-zero rule), and each output polygon must
// mean that region under the non-zero rule too. The any-angle bow-tie's
// crossing rounds: klayout computes those results from the layout and
// compares (the difference sized by -1 unit must be empty).
TEST(BooleanOperatorTest, SelfCrossingRingSameAtEveryBlockSize) {
  // Manhattan: a loop [10,30]x[0,20] (counter-clockwise, teeth on top so
  // the block counts as heavy) and a loop [0,10]x[-10,0] run clockwise.
  std::vector<Point<int>> manhattan{{0, 0}, {30, 0}, {30, 20}};
  for (int x = 28; x >= 12; x -= 2) {
    manhattan.insert(manhattan.end(), {{x + 1, 20}, {x + 1, 22}, {x, 22}, {x, 20}});
  }
  manhattan.insert(manhattan.end(), {{10, 20}, {10, -10}, {0, -10}});
  // Any angle: an uneven bow-tie.
  const std::vector<Point<int>> bow_tie{{0, 0}, {34, 24}, {34, 0}, {0, 34}};
  for (const auto& ring : {manhattan, bow_tie}) {
    const bool any_angle = ring.size() == 4;
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    // Anchors stretch the region, so that with blocks of 37 from -100 the
    // first copy lies strictly inside [11, 48] and the border at 85 cuts the
    // second.
    AddBox(*top, kA, {-100, -100, -98, -98});
    AddBox(*top, kA, {200, 200, 202, 202});
    AddBox(*top, kB, {300, 0, 310, 10});
    for (const int offset : {13, 70}) {
      std::vector<Point<int>> copy = ring;
      for (Point<int>& p : copy) p = Point<int>(p.x + offset, p.y + offset + (any_angle ? 0 : 10));
      AddPolygon(*top, kA, copy);
    }
    struct Run {
      std::vector<Layer> layers;
      BooleanType type;
      bool classify;
    };
    const std::vector<Run> runs = {
        {{kA}, kBooleanUnion, true},      {{kA, kB}, kBooleanUnion, true},
        {{kA, kB}, kBooleanXor, true},    {{kA, kB}, kBooleanDifference, true},
        {{kA, kB}, kBooleanUnion, false}, {{kA, kB}, kBooleanXor, false},
    };
    const std::string dir = any_angle ? test::MakeTempDir("engine_bow_tie") : std::string();
    const std::string source = dir + "/bow_tie.oas";
    test::PeerResults results(layout.GetDatabaseUnit());
    std::vector<test::PeerCheck> checks;
    for (const Run& run : runs) {
      const Region expected = FlatOracle(*top, run.layers, run.type);
      for (unsigned block : {0u, 37u, 1000u}) {
        BooleanOperator op(block, nullptr);
        Shapes out;
        if (run.layers.size() == 1) {
          op.Binning(*top, kA, out);
        } else if (run.classify) {
          op.Boolean(run.type, *top, run.layers[0], run.layers[1], out);
        } else {
          op.Boolean(run.type, *top, run.layers, out);
        }
        const std::string what = std::string(any_angle ? "bow-tie" : "manhattan") + " layers " +
                                 std::to_string(run.layers.size()) + " type " +
                                 std::to_string(int(run.type)) + " classify " +
                                 std::to_string(run.classify) + " block " + std::to_string(block);
        const Region got = RegionOf(out);
        if (!any_angle) {
          EXPECT_EQ(XorArea(got, expected), 0.0) << what;
          const Region read = NonZeroRegion(got);
          EXPECT_EQ(XorArea(read, expected), 0.0) << what << ": non-zero";
          continue;
        }
        // klayout reads our polygons by the non-zero rule as well.
        test::PeerCheck check;
        check.label = "layers" + std::to_string(run.layers.size()) + "_type" +
                      std::to_string(int(run.type)) + "_classify" + std::to_string(run.classify) +
                      "_block" + std::to_string(block);
        check.ours = Layer{static_cast<uint32_t>(1000 + checks.size()), 0};
        check.source = source;
        check.op = run.layers.size() == 1
                       ? "merge"
                       : std::vector<std::string>{"or", "and", "anotb", "xor"}[int(run.type)];
        check.exact = false;
        checks.push_back(check);
        results.Out(check.ours) = out;
      }
    }
    if (checks.empty() || !test::HaveKlayout()) continue;
    ASSERT_TRUE(oasis::Write(&layout, source, oasis::OasisWriteOption()));
    const auto verdicts = test::RunKlayoutPeer(dir, results, checks);
    ASSERT_EQ(verdicts.count("klayout"), 0u) << verdicts.at("klayout");
    for (const test::PeerCheck& check : checks) {
      const auto it = verdicts.find(check.label);
      ASSERT_NE(it, verdicts.end()) << check.label;
      EXPECT_EQ(it->second, "OK") << check.label;
    }
  }
}

}  // namespace
}  // namespace zoru2
