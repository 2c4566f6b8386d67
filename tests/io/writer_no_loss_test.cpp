// The writers never report success for geometry they dropped or changed:
// boxes with swapped corners reach both formats, an OASIS coordinate that
// leaves 32 bits at the output unit fails the write, and GDSII reals keep
// their value up to the largest the format holds. klayout reads the files
// and agrees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/kvr/kvr.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

namespace fs = std::filesystem;
namespace zt = ::zoru2::test;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Runs a klayout script with the given -rd arguments; its output.
zt::CommandResult Klayout(const std::string& script, const std::string& args) {
  return zt::RunCommand("klayout -b -r '" + zt::SourceDir() + "/tests/io/" + script + "' " + args +
                        " 2>&1");
}

class WriterNoLossTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zt::MakeTempDir("writer_no_loss"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

const zt::DumpOptions kExpanded = [] {
  zt::DumpOptions o;
  o.expand_repetitions = true;
  o.layout_header = false;
  return o;
}();

// ---- swapped-corner boxes ---------------------------------------------------

struct BoxCase {
  const char* name;
  Box<int> stored;  // as built through the API, corners in any order
};

const std::vector<BoxCase> kBoxCases = {
    {"both corners swapped", Box<int>(100, 100, 0, 0)},
    {"x swapped", Box<int>(300, 0, 200, 50)},
    {"y swapped", Box<int>(400, 80, 470, 10)},
    {"square swapped", Box<int>(-10, -10, -30, -30)},
    {"ordered", Box<int>(500, 500, 520, 540)},
};

// TOP holds every case box once plainly on 1/0 and once repeated on 2/0
// (a 3 x 2 array), so both the plain and the repeated form are written.
std::unique_ptr<Layout> SwappedBoxLayout(bool normalised) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  ArrayInfo grid;
  grid.count_a = 3, grid.count_b = 2, grid.step_a = {0, 1000}, grid.step_b = {2000, 0};
  for (const BoxCase& c : kBoxCases) {
    Box<int> box = c.stored;
    if (normalised) box.Normalize();
    top->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(box);
    top->GetShapesForWrite(Layer{2, 0})
        .Mutable<ShapeRepetition<Box<int>>>()
        .emplace_back(box, Repetition(grid));
  }
  return layout;
}

TEST_F(WriterNoLossTest, SwappedCornerBoxesReachBothFormats) {
  const std::string expected = zt::DumpLayout(*SwappedBoxLayout(true), kExpanded);
  const std::string gds = PathOf("boxes.gds");
  ASSERT_TRUE(gdsii::Write(SwappedBoxLayout(false).get(), gds, {}));
  std::unique_ptr<Layout> from_gds(gdsii::Read(gds, {}));
  ASSERT_TRUE(from_gds);
  EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*from_gds, kExpanded)));

  struct OasisCase {
    const char* name;
    bool cblock;
    uint32_t threads;
  };
  const OasisCase oasis_cases[] = {{"plain", false, 1}, {"cblock", true, 1}, {"threads", true, 4}};
  std::ostringstream pairs;
  for (const OasisCase& c : oasis_cases) {
    SCOPED_TRACE(c.name);
    oasis::OasisWriteOption option;
    option.use_cblock = c.cblock;
    option.thread_count = c.threads;
    const std::string oas = PathOf(std::string("boxes_") + c.name + ".oas");
    ASSERT_TRUE(oasis::Write(SwappedBoxLayout(false).get(), oas, option));
    std::unique_ptr<Layout> back(oasis::Read(oas, {}));
    ASSERT_TRUE(back);
    EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back, kExpanded)));
    pairs << gds << '\t' << oas << '\n';
  }
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string list = PathOf("pairs.txt");
  std::ofstream(list) << pairs.str();
  const zt::CommandResult r = Klayout("oasis/oasis_write_xor.py", "-rd pairs='" + list + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("OK"), std::string::npos) << r.output;
}

// ---- OASIS coordinates past 32 bits at the output unit --------------------

struct OverflowCase {
  const char* name;
  std::function<void(Layout&)> build;  // puts the far geometry into cell FAR
  bool fits;                           // the scaled values stay inside 32 bits
};

Cell& Far(Layout& l) { return *l.GetOrCreateCell("FAR", true); }
Shapes& FarShapes(Layout& l) { return Far(l).GetShapesForWrite(Layer{1, 0}); }

