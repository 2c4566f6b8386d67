// Real OASIS files read, written by us and checked by klayout: it must read
// every file we write (END record and padding included) and the XOR against
// the source must be empty on every layer. Region writes with clipping on
// must hold exactly the source cut to the regions. The files are the small feature
// files of klayout's own OASIS tests plus a few real designs; the larger
// designs (klayout's flat XOR of RAM32 alone takes some 20 s) are read back
// by our own reader in oasis_write_read_test instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/repetition.h"
#include "model/shapes.h"
#include "tests/io/oasis/oasis_klayout_files.h"
#include "tests/io/oasis/oasis_write_readback.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis {
namespace {

namespace zt = ::zoru2::test;

namespace fs = std::filesystem;

std::vector<std::string> SourceFiles(const std::string& data) {
  return oasis::test::KlayoutComparableOasisFiles(data);
}

// The write options cycle through blocks on and off, cells by name and by
// number, one thread and several.
OasisWriteOption OptionFor(size_t i) {
  OasisWriteOption o;
  o.use_cblock = i % 2 == 0;
  o.write_cell_by_name = i % 4 == 1;
  o.thread_count = i % 3 == 0 ? 4 : 1;
  o.compress_mode = i % 5 == 0 ? 4 : 0;
  return o;
}

// Runs the XOR script over the listed pairs; every pair must come back OK.
void ExpectKlayoutAgrees(const std::string& list, size_t pairs) {
  const std::string script = zt::SourceDir() + "/tests/io/oasis/oasis_write_xor.py";
  const zt::CommandResult r =
      zt::RunCommand("klayout -b -r '" + script + "' -rd pairs='" + list + "' 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  size_t ok = 0;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OK ", 0) == 0) ++ok;
    EXPECT_NE(line.rfind("FAIL ", 0), 0u) << line;
  }
  EXPECT_EQ(ok, pairs) << r.output;
}

TEST(OasisWriteKlayoutTest, KlayoutReadsWhatWeWriteAndItsXorIsEmpty) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = zt::MakeTempDir("oasis_write_klayout");
  std::ostringstream pairs;
  size_t written = 0;
  std::vector<std::string> skipped;
  const std::vector<std::string> files = SourceFiles(zt::SharedDataDir());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& source = files[i];
    readback::ReadBack back = readback::ReadOasisFile(source);
    // Files with content the record-level builder cannot represent (circles,
    // extension records) or that our reader refuses are not compared.
    if (!back.ok || !back.unsupported.empty()) {
      skipped.push_back(fs::path(source).filename().string());
      continue;
    }
    const std::string out =
        dir + "/" + std::to_string(i) + "_" + fs::path(source).filename().string();
    ASSERT_TRUE(Write(back.layout.get(), out, OptionFor(i))) << source;
    pairs << source << '\t' << out << '\n';
    ++written;
  }
  ASSERT_GE(written, 20u) << "too few files compared";
  const std::string list = dir + "/pairs.txt";
  std::ofstream(list) << pairs.str();
  ExpectKlayoutAgrees(list, written);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
  std::cout << "compared " << written << " files with klayout; not compared: " << skipped.size()
            << "\n";
}

// Boxes in a small hierarchy with arrays that cross the region border.
std::unique_ptr<Layout> BoxHierarchy() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* unit = layout->GetOrCreateCell("UNIT", true);
  Cell* row = layout->GetOrCreateCell("ROW", true);
  unit->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 70, 40));
  unit->GetShapesForWrite(Layer{2, 0}).Mutable<Box<int>>().push_back(Box<int>(10, 10, 30, 90));
  ArrayInfo a;
  a.count_a = 1, a.count_b = 12, a.step_b = {100, 0};
  row->InsertInstance(Instance(unit, MakePlacement<RepPlacement<SimpleTransformation>>(
                                         SimpleTransformation{}, Repetition(a))));
  ArrayInfo rows;
  rows.count_a = 9, rows.count_b = 1, rows.step_a = {0, 150};
  Transformation r90;
  r90.dx = 2000, r90.rotation = 1;
  top->InsertInstance(Instance(row, MakePlacement<RepPlacement<SimpleTransformation>>(
                                        SimpleTransformation{-50, -30}, Repetition(rows))));
  top->InsertInstance(Instance(row, MakePlacement<SinglePlacement<Transformation>>(r90)));
  top->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(-300, -300, 2500, 5));
  layout->SetTopCell("TOP");
  return layout;
}

