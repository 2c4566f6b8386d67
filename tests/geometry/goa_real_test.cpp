// goa::Boolean on klayout's boolean test cases (inputs on 1/0 and 2/0, the
// expected region on 100/0): the output polygons must describe exactly the
// expected region. Regions are compared in corner normal form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/resize/goa_resize.h"
#include "manhattan_layout_helper.h"
#include "model/cell.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/geometry/goa_test_util.h"
#include "tests/support/klayout_snippets.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

using Corners = std::vector<ManhattanCornerSet::Corner>;

// Merge leaves a canonical corner list, so two sets cover the same region exactly when their
// merged corners are equal vectors; the set is taken by value so callers keep theirs unmerged.
Corners NormalForm(ManhattanCornerSet set) {
  set.Merge();
  return Corners(set.corners.begin(), set.corners.end());
}

Corners RegionOf(const PolygonSet& polygons) {
  PolygonPtrSet ptrs;
  // Copied because the pointer set needs mutable rings; ptrs points into copy, which lives until
  // NormalForm has read it.
  PolygonSet copy = polygons;
  for (auto& p : copy) {
    auto& pp = ptrs.emplace_back();
    for (auto& r : p) pp.push_back(&r);
  }
  ManhattanCornerSet set;
  set.AddPolygons(ptrs, true, kNoCompress);
  return NormalForm(set);
}

// Every area shape of one layer (boxes, polygons, path outlines, each copy
// of a repeated shape) as a clockwise ring, one polygon each; a ring that
// crosses itself stays as drawn (goa reads it by the non-zero rule, as
// klayout does). Returns false when a ring is not Manhattan.
bool LayerRings(const Cell& cell, const Layer& layer, std::deque<Ring>& store, PolygonPtrSet& out) {
  // Only the layer's direct shapes are read; repetitions are expanded to every copy, and each path
  // adds its outline polygon.
  const Shapes& shapes = cell.GetShapes(layer);
  ShapeVector<Box<int>> boxes(shapes.Raw<Box<int>>().begin(), shapes.Raw<Box<int>>().end());
  ShapeVector<Polygon<int>> polygons(shapes.Raw<Polygon<int>>().begin(),
                                     shapes.Raw<Polygon<int>>().end());
  for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    ShapeVector<Box<int>> copies;
    r.GetAllShape(copies);
    boxes.insert(boxes.end(), copies.begin(), copies.end());
  }
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    ShapeVector<Polygon<int>> copies;
    r.GetAllShape(copies);
    polygons.insert(polygons.end(), copies.begin(), copies.end());
  }
  for (const auto& path : shapes.Raw<Path<int>>()) {
    // UpdatePolygon fills polygon_ from the path before it is read.
    path.UpdatePolygon();
    polygons.push_back(path.polygon_);
  }
  bool manhattan = true;
  for (const auto& p : polygons) {
    Ring ring;
    p.AppendVertices(ring);
    // EdgeClass 1 is the class the Manhattan corner checks accept; any other class clears the
    // flag, but the ring is still kept.
    if (goa::EdgeClass({{&ring}}) != 1) manhattan = false;
    // Flipped to clockwise so every ring enters with positive TwiceAreaCw.
    if (TwiceAreaCw(ring) < 0) std::reverse(ring.begin(), ring.end());
    // store is a deque: push_back never moves existing elements, so the pointers already placed in
    // out stay valid as rings are added.
    store.push_back(std::move(ring));
    out.push_back({&store.back()});
  }
  // Boxes are axis-parallel, so they never change the Manhattan flag.
  for (const auto& b : boxes) {
    store.push_back(BoxCw(b.low.x, b.low.y, b.high.x, b.high.y));
    out.push_back({&store.back()});
  }
  return manhattan;
}

struct BoolFileCase {
  const char* file;
  const char* expected_file;
  BooleanType type;
  // swap exchanges layers a and b before the boolean, so kBooleanDifference yields 2/0 minus 1/0
  // for the bnota files.
  bool swap;
  bool nonzero;
  // Rounded results: (ours XOR expected) shrunk by this many database units
  // must be empty.
  int tolerance = 1;
};

