// Oracles for the whole any-angle pipeline: random booleans against a
// raster of winding numbers, the banded snap search against all pairs, the
// split invariant, the two coordinate widths and the two ring outputs
// against each other, threads against one thread, and hostile input.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "any_angle_oracle.h"
#include "geometry/kernels/any_angle_predicates.h"
#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/compressed_ring_iterator.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "tests/support/simple_ring.h"

namespace zoru2 {
namespace {

using testing_any_angle::Coverage;
using testing_any_angle::Inside;
using testing_any_angle::NearAnyEdge;
using testing_any_angle::RandomRing;
using testing_any_angle::Ring;
using testing_any_angle::Winding;

template <typename T>
AnyAngleSegmentData<T> ChainsOf(const std::vector<Ring>& rings) {
  AnyAngleSegmentData<T> data;
  for (const Ring& ring : rings) {
    std::vector<Point<T>> points;
    for (const auto& p : ring) points.push_back(Point<T>(static_cast<T>(p.x), static_cast<T>(p.y)));
    data.AddRing(points.data(), points.size());
  }
  return data;
}

template <typename T>
std::vector<Ring> BooleanRings(const std::vector<Ring>& a, const std::vector<Ring>& b,
                               BooleanType type) {
  AnyAngleSegmentData<T> da = ChainsOf<T>(a);
  AnyAngleSegmentData<T> db = ChainsOf<T>(b);
  da.Boolean(da, db, type);
  AnyAngleRings<T> rings;
  da.GetRings(rings);
  std::vector<Ring> out;
  for (const auto& ring : rings) {
    Ring r;
    for (const auto& p : ring) r.push_back(Point<long>(p.x, p.y));
    out.push_back(r);
  }
  return out;
}

template <typename T>
AnyAnglePolygons BooleanPolygons(const std::vector<Ring>& a, const std::vector<Ring>& b,
                                 BooleanType type) {
  AnyAngleSegmentData<T> da = ChainsOf<T>(a);
  AnyAngleSegmentData<T> db = ChainsOf<T>(b);
  da.Boolean(da, db, type);
  AnyAnglePolygons polygons;
  AnyAngleRingBuilder<T> builder;
  builder.BuildRings(da, polygons);
  return polygons;
}

struct Operands {
  std::vector<Ring> a, b;
};

Operands RandomOperands(unsigned seed, long size, int rings_each) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> vertices(3, 6);
  Operands ops;
  for (int i = 0; i < rings_each; ++i) ops.a.push_back(RandomRing(rng, vertices(rng), 0, size));
  for (int i = 0; i < rings_each; ++i) ops.b.push_back(RandomRing(rng, vertices(rng), 0, size));
  return ops;
}

template <typename T>
class AnyAngleBooleanWidths : public ::testing::Test {};
using Widths = ::testing::Types<int, long>;
TYPED_TEST_SUITE(AnyAngleBooleanWidths, Widths);

// Compares the result's coverage with the operands' at sample points off
// the grid, skipping those within one unit of an input edge: snap rounding
// moves edges by less than that.
void ExpectMatchesRaster(const Operands& ops, BooleanType type, const std::vector<Ring>& rings,
                         const AnyAnglePolygons& polygons, long size, const std::string& label) {
  int checked = 0;
  for (long i = -1; i <= size; ++i) {
    for (long j = -1; j <= size; ++j) {
      const double x = static_cast<double>(i) + 0.31, y = static_cast<double>(j) + 0.73;
      if (NearAnyEdge(ops.a, x, y, 1.0) || NearAnyEdge(ops.b, x, y, 1.0)) continue;
      const bool expected = Inside(type, Coverage(ops.a, x, y), Coverage(ops.b, x, y));
      int winding = 0;
      for (const Ring& ring : rings) winding += Winding(ring, x, y);
      int polygon_winding = 0;
      for (const auto& polygon : polygons) {
        for (const auto& ring : polygon) polygon_winding += Winding(ring, x, y);
      }
      ASSERT_EQ(winding == -1, expected)
          << label << " at " << x << "," << y << " winding " << winding;
      ASSERT_TRUE(winding == 0 || winding == -1) << label;
      ASSERT_EQ(polygon_winding, winding) << label << " at " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << label;
}

TEST(AnyAngleBoolean, RandomBooleansMatchRasterOracle) {
  constexpr long kSize = 40;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const Operands ops = RandomOperands(seed, kSize, 2 + static_cast<int>(seed % 3));
    for (uint8_t t = 0; t < 4; ++t) {
      const auto type = static_cast<BooleanType>(t);
      const std::string label = "seed " + std::to_string(seed) + " type " + std::to_string(t);
      const std::vector<Ring> rings = BooleanRings<int>(ops.a, ops.b, type);
      const AnyAnglePolygons polygons = BooleanPolygons<int>(ops.a, ops.b, type);
      ExpectMatchesRaster(ops, type, rings, polygons, kSize, label);
      if (::testing::Test::HasFatalFailure()) return;
      // The 64-bit instance is the same engine: identical rings.
      EXPECT_EQ(BooleanRings<long>(ops.a, ops.b, type), rings) << label;
      EXPECT_EQ(BooleanPolygons<long>(ops.a, ops.b, type), polygons) << label;
    }
  }
}

// A large 64-bit set near the origin is processed by the 32-bit instance;
// moved far beyond 32 bits it is processed in 64 bits. Both must give the
// same rings (moved), and the same as the 32-bit instance itself: rounding
// to the grid does not depend on where the set lies.
TEST(AnyAngleBoolean, LargeSetsGiveTheSameRingsInEitherWidth) {
  constexpr long kFar = long{1} << 40;
  const auto moved = [](std::vector<Ring> rings, long d) {
    for (Ring& ring : rings) {
      for (auto& p : ring) p = Point<long>(p.x + d, p.y + d);
    }
    return rings;
  };
  for (unsigned seed : {3u, 8u}) {
    // Small rings scattered over a square, crossing their neighbours.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> base(0, 20000);
    const auto scattered = [&](int count, int vertices) {
      std::vector<Ring> rings;
      for (int i = 0; i < count; ++i) {
        const long x = base(rng), y = base(rng);
        Ring ring = RandomRing(rng, vertices, 0, 300);
        for (auto& p : ring) p = Point<long>(p.x + x, p.y + y);
        rings.push_back(ring);
      }
      return rings;
    };
    Operands ops;
    ops.a = scattered(1500, 3);
    ops.b = scattered(600, 5);
    for (const BooleanType type : {kBooleanUnion, kBooleanXor}) {
      const std::string label = "seed " + std::to_string(seed) + " type " + std::to_string(type);
      const std::vector<Ring> near = BooleanRings<long>(ops.a, ops.b, type);
      ASSERT_FALSE(near.empty()) << label;
      EXPECT_EQ(near, BooleanRings<int>(ops.a, ops.b, type)) << label;
      EXPECT_EQ(moved(BooleanRings<long>(moved(ops.a, kFar), moved(ops.b, kFar), type), -kFar),
                near)
          << label;
    }
  }
}

TEST(AnyAngleBoolean, ManhattanAndDiagonalInputKeepExactRegions) {
  // Axis-parallel and 45-degree rings never need rounding: the union's
  // area is exact.
  const std::vector<Ring> a = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                               {{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
  const std::vector<Ring> b = {{{0, 0}, {10, 10}, {0, 20}}};
  double area = 0;
  for (const Ring& ring : BooleanRings<int>(a, {}, kBooleanUnion)) {
    area += testing_any_angle::TwiceArea(ring);
  }
  EXPECT_EQ(area, -2.0 * 175);
  area = 0;
  for (const Ring& ring : BooleanRings<int>(a, b, kBooleanIntersection)) {
    area += testing_any_angle::TwiceArea(ring);
  }
  // b lies above y = x and below y = 20 - x: in a's first square the
  // triangle (0,0), (10,10), (0,10), 50; above it, a's second square adds
  // the triangle (5,10), (10,10), (5,15), 12.5.
  EXPECT_EQ(area, -2.0 * 62.5);
}

// Rectilinear input never needs rounding: every cell of the result equals
// the Manhattan kernel's, exactly.
TEST(AnyAngleBoolean, ManhattanInputGivesTheManhattanKernelsRegion) {
  constexpr int kSize = 30;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, kSize);
    std::vector<Box<int>> boxes_a, boxes_b;
    for (int i = 0; i < 8; ++i) {
      for (auto* boxes : {&boxes_a, &boxes_b}) {
        const int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
        if (x0 != x1 && y0 != y1)
          boxes->push_back(Box<int>(Point<int>(x0, y0), Point<int>(x1, y1)));
      }
    }
    for (uint8_t t = 0; t < 4; ++t) {
      const auto type = static_cast<BooleanType>(t);
      ManhattanCornerSet ma, mb;
      AnyAngleSegmentData<int> aa, ab;
      for (const Box<int>& box : boxes_a) {
        ma.AddBox(box);
        aa.AddBox(box);
      }
      for (const Box<int>& box : boxes_b) {
        mb.AddBox(box);
        ab.AddBox(box);
      }
      IntRings manhattan;
      ManhattanBooleanToRings(type, ma, mb, manhattan);
      std::vector<Ring> expanded;
      for (const auto& ring : manhattan) {
        const auto n = static_cast<uint32_t>(ring.size());
        Ring r;
        for (auto it = CompressedRingBegin<1>(ring.data(), n);
             it != CompressedRingEnd<1>(ring.data(), n); ++it) {
          r.push_back(Point<long>((*it).x, (*it).y));
        }
        expanded.push_back(r);
      }
      aa.Boolean(aa, ab, type);
      AnyAngleRings<int> rings;
      aa.GetRings(rings);
      for (int x = -1; x <= kSize; ++x) {
        for (int y = -1; y <= kSize; ++y) {
          int wm = 0, wa = 0;
          for (const Ring& r : expanded) wm += Winding(r, x + 0.5, y + 0.5);
          for (const auto& r : rings) wa += Winding(r, x + 0.5, y + 0.5);
          ASSERT_EQ(wa != 0, wm != 0)
              << "seed " << seed << " type " << int{t} << " cell " << x << "," << y;
        }
      }
    }
  }
}

// The snap search over all pairs, without bands.
template <typename T>
typename AnyAngleSegmentData<T>::SnapTable BruteForceSnap(const AnyAngleSegmentData<T>& data) {
  using Data = AnyAngleSegmentData<T>;
  typename Data::SnapTable table;
  typename Data::SnapPoints points;
  const auto& chains = data.chains;
  const auto record = [&table](size_t chain, const Point<T>& p) {
    table[static_cast<int32_t>(chain)].emplace(p, Data::kExact);
  };
  for (size_t q = 0; q < chains.size(); ++q) {
    for (size_t r = q + 1; r < chains.size(); ++r) {
      const auto& qp = chains[q].points;
      const auto& rp = chains[r].points;
      for (size_t a = 0; a + 1 < qp.size(); ++a) {
        for (size_t b = 0; b + 1 < rp.size(); ++b) {
          Point<T> x;
          if (IntersectSegments(x, qp[a], qp[a + 1], rp[b], rp[b + 1])) {
            const bool exact =
                PointOnSegment(x, qp[a], qp[a + 1]) && PointOnSegment(x, rp[b], rp[b + 1]);
            auto [it, inserted] = points.emplace(x, exact ? Data::kExact : Data::kRounded);
            if (!exact) it->second = Data::kRounded;
          }
          const auto ends = [&](const Point<T>& e, bool start, size_t own, size_t other,
                                const Point<T>& o0, const Point<T>& o1) {
            const Point<T>& own_end = start ? chains[own].front() : chains[own].back();
            if (e != own_end && PointOnSegment(e, o0, o1)) record(own, e);
            if (e != chains[other].front() && e != chains[other].back() &&
                SegmentMeetsPixel(e, o0, o1)) {
              record(other, e);
            }
          };
          ends(qp[a], true, q, r, rp[b], rp[b + 1]);
          ends(qp[a + 1], false, q, r, rp[b], rp[b + 1]);
          ends(rp[b], true, r, q, qp[a], qp[a + 1]);
          ends(rp[b + 1], false, r, q, qp[a], qp[a + 1]);
        }
      }
    }
  }
  for (size_t r = 0; r < chains.size(); ++r) {
    const auto& p = chains[r].points;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
      for (const auto& [point, state] : points) {
        if (point.x < p[k].x || point.x > p[k + 1].x) continue;
        if (point.y < std::min(p[k].y, p[k + 1].y) || point.y > std::max(p[k].y, p[k + 1].y)) {
          continue;
        }
        const bool axis = p[k].x == p[k + 1].x || p[k].y == p[k + 1].y;
        if (!axis && !SegmentMeetsPixel(point, p[k], p[k + 1])) continue;
        auto [it, inserted] = table[static_cast<int32_t>(r)].emplace(point, state);
        if (!inserted && it->second == Data::kExact) it->second = state;
      }
    }
  }
  return table;
}

// The banded search finds every point the all-pairs search finds, with the
// same state. Points found in a lower band also act as hot pixels for the
// chains of the band above, so a cut may add exact points (a vertex of one
// chain near another), each on a segment whose pixel it lies in; without a
// cut the two tables are equal.
template <typename T>
void ExpectSnapTablesAgree(const AnyAngleSegmentData<T>& data,
                           const typename AnyAngleSegmentData<T>::SnapTable& banded,
                           const typename AnyAngleSegmentData<T>::SnapTable& all_pairs,
                           bool one_band, const std::string& label) {
  for (const auto& [index, points] : all_pairs) {
    const auto found = banded.find(index);
    ASSERT_TRUE(found != banded.end() || points.empty()) << label << " chain " << index;
    for (const auto& [p, state] : points) {
      const auto it = found->second.find(p);
      ASSERT_TRUE(it != found->second.end()) << label << " chain " << index << " misses " << p;
      EXPECT_EQ(it->second, state) << label << " chain " << index << " at " << p;
    }
  }
  for (const auto& [index, points] : banded) {
    const auto found = all_pairs.find(index);
    for (const auto& [p, state] : points) {
      if (found != all_pairs.end() && found->second.count(p) != 0) continue;
      ASSERT_FALSE(one_band) << label << " chain " << index << " extra " << p;
      EXPECT_EQ(state, AnyAngleSegmentData<T>::kExact) << label;
      const auto& c = data.chains[static_cast<size_t>(index)].points;
      bool hot = false;
      for (size_t k = 0; k + 1 < c.size(); ++k) hot = hot || SegmentMeetsPixel(p, c[k], c[k + 1]);
      EXPECT_TRUE(hot) << label << " chain " << index << " extra " << p;
    }
  }
}

// Sorted and merged chains of random rings spread over a tall range, so
// that the search cuts bands.
template <typename T>
AnyAngleSegmentData<T> TallChains(unsigned seed, int rings) {
  std::mt19937 rng(seed);
  std::vector<Ring> input;
  for (int i = 0; i < rings; ++i) {
    const long base = (i / 3) * 12;
    Ring ring = RandomRing(rng, 3 + i % 3, 0, 30);
    for (auto& p : ring) p.y = base + p.y % 14;
    input.push_back(ring);
  }
  AnyAngleSegmentData<T> data = ChainsOf<T>(input);
  std::sort(data.chains.begin(), data.chains.end(), AnyAngleSegmentData<T>::ChainLessForMerge);
  return data;
}

TEST(AnyAngleBoolean, BandedSnapSearchAgreesWithAllPairs) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    for (int rings : {6, 40}) {
      const std::string label = "seed " + std::to_string(seed) + " rings " + std::to_string(rings);
      AnyAngleSegmentData<int> data = TallChains<int>(seed, rings);
      typename AnyAngleSegmentData<int>::SnapTable table;
      data.FindSnapPoints(table);
      ExpectSnapTablesAgree(data, table, BruteForceSnap(data), data.chains.size() <= 29, label);
      if (::testing::Test::HasFatalFailure()) return;
      AnyAngleSegmentData<long> data64 = TallChains<long>(seed, rings);
      typename AnyAngleSegmentData<long>::SnapTable wide;
      data64.FindSnapPoints(wide);
      ExpectSnapTablesAgree(data64, wide, BruteForceSnap(data64), data.chains.size() <= 29,
                            label + " long");
    }
  }
}

