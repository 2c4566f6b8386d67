// Layer operations when an allocation fails part-way, on a pool with many
// blocks: each run ends in kFailure with an ERROR, or (where the library
// absorbs the failure) in the full result; the input layer is untouched and
// no block task outlives the call (AddressSanitizer sees a task that runs
// on freed data).
//
// Allocations are failed one at a time through the replacements of
// tests/support/failing_allocation.h (this file is the one of boolean_test
// that carries them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"
#include "tests/support/failing_allocation.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::B;
using test::LogCapture;

const Layer kIn{1, 0};
const Layer kOut{9, 0};

struct Outcome {
  ErrorCode code;
  size_t out_shapes;
  std::string log;
  int64_t allocations;
};

Outcome BinFailing(Layout& layout, int64_t k) {
  layout.TopCell()->RemoveLayer(kOut);
  Outcome o{kSuccess, 0, {}, 0};
  LogCapture log;
  {
    test::FailingAllocationScope failing(k);
    o.code = layout.LayerBinning(kIn, kOut);
    o.allocations = failing.Disarm();
  }
  o.log = log.Take();
  o.out_shapes = layout.TopCell()->GetShapes(kOut).Size(true);
  return o;
}

TEST(LayerOpsFailureTest, FailedAllocationInBinningEndsCleanly) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("TOP", true);
  // Overlapping boxes over a 12 x 12 grid of blocks of 100.
  for (int i = 0; i < 600; ++i) {
    const int x = (i * 37) % 1150, y = (i * 53) % 1150;
    AddBox(*top, kIn, B(x, y, x + 40, y + 25));
  }
  layout.SetTopCell("TOP");
  layout.SetGeometryOperationOption(4, 100);
  const size_t input_shapes = top->GetShapes(kIn).Size(true);

  const Outcome full = BinFailing(layout, -1);
  ASSERT_EQ(full.code, kSuccess);
  ASSERT_GT(full.out_shapes, 0u);
  ASSERT_GT(full.allocations, 100);  // the replacements are in use

  std::vector<int64_t> points;
  for (int64_t k = 0; k < std::min<int64_t>(16, full.allocations); ++k) points.push_back(k);
  for (int64_t k = 16; k < full.allocations; k += std::max<int64_t>(1, full.allocations / 40)) {
    points.push_back(k);
  }
  int failures = 0;
  for (int64_t k : points) {
    const Outcome o = BinFailing(layout, k);
    EXPECT_EQ(top->GetShapes(kIn).Size(true), input_shapes) << "allocation " << k;
    if (o.code == kSuccess) {
      EXPECT_EQ(o.out_shapes, full.out_shapes) << "allocation " << k;
      continue;
    }
    ++failures;
    EXPECT_EQ(o.code, kFailure) << "allocation " << k;
    EXPECT_NE(o.log.find("[ERROR]"), std::string::npos) << "allocation " << k << o.log;
  }
  EXPECT_GT(failures, int(points.size()) / 2);
}

}  // namespace
}  // namespace zoru2
