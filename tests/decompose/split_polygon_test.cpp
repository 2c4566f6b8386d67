// Splitting by axis-parallel cuts: the cut point, the choice of cut, the
// replace-or-append contract, and on random and comb rings that every piece
// is within the limit and the pieces tile the polygon exactly.

#include "geometry/decompose/split_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_segment_data.h"
#include "model/polygon.h"
#include "tests/decompose/decompose_test_util.h"

namespace zoru2 {
namespace {

using test::Ring;

Polygon<int> Make(const Ring& ring) { return Polygon<int>(ring); }

Ring Box4(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

TEST(FindNearCenter, CutLines) {
  struct Case {
    const char* name;
    Ring ring;
    Point<int> cut;
  };
  const std::vector<Case> cases = {
      // No vertex strictly inside: the middle, rounded toward zero.
      {"box -1..0 cuts at 0", Box4(-1, -1, 0, 0), {0, 0}},
      {"box 0..9 cuts at 4", Box4(0, 0, 9, 9), {4, 4}},
      {"box -9..0 cuts at -4", Box4(-9, -9, 0, 0), {-4, -4}},
      // The vertex coordinate nearest the middle, the first of equally near
      // ones in ring order.
      {"nearest vertex x and y",
       {{0, 0}, {0, 10}, {3, 10}, {3, 6}, {7, 6}, {7, 10}, {10, 10}, {10, 0}},
       {3, 6}},
      {"first of two equally near",
       {{0, 0}, {0, 10}, {2, 10}, {2, 5}, {4, 5}, {4, 10}, {6, 10}, {6, 0}},
       {2, 5}},
  };
  for (const Case& c : cases) {
    const CenterStruct center = FindNearCenter(c.ring);
    EXPECT_EQ(center.cut, c.cut) << c.name;
  }
  const CenterStruct c = FindNearCenter(Box4(2, 3, 12, 8));
  EXPECT_EQ(c.box, Box<int>(2, 3, 12, 8));
}

// The pieces of one cutting step of a rectangle, as boxes.
std::vector<Box<int>> StepBoxes(const Ring& ring) {
  std::vector<Ring> pieces;
  SplitBopoPolygon(ring, pieces);
  std::vector<Box<int>> boxes;
  for (const Ring& p : pieces) {
    Polygon<int> poly(p);
    boxes.push_back(poly.BoundingBox());
  }
  return boxes;
}

TEST(SplitBopoPolygon, ChoiceOfCut) {
  // 31 x 10: more than three times wider, cut vertically only.
  EXPECT_EQ(StepBoxes(Box4(0, 0, 31, 10)),
            (std::vector<Box<int>>{{0, 0, 15, 10}, {15, 0, 31, 10}}));
  // 30 x 10: both cuts are made; both give two rectangles (8 vertices), the
  // tie goes to the horizontal cut, upper half first.
  EXPECT_EQ(StepBoxes(Box4(0, 0, 30, 10)), (std::vector<Box<int>>{{0, 5, 30, 10}, {0, 0, 30, 5}}));
  // 10 x 31: horizontal only.
  EXPECT_EQ(StepBoxes(Box4(0, 0, 10, 31)),
            (std::vector<Box<int>>{{0, 15, 10, 31}, {0, 0, 10, 15}}));
  // An L whose vertical cut (through the notch at x 4) gives more vertices
  // (a 6-vertex L and a rectangle) than the horizontal one at y 4 (two
  // rectangles): the vertical cut wins.
  const Ring l_shape = {{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}};
  std::vector<Ring> v, h, chosen;
  const CenterStruct c = FindNearCenter(l_shape);
  VerticalSplit(l_shape, c, v);
  HorizontalSplit(l_shape, c, h);
  SplitBopoPolygon(l_shape, chosen);
  size_t nv = 0, nh = 0;
  for (const Ring& r : v) nv += r.size();
  for (const Ring& r : h) nh += r.size();
  EXPECT_EQ(chosen, nv > nh ? v : h);
  // Pieces of both halves meet along the cut and tile the ring.
  EXPECT_TRUE(test::CoversExactly({l_shape}, v));
  EXPECT_TRUE(test::CoversExactly({l_shape}, h));
}

TEST(SplitProcess, HalvesTheBoxMisses) {
  // The second box misses the ring: only the first half's rings come back.
  std::vector<Ring> out;
  SplitProcess(Box4(0, 0, 10, 10), Box<int>(0, 0, 5, 10), Box<int>(20, 0, 30, 10), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Polygon<int>(out[0]).BoundingBox(), Box<int>(0, 0, 5, 10));
  // A counter-clockwise ring is cut the same way.
  Ring ccw = Box4(0, 0, 10, 10);
  std::reverse(ccw.begin(), ccw.end());
  std::vector<Ring> out2;
  SplitProcess(ccw, Box<int>(0, 0, 5, 10), Box<int>(20, 0, 30, 10), out2);
  EXPECT_EQ(out2.size(), 1u);
}

TEST(SplitPolygon, ReplacesWhenNoSplitIsNeeded) {
  const Polygon<int> small = Make(Box4(0, 0, 10, 10));
  const Polygon<int> other = Make(Box4(50, 50, 60, 60));
  const Polygon<int> comb = Make(test::Comb(10, 100));  // 40 vertices
  struct Case {
    const char* name;
    const Polygon<int>* polygon;
    int limit;
  };
  const std::vector<Case> cases = {{"within the limit", &small, 8},
                                   {"exactly at the limit", &comb, 40},
                                   {"limit 3 never splits", &comb, 3},
                                   {"limit 0 never splits", &comb, 0}};
  for (const Case& c : cases) {
    std::vector<Polygon<int>> out = {other, other};
    SplitPolygon(*c.polygon, out, c.limit);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0], *c.polygon) << c.name;
  }
  // A split appends after what out held.
  std::vector<Polygon<int>> out = {other};
  SplitPolygon(comb, out, 8);
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(out[0], other);
}

TEST(SplitPolygon, CompressedRingCountsTwoVerticesPerPoint) {
  const Polygon<int> comb = Make(test::Comb(2001, 1000));  // 8004 vertices
  ASSERT_NE(comb.CompressType(), 0);
  ASSERT_EQ(comb.count(), 4002u);
  std::vector<Polygon<int>> out;
  SplitPolygon(comb, out, 8000);
  EXPECT_GT(out.size(), 1u);
  for (const Polygon<int>& p : out) EXPECT_LE(p.VertexCount(), 8000u);
  EXPECT_TRUE(test::CoversExactly({test::Vertices(comb)}, test::PieceRings(out)));
}

struct PropertyCase {
  std::string name;
  Ring ring;
};

std::vector<PropertyCase> PropertyCases() {
  std::mt19937 rng(39);
  std::vector<PropertyCase> cases;
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"manhattan histogram " + std::to_string(i),
                     test::ManhattanHistogram(rng, 100 + 150 * i, 500)});
    cases.push_back(
        {"45-degree profile " + std::to_string(i), test::OctangularProfile(rng, 200 + 200 * i)});
  }
  cases.push_back({"comb of 10^4 vertices", test::Comb(2500, 1000)});
  Ring ccw = test::Comb(300, 50);
  std::reverse(ccw.begin(), ccw.end());
  cases.push_back({"counter-clockwise comb", ccw});
  // A keyholed square: a square hole joined to the outer ring by a slit
  // that the ring runs down and back up.
  cases.push_back({"keyholed ring",
                   {{0, 0},
                    {0, 100},
                    {100, 100},
                    {100, 0},
                    {50, 0},
                    {50, 30},
                    {70, 30},
                    {70, 70},
                    {30, 70},
                    {30, 30},
                    {50, 30},
                    {50, 0}}});
  return cases;
}