// Most cases read the expected region from 100/0 of the input file itself; special2 and special3
// read each operation's region from a separate file.
const BoolFileCase kCases[] = {
    {"and1.oas", "and1.oas", kBooleanIntersection, false, true},
    {"and2.oas", "and2.oas", kBooleanIntersection, false, true},
    {"and3.oas", "and3.oas", kBooleanIntersection, false, true},
    {"and4.oas", "and4.oas", kBooleanIntersection, false, true},
    {"and5.oas", "and5.oas", kBooleanIntersection, false, true},
    {"and6.oas", "and6.oas", kBooleanIntersection, false, true},
    {"or1.oas", "or1.oas", kBooleanUnion, false, true},
    {"or2.oas", "or2.oas", kBooleanUnion, false, true},
    {"or3.oas", "or3.oas", kBooleanUnion, false, true},
    {"or4.oas", "or4.oas", kBooleanUnion, false, true},
    {"or5.oas", "or5.oas", kBooleanUnion, false, true},
    {"or6.oas", "or6.oas", kBooleanUnion, false, true},
    {"anotb1.oas", "anotb1.oas", kBooleanDifference, false, true},
    {"anotb2.oas", "anotb2.oas", kBooleanDifference, false, true},
    {"anotb3.oas", "anotb3.oas", kBooleanDifference, false, true},
    {"anotb4.oas", "anotb4.oas", kBooleanDifference, false, true},
    {"anotb5.oas", "anotb5.oas", kBooleanDifference, false, true},
    {"anotb6.oas", "anotb6.oas", kBooleanDifference, false, true},
    {"bnota1.oas", "bnota1.oas", kBooleanDifference, true, true},
    {"bnota2.oas", "bnota2.oas", kBooleanDifference, true, true},
    {"bnota3.oas", "bnota3.oas", kBooleanDifference, true, true},
    {"bnota4.oas", "bnota4.oas", kBooleanDifference, true, true},
    {"bnota5.oas", "bnota5.oas", kBooleanDifference, true, true},
    {"bnota6.oas", "bnota6.oas", kBooleanDifference, true, true},
    {"xor1.oas", "xor1.oas", kBooleanXor, false, true},
    {"xor2.oas", "xor2.oas", kBooleanXor, false, true},
    {"xor3.oas", "xor3.oas", kBooleanXor, false, true},
    {"xor4.oas", "xor4.oas", kBooleanXor, false, true},
    {"xor5.oas", "xor5.oas", kBooleanXor, false, true},
    {"xor6.oas", "xor6.oas", kBooleanXor, false, true},
    {"xor7.oas", "xor7.oas", kBooleanXor, false, true},
    {"xor8.oas", "xor8.oas", kBooleanXor, false, true},
    {"special1.oas", "special1.oas", kBooleanUnion, false, true},
    // special2 holds any-angle rings with thousands of self-crossings: their
    // non-zero regions are rounded once when formed and again by the
    // boolean, where klayout rounds once, so slivers up to two units wide
    // remain.
    {"special2.oas", "special2_au1.oas", kBooleanXor, false, true, 2},
    {"special2.oas", "special2_au2.oas", kBooleanIntersection, false, true, 2},
    {"special2.oas", "special2_au3.oas", kBooleanDifference, false, true, 2},
    {"special2.oas", "special2_au4.oas", kBooleanDifference, true, true, 2},
    {"special2.oas", "special2_au5.oas", kBooleanUnion, false, true, 2},
    {"special3.oas", "special3_au1.oas", kBooleanXor, false, true},
    {"special3.oas", "special3_au2.oas", kBooleanIntersection, false, true},
    {"special3.oas", "special3_au3.oas", kBooleanDifference, false, true},
    {"special3.oas", "special3_au4.oas", kBooleanDifference, true, true},
    {"special3.oas", "special3_au5.oas", kBooleanUnion, false, true},
};

