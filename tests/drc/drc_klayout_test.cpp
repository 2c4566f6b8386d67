// Layout::Drc against klayout's DRC on real designs. klayout merges the
// layers and writes them flat; both sides check that file (and the raw
// design as drawn), and the pairs are compared as sets of unordered pairs of
// undirected edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drc/drc_option.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/any_angle_layer.h"
#include "tests/support/layout_file.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

using PairKey = std::array<int, 8>;
using PairSet = std::set<PairKey>;

PairKey Key(const std::pair<Edge<int>, Edge<int>>& p) {
  auto edge = [](const Edge<int>& e) {
    std::array<int, 4> a{e.first.x, e.first.y, e.second.x, e.second.y};
    if (std::make_pair(a[2], a[3]) < std::make_pair(a[0], a[1])) {
      a = {a[2], a[3], a[0], a[1]};
    }
    return a;
  };
  std::array<int, 4> a = edge(p.first), b = edge(p.second);
  if (b < a) std::swap(a, b);
  return {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
}

PairSet ToSet(const DrcResult& r) {
  PairSet s;
  for (const auto& p : r) s.insert(Key(p));
  return s;
}

PairSet ReadPairs(const std::string& path) {
  PairSet s;
  std::ifstream in(path);
  PairKey k;
  while (in >> k[0] >> k[1] >> k[2] >> k[3] >> k[4] >> k[5] >> k[6] >> k[7]) s.insert(k);
  return s;
}

size_t CountMissing(const PairSet& part, const PairSet& whole) {
  size_t n = 0;
  for (const auto& k : part) n += whole.count(k) == 0;
  return n;
}

// Whether the edge at a[ao..ao+3] and the edge at b[bo..bo+3] lie on one
// line and overlap by a positive length.
bool SameLineOverlap(const PairKey& a, int ao, const PairKey& b, int bo) {
  const int64_t x0 = a[ao], y0 = a[ao + 1], x1 = a[ao + 2], y1 = a[ao + 3];
  for (int e = 0; e < 4; e += 2) {
    const int64_t px = b[bo + e], py = b[bo + e + 1];
    if ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0) != 0) return false;
  }
  // Project on the longer axis of a.
  const bool on_x = std::abs(x1 - x0) >= std::abs(y1 - y0);
  const int64_t a0 = on_x ? std::min(x0, x1) : std::min(y0, y1);
  const int64_t a1 = on_x ? std::max(x0, x1) : std::max(y0, y1);
  const int64_t b0 =
      on_x ? std::min<int64_t>(b[bo], b[bo + 2]) : std::min<int64_t>(b[bo + 1], b[bo + 3]);
  const int64_t b1 =
      on_x ? std::max<int64_t>(b[bo], b[bo + 2]) : std::max<int64_t>(b[bo + 1], b[bo + 3]);
  return std::min(a1, b1) > std::max(a0, b0);
}

// Members of part missing from whole, where a pair of part also counts as
// present when whole has a pair whose edges lie on the same lines and
// overlap them: where an outline touches itself in a point, the two tools
// may split an edge there or not.
size_t CountMissingUpToSplits(const PairSet& part, const PairSet& whole) {
  size_t n = 0;
  for (const auto& k : part) {
    if (whole.count(k) != 0) continue;
    bool found = false;
    for (const auto& w : whole) {
      if ((SameLineOverlap(k, 0, w, 0) && SameLineOverlap(k, 4, w, 4)) ||
          (SameLineOverlap(k, 0, w, 4) && SameLineOverlap(k, 4, w, 0))) {
        found = true;
        break;
      }
    }
    n += !found;
  }
  return n;
}

std::string Show(const PairKey& k) {
  std::ostringstream os;
  os << "(" << k[0] << "," << k[1] << ")-(" << k[2] << "," << k[3] << ") / (" << k[4] << "," << k[5]
     << ")-(" << k[6] << "," << k[7] << ")";
  return os.str();
}

// The first few members of a that b lacks, for the failure message.
std::string Difference(const PairSet& a, const PairSet& b) {
  std::string s;
  int shown = 0;
  for (const auto& k : a) {
    if (b.count(k) != 0) continue;
    if (shown++ == 5) break;
    s += "\n  " + Show(k);
  }
  return s;
}

DrcOption Option(Layer first, double lower, bool li, double upper, bool ui, bool e2e,
                 bool concave) {
  DrcOption o;
  o.first_layer = first;
  o.lower = lower;
  o.upper = upper;
  o.lower_inclusive = li;
  o.upper_inclusive = ui;
  o.edge_to_edge = e2e;
  o.concave = concave;
  return o;
}