TEST(AnyAngleBoolean, TwentyNineChainsFormOneBand) {
  // Stacked pairs of crossing chains: every pair crosses off the grid.
  // Up to 29 chains the search is one band and equals all pairs exactly;
  // above, it cuts between the pairs and must still find every crossing.
  for (int count : {14, 15, 30}) {
    AnyAngleSegmentData<int> data;
    for (int i = 0; i < count; ++i) {
      MonotoneChain<int> chain;
      chain.points = {{0, 3 * i}, {10, 3 * i + 1}};
      chain.weight = 1;
      chain.UpdateYRange();
      data.chains.push_back(chain);
      MonotoneChain<int> crossing;
      crossing.points = {{0, 3 * i + 1}, {10, 3 * i}};
      crossing.weight = -1;
      crossing.UpdateYRange();
      data.chains.push_back(crossing);
    }
    std::sort(data.chains.begin(), data.chains.end(), AnyAngleSegmentData<int>::ChainLessForMerge);
    typename AnyAngleSegmentData<int>::SnapTable table;
    data.FindSnapPoints(table);
    ExpectSnapTablesAgree(data, table, BruteForceSnap(data), data.chains.size() <= 29,
                          std::to_string(count));
    EXPECT_EQ(table.size(), data.chains.size());
  }
}

