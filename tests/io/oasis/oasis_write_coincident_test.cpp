// Repetitions that name one position more than once. Our reader keeps every
// copy; other readers keep one shape per position of a repetition. The writer
// therefore never writes such a repetition: the extra copies become records
// of their own, so a peer reads back as many shapes as we hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "io/oasis/oasis_write.h"
#include "io/oasis/oasis_writer.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/io/oasis/oasis_write_readback.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis {
namespace {

namespace zt = ::zoru2::test;

using Offsets = std::vector<std::pair<int, int>>;

// Collects offsets in the order ForEachOffset visits them. The expected vectors below rely on that
// order.
Offsets OffsetsOf(const Repetition& r) {
  Offsets out;
  r.ForEachOffset([&](const Point<int>& p) { out.push_back({p.x, p.y}); });
  return out;
}

// Brute-force oracle: there is a repeat exactly when the set of positions is smaller than the
// list. An empty repetition gives false.
bool Coincident(const Repetition& r) {
  Offsets o = OffsetsOf(r);
  std::set<std::pair<int, int>> at(o.begin(), o.end());
  return at.size() != o.size();
}

// count_a copies along step_a and count_b along step_b. The comma operator chains the four
// assignments.
ArrayInfo Array(uint32_t a, uint32_t b, Point<int> step_a, Point<int> step_b) {
  ArrayInfo info;
  info.count_a = a, info.count_b = b, info.step_a = step_a, info.step_b = step_b;
  return info;
}

Repetition List(std::vector<Point<int>> points) {
  return Repetition(OrdinaryVectorInfo(points.data(), static_cast<uint32_t>(points.size())));
}

// `distinct` is expected to hold each position's first copy, and `again` the leftover copies. The
// expected orders show the b index varying fastest within each a index: Array(2, 3, (0,20),
// (0,10)) visits 0, 10, 20, 20, 30, 40, so only the second 20 goes to `again`.
TEST(OasisWriteCoincidentTest, SplitKeepsTheFirstCopyAtEachPositionInOrder) {
  struct Case {
    const char* name;
    Repetition in;
    bool split;
    Offsets distinct;  // in index order
    Offsets again;
  };
  const std::vector<Case> cases = {
      {"distinct list", List({{0, 0}, {5, 0}, {0, 5}}), false, {}, {}},
      {"list naming its first position again",
       List({{0, 0}, {0, 0}, {40, 0}, {0, 0}}),
       true,
       {{0, 0}, {40, 0}},
       {{0, 0}, {0, 0}}},
      {"list with a later pair", List({{7, 1}, {3, 3}, {3, 3}}), true, {{7, 1}, {3, 3}}, {{3, 3}}},
      {"rows with a zero step",
       Repetition(Array(4, 2, {100, 0}, {0, 0})),
       true,
       {{0, 0}, {100, 0}, {200, 0}, {300, 0}},
       {{0, 0}, {100, 0}, {200, 0}, {300, 0}}},
      {"collinear steps",
       Repetition(Array(2, 3, {0, 20}, {0, 10})),
       true,
       {{0, 0}, {0, 10}, {0, 20}, {0, 30}, {0, 40}},
       {{0, 20}}},
      // 2 x -2^31 wraps to 0 in 32 bits: the third copy lands on the first.
      {"step wrapping onto the first copy",
       Repetition(Array(3, 1, {INT32_MIN, 0}, {0, 0})),
       true,
       {{0, 0}, {INT32_MIN, 0}},
       {{0, 0}}},
      {"collinear steps that never meet", Repetition(Array(2, 2, {0, 20}, {0, 30})), false, {}, {}},
      // Copy (i, j) stands at (2i - 3j) (-3, 2): copy (3, 2) meets (0, 0).
      {"opposite collinear steps",
       Repetition(Array(4, 3, {-6, 4}, {9, -6})),
       true,
       {{0, 0},
        {9, -6},
        {18, -12},
        {-6, 4},
        {3, -2},
        {12, -8},
        {-12, 8},
        {-3, 2},
        {6, -4},
        {-18, 12},
        {-9, 6}},
       {{0, 0}}},
      {"opposite collinear steps one row short",
       Repetition(Array(3, 3, {-6, 4}, {9, -6})),
       false,
       {},
       {}},
      {"independent steps", Repetition(Array(3, 3, {0, 20}, {10, 0})), false, {}, {}},
      {"one column, step unused", Repetition(Array(1, 3, {0, 0}, {10, 0})), false, {}, {}},
      {"x offsets repeated",
       Repetition(HorizontalVectorInfo({0, 10, 10, 30})),
       true,
       {{0, 0}, {10, 0}, {30, 0}},
       {{10, 0}}},
      {"y offsets strictly descending", Repetition(VerticalVectorInfo({9, 3, 0})), false, {}, {}},
  };
  for (const Case& c : cases) {
    Repetition distinct;
    std::vector<Point<int>> again;
    ASSERT_EQ(OasisWriter::SplitCoincidentCopies(c.in, distinct, again), c.split) << c.name;
    // When no split is reported, `distinct` and `again` are not checked.
    if (!c.split) continue;
    EXPECT_EQ(OffsetsOf(distinct), c.distinct) << c.name;
    Offsets got;
    for (const Point<int>& p : again) got.push_back({p.x, p.y});
    EXPECT_EQ(got, c.again) << c.name;
  }
}

// Arrays along collinear steps, small enough to list: the split happens
// exactly when brute force finds two copies at one position.
TEST(OasisWriteCoincidentTest, CollinearArraysAgreeWithBruteForce) {
  // The fixed seed keeps the 3000 trials reproducible from run to run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> count(1, 7), factor(-6, 6), axis(-3, 3);
  for (int trial = 0; trial < 3000; ++trial) {
    const Point<int> u(axis(random), axis(random));
    // Both steps are multiples of one axis `u`, so they are always collinear or zero. Only then
    // can copies of a two-step array coincide without one step being zero.
    const int fa = factor(random), fb = factor(random);
    const Repetition r(Array(count(random), count(random), Point<int>(u.x * fa, u.y * fa),
                             Point<int>(u.x * fb, u.y * fb)));
    Repetition distinct;
    std::vector<Point<int>> again;
    const bool split = OasisWriter::SplitCoincidentCopies(r, distinct, again);
    ASSERT_EQ(split, Coincident(r)) << r;
    if (split) {
      // No copy is lost, and none is duplicated: the two parts add up to the input's size, and the
      // distinct part has no repeats of its own.
      EXPECT_EQ(distinct.Size() + again.size(), r.Size()) << r;
      EXPECT_FALSE(Coincident(distinct)) << r;
    }
  }
}

// One cell with coincident copies in every repeated form the writer meets:
// boxes, polygons and placements.
std::unique_ptr<Layout> CoincidentLayout() {
  // Holds 5 + 8 + 2 = 15 boxes on 1/0, 4 triangles on 2/0 and 3 placements of LEAF. These are the
  // counts the klayout test expects.
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* leaf = layout->GetOrCreateCell("LEAF", true);
  leaf->GetShapesForWrite(Layer{5, 0}).Mutable<Box<int>>().push_back(Box<int>(0, 0, 3, 3));
  auto& boxes = top->GetShapesForWrite(Layer{1, 0}).Mutable<ShapeRepetition<Box<int>>>();
  // Positions (0,0) and (40,0) each appear twice, and (80,0) once.
  boxes.emplace_back(Box<int>(0, 0, 10, 10), List({{0, 0}, {0, 0}, {40, 0}, {40, 0}, {80, 0}}));
  // The zero b step puts each of the four columns down twice.
  boxes.emplace_back(Box<int>(0, 100, 10, 110), Repetition(Array(4, 2, {100, 0}, {0, 0})));
  // Two copies, both at one position: written as two plain boxes.
  boxes.emplace_back(Box<int>(0, 200, 10, 210), List({{5, 5}, {5, 5}}));
  const Point<int> triangle[] = {{0, 0}, {30, 5}, {7, 21}};
  top->GetShapesForWrite(Layer{2, 0})
      .Mutable<ShapeRepetition<Polygon<int>>>()
      .emplace_back(Polygon<int>(triangle, 3), Repetition(HorizontalVectorInfo({0, 50, 50, 90})));
  top->InsertInstance(
      Instance(leaf, MakePlacement<RepPlacement<SimpleTransformation>>(
                         SimpleTransformation{0, -500}, List({{0, 0}, {20, 0}, {0, 0}}))));
  layout->SetTopCell("TOP");
  return layout;
}

TEST(OasisWriteCoincidentTest, WrittenRepetitionsNameEachPositionOnceAndLoseNoCopy) {
  // Runs once without and once with cblock, so both write paths must split the repetitions.
  for (const bool cblock : {false, true}) {
    std::unique_ptr<Layout> layout = CoincidentLayout();
    // The same ExpandedDump options are used on both sides, so the read-back layout must match the
    // source even though the writer has regrouped its copies.
    const std::string expected = zt::DumpLayout(*layout, readback::ExpandedDump());
    OasisWriteOption o;
    o.use_cblock = cblock;
    std::stringstream out;
    ASSERT_TRUE(Write(layout.get(), out, o));
    readback::ReadBack back = readback::ReadOasisImage(out.str());
    ASSERT_TRUE(back.ok) << ::testing::PrintToString(back.log);
    EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back.layout, readback::ExpandedDump())));
    // Every read-back repetition, on boxes, on polygons and on placements, must name each position
    // once.
    for (const Cell& cell : back.layout->GetCellList()) {
      for (const auto& [layer, shapes] : cell.GetShapeMap()) {
        for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
          EXPECT_FALSE(Coincident(r.repetition)) << cell.GetName() << " " << r.shape;
        }
        for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
          EXPECT_FALSE(Coincident(r.repetition)) << cell.GetName();
        }
      }
      for (const Instance& i : cell.GetInstances()) {
        // Placements without a repetition return null and are skipped.
        const Repetition* r = i.placement->GetRepetition();
        if (r != nullptr) {
          EXPECT_FALSE(Coincident(*r)) << cell.GetName();
        }
      }
    }
  }
}