// Runs the reference script once per file into a fresh directory.
std::string RunReference(const std::string& input, const std::string& layers,
                         const std::string& checks, const std::string& stem) {
  const std::string dir = MakeTempDir(stem);
  const std::string script = SourceDir() + "/tests/drc/drc_klayout_reference.py";
  const CommandResult r =
      RunCommand("klayout -b -r '" + script + "' -rd input='" + input + "' -rd outdir='" + dir +
                 "' -rd layers=" + layers + " -rd checks=" + checks + " 2>&1");
  if (r.exit_code != 0) {
    ADD_FAILURE() << "klayout failed: " << r.output;
    return "";
  }
  return dir;
}

class DrcKlayoutRam32 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (SharedDataDir().empty() || !HaveKlayout()) return;
    input_ = SharedDataDir() + "/converted/RAM32_1RW1R_strict_cblock.oas";
    dir_ = RunReference(input_, "68/20,67/20",
                        "space141:space:68/20:141,space300:space:68/20:300,"
                        "width171:width:68/20:171,sep300:sep:68/20:67/20:300:zero,"
                        "spaceE300:spaceE:68/20:300,raw141:rawspace:68/20:141:zero",
                        "drc_ram32");
    if (dir_.empty()) return;
    merged_ = ReadLayoutFile(dir_ + "/merged.oas").release();
    raw_ = ReadLayoutFile(input_).release();
  }
  static void TearDownTestSuite() {
    delete merged_;
    delete raw_;
    merged_ = raw_ = nullptr;
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    SKIP_WITHOUT_SHARED_DATA();
    if (!HaveKlayout()) GTEST_SKIP() << "klayout not on PATH";
    ASSERT_NE(merged_, nullptr);
    ASSERT_NE(raw_, nullptr);
    ASSERT_NE(merged_->TopCell(), nullptr);
  }
  static PairSet Check(Layout& layout, const DrcOption& o) {
    DrcResult out;
    EXPECT_EQ(layout.Drc(o, out), kSuccess);
    return ToSet(out);
  }
  static inline std::string input_;
  static inline std::string dir_;
  static inline Layout* merged_ = nullptr;
  static inline Layout* raw_ = nullptr;
};

const Layer kMet1{68, 20};
const Layer kLi1{67, 20};

TEST_F(DrcKlayoutRam32, EdgeToEdgeEqualsProjection) {
  struct Case {
    const char* file;
    DrcOption option;
    size_t count;
  } cases[] = {
      {"space141", Option(kMet1, 0, true, 140, true, true, false), 32043},
      {"space300", Option(kMet1, 0, true, 300, false, true, false), 135181},
      {"width171", Option(kMet1, 0, true, 170, true, true, true), 47046},
  };
  for (const auto& c : cases) {
    const PairSet theirs = ReadPairs(dir_ + "/" + c.file + ".txt");
    const PairSet ours = Check(*merged_, c.option);
    EXPECT_EQ(theirs.size(), c.count) << c.file;
    EXPECT_EQ(ours.size(), theirs.size()) << c.file;
    EXPECT_TRUE(ours == theirs) << c.file << "\nonly ours:" << Difference(ours, theirs)
                                << "\nonly klayout's:" << Difference(theirs, ours);
  }
}

TEST_F(DrcKlayoutRam32, TwoLayersEqualSeparation) {
  DrcOption o = Option(kMet1, 0, true, 300, false, true, false);
  o.second_layer = kLi1;
  o.second_layer_flag = true;
  const PairSet theirs = ReadPairs(dir_ + "/sep300.txt");
  const PairSet ours = Check(*merged_, o);
  EXPECT_EQ(theirs.size(), 397841u);
  EXPECT_TRUE(ours == theirs) << "only ours:" << Difference(ours, theirs)
                              << "\nonly klayout's:" << Difference(theirs, ours);
}

TEST_F(DrcKlayoutRam32, RawLayerAsDrawn) {
  const PairSet theirs = ReadPairs(dir_ + "/raw141.txt");
  const PairSet ours = Check(*raw_, Option(kMet1, 0, true, 140, true, true, false));
  EXPECT_EQ(theirs.size(), 76341u);
  EXPECT_TRUE(ours == theirs) << "only ours:" << Difference(ours, theirs)
                              << "\nonly klayout's:" << Difference(theirs, ours);
}