// After the split no two chains share a point other than chain end points,
// and every vertex is on the grid (trivially, being integers).
template <typename T>
void ExpectChainsMeetOnlyAtEnds(const AnyAngleSegmentData<T>& data, const std::string& label) {
  const auto& chains = data.chains;
  std::set<Point<T>> ends;
  for (const auto& c : chains) {
    ends.insert(c.front());
    ends.insert(c.back());
  }
  for (size_t q = 0; q < chains.size(); ++q) {
    const auto& qp = chains[q].points;
    for (size_t j = 1; j + 1 < qp.size(); ++j) {
      ASSERT_EQ(ends.count(qp[j]), 0u) << label << " inner vertex is another chain's end";
    }
    for (size_t r = q + 1; r < chains.size(); ++r) {
      const auto& rp = chains[r].points;
      for (size_t a = 0; a + 1 < qp.size(); ++a) {
        for (size_t b = 0; b + 1 < rp.size(); ++b) {
          const bool identical = qp[a] == rp[b] && qp[a + 1] == rp[b + 1];
          if (identical) continue;
          ASSERT_FALSE(SegmentsNeedSplit(qp[a], qp[a + 1], rp[b], rp[b + 1]))
              << label << " chains " << q << " and " << r;
          for (const Point<T>& e : {rp[b], rp[b + 1]}) {
            if (e == qp[a] || e == qp[a + 1]) continue;
            ASSERT_FALSE(PointOnSegment(e, qp[a], qp[a + 1])) << label << " end on segment";
          }
        }
      }
    }
  }
}