// One comparison with klayout: our polygons against a region klayout forms
// from one cell of the source file (flattened): the merged layer a, a op b
// ("&", "|", "^", "-"), or the holes of merged a ("holes"). They must agree
// up to `tolerance` database units of rounding: (ours XOR klayout's) shrunk
// by that much is empty (0: exactly). `disjoint`: our polygons must not
// overlap each other either (fracture boxes).
struct PeerJob {
  std::string cell;  // empty: the file's top cell
  Layer a;
  // Empty means merged a alone; it is written as "-" in the job line.
  std::string op;
  Layer b{};
  // Our result; each polygon's first ring is its outline and later rings are holes, which is how
  // the script rebuilds it.
  PolygonSet ours;
  int tolerance = 1;
  bool disjoint = false;
};

// Label for failure messages: cell "" with 1/0, "&", 2/0 gives "top 1/0 & 2/0".
std::string JobName(const PeerJob& j) {
  return (j.cell.empty() ? std::string("top") : j.cell) + " " + std::to_string(j.a.layer) + "/" +
         std::to_string(j.a.datatype) + " " + j.op + " " + std::to_string(j.b.layer) + "/" +
         std::to_string(j.b.datatype);
}

// Runs every job in one klayout process (the file is read once).
void CompareWithKlayout(const std::string& source, const std::vector<PeerJob>& jobs) {
  const std::string dir = MakeTempDir("goa_peer");
  const std::string ours = dir + "/ours.txt";
  {
    std::ofstream f(ours);
    for (const PeerJob& j : jobs) {
      // Tab-separated header: the word job, cell ("-" for top), layer a, op ("-" for none), layer
      // b, tolerance, disjoint flag.
      f << "job\t" << (j.cell.empty() ? "-" : j.cell) << '\t' << j.a.layer << '\t' << j.a.datatype
        << '\t' << (j.op.empty() ? "-" : j.op) << '\t' << j.b.layer << '\t' << j.b.datatype << '\t'
        << j.tolerance << '\t' << (j.disjoint ? 1 : 0) << '\n';
      for (const auto& polygon : j.ours) {
        for (const auto& ring : polygon) {
          // One line of x y pairs per ring; "end" closes the polygon so the script inserts it.
          for (const auto& p : ring) f << p.x << ' ' << p.y << ' ';
          f << '\n';
        }
        f << "end\n";
      }
    }
  }
  const std::string script = dir + "/compare.py";
  // The script rebuilds our polygons per job, forms the wanted region in klayout (merged layer,
  // boolean, holes or sizing), and prints one "JOB n ... DIFF d OVERLAP o" line. DIFF counts
  // polygons left in our XOR theirs after shrinking by the tolerance; OVERLAP is our unmerged area
  // minus our merged area, forced to 0 unless the job is disjoint. kSharpTipsPy is spliced in to
  // define the sharp_tips used by sizing jobs.
  std::ofstream(script) << R"(
import math, pya
ly = pya.Layout()
ly.read(source)
def region(cell, l, d):
    top = ly.top_cell() if cell == "-" else ly.cell(cell)
    return pya.Region(top.begin_shapes_rec(ly.layer(int(l), int(d))))
)" << zoru2::test::kSharpTipsPy
                        << R"(def check(n, job, got):
    cell, la, da, op, lb, db, tol, disjoint = job
    want = region(cell, la, da)
    if op == "holes":
        want.merge()
        holes = pya.Region()
        for p in want.each():
            for i in range(p.holes()):
                holes.insert(pya.Polygon(list(p.each_point_hole(i)), True))
        want = holes
    elif op.startswith("sz:") or op.startswith("sxy:"):
        # Sizing jobs. sz:first:second:mode:reach sizes by first, then by
        # second when not 0; sxy:dx:dy:mode sizes anisotropically. reach > 0
        # leaves out the XOR near vertices where the input turns by more
        # than 135 degrees (each side cuts such tips its own way).
        f = op.split(":")
        src = want
        mid = None
        if f[0] == "sz":
            want = want.sized(int(f[1]), int(f[3]))
            if int(f[2]) != 0:
                # The second sizing cuts the sharp tips of the first result.
                mid = want
                want = want.sized(int(f[2]), int(f[3]))
            reach = int(f[4])
        else:
            want = want.sized(int(f[1]), int(f[2]), int(f[3]))
            reach = 0
        want.merge()
        diff = got ^ want
        if int(tol) > 0:
            diff = diff.sized(-int(tol))
        if reach > 0:
            diff -= sharp_tips(src, reach)
            if mid is not None:
                diff -= sharp_tips(mid, reach)
        print("JOB %d GOT %d WANT %d DIFF %d OVERLAP 0 area %d at %s" % (n, got.count(), want.count(), diff.count(), diff.area(), diff.bbox()))
        return
    elif op != "-":
        b = region(cell, lb, db)
        want = {"&": want & b, "|": want + b, "^": want ^ b, "-": want - b}[op]
    want.merge()
    diff = got ^ want
    if int(tol) > 0:
        diff = diff.sized(-int(tol))
    got.merged_semantics = False
    overlap = got.area()
    got.merged_semantics = True
    overlap -= got.area()
    if disjoint == "0":
        overlap = 0
    print("JOB %d GOT %d WANT %d DIFF %d OVERLAP %d FIRST %s" % (n, got.count(), want.count(),
          diff.count(), overlap, [str(p) for p in diff.each()][:2]))
