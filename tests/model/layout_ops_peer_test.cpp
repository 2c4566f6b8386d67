// Layer operations on real designs against klayout: DoBoolean (and, or, sub,
// xor), LayerBinning and Compare give klayout's regions exactly (their XOR is
// empty), densities equal klayout's area ratios, and one thread and eight
// give the same layers and densities.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"
#include "tests/support/layout_file.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

// The operations of one run: the four booleans of a and b into 1000/0 to
// 1003/0, or binning of a into 1004/0, the comparison of a with b into
// 1005/0 and the densities.
enum class Part { kBooleans, kBinningCompareDensity };

struct PeerCase {
  const char* file;
  Layer a;
  Layer b;
  Part part;
  std::vector<uint32_t> threads;  // the first one is checked against klayout
  // Window densities: klayout and we round the crossings of any-angle edges
  // with the window borders each to the grid in its own way, which moves a
  // window's covered area by a few square units; Manhattan designs agree
  // exactly.
  double window_tolerance = 1e-9;
};

std::vector<Layer> ResultLayers(Part part) {
  if (part == Part::kBooleans) return {{1000, 0}, {1001, 0}, {1002, 0}, {1003, 0}};
  return {{1004, 0}, {1005, 0}};
}

struct Outcome {
  std::unique_ptr<Layout> layout;
  DensityOption windows;
  std::vector<double> window_values;
  DensityOption whole;  // one polygon around both layers
  std::vector<double> whole_values;
};

Outcome RunOperations(const std::string& path, const PeerCase& c, uint32_t threads) {
  Outcome o;
  o.layout = ReadLayoutFile(path);
  if (o.layout == nullptr || o.layout->TopCell() == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return o;
  }
  Layout& layout = *o.layout;
  // Blocks far smaller than the designs, so that results are cut and joined.
  layout.SetGeometryOperationOption(threads, 20000);
  const std::vector<Layer> results = ResultLayers(c.part);
  if (c.part == Part::kBooleans) {
    const BooleanType types[] = {kBooleanIntersection, kBooleanUnion, kBooleanDifference,
                                 kBooleanXor};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(layout.DoBoolean(types[i], {c.a, c.b}, results[i]), kSuccess);
    }
    return o;
  }
  EXPECT_EQ(layout.LayerBinning(c.a, results[0]), kSuccess);
  Layout compared;
  EXPECT_EQ(layout.Compare(nullptr, {c.a}, {c.b}, compared), kFailure);  // they differ
  layout.TopCell()->GetShapesForWrite(results[1]) = compared.TopCell()->GetShapes(c.a);

  Box<int> box = layout.TopCell()->GetBoundingBox(c.a);
  BoxUnion(box, layout.TopCell()->GetBoundingBox(c.b));
  o.windows.layers = {c.a, c.b};
  o.windows.region = box;
  o.windows.window_width = box.Width() / 5 + 7;
  o.windows.window_height = box.Height() / 4 + 3;
  EXPECT_EQ(layout.Density(o.windows, o.window_values), kSuccess);
  o.whole.layers = {c.a, c.b};
  o.whole.mode = 1;
  const Point<int> ring[4] = {{box.low.x - 10, box.low.y - 10},
                              {box.low.x - 10, box.high.y + 10},
                              {box.high.x + 10, box.high.y + 10},
                              {box.high.x + 10, box.low.y - 10}};
  o.whole.polygons.emplace_back(ring, 4u);
  EXPECT_EQ(layout.Density(o.whole, o.whole_values), kSuccess);
  return o;
}

// The result layers of the top cell alone, as a one-cell layout.
std::unique_ptr<Layout> Results(const Layout& layout, Part part) {
  auto only = std::make_unique<Layout>();
  only->SetDatabaseUnit(layout.GetDatabaseUnit());
  Cell* cell = only->GetOrCreateCell("RESULTS", true);
  for (const Layer& l : ResultLayers(part)) {
    cell->GetShapesForWrite(l) = layout.TopCell()->GetShapes(l);
  }
  only->SetTopCell("RESULTS");
  return only;
}

