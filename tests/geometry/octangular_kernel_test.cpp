// The 45-degree kernel on hand-made cases: vertex encoding, rounding, point
// ring tails, the ring builder and the scan's crossing stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_scan.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/point_ring_tail.h"
#include "octangular_test_util.h"

namespace zoru2 {
namespace {

using test::Pts;
using IntSet = OctangularVertexSet<int>;
using LongSet = OctangularVertexSet<long>;
using Counts = std::array<int32_t, 4>;
using VertexList = std::vector<std::pair<Point<int>, Counts>>;

// Pairs each vertex's point with its four counts and sorts the pairs. Comparing two sets then
// ignores storage order: pairs compare by point first, then by the count array.
VertexList Sorted(const IntSet& s) {
  VertexList v;
  for (const auto& x : s.vertices) {
    v.push_back({x.point, {x.count[0], x.count[1], x.count[2], x.count[3]}});
  }
  std::sort(v.begin(), v.end());
  return v;
}

// One AddPolygon case: the input ring and every vertex, with its four per-direction counts, that
// the set must hold afterwards.
struct AddCase {
  const char* name;
  std::vector<Point<int>> ring;
  VertexList want;
};

class OctangularAddPolygonTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(OctangularAddPolygonTest, CountsPerDirection) {
  const AddCase& c = GetParam();
  // Each ring is also added reversed and must give the same counts, so the encoding does not
  // depend on the ring's orientation. Either way the set is left dirty and unsorted.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "stored clockwise" : "as given");
    std::vector<Point<int>> ring = c.ring;
    if (reversed) std::reverse(ring.begin(), ring.end());
    IntSet s;
    s.AddPolygon(test::OctPolygon(ring));
    VertexList want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Sorted(s), want);
    EXPECT_TRUE(s.dirty);
    EXPECT_FALSE(s.sorted);
  }
}

// Repeated and closing points give exactly the plain triangle's vertices. A two-point ring leaves
// both points with all-zero counts. A point in the middle of a straight run keeps a vertex whose
// counts are all zero.
const AddCase kAddCases[] = {
    {"rising_triangle",
     Pts({{0, 0}, {10, 0}, {10, 10}}),
     {{{0, 0}, {0, 1, -1, 0}}, {{10, 0}, {0, -1, 0, -1}}, {{10, 10}, {0, 0, 1, 1}}}},
    {"falling_triangle",
     Pts({{0, 0}, {10, 0}, {0, 10}}),
     {{{10, 0}, {1, -1, 0, 0}}, {{0, 10}, {-1, 0, 0, -1}}, {{0, 0}, {0, 1, 0, 1}}}},
    {"repeated_and_closing_points",
     Pts({{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 0}}),
     {{{0, 0}, {0, 1, -1, 0}}, {{10, 0}, {0, -1, 0, -1}}, {{10, 10}, {0, 0, 1, 1}}}},
    {"two_point_ring", Pts({{0, 0}, {5, 5}}), {{{0, 0}, {0, 0, 0, 0}}, {{5, 5}, {0, 0, 0, 0}}}},
    {"straight_pass_through",
     Pts({{0, 0}, {5, 0}, {10, 0}, {10, 10}}),
     {{{0, 0}, {0, 1, -1, 0}},
      {{5, 0}, {0, 0, 0, 0}},
      {{10, 0}, {0, -1, 0, -1}},
      {{10, 10}, {0, 0, 1, 1}}}},
};