TEST(SplitPolygon, PiecesWithinLimitTileThePolygon) {
  for (const PropertyCase& c : PropertyCases()) {
    for (int limit : {4, 8, 100, 8000}) {
      // Small limits on the large comb only add time under the sanitizers:
      // thousands of cuts of the same kind.
      if (limit < 100 && c.ring.size() > 2000) continue;
      const Polygon<int> polygon = Make(c.ring);
      std::vector<Polygon<int>> out;
      SplitPolygon(polygon, out, limit);
      ASSERT_FALSE(out.empty()) << c.name << " limit " << limit;
      for (const Polygon<int>& p : out) {
        EXPECT_LE(p.VertexCount(), static_cast<uint64_t>(limit)) << c.name << " limit " << limit;
      }
      std::string why;
      EXPECT_TRUE(test::CoversExactly({test::Vertices(polygon)}, test::PieceRings(out), &why))
          << c.name << " limit " << limit << ": " << why;
    }
  }
}

TEST(SplitPolygon, CombOfHundredThousandVertices) {
  const Polygon<int> comb = Make(test::Comb(25000, 1000));
  ASSERT_EQ(comb.VertexCount(), 100000u);
  for (int limit : {8000}) {
    std::vector<Polygon<int>> out;
    SplitPolygon(comb, out, limit);
    for (const Polygon<int>& p : out) ASSERT_LE(p.VertexCount(), static_cast<uint64_t>(limit));
    EXPECT_TRUE(test::CoversExactly({test::Vertices(comb)}, test::PieceRings(out))) << limit;
  }
}

