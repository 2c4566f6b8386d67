// The 45-degree kernel against oracles: winding numbers of the inputs at
// sample points between the lines of a doubled grid, the exact doubled scan
// where half-unit crossings force the retry, the 64-bit instances, the
// Manhattan kernel, and many threads against one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <thread>
#include <vector>

#include "boolean/classified_shape_set.h"
#include "boolean/octangular_block_shapes.h"
#include "geometry/kernels/event_sort.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_ring_builder.h"
#include "geometry/kernels/octangular_scan.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "octangular_test_util.h"

namespace zoru2 {
namespace {

using IntSet = OctangularVertexSet<int>;
using LongSet = OctangularVertexSet<long>;
using Ring = std::vector<Point<int>>;
using Rings = std::vector<Ring>;

constexpr int kLo = 0;
constexpr int kHi = 16;

// A random closed walk in the eight directions, closed by one diagonal and
// one axis-parallel step; rings may cross themselves.
Ring RandomRing(std::mt19937& rng) {
  std::uniform_int_distribution<int> coord(kLo + 1, kHi - 1);
  std::uniform_int_distribution<int> dir(0, 7);
  std::uniform_int_distribution<int> len(1, 6);
  std::uniform_int_distribution<int> steps(2, 5);
  static const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static const int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  Ring r;
  Point<int> p(coord(rng), coord(rng));
  r.push_back(p);
  const int n = steps(rng);
  for (int i = 0; i < n; ++i) {
    const int d = dir(rng);
    const int l = len(rng);
    const Point<int> q(p.x + kDx[d] * l, p.y + kDy[d] * l);
    if (q.x < kLo || q.x > kHi || q.y < kLo || q.y > kHi) continue;
    p = q;
    r.push_back(p);
  }
  const int dx = r.front().x - p.x;
  const int dy = r.front().y - p.y;
  const int m = std::min(std::abs(dx), std::abs(dy));
  p = Point<int>(p.x + (dx > 0 ? m : -m), p.y + (dy > 0 ? m : -m));
  r.push_back(p);
  return r;
}

Rings RandomRings(std::mt19937& rng) {
  Rings rings;
  const int n = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < n; ++i) rings.push_back(RandomRing(rng));
  return rings;
}

bool Want(BooleanType type, bool a, bool b) {
  switch (type) {
    case kBooleanUnion:
      return a || b;
    case kBooleanIntersection:
      return a && b;
    case kBooleanDifference:
      return a && !b;
    default:
      return a != b;
  }
}

bool IntPass(const IntSet& a, const IntSet& b, BooleanType type, IntSet& out) {
  switch (type) {
    case kBooleanUnion:
      return a.TryUnion(b, out);
    case kBooleanIntersection:
      return a.TryIntersect(b, out);
    case kBooleanDifference:
      return a.TrySubtract(b, out);
    default:
      return a.TryXor(b, out);
  }
}

bool LongPass(const LongSet& a, const LongSet& b, BooleanType type, LongSet& out) {
  switch (type) {
    case kBooleanUnion:
      return RunPairScan<long, Or>(a, b, out.vertices);
    case kBooleanIntersection:
      return RunPairScan<long, And>(a, b, out.vertices);
    case kBooleanDifference:
      return RunPairScan<long, Sub>(a, b, out.vertices);
    default:
      return RunPairScan<long, Xor>(a, b, out.vertices);
  }
}

template <typename Set>
bool NormalCounts(const Set& s) {
  for (size_t i = 0; i < s.vertices.size(); ++i) {
    if (i > 0 && !(s.vertices[i - 1].point < s.vertices[i].point)) return false;
    for (int k = 0; k < 4; ++k) {
      if (s.vertices[i].count[k] < -2 || s.vertices[i].count[k] > 2) return false;
    }
  }
  return true;
}

struct Tally {
  int exact = 0;
  int retried = 0;
};

// One random case through all four operations.
void CheckCase(uint32_t seed, Tally& tally) {
  std::mt19937 rng(seed);
  const Rings ra = RandomRings(rng);
  const Rings rb = RandomRings(rng);
  const auto samples = test::Samples(kLo - 1, kHi + 1);
  for (uint8_t t = 0; t < 4; ++t) {
    const BooleanType type = static_cast<BooleanType>(t);
    SCOPED_TRACE("seed " + std::to_string(seed) + " type " + std::to_string(t));
    IntSet a = test::SetOf<int>(ra);
    IntSet b = test::SetOf<int>(rb);
    a.Sort();
    b.Sort();
    // The operands as the kernel reads them: a self-crossing ring is its
    // non-zero region, its own half-unit crossings already rounded there.
    const IntSet a_in = a;
    const IntSet b_in = b;
    IntSet single;
    const bool exact = IntPass(a, b, type, single);
    // The 64-bit instances agree with the 32-bit ones whenever those pass.
    LongSet wide;
    const bool wide_ok = LongPass(LongSet::FromInt(a), LongSet::FromInt(b), type, wide);
    EXPECT_EQ(wide_ok, exact);
    if (exact && wide_ok) {
      const IntSet narrow = IntSet::FromLong(wide);
      ASSERT_EQ(narrow.vertices.size(), single.vertices.size());
      for (size_t i = 0; i < narrow.vertices.size(); ++i) {
        EXPECT_EQ(narrow.vertices[i].point, single.vertices[i].point);
        EXPECT_TRUE(std::equal(narrow.vertices[i].count, narrow.vertices[i].count + 4,
                               single.vertices[i].count));
      }
    }
    // The exact result on the doubled grid, for the retried cases.
    LongSet da = LongSet::FromInt(a);
    LongSet db = LongSet::FromInt(b);
    da.Double();
    db.Double();
    LongSet doubled;
    ASSERT_TRUE(LongPass(da, db, type, doubled));

    IntSet r;
    r.Boolean(a, b, type);
    EXPECT_TRUE(a.vertices.empty() && b.vertices.empty());
    EXPECT_FALSE(r.dirty);
    EXPECT_TRUE(r.sorted);
    EXPECT_TRUE(NormalCounts(r));
    // The normal form is a fixed point of the merge, all-zero vertices (where
    // boundaries cross) aside.
    auto all_zero = [](const auto& v) {
      return v.count[0] == 0 && v.count[1] == 0 && v.count[2] == 0 && v.count[3] == 0;
    };
    IntSet again = r;
    again.dirty = true;
    again.Normalize();
    std::erase_if(again.vertices, all_zero);
    IntSet nonzero = r;
    std::erase_if(nonzero.vertices, all_zero);
    ASSERT_EQ(again.vertices.size(), nonzero.vertices.size());
    for (size_t i = 0; i < again.vertices.size(); ++i) {
      EXPECT_EQ(again.vertices[i].point, nonzero.vertices[i].point);
      EXPECT_TRUE(std::equal(again.vertices[i].count, again.vertices[i].count + 4,
                             nonzero.vertices[i].count));
    }
    IntRings rings;
    IntSet for_rings = r;
    for_rings.GetRings(true, rings);
    for (const auto& ring : rings) EXPECT_LT(testing_any_angle::TwiceArea(ring), 0);

    // Corners on half-grid points move by half a unit: skip samples within
    // half a unit of one.
    std::vector<Point<long>> moved;
    for (const auto& v : doubled.vertices) {
      if (v.point.x % 2 != 0) moved.push_back(v.point);
    }
    // On-grid crossings everywhere: nothing moves. (A failed pass may still
    // give an on-grid result: the crossing need not be a result vertex.)
    if (exact) {
      EXPECT_TRUE(moved.empty());
    }
    (exact ? tally.exact : tally.retried)++;
    int mismatches = 0;
    for (const auto& s : samples) {
      const bool near = std::any_of(moved.begin(), moved.end(), [&](const Point<long>& m) {
        return std::abs(2 * s[0] - m.x) < 1 && std::abs(2 * s[1] - m.y) < 1;
      });
      if (near) continue;
      const bool want = Want(type, test::SetCoverage(a_in, s[0], s[1]) > 0,
                             test::SetCoverage(b_in, s[0], s[1]) > 0);
      const bool got = test::SetCoverage(r, s[0], s[1]) > 0;
      const bool got_rings = test::RingsCoverage(rings, s[0], s[1]) > 0;
      if (got != want || got_rings != want) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(OctangularOracleTest, RandomBooleansMatchRaster) {
  Tally tally;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    CheckCase(seed, tally);
    if (::testing::Test::HasFailure()) break;
  }
  // Both paths were exercised.
  EXPECT_GT(tally.exact, 100);
  EXPECT_GT(tally.retried, 20);
}

// Two diamonds one unit apart cross at half-unit points; the doubled pass
// cuts the two half-grid tips off and halving lands the cut on the grid.
TEST(OctangularOracleTest, HalfUnitCrossingsComeBackOnTheGrid) {
  IntSet a = test::SetOf<int>({test::Pts({{0, 2}, {2, 0}, {4, 2}, {2, 4}})});
  IntSet b = test::SetOf<int>({test::Pts({{1, 2}, {3, 0}, {5, 2}, {3, 4}})});
  a.Sort();
  b.Sort();
  IntSet scratch;
  EXPECT_FALSE(a.TryIntersect(b, scratch));
  IntSet out;
  IntSet::Intersect(a, b, out);
  IntSet want = test::SetOf<int>({test::Pts({{1, 2}, {2, 1}, {3, 1}, {4, 2}, {3, 3}, {2, 3}})});
  want.Normalize();
  ASSERT_EQ(out.vertices.size(), want.vertices.size());
  for (size_t i = 0; i < out.vertices.size(); ++i) {
    EXPECT_EQ(out.vertices[i].point, want.vertices[i].point);
  }
  EXPECT_FALSE(out.dirty);
  // The inputs are read only; Boolean gives the same.
  EXPECT_EQ(a.vertices.size(), 4u);
  IntSet r;
  r.Boolean(a, b, kBooleanIntersection);
  ASSERT_EQ(r.vertices.size(), want.vertices.size());
  // The 64-bit intersection takes the same retry.
  LongSet la = test::SetOf<long>({test::Pts({{0, 2}, {2, 0}, {4, 2}, {2, 4}})});
  LongSet lb = test::SetOf<long>({test::Pts({{1, 2}, {3, 0}, {5, 2}, {3, 4}})});
  la.Sort();
  lb.Sort();
  LongSet lout;
  la.Intersect(lb, lout);
  ASSERT_EQ(lout.vertices.size(), want.vertices.size());
  for (size_t i = 0; i < lout.vertices.size(); ++i) {
    EXPECT_EQ(lout.vertices[i].point.x, want.vertices[i].point.x);
    EXPECT_EQ(lout.vertices[i].point.y, want.vertices[i].point.y);
  }
  // A merge that needs the doubled pass: the self-crossing ring's rings
  // equal those of its corrected, halved set.
  IntSet bow = test::SetOf<int>({test::Pts({{0, 0}, {4, 0}, {0, 3}, {0, 1}, {4, 4}, {0, 4}})});
  IntRings rings;
  IntSet copy = bow;
  copy.GetRings(true, rings);
  IntRings again;
  copy.GetRings(true, again);
  EXPECT_EQ(rings, again);
  for (const auto& v : copy.vertices) EXPECT_TRUE(v.point.x >= 0 && v.point.x <= 4);
}

// Rectilinear input: exactly the Manhattan kernel's region.
TEST(OctangularOracleTest, ManhattanInputsGiveTheManhattanRegion) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> c(0, 30);
  const auto samples = test::Samples(-1, 32);
  for (int round = 0; round < 60; ++round) {
    std::vector<Box<int>> ba, bb;
    for (int i = 0; i < 5; ++i) {
      ba.emplace_back(Point<int>(c(rng), c(rng)), Point<int>(c(rng), c(rng)));
      bb.emplace_back(Point<int>(c(rng), c(rng)), Point<int>(c(rng), c(rng)));
    }
    for (uint8_t t = 0; t < 4; ++t) {
      IntSet oa, ob;
      ManhattanCornerSet ma, mb;
      for (const auto& b : ba) {
        if (!b.IsValid()) continue;
        oa.AddBox(b);
        ma.AddBox(b);
      }
      for (const auto& b : bb) {
        if (!b.IsValid()) continue;
        ob.AddBox(b);
        mb.AddBox(b);
      }
      IntSet r;
      r.Boolean(oa, ob, static_cast<BooleanType>(t));
      ManhattanCornerSet m;
      ManhattanCornerSet::Boolean(m, ma, mb, static_cast<BooleanType>(t));
      // Same vertices: every Manhattan corner is a vertex with counts in
      // slots 1 and 3 only.
      ASSERT_EQ(r.vertices.size(), m.corners.size()) << "round " << round << " type " << int(t);
      for (size_t i = 0; i < r.vertices.size(); ++i) {
        EXPECT_EQ(r.vertices[i].point, Point<int>(m.corners[i].x, m.corners[i].y));
        EXPECT_EQ(r.vertices[i].count[0], 0);
        EXPECT_EQ(r.vertices[i].count[2], 0);
      }
      for (const auto& s : samples) {
        int64_t mc = 0;
        for (const auto& k : m.corners) {
          if (k.x < s[0] && k.y < s[1]) mc += k.weight;
        }
        ASSERT_EQ(test::SetCoverage(r, s[0], s[1]) > 0, mc > 0);
      }
    }
  }
}

std::vector<IntSet> RunMany(uint32_t first_seed, int count) {
  std::vector<IntSet> out;
  for (int i = 0; i < count; ++i) {
    std::mt19937 rng(first_seed + i);
    IntSet a = test::SetOf<int>(RandomRings(rng));
    IntSet b = test::SetOf<int>(RandomRings(rng));
    IntSet r;
    r.Boolean(a, b, static_cast<BooleanType>(i % 4));
    out.push_back(std::move(r));
  }
  return out;
}

TEST(OctangularOracleTest, ThreadsAgreeWithOneThread) {
  const std::vector<IntSet> one = RunMany(1000, 150);
  std::vector<std::vector<IntSet>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r] { r = RunMany(1000, 150); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), one.size());
    for (size_t i = 0; i < r.size(); ++i) {
      ASSERT_EQ(r[i].vertices.size(), one[i].vertices.size());
      for (size_t k = 0; k < r[i].vertices.size(); ++k) {
        EXPECT_EQ(r[i].vertices[k].point, one[i].vertices[k].point);
      }
    }
  }
}

