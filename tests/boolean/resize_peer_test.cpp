// DoResize on real layouts, read hierarchically and sized on 8 threads,
// against klayout's Region.sized of the flattened layer. Manhattan layers
// (square corners, klayout's default mode 2) must match exactly; 45-degree
// layers (mitered corners, klayout's mode 3) up to the grid snap of cut
// points: the XOR, shrunk by one unit, must be empty; any-angle layers as
// well, but at tips sharper than 135 degrees. Skips without the shared data
// or klayout.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boolean/boolean_processor.h"
#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/resize/goa_resize.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/boolean/klayout_peer_helper.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/klayout_snippets.h"
#include "tests/support/layout_file.h"
#include "tests/support/seam_sides.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

struct SizedCheck {
  std::string label;
  Layer ours;
  std::string source;
  Layer layer;
  int size;
  int mode;    // klayout's corner mode
  bool exact;  // else the XOR sized by -1 must be empty
  // Any-angle layers: the XOR is not read within this distance of a vertex
  // where the merged input turns by more than 135 degrees (0: read it all).
  // There each side cuts the tip its own way: klayout runs it out to about
  // 2.5 times the size, we cut it across with the corner-arc tangents.
  int64_t tip_reach = 0;
};

const char kScriptHead[] = "import math, pya, sys\nlayouts = {}\n";
const char kScript[] = R"PY(
def region(path, layer, datatype):
    if path not in layouts:
        ly = pya.Layout()
        ly.read(path)
        layouts[path] = ly
    ly = layouts[path]
    li = ly.find_layer(layer, datatype)
    r = pya.Region()
    if li is None:
        return r
    for top in ly.top_cells():
        r += pya.Region(top.begin_shapes_rec(li))
    return r
for line in open(jobs):
    f = line.rstrip("\n").split("|")
    if len(f) < 10:
        continue
    label, ol, od, source, l, d, size, mode, exact, reach = f[0], int(f[1]), int(f[2]), f[3], int(f[4]), int(f[5]), int(f[6]), int(f[7]), f[8] == "1", int(f[9])
    ours = region(ours_file, ol, od)
    src = region(source, l, d)
    exp = src.sized(size, mode)
    diff = ours ^ exp
    if not exact:
        diff = diff.sized(-1)
    if reach > 0:
        diff -= sharp_tips(src, reach)
    if diff.is_empty():
        print("RESULT %s OK" % label)
    else:
        bb = diff.bbox()
        print("RESULT %s DIFF area %d count %d near %d,%d ours %d expected %d" % (label, diff.area(), diff.count(), bb.left, bb.bottom, ours.area(), exp.area()))
    sys.stdout.flush()
)PY";

std::map<std::string, std::string> RunSizedPeer(const std::string& dir, test::PeerResults& results,
                                                const std::vector<SizedCheck>& checks) {
  std::map<std::string, std::string> out;
  const std::string ours = dir + "/ours.oas";
  oasis::OasisWriteOption option;
  if (!oasis::Write(&results.layout(), ours, option)) {
    out["klayout"] = "writing " + ours + " failed";
    return out;
  }
  const std::string jobs = dir + "/jobs.txt";
  {
    std::ofstream j(jobs);
    for (const SizedCheck& c : checks) {
      j << c.label << "|" << c.ours.layer << "|" << c.ours.datatype << "|" << c.source << "|"
        << c.layer.layer << "|" << c.layer.datatype << "|" << c.size << "|" << c.mode << "|"
        << (c.exact ? 1 : 0) << "|" << c.tip_reach << "\n";
    }
  }
  const std::string script = dir + "/check.py";
  std::ofstream(script) << kScriptHead << zoru2::test::kSharpTipsPy << kScript;
  const test::CommandResult r = test::RunCommand("klayout -b -r '" + script + "' -rd jobs='" +
                                                 jobs + "' -rd ours_file='" + ours + "' 2>&1");
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("RESULT ", 0) != 0) continue;
    const size_t space = line.find(' ', 7);
    out[line.substr(7, space - 7)] = line.substr(space + 1);
  }
  if (out.size() != checks.size()) out["klayout"] = r.output;
  return out;
}

