// klayout's boolean test layouts through BooleanOperator::Boolean: A is 1/0,
// B is 2/0 and the expected result is 100/0.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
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

void CheckFamily(const std::string& prefix) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::filesystem::path> files = BoolTestFiles(prefix);
  ASSERT_FALSE(files.empty()) << prefix;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    std::unique_ptr<Layout> layout(oasis::Read(path.string(), oasis::OasisReadOption()));
    ASSERT_NE(layout, nullptr) << name;
    Cell* top = layout->TopCell();
    ASSERT_NE(top, nullptr) << name;
    Layout scratch;
    Cell* flat = scratch.GetOrCreateCell("flat", true);
    FlattenInto(*top, *flat, SimpleTransformation{});
    const Region expected = FlatLayer(*flat, kExpected);
    const Region a = FlatLayer(*flat, kA), b = FlatLayer(*flat, kB);
    const bool manhattan = AllManhattan(a) && AllManhattan(b) && AllManhattan(expected);
    // The xor7 family holds self-intersecting rings whose loops run both
    // ways: klayout reads them by non-zero winding, the engine by signed
    // coverage (a loop run backwards counts -1), so the engine gets each
    // ring's non-zero region, flat.
    Cell* input = top;
    Layout converted;
    if (name.rfind("xor7", 0) == 0) {
      input = converted.GetOrCreateCell("nonzero", true);
      AddRegion(*input, kA, NonZeroRegion(a));
      AddRegion(*input, kB, NonZeroRegion(b));
    }
    for (unsigned block : {0u, 1000u}) {
      BooleanOperator op(block, nullptr);
      Shapes out;
      if (prefix == "and") op.Boolean(kBooleanIntersection, *input, kA, kB, out);
      if (prefix == "or") op.Boolean(kBooleanUnion, *input, kA, kB, out);
      if (prefix == "xor") op.Boolean(kBooleanXor, *input, kA, kB, out);
      if (prefix == "anotb") op.Boolean(kBooleanDifference, *input, kA, kB, out);
      if (prefix == "bnota") op.Boolean(kBooleanDifference, *input, kB, kA, out);
      const Region got = RegionOf(out);
      const double tolerance = manhattan ? 0.0 : 0.5 * Perimeter(expected);
      EXPECT_LE(XorArea(got, expected), tolerance)
          << name << " block " << block << " areas " << Area(got) << " " << Area(expected);
    }
  }
}

TEST(KlayoutBoolTest, And) { CheckFamily("and"); }
TEST(KlayoutBoolTest, Or) { CheckFamily("or"); }
TEST(KlayoutBoolTest, Xor) { CheckFamily("xor"); }
TEST(KlayoutBoolTest, ANotB) { CheckFamily("anotb"); }
TEST(KlayoutBoolTest, BNotA) { CheckFamily("bnota"); }

}  // namespace
}  // namespace zoru2