TEST_F(DrcKlayoutRam32, CornerToCornerWithinEuclidian) {
  const PairSet ours = Check(*merged_, Option(kMet1, 0, true, 300, false, false, false));
  const PairSet projection = ReadPairs(dir_ + "/space300.txt");
  const PairSet euclidian = ReadPairs(dir_ + "/spaceE300.txt");
  EXPECT_EQ(ours.size(), 33467u);  // 19 of them between corners sharing an x or a y
  EXPECT_EQ(CountMissing(ours, euclidian), 0u) << Difference(ours, euclidian);
  size_t in_projection = 0;
  for (const auto& k : ours) in_projection += projection.count(k);
  EXPECT_EQ(in_projection, 0u);
}

// The documented way to check a layer's region: bin it into a layer no cell
// uses. The edge check then gives klayout's projection pairs of the merged
// layer, and the corner check adds only Euclidian pairs, none of them twice
// (klayout's Euclidian check also measures from concave ends, which no
// corner pair covers). Binning a layer onto itself replaces only the top
// cell's own shapes: the children's raw shapes are checked beside the
// merged ones.
TEST_F(DrcKlayoutRam32, BinnedRegionEqualsMergedChecks) {
  std::unique_ptr<Layout> layout = ReadLayoutFile(input_);
  ASSERT_NE(layout, nullptr);
  const Layer region{999, 99};
  ASSERT_EQ(layout->LayerBinning(kMet1, region), kSuccess);
  const PairSet projection = ReadPairs(dir_ + "/space300.txt");
  const PairSet euclidian = ReadPairs(dir_ + "/spaceE300.txt");
  DrcResult e2e, c2c;
  ASSERT_EQ(layout->Drc(Option(region, 0, true, 300, false, true, false), e2e), kSuccess);
  ASSERT_EQ(layout->Drc(Option(region, 0, true, 300, false, false, false), c2c), kSuccess);
  const PairSet edges = ToSet(e2e);
  EXPECT_EQ(edges.size(), e2e.size());
  EXPECT_TRUE(edges == projection) << "only ours:" << Difference(edges, projection)
                                   << "\nonly klayout's:" << Difference(projection, edges);
  PairSet both = edges;
  size_t aligned = 0;
  for (const auto& k : ToSet(c2c)) {
    EXPECT_TRUE(both.insert(k).second) << "twice: " << Show(k);
    // Parallel edges whose extents meet in one point: corners sharing an x
    // or a y.
    const bool vertical = k[0] == k[2] && k[4] == k[6];
    const bool horizontal = k[1] == k[3] && k[5] == k[7];
    if ((vertical && std::min(k[3], k[7]) == std::max(k[1], k[5])) ||
        (horizontal && std::min(k[2], k[6]) == std::max(k[0], k[4]))) {
      ++aligned;
    }
  }
  EXPECT_EQ(aligned, 19u);
  EXPECT_EQ(CountMissing(both, euclidian), 0u) << Difference(both, euclidian);

  ASSERT_EQ(layout->LayerBinning(kMet1, kMet1), kSuccess);
  DrcResult in_place;
  ASSERT_EQ(layout->Drc(Option(kMet1, 0, true, 300, false, true, false), in_place), kSuccess);
  EXPECT_GT(ToSet(in_place).size(), projection.size());
}

}  // namespace
}  // namespace zoru2::test