// Sizes layers of a layout read from source, each by its size, on 8
// threads with the given block size and checks each result against
// klayout's sizing of the same file: one klayout run for all.
void CheckSizedJobs(const std::string& source, Layout& layout,
                    const std::vector<std::pair<Layer, int>>& jobs, int mode, bool exact,
                    uint32_t block, bool any_angle) {
  layout.SetGeometryOperationOption(8, block);
  test::PeerResults results(layout.GetDatabaseUnit());
  std::vector<SizedCheck> checks;
  const std::string dir = test::MakeTempDir("resize_peer");
  uint32_t next = 1000;
  for (const auto& [layer, size] : jobs) {
    SizedCheck c{source.substr(source.rfind('/') + 1) + "/" + std::to_string(layer.layer) + "/" +
                     std::to_string(layer.datatype) + "/" + std::to_string(size),
                 Layer{next++, 0},
                 source,
                 layer,
                 size,
                 mode,
                 exact};
    if (any_angle) c.tip_reach = BooleanProcessor::ResizeMargin(size);
    const Layer scratch{4000000000u, c.ours.layer};
    ASSERT_EQ(layout.DoResize(layer, scratch, size), kSuccess) << c.label;
    Cell* top = layout.TopCell();
    if (top->GetShapeMap().count(scratch) != 0) {
      results.Out(c.ours).Merge(std::move(top->GetShapesForWrite(scratch)));
      layout.RemoveLayer(scratch);
    }
    checks.push_back(c);
  }
  const std::map<std::string, std::string> got = RunSizedPeer(dir, results, checks);
  ASSERT_EQ(got.count("klayout"), 0u) << got.at("klayout");
  for (const SizedCheck& c : checks) {
    auto it = got.find(c.label);
    ASSERT_NE(it, got.end()) << c.label;
    EXPECT_EQ(it->second, "OK") << c.label;
  }
}

// Sizes the layer of one file of the shared data by every size.
void CheckSized(const std::string& relative, const Layer& layer, const std::vector<int>& sizes,
                int mode, bool exact, uint32_t block = 500000, bool any_angle = false) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/" + relative;
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
  ASSERT_NE(layout, nullptr) << source;
  std::vector<std::pair<Layer, int>> jobs;
  for (const int size : sizes) jobs.emplace_back(layer, size);
  CheckSizedJobs(source, *layout, jobs, mode, exact, block, any_angle);
}

const char kRam32[] = "converted/RAM32_1RW1R_strict_cblock.oas";

TEST(ResizePeerTest, Ram32Met1) { CheckSized(kRam32, Layer{68, 20}, {50, -50}, 2, true); }
TEST(ResizePeerTest, Ram32Li1) { CheckSized(kRam32, Layer{67, 20}, {37}, 2, true); }

TEST(ResizePeerTest, CornerBusOverlay) {
  CheckSized("sky130_fd_io/cells/corner_bus_overlay/sky130_fd_io__corner_bus_overlay.gds",
             Layer{71, 20}, {40, -40}, 3, false, 50000);
}
TEST(ResizePeerTest, AdvSealOctagons) {
  CheckSized("caravel/gds/advSeal_6um_gen.gds.gz", Layer{37, 0}, {300, -300}, 3, false);
}
TEST(ResizePeerTest, Size7Hierarchy) {
  CheckSized("klayout/testdata/bool/size7.oas", Layer{1, 0}, {-40, -100, 50}, 3, false, 1000);
}

