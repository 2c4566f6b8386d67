// The 45-degree kernel on real layouts: klayout's boolean test cases (inputs
// on 1/0 and 2/0, expected region on 100/0) and flattened real designs
// checked against klayout doing the same operations, compared by XOR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/kernels/octangular_vertex_set.h"
#include "manhattan_layout_helper.h"
#include "model/cell.h"
#include "model/layout.h"
#include "octangular_layout_helper.h"
#include "tests/geometry/bool_file_cases.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using IntSet = OctangularVertexSet<int>;

// Empty symmetric difference: the same region.
void ExpectSameRegion(IntSet got, IntSet want) {
  // Boolean empties its operands, so both sets are taken by value and the callers' copies survive
  // the comparison.
  IntSet diff;
  diff.Boolean(got, want, kBooleanXor);
  EXPECT_TRUE(diff.vertices.empty()) << diff.vertices.size() << " vertices differ";
}

// Operands come from layers 1/0 and 2/0 of the input file and the expected region from 100/0 of
// the expected file; the result is checked directly and again after a round trip through its
// rings.
void CheckBoolFile(const test::BoolFileCase& c) {
  SCOPED_TRACE(std::string(c.file) + " / " + c.expected_file);
  auto in = test::ReadLayoutFile(test::BoolDir() + c.file);
  auto ex = test::ReadLayoutFile(test::BoolDir() + c.expected_file);
  ASSERT_TRUE(in && ex);
  ASSERT_TRUE(in->TopCell() && ex->TopCell());
  // One counter is shared by all three reads, so an any-angle polygon on any of them fails the
  // case.
  size_t skipped = 0;
  IntSet a = test::LayerVertices(*in->TopCell(), Layer{1, 0}, &skipped);
  IntSet b = test::LayerVertices(*in->TopCell(), Layer{2, 0}, &skipped);
  const IntSet expected = test::LayerVertices(*ex->TopCell(), Layer{100, 0}, &skipped);
  ASSERT_EQ(skipped, 0u);
  // Keeps a case with a missing or empty expected layer from passing by comparing two empty
  // regions.
  ASSERT_FALSE(expected.vertices.empty());
  // For cases marked swap the operation runs with the operands reversed, so a difference takes
  // layer 2/0 minus layer 1/0.
  if (c.swap) std::swap(a, b);
  IntSet result;
  result.Boolean(a, b, c.type);
  // The rings of the result cover the same region again.
  IntRings rings;
  // The rings are taken from a copy so that result stays untouched for the first comparison below.
  IntSet for_rings = result;
  for_rings.GetRings(true, rings);
  IntSet from_rings;
  for (const auto& r : rings) {
    Polygon<int> p;
    // Each ring becomes a fresh polygon added to from_rings, so that set holds only what the ring
    // output describes; a bad join or orientation shows up as a non-empty XOR.
    p.Init(CopyPoints(r.data(), r.size()), static_cast<uint32_t>(r.size()), PointsFlag(0));
    from_rings.AddPolygon(p);
  }
  ExpectSameRegion(result, expected);
  ExpectSameRegion(from_rings, expected);
}

// Parameterized over the cases from ExactBoolFileCases; each instance is named by
// BoolFileCaseName.
class OctangularBoolFileTest : public ::testing::TestWithParam<test::BoolFileCase> {};

TEST_P(OctangularBoolFileTest, ExactRegion) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckBoolFile(GetParam());
}

INSTANTIATE_TEST_SUITE_P(OctangularRealTest, OctangularBoolFileTest,
                         ::testing::ValuesIn(test::ExactBoolFileCases()), test::BoolFileCaseName);