void AddFarText(Layout& l, double x, double y) {
  Text t;
  t.string = "far";
  t.transformation = Transformation{x, y, 1.0, 0};
  FarShapes(l).Mutable<Text>().push_back(t);
}

// FAR places LEAF (a 1 x 1 box) with the placement.
template <typename P>
void PlaceLeaf(Layout& l, P placement) {
  Cell* leaf = l.GetOrCreateCell("LEAF", true);
  leaf->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  Far(l).InsertInstance(Instance(leaf, std::move(placement)));
}

// The output unit is 1000 times finer than the layout's, so 2,147,483 still
// fits and 2,147,484 does not.
const std::vector<OverflowCase> kOverflowCases = {
    {"box corner",
     [](Layout& l) { FarShapes(l).Mutable<Box<int>>().push_back(Box<int>(0, 0, 3000000, 10)); },
     false},
    {"box that would collapse to zero width",
     [](Layout& l) {
       FarShapes(l).Mutable<Box<int>>().push_back(Box<int>(2200000, 0, 2300000, 10));
     },
     false},
    {"polygon vertex",
     [](Layout& l) {
       const std::vector<Point<int>> ring = {{0, 0}, {10, 0}, {10, -2147484}};
       FarShapes(l).Mutable<Polygon<int>>().push_back(
           Polygon<int>(ring.data(), static_cast<uint32_t>(ring.size()), PointsFlag(0)));
     },
     false},
    {"path point",
     [](Layout& l) {
       const std::vector<Point<int>> line = {{0, 0}, {0, 2147484}};
       FarShapes(l).Mutable<Path<int>>().push_back(Path<int>(line.data(), 2, 2, 0, 0));
     },
     false},
    {"path width",
     [](Layout& l) {
       const std::vector<Point<int>> line = {{0, 0}, {0, 10}};
       FarShapes(l).Mutable<Path<int>>().push_back(Path<int>(line.data(), 2, 5000000, 0, 0));
     },
     false},
    {"text anchor", [](Layout& l) { AddFarText(l, -2147484.0, 0); }, false},
    {"placement",
     [](Layout& l) {
       PlaceLeaf(l, MakePlacement<SinglePlacement<SimpleTransformation>>(
                        SimpleTransformation{0, 2147484}));
     },
     false},
    {"text anchor beyond 32 bits before scaling", [](Layout& l) { AddFarText(l, 0, 3e9); }, false},
    {"general placement beyond 32 bits before scaling",
     [](Layout& l) {
       PlaceLeaf(l,
                 MakePlacement<SinglePlacement<Transformation>>(Transformation{-3e9, 0, 2.0, 1}));
     },
     false},
    {"repetition step",
     [](Layout& l) {
       ArrayInfo row;
       row.count_a = 1, row.count_b = 2, row.step_b = {2147484, 0};
       FarShapes(l).Mutable<ShapeRepetition<Box<int>>>().emplace_back(Box<int>(0, 0, 1, 1),
                                                                      Repetition(row));
     },
     false},
    {"everything just inside",
     [](Layout& l) {
       FarShapes(l).Mutable<Box<int>>().push_back(Box<int>(-2147483, 0, 0, 10));
       FarShapes(l).Mutable<Box<int>>().push_back(Box<int>(0, 20, 2147483, 30));
     },
     true},
};

TEST_F(WriterNoLossTest, OasisCoordinatesPast32BitsFailTheWrite) {
  for (const OverflowCase& c : kOverflowCases) {
    for (const uint32_t threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      Layout layout;
      layout.SetDatabaseUnit(0.001);
      // Cells beside the far one, so several threads have work.
      for (int i = 0; i < 4; ++i) {
        layout.GetOrCreateCell("NEAR" + std::to_string(i), true)
            ->GetShapesForWrite(Layer{1, 0})
            .Mutable<Box<int>>()
            .push_back(Box<int>(0, 0, 10 + i, 10));
      }
      c.build(layout);
      oasis::OasisWriteOption option;
      option.user_unit = 1e-6;
      option.thread_count = threads;
      option.compress_mode = 0;
      const std::string path = PathOf("far.oas");
      std::ofstream(path) << "old content";
      bool ok = !c.fits;
      const std::string log = CaptureStdout([&] { ok = oasis::Write(&layout, path, option); });
      EXPECT_EQ(ok, c.fits) << log;
      if (c.fits) {
        std::unique_ptr<Layout> back(oasis::Read(path, {}));
        EXPECT_TRUE(back);
        continue;
      }
      EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
      EXPECT_NE(log.find("Coordinates of cell FAR leave the 32-bit range"), std::string::npos)
          << log;
      EXPECT_NE(log.find("Failed to write file " + path + "."), std::string::npos) << log;
      EXPECT_EQ(ReadFile(path), "old content");
    }
  }
}