// Random rings on small grids, where sides cross and pass within a unit of
// vertices everywhere, so that split sides bend to points beside sides that
// nothing splits.
TEST(AnyAngleBoolean, SplitLeavesChainsMeetingOnlyAtEnds) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    const Operands ops = RandomOperands(seed, seed % 3 == 0 ? 200 : 30, seed % 2 == 0 ? 6 : 3);
    std::vector<Ring> all = ops.a;
    all.insert(all.end(), ops.b.begin(), ops.b.end());
    AnyAngleSegmentData<int> data = ChainsOf<int>(all);
    std::sort(data.chains.begin(), data.chains.end(), AnyAngleSegmentData<int>::ChainLessForMerge);
    typename AnyAngleSegmentData<int>::SnapTable table;
    data.FindSnapPoints(table);
    data.SplitAtSnapPoints(table);
    ExpectChainsMeetOnlyAtEnds(data, "seed " + std::to_string(seed));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Stable snap rounding: a merged set has no crossings and no touches left,
// so merging it again moves nothing, whatever the first merge rounded
// (random rings on small grids, with sides passing within a unit of
// vertices of other rings everywhere): the second merge covers the same
// region exactly. The rings of both are simple: a hole is bridged to a
// vertex it sees, also where the second merge's sides are cut into chains
// at points that the first merge's bridges ended on.
TEST(AnyAngleBoolean, MergingAMergedSetChangesNothing) {
  for (unsigned seed = 1; seed <= 80; ++seed) {
    const Operands ops = RandomOperands(seed, seed % 2 == 0 ? 40 : 300, 4);
    std::vector<Ring> all = ops.a;
    all.insert(all.end(), ops.b.begin(), ops.b.end());
    const std::vector<Ring> once = BooleanRings<int>(all, {}, kBooleanUnion);
    const std::vector<Ring> twice = BooleanRings<int>(once, {}, kBooleanUnion);
    for (const std::vector<Ring>* rings : {&once, &twice}) {
      for (const Ring& ring : *rings) {
        std::vector<Point<int>> r;
        for (const Point<long>& p : ring) r.push_back(Point<int>(p.x, p.y));
        EXPECT_EQ(test::NotSimple(r), "") << "seed " << seed;
      }
    }
    AnyAngleSegmentData<int> first = ChainsOf<int>(once);
    AnyAngleSegmentData<int> second = ChainsOf<int>(twice);
    first.Boolean(first, second, kBooleanXor);
    EXPECT_TRUE(first.chains.empty()) << "seed " << seed;
  }
}