// Every layer merged and consecutive layer pairs under AND, SUB and XOR,
// written as OASIS and compared with klayout's results by XOR. Where a
// half-unit crossing moved a vertex by half a unit the difference is a
// sliver that a shrink by one unit removes.
void CheckAgainstKlayout(const std::string& relative, const std::string& stem) {
  // This comparison needs the klayout command line; without it the test is skipped.
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/" + relative;
  auto layout = test::ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  // Flattening first lets LayerVertices see every shape in the top cell, matching the script,
  // which flattens its own copy.
  ASSERT_EQ(layout->FlattenTopCell(), kSuccess);
  const Cell& top = *layout->TopCell();
  std::vector<Layer> layers;
  std::vector<IntSet> sets;
  for (const Layer& l : layout->GetLayers(true)) {
    size_t skipped = 0;
    IntSet s = test::LayerVertices(top, l, &skipped);
    ASSERT_EQ(skipped, 0u) << "any-angle shapes on " << l.layer << "/" << l.datatype;
    // Empty layers are dropped, so output layer numbers follow only the non-empty ones.
    if (s.vertices.empty()) continue;
    layers.push_back(l);
    sets.push_back(std::move(s));
  }
  ASSERT_FALSE(layers.empty());
  std::vector<std::pair<Layer, IntRings>> results;
  std::string plan;
  for (size_t i = 0; i < layers.size(); ++i) {
    IntSet s = sets[i];
    IntRings rings;
    s.GetRings(true, rings);
    // Merged layer i goes to output layer 1000+i; its "M" plan line tells the script to compare it
    // with klayout's merged region of the source layer.
    results.emplace_back(Layer{static_cast<uint32_t>(1000 + i), 0}, std::move(rings));
    plan += "M " + std::to_string(1000 + i) + " " + std::to_string(layers[i].layer) + " " +
            std::to_string(layers[i].datatype) + "\n";
  }
  for (size_t i = 0; i + 1 < layers.size(); ++i) {
    // t runs 1 to 3, matching the script's map of "1" to AND, "2" to SUB and "3" to XOR.
    for (uint8_t t = 1; t < 4; ++t) {
      IntSet a = sets[i];
      IntSet b = sets[i + 1];
      IntSet r;
      r.Boolean(a, b, static_cast<BooleanType>(t));
      IntRings rings;
      r.GetRings(true, rings);
      // The stride of 4 keeps pairs apart because t stays below 4: pair 2 with t = 3 writes layer
      // 2000+8+3 = 2011.
      const uint32_t out = static_cast<uint32_t>(2000 + 4 * i + t);
      results.emplace_back(Layer{out, 0}, std::move(rings));
      plan += "P " + std::to_string(out) + " " + std::to_string(t) + " " +
              std::to_string(layers[i].layer) + " " + std::to_string(layers[i].datatype) + " " +
              std::to_string(layers[i + 1].layer) + " " + std::to_string(layers[i + 1].datatype) +
              "\n";
    }
  }
  const std::string dir = test::MakeTempDir("octangular_peer_" + stem);
  const std::string ours = dir + "/ours.oas";
  // The rings are written in the source's database unit, so both layouts share one coordinate
  // scale in the script.
  ASSERT_TRUE(test::WriteOctRingsOasis(ours, layout->GetDatabaseUnit(), results));
  const std::string plan_file = dir + "/plan.txt";
  std::ofstream(plan_file) << plan;
  const std::string script = dir + "/compare.py";
  // The script reads source, ours and plan as variables set by -rd, and prints per plan line the
  // XOR count and the count after a shrink by one unit.
  std::ofstream(script) << R"(
import pya
src = pya.Layout()
src.read(source)
top = src.top_cell()
top.flatten(True)
def region(l, d):
    return pya.Region(top.begin_shapes_rec(src.layer(int(l), int(d))))
mine = pya.Layout()
mine.read(ours)
mt = mine.top_cell()
for line in open(plan):
    f = line.split()
    if f[0] == "M":
        want = region(f[2], f[3]).merged()
    else:
        a = region(f[3], f[4])
        b = region(f[5], f[6])
        want = {"1": a & b, "2": a - b, "3": a ^ b}[f[2]]
    got = pya.Region(mt.begin_shapes_rec(mine.layer(int(f[1]), 0)))
    diff = got ^ want
    print("LAYER %s DIFF %d SIZED %d" % (f[1], diff.count(), diff.sized(-1).count()))
)";
  // Stderr is folded into the captured output so klayout's errors appear in the failure messages.
  const auto r = test::RunCommand("klayout -b -r " + script + " -rd source=" + source +
                                  " -rd ours=" + ours + " -rd plan=" + plan_file + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  size_t checked = 0;
  // Only " SIZED 0" is required on each LAYER line; a non-zero raw DIFF is allowed for half-unit
  // slivers.
  for (size_t pos = r.output.find("LAYER "); pos != std::string::npos;
       pos = r.output.find("LAYER ", pos + 1)) {
    const auto line = r.output.substr(pos, r.output.find('\n', pos) - pos);
    EXPECT_NE(line.find(" SIZED 0"), std::string::npos) << line;
    ++checked;
  }
  // One line per written layer is expected, so a script that stops early fails here.
  EXPECT_EQ(checked, results.size()) << r.output;
  // On failure the temporary directory is left in place for inspection.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(OctangularRealTest, CornerBusOverlayAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckAgainstKlayout("sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
                      "corner_bus_overlay");
}

TEST(OctangularRealTest, CaravelLogoAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckAgainstKlayout("caravel/gds/caravel_logo.gds.gz", "caravel_logo");
}

TEST(OctangularRealTest, CaravanSignalRoutingAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckAgainstKlayout("caravel/gds/caravan_signal_routing.gds.gz", "caravan_signal_routing");
}

}  // namespace
}  // namespace zoru2