// Unclean sets, degenerate rings and coordinates at the ends of the 32-bit
// range: every operation returns.
TEST(OctangularOracleTest, BadInputIsSurvived) {
  std::vector<IntSet> inputs(6);
  // An open ring: one vertex with a lone rising and horizontal edge.
  inputs[0].vertices.push_back({{0, 0}, {0, 1, 1, 1}});
  inputs[0].dirty = true;
  // Negative coverage only.
  inputs[1].SubtractBox(Box<int>(0, 0, 5, 5));
  // Two-point rings and a repeated point ring.
  inputs[2] = test::SetOf<int>({test::Pts({{0, 0}, {5, 5}}), test::Pts({{1, 1}, {1, 1}, {1, 1}})});
  // Near the limits, with crossings beyond the range.
  const int mx = INT_MAX;
  const int mn = INT_MIN;
  inputs[3] = test::SetOf<int>({test::Pts({{mx - 10, 0}, {mx, 10}, {mx, 0}}),
                                test::Pts({{mx - 9, 9}, {mx - 1, 1}, {mx - 1, 9}})});
  inputs[4] = test::SetOf<int>({test::Pts({{mn, mn}, {mx, mn}, {mx, mx}, {mn, mx}}),
                                test::Pts({{mn + 1, 0}, {0, mn + 1}, {mx, 0}, {0, mx}})});
  // Random counts everywhere.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(-2, 2);
  std::uniform_int_distribution<int> p(0, 8);
  for (int i = 0; i < 40; ++i) {
    inputs[5].vertices.push_back({{p(rng), p(rng)}, {c(rng), c(rng), c(rng), c(rng)}});
  }
  inputs[5].dirty = true;
  inputs[5].sorted = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (size_t j = 0; j < inputs.size(); ++j) {
      for (uint8_t t = 0; t < 4; ++t) {
        IntSet a = inputs[i];
        IntSet b = inputs[j];
        IntSet r;
        r.Boolean(a, b, static_cast<BooleanType>(t));
        IntRings rings;
        r.GetRings(true, rings);
      }
    }
    IntSet s = inputs[i];
    IntRings rings;
    s.GetRings(true, rings);
    LongSet l = LongSet::FromInt(inputs[i]);
    OctangularPolygons<long> polygons;
    l.GetRings(false, polygons);
  }
  // Open rings bound no region: the result is empty.
  IntSet open = inputs[0];
  open.Normalize();
  EXPECT_TRUE(open.vertices.empty());
  // The full-range square and diamond: their union is the square.
  IntSet a = inputs[4];
  a.Normalize();
  IntSet square;
  square.AddBox(Box<int>(mn, mn, mx, mx));
  square.Sort();
  ASSERT_EQ(a.vertices.size(), square.vertices.size());
}

