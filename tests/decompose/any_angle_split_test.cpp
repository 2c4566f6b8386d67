// Ear clipping and triangle merging: the listed small cases exactly, the
// accelerated ear search against the plain quadratic scan, and on random
// rings that the merged pieces stay below the limit and tile the polygon.

#include "geometry/decompose/any_angle_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/decompose/earcut.h"
#include "geometry/decompose/split_polygon.h"
#include "model/edge.h"
#include "model/polygon.h"
#include "tests/decompose/decompose_test_util.h"

namespace zoru2 {
namespace {

using test::Ring;

std::vector<Ring> TriangleRings(const TriangleVector& triangles) {
  std::vector<Ring> out;
  for (const Triangle& t : triangles) out.push_back(Ring(t.begin(), t.end()));
  return out;
}

TEST(Edge, EqualityIsDirectedAndHashMatchesTheCombination) {
  const Edge<int> e({1, 2}, {3, 4});
  EXPECT_EQ(e, Edge<int>({1, 2}, {3, 4}));
  EXPECT_NE(e, Edge<int>({3, 4}, {1, 2}));
  EXPECT_EQ(Edge<int>({3, 4}, {1, 2}).Normalized(), e);
  const uint64_t h1 = std::hash<Point<int>>()(e.first);
  const uint64_t h2 = std::hash<Point<int>>()(e.second);
  uint64_t h = h1 + 0x9e3779b9ull;
  h ^= h2 + 0x9e3779b9ull + (h << 6) + (h >> 2);
  EXPECT_EQ(std::hash<Edge<int>>()(e), h);
  EXPECT_NE(std::hash<Edge<int>>()(e), std::hash<Edge<int>>()(Edge<int>(e.second, e.first)));
}

TEST(TriangulateEarcut, SmallCases) {
  const Ring tri = {{0, 0}, {0, 10}, {10, 0}};
  const TriangleVector one = TriangulateEarcut(tri.data(), 3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Ring(one[0].begin(), one[0].end()), tri);
  EXPECT_TRUE(TriangulateEarcut(tri.data(), 2).empty());
  EXPECT_TRUE(TriangulateEarcut(tri.data(), 0).empty());

  // A clockwise square: both (0,0)-(0,10) corners are equally sharp, the
  // lower index (vertex 0) is clipped first.
  const Ring square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const TriangleVector two = TriangulateEarcut(square.data(), 4);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (Triangle{Point<int>{10, 0}, {0, 0}, {0, 10}}));
  // The last triangle starts from the first vertex left, in index order.
  EXPECT_EQ(two[1], (Triangle{Point<int>{10, 0}, {0, 10}, {10, 10}}));

  // The sharpest ear wins: vertex 2 of this kite is the sharpest corner.
  const Ring kite = {{0, 0}, {-3, 5}, {0, 40}, {3, 5}};
  const TriangleVector k = TriangulateEarcut(kite.data(), 4);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0][1], (Point<int>{0, 40}));
}

// Links the vertices of ring into a circle and runs Update on each.
std::vector<PartitionVertex, Allocator<PartitionVertex>> Updated(const Ring& ring) {
  std::vector<PartitionVertex, Allocator<PartitionVertex>> v(ring.size());
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    v[i].point = ring[i];
    v[i].next = &v[(i + 1) % n];
    v[i].prev = &v[(n + i - 1) % n];
  }
  for (auto& x : v) x.Update(v);
  return v;
}

TEST(PartitionVertex, CollinearVertexIsNoEar) {
  // Clockwise; vertex 1 lies on the line between its neighbours.
  const auto v = Updated({{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}});
  EXPECT_FALSE(v[1].convex);
  EXPECT_FALSE(v[1].ear);
  EXPECT_TRUE(v[2].convex);
  EXPECT_TRUE(v[2].ear);
  EXPECT_DOUBLE_EQ(v[2].angle, 0.0);  // a right angle
}

