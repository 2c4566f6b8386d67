// Cutting single polygons and paths at a region border (CellFilter's
// ClipOnePolygon and ClipAndInsert): what is stored for the shapes that
// matter (rectangles as boxes, Manhattan pieces compressed, 45-degree and
// any-angle pieces in full, touching shapes dropped, keyholes, off-grid
// crossings, paths), and random polygons of every edge class against
// goa::Intersect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/cell.h"
#include "model/cell_filter.h"
#include "model/path.h"
#include "model/shapes.h"
#include "tests/model/clip_oracle.h"

namespace zoru2 {
namespace {

using test::FullRing;
using test::PieceRing;
using test::PieceText;
using Strings = std::vector<std::string>;

// A filter that only cuts: the clip reads nothing but the region.
struct Cutter {
  Box<int> region;
  CellFilter filter;
  explicit Cutter(const Box<int>& r) : region(r) {
    filter.region_ = &region;
    filter.clip_ = true;
  }
};

Polygon<int> MakePolygon(const std::vector<Point<int>>& points) {
  return Polygon<int>(points.data(), static_cast<uint32_t>(points.size()));
}

// Stored shapes as sorted text: boxes as boxes, polygons with their class,
// compress kind and stored count, then the canonical ring; paths as "path".
Strings Describe(const Shapes& shapes) {
  Strings out;
  for (const Box<int>& b : shapes.Raw<Box<int>>()) {
    std::ostringstream os;
    os << "box" << b;
    out.push_back(os.str());
  }
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
    std::ostringstream os;
    // The compress kind follows from where the ring starts, which the
    // tracers choose: only compressed or not is checked.
    os << 'c' << int(p.ManhattanClass()) << (p.CompressType() != 0 ? "kc" : "k0") << 'n'
       << p.count() << ' ' << PieceText(FullRing(p));
    out.push_back(os.str());
  }
  for (size_t i = 0; i < shapes.Raw<Path<int>>().size(); ++i) out.push_back("path");
  std::sort(out.begin(), out.end());
  return out;
}

Strings Cut(std::vector<Point<int>> points, const Box<int>& region) {
  Cutter cut(region);
  Polygon<int> polygon = MakePolygon(points);
  Shapes shapes;
  cut.filter.ClipAndInsert<Polygon<int>&>(polygon, shapes);
  return Describe(shapes);
}

struct ClipCase {
  const char* name;
  std::vector<Point<int>> polygon;
  Box<int> region;
  Strings stored;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class ClipAndInsertTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipAndInsertTest, StoresThePieces) {
  const ClipCase& c = GetParam();
  EXPECT_EQ(Cut(c.polygon, c.region), c.stored) << c.name;
}

// The keyhole: a 30 x 30 frame around a 10 x 10 hole, reached by a
// zero-width cut up from the bottom edge at x = 15.
const std::vector<Point<int>> kKeyhole = {{0, 0},   {0, 30},  {30, 30}, {30, 0},
                                          {15, 0},  {15, 10}, {20, 10}, {20, 20},
                                          {10, 20}, {10, 10}, {15, 10}, {15, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipAndInsertTest,
    ::testing::Values(
        ClipCase{"square_becomes_a_box",
                 {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                 Box<int>(5, -5, 20, 20),
                 {"box(5,0;10,10)"}},
        ClipCase{"l_shape_stays_one_compressed_polygon",
                 {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
                 Box<int>(5, 5, 30, 30),
                 {"c1kcn3 ring(5,5)(5,20)(10,20)(10,10)(20,10)(20,5)"}},
        ClipCase{"u_arms_leaving_through_one_side_stay_one_piece",
                 {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
                 Box<int>(-5, 5, 35, 20),
                 {"c1kcn4 ring(0,5)(0,20)(10,20)(10,10)(20,10)(20,20)(30,20)(30,5)"}},
        ClipCase{"region_through_both_arms_gives_two_boxes",
                 {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
                 Box<int>(-5, 15, 35, 20),
                 {"box(0,15;10,20)", "box(20,15;30,20)"}},
        ClipCase{"touching_along_an_edge_stores_nothing",
                 {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                 Box<int>(10, 0, 20, 10),
                 {}},
        ClipCase{"touching_at_a_corner_stores_nothing",
                 {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                 Box<int>(10, 10, 20, 20),
                 {}},
        ClipCase{"triangle_touching_at_its_apex_stores_nothing",
                 {{0, 0}, {15, 0}, {5, 12}},
                 Box<int>(0, 12, 20, 20),
                 {}},
        ClipCase{"octangular_touching_along_its_diagonal_stores_nothing",
                 {{0, 0}, {20, 0}, {0, 20}},
                 Box<int>(10, 10, 30, 30),
                 {}},
        ClipCase{
            "outside_stores_nothing", {{0, 0}, {15, 0}, {5, 12}}, Box<int>(100, 100, 200, 200), {}},
        ClipCase{"keyhole_cut_moves_to_the_hole_corner",
                 kKeyhole,
                 Box<int>(5, 5, 40, 40),
                 // The input's cut at x = 15 vanishes; the hole is reached
                 // from its upper right corner (20,20) straight up.
                 {"c1kcn5 ring(5,5)(5,30)(20,30)(20,20)(10,20)(10,10)(20,10)(20,30)(30,30)(30,5)"}},
        ClipCase{"octangular_triangle_stays_in_full",
                 {{0, 0}, {20, 0}, {0, 20}},
                 Box<int>(5, -5, 30, 30),
                 {"c2k0n3 ring(5,0)(5,15)(20,0)"}},
        ClipCase{"any_angle_triangle",
                 {{0, 0}, {15, 0}, {5, 12}},
                 Box<int>(-5, -5, 20, 6),
                 {"c3k0n4 ring(0,0)(3,6)(10,6)(15,0)"}},
        ClipCase{"invalid_region_cuts_nothing_out",
                 {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
                 Box<int>(30, 30, 5, 5),
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionClipTest, InvalidRegionCutsNothingOfAnyClass) {
  Cutter cut(Box<int>(30, 30, 5, 5));
  for (const auto& points :
       std::vector<std::vector<Point<int>>>{{{0, 0}, {40, 0}, {40, 40}, {0, 40}},
                                            {{0, 0}, {40, 0}, {0, 40}},
                                            {{0, 0}, {40, 3}, {7, 40}}}) {
    const Polygon<int> p = MakePolygon(points);
    EXPECT_TRUE(cut.filter.ClipOnePolygon<ManhattanType>(p).empty());
    EXPECT_TRUE(cut.filter.ClipOnePolygon<HalfManhattanType>(p).empty());
    EXPECT_TRUE(cut.filter.ClipOnePolygon<OrdinaryType>(p).empty());
  }
}

TEST(RegionClipTest, ManhattanRingsListEveryVertexOnce) {
  Cutter cut(Box<int>(5, 5, 30, 30));
  const IntRings rings = cut.filter.ClipOnePolygon<ManhattanType>(
      MakePolygon({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 6u);
  for (size_t i = 0; i < rings[0].size(); ++i) {
    const Point<int>& a = rings[0][i];
    const Point<int>& b = rings[0][(i + 1) % rings[0].size()];
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.x == b.x || a.y == b.y);
  }
}

// Two diagonals of a self-crossing 45-degree ring meet at (5.5, 5.5). Both
// lobes are inside (the non-zero rule), the smaller one running the other
// way round included. The doubled pass brings the crossing back onto the
// grid: the larger lobe's tip goes to (6,6), rounded up, its lower diagonal
// ending at (6,5), and the smaller lobe's tip becomes the edge (5,5)-(5,6),
// so that every edge stays at 0, 45 or 90 degrees and the pieces stay
// 45-degree polygons.
TEST(RegionClipTest, HalfUnitCrossingIsRoundedOntoTheGrid) {
  const std::vector<Point<int>> bowtie = {{0, 0}, {11, 11}, {20, 11}, {20, 0}, {11, 0}, {0, 11}};
  const Strings got = Cut(bowtie, Box<int>(2, -5, 30, 30));
  EXPECT_EQ(got, (Strings{"c2k0n4 ring(2,2)(2,9)(5,6)(5,5)",
                          "c2k0n6 ring(6,5)(6,6)(11,11)(20,11)(20,0)(11,0)"}));
}

TEST(RegionClipTest, CrossingPathLeavesOnlyPieces) {
  Cutter cut(Box<int>(10, -10, 30, 10));
  const std::vector<Point<int>> straight = {{0, 0}, {20, 0}};
  const std::vector<Point<int>> bent = {{0, 0}, {20, 0}, {20, 30}};
  Path<int> a(straight.data(), 2, 4, 0, 0);
  Path<int> b(bent.data(), 3, 4, 0, 0);
  Shapes shapes;
  cut.filter.ClipAndInsert<Path<int>&>(a, shapes);
  cut.filter.ClipAndInsert<Path<int>&>(b, shapes);
  EXPECT_EQ(Describe(shapes),
            (Strings{"box(10,-2;20,2)", "c1kcn3 ring(10,-2)(10,2)(18,2)(18,10)(22,10)(22,-2)"}));
}

TEST(RegionClipTest, StoredPiecesMarkTheBoxStale) {
  Cutter cut(Box<int>(5, -5, 20, 20));
  Shapes shapes;
  shapes.Mutable<Box<int>>().push_back(Box<int>(100, 100, 110, 110));
  ASSERT_EQ(shapes.BoundingBox(), Box<int>(100, 100, 110, 110));
  Polygon<int> square = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  cut.filter.ClipAndInsert<Polygon<int>&>(square, shapes);
  EXPECT_EQ(shapes.BoundingBox(), Box<int>(5, 0, 110, 110));
}

// --- random polygons against goa::Intersect -------------------------------

// Union of random boxes, traced into self-touching rings (holes keyholed).
std::vector<Polygon<int>> RandomManhattan(std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ManhattanCornerSet set;
  for (int i = pick(1, 7); i > 0; --i) {
    const int x = pick(0, 40), y = pick(0, 40);
    set.AddBox(Box<int>(x, y, x + pick(1, 25), y + pick(1, 25)));
  }
  IntRings rings;
  set.MergeToRings(rings);
  std::vector<Polygon<int>> out;
  for (const IntRing& r : rings)
    out.emplace_back(r.data(), static_cast<uint32_t>(r.size()),
                     PointsFlag(kHorizontalFirst, kManhattan, false));
  return out;
}

// Union of random boxes and right isosceles triangles.
std::vector<Polygon<int>> RandomOctangular(std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  OctangularVertexSet<int> set;
  for (int i = pick(1, 6); i > 0; --i) {
    const int x = pick(0, 40), y = pick(0, 40), d = pick(1, 20);
    std::vector<Point<int>> tri;
    switch (pick(0, 4)) {
      case 0:
        tri = {{x, y}, {x + d, y}, {x, y + d}};
        break;
      case 1:
        tri = {{x, y}, {x + d, y}, {x + d, y + d}};
        break;
      case 2:
        tri = {{x, y}, {x + d, y + d}, {x, y + d}};
        break;
      case 3:
        tri = {{x, y}, {x + d, y - d}, {x + 2 * d, y}, {x + d, y + d}};
        break;
      default:
        tri = {{x, y}, {x + d, y}, {x + d, y + d + 3}, {x, y + d + 3}};
        break;
    }
    set.AddPolygon(MakePolygon(tri));
  }
  IntRings rings;
  set.GetRings(true, rings);
  std::vector<Polygon<int>> out;
  for (const IntRing& r : rings) out.emplace_back(r);
  return out;
}

// A star around a random centre: simple, any angle, either orientation.
std::vector<Polygon<int>> RandomStar(std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int cx = pick(10, 50), cy = pick(10, 50), n = pick(3, 9);
  std::vector<Point<int>> points;
  for (int i = 0; i < n; ++i) {
    const double a = (i + std::uniform_real_distribution<double>(0.1, 0.9)(rng)) * 2 * M_PI / n;
    const double r = pick(3, 40);
    points.emplace_back(cx + static_cast<int>(std::lround(r * std::cos(a))),
                        cy + static_cast<int>(std::lround(r * std::sin(a))));
  }
  if (pick(0, 1)) std::reverse(points.begin(), points.end());
  std::vector<Polygon<int>> out;
  out.push_back(MakePolygon(points));
  return out;
}

double AbsArea(const PieceRing& r) {
  return std::fabs(static_cast<double>(test::TwiceSignedArea(r))) / 2;
}

// Our rings and goa's polygons cover the same area, and their XOR is empty.
void ExpectSameRegion(const IntRings& ours, PolygonSet& theirs, const std::string& what) {
  double area_ours = 0, area_theirs = 0;
  std::vector<PieceRing> ours_cw;
  for (const IntRing& r : ours) {
    ASSERT_GE(r.size(), 3u) << what;
    ours_cw.push_back(test::Clockwise(PieceRing(r.begin(), r.end())));
    area_ours += AbsArea(ours_cw.back());
  }
  for (const auto& polygon : theirs)
    for (size_t i = 0; i < polygon.size(); ++i)
      area_theirs += (i == 0 ? 1 : -1) * AbsArea(polygon[i]);
  EXPECT_DOUBLE_EQ(area_ours, area_theirs) << what;
  if (ours.empty() || theirs.empty()) {
    EXPECT_EQ(ours.empty(), theirs.empty()) << what;
    return;
  }
  PolygonPtrSet a, b;
  for (PieceRing& r : ours_cw) a.push_back({&r});
  for (auto& polygon : theirs) {
    auto& p = b.emplace_back();
    for (auto& r : polygon) p.push_back(&r);
  }
  PolygonSet x;
  goa::Boolean(kBooleanXor, a, b, x);
  EXPECT_TRUE(x.empty()) << what << ": xor has " << x.size() << " polygons";
}

template <typename Tag>
void CompareWithGoa(std::vector<Polygon<int>> (*make)(std::mt19937&), uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int cut = 0;
  for (int round = 0; round < 300; ++round) {
    const int x = pick(-5, 60), y = pick(-5, 60);
    Cutter cutter(Box<int>(x, y, x + pick(1, 50), y + pick(1, 50)));
    for (const Polygon<int>& polygon : make(rng)) {
      std::ostringstream what;
      what << "round " << round << " " << polygon << " by " << cutter.region;
      const IntRings ours = cutter.filter.ClipOnePolygon<Tag>(polygon);
      PieceRing ring = test::Clockwise(FullRing(polygon));
      PolygonPtrSet in{{&ring}};
      PolygonSet theirs;
      goa::Intersect(in, cutter.region, theirs);
      ExpectSameRegion(ours, theirs, what.str());
      // ClipAndInsert stores the same area (boxes and cleaned polygons).
      Polygon<int> copy(polygon);
      Shapes shapes;
      cutter.filter.ClipAndInsert<Polygon<int>&>(copy, shapes);
      double stored = 0;
      for (const Box<int>& b : shapes.Raw<Box<int>>())
        stored += double(b.high.x - b.low.x) * (b.high.y - b.low.y);
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) stored += AbsArea(FullRing(p));
      double expected = 0;
      for (const IntRing& r : ours) expected += AbsArea(PieceRing(r.begin(), r.end()));
      EXPECT_DOUBLE_EQ(stored, expected) << what.str();
      if (!ours.empty()) ++cut;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(cut, 100);
}

TEST(RegionClipTest, RandomManhattanPolygonsEqualGoaIntersect) {
  CompareWithGoa<ManhattanType>(RandomManhattan, 11);
}

TEST(RegionClipTest, RandomOctangularPolygonsEqualGoaIntersect) {
  CompareWithGoa<HalfManhattanType>(RandomOctangular, 12);
}

TEST(RegionClipTest, RandomAnyAnglePolygonsEqualGoaIntersect) {
  CompareWithGoa<OrdinaryType>(RandomStar, 13);
}

}  // namespace
}  // namespace zoru2