// ---- OASIS shapes with edges longer than 2^31 - 1 -----------------------------

// Readers take the offsets of an OASIS point list and the extents of a
// rectangle as 32-bit values, so a shape whose edge spans more than half of
// the coordinate range must still come back whole (its long edges are cut
// at grid points on them), or fail the write when no grid point lies on
// such an edge.
constexpr int kLo = -2147483647, kHi = 2147483647;

struct SpanCase {
  const char* name;
  std::vector<Point<int>> ring;
  bool as_box;  // stored as the box of the ring's corners
  bool writable;
};

const std::vector<SpanCase> kSpanCases = {
    {"box", {{kLo, kLo}, {kLo, kHi}, {kHi, kHi}, {kHi, kLo}}, true, true},
    {"manhattan polygon",
     {{kLo, kLo}, {kLo, kHi}, {kHi, kHi}, {kHi, 0}, {0, 0}, {0, kLo}},
     false,
     true},
    {"closing edge only", {{kHi, kLo}, {kLo, kLo}, {kLo, 0}, {kHi, 0}}, false, true},
    {"45-degree edge", {{kLo, kLo}, {kHi - 1, kHi - 1}, {kHi - 1, kLo}}, false, true},
    {"any-angle edge with a grid point on it", {{kLo, kLo}, {kHi, 1}, {kHi, kLo}}, false, true},
    {"any-angle edge without a grid point on it", {{kLo, kLo}, {kHi, 2}, {kHi, kLo}}, false, false},
};

// Cell WIDE holding the case's shape on 1/0, or its ring as a polygon.
std::unique_ptr<Layout> WideLayout(const SpanCase& c, bool as_polygon) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Shapes& shapes = layout->GetOrCreateCell("WIDE", true)->GetShapesForWrite(Layer{1, 0});
  if (c.as_box && !as_polygon) {
    shapes.Mutable<Box<int>>().push_back(Box<int>(c.ring[0], c.ring[2]));
  } else {
    shapes.Mutable<Polygon<int>>().push_back(Polygon<int>(c.ring));
  }
  return layout;
}