namespace zoru2::test {
namespace {

// The layer of a design merged by this engine, flat in the top cell of a
// file of its own, which klayout merges once more (a merge of a merged layer
// changes nothing): checking this region on both sides compares the
// scanners on one outline.
std::string MergedByUs(const std::string& source, const Layer& layer, const std::string& dir) {
  std::unique_ptr<Layout> design = ReadLayoutFile(source);
  if (design == nullptr || design->TopCell() == nullptr) return "";
  const Layer scratch{4000000000u, 0};
  if (design->LayerBinning(layer, scratch) != kSuccess) return "";
  Layout flat;
  flat.SetDatabaseUnit(design->GetDatabaseUnit());
  Cell* top = flat.GetOrCreateCell("TOP", true);
  flat.SetTopCell("TOP");
  top->GetShapesForWrite(layer) = std::move(design->TopCell()->GetShapesForWrite(scratch));
  flat.Update(4);
  const std::string path = dir + "/merged_by_us.oas";
  oasis::OasisWriteOption option;
  return oasis::Write(&flat, path, option) ? path : "";
}

// Designs with 45-degree and any-angle edges, merged by us and then by
// klayout: the general scanners report at least klayout's projection pairs
// (distance above 0) and nothing outside its Euclidean pairs.
struct AngleCase {
  const char* file;
  Layer layer;
  int distance;
};

class DrcKlayoutAngles : public ::testing::TestWithParam<AngleCase> {};

TEST_P(DrcKlayoutAngles, GeneralScannersBetweenProjectionAndEuclidian) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not on PATH";
  const AngleCase& c = GetParam();
  const std::string l = std::to_string(c.layer.layer) + "/" + std::to_string(c.layer.datatype);
  const std::string d = std::to_string(c.distance);
  const std::string input =
      MergedByUs(SharedDataDir() + "/" + c.file, c.layer, MakeTempDir("drc_angles_input"));
  ASSERT_FALSE(input.empty()) << c.file;
  const std::string dir =
      RunReference(input, l,
                   "spaceP:space:" + l + ":" + d + ":zero,spaceE:spaceE:" + l + ":" + d +
                       ",widthP:width:" + l + ":" + d + ":zero,widthE:widthE:" + l + ":" + d,
                   "drc_angles");
  ASSERT_FALSE(dir.empty());
  std::unique_ptr<Layout> layout = ReadLayoutFile(dir + "/merged.oas");
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(layout->TopCell(), nullptr);
  struct Check {
    const char* name;
    bool edge_to_edge;
    bool concave;
    const char* lower_set;  // null: no lower set
    const char* upper_set;
  } checks[] = {
      {"spacing", true, false, "spaceP", "spaceE"},
      {"width", true, true, "widthP", "widthE"},
      {"corner to corner", false, false, nullptr, "spaceE"},
  };
  for (const auto& k : checks) {
    DrcResult out;
    ASSERT_EQ(
        layout->Drc(Option(c.layer, 0, false, c.distance, false, k.edge_to_edge, k.concave), out),
        kSuccess);
    const PairSet ours = ToSet(out);
    const PairSet upper = ReadPairs(dir + "/" + k.upper_set + ".txt");
    EXPECT_EQ(CountMissingUpToSplits(ours, upper), 0u)
        << c.file << " " << k.name << Difference(ours, upper);
    if (k.lower_set != nullptr) {
      const PairSet lower = ReadPairs(dir + "/" + k.lower_set + ".txt");
      EXPECT_EQ(CountMissingUpToSplits(lower, ours), 0u)
          << c.file << " " << k.name << Difference(lower, ours);
      EXPECT_FALSE(lower.empty()) << c.file << " " << k.name;
    }
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(std::filesystem::path(input).parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    Designs, DrcKlayoutAngles,
    ::testing::Values(
        AngleCase{"sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
                  {71, 20},
                  3000},
        AngleCase{"caravel/gds/advSeal_6um_gen.gds.gz", {65, 20}, 3000},
        AngleCase{"klayout/testdata/gds/t166.oas.gz", {101, 0}, 300}));

// A layer as klayout merges it: polygons that neither overlap nor cross,
// many of them apart by less than two units along slanted sides. A merge of
// it (LayerBinning) gives it back exactly, and the spacing check on it, read
// as it stands, finds every pair of sides klayout's projection check finds
// at a distance above 0, and no pair outside its Euclidean check: nothing
// rounds the layer's gaps away before the check.
TEST(DrcKlayoutMerged, T166AsKlayoutMergedIt) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not on PATH";
  const Layer layer{101, 0};
  const std::string dir =
      RunReference(SharedDataDir() + "/klayout/testdata/gds/t166.oas.gz", "101/0",
                   "spaceP:space:101/0:500:zero,spaceE:spaceE:101/0:500", "drc_t166_merged");
  ASSERT_FALSE(dir.empty());
  std::unique_ptr<Layout> layout = ReadLayoutFile(dir + "/merged.oas");
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(layout->TopCell(), nullptr);
  const Layer binned{102, 0};
  ASSERT_EQ(layout->LayerBinning(layer, binned), kSuccess);
  {
    AnyAngleSegmentData<int> theirs, ours;
    AddLayer(layout->TopCell()->GetShapes(layer), theirs);
    AddLayer(layout->TopCell()->GetShapes(binned), ours);
    theirs.Boolean(theirs, ours, kBooleanXor);
    EXPECT_TRUE(theirs.chains.empty()) << "the merge moved " << theirs.chains.size() << " chains";
  }
  DrcResult out;
  ASSERT_EQ(layout->Drc(Option(layer, 0, false, 500, true, true, false), out), kSuccess);
  const PairSet ours = ToSet(out);
  const PairSet projection = ReadPairs(dir + "/spaceP.txt");
  const PairSet euclidian = ReadPairs(dir + "/spaceE.txt");
  EXPECT_FALSE(projection.empty());
  EXPECT_EQ(CountMissingUpToSplits(projection, ours), 0u) << Difference(projection, ours);
  EXPECT_EQ(CountMissingUpToSplits(ours, euclidian), 0u) << Difference(ours, euclidian);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::test
