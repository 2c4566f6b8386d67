// klayout's boolean test layouts through Layout::DoBoolean: 1/0 OP 2/0 into
// a new layer of the top cell must equal the expected result 100/0, on one
// thread with one block and on eight threads with small blocks.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/oasis/oasis.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using namespace zoru2::test;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};
const Layer kExpected{100, 0};
const Layer kResult{1000, 0};

void CheckFamily(const std::string& prefix, BooleanType type, bool swap) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::filesystem::path> files = BoolTestFiles(prefix);
  ASSERT_FALSE(files.empty()) << prefix;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    for (const auto& [threads, block] : {std::pair{1u, 0u}, std::pair{8u, 1000u}}) {
      std::unique_ptr<Layout> layout(oasis::Read(path.string(), oasis::OasisReadOption()));
      ASSERT_NE(layout, nullptr) << name;
      Cell* top = layout->TopCell();
      ASSERT_NE(top, nullptr) << name;
      Layout scratch;
      Cell* flat = scratch.GetOrCreateCell("flat", true);
      FlattenInto(*top, *flat, SimpleTransformation{});
      const Region expected = FlatLayer(*flat, kExpected);
      const bool manhattan = AllManhattan(FlatLayer(*flat, kA)) &&
                             AllManhattan(FlatLayer(*flat, kB)) && AllManhattan(expected);
      // xor7's rings loop both ways: the inputs become their non-zero
      // regions first (see klayout_bool_test.cpp); the file is flat.
      if (name.rfind("xor7", 0) == 0) {
        for (const Layer& l : {kA, kB}) {
          const Region nonzero = NonZeroRegion(FlatLayer(*flat, l));
          top->GetShapesForWrite(l).Clear();
          AddRegion(*top, l, nonzero);
        }
      }

      layout->SetGeometryOperationOption(threads, block);
      const std::vector<Layer> inputs = swap ? std::vector<Layer>{kB, kA} : std::vector{kA, kB};
      ASSERT_EQ(layout->DoBoolean(type, inputs, kResult), kSuccess) << name;
      EXPECT_TRUE(layout->HasLayer(kResult, false)) << name;
      const Region got = RegionOf(top->GetShapes(kResult));
      // Any-angle crossings are rounded to the grid, by each tool its own way.
      const double tolerance = manhattan ? 0.0 : 0.5 * Perimeter(expected);
      EXPECT_LE(XorArea(got, expected), tolerance)
          << name << " threads " << threads << " areas " << Area(got) << " " << Area(expected);
    }
  }
}

TEST(LayoutOpsKlayoutBool, And) { CheckFamily("and", kBooleanIntersection, false); }
TEST(LayoutOpsKlayoutBool, Or) { CheckFamily("or", kBooleanUnion, false); }
TEST(LayoutOpsKlayoutBool, Xor) { CheckFamily("xor", kBooleanXor, false); }
TEST(LayoutOpsKlayoutBool, ANotB) { CheckFamily("anotb", kBooleanDifference, false); }
TEST(LayoutOpsKlayoutBool, BNotA) { CheckFamily("bnota", kBooleanDifference, true); }

}  // namespace
}  // namespace zoru2
