// The Manhattan kernel on real layouts: klayout's boolean test cases (inputs
// on 1/0 and 2/0, expected region on 100/0) and flattened real designs
// checked against klayout doing the same operations. Regions are compared in
// normal form (exact) or by XOR in klayout, never as ring lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "manhattan_layout_helper.h"
#include "manhattan_test_util.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/geometry/bool_file_cases.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Corners = std::vector<ManhattanCornerSet::Corner>;

// Takes the set by value so that Merge leaves the caller's set untouched; after merging, two
// descriptions of the same region give equal corner vectors whatever their ring split.
Corners NormalForm(ManhattanCornerSet set) {
  set.Merge();
  return Corners(set.corners.begin(), set.corners.end());
}

void CheckBoolFile(const test::BoolFileCase& c) {
  SCOPED_TRACE(std::string(c.file) + " / " + c.expected_file);
  auto in = test::ReadLayoutFile(test::BoolDir() + c.file);
  auto ex = test::ReadLayoutFile(test::BoolDir() + c.expected_file);
  ASSERT_TRUE(in && ex);
  ASSERT_TRUE(in->TopCell() && ex->TopCell());
  // One counter is shared by all three reads, so a non-Manhattan polygon on any of the layers 1/0,
  // 2/0 or 100/0 fails the check below.
  size_t skipped = 0;
  ManhattanCornerSet a = test::LayerCorners(*in->TopCell(), Layer{1, 0}, &skipped);
  ManhattanCornerSet b = test::LayerCorners(*in->TopCell(), Layer{2, 0}, &skipped);
  const ManhattanCornerSet expected = test::LayerCorners(*ex->TopCell(), Layer{100, 0}, &skipped);
  ASSERT_EQ(skipped, 0u);
  // With an empty expected region, a kernel that returns nothing would pass.
  ASSERT_FALSE(expected.corners.empty());
  // Some cases apply the operation with 2/0 as the first operand, which changes the result for
  // difference.
  if (c.swap) std::swap(a, b);
  const Corners want = NormalForm(expected);

  // Straight to rings from the dirty inputs.
  ManhattanCornerSet ra = a;
  // These are copies because the call takes its operands by mutable reference; a and b must stay
  // as loaded for the corner-boolean path below.
  ManhattanCornerSet rb = b;
  IntRings rings;
  ManhattanBooleanToRings(c.type, ra, rb, rings);
  EXPECT_EQ(NormalForm(test::RingsToCorners(rings)), want);
  // Every emitted ring must have negative doubled signed area, so ring orientation is checked as
  // well as the covered region.
  for (const auto& ring : rings) EXPECT_LT(test::CompressedRingDoubleArea(ring), 0);

  // Through the corner boolean, then the rings of the normal form.
  ManhattanCornerSet out;
  ManhattanCornerSet::Boolean(out, a, b, c.type);
  // Boolean's output is compared as it stands, without NormalForm, so it must already be in normal
  // form.
  EXPECT_EQ(Corners(out.corners.begin(), out.corners.end()), want);
  IntRings rings2;
  out.MergeToRings(rings2);
  EXPECT_EQ(NormalForm(test::RingsToCorners(rings2)), want);
}

class KlayoutBoolFileTest : public ::testing::TestWithParam<test::BoolFileCase> {};

TEST_P(KlayoutBoolFileTest, ExactRegion) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckBoolFile(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ManhattanRealTest, KlayoutBoolFileTest,
                         ::testing::ValuesIn(test::ExactBoolFileCases()), test::BoolFileCaseName);

// Merge of met1 and met1 OR/AND/SUB/XOR li1 of a flattened design, written as
// OASIS and compared with klayout's own results by XOR.
void CheckAgainstKlayout(const std::string& relative, const std::string& stem) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/" + relative;
  auto layout = test::ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  // Flattening first lets LayerCorners on the top cell see the shapes of every sub-cell.
  ASSERT_EQ(layout->FlattenTopCell(), kSuccess);
  const Cell& top = *layout->TopCell();
  size_t skipped = 0;
  const ManhattanCornerSet met1 = test::LayerCorners(top, Layer{68, 20}, &skipped);
  const ManhattanCornerSet li1 = test::LayerCorners(top, Layer{67, 20}, &skipped);
  ASSERT_EQ(skipped, 0u);
  ASSERT_FALSE(met1.corners.empty());
  ASSERT_FALSE(li1.corners.empty());

  // Layer 100 holds the merge, and 101 + type holds each boolean; the script's keys 101..104
  // expect union, intersection, difference and xor in that type order.
  std::vector<std::pair<Layer, IntRings>> results;
  {
    ManhattanCornerSet m = met1;
    IntRings rings;
    m.MergeToRings(rings);
    results.emplace_back(Layer{100, 0}, std::move(rings));
  }
  for (uint8_t type = 0; type < 4; ++type) {
    ManhattanCornerSet a = met1;
    ManhattanCornerSet b = li1;
    IntRings rings;
    ManhattanBooleanToRings(static_cast<BooleanType>(type), a, b, rings);
    results.emplace_back(Layer{101u + type, 0}, std::move(rings));
  }
  // A directory per stem keeps the two designs' files apart.
  const std::string dir = test::MakeTempDir("manhattan_peer_" + stem);
  const std::string ours = dir + "/ours.oas";
  // Writing with the source's database unit keeps our coordinates on the same grid that klayout
  // reads the source on.
  ASSERT_TRUE(test::WriteRingsOasis(ours, layout->GetDatabaseUnit(), results));
  const std::string script = dir + "/compare.py";
  // The script reads and flattens the source again, builds klayout's result for each layer, XORs
  // it with ours and prints how many shapes differ.
  std::ofstream(script) << R"(
import pya
src = pya.Layout()
src.read(source)
top = src.top_cell()
top.flatten(True)
a = pya.Region(top.begin_shapes_rec(src.layer(68, 20)))
b = pya.Region(top.begin_shapes_rec(src.layer(67, 20)))
mine = pya.Layout()
mine.read(ours)
mt = mine.top_cell()
want = {100: a.merged(), 101: a | b, 102: a & b, 103: a - b, 104: a ^ b}
for layer in sorted(want):
    got = pya.Region(mt.begin_shapes_rec(mine.layer(layer, 0)))
    diff = got ^ want[layer]
    print("LAYER %d SHAPES %d DIFF %d" % (layer, got.count(), diff.count()))
)";
  // The -rd options set the script's variables source and ours; stderr is merged so a failure
  // shows in the output.
  const auto r = test::RunCommand("klayout -b -r " + script + " -rd source=" + source +
                                  " -rd ours=" + ours + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (int layer = 100; layer <= 104; ++layer) {
    const std::string tag = "LAYER " + std::to_string(layer) + " SHAPES ";
    const auto pos = r.output.find(tag);
    ASSERT_NE(pos, std::string::npos) << r.output;
    // If the tag is on the last line with no newline, find returns npos and substr takes the rest
    // of the output.
    const auto line = r.output.substr(pos, r.output.find('\n', pos) - pos);
    // A count printed with %d never starts with 0 unless it is zero, so this match means no
    // difference.
    EXPECT_NE(line.find(" DIFF 0"), std::string::npos) << line;
  }
  // On any failure the directory is kept for inspection.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(ManhattanRealTest, Ram32AgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckAgainstKlayout("converted/RAM32_1RW1R_strict_cblock.oas", "ram32");
}

TEST(ManhattanRealTest, CaravelClockingAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckAgainstKlayout("caravel/gds/caravel_clocking.gds.gz", "caravel_clocking");
}

}  // namespace
}  // namespace zoru2
