// Real cases: klayout's boolean test data (A on 1/0, B on 2/0, the expected
// result on 100/0 of the same file, or of the _au files for special2). Our
// rings are written as text and checked by a klayout script: (ours XOR
// expected) sized by -1 database unit must be empty, which forgives the
// sub-unit differences of snap rounding and nothing else. Skips without the
// shared data or klayout.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/geometry/any_angle_layer.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

struct BoolCase {
  std::string file;  // under testdata/bool, or a path from the shared data
  BooleanType type = kBooleanUnion;
  bool swap = false;     // B op A
  std::string expected;  // file holding the expected 100/0; "" lets klayout compute it
  // 0: the difference sized by -1 must be empty. 1: the difference must lie
  // within 2 units of an input edge (for inputs so dense that the rounding of
  // crossings, ours and klayout's alike, moves edges by more than a unit).
  int near_edges = 0;
  // Area (square units) the remaining difference may have; 0 but where a
  // case says why.
  int max_residue = 0;
  Layer a{1, 0};
  Layer b{2, 0};
  std::string top;  // the cell to flatten when not the file's top cell
};

// A case of the bool test data (layers 1/0 and 2/0 of the file's top cell).
BoolCase TestDataCase(const std::string& file, BooleanType type, bool swap,
                      const std::string& expected, int near_edges = 0, int max_residue = 0) {
  BoolCase c;
  c.file = file;
  c.type = type;
  c.swap = swap;
  c.expected = expected;
  c.near_edges = near_edges;
  c.max_residue = max_residue;
  return c;
}

std::unique_ptr<Layout> ReadLayout(const std::string& path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".oas") == 0) {
    oasis::OasisReadOption option;
    return std::unique_ptr<Layout>(oasis::Read(path, option));
  }
  gdsii::GdsiiReadOption option;
  return std::unique_ptr<Layout>(gdsii::Read(path, option));
}

using test::AddLayer;

// Runs every case and has klayout check them in one go.
void CheckCases(const std::vector<BoolCase>& cases, const std::string& stem) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string data = test::SharedDataDir() + "/klayout/testdata/bool/";
  const std::string dir = test::MakeTempDir(stem);
  const std::string rings_file = dir + "/rings.txt";
  {
    std::ofstream out(rings_file);
    for (const BoolCase& c : cases) {
      const std::string source = c.file.front() == '/' ? c.file : data + c.file;
      std::unique_ptr<Layout> layout = ReadLayout(source);
      ASSERT_NE(layout, nullptr) << c.file;
      if (!c.top.empty()) {
        ASSERT_EQ(layout->SetTopCell(c.top), kSuccess) << c.top;
      }
      ASSERT_EQ(layout->FlattenTopCell(), kSuccess) << c.file;
      const Cell* top = layout->TopCell();
      AnyAngleSegmentData<int> a, b;
      AddLayer(top->GetShapes(c.a), a);
      AddLayer(top->GetShapes(c.b), b);
      if (c.swap) {
        b.Boolean(b, a, c.type);
        a.chains.swap(b.chains);
        a.dirty = b.dirty;
      } else {
        a.Boolean(a, b, c.type);
      }
      AnyAngleRings<int> rings;
      AnyAnglePolygons polygons;
      AnyAngleRingBuilder<int> builder;
      builder.BuildRings(a, polygons);
      a.GetRings(rings);
      out << "CASE " << c.file << " " << int{c.type} << (c.swap ? " swap " : " plain ")
          << (c.expected.empty() ? "-" : data + c.expected) << " " << c.near_edges << " "
          << c.max_residue << " " << source << " " << c.a.layer << " " << c.a.datatype << " "
          << c.b.layer << " " << c.b.datatype << " " << top->GetName() << "\n";
      const auto write = [&out](char tag, const auto& ring) {
        out << tag;
        for (const auto& p : ring) out << ' ' << p.x << ' ' << p.y;
        out << "\n";
      };
      for (const auto& ring : rings) write('R', ring);
      for (const auto& polygon : polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) write(i == 0 ? 'P' : 'H', polygon[i]);
      }
    }
    out << "END\n";
  }
  const std::string script = dir + "/check.py";
  std::ofstream(script) << R"PY(