n = -1
job = None
got = pya.Region()
rings = []
def flush():
    global rings
    if rings:
        p = pya.Polygon([pya.Point(x, y) for x, y in rings[0]], True)
        for h in rings[1:]:
            p.insert_hole([pya.Point(x, y) for x, y in h], True)
        got.insert(p)
    rings = []
for line in open(ours):
    if line.startswith("job\t"):
        if job is not None:
            check(n, job, got)
        n += 1
        job = line.rstrip("\n").split("\t")[1:]
        got = pya.Region()
        continue
    line = line.strip()
    if line == "end":
        flush()
        continue
    v = [int(t) for t in line.split()]
    rings.append(list(zip(v[0::2], v[1::2])))
if job is not None:
    check(n, job, got)
)";
  // -rd sets the script's source and ours variables; 2>&1 folds klayout's errors into output so a
  // failure shows them.
  const auto r = RunCommand("klayout -b -r " + script + " -rd source=" + source +
                            " -rd ours=" + ours + " 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string head = "JOB " + std::to_string(i) + " ";
    // The space after the number keeps "JOB 1 " from matching the line of job 10.
    const size_t at = r.output.find(head);
    ASSERT_NE(at, std::string::npos) << JobName(jobs[i]) << "\n" << r.output;
    // If the last line has no newline, find returns npos and substr clamps to the end of output.
    const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    // The space after DIFF and after the count matches only a count of exactly 0, not 10 or 20.
    EXPECT_NE(line.find(" DIFF 0 "), std::string::npos) << JobName(jobs[i]) << ": " << line;
    // Jobs without disjoint always print OVERLAP 0, so this check bites only on fracture jobs.
    EXPECT_NE(line.find(" OVERLAP 0"), std::string::npos) << JobName(jobs[i]) << ": " << line;
  }
  // Files are kept on failure so the job file and script can be rerun by hand.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

class GoaBoolFileTest : public ::testing::TestWithParam<BoolFileCase> {};

TEST_P(GoaBoolFileTest, ExactRegion) {
  SKIP_WITHOUT_SHARED_DATA();
  const BoolFileCase& c = GetParam();
  const std::string dir = SharedDataDir() + "/klayout/testdata/bool/";
  auto in = ReadLayoutFile(dir + c.file);
  auto ex = ReadLayoutFile(dir + c.expected_file);
  ASSERT_TRUE(in && ex && in->TopCell() && ex->TopCell());
  std::deque<Ring> store;
  PolygonPtrSet a;
  PolygonPtrSet b;
  // Both layers are gathered before their classes are combined.
  const bool a_manhattan = LayerRings(*in->TopCell(), Layer{1, 0}, store, a);
  const bool b_manhattan = LayerRings(*in->TopCell(), Layer{2, 0}, store, b);
  const bool manhattan = a_manhattan && b_manhattan;
  if (c.swap) std::swap(a, b);
  // Non-Manhattan input goes to klayout: layer 100/0 with no op is the merged expected region,
  // read from the expected file.
  if (!manhattan) {
    if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
    PeerJob job;
    job.a = Layer{100, 0};
    job.tolerance = c.tolerance;
    // ours uses a and b after the swap, so bnota cases compute the reversed difference.
    goa::Boolean(c.type, a, b, job.ours);
    CompareWithKlayout(dir + c.expected_file, {job});
    return;
  }
  size_t skipped = 0;
  // Manhattan cases compare exactly in corner normal form; the test needs skipped to stay 0.
  const ManhattanCornerSet want = LayerCorners(*ex->TopCell(), Layer{100, 0}, &skipped);
  ASSERT_EQ(skipped, 0u);
  PolygonSet out;
  goa::Boolean(c.type, a, b, out);
  EXPECT_EQ(RegionOf(out), NormalForm(want));
}