// klayout reads the written file with as many shapes per layer, and as many
// placements, as the layout holds.
TEST(OasisWriteCoincidentTest, KlayoutCountsEveryCopy) {
  if (!zt::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = zt::MakeTempDir("oasis_write_coincident");
  const std::string file = dir + "/coincident.oas", script = dir + "/count.py";
  std::unique_ptr<Layout> layout = CoincidentLayout();
  ASSERT_TRUE(Write(layout.get(), file, OasisWriteOption()));
  // The script prints, for each cell, the summed size of all its instances, and one line per
  // nonempty layer with its shape count. `fn` arrives through -rd.
  std::ofstream(script) << R"PY(
import pya
ly = pya.Layout()
ly.read(fn)
for c in ly.each_cell():
  n = sum(i.size() for i in c.each_inst())
  print("%s instances %d" % (c.name, n))
  for li in ly.layer_indexes():
    info = ly.get_info(li)
    k = sum(1 for s in c.shapes(li).each())
    if k: print("%s %d/%d %d" % (c.name, info.layer, info.datatype, k))
)PY";
  const zt::CommandResult r =
      zt::RunCommand("klayout -b -r '" + script + "' -rd fn='" + file + "' 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The lines are collected into a multiset, so klayout's output order does not matter.
  std::multiset<std::string> theirs;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) theirs.insert(line);
  const std::multiset<std::string> ours = {
      "LEAF instances 0", "LEAF 5/0 1", "TOP instances 3", "TOP 1/0 15", "TOP 2/0 4",
  };
  EXPECT_EQ(theirs, ours) << r.output;
  // The temporary directory is removed only when everything passed, so a failing run leaves the
  // file and script behind.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::oasis