// A vertical run of several segments (collinear vertices on a side) beside
// a longer vertical edge of the other operand at the same x: every vertex of
// the run must cut the long edge, so a box around the ring intersects to the
// ring itself. The snap search once compared only the first two segments of
// such a run with the long edge, the AND came out inconsistent and gave no
// rings.
// Snap rounding keeps the topology and moves only what it splits: a
// vertical side and a slanted one that cross just below a half unit (y =
// 7.4999999995) meet at the rounded crossing, which the slanted side's pixel
// holds. A vertex within a unit of another chain's side (off it) leaves the
// side alone while nothing splits the side (stable: chains that neither cross
// nor touch are their own result); once a crossing elsewhere splits the side,
// the side goes through the vertex too, and the vertex's own chain is cut
// there.
TEST(AnyAngleBoolean, SnapKeepsChainsApart) {
  const auto chain = [](std::vector<Point<long>> points, int32_t weight) {
    MonotoneChain<long> c;
    c.points.assign(points.begin(), points.end());
    c.weight = weight;
    c.UpdateYRange();
    return c;
  };
  const struct {
    const char* name;
    std::vector<MonotoneChain<long>> chains;
    std::vector<Point<long>> ends;  // points every chain through them ends at
    size_t pieces;                  // the chains after the split
  } cases[] = {
      {"vertical_crossing_below_a_half",
       {chain({{999999999, 0}, {999999999, 10}}, -1), chain({{0, 7}, {2000000000, 8}}, 1)},
       {{999999999, 7}},
       4},
      {"vertex_above_a_side_nothing_splits",
       {chain({{0, 0}, {10, 3}}, 1), chain({{1, 5}, {3, 1}, {6, 7}}, -1)},
       {},
       2},
      {"vertex_touching_without_crossing",
       {chain({{0, 0}, {1000, 300}}, 1), chain({{300, 500}, {403, 121}, {600, 500}}, -1)},
       {},
       2},
      {"vertex_above_a_side_split_far_away",
       {chain({{0, 0}, {10, 3}}, 1), chain({{1, 5}, {3, 1}, {6, 7}}, -1),
        chain({{8, 0}, {9, 7}}, 1)},
       {{3, 1}},
       7},
  };
  for (const auto& c : cases) {
    AnyAngleSegmentData<long> data;
    data.chains.assign(c.chains.begin(), c.chains.end());
    std::sort(data.chains.begin(), data.chains.end(), AnyAngleSegmentData<long>::ChainLessForMerge);
    typename AnyAngleSegmentData<long>::SnapTable table;
    data.FindSnapPoints(table);
    data.SplitAtSnapPoints(table);
    ExpectChainsMeetOnlyAtEnds(data, c.name);
    EXPECT_EQ(data.chains.size(), c.pieces) << c.name;
    for (const Point<long>& p : c.ends) {
      size_t meeting = 0;
      for (const auto& piece : data.chains) {
        for (size_t k = 0; k < piece.points.size(); ++k) {
          if (piece.points[k] != p) continue;
          EXPECT_TRUE(k == 0 || k + 1 == piece.points.size()) << c.name << " passes " << p;
          ++meeting;
        }
      }
      EXPECT_GE(meeting, 3u) << c.name << " at " << p;
    }
  }
}