INSTANTIATE_TEST_SUITE_P(GoaRealTest, GoaBoolFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoolFileCase>& info) {
                           // Test names come from the expected file without extension: and1.oas
                           // gives and1, swapped bnota1.oas gives bnota1_swapped, and special2_au4
                           // with swap gives special2_au4_swapped, so every name is unique.
                           std::string name = info.param.expected_file;
                           name = name.substr(0, name.find('.'));
                           return name + (info.param.swap ? "_swapped" : "");
                         });

// The rings of one layer of a cell, flattened into a scratch layout.
bool FlatLayerRings(Layout& layout, const std::string& cell_name, const Layer& layer,
                    std::deque<Ring>& store, PolygonPtrSet& out) {
  // Flattened into a scratch layout so shapes of all child instances are gathered; LayerRings
  // copies every vertex into store, so out stays valid after scratch is gone.
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  const Cell* cell =
      cell_name.empty() ? layout.TopCell() : layout.GetOrCreateCell(cell_name, false);
  // Only a null cell fails; the Manhattan flag of LayerRings is dropped, so any-angle layers come
  // back too.
  if (cell == nullptr) return false;
  FlattenInto(*cell, *flat, SimpleTransformation{});
  LayerRings(*flat, layer, store, out);
  return true;
}

// BooleanOR of every shape of a layer of a flattened real design equals
// klayout's merged region.
void CheckUnionAgainstKlayout(const std::string& relative, const std::vector<Layer>& layers) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/" + relative;
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  std::vector<PeerJob> jobs;
  for (const Layer& layer : layers) {
    std::deque<Ring> store;
    // store and in end with each iteration; job.ours holds the union by value, so the jobs outlive
    // them.
    PolygonPtrSet in;
    ASSERT_TRUE(FlatLayerRings(*layout, "", layer, store, in));
    ASSERT_FALSE(in.empty());
    PeerJob& job = jobs.emplace_back();
    job.a = layer;
    goa::BooleanOR(in, job.ours);
  }
  // All layers go to one klayout run, so the file is read once.
  CompareWithKlayout(source, jobs);
}

TEST(GoaRealTest, CaravelClockingUnionAgainstKlayout) {
  CheckUnionAgainstKlayout("caravel/gds/caravel_clocking.gds.gz", {{68, 20}, {67, 20}});
}

TEST(GoaRealTest, CornerBusOverlayUnionAgainstKlayout) {
  CheckUnionAgainstKlayout(
      "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
      {{71, 20}, {72, 20}, {71, 44}});
}