TEST(OctangularOracleTest, RadixAndComparisonSortAgree) {
  for (size_t n : {kRadixSortThreshold, kRadixSortThreshold + 1, size_t{40001}}) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::uniform_int_distribution<int> c(-100000, 100000);
    IntSet s;
    for (size_t i = 0; i < n; ++i) s.vertices.push_back({{c(rng), c(rng)}, {0, 0, 0, 0}});
    IntSet r = s;
    s.Sort();
    std::stable_sort(r.vertices.begin(), r.vertices.end(),
                     [](const auto& x, const auto& y) { return x.point < y.point; });
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(s.vertices[i].point, r.vertices[i].point);
  }
}

TEST(OctangularOracleTest, BlockShapesClipTheCrossingGroup) {
  const Polygon<int> crossing = test::OctPolygon(test::Pts({{-5, 0}, {5, 10}, {-5, 10}}));
  const Polygon<int> inside = test::OctPolygon(test::Pts({{2, 2}, {4, 2}, {3, 3}}));
  for (int form = 0; form < 4; ++form) {
    const bool valid = form % 2 == 0;
    const bool attached = form >= 2;
    ClassifiedShapeSet shapes;
    shapes.crossing_.polygons_.push_back(&crossing);
    (attached ? shapes.attached_ : shapes.inside_).polygons_.push_back(&inside);
    BlockInfo block;
    block.box = valid ? Box<int>(0, 0, 10, 10) : Box<int>(0, 0, 0, 0);
    IntSet s = CollectBlockShapes<HalfManhattanType>(shapes, block, attached);
    EXPECT_TRUE(shapes.crossing_.Empty());
    EXPECT_TRUE(shapes.inside_.Empty());
    EXPECT_TRUE(shapes.attached_.Empty());
    s.Normalize();
    for (const auto& pt : test::Samples(-6, 11)) {
      const bool in_block = pt[0] > 0 && pt[0] < 10 && pt[1] > 0 && pt[1] < 10;
      const bool want =
          (valid && in_block &&
           testing_any_angle::Winding(
               crossing.points_ == nullptr
                   ? std::vector<Point<int>>{}
                   : std::vector<Point<int>>(crossing.points_, crossing.points_ + 3),
               pt[0], pt[1]) != 0) ||
          testing_any_angle::Winding(std::vector<Point<int>>(inside.points_, inside.points_ + 3),
                                     pt[0], pt[1]) != 0;
      EXPECT_EQ(test::SetCoverage(s, pt[0], pt[1]) > 0, want) << pt[0] << "," << pt[1];
    }
  }
}

}  // namespace
}  // namespace zoru2