// Any-angle layers, mitered up to 135 degrees like klayout's mode 3.
TEST(ResizePeerTest, Size1AnyAngle) {
  CheckSized("klayout/testdata/bool/size1.oas", Layer{1, 0}, {30, -12}, 3, false, 1000, true);
}
TEST(ResizePeerTest, Size6AnyAngle) {
  CheckSized("klayout/testdata/bool/size6.oas", Layer{1, 0}, {7, -5}, 3, false, 100, true);
}
// Polygons spanning many blocks, with notches and spikes under a unit wide
// that cross block borders.
TEST(ResizePeerTest, T166AnyAngle) {
  CheckSized("klayout/testdata/gds/t166.oas.gz", Layer{101, 0}, {50, -30}, 3, false, 50000, true);
}
TEST(ResizePeerTest, AdvSealAnyAngle) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/caravel/gds/advSeal_6um_gen.gds.gz";
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
  ASSERT_NE(layout, nullptr) << source;
  CheckSizedJobs(
      source, *layout,
      {{Layer{81, 51}, 300}, {Layer{81, 51}, -300}, {Layer{65, 20}, 300}, {Layer{65, 20}, -200}}, 3,
      false, 500000, true);
}

// The shapes of one layer of a layout, flattened, whose boxes meet window,
// each whole, as the top cell of a flat file of their own.
std::string WindowedLayerFile(const Layout& source, const Layer& layer, const Box<int>& window,
                              const std::string& dir) {
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(*source.TopCell(), *flat, SimpleTransformation{});
  const test::Region all = test::FlatLayer(*flat, layer);
  Layout windowed;
  windowed.SetDatabaseUnit(source.GetDatabaseUnit());
  Cell* top = windowed.GetOrCreateCell("TOP", true);
  windowed.SetTopCell("TOP");
  Shapes& shapes = top->GetShapesForWrite(layer);
  const auto meets = [&window](const Box<int>& b) {
    return b.low.x <= window.high.x && b.high.x >= window.low.x && b.low.y <= window.high.y &&
           b.high.y >= window.low.y;
  };
  for (const Polygon<int>& p : all.polygons) {
    if (meets(p.BoundingBox())) shapes.Mutable<Polygon<int>>().push_back(p);
  }
  for (const Box<int>& b : all.boxes) {
    if (meets(b)) shapes.Mutable<Box<int>>().push_back(b);
  }
  const std::string path = dir + "/window.oas";
  oasis::OasisWriteOption option;
  return oasis::Write(&windowed, path, option) ? path : std::string();
}

// The shapes of d1 110/0 that meet a window of 20 x 20 mm: 191 polygons,
// among them the largest (a few thousand points over tens of millimetres)
// and a frame round the whole chip, on blocks of 10 mm, so each large
// polygon crosses many blocks. The whole layer on blocks of 0.5 mm takes
// minutes under the sanitizers and runs by hand in a release tree with tests
// on (about 16 s): build/reltest/tests/boolean_test
// --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_D1AnyAngle'.
TEST(ResizePeerTest, D1WindowAnyAngle) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/klayout/testdata/other/d1.oas.gz";
  std::unique_ptr<Layout> full = test::ReadLayoutFile(source);
  ASSERT_NE(full, nullptr) << source;
  const std::string path =
      WindowedLayerFile(*full, Layer{110, 0}, Box<int>(90000000, 110000000, 110000000, 130000000),
                        test::MakeTempDir("resize_peer_window"));
  ASSERT_FALSE(path.empty());
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(path);
  ASSERT_NE(layout, nullptr) << path;
  CheckSizedJobs(path, *layout, {{Layer{110, 0}, 1000}, {Layer{110, 0}, -500}}, 3, false, 10000000,
                 true);
}
TEST(ResizePeerTest, DISABLED_D1AnyAngle) {
  CheckSized("klayout/testdata/other/d1.oas.gz", Layer{110, 0}, {1000, -500}, 3, false, 500000,
             true);
}

// --- the same result on every block size and thread count ---------------

// The region of a result as a clean vertex set (each shape counting +1).
OctangularVertexSet<long> RegionSet(const Shapes& shapes) {
  OctangularVertexSet<long> set;
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) set.AddPolygon(p);
  for (const Box<int>& b : shapes.Raw<Box<int>>()) set.AddBox(Box<long>(b));
  set.Normalize();
  return set;
}