TYPED_TEST(AnyAngleBooleanWidths, VerticalRunsBesideALongerEdge) {
  using T = TypeParam;
  const struct {
    Ring ring;
    Box<T> box;
  } cases[] = {
      {{{2, 4}, {2, 6}, {2, 13}, {2, 18}, {12, 19}}, Box<T>(2, 4, 12, 19)},
      {{{12, 4}, {12, 9}, {12, 15}, {12, 19}, {2, 3}}, Box<T>(2, 3, 12, 19)},
      {{{0, 0}, {0, 2}, {0, 5}, {0, 7}, {6, 9}, {6, 7}, {6, 3}, {6, 1}}, Box<T>(0, 0, 6, 9)},
  };
  for (const auto& c : cases) {
    const std::string label =
        "ring from " + std::to_string(c.ring[0].x) + "," + std::to_string(c.ring[0].y);
    AnyAngleSegmentData<T> a = ChainsOf<T>({c.ring});
    AnyAngleSegmentData<T> b;
    b.AddBox(c.box);
    AnyAngleSegmentData<T> split;
    split.chains = a.chains;
    for (auto chain : b.chains) {
      chain.operand = 1;
      split.chains.push_back(chain);
    }
    std::sort(split.chains.begin(), split.chains.end(), AnyAngleSegmentData<T>::ChainLessForMerge);
    typename AnyAngleSegmentData<T>::SnapTable table;
    split.FindSnapPoints(table);
    split.SplitAtSnapPoints(table);
    ExpectChainsMeetOnlyAtEnds(split, label);

    a.Boolean(a, b, kBooleanIntersection);
    AnyAngleRings<T> rings;
    a.GetRings(rings);
    ASSERT_EQ(rings.size(), 1u) << label;
    const auto twice_area = [](const auto& r) {
      long s = 0;
      for (size_t i = 0; i < r.size(); ++i) {
        const auto& p = r[i];
        const auto& q = r[(i + 1) % r.size()];
        s += long{p.x} * q.y - long{q.x} * p.y;
      }
      return std::labs(s);
    };
    EXPECT_EQ(twice_area(rings[0]), twice_area(c.ring)) << label;
  }
}

