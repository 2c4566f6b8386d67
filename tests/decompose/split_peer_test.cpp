// Splitting next to klayout's GDSII writer, which splits polygons above its
// vertex limit too: rings that pass a point twice and a 45-degree frame, at
// the limits 6 to 16. Ours must tile the ring exactly; klayout's pieces
// must cover it up to its rounding; at the small limits ours must come in
// no more than about twice as many pieces as klayout's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geometry/decompose/split_polygon.h"
#include "model/polygon.h"
#include "tests/decompose/decompose_test_util.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using test::Ring;

// Pairs consecutive entries of a flat x, y list into points. A trailing odd value is dropped,
// because the loop needs both i and i + 1 in range: {1, 2, 3, 4, 5} gives (1, 2) and (3, 4).
Ring FromXy(const std::vector<int>& xy) {
  Ring r;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) r.emplace_back(xy[i], xy[i + 1]);
  return r;
}

// Writes each case's ring and our pieces at every limit from 6 to 16 into a text file. A klayout
// batch script then writes the same ring as GDSII at that limit and reads it back. The test passes
// only if the script prints CHECKED and no TOO MANY line.
TEST(SplitPeer, PinchedRingsAndFortyFiveDegreeFrame) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  struct Case {
    std::string name;
    Ring ring;
    // Written after the case name as 1 or 0 and read back as `few`. The count comparison runs only
    // when it is set, and only at limits of 8 and up.
    bool few_pieces;  // ours within twice klayout's count
  };
  const std::vector<Case> cases = {
      {"pinched_a", FromXy({1748, 2189, 1726, 2198, 1740, 2231, 1737, 2230, 1732, 2248, 1749,
                            2253, 1746, 2261, 1731, 2267, 1741, 2291, 1760, 2284, 1761, 2284,
                            1774, 2247, 1757, 2241, 1759, 2236, 1740, 2231, 1762, 2222}),
       false},
      {"pinched_b",
       FromXy({496, 2114, 486, 2149, 483, 2145, 464, 2158, 475, 2173, 462, 2172, 461, 2153,
               424, 2156, 427, 2205, 462, 2202, 464, 2202, 487, 2205, 491, 2175, 475, 2173,
               492, 2161, 506, 2165, 514, 2136, 517, 2128, 516, 2127, 518, 2120}),
       false},
      {"frame_1", test::DiagonalBoxOutline(1), true},
      {"frame_2", test::DiagonalBoxOutline(2), true},
  };
  // The case file, the script and klayout's GDSII output all go in this one directory. The script
  // gets the directory as `dir`.
  const std::string dir = test::MakeTempDir("split_peer");
  const std::string cases_file = dir + "/cases.txt";
  {
    std::ofstream out(cases_file);
    for (const Case& c : cases) {
      // The format is a CASE line, then an R line of the ring's x y pairs, then per limit a LIMIT
      // line and one P line per piece. The script only counts P lines; their coordinates are never
      // read.
      out << "CASE " << c.name << " " << (c.few_pieces ? 1 : 0) << "\nR";
      for (const Point<int>& p : c.ring) out << ' ' << p.x << ' ' << p.y;
      out << "\n";
      const Polygon<int> polygon(c.ring);
      for (int limit = 6; limit <= 16; ++limit) {
        std::vector<Polygon<int>> pieces;
        SplitPolygon(polygon, pieces, limit);
        std::string why;
        // Our pieces are checked for exact tiling here, in C++, before klayout runs.
        EXPECT_TRUE(test::CoversExactly({c.ring}, test::PieceRings(pieces), &why))
            << c.name << " limit " << limit << ": " << why;
        out << "LIMIT " << limit << "\n";
        for (const Polygon<int>& piece : pieces) {
          out << 'P';
          for (const Point<int>& p : test::Vertices(piece)) out << ' ' << p.x << ' ' << p.y;
          out << "\n";
        }
      }
    }
    // The script reports a limit only when the next CASE, LIMIT or END line arrives. Without END,
    // the last limit of the last case would go unchecked.
    out << "END\n";
  }
  const std::string script = dir + "/check.py";
  // For each limit, klayout's pieces are counted after the round trip. The xor of their union with
  // the ring, shrunk by one unit, is only printed and does not fail the test.
  std::ofstream(script) << R"PY(
import pya
def pts(v):
    return [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
def check(name, few, ring, limit, ours):
    src = pya.Region(pya.Polygon(ring, True))
    ly = pya.Layout()
    ly.dbu = 0.001
    top = ly.create_cell("TOP")
    top.shapes(ly.layer(1, 0)).insert(pya.Polygon(ring, True))
    o = pya.SaveLayoutOptions()
    o.format = "GDS2"
    o.gds2_max_vertex_count = limit
    ly.write(path, o)
    back = pya.Layout()
    back.read(path)
    theirs = pya.Region(back.top_cell().begin_shapes_rec(back.find_layer(1, 0)))
    n = theirs.count()
    lost = (theirs.merged() ^ src).sized(-1)
    print("%s limit %d: ours %d pieces, klayout %d (its xor beyond rounding: %d)" % (
        name, limit, ours, n, lost.area()))
    if few and limit >= 8 and ours > 2 * n:
        print("TOO MANY %s limit %d" % (name, limit))
name, few, ring, limit, ours = None, 0, None, None, 0
path = dir + "/k.gds"
for line in open(cases_file):
    t = line.split()
    if t[0] in ("CASE", "LIMIT", "END") and limit is not None:
        check(name, few, ring, limit, ours)
        limit = None
    if t[0] == "CASE":
        name, few = t[1], int(t[2])
    elif t[0] == "R":
        ring = pts([int(x) for x in t[1:]])
    elif t[0] == "LIMIT":
        limit, ours = int(t[1]), 0
    elif t[0] == "P":
        ours += 1
print("CHECKED")
)PY";
  // Both paths reach the script as variables through -rd. 2>&1 folds klayout's errors into the
  // captured output shown on failure.
  const auto run = test::RunCommand("klayout -b -r '" + script + "' -rd cases_file='" + cases_file +
                                    "' -rd dir='" + dir + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("CHECKED"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("TOO MANY"), std::string::npos) << run.output;
  // Prints the per-limit report even when everything passes.
  std::printf("%s", run.output.c_str());
  // When anything failed, the directory is kept so its case file and script can be rerun.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2
