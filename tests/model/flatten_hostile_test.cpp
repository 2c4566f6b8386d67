// Flattening hierarchies built to hurt: a chain deep enough to overflow a
// recursive walk, array chains and doubling DAGs whose expansion passes
// 2^64, refused at once (before anything is copied) with the same ERROR on
// one thread and on several, and their buildable smaller siblings.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/flatten.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::Array;
using test::ArrayAt;
using test::At;
using test::B;
using test::kL1;

// Peak resident memory of the process so far, in MiB.
long PeakRssMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// C0 places C1 places ... C<depth>, which holds a box; instances are
// appended directly (a reader's way) and checked by one Update.
void Chain(Layout& layout, int depth, const std::function<Instance(Cell*)>& place) {
  std::vector<Cell*> cells;
  for (int i = 0; i <= depth; ++i)
    cells.push_back(layout.GetOrCreateCell("C" + std::to_string(i), true));
  for (int i = 0; i < depth; ++i) cells[i]->GetInstancesForWrite().push_back(place(cells[i + 1]));
  AddBox(*cells[depth], kL1, B(0, 0, 1, 1));
  ASSERT_EQ(layout.Update(8), 0);
  ASSERT_EQ(layout.SetTopCell("C0"), kSuccess);
}

// Each cell places the next twice: 2^depth copies of the box.
void Doubling(Layout& layout, int depth) {
  Chain(layout, depth, [](Cell* child) { return At(child, 0, 0); });
  for (int i = 0; i < depth; ++i) {
    Cell* cell = layout.GetOrCreateCell("C" + std::to_string(i), false);
    cell->GetInstancesForWrite().push_back(At(cell->GetInstances()[0].cell, 1, 0));
  }
  ASSERT_EQ(layout.Update(8), 0);
}

struct HostileCase {
  const char* name;
  std::function<void(Layout&)> build;
  bool refused;
  size_t boxes;  // in the flattened top cell when not refused
};

TEST(FlattenHostileTest, DeepAndHugeHierarchies) {
  const std::vector<HostileCase> cases = {
      {"chain of 30000 nested cells",
       [](Layout& l) { Chain(l, 30000, [](Cell* c) { return At(c, 1, 1); }); }, false, 1},
      {"array chain of 90000 copies",
       [](Layout& l) {
         Chain(l, 2, [](Cell* c) { return ArrayAt(c, 0, 0, Array(20, 15, {0, 2}, {2, 0})); });
       },
       false, 90000},
      {"array chain past 2^64",
       [](Layout& l) {
         Chain(l, 3, [](Cell* c) {
           return ArrayAt(c, 0, 0, Array(100000, 100000, {0, 2}, {2, 0}));
         });
       },
       true, 0},
      {"doubling DAG of 2^16 copies", [](Layout& l) { Doubling(l, 16); }, false, 65536},
      {"doubling DAG of 2^70 copies", [](Layout& l) { Doubling(l, 70); }, true, 0},
  };
  for (const HostileCase& c : cases) {
    for (const uint32_t threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      Layout layout;
      c.build(layout);
      layout.SetGeometryOperationOption(threads, 500000);
      const long rss_before = PeakRssMib();
      testing::internal::CaptureStdout();
      const ErrorCode result = layout.FlattenTopCell();
      const std::string log = testing::internal::GetCapturedStdout();
      Cell& top = *layout.TopCell();
      if (c.refused) {
        EXPECT_EQ(result, kFailure);
        EXPECT_NE(log.find("Flattening of cell C0 failed: flattened element count above 2^64 - 1"),
                  std::string::npos)
            << log;
        // Nothing was copied, and the hierarchy is still there.
        EXPECT_EQ(top.GetShapes(kL1).Size(true), 0u);
        EXPECT_FALSE(top.GetInstances().empty());
        EXPECT_LT(PeakRssMib() - rss_before, 256) << "refused before allocating";
      } else {
        EXPECT_EQ(result, kSuccess) << log;
        EXPECT_EQ(top.GetShapes(kL1).Raw<Box<int>>().size(), c.boxes);
        EXPECT_TRUE(top.GetInstances().empty());
      }
    }
  }
}

// Counting copies through deep arrays saturates instead of wrapping.
TEST(FlattenHostileTest, PolygonCountSaturates) {
  struct Case {
    int depth;
    uint32_t count;  // per side of each level's square array
    size_t expected;
  };
  const Case cases[] = {
      {2, 1000, size_t{1000000000000}},                 // 10^12 fits
      {4, 100000, std::numeric_limits<size_t>::max()},  // 10^40 saturates
      {7, 65536, std::numeric_limits<size_t>::max()},   // 2^224: wraps to 0 if unchecked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Layout layout;
    Chain(layout, c.depth, [&](Cell* child) {
      return ArrayAt(child, 0, 0, Array(c.count, c.count, {0, 2}, {2, 0}));
    });
    ASSERT_EQ(layout.Update(4), 0);
    EXPECT_EQ(layout.GetPolygonCount(kL1), c.expected);
  }
}

}  // namespace
}  // namespace zoru2