// Each test is named after its case, so case names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(OctangularKernelTest, OctangularAddPolygonTest,
                         ::testing::ValuesIn(kAddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a polygon by hand in the compressed Manhattan form, storing only the two opposite corners
// (0,0) and (10,10). It checks that AddPolygon expands this to the same four vertices and counts
// as AddBox.
TEST(OctangularKernelTest, CompressedSquareEqualsBox) {
  Polygon<int> square;
  const Point<int> stored[] = {{0, 0}, {10, 10}};
  square.points_ = CopyPoints(stored, 2);
  square.count_ = 2;
  square.flags_ = static_cast<uint8_t>((kManhattan << 2) | kHorizontalFirst);
  IntSet a;
  a.AddPolygon(square);
  IntSet b;
  b.AddBox(Box<int>(0, 0, 10, 10));
  EXPECT_EQ(Sorted(a), Sorted(b));
  // Box vertices come in the order lower-left, upper-right, upper-left,
  // lower-right.
  ASSERT_EQ(b.vertices.size(), 4u);
  EXPECT_EQ(b.vertices[0].point, Point<int>(0, 0));
  EXPECT_EQ(b.vertices[1].point, Point<int>(10, 10));
  EXPECT_EQ(b.vertices[2].point, Point<int>(0, 10));
  EXPECT_EQ(b.vertices[3].point, Point<int>(10, 0));
}

// A ring of one repeated point, an empty polygon and a zero-width box add no vertices. The set
// keeps its clean, sorted flags, so empty input costs no later normalization.
TEST(OctangularKernelTest, DegenerateInputKeepsFlags) {
  IntSet s;
  s.AddPolygon(test::OctPolygon(Pts({{3, 3}, {3, 3}})));
  s.AddPolygon(Polygon<int>());
  const Box<int> flat(0, 0, 0, 5);
  std::vector<const Box<int>*, Allocator<const Box<int>*>> boxes{&flat};
  s.AddBoxes(boxes);
  EXPECT_TRUE(s.vertices.empty());
  EXPECT_FALSE(s.dirty);
  EXPECT_TRUE(s.sorted);
}

// Both coordinates are halved with halves rounded up. For example, 3 gives 2, -3 gives -1, 1 gives
// 1 and -1 gives 0. The last case, 2^33+1, gives 2^32+1 and checks that 64-bit values are halved
// without truncation.
TEST(OctangularKernelTest, HalveRoundedSendsHalvesUp) {
  const struct {
    long x, y, hx, hy;
  } cases[] = {{3, -3, 2, -1},
               {4, -4, 2, -2},
               {-3, 3, -1, 2},
               {1, -1, 1, 0},
               {0, 0, 0, 0},
               {-2, 2, -1, 1},
               {(1L << 33) + 1, -(1L << 33) - 1, (1L << 32) + 1, -(1L << 32)}};
  for (const auto& c : cases) {
    Point<long> p(c.x, c.y);
    HalveRounded(p);
    EXPECT_EQ(p, Point<long>(c.hx, c.hy)) << c.x << "," << c.y;
  }
}

// Widening to long and narrowing back must keep every vertex and both flags, including those of a
// box spanning the full 32-bit x range. The front check shows that FromInt keeps the vertex order.
TEST(OctangularKernelTest, FromIntFromLongRoundTrip) {
  IntSet s = test::SetOf<int>({Pts({{-5, 0}, {10, 0}, {10, 15}}), Pts({{0, 0}, {3, 3}, {0, 6}})});
  s.AddBox(Box<int>(-2147483647 - 1, -7, 2147483647, 9));
  const LongSet wide = LongSet::FromInt(s);
  EXPECT_EQ(wide.vertices.front().point, Point<long>(-5, 0));
  const IntSet back = IntSet::FromLong(wide);
  EXPECT_EQ(Sorted(back), Sorted(s));
  EXPECT_EQ(back.dirty, s.dirty);
  EXPECT_EQ(back.sorted, s.sorted);
}

// --- point ring tails ---------------------------------------------------

using PTail = RingTail<Point<int>>;

// Copies a tail's shared point list front to back.
std::vector<Point<int>> ListOf(const PTail* t) {
  return std::vector<Point<int>>(t->points->begin(), t->points->end());
}

// Adding (5,0) after (0,0),(3,0) extends the horizontal run in place. (5,5) turns, so it is
// appended, giving 3 points. (6,6) and (7,7) lie on a diagonal and are both kept, giving 5. Adding
// at the front of one point prepends.
TEST(OctangularKernelTest, AddPointMergesAxisRuns) {
  PTail::PointList list{{0, 0}, {3, 0}};
  PTail::AddPoint(list, false, {5, 0});
  EXPECT_EQ(std::vector<Point<int>>(list.begin(), list.end()), Pts({{0, 0}, {5, 0}}));
  PTail::AddPoint(list, false, {5, 5});
  EXPECT_EQ(list.size(), 3u);
  // Diagonal runs keep their points; a one-point list always grows.
  PTail::AddPoint(list, false, {6, 6});
  PTail::AddPoint(list, false, {7, 7});
  EXPECT_EQ(list.size(), 5u);
  PTail::PointList one{{1, 1}};
  PTail::AddPoint(one, true, {1, 2});
  EXPECT_EQ(std::vector<Point<int>>(one.begin(), one.end()), Pts({{1, 2}, {1, 1}}));
}

TEST(OctangularKernelTest, TailPairsJoinAndDestroy) {
  // A new pair: first adds at the front, second at the back.
  auto [f, b] = PTail::CreatePairAndJoin({0, 0}, false, nullptr, false);
  EXPECT_TRUE(f->atFront);
  EXPECT_FALSE(b->atFront);
  b->Add({5, 0});
  // Extending a chain creates nothing; a collinear end point moves.
  auto [p, q] = PTail::CreatePairAndJoin({9, 9}, true, b, true);
  EXPECT_EQ(p, b);
  EXPECT_EQ(q, f);
  EXPECT_EQ(ListOf(f), Pts({{9, 9}, {0, 0}, {5, 0}, {9, 9}}));
  // Joining a front end A with a back end B gives B's points, then A's.
  auto [g, h] = PTail::CreatePairAndJoin({7, 7}, false, nullptr, false);
  h->Add({8, 8});
  PTail* far = g->Join(b);  // g front, b back
  EXPECT_EQ(far, f);
  EXPECT_EQ(ListOf(f), Pts({{9, 9}, {0, 0}, {5, 0}, {9, 9}, {7, 7}, {8, 8}}));
  EXPECT_EQ(f->partner, h);
  EXPECT_EQ(h->partner, f);
  PTail::Delete(g);
  PTail::Delete(b);
  // A hole chain carried into a new pair, then everything destroyed once.
  auto [hf, hb] = PTail::CreatePairAndJoin({2, 2}, false, nullptr, false);
  // Passing hf as the chain makes it a hole of the new pair's back end. hb is otherwise unused,
  // hence the void cast.
  auto [nf, nb] = PTail::CreatePairAndJoin({1, 1}, false, hf, false);
  ASSERT_EQ(nb->holes.size(), 1u);
  EXPECT_EQ(nb->holes.front(), hf);
  (void)hb;
  // Each end is destroyed and then deleted separately. The hole's chain is expected to be freed
  // with nb.
  nb->Destroy();
  nf->Destroy();
  PTail::Delete(nb);
  PTail::Delete(nf);
  f->Destroy();
  h->Destroy();
  PTail::Delete(f);
  PTail::Delete(h);
}

// --- ring builder -------------------------------------------------------

IntRings RingsOf(IntSet s) {
  IntRings rings;
  // Works on a copy, so the caller's set is left untouched. The true flag asks for the single-ring
  // form, in which holes are joined to their outer ring.
  s.GetRings(true, rings);
  return rings;
}

OctangularPolygons<long> PolygonsOf(const IntSet& s) {
  // Polygon form, with an outer ring plus one ring per hole, read through the 64-bit set.
  LongSet wide = LongSet::FromInt(s);
  OctangularPolygons<long> polygons;
  wide.GetRings(false, polygons);
  return polygons;
}

// Half the signed area. The expectations below read a clockwise ring as negative.
double Area(const std::vector<Point<long>>& r) { return testing_any_angle::TwiceArea(r) / 2; }
double Area(const IntRing& r) { return testing_any_angle::TwiceArea(r) / 2; }

TEST(OctangularKernelTest, BuilderSquareAndDiamond) {
  IntSet square;
  square.AddBox(Box<int>(0, 0, 2, 2));
  IntRings rings = RingsOf(square);
  ASSERT_EQ(rings.size(), 1u);
  // The square ring starts at its upper-right corner and runs clockwise. The diamond likewise
  // starts at its rightmost vertex, (2,1).
  EXPECT_EQ(std::vector<Point<int>>(rings[0].begin(), rings[0].end()),
            Pts({{2, 2}, {2, 0}, {0, 0}, {0, 2}}));
  rings = RingsOf(test::SetOf<int>({Pts({{0, 1}, {1, 0}, {2, 1}, {1, 2}})}));
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(std::vector<Point<int>>(rings[0].begin(), rings[0].end()),
            Pts({{2, 1}, {1, 0}, {0, 1}, {1, 2}}));
}

struct HoleCase {
  const char* name;
  Box<int> outer;
  std::vector<Box<int>> holes;
};

class OctangularHoleTest : public ::testing::TestWithParam<HoleCase> {};

// Holes in both output forms: one self-touching ring of the right area, or
// one polygon with clockwise outer ring and counter-clockwise holes; both
// cover exactly the region.
TEST_P(OctangularHoleTest, BothForms) {
  const HoleCase& c = GetParam();
  IntSet s;
  s.AddBox(c.outer);
  // Expected area is the outer box minus each hole. This holds only while the holes lie inside the
  // outer box and do not overlap.
  double area = static_cast<double>(c.outer.Width() * c.outer.Height());
  for (const auto& h : c.holes) {
    s.SubtractBox(h);
    area -= static_cast<double>(h.Width() * h.Height());
  }
  const IntRings rings = RingsOf(s);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_DOUBLE_EQ(Area(rings[0]), -area);
  const auto polygons = PolygonsOf(s);
  ASSERT_EQ(polygons.size(), 1u);
  // One polygon whose ring count is one outer ring plus one ring per hole. The outer ring is
  // clockwise (negative) and the holes are counter-clockwise (positive).
  ASSERT_EQ(polygons[0].size(), c.holes.size() + 1);
  EXPECT_LT(Area(polygons[0][0]), 0);
  for (size_t i = 1; i < polygons[0].size(); ++i) EXPECT_GT(Area(polygons[0][i]), 0);
  // Sample points reach one unit past the outer box, so points outside it are checked as well.
  // Both output forms must agree with the set's own coverage at every sample.
  for (const auto& pt : test::Samples(c.outer.low.x - 1, c.outer.high.x + 1)) {
    const int64_t want = test::SetCoverage(s, pt[0], pt[1]) > 0;
    EXPECT_EQ(test::RingsCoverage(rings, pt[0], pt[1]) > 0, want);
    EXPECT_EQ(test::RingsCoverage(polygons[0], pt[0], pt[1]) > 0, want);
  }
}

const HoleCase kHoleCases[] = {
    {"square_hole", {0, 0, 10, 10}, {{3, 3, 6, 6}}},
    {"two_holes_one_x", {0, 0, 20, 20}, {{5, 2, 10, 6}, {3, 10, 10, 14}}},
    {"hole_carried_up", {0, 0, 20, 20}, {{2, 2, 10, 6}, {10, 8, 15, 12}}},
    {"hole_below_hole_carried", {0, 0, 30, 30}, {{2, 2, 10, 6}, {10, 8, 15, 12}, {4, 20, 15, 25}}},
};

INSTANTIATE_TEST_SUITE_P(OctangularKernelTest, OctangularHoleTest, ::testing::ValuesIn(kHoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OctangularKernelTest, RingFormSlitRunsUpFromHoleCorner) {
  IntSet s;
  s.AddBox(Box<int>(0, 0, 10, 10));
  s.SubtractBox(Box<int>(3, 3, 6, 6));
  const IntRings rings = RingsOf(s);
  ASSERT_EQ(rings.size(), 1u);
  const std::vector<Point<int>> r(rings[0].begin(), rings[0].end());
  // The slit's bottom end lies on the hole's right side, so the collinear
  // merge of the chain keeps only its far end there.
  EXPECT_EQ(std::count(r.begin(), r.end(), Point<int>(6, 10)), 2);
  EXPECT_EQ(r.front(), Point<int>(10, 10));
  EXPECT_EQ(r.size(), 10u) << ::testing::PrintToString(r);
}

// --- scan ---------------------------------------------------------------

using MergeScan = OctangularScan<int, Merge>;
using InV = MergeScan::Vertex;

// Builds an input vertex from a point and its four direction counts.
InV V(int x, int y, Counts c) { return InV{{x, y}, {c[0], c[1], c[2], c[3]}}; }

TEST(OctangularKernelTest, HorizontalMeetsRisingEdge) {
  MergeScan scan;
  IntSet::VertexVector out;
  // The edge from (0,4) rises one unit in y per unit in x and meets the line at y=10 at x=6. The
  // later stop at x=20 moves the scan past that crossing so the crossing vertex is written.
  const std::vector<InV> start{V(0, 4, {0, 0, 1, 0}), V(0, 10, {0, 1, 0, 0})};
  ASSERT_TRUE(scan.Run(start, out));
  const std::vector<InV> later{V(20, 0, {0, 0, 0, 0})};
  ASSERT_TRUE(scan.Run(later, out));
  const bool crossing = std::any_of(out.begin(), out.end(),
                                    [](const auto& v) { return v.point == Point<int>(6, 10); });
  EXPECT_TRUE(crossing);
}

struct GapCase {
  // The stop at which the scan first reports failure, or -1 if every stop succeeds.
  int gap;
  int fail_x;  // the first stop whose Run fails; -1: none
};

class OctangularGapTest : public ::testing::TestWithParam<GapCase> {};

// A falling edge gap units above a rising edge at x = 0, then one empty stop
// per unit to the right.
TEST_P(OctangularGapTest, OffGridCrossingFailsAtItsStop) {
  const GapCase c = GetParam();
  MergeScan scan;
  IntSet::VertexVector out;
  int failed = -1;
  // With an odd gap the edges cross at a half-unit x. Run fails at the last whole stop before it:
  // gap 1 fails at 0, 3 at 1 and 5 at 2. The loop stops at the first failure. An even gap gives a
  // grid apex at (gap/2, gap/2).
  for (int x = 0; x <= 6 && failed < 0; ++x) {
    std::vector<InV> batch;
    if (x == 0) {
      batch = {V(0, 0, {0, 0, 1, 0}), V(0, c.gap, {-1, 0, 0, 0})};
    } else {
      batch = {V(x, -100, {0, 0, 0, 0})};
    }
    if (!scan.Run(batch, out)) failed = x;
  }
  EXPECT_EQ(failed, c.fail_x);
  if (c.fail_x < 0) {
    const bool apex = std::any_of(out.begin(), out.end(), [&](const auto& v) {
      return v.point == Point<int>(c.gap / 2, c.gap / 2);
    });
    EXPECT_TRUE(apex);
  }
}

INSTANTIATE_TEST_SUITE_P(OctangularKernelTest, OctangularGapTest,
                         ::testing::Values(GapCase{1, 0}, GapCase{2, -1}, GapCase{3, 1},
                                           GapCase{4, -1}, GapCase{5, 2}),
                         [](const auto& info) { return "gap" + std::to_string(info.param.gap); });

// The 32-bit scan records no crossing beyond the 32-bit range: the pair
// counts as not crossing.
TEST(OctangularKernelTest, CrossingBeyondRangeIsIgnored) {
  // The edges would cross at x0+6, past the 32-bit maximum. Every output vertex therefore stays at
  // x0.
  const int x0 = 2147483647 - 5;
  MergeScan scan;
  IntSet::VertexVector out;
  ASSERT_TRUE(scan.Run(std::vector<InV>{V(x0, 0, {0, 0, 1, 0}), V(x0, 10, {0, 1, 0, 0})}, out));
  ASSERT_TRUE(scan.Run(std::vector<InV>{V(2147483647, -100, {0, 0, 0, 0})}, out));
  for (const auto& v : out) EXPECT_EQ(v.point.x, x0);
}

TEST(OctangularKernelTest, EmptyBatchDoesNothing) {
  MergeScan scan;
  IntSet::VertexVector out;
  EXPECT_TRUE(scan.Run(std::vector<InV>{}, out));
  EXPECT_TRUE(out.empty());
}

TEST(OctangularKernelTest, MergeNormalFormCases) {
  // A box twice is the box once; a negative box alone is nothing.
  IntSet twice;
  twice.AddBox(Box<int>(0, 0, 1, 1));
  twice.AddBox(Box<int>(0, 0, 1, 1));
  // Normalize merges the duplicate box into one. The reference set is only sorted, so the two
  // differ only through the merge.
  twice.Normalize();
  IntSet once;
  once.AddBox(Box<int>(0, 0, 1, 1));
  once.Sort();
  EXPECT_EQ(Sorted(twice), Sorted(once));
  IntSet negative;
  negative.SubtractBox(Box<int>(0, 0, 4, 4));
  // A set with only negative coverage normalizes to no vertices.
  negative.Normalize();
  EXPECT_TRUE(negative.vertices.empty());
  // Two boxes sharing an edge merge into one outline.
  IntSet pair;
  pair.AddBox(Box<int>(0, 0, 2, 2));
  pair.AddBox(Box<int>(2, 0, 4, 2));
  pair.Normalize();
  IntSet joined;
  joined.AddBox(Box<int>(0, 0, 4, 2));
  joined.Sort();
  EXPECT_EQ(Sorted(pair), Sorted(joined));
}

}  // namespace
}  // namespace zoru2