// gdstk's any-angle proof cells: the union of every layer and booleans
// between layers, per top cell, against klayout.
TEST(GoaRealTest, ProofLibAnyAngleAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/gdstk/tests/proof_lib.gds";
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout);
  const struct {
    const char* cell;
    Layer a;
    const char* op;
    Layer b;
  } cases[] = {
      {"Polygon.fillet", {0, 0}, "-", {}},
      {"FlexPath:scale_width_True", {0, 0}, "-", {}},
      {"FlexPath:scale_width_True", {1, 0}, "^", {4, 0}},
      {"FlexPath:scale_width_False", {2, 0}, "&", {5, 0}},
      {"RobustPath:scale_width_True", {3, 0}, "-", {}},
      {"RobustPath:scale_width_True", {0, 0}, "|", {3, 0}},
      {"RobustPath:scale_width_False", {4, 0}, "&", {1, 0}},
      {"RobustPath:scale_width_False", {3, 0}, "-", {}},
      {"Cell.copy", {0, 0}, "-", {}},
      {"Cell.copy", {1, 0}, "-", {}},
      {"Cell.copy", {4, 0}, "-", {}},
      {"Cell.copy", {0, 0}, "^", {1, 0}},
      {"Cell.copy", {3, 0}, "&", {4, 0}},
  };
  std::vector<PeerJob> jobs;
  for (const auto& c : cases) {
    std::deque<Ring> store;
    PolygonPtrSet a;
    PolygonPtrSet b;
    ASSERT_TRUE(FlatLayerRings(*layout, c.cell, c.a, store, a)) << c.cell;
    PeerJob& job = jobs.emplace_back();
    job.cell = c.cell;
    job.a = c.a;
    job.op = c.op;
    job.b = c.b;
    // "-" in the table means the layer alone: op is cleared, so the job line carries "-", which
    // the script reads as no second layer.
    if (job.op == "-") {
      job.op.clear();
      goa::BooleanOR(a, job.ours);
      continue;
    }
    ASSERT_TRUE(FlatLayerRings(*layout, c.cell, c.b, store, b)) << c.cell;
    // Only "&", "|" and "^" appear with a second layer here; "^" falls through to xor.
    const BooleanType type = job.op == "&"   ? kBooleanIntersection
                             : job.op == "|" ? kBooleanUnion
                                             : kBooleanXor;
    goa::Boolean(type, a, b, job.ours);
  }
  CompareWithKlayout(source, jobs);
}

// Fracture of every merged layer of every cell of a standard-cell library:
// the boxes are disjoint and cover exactly klayout's merged region.
TEST(GoaRealTest, StandardCellFractureAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/converted/sky130_fd_sc_hd_strict.oas";
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout);
  std::vector<std::string> names;
  for (Cell* cell : layout->GetRootCells()) names.push_back(cell->GetName());
  ASSERT_GT(names.size(), 100u);
  std::vector<PeerJob> jobs;
  size_t boxes_total = 0;
  for (const std::string& name : names) {
    for (const Layer layer : {Layer{65, 20}, Layer{66, 20}, Layer{67, 20}, Layer{68, 20}}) {
      std::deque<Ring> store;
      PolygonPtrSet in;
      ASSERT_TRUE(FlatLayerRings(*layout, name, layer, store, in));
      // Cells that lack the layer are skipped rather than sent as empty jobs.
      if (in.empty()) continue;
      PolygonSet merged;
      goa::BooleanOR(in, merged);
      PolygonPtrSet ptrs;
      // ptrs points into merged, which stays alive through the fracture call.
      PolygonToPtr(merged, ptrs);
      std::vector<Box<int>> boxes;
      goa::FractureManhattanPolygon(ptrs, boxes);
      boxes_total += boxes.size();
      PeerJob& job = jobs.emplace_back();
      job.cell = name;
      job.a = layer;
      // Each box goes as its own one-ring polygon with tolerance 0 and disjoint set: the boxes
      // must cover the merged layer exactly and their unmerged area must equal the merged area.
      job.tolerance = 0;
      job.disjoint = true;
      for (const auto& b : boxes) job.ours.push_back({BoxCw(b.low.x, b.low.y, b.high.x, b.high.y)});
    }
  }
  // Ensures the library supplied enough boxes for the comparison to mean something.
  ASSERT_GT(boxes_total, 1000u);
  CompareWithKlayout(source, jobs);
}

// Hole with every flag clear equals the holes of klayout's merged region.
// 236/0 has voids that touch one another at the corners of islands.
TEST(GoaRealTest, CaravelClockingHolesAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/caravel/gds/caravel_clocking.gds.gz";
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  std::vector<PeerJob> jobs;
  for (const Layer layer : {Layer{67, 20}, Layer{94, 20}, Layer{236, 0}}) {
    std::deque<Ring> store;
    PolygonPtrSet in;
    ASSERT_TRUE(FlatLayerRings(*layout, "", layer, store, in));
    PeerJob& job = jobs.emplace_back();
    job.a = layer;
    job.op = "holes";
    job.tolerance = 0;
    // Default params leave every flag clear, matching klayout's plain holes of the merged layer.
    goa::Hole(in, goa::GetHoleInPolygonsParams{}, job.ours);
    // Each chosen layer must give at least one hole, or the comparison proves nothing.
    EXPECT_FALSE(job.ours.empty());
  }
  CompareWithKlayout(source, jobs);
}