TEST(PartitionVertex, VertexOnTheEarEdgeBlocksIt) {
  // Clockwise: the ear at vertex 1 would be (0,0), (0,10), (10,10); vertex
  // 3 sits at (5,5), on that triangle's long edge.
  const auto v = Updated({{0, 0}, {0, 10}, {10, 10}, {5, 5}, {10, 0}});
  EXPECT_TRUE(v[1].convex);
  EXPECT_FALSE(v[1].ear);
}

TEST(TriangulateEarcut, AcceleratedMatchesThePlainScan) {
  std::mt19937 rng(103);
  std::vector<Ring> rings;
  for (int i = 0; i < 30; ++i) rings.push_back(test::Star(rng, 20 + 13 * i, 100, 1000));
  for (int i = 0; i < 10; ++i) rings.push_back(test::AnyAngleHistogram(rng, 30 + 20 * i));
  for (int i = 0; i < 10; ++i) rings.push_back(test::ManhattanHistogram(rng, 20 + 10 * i, 50));
  for (int i = 0; i < 5; ++i) rings.push_back(test::OctangularProfile(rng, 50 + 30 * i));
  // Regular polygons: every corner equally sharp, so the 1e-9 tie rule
  // decides every step.
  for (int n : {8, 64, 360}) {
    Ring r;
    for (int i = 0; i < n; ++i) {
      r.emplace_back(static_cast<int>(std::lround(1e5 * std::cos(-2 * M_PI * i / n))),
                     static_cast<int>(std::lround(1e5 * std::sin(-2 * M_PI * i / n))));
    }
    rings.push_back(r);
  }
  for (size_t i = 0; i < rings.size(); ++i) {
    Ring r = rings[i];
    if (test::Area2(r) > 0) std::reverse(r.begin(), r.end());
    const TriangleVector fast = TriangulateEarcut(r.data(), r.size());
    const TriangleVector plain = detail::TriangulateEarcutPlain(r.data(), r.size());
    EXPECT_EQ(fast, plain) << "ring " << i;
    ASSERT_EQ(fast.size(), r.size() - 2) << "ring " << i;
    EXPECT_TRUE(test::CoversExactly({r}, TriangleRings(fast))) << "ring " << i;
  }
}

TEST(SplitAnyAnglePolygon, QuadrilateralMergesBelowTheLimit) {
  const Ring quad = {{0, 0}, {-2, 10}, {10, 12}, {11, -1}};
  const Polygon<int> p(quad);
  std::vector<Polygon<int>> five;
  SplitAnyAnglePolygon(p, five, 5);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0].VertexCount(), 4u);
  std::vector<Polygon<int>> four;
  SplitAnyAnglePolygon(p, four, 4);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[0].VertexCount(), 3u);
  EXPECT_EQ(four[1].VertexCount(), 3u);
}

