// Path outlines against klayout: random Manhattan centre lines with even
// widths and end extensions, some turning straight back, our outline and
// klayout's Path.polygon() compared by XOR in klayout. Skips when klayout is
// not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "model/path.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

TEST(PathKlayoutTest, ManhattanOutlinesMatchKlayout) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string dir = test::MakeTempDir("path_outline");
  const std::string data = dir + "/paths.txt";
  const std::string script = dir + "/compare.py";
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> len(60, 400), sign(0, 1), half(1, 25), ext(0, 40), n(1, 8);
  {
    std::ofstream out(data);
    for (int k = 0; k < 300; ++k) {
      const int count = n(rng);
      const int width = 2 * half(rng);
      int begin = ext(rng), end = ext(rng);
      if (count == 1 && begin == 0 && end == 0) begin = 5;  // a bare point has no outline
      std::vector<Point<int>> pts{{len(rng) * (sign(rng) ? 1 : -1), len(rng)}};
      for (int i = 1; i < count; ++i) {
        Point<int> p = pts.back();
        if (i % 2) {
          p.x += len(rng);
        } else {
          p.y += sign(rng) ? len(rng) : -len(rng);
        }
        pts.push_back(p);
      }
      if (k % 5 == 0 && pts.size() >= 2) {
        // Turn straight back halfway along the last segment.
        const Point<int> d = pts.back() - pts[pts.size() - 2];
        pts.push_back(pts.back() - Point<int>(d.x / 2, d.y / 2));
      }
      if (k % 2) std::reverse(pts.begin(), pts.end());  // also run the other way
      Path<int> path(pts.data(), static_cast<uint32_t>(pts.size()), width, begin, end);
      path.UpdatePolygon();
      std::vector<Point<int>> outline;
      path.polygon_.AppendVertices(outline);
      ASSERT_GE(outline.size(), 4u) << path;
      out << width << ' ' << begin << ' ' << end;
      for (const auto& p : pts) out << ' ' << p.x << ' ' << p.y;
      out << " |";
      for (const auto& p : outline) out << ' ' << p.x << ' ' << p.y;
      out << '\n';
    }
  }
  std::ofstream(script) << R"(
import pya
bad, total = 0, 0
for line in open(data):
    spec, ours = line.split('|')
    v = [int(t) for t in spec.split()]
    pts = [pya.Point(v[i], v[i + 1]) for i in range(3, len(v), 2)]
    o = [int(t) for t in ours.split()]
    mine = pya.Region(pya.Polygon([pya.Point(o[i], o[i + 1]) for i in range(0, len(o), 2)]))
    theirs = pya.Region(pya.Path(pts, v[0], v[1], v[2]).polygon())
    total += 1
    if not (mine ^ theirs).is_empty():
        bad += 1
        print("MISMATCH " + line.strip())
print("CHECKED %d BAD %d" % (total, bad))
)";
  const auto r = test::RunCommand("klayout -b -r " + script + " -rd data=" + data + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("CHECKED 300 BAD 0"), std::string::npos) << r.output;
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2