void CheckAgainstKlayout(const PeerCase& c) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/" + c.file;
  const Outcome o = RunOperations(source, c, c.threads[0]);
  ASSERT_NE(o.layout, nullptr);
  const std::unique_ptr<Layout> results = Results(*o.layout, c.part);
  for (const Layer& l : ResultLayers(c.part)) {
    EXPECT_GT(results->TopCell()->GetShapes(l).Size(false), 0u) << l;
  }
  for (size_t i = 1; i < c.threads.size(); ++i) {
    const Outcome other = RunOperations(source, c, c.threads[i]);
    ASSERT_NE(other.layout, nullptr);
    EXPECT_TRUE(DumpsEqual(DumpLayout(*results), DumpLayout(*Results(*other.layout, c.part))))
        << c.threads[i] << " threads";
    EXPECT_EQ(o.window_values, other.window_values);
    EXPECT_EQ(o.whole_values, other.whole_values);
  }

  const std::string dir = MakeTempDir("layout_ops_peer");
  const std::string ours = dir + "/ours.oas";
  ASSERT_TRUE(oasis::Write(results.get(), ours, oasis::OasisWriteOption()));
  std::string layers;
  for (const Layer& l : ResultLayers(c.part)) layers += std::to_string(l.layer) + ",";
  const Box<int>& r = o.windows.region;
  std::ostringstream command;
  command << "klayout -b -r " << SourceDir() << "/tests/model/layout_ops_peer.py"
          << " -rd source=" << source << " -rd ours_file=" << ours << " -rd la=" << c.a.layer
          << " -rd da=" << c.a.datatype << " -rd lb=" << c.b.layer << " -rd db=" << c.b.datatype
          << " -rd layers=" << layers << " -rd rl=" << r.low.x << " -rd rb=" << r.low.y
          << " -rd rr=" << r.high.x << " -rd rt=" << r.high.y
          << " -rd ww=" << o.windows.window_width << " -rd wh=" << o.windows.window_height
          << " 2>&1";
  const CommandResult run = RunCommand(command.str());
  ASSERT_EQ(run.exit_code, 0) << run.output;

  std::istringstream lines(run.output);
  std::string line;
  size_t layers_seen = 0, windows_seen = 0, totals_seen = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "LAYER") {
      ++layers_seen;
      EXPECT_NE(line.find(" DIFF 0"), std::string::npos) << line;
    } else if (tag == "DENSITY") {
      size_t index = 0;
      double value = 0;
      words >> index >> value;
      ASSERT_LT(index, o.window_values.size()) << line;
      EXPECT_NEAR(o.window_values[index], value, c.window_tolerance) << "window " << index;
      ++windows_seen;
    } else if (tag == "TOTAL" && c.part != Part::kBooleans) {
      // No window border cuts the layers here: exact for every edge class.
      std::string name;
      double area = 0;
      words >> name >> area;
      const Box<int> b = o.whole.polygons[0].BoundingBox();
      const double polygon_area = double(b.Width()) * double(b.Height());
      EXPECT_NEAR(o.whole_values[name == "A" ? 0 : 1], area / polygon_area, 1e-9) << line;
      ++totals_seen;
    }
  }
  EXPECT_EQ(layers_seen, ResultLayers(c.part).size()) << run.output;
  if (c.part != Part::kBooleans) {
    EXPECT_EQ(windows_seen, o.window_values.size()) << run.output;
    EXPECT_EQ(totals_seen, 2u) << run.output;
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

const char kRam32[] = "converted/RAM32_1RW1R_strict_cblock.oas";
const char kCaravel[] = "caravel/gds/caravel_clocking.gds.gz";
const char kCorner[] = "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds";

TEST(LayoutOpsPeer, Ram32Booleans) {
  CheckAgainstKlayout({kRam32, {68, 20}, {67, 20}, Part::kBooleans, {8}});
}
TEST(LayoutOpsPeer, Ram32BinningCompareDensity) {
  CheckAgainstKlayout({kRam32, {68, 20}, {67, 20}, Part::kBinningCompareDensity, {8}});
}
TEST(LayoutOpsPeer, CaravelClockingBooleans) {
  CheckAgainstKlayout({kCaravel, {68, 20}, {67, 20}, Part::kBooleans, {8, 1}});
}
TEST(LayoutOpsPeer, CaravelClockingBinningCompareDensity) {
  CheckAgainstKlayout({kCaravel, {68, 20}, {67, 20}, Part::kBinningCompareDensity, {8, 1}});
}
TEST(LayoutOpsPeer, CornerBusOverlayBooleans) {
  CheckAgainstKlayout({kCorner, {71, 20}, {72, 20}, Part::kBooleans, {8, 1}});
}
TEST(LayoutOpsPeer, CornerBusOverlayBinningCompareDensity) {
  CheckAgainstKlayout(
      {kCorner, {71, 20}, {72, 20}, Part::kBinningCompareDensity, {8, 1}, /*tolerance=*/1e-7});
}

}  // namespace
}  // namespace zoru2::test
