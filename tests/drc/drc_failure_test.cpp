// Layout::Drc when an allocation fails part-way: every failure point, on one
// thread and on several, ends in an ERROR and kFailure with the caller's
// vector cut back to what it held on entry (or, where the library recovers on
// its own, in the full result). Never a crash, a hang or a half result.
//
// Allocations are failed one at a time through the replacements of
// tests/support/failing_allocation.h (this file is the one of drc_test that
// carries them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "drc/drc_option.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"
#include "tests/support/failing_allocation.h"

namespace zoru2 {
namespace {

using test::AddBox;
using test::AddPath;
using test::AddPolygon;
using test::B;
using test::LogCapture;

const Layer kA{1, 0};
const Layer kB{2, 0};

// Fails the k-th allocation (counted from 0) of one Drc call.
struct Outcome {
  ErrorCode code;
  DrcResult out;
  std::string log;
  int64_t allocations;
};

Outcome RunFailing(const Layout& layout, const DrcOption& option, int64_t k,
                   const DrcResult& before) {
  Outcome o{kSuccess, before, {}, 0};
  o.out.reserve(before.size() + 4096);  // made before arming, so not counted
  LogCapture log;
  test::FailingAllocationScope failing(k);
  o.code = layout.Drc(option, o.out);
  o.allocations = failing.Disarm();
  o.log = log.Take();
  return o;
}

// Enough shapes on both layers that the outlines and scans are spread over
// the pool; axis-parallel or with 45-degree and any-angle edges.
void Build(Layout& layout, bool angles) {
  Cell* top = layout.GetOrCreateCell("TOP", true);
  for (int i = 0; i < 700; ++i) {
    const int x = (i % 40) * 18, y = (i / 40) * 16;
    switch (i % 4) {
      case 0:
        AddBox(*top, kA, B(x, y, x + 9, y + 7));
        break;
      case 1:
        AddPolygon(
            *top, kA,
            {{x, y}, {x, y + 12}, {x + 4, y + 12}, {x + 4, y + 5}, {x + 14, y + 5}, {x + 14, y}});
        break;
      case 2:
        if (angles) {
          AddPolygon(*top, kB, {{x, y}, {x + 3, y + 11}, {x + 12, y + 7}});
        } else {
          AddPath(*top, kB, {{x, y}, {x + 12, y}, {x + 12, y + 8}}, 2);
        }
        break;
      default:
        AddBox(*top, kB, B(x + 1, y + 2, x + 6, y + 5));
        break;
    }
  }
  layout.SetTopCell("TOP");
}

TEST(DrcFailureTest, EveryFailedAllocationGivesFailureAndRestoresOut) {
  const Edge<int> sentinel_edge(Point<int>(-7, -7), Point<int>(-7, 7));
  const DrcResult before{{sentinel_edge, sentinel_edge}};
  for (bool angles : {false, true}) {
    Layout layout;
    Build(layout, angles);
    for (uint32_t threads : {1u, 4u}) {
      layout.SetGeometryOperationOption(threads, 500000);
      for (bool e2e : {false, true}) {
        DrcOption option;
        option.first_layer = kA;
        option.second_layer = kB;
        option.second_layer_flag = e2e;
        option.lower = 0;
        option.lower_inclusive = true;
        option.upper = 10;
        option.upper_inclusive = true;
        option.edge_to_edge = e2e;
        const std::string what = std::string(angles ? "general" : "axis-parallel") +
                                 (e2e ? " edge-to-edge" : " corner-to-corner") + ", " +
                                 std::to_string(threads) + " threads";
        SCOPED_TRACE(what);

        // An unfailed run: the reference and the number of allocations.
        const Outcome full = RunFailing(layout, option, -1, before);
        ASSERT_EQ(full.code, kSuccess);
        ASSERT_GT(full.out.size(), before.size() + 10);
        // Without this the replacements were not used and nothing below
        // would fail.
        ASSERT_GT(full.allocations, 20);

        // The first allocations one by one, then a spread over the rest
        // (thread timing moves the numbering a little; each run still fails
        // exactly one).
        std::vector<int64_t> points;
        for (int64_t k = 0; k < std::min<int64_t>(24, full.allocations); ++k) points.push_back(k);
        for (int64_t k = 24; k < full.allocations;
             k += std::max<int64_t>(1, full.allocations / 30)) {
          points.push_back(k);
        }
        int failures = 0;
        for (int64_t k : points) {
          const Outcome o = RunFailing(layout, option, k, before);
          if (o.code == kSuccess) {
            // A failure the library absorbed (a buffer it can do without).
            EXPECT_EQ(o.out, full.out) << "allocation " << k;
            continue;
          }
          ++failures;
          EXPECT_EQ(o.code, kFailure) << "allocation " << k;
          EXPECT_EQ(o.out, before) << "allocation " << k;
          EXPECT_NE(o.log.find("[ERROR]"), std::string::npos) << "allocation " << k << o.log;
          EXPECT_NE(o.log.find("Spacing check failed"), std::string::npos) << o.log;
        }
        EXPECT_GT(failures, int(points.size()) / 2);
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