// One chain split at hand-made snap points; pieces as "(x,y)(x,y) a,b" with
// the pair of per-input weights the split leaves.
TYPED_TEST(AnyAngleBooleanWidths, SplitOneChainAtSnapPoints) {
  using T = TypeParam;
  using Data = AnyAngleSegmentData<T>;
  struct Case {
    const char* name;
    std::vector<Point<T>> chain;
    int32_t operand, weight;
    std::vector<std::pair<Point<T>, typename Data::SnapPointState>> snaps;
    std::string expected;
  };
  const Case cases[] = {
      {"rounded_point_on_a_split_segment_routes_and_cuts",
       {{0, 0}, {10, 4}},
       0,
       1,
       {{{3, 1}, Data::kRounded}, {{5, 2}, Data::kExact}},
       "(0,0)(3,1) 1,0\n(3,1)(5,2) 1,0\n(5,2)(10,4) 1,0\n"},
      {"rounded_point_alone_splits_nothing",
       {{0, 0}, {10, 3}},
       0,
       1,
       {{{3, 1}, Data::kRounded}},
       "(0,0)(10,3) 1,0\n"},
      {"exact_point_on_segment_cuts",
       {{0, 0}, {10, 2}},
       0,
       1,
       {{{5, 1}, Data::kExact}},
       "(0,0)(5,1) 1,0\n(5,1)(10,2) 1,0\n"},
      {"vertex_within_a_unit_of_an_unsplit_segment_stays_off_it",
       {{0, 0}, {10, 3}},
       1,
       -1,
       {{{3, 1}, Data::kExact}},
       "(0,0)(10,3) 0,-1\n"},
      {"step_down_becomes_reversed_piece",
       {{0, 10}, {2, 0}},
       0,
       1,
       {{{1, 6}, Data::kRounded}, {{1, 5}, Data::kExact}, {{1, 4}, Data::kRounded}},
       "(0,10)(1,6) 1,0\n(1,5)(1,6) -1,0\n(1,4)(1,5) -1,0\n(1,4)(2,0) 1,0\n"},
      {"vertical_chain_keeps_its_ends", {{0, 0}, {0, 5}, {0, 10}}, 1, 1, {}, "(0,0)(0,10) 0,1\n"},
  };
  for (const Case& c : cases) {
    Data data;
    MonotoneChain<T> chain;
    chain.points.assign(c.chain.begin(), c.chain.end());
    chain.operand = c.operand;
    chain.weight = c.weight;
    chain.UpdateYRange();
    data.chains.push_back(chain);
    typename Data::SnapTable table;
    for (const auto& [p, state] : c.snaps) table[0].emplace(p, state);
    data.SplitAtSnapPoints(table);
    std::ostringstream out;
    for (const auto& piece : data.chains) {
      for (const auto& p : piece.points) out << p;
      out << ' ' << piece.operand << ',' << piece.weight << "\n";
    }
    EXPECT_EQ(out.str(), c.expected) << c.name;
    EXPECT_TRUE(table.empty()) << c.name;
  }
}