// The self-touching rings of a merged real layer, each taken as a polygon of
// its own, cover exactly klayout's merged region. 236/0 has holes that touch
// each other and the outline at single vertices.
TEST(GoaRealTest, CaravelClockingSelfTouchingRingsAgainstKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/caravel/gds/caravel_clocking.gds.gz";
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  std::vector<PeerJob> jobs;
  for (const Layer layer : {Layer{68, 20}, Layer{67, 20}, Layer{236, 0}}) {
    std::deque<Ring> store;
    PolygonPtrSet in;
    ASSERT_TRUE(FlatLayerRings(*layout, "", layer, store, in));
    // The rings go into a ManhattanCornerSet, so the layer must be in the Manhattan class.
    ASSERT_EQ(goa::EdgeClass(in), 1);
    ManhattanCornerSet set;
    set.AddPolygons(in, true, kNoCompress);
    std::vector<std::vector<std::pair<double, double>>> rings;
    set.MergeToSelfTouchingRings(rings);
    PeerJob& job = jobs.emplace_back();
    job.a = layer;
    job.tolerance = 0;
    for (const auto& r : rings) {
      // Each ring becomes a polygon without holes, so a touching hole must already be part of its
      // ring.
      Ring& ring = job.ours.emplace_back().emplace_back();
      for (const auto& p : r) {
        // The cast truncates, so the exact comparison holds only if the rings come back on whole
        // coordinates.
        ring.push_back({static_cast<int>(p.first), static_cast<int>(p.second)});
      }
      EXPECT_GT(TwiceAreaCw(ring), 0);
    }
    EXPECT_FALSE(job.ours.empty());
  }
  CompareWithKlayout(source, jobs);
}

// --- sizing ----------------------------------------------------------------

// A sizing job on the flattened layer of a file: goa::Resize (or
// SequentialGrowOrShrink) against klayout's sized of the same region.
struct SizeJob {
  Layer layer;
  // Ignored when sequential is set.
  int size;
  goa::ResizeMode mode;
  bool sequential = false;  // else goa::Resize
  int dx = 0, dy = 0;       // sequential: klayout's sized(dx, dy)
};

// Manhattan jobs compare exactly (klayout's square corners, mode 2);
// slanted ones with klayout's miters up to 135 degrees (mode 3), up to a
// unit of rounding, and away from the tips of turns beyond 135 degrees.
void CheckSizingAgainstKlayout(const std::string& relative, const std::vector<SizeJob>& sizes) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = SharedDataDir() + "/" + relative;
  auto layout = ReadLayoutFile(source);
  ASSERT_TRUE(layout && layout->TopCell());
  std::vector<PeerJob> jobs;
  for (const SizeJob& s : sizes) {
    std::deque<Ring> store;
    PolygonPtrSet in;
    ASSERT_TRUE(FlatLayerRings(*layout, "", s.layer, store, in));
    ASSERT_FALSE(in.empty());
    const int klass = goa::EdgeClass(in);
    PeerJob& job = jobs.emplace_back();
    job.a = s.layer;
    // Manhattan layers compare exactly; slanted ones allow one unit of rounding.
    job.tolerance = klass == 1 ? 0 : 1;
    const int kmode = klass == 1 ? 2 : 3;
    // Only EdgeClass 3 gets a nonzero reach, growing with |size|; the script subtracts sharp_tips
    // of that reach from the XOR, and 0 turns the masking off.
    const int64_t reach =
        klass == 3 ? static_cast<int64_t>(std::ceil(std::abs(s.size) * 2.6131259297527531)) + 2 : 0;
    if (s.sequential) {
      goa::GrowOrShrinkParam p;
      // sizes[0] and [2] take dx, [1] and [3] take dy, to match klayout's sized(dx, dy, mode) in
      // the sxy job.
      p.sizes[0] = p.sizes[2] = s.dx;
      p.sizes[1] = p.sizes[3] = s.dy;
      goa::SequentialGrowOrShrink(in, p, job.ours);
      job.op =
          "sxy:" + std::to_string(s.dx) + ":" + std::to_string(s.dy) + ":" + std::to_string(kmode);
      continue;
    }
    goa::Resize(in, s.size, s.mode, job.ours);
    // Two-step modes are sent as two sizings: kGrowShrink 20 becomes "sz:20:-20:...", kShrinkGrow
    // 20 becomes "sz:-20:20:...", and kPlain keeps second at 0.
    int first = s.size, second = 0;
    if (s.mode == goa::ResizeMode::kGrowShrink) second = -s.size;
    if (s.mode == goa::ResizeMode::kShrinkGrow) first = -s.size, second = s.size;
    // Two slanted sizings round twice: slivers up to two units wide remain.
    if (klass != 1 && second != 0) job.tolerance = 2;
    // Job string: first, second, klayout mode, reach, which the script splits on ":".
    job.op = "sz:" + std::to_string(first) + ":" + std::to_string(second) + ":" +
             std::to_string(kmode) + ":" + std::to_string(reach);
  }
  CompareWithKlayout(source, jobs);
}