TEST(SplitAnyAnglePolygon, PiecesAreClockwiseAscendingAndAppended) {
  std::mt19937 rng(7);
  Ring star = test::Star(rng, 200, 300, 1000);
  ASSERT_GT(test::Area2(star), 0);  // counter-clockwise input
  const Polygon<int> p(star);
  const Polygon<int> marker(Ring{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  std::vector<Polygon<int>> out = {marker};
  SplitAnyAnglePolygon(p, out, 10);
  ASSERT_GT(out.size(), 2u);
  EXPECT_EQ(out[0], marker);
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_LT(test::Area2(test::Vertices(out[i])), 0) << i;
    EXPECT_LT(out[i].VertexCount(), 10u) << i;
    if (i > 1) {
      EXPECT_LE(out[i - 1].VertexCount(), out[i].VertexCount()) << i;
    }
  }
  out.erase(out.begin());
  EXPECT_TRUE(test::CoversExactly({star}, test::PieceRings(out)));
}

TEST(SplitAnyAnglePolygon, RandomRingsWithinLimitAndExact) {
  std::mt19937 rng(117);
  for (int i = 0; i < 6; ++i) {
    const Ring ring = i % 2 ? test::Star(rng, 500 + 400 * i, 2000, 9000)
                            : test::AnyAngleHistogram(rng, 500 + 400 * i);
    const Polygon<int> p(ring);
    ASSERT_EQ(p.ManhattanClass(), 3);
    for (int limit : {4, 8, 100, 8000}) {
      std::vector<Polygon<int>> out;
      SplitPolygon(p, out, limit);
      for (const Polygon<int>& piece : out) {
        EXPECT_LE(piece.VertexCount(), static_cast<uint64_t>(limit)) << i << " " << limit;
      }
      std::string why;
      EXPECT_TRUE(test::CoversExactly({ring}, test::PieceRings(out), &why))
          << i << " " << limit << ": " << why;
    }
  }
}

TEST(SplitAnyAnglePolygon, KeyholedRingIsExact) {
  // An any-angle outer ring with a hole joined through a slit that the ring
  // runs down and back up.
  const Ring keyhole = {{0, 0},     {3, 1000},  {1000, 1003}, {1001, 0},  {500, 0},   {500, 300},
                        {700, 310}, {690, 700}, {300, 690},   {310, 300}, {500, 300}, {500, 0}};
  const Polygon<int> p(keyhole);
  ASSERT_EQ(p.ManhattanClass(), 3);
  for (int limit : {4, 6, 9}) {
    std::vector<Polygon<int>> out;
    SplitAnyAnglePolygon(p, out, limit);
    for (const Polygon<int>& piece : out) EXPECT_LT(piece.VertexCount(), size_t(limit));
    std::string why;
    EXPECT_TRUE(test::CoversExactly({keyhole}, test::PieceRings(out), &why)) << limit << why;
  }
}

// Rings that pass a point twice, as klayout's merge writes parts that touch
// at a corner: split at every limit, the pieces tile the ring exactly (ear
// clipping keeps every triangle inside one part at the pinch).
struct PinchedRingCase {
  const char* name;
  std::vector<int> xy;
};

class PinchedRing : public ::testing::TestWithParam<PinchedRingCase> {};

TEST_P(PinchedRing, PiecesTileTheRingAtEveryLimit) {
  Ring ring;
  for (size_t i = 0; i + 1 < GetParam().xy.size(); i += 2) {
    ring.emplace_back(GetParam().xy[i], GetParam().xy[i + 1]);
  }
  const Polygon<int> p(ring);
  ASSERT_EQ(p.ManhattanClass(), 3);
  for (int limit = 6; limit <= 16; ++limit) {
    std::vector<Polygon<int>> out;
    SplitPolygon(p, out, limit);
    for (const Polygon<int>& piece : out) EXPECT_LE(piece.VertexCount(), size_t(limit)) << limit;
    std::string why;
    EXPECT_TRUE(test::CoversExactly({ring}, test::PieceRings(out), &why)) << limit << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PinchedRing,
    ::testing::Values(
        // Passes (1740, 2231) twice: two parts touching at a corner.
        PinchedRingCase{"two_parts_at_a_corner",
                        {1748, 2189, 1726, 2198, 1740, 2231, 1737, 2230, 1732, 2248, 1749,
                         2253, 1746, 2261, 1731, 2267, 1741, 2291, 1760, 2284, 1761, 2284,
                         1774, 2247, 1757, 2241, 1759, 2236, 1740, 2231, 1762, 2222}},
        // Passes (475, 2173) twice.
        PinchedRingCase{
            "parts_at_a_corner_with_a_long_arm",
            {496, 2114, 486, 2149, 483, 2145, 464, 2158, 475, 2173, 462, 2172, 461, 2153,
             424, 2156, 427, 2205, 462, 2202, 464, 2202, 487, 2205, 491, 2175, 475, 2173,
             492, 2161, 506, 2165, 514, 2136, 517, 2128, 516, 2127, 518, 2120}}),
    [](const ::testing::TestParamInfo<PinchedRingCase>& info) { return info.param.name; });

// A fan of random points seen from x within the directions [a0, a1]
// (radians), at distances in [r0, r1], clockwise, x first: a simple ring
// that meets others of disjoint directions only at x.
Ring Fan(std::mt19937& rng, const Point<int>& x, double a0, double a1, double r0, double r1,
         int points) {
  std::uniform_real_distribution<double> radius(r0, r1);
  Ring fan{x};
  for (int i = 0; i < points; ++i) {
    const double a = a1 - (a1 - a0) * i / (points - 1);
    const double r = radius(rng);
    const Point<int> q(x.x + static_cast<int>(std::lround(r * std::cos(a))),
                       x.y + static_cast<int>(std::lround(r * std::sin(a))));
    if (fan.back() != q) fan.push_back(q);
  }
  return fan;
}

Ring Reversed(Ring r) {
  std::reverse(r.begin() + 1, r.end());
  return r;
}

// Random any-angle rings pinched at one point: two to four parts touching
// there, or a part with a hole touching it from inside (the hole runs the
// other way, as a keyhole of no width). Split at the limits 6 to 32, the
// pieces stay within the limit and tile the ring exactly.
TEST(SplitAnyAnglePolygon, RandomPinchedRingsTileExactly) {
  std::mt19937 rng(58);
  std::uniform_int_distribution<int> parts_of(2, 4), points_of(4, 14);
  const Point<int> x(1000, -700);
  for (int round = 0; round < 24; ++round) {
    Ring ring;
    const bool hole = round % 3 == 2;
    if (hole) {
      // Outer fan over 160 degrees at distances 600-1000 with steps of at
      // most 20 degrees, so its edges stay beyond 560 from x; the hole fan
      // inside it, nearer than 500.
      const double a0 = round * 0.7;
      ring = Fan(rng, x, a0, a0 + 2.8, 600, 1000, 10);
      const Ring inner = Reversed(Fan(rng, x, a0 + 0.6, a0 + 2.0, 150, 480, points_of(rng)));
      ring.insert(ring.end(), inner.begin(), inner.end());
    } else {
      const int parts = parts_of(rng);
      const double sector = 2 * M_PI / parts;
      for (int k = 0; k < parts; ++k) {
        const double a0 = round * 0.3 + k * sector + 0.15;
        const Ring fan = Fan(rng, x, a0, a0 + sector - 0.3, 200, 1500, points_of(rng));
        ring.insert(ring.end(), fan.begin(), fan.end());
      }
    }
    if (test::Area2(ring) > 0) std::reverse(ring.begin(), ring.end());
    const Polygon<int> p(ring);
    if (p.ManhattanClass() != 3) continue;
    for (int limit = 6; limit <= 32; ++limit) {
      std::vector<Polygon<int>> out;
      SplitPolygon(p, out, limit);
      for (const Polygon<int>& piece : out) {
        EXPECT_LE(piece.VertexCount(), size_t(limit)) << round << " limit " << limit;
      }
      std::string why;
      EXPECT_TRUE(test::CoversExactly({ring}, test::PieceRings(out), &why))
          << round << " limit " << limit << ": " << why;
    }
  }
}

TEST(SplitAnyAnglePolygon, RingEarClippingCannotFinishIsCut) {
  // A self-crossing ring: ear clipping runs out of ears in its reversed
  // lobe. The ring is cut instead; the pieces cover what the ring winds
  // around, either way (as a reader of the written file sees it).
  const Ring crossing = {{0, 80}, {50, 100}, {70, 70}, {90, 10}, {100, 10}, {80, 60}};
  ASSERT_LT(test::Area2(crossing), 0);
  EXPECT_TRUE(TriangulateEarcut(crossing.data(), crossing.size()).empty());
  const Polygon<int> p(crossing);
  ASSERT_EQ(p.ManhattanClass(), 3);
  std::vector<Polygon<int>> out;
  SplitAnyAnglePolygon(p, out, 5);
  ASSERT_FALSE(out.empty());
  for (const Polygon<int>& piece : out) EXPECT_LT(piece.VertexCount(), 5u);
  // Both lobes (the ring, and the ring reversed), XOR the pieces.
  AnyAngleSegmentData<int> data;
  ASSERT_EQ(test::LobesXorPieces(crossing, out, data), 2u);
  // Cuts of any-angle edges round their crossings to the grid: what is left
  // is no wider than a unit.
  AnyAngleRings<int> rest;
  data.GetRings(rest);
  for (const auto& r : rest) {
    EXPECT_LE(test::Abs(test::Area2(Ring(r.begin(), r.end()))), 2 * 100) << "sliver too large";
  }
}

// Twice the area of the rings the kernel gives for a set (holes bridged in).
__int128 KernelArea2(AnyAngleSegmentData<int>& data, std::vector<Ring>* rings_out = nullptr) {
  AnyAngleRings<int> rings;
  data.GetRings(rings);
  __int128 a = 0;
  for (const auto& r : rings) {
    const Ring ring(r.begin(), r.end());
    a += test::Area2(ring);
    if (rings_out != nullptr) rings_out->push_back(ring);
  }
  return test::Abs(a);
}

// A large any-angle outline (a saw along its bottom) with 200 triangular
// holes joined to its top by slits, with and without a bow-tie at one end:
// the ring touches itself at every slit (and crosses itself at the bow-tie),
// so at a large limit its region is cut into vertical strips before the
// ordinary cuts, without ear clipping. Every piece is within the limit; the
// pieces do not overlap, and they cover what the ring winds around up to
// slivers of the grid rounding along the cuts (no hole filled, nothing
// lost).
void ExpectLargeKeyholedOutlineCutInStrips(bool bow_tie) {
  SCOPED_TRACE(bow_tie ? "with a bow-tie" : "touching only");
  Ring ring;
  const int teeth = 1500;
  for (int i = 0; i < teeth; ++i) {
    ring.push_back({20 * i, 0});
    ring.push_back({20 * i + 13, -7 - i % 3});
  }
  ring.push_back({20 * teeth, 0});
  ring.push_back({20 * teeth, 1000});
  for (int k = 199; k >= 0; --k) {
    const int x = 100 + 150 * k;
    for (const Point<int>& p : {Point<int>(x, 1000), Point<int>(x, 600), Point<int>(x + 7, 540),
                                Point<int>(x - 4, 530), Point<int>(x, 600), Point<int>(x, 1000)}) {
      ring.push_back(p);
    }
  }
  // A bow-tie at the left end: the ring crosses itself at (-50, 500).
  if (bow_tie) {
    for (const Point<int>& p : {Point<int>(0, 1000), Point<int>(-100, 0), Point<int>(-100, 1000)}) {
      ring.push_back(p);
    }
  } else {
    ring.push_back({0, 1000});
  }
  const Polygon<int> polygon(ring);
  ASSERT_EQ(polygon.ManhattanClass(), 3);
  const int limit = 1001;
  std::vector<Polygon<int>> out;
  SplitPolygon(polygon, out, limit);
  ASSERT_FALSE(out.empty());
  __int128 pieces_area2 = 0;
  AnyAngleSegmentData<int> pieces;
  for (const Polygon<int>& piece : out) {
    EXPECT_LT(piece.VertexCount(), static_cast<uint64_t>(limit));
    const Ring r = test::Vertices(piece);
    pieces_area2 += test::Abs(test::Area2(r));
    pieces.AddRing(r.data(), r.size());
  }
  AnyAngleSegmentData<int> region;
  region.AddRing(ring.data(), ring.size());
  const __int128 region_area2 = KernelArea2(region);
  // The 200 holes are holes: twice the area of the frame less theirs, up to
  // the rounding of the cut lines.
  AnyAngleSegmentData<int> union_of_pieces = pieces;
  EXPECT_EQ(KernelArea2(union_of_pieces), pieces_area2) << "pieces overlap";
  EXPECT_LE(test::Abs(pieces_area2 - region_area2), 40 * 1010);
  // What the pieces and the region do not share: slivers only, no wider
  // than a unit (a lost or filled hole has twice its area of 730).
  AnyAngleSegmentData<int> xor_set;
  xor_set.AddRing(ring.data(), ring.size());
  const size_t first = xor_set.chains.size();
  for (const Polygon<int>& piece : out) {
    const Ring r = test::Vertices(piece);
    xor_set.AddRing(r.data(), r.size());
  }
  for (size_t i = first; i < xor_set.chains.size(); ++i) xor_set.chains[i].operand = 1;
  xor_set.Process(kBooleanXor);
  std::vector<Ring> rest;
  KernelArea2(xor_set, &rest);
  for (const Ring& r : rest) {
    int lo_x = r[0].x, hi_x = r[0].x, lo_y = r[0].y, hi_y = r[0].y;
    for (const Point<int>& p : r) {
      lo_x = std::min(lo_x, p.x);
      hi_x = std::max(hi_x, p.x);
      lo_y = std::min(lo_y, p.y);
      hi_y = std::max(hi_y, p.y);
    }
    EXPECT_LE(test::Abs(test::Area2(r)), 2 * std::max(hi_x - lo_x, hi_y - lo_y))
        << "not a sliver at " << lo_x << "," << lo_y;
  }
}

TEST(SplitAnyAnglePolygon, LargeKeyholedOutlineIsCutInStrips) {
  for (bool bow_tie : {true, false}) ExpectLargeKeyholedOutlineCutInStrips(bow_tie);
}

// A spiky star: n points alternating between radii 10^4 and 10^5.
Ring SpikyStar(int n) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = i % 2 ? 1e4 : 1e5;
    ring.push_back({static_cast<int>(std::lround(r * std::cos(a))),
                    static_cast<int>(std::lround(r * std::sin(a)))});
  }
  return ring;
}