// Sizes the layer of the named cell at block sizes 0, 37, 1000 and 50000,
// on 1 and 8 threads. Manhattan: the same region and shape count every
// time; 45-degree: regions that differ only by slivers under a unit (cut
// points snapped to the grid differ with the block borders).
void CheckBlocksAgree(const std::string& relative, const std::string& cell, const Layer& layer,
                      int size, bool manhattan) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string source = test::SharedDataDir() + "/" + relative;
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
  ASSERT_NE(layout, nullptr) << source;
  if (!cell.empty()) {
    ASSERT_EQ(layout->SetTopCell(cell), kSuccess) << cell;
  }
  OctangularVertexSet<long> first;
  size_t first_count = 0;
  bool have_first = false;
  const Layer out{4000000001u, 0};
  for (const uint32_t block : {0u, 37u, 1000u, 50000u}) {
    for (const uint32_t threads : {1u, 8u}) {
      const std::string where = relative + " size " + std::to_string(size) + " block " +
                                std::to_string(block) + " threads " + std::to_string(threads);
      layout->SetGeometryOperationOption(threads, block);
      ASSERT_EQ(layout->DoResize(layer, out, size), kSuccess) << where;
      const Shapes& shapes = layout->TopCell()->GetShapes(out);
      const size_t count = shapes.Raw<Polygon<int>>().size() + shapes.Raw<Box<int>>().size();
      OctangularVertexSet<long> region = RegionSet(shapes);
      layout->RemoveLayer(out);
      if (!have_first) {
        first = region;
        first_count = count;
        have_first = true;
        EXPECT_GT(count, 0u) << where;
        continue;
      }
      OctangularVertexSet<long> a = first, x;
      x.Boolean(a, region, kBooleanXor);
      if (manhattan) {
        EXPECT_TRUE(x.vertices.empty()) << where;
        EXPECT_EQ(count, first_count) << where;
      } else {
        x.Resize(-1);
        EXPECT_TRUE(x.vertices.empty()) << where;
      }
    }
  }
}

TEST(ResizeBlocksTest, SparecellLi1Grown) {
  CheckBlocksAgree("converted/sky130_fd_sc_hd_strict.oas", "sky130_fd_sc_hd__macro_sparecell",
                   Layer{67, 20}, 50, true);
}
TEST(ResizeBlocksTest, SparecellLi1Shrunk) {
  CheckBlocksAgree("converted/sky130_fd_sc_hd_strict.oas", "sky130_fd_sc_hd__macro_sparecell",
                   Layer{67, 20}, -30, true);
}
TEST(ResizeBlocksTest, Size7Grown) {
  CheckBlocksAgree("klayout/testdata/bool/size7.oas", "", Layer{1, 0}, 60, false);
}

// --- any angle: every block size and thread count, and the flat entry -----

// The flattened layer sized by goa::Resize as one piece.
test::Region FlatGoaResize(const Layout& layout, const Layer& layer, int size) {
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(*layout.TopCell(), *flat, SimpleTransformation{});
  return test::GoaResized(test::FlatLayer(*flat, layer), size);
}

// The seam sides (see SeamSides) of a layer of the layout, flattened.
std::vector<std::pair<Point<int>, Point<int>>> SeamSidesOf(const Layout& layout,
                                                           const Layer& layer) {
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(*layout.TopCell(), *flat, SimpleTransformation{});
  const test::Region all = test::FlatLayer(*flat, layer);
  std::vector<std::vector<Point<int>>> rings;
  for (const Polygon<int>& p : all.polygons) {
    auto& ring = rings.emplace_back();
    for (uint64_t i = 0; i < p.VertexCount(); ++i) ring.push_back(p.Vertex(i));
  }
  for (const Box<int>& b : all.boxes) {
    rings.push_back({b.low, {b.low.x, b.high.y}, b.high, {b.high.x, b.low.y}});
  }
  return test::SeamSides(rings);
}