TEST(AnyAngleBoolean, ThreadsShareNothing) {
  std::vector<Operands> inputs;
  for (unsigned seed = 100; seed < 116; ++seed) inputs.push_back(RandomOperands(seed, 50, 4));
  std::vector<std::vector<Ring>> expected;
  for (const Operands& ops : inputs)
    expected.push_back(BooleanRings<int>(ops.a, ops.b, kBooleanXor));
  std::vector<std::vector<std::vector<Ring>>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&inputs, &results, t] {
      for (const Operands& ops : inputs) {
        results[static_cast<size_t>(t)].push_back(BooleanRings<int>(ops.a, ops.b, kBooleanXor));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(AnyAngleBoolean, HostileInput) {
  constexpr long kMax = 2147483647;
  const std::vector<std::vector<Ring>> cases = {
      {{{-kMax, -kMax}, {kMax, -kMax}, {kMax, kMax}, {-kMax, kMax}}},
      {{{-kMax, -kMax}, {kMax, kMax}, {kMax, -kMax}, {-kMax, kMax}}},  // bow-tie
      {{{-kMax, 0}, {kMax, 1}, {0, kMax}}, {{-kMax, 1}, {kMax, 0}, {1, -kMax}}},
      {{{0, 0}, {0, 0}, {5, 5}, {5, 5}}},    // zero area
      {{{0, 0}, {7, 3}}},                    // two points
      {{{0, 0}, {10, 0}, {5, 0}, {10, 0}}},  // doubling back
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    for (uint8_t t = 0; t < 4; ++t) {
      std::vector<Ring> rings =
          BooleanRings<int>(cases[i], {{{0, 0}, {3, 1}, {1, 3}}}, static_cast<BooleanType>(t));
      std::vector<Ring> wide =
          BooleanRings<long>(cases[i], {{{0, 0}, {3, 1}, {1, 3}}}, static_cast<BooleanType>(t));
      EXPECT_EQ(rings, wide) << i;
    }
  }
  // Degenerate rings alone give nothing.
  EXPECT_TRUE(BooleanRings<int>({{{0, 0}, {0, 0}, {5, 5}, {5, 5}}}, {}, kBooleanUnion).empty());
  EXPECT_TRUE(BooleanRings<int>({{{0, 0}, {7, 3}}}, {}, kBooleanUnion).empty());
}

}  // namespace
}  // namespace zoru2
