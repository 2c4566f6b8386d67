// A flat cell large enough that the engine splits its layer indexes and its
// output over the pool: the threaded run must give the very shapes, in the
// very order, of the run without a pool, and the same area as one block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/boolean/region_oracle.h"

namespace zoru2 {
namespace {
using namespace zoru2::test;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};

// Layer A: 317 x 317 boxes of 30 on a pitch of 32, every fourth one widened
// to touch its right neighbour, so merged shapes cross block borders; layer
// B: bars across the rows, an array repetition of small boxes, a long offset
// list and vertical paths.
Cell* BuildLargeCell(Layout& layout) {
  Cell* top = layout.GetOrCreateCell("top", true);
  auto& a = top->GetShapesForWrite(kA).Mutable<Box<int>>();
  for (int i = 0; i < 317; ++i) {
    for (int j = 0; j < 317; ++j) {
      const int w = (i + j) % 4 == 0 ? 32 : 30;
      a.emplace_back(i * 32, j * 32, i * 32 + w, j * 32 + 30);
    }
  }
  auto& b = top->GetShapesForWrite(kB).Mutable<Box<int>>();
  for (int j = 0; j < 317; j += 3) b.emplace_back(-5, j * 32 + 10, 317 * 32 + 5, j * 32 + 20);
  auto& reps = top->GetShapesForWrite(kB).Mutable<ShapeRepetition<Box<int>>>();
  reps.emplace_back(Box<int>(0, 0, 12, 12), Repetition(ArrayInfo{100, 100, {0, 100}, {100, 0}}));
  // An unsorted offset list long enough to be sorted by several tasks, and
  // paths, whose outlines are built before the blocks run.
  std::vector<Point<int>> offsets;
  for (int i = 0; i < 70000; ++i) offsets.emplace_back((i * 37) % 300 * 33, (i * 91) % 301 * 33);
  reps.emplace_back(Box<int>(0, 0, 9, 9), OrdinaryVectorInfo(offsets.data(), 70000));
  auto& paths = top->GetShapesForWrite(kB).Mutable<Path<int>>();
  for (int j = 0; j < 300; ++j) {
    const Point<int> line[] = {{j * 33, 3}, {j * 33, 9000}};
    paths.emplace_back(line, 2, 6, 0, 0);
  }
  return top;
}

Shapes RunJob(Cell& top, int job, unsigned block, ThreadPool* pool) {
  BooleanOperator op(block, pool);
  Shapes out;
  if (job == 0) {
    op.Binning(top, kA, out);
  } else {
    op.Boolean(job == 1 ? kBooleanIntersection : kBooleanXor, top, kA, kB, out);
  }
  return out;
}

TEST(BooleanLargeLayerTest, PoolGivesTheSameShapesInTheSameOrder) {
  Layout layout;
  Cell* top = BuildLargeCell(layout);
  ASSERT_GE(top->GetShapes(kA).Raw<Box<int>>().size(), 100000u);
  ThreadPool pool(8);
  for (const int job : {0, 2}) {
    const std::string what = "job " + std::to_string(job);
    // Threaded first: it prepares the stores (the offset list is sorted once).
    const Region threaded = RegionOf(RunJob(*top, job, 1000, &pool));
    const Region alone = RegionOf(RunJob(*top, job, 1000, nullptr));
    ASSERT_FALSE(alone.polygons.empty() && alone.boxes.empty()) << what;
    EXPECT_TRUE(threaded.polygons == alone.polygons) << what;
    EXPECT_TRUE(threaded.boxes == alone.boxes) << what;
    if (job == 0) {
      // Manhattan areas are exact: the blocks lose or double nothing.
      EXPECT_EQ(Area(alone), Area(RegionOf(RunJob(*top, job, 0, nullptr)))) << what;
    }
  }
}

}  // namespace
}  // namespace zoru2