// Any-angle DoResize at block sizes 0, 37, 1000 and 50000 equals goa::Resize
// of the flattened layer up to slivers, but within |size| + 2 of a seam side
// (see SeamSides): there the two read the layer in two ways (DoResize merges
// a ring that crosses itself alone first, goa reads its loops as drawn), and
// a side snapped to a vertex in one merge can pass within a unit of another
// vertex in the next; 8 threads give the shapes of one thread in the same
// order.
void CheckAnyAngleBlocksAgree(const std::string& relative, const Layer& layer, int size,
                              const std::vector<uint32_t>& blocks = {0, 37, 1000, 50000}) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string source = test::SharedDataDir() + "/" + relative;
  std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
  ASSERT_NE(layout, nullptr) << source;
  const test::Region flat = FlatGoaResize(*layout, layer, size);
  ASSERT_FALSE(flat.polygons.empty() && flat.boxes.empty());
  test::Region zones;
  for (const auto& zone : test::SeamZones(SeamSidesOf(*layout, layer), std::abs(size) + 2)) {
    zones.polygons.push_back(Polygon<int>(zone));
  }
  const auto away_from_seams = [&zones](const test::Region& a, const test::Region& b) {
    AnyAngleSegmentData<int> sa, sb, sz;
    test::AddTo(sa, a);
    test::AddTo(sb, b);
    test::AddTo(sz, zones);
    sa.Boolean(sa, sb, kBooleanXor);
    sa.Boolean(sa, sz, kBooleanDifference);
    if (sa.chains.empty()) return true;
    if (!sa.Resize(-1)) return false;
    sa.Process(kBooleanUnion);
    return sa.chains.empty();
  };
  const Layer out{4000000002u, 0};
  for (const uint32_t block : blocks) {
    test::Region single;
    for (const uint32_t threads : {1u, 8u}) {
      const std::string where = relative + " size " + std::to_string(size) + " block " +
                                std::to_string(block) + " threads " + std::to_string(threads);
      layout->SetGeometryOperationOption(threads, block);
      ASSERT_EQ(layout->DoResize(layer, out, size), kSuccess) << where;
      const test::Region r = test::RegionOf(layout->TopCell()->GetShapes(out));
      layout->RemoveLayer(out);
      EXPECT_TRUE(away_from_seams(r, flat)) << where;
      if (threads == 1) {
        single = r;
      } else {
        EXPECT_EQ(r.boxes, single.boxes) << where;
        EXPECT_EQ(r.polygons, single.polygons) << where;
      }
    }
  }
}

TEST(ResizeBlocksTest, Size8AnyAngleGrown) {
  CheckAnyAngleBlocksAgree("klayout/testdata/bool/size8.oas", Layer{1, 0}, 30);
}
// Shrunk by 5 the merged triangles fall apart into 72 pieces (by 12 nothing
// is left).
TEST(ResizeBlocksTest, Size1AnyAngleShrunk) {
  CheckAnyAngleBlocksAgree("klayout/testdata/bool/size1.oas", Layer{1, 0}, -5);
}
// On blocks of 1000 the shrink used to lose pieces up to 100 x 370 units
// wide against block borders (37 of them), e.g. below y = 277818 at
// x = 404567, where a crack 0.016 units wide hangs below a slit of the
// 2245-point polygon and the shortcut that windows the ring crosses the
// crack's side (ResizeEngineTest.AnyAngleShrinkOfCrackBelowSlitAcrossBlockBorder
// shows it in small). Too slow for the sanitizer tree (over 15 minutes;
// under a minute in release), so it runs by hand in a release tree:
// build/reltest/tests/boolean_test --gtest_also_run_disabled_tests
// --gtest_filter='*DISABLED_T166ShrinkOnSmallBlocks'.
TEST(ResizeBlocksTest, DISABLED_T166ShrinkOnSmallBlocks) {
  CheckAnyAngleBlocksAgree("klayout/testdata/gds/t166.oas.gz", Layer{101, 0}, -30, {0, 1000});
}

}  // namespace
}  // namespace zoru2
