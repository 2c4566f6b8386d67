// The 26 CTRAPEZOID shapes against klayout: one small file per type, our
// vertices against the polygon klayout reads from the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "parser/oasis/ctrapezoid_shape.h"
#include "tests/parser/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {
namespace {

// Width and height that make every type non-degenerate: the types that cut a
// w-h corner need w > h, those that cut w from the height need h > w.
std::pair<uint32_t, uint32_t> Size(uint32_t type) {
  if (type <= 7 || type == 20 || type == 21) return {30, 10};
  if ((type >= 8 && type <= 15) || type == 22 || type == 23) return {10, 30};
  return {20, 15};
}

// "x,y x,y ..." of sorted points: the shapes are convex, so the vertex set
// identifies the polygon whatever its start point and orientation.
std::string SortedPoints(std::vector<Point> pts) {
  std::sort(pts.begin(), pts.end(),
            [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::ostringstream s;
  for (size_t i = 0; i < pts.size(); ++i) s << (i ? " " : "") << pts[i].x << "," << pts[i].y;
  return s.str();
}

TEST(OasisCTrapezoid, ShapesMatchKlayout) {
  if (!zoru2::test::HaveKlayout()) GTEST_SKIP() << "klayout not found";
  std::string dir = zoru2::test::MakeTempDir("ctrapezoid");
  std::map<std::string, std::string> ours;
  for (uint32_t type = 0; type <= 25; ++type) {
    auto [w, h] = Size(type);
    // CELL "T"; CTRAPEZOID info T W H X Y D L: 1/0, type, w, h, x 100, y 200.
    OasisBytes b;
    b.Header()
        .Byte(14)
        .Str("T")
        .Byte(26)
        .Byte(0xFB)
        .U(1)
        .U(0)
        .U(type)
        .U(w)
        .U(h)
        .S(100)
        .S(200)
        .End();
    char name[32];
    std::snprintf(name, sizeof(name), "t%02u.oas", type);
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.str().data(), 1, b.size(), f);
    std::fclose(f);

    ReadResult r = ReadImage(b.str());
    ASSERT_TRUE(r.ok) << name;
    std::vector<Point> pts;
    ASSERT_TRUE(CTrapezoidVertices(type, w, h, pts));
    EXPECT_EQ(pts.size(), type >= 16 && type <= 23 ? 3u : 4u) << name;
    for (Point& p : pts) p = {p.x + 100, p.y + 200};
    ours[name] = SortedPoints(pts);
  }
  std::string script = zoru2::test::SourceDir() + "/tests/data/oasis/dump_shapes.py";
  auto run = zoru2::test::RunCommand("klayout -b -r '" + script + "' -rd dir='" + dir + "'");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::map<std::string, std::string> theirs;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string file, cell, layer;
    fields >> file >> cell >> layer;
    if (file.size() != 7 || file[0] != 't') continue;  // klayout's own messages
    std::string rest;
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    theirs[file] = rest;
  }
  EXPECT_EQ(theirs.size(), 26u) << run.output;
  for (const auto& [file, points] : ours) EXPECT_EQ(theirs[file], points) << file;
}

}  // namespace
}  // namespace parser::oasis::test