// Twice the area of a set as the kernel merges it.
__int128 MergedArea2(AnyAngleSegmentData<int>& data) {
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  __int128 a = 0;
  for (const auto& r : rings) a += test::Area2(Ring(r.begin(), r.end()));
  return test::Abs(a);
}

// A self-crossing seven-point ring whose long thin lobe runs from near the
// origin to an end of the coordinate range, split to at most six vertices a
// piece. The lobe's vertices sit at its two ends, so a cut through the
// vertex coordinate nearest the middle shaves a sliver off the near end and
// leaves a piece as large as before: hundreds of thousands of cuts. A
// handful of pieces do; they are within the limit, do not overlap, and
// cover what the ring winds around up to the grid rounding along the cuts.
TEST(SplitPolygon, LongSliverToTheRangeEndGivesFewPieces) {
  const Ring upper = {{2147483644, 2147483609},
                      {2147483644, 2147483644},
                      {2147483566, 2147483644},
                      {2147483566, 2147483609},
                      {28160, 75514},
                      {44789, 13500},
                      {-2751, 3848}};
  Ring lower;
  for (const Point<int>& p : upper) lower.push_back({-p.x, -p.y});
  struct Case {
    const char* name;
    Ring ring;
  };
  const std::vector<Case> cases = {{"lobe to the upper right", upper},
                                   {"lobe to the lower left", lower}};
  const int limit = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Polygon<int> polygon = Make(c.ring);
    std::vector<Polygon<int>> out;
    SplitPolygon(polygon, out, limit);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), 100u);
    AnyAngleSegmentData<int> pieces;
    __int128 pieces_area2 = 0;
    for (const Polygon<int>& p : out) {
      EXPECT_LE(p.VertexCount(), static_cast<uint64_t>(limit));
      const Ring r = test::Vertices(p);
      pieces_area2 += test::Abs(test::Area2(r));
      pieces.AddRing(r.data(), r.size());
    }
    EXPECT_EQ(MergedArea2(pieces), pieces_area2) << "pieces overlap";
    // What the ring winds around either way, XOR the pieces.
    AnyAngleSegmentData<int> diff;
    test::LobesXorPieces(c.ring, out, diff);
    // Cuts round their crossings with the lobe's slanted edges to the grid,
    // and a piece's edge between two rounded points strays from the lobe's
    // by less than a unit: what is left lies in a band a unit wide along
    // the pieces' edges. A lost piece or a lost end of the lobe is far more.
    double band = 0;
    for (const Polygon<int>& p : out) {
      const Ring r = test::Vertices(p);
      for (size_t i = 0; i < r.size(); ++i) {
        const Point<int>& a = r[i];
        const Point<int>& b = r[(i + 1) % r.size()];
        band += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
      }
    }
    const __int128 rest = MergedArea2(diff);
    EXPECT_LE(static_cast<double>(rest) / 2, band) << "left over " << static_cast<double>(rest) / 2;
  }
}

}  // namespace
}  // namespace zoru2