using RM = goa::ResizeMode;

TEST(GoaResizePeerTest, Size1AnyAngle) {
  // One any-angle layer: plain grow and shrink, then both two-step modes.
  CheckSizingAgainstKlayout("klayout/testdata/bool/size1.oas", {{{1, 0}, 30, RM::kPlain},
                                                                {{1, 0}, -12, RM::kPlain},
                                                                {{1, 0}, 20, RM::kGrowShrink},
                                                                {{1, 0}, 20, RM::kShrinkGrow}});
}
// Run by hand (--gtest_also_run_disabled_tests): one klayout run each.
TEST(GoaResizePeerTest, DISABLED_Size8) {
  CheckSizingAgainstKlayout("klayout/testdata/bool/size8.oas", {{{1, 0}, 30, RM::kPlain},
                                                                {{1, 0}, -20, RM::kPlain},
                                                                {{1, 0}, 40, RM::kGrowShrink},
                                                                {{1, 0}, 40, RM::kShrinkGrow}});
}
TEST(GoaResizePeerTest, DISABLED_CornerBusOverlayOctangular) {
  CheckSizingAgainstKlayout(
      "sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
      {{{71, 20}, 40, RM::kPlain}, {{71, 20}, -40, RM::kPlain}});
}
TEST(GoaResizePeerTest, Size3Sequential) {
  // size and mode are unused in sequential jobs; (10, 0) and (-10, -50) are two independent
  // anisotropic sizings.
  CheckSizingAgainstKlayout(
      "klayout/testdata/bool/size3.oas",
      {{{1, 0}, 0, RM::kPlain, true, 10, 0}, {{1, 0}, 0, RM::kPlain, true, -10, -50}});
}
// Larger files, a minute under the sanitizers: run by hand in a release
// tree with tests on (build/reltest: about 4 s and 20 s), e.g.
// build/reltest/tests/geometry_test --gtest_also_run_disabled_tests
// --gtest_filter='GoaResizePeerTest.DISABLED_*'.
TEST(GoaResizePeerTest, DISABLED_T166AnyAngle) {
  CheckSizingAgainstKlayout("klayout/testdata/gds/t166.oas.gz",
                            {{{101, 0}, 50, RM::kPlain}, {{101, 0}, -30, RM::kPlain}});
}
TEST(GoaResizePeerTest, DISABLED_Ram32Met1) {
  // Mixes plain, two-step and one sequential job on one layer in a single klayout run.
  CheckSizingAgainstKlayout("converted/RAM32_1RW1R_strict_cblock.oas",
                            {{{68, 20}, 50, RM::kPlain},
                             {{68, 20}, -50, RM::kPlain},
                             {{68, 20}, 80, RM::kGrowShrink},
                             {{68, 20}, 80, RM::kShrinkGrow},
                             {{68, 20}, 0, RM::kPlain, true, 40, 20}});
}

}  // namespace
}  // namespace zoru2::test