TEST(OasisWriteKlayoutTest, RegionsAreCutLikeKlayoutCutsTheSource) {
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = zt::MakeTempDir("oasis_write_region");
  auto layout = BoxHierarchy();
  const std::string source = dir + "/source.oas";
  ASSERT_TRUE(Write(layout.get(), source, OasisWriteOption()));
  std::ostringstream pairs;
  const std::vector<Box<int>> regions = {Box<int>(130, 100, 905, 777),
                                         Box<int>(-1000, -1000, 5000, 5000)};
  for (size_t i = 0; i < regions.size(); ++i) {
    for (uint32_t threads : {1u, 4u}) {
      OasisWriteOption o;
      o.regions = {regions[i]};
      o.filter_flag = true;
      o.thread_count = threads;
      const std::string out =
          dir + "/region" + std::to_string(i) + "_" + std::to_string(threads) + ".oas";
      ASSERT_TRUE(Write(layout.get(), out, o));
      const Box<int>& r = regions[i];
      pairs << source << '\t' << out << '\t' << r.low.x << ',' << r.low.y << ',' << r.high.x << ','
            << r.high.y << '\n';
    }
  }
  const std::string list = dir + "/pairs.txt";
  std::ofstream(list) << pairs.str();
  ExpectKlayoutAgrees(list, 2 * regions.size());
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// A box at the given fractions of `box` (odd fractions, so that the borders
// run through shapes rather than along the grid of a design).
Box<int> Fraction(const Box<int>& box, double x0, double y0, double x1, double y1) {
  const double w = double(box.high.x) - box.low.x, h = double(box.high.y) - box.low.y;
  return Box<int>(static_cast<int>(box.low.x + x0 * w), static_cast<int>(box.low.y + y0 * h),
                  static_cast<int>(box.low.x + x1 * w), static_cast<int>(box.low.y + y1 * h));
}

std::string RegionsField(const std::vector<Box<int>>& regions) {
  std::ostringstream os;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Box<int>& r = regions[i];
    os << (i ? ";" : "") << r.low.x << ',' << r.low.y << ',' << r.high.x << ',' << r.high.y;
  }
  return os.str();
}

// Writes a real GDSII file through region filters with clipping on (one
// region, then several overlapping ones; one thread and eight) and has
// klayout check that the written file holds exactly the source cut to the
// regions. `top` names the source's top cell (empty: the reader's), `size`
// the tolerance of any-angle cuts (see oasis_write_xor.py).
void ExpectRegionCutsMatchKlayout(const std::string& relative, const std::string& top,
                                  const std::string& size) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = zt::SharedDataDir() + "/" + relative;
  std::unique_ptr<Layout> layout(gdsii::Read(source, gdsii::GdsiiReadOption()));
  ASSERT_NE(layout, nullptr) << source;
  if (!top.empty()) {
    ASSERT_EQ(layout->SetTopCell(top), 0) << top;
  }
  const Box<int> box = layout->TopCell()->GetBoundingBox();
  ASSERT_TRUE(box.IsValid());
  const std::vector<std::vector<Box<int>>> region_sets = {
      {Fraction(box, 0.23, 0.31, 0.71, 0.66)},
      {Fraction(box, 0.05, 0.47, 0.93, 0.53), Fraction(box, 0.41, 0.07, 0.49, 0.97),
       Fraction(box, 0.61, 0.13, 0.83, 0.37), Fraction(box, 0.11, 0.71, 0.29, 0.89)}};
  const std::string dir = zt::MakeTempDir("oasis_write_clip");
  std::ostringstream pairs;
  size_t written = 0;
  for (size_t i = 0; i < region_sets.size(); ++i) {
    for (uint32_t threads : {1u, 8u}) {
      OasisWriteOption o;
      o.regions = region_sets[i];
      o.filter_flag = true;
      o.thread_count = threads;
      const std::string out =
          dir + "/clip" + std::to_string(i) + "_" + std::to_string(threads) + ".oas";
      ASSERT_TRUE(Write(layout.get(), out, o)) << out;
      pairs << source << '\t' << out << '\t' << RegionsField(region_sets[i]);
      if (!top.empty()) pairs << "\ttop=" << top;
      if (!size.empty()) pairs << "\tsize=" << size;
      pairs << '\n';
      ++written;
    }
  }
  const std::string list = dir + "/pairs.txt";
  std::ofstream(list) << pairs.str();
  ExpectKlayoutAgrees(list, written);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

TEST(OasisWriteKlayoutTest, ClippedManhattanPolygonsAndPathsOfCaravel) {
  ExpectRegionCutsMatchKlayout("caravel/gds/caravel_clocking.gds.gz", "", "");
}

TEST(OasisWriteKlayoutTest, ClippedOctangularPolygonsOfCornerBusOverlay) {
  ExpectRegionCutsMatchKlayout(
      "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds", "", "");
}

TEST(OasisWriteKlayoutTest, ClippedAnyAnglePolygonsOfGdstkProofLib) {
  ExpectRegionCutsMatchKlayout("gdstk/tests/proof_lib.gds", "Cell.copy", "-1");
  ExpectRegionCutsMatchKlayout("gdstk/tests/proof_lib.gds", "RobustPath:scale_width_True", "-1");
}

}  // namespace
}  // namespace zoru2::oasis