TEST_F(WriterNoLossTest, OasisShapesSpanningMoreThanHalfTheRangeReadBackWhole) {
  for (size_t i = 0; i < kSpanCases.size(); ++i) {
    const SpanCase& c = kSpanCases[i];
    SCOPED_TRACE(c.name);
    const std::string oas = PathOf("wide" + std::to_string(i) + ".oas");
    bool ok = !c.writable;
    const std::string log =
        CaptureStdout([&] { ok = oasis::Write(WideLayout(c, false).get(), oas, {}); });
    ASSERT_EQ(ok, c.writable) << log;
    if (!c.writable) {
      // Every coordinate fits: the message names the edge, not the range.
      EXPECT_NE(log.find("Cell WIDE has an edge longer than an OASIS point-list delta can hold"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("leave the 32-bit range"), std::string::npos) << log;
      EXPECT_FALSE(fs::exists(oas));
      continue;
    }
    std::unique_ptr<Layout> back(oasis::Read(oas, {}));
    ASSERT_TRUE(back);
    EXPECT_TRUE(zt::DumpsEqual(zt::DumpLayout(*WideLayout(c, true), kExpanded),
                               zt::DumpLayout(*back, kExpanded)));
  }
}

// ---- instances without a cell ------------------------------------------------

// An instance that names no cell cannot be written: every writer fails with
// an ERROR and leaves the old file, for a single and for an arrayed one.
TEST_F(WriterNoLossTest, InstanceWithoutCellFailsEveryWriter) {
  struct WriterCase {
    const char* name;
    std::function<bool(Layout*, const std::string&)> write;
  };
  const WriterCase writers[] = {
      {"gds", [](Layout* l, const std::string& p) { return gdsii::Write(l, p, {}); }},
      {"oas", [](Layout* l, const std::string& p) { return oasis::Write(l, p, {}); }},
      {"kvr", [](Layout* l, const std::string& p) { return kvr::Write(l, p, {}); }},
  };
  for (const bool arrayed : {false, true}) {
    for (const WriterCase& w : writers) {
      SCOPED_TRACE(std::string(w.name) + (arrayed ? ", arrayed" : ", single"));
      Layout layout;
      layout.SetDatabaseUnit(0.001);
      Cell* top = layout.GetOrCreateCell("TOP", true);
      top->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
      if (arrayed) {
        ArrayInfo grid;
        grid.count_a = 2, grid.count_b = 3, grid.step_a = {0, 100}, grid.step_b = {100, 0};
        top->InsertInstance(Instance(nullptr, MakePlacement<RepPlacement<SimpleTransformation>>(
                                                  SimpleTransformation{5, 5}, Repetition(grid))));
      } else {
        top->InsertInstance(Instance(nullptr, MakePlacement<SinglePlacement<SimpleTransformation>>(
                                                  SimpleTransformation{5, 5})));
      }
      const std::string path = PathOf(std::string("nocell.") + w.name);
      std::ofstream(path) << "old content";
      bool ok = true;
      const std::string log = CaptureStdout([&] { ok = w.write(&layout, path); });
      EXPECT_FALSE(ok) << log;
      EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
      EXPECT_EQ(ReadFile(path), "old content");
    }
  }
}

// ---- GDSII 8-byte reals -----------------------------------------------------

// TOP places CHILD (a 1 x 1 box) once per magnification, at x = 10 * index.
std::unique_ptr<Layout> MagnifiedLayout(const std::vector<double>& magnifications) {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* child = layout->GetOrCreateCell("CHILD", true);
  child->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 1, 1));
  Cell* top = layout->GetOrCreateCell("TOP", true);
  for (size_t i = 0; i < magnifications.size(); ++i) {
    top->InsertInstance(
        Instance(child, MakePlacement<SinglePlacement<Transformation>>(Transformation{
                            10.0 * static_cast<double>(i), 0, magnifications[i], 0})));
  }
  return layout;
}

TEST_F(WriterNoLossTest, GdsiiRealsKeepTheirValueUpToTheLargestTheFormatHolds) {
  const std::vector<double> magnifications = {
      1e17, 7e16, 72057594037927936.0 /* 16^14 */, 1e75, -1e17, 2.5, 1e-5};
  const std::string path = PathOf("reals.gds");
  ASSERT_TRUE(gdsii::Write(MagnifiedLayout(magnifications).get(), path, {}));
  std::unique_ptr<Layout> back(gdsii::Read(path, {}));
  ASSERT_TRUE(back);
  const Cell* top = back->GetOrCreateCell("TOP", false);
  ASSERT_NE(top, nullptr);
  std::vector<double> read;
  for (const Instance& instance : top->GetInstances()) {
    ASSERT_NE(instance.placement, nullptr);
    ASSERT_EQ(instance.placement->kind, Placement::kGeneral);
    read.push_back(instance.placement->AsSingle<Transformation>().trans.magnification);
  }
  ASSERT_EQ(read.size(), magnifications.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_NEAR(read[i], magnifications[i], std::fabs(magnifications[i]) * 1e-15) << i;
  }
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const zt::CommandResult r = Klayout("klayout_magnifications.py", "-rd path='" + path + "'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::istringstream lines(r.output);
  std::vector<double> seen;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("mag ", 0) == 0) seen.push_back(std::stod(line.substr(4)));
  }
  ASSERT_EQ(seen.size(), magnifications.size()) << r.output;
  std::sort(seen.begin(), seen.end());
  std::vector<double> want = magnifications;
  std::sort(want.begin(), want.end());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_NEAR(seen[i], want[i], std::fabs(want[i]) * 1e-12) << r.output;
  }

  // Beyond the largest real the write fails and names the cell.
  const std::string too_big = PathOf("too_big.gds");
  bool ok = true;
  const std::string log =
      CaptureStdout([&] { ok = gdsii::Write(MagnifiedLayout({1e77}).get(), too_big, {}); });
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("cell TOP is outside the range of GDSII reals"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(too_big));
}

}  // namespace
}  // namespace zoru2