import pya
layouts = []  # a region read from a layout needs the layout alive
def layer_region(path, layer, datatype=0, top=None):
    ly = pya.Layout()
    ly.read(path)
    layouts.append(ly)
    li = ly.find_layer(layer, datatype)
    cell = ly.cell(top) if top else ly.top_cell()
    if li is None:
        return pya.Region()
    return pya.Region(cell.begin_shapes_rec(li))
name, rings, polys, expected, checked, limit = None, None, None, None, 0, 0
inputs = []
residue = 0
current = None
def finish():
    global checked, current
    if current is not None:
        polys.insert(current)
        current = None
    if name is None:
        return
    checked += 1
    print("CASE %s: expected area %d" % (name, expected.area()))
    edges = None
    if limit:
        edges = inputs[0].edges() + inputs[1].edges()
    # Pieces of the result meet at single points at most: a merge that keeps
    # pieces touching at a corner apart gives back exactly our polygons.
    apart = polys.merged(True, 0)
    if apart.count() != polys.count():
        print("MISMATCH %s: %d polygons, %d after a merge keeping corners apart" % (
            name, polys.count(), apart.count()))
    for form, ours in (("rings", rings), ("polygons", polys)):
        diff = (ours ^ expected).sized(-1)
        if limit and not diff.is_empty():
            # What is left must lie within two units of an input edge.
            diff = diff - edges.interacting(diff.sized(3)).extended(2, 2, 2, 2, False)
        if diff.area() > residue:
            print("MISMATCH %s as %s: %d polygons left, area %d, first %s" % (
                name, form, diff.count(), diff.area(), [str(p) for p in diff.each()][:3]))
for line in open(rings_file):
    if line.startswith("CASE") or line.startswith("END"):
        finish()
        if line.startswith("END"):
            break
        parts = line.split()
        name = parts[1] + " type " + parts[2] + " " + parts[3] + " " + " ".join(parts[8:12])
        rings = pya.Region()
        polys = pya.Region()
        limit = int(parts[5])
        residue = int(parts[6])
        source, top = parts[7], parts[12]
        inputs = [layer_region(source, int(parts[8]), int(parts[9]), top),
                  layer_region(source, int(parts[10]), int(parts[11]), top)]
        if parts[4] != "-":
            expected = layer_region(parts[4], 100)
        else:
            a, b = (inputs[1], inputs[0]) if parts[3] == "swap" else (inputs[0], inputs[1])
            t = int(parts[2])
            expected = a + b if t == 0 else a & b if t == 1 else a - b if t == 2 else a ^ b
            expected = expected.merged()
        continue
    tag, v = line[0], [int(t) for t in line[1:].split()]
    points = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    if tag == "R":
        rings.insert(pya.Polygon(points, True))
    elif tag == "P":
        if current is not None:
            polys.insert(current)
        current = pya.Polygon(points, True)
    else:
        current.insert_hole(points, True)
print("CHECKED %d" % checked)
)PY";
  const auto run =
      test::RunCommand("klayout -b -r '" + script + "' -rd rings_file='" + rings_file + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("CHECKED " + std::to_string(cases.size())), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("MISMATCH"), std::string::npos) << run.output;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

std::vector<BoolCase> Numbered(const std::string& op, BooleanType type, bool swap, int count,
                               const std::string& suffix = "") {
  std::vector<BoolCase> cases;
  for (int i = 1; i <= count; ++i) {
    const std::string file = op + std::to_string(i) + suffix + ".oas";
    // Case 5 holds self-intersecting polygons with small lobes wound against
    // the ring's overall orientation: the engine counts such a lobe -1 (not
    // covered), klayout counts any non-zero winding as covered. Those lobes
    // (at most 16 square units here) are the only difference allowed.
    cases.push_back(TestDataCase(file, type, swap, file, i == 5 ? 1 : 0, i == 5 ? 16 : 0));
  }
  return cases;
}