// Merging stalled on spikes (each pass merging a piece with one neighbour,
// a refused merge never tried again): a star of 2000 points came out in
// hundreds of pieces whatever the limit. Merged along the tree of shared
// edges, n triangles give about n / limit pieces.
TEST(TriangleMerger, SpikyRingsMergeToAboutNOverTheLimit) {
  std::mt19937 rng(3);
  const struct {
    const char* name;
    Ring ring;
  } cases[] = {{"spiky star", SpikyStar(2000)}, {"random star", test::Star(rng, 1500, 100, 9000)}};
  for (const auto& c : cases) {
    for (int limit : {10, 100, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      const Polygon<int> p(c.ring);
      std::vector<Polygon<int>> out;
      SplitAnyAnglePolygon(p, out, limit);
      for (const Polygon<int>& piece : out) EXPECT_LT(piece.VertexCount(), size_t(limit));
      // Every part cut off the tree holds at least half the limit's worth
      // of triangles (a triangle has at most three neighbours).
      const size_t triangles = c.ring.size() - 2;
      EXPECT_LE(out.size(), 2 * triangles / (limit - 3) + 2);
      std::string why;
      EXPECT_TRUE(test::CoversExactly({c.ring}, test::PieceRings(out), &why)) << why;
    }
  }
}

TEST(TriangleMerger, EdgeCountsAndOnePassPerSet) {
  // Two triangles sharing the diagonal: one pass merges them into a
  // 4-vertex piece with 4 edges, and the next pass merges nothing.
  const TriangleVector t = {Triangle{Point<int>{0, 0}, {0, 10}, {10, 10}},
                            Triangle{Point<int>{10, 10}, {10, 0}, {0, 0}}};
  TriangleMerger m(100);
  m.AddTriangles(t);
  for (const TriangleMergeSet& s : m.Live()) EXPECT_EQ(s.edge_count, 3);
  EXPECT_TRUE(m.ExcuteMerge());
  ASSERT_EQ(m.Live().size(), 1u);
  EXPECT_EQ(m.Live().front().edge_count, 4);
  EXPECT_EQ(m.Live().front().vertices.size(), 4u);
  EXPECT_FALSE(m.ExcuteMerge());
}

}  // namespace
}  // namespace zoru2