TEST(AnyAngleKlayout, And) {
  CheckCases(Numbered("and", kBooleanIntersection, false, 6), "aa_and");
}
TEST(AnyAngleKlayout, Or) { CheckCases(Numbered("or", kBooleanUnion, false, 6), "aa_or"); }
TEST(AnyAngleKlayout, ANotB) {
  CheckCases(Numbered("anotb", kBooleanDifference, false, 6), "aa_anotb");
}
TEST(AnyAngleKlayout, BNotA) {
  CheckCases(Numbered("bnota", kBooleanDifference, true, 6), "aa_bnota");
}
TEST(AnyAngleKlayout, Xor) {
  std::vector<BoolCase> cases = Numbered("xor", kBooleanXor, false, 6);
  for (const BoolCase& c : Numbered("xor", kBooleanXor, false, 6, "_max")) cases.push_back(c);
  CheckCases(cases, "aa_xor");
}
// special2: zigzag edges about a unit apart, crossings every unit: both
// engines round them, differently. A few isolated unit cells (of about 2.6e5
// square units) differ beyond two units from any edge; an open point. One
// test per operation, so that they run in parallel.
BoolCase Special2(BooleanType type, bool swap, int au) {
  return TestDataCase("special2.oas", type, swap, "special2_au" + std::to_string(au) + ".oas", 1,
                      3);
}
TEST(AnyAngleKlayout, Special1Merge) {
  CheckCases({TestDataCase("special1.oas", kBooleanUnion, false, "special1.oas")}, "aa_special1");
}
TEST(AnyAngleKlayout, Special2Xor) { CheckCases({Special2(kBooleanXor, false, 1)}, "aa_sp2x"); }
TEST(AnyAngleKlayout, Special2And) {
  CheckCases({Special2(kBooleanIntersection, false, 2)}, "aa_sp2a");
}
TEST(AnyAngleKlayout, Special2ANotB) {
  CheckCases({Special2(kBooleanDifference, false, 3)}, "aa_sp2s");
}
TEST(AnyAngleKlayout, Special2BNotA) {
  CheckCases({Special2(kBooleanDifference, true, 4)}, "aa_sp2r");
}
TEST(AnyAngleKlayout, Special2Or) { CheckCases({Special2(kBooleanUnion, false, 5)}, "aa_sp2o"); }

// Peer: layers of real files flattened, each merged alone and consecutive
// pairs combined by all four operations; klayout computes the same.
std::vector<BoolCase> PeerCases(const std::string& file, const std::vector<Layer>& layers,
                                const std::string& top = "") {
  const std::string path = test::SharedDataDir() + "/" + file;
  std::vector<BoolCase> cases;
  const Layer none{65535, 65535};
  for (size_t i = 0; i < layers.size(); ++i) {
    cases.push_back({path, kBooleanUnion, false, "", 0, 0, layers[i], none, top});
    if (i + 1 == layers.size()) continue;
    for (uint8_t t = 0; t < 4; ++t) {
      cases.push_back(
          {path, static_cast<BooleanType>(t), false, "", 0, 0, layers[i], layers[i + 1], top});
    }
  }
  return cases;
}
// proof_lib has several top cells: the any-angle paths of RobustPath and the
// rotated copies of Cell.copy.
TEST(AnyAngleKlayout, PeerProofLib) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<Layer> layers = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
  std::vector<BoolCase> cases =
      PeerCases("gdstk/tests/proof_lib.gds", layers, "RobustPath:scale_width_True");
  for (const BoolCase& c : PeerCases("gdstk/tests/proof_lib.gds", layers, "Cell.copy")) {
    cases.push_back(c);
  }
  CheckCases(cases, "aa_proof");
}
TEST(AnyAngleKlayout, PeerAdvSeal) {
  SKIP_WITHOUT_SHARED_DATA();
  CheckCases(PeerCases("caravel/gds/advSeal_6um_gen.gds.gz",
                       {{22, 22}, {81, 51}, {81, 1}, {61, 20}, {37, 0}, {48, 0}, {65, 20}}),
             "aa_advseal");
}

}  // namespace
}  // namespace zoru2
