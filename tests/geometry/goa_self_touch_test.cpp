#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2::test {
namespace {

using DoubleRings = std::vector<std::vector<std::pair<double, double>>>;

constexpr int kGrid = 16;

std::vector<Ring> ToIntRings(const DoubleRings& rings) {
  std::vector<Ring> out;
  for (const auto& r : rings) {
    auto& o = out.emplace_back();
    for (const auto& p : r) o.push_back({static_cast<int>(p.first), static_cast<int>(p.second)});
  }
  return out;
}

std::string Dump(const std::vector<Ring>& rings) {
  std::ostringstream s;
  for (const auto& r : rings) {
    for (const auto& p : r) s << "(" << p.x << "," << p.y << ")";
    s << "\n";
  }
  return s.str();
}

// Winding number at the sample point of cell (px, py), clockwise rings (y up)
// counting +1: a downward edge right of the point adds 1, an upward one -1.
int Winding(const Ring& r, int px, int py) {
  const double sx = px + 0.3;
  const double sy = py + 0.5;
  int w = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const auto& a = r[i];
    const auto& b = r[(i + 1) % r.size()];
    if (a.x != b.x || a.x < sx) continue;
    if (a.y > sy && b.y < sy) ++w;
    if (a.y < sy && b.y > sy) --w;
  }
  return w;
}

// The shape of a self-touching ring: closed without a repeated point, edges
// alternating horizontal and vertical, clockwise; no two edges cross; edges
// that overlap are vertical slits run in opposite directions; every cell
// winds 0 or 1 and its crossing parity agrees (a ring that passes a vertex
// twice touches there, never crosses). Returns the covered cells.
std::vector<int> CheckSelfTouching(const std::vector<Ring>& rings, int x0, int y0, int w, int h) {
  std::vector<int> cover(static_cast<size_t>(w) * h, 0);
  for (const Ring& r : rings) {
    const size_t n = r.size();
    EXPECT_GE(n, 4u) << Dump({r});
    EXPECT_EQ(n % 2, 0u) << Dump({r});
    EXPECT_GT(TwiceAreaCw(r), 0) << Dump({r});
    if (n < 4) continue;
    for (size_t i = 0; i < n; ++i) {
      const auto& a = r[i];
      const auto& b = r[(i + 1) % n];
      const auto& c = r[(i + 2) % n];
      EXPECT_NE(a, b) << Dump({r});
      EXPECT_TRUE((a.x == b.x) != (b.x == c.x)) << "edges do not alternate at " << i << "\n"
                                                << Dump({r});
    }
    for (size_t i = 0; i < n; ++i) {
      const auto& a = r[i];
      const auto& b = r[(i + 1) % n];
      for (size_t j = i + 1; j < n; ++j) {
        const auto& c = r[j];
        const auto& d = r[(j + 1) % n];
        const bool iv = a.x == b.x;
        const bool jv = c.x == d.x;
        if (iv != jv) {
          // One vertical, one horizontal: they may meet only at end points.
          const auto& v0 = iv ? a : c;
          const auto& v1 = iv ? b : d;
          const auto& h0 = iv ? c : a;
          const auto& h1 = iv ? d : b;
          const bool x_inside = v0.x > std::min(h0.x, h1.x) && v0.x < std::max(h0.x, h1.x);
          const bool y_inside = h0.y > std::min(v0.y, v1.y) && h0.y < std::max(v0.y, v1.y);
          EXPECT_FALSE(x_inside && y_inside) << "edges " << i << " and " << j << " cross\n"
                                             << Dump({r});
          continue;
        }
        const int along_ab0 = iv ? a.y : a.x, along_ab1 = iv ? b.y : b.x;
        const int along_cd0 = iv ? c.y : c.x, along_cd1 = iv ? d.y : d.x;
        if ((iv ? a.x != c.x : a.y != c.y)) continue;
        const int lo = std::max(std::min(along_ab0, along_ab1), std::min(along_cd0, along_cd1));
        const int hi = std::min(std::max(along_ab0, along_ab1), std::max(along_cd0, along_cd1));
        if (lo >= hi) continue;
        EXPECT_TRUE(iv) << "horizontal edges " << i << " and " << j << " overlap\n" << Dump({r});
        EXPECT_NE(along_ab0 < along_ab1, along_cd0 < along_cd1)
            << "edges " << i << " and " << j << " overlap in one direction\n"
            << Dump({r});
      }
    }
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const int wind = Winding(r, x0 + i, y0 + j);
        EXPECT_TRUE(wind == 0 || wind == 1) << "cell " << i << "," << j << "\n" << Dump({r});
        EXPECT_EQ(wind == 1, CellInRing(r, x0 + i, y0 + j)) << Dump({r});
        cover[static_cast<size_t>(j) * w + i] += wind;
      }
    }
  }
  return cover;
}

DoubleRings SelfTouching(ManhattanCornerSet set) {
  DoubleRings rings;
  set.MergeToSelfTouchingRings(rings);
  return rings;
}

// The table of the exact cases: one polygon in, the rings out.
struct ExactCase {
  const char* name;
  std::vector<Ring> in;
  std::vector<Ring> want;
};

TEST(GoaSelfTouchTest, ExactRings) {
  // clang-format off
  const std::vector<ExactCase> cases{
      {"two holes side by side: slits at x 4 and 7 up to the top",
       {BoxCw(0, 0, 10, 10), BoxCcw(2, 2, 4, 4), BoxCcw(5, 5, 7, 7)},
       {{{10, 0}, {0, 0}, {0, 10}, {4, 10}, {4, 4}, {2, 4}, {2, 2}, {4, 2}, {4, 10},
         {7, 10}, {7, 7}, {5, 7}, {5, 5}, {7, 5}, {7, 10}, {10, 10}}}},
      {"stacked holes: the lower one's slit ends at the upper hole",
       {BoxCw(0, 0, 10, 10), BoxCcw(2, 2, 4, 4), BoxCcw(2, 6, 4, 8)},
       {{{10, 0}, {0, 0}, {0, 10}, {4, 10}, {4, 8}, {2, 8}, {2, 6}, {4, 6}, {4, 4},
         {2, 4}, {2, 2}, {4, 2}, {4, 10}, {10, 10}}}},
      {"island in a hole: the island's ring closes first",
       {BoxCw(0, 0, 100, 100), BoxCcw(10, 10, 90, 90), BoxCw(20, 20, 80, 80),
        BoxCcw(30, 30, 70, 70)},
       {{{80, 20}, {20, 20}, {20, 80}, {70, 80}, {70, 70}, {30, 70}, {30, 30}, {70, 30},
         {70, 80}, {80, 80}},
        {{100, 0}, {0, 0}, {0, 100}, {90, 100}, {90, 90}, {10, 90}, {10, 10}, {90, 10},
         {90, 100}, {100, 100}}}},
      {"a hole outside the outer ring adds nothing",
       {BoxCw(0, 0, 10, 10), BoxCcw(20, 0, 30, 10)},
       {{{10, 0}, {0, 0}, {0, 10}, {10, 10}}}},
      {"solids touching at a vertex stay two rings",
       {BoxCw(0, 0, 5, 5), BoxCw(5, 5, 10, 10)},
       {{{5, 0}, {0, 0}, {0, 5}, {5, 5}}, {{10, 5}, {5, 5}, {5, 10}, {10, 10}}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<Ring> in = c.in;
    std::vector<std::vector<Point<int>>*> ptrs;
    for (auto& r : in) ptrs.push_back(&r);
    const auto got = ToIntRings(goa::RingsToSelfTouching(ptrs));
    EXPECT_EQ(got, c.want) << c.name << "\n" << Dump(got);
  }
}

TEST(GoaSelfTouchTest, HolesTouchingAtAVertexAreOneRingThroughItTwice) {
  // Holes touching each other, and a hole touching the outer ring, at one
  // vertex: the ring passes that vertex twice and never crosses itself.
  const std::vector<std::vector<Ring>> cases{
      {BoxCw(0, 0, 10, 10), BoxCcw(2, 2, 5, 5), BoxCcw(5, 5, 8, 8)},
      {BoxCw(0, 0, 10, 10), BoxCcw(2, 5, 5, 8), BoxCcw(5, 2, 8, 5)},
      {BoxCw(0, 0, 10, 10), BoxCcw(0, 0, 3, 3)},  // hole filling a corner
      {BoxCw(0, 0, 10, 10), BoxCcw(7, 7, 10, 10), BoxCcw(4, 4, 7, 7)},
  };
  for (const auto& c : cases) {
    std::vector<Ring> in = c;
    std::vector<std::vector<Point<int>>*> ptrs;
    for (auto& r : in) ptrs.push_back(&r);
    const auto got = ToIntRings(goa::RingsToSelfTouching(ptrs));
    PolygonSet merged;
    goa::BooleanOR(PolygonPtrSet{ptrs}, merged);
    EXPECT_EQ(got.size(), merged.size()) << Dump(got);
    const auto cover = CheckSelfTouching(got, -1, -1, 12, 12);
    EXPECT_EQ(cover, OutputRaster(merged, -1, -1, 12, 12)) << Dump(got);
  }
}

// Random Manhattan regions with holes: solids minus cut-outs (holes touch
// each other and the boundary at vertices), with islands dropped into them,
// and raw overlapping boxes with some counter-clockwise ones.
ManhattanCornerSet RandomRegion(std::mt19937& rng, PolygonSet& keep) {
  auto boxes = [&](int count, bool allow_ccw) {
    return RandomBoxesOnGrid(rng, count, allow_ccw, kGrid);
  };
  ManhattanCornerSet set;
  const PtrSetBuilder solids = boxes(4, false);
  const PtrSetBuilder cuts = boxes(8, false);
  goa::Boolean(kBooleanDifference, solids.set(), cuts.set(), keep);
  PolygonPtrSet ptrs;
  PolygonToPtr(keep, ptrs);
  set.AddPolygons(ptrs, true, kNoCompress);
  const PtrSetBuilder islands = boxes(static_cast<int>(rng() % 4), rng() % 2 == 0);
  set.AddPolygons(islands.set(), true, kNoCompress);
  return set;
}

TEST(GoaSelfTouchTest, RandomRegionsGiveSelfTouchingRingsOfTheMerge) {
  std::mt19937 rng(41);
  for (int round = 0; round < 300; ++round) {
    PolygonSet keep;
    ManhattanCornerSet set = RandomRegion(rng, keep);
    const auto got = ToIntRings(SelfTouching(set));
    PolygonSet merged;
    ManhattanCornerSet copy = set;
    copy.MergeToPolygons(merged);
    // One ring per polygon: every hole is joined to the ring around it.
    ASSERT_EQ(got.size(), merged.size()) << round << "\n" << Dump(got);
    const auto cover = CheckSelfTouching(got, -1, -1, kGrid + 2, kGrid + 2);
    ASSERT_EQ(cover, OutputRaster(merged, -1, -1, kGrid + 2, kGrid + 2)) << round << "\n"
                                                                         << Dump(got);
    // The direct build from the set's normal form gives the same rings.
    ManhattanCornerSet clean = set;
    clean.Clean();
    ASSERT_FALSE(clean.dirty);
    EXPECT_EQ(ToIntRings(SelfTouching(clean)), got) << round;
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(GoaSelfTouchTest, RandomHolesOfOnePolygonMatchTheRaster) {
  // One outer ring with counter-clockwise holes that overlap, touch and
  // stick out of it: the rings cover exactly the cells of positive coverage.
  std::mt19937 rng(43);
  std::uniform_int_distribution<int> coord(0, kGrid);
  for (int round = 0; round < 300; ++round) {
    std::vector<Ring> in{BoxCw(1, 1, kGrid - 1, kGrid - 1)};
    const int holes = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < holes; ++i) {
      int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
      if (x0 == x1 || y0 == y1) continue;
      if (x0 > x1) std::swap(x0, x1);
      if (y0 > y1) std::swap(y0, y1);
      in.push_back(BoxCcw(x0, y0, x1, y1));
    }
    std::vector<std::vector<Point<int>>*> ptrs;
    for (auto& r : in) ptrs.push_back(&r);
    const auto got = ToIntRings(goa::RingsToSelfTouching(ptrs));
    if (in.size() == 1) continue;
    const PolygonPtrSet set{ptrs};
    auto want = CoverageRaster(set, -1, -1, kGrid + 2, kGrid + 2);
    for (int& c : want) c = c > 0 ? 1 : 0;
    const auto cover = CheckSelfTouching(got, -1, -1, kGrid + 2, kGrid + 2);
    ASSERT_EQ(cover, want) << round << "\n" << Dump(got);
  }
}

// 45-degree outlines on even coordinates with sizes in multiples of 4, so
// every crossing of two 45-degree edges lies on the grid.
Ring OctagonCw(int cx, int cy, int r) {
  const int s = r / 2;
  return {{cx - s, cy + r}, {cx + s, cy + r}, {cx + r, cy + s}, {cx + r, cy - s},
          {cx + s, cy - r}, {cx - s, cy - r}, {cx - r, cy - s}, {cx - r, cy + s}};
}

Ring DiamondCcw(int cx, int cy, int r) {
  return {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
}

Ring Reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

// Cells covered by the rings, each counted by crossing parity: a slit is
// crossed twice and so leaves the count unchanged.
std::vector<int> ParityCover(const std::vector<Ring>& rings, int x0, int y0, int w, int h) {
  std::vector<int> cover(static_cast<size_t>(w) * h, 0);
  for (const Ring& r : rings) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i)
        cover[static_cast<size_t>(j) * w + i] += CellInRing(r, x0 + i, y0 + j);
    }
  }
  return cover;
}

TEST(GoaSelfTouchTest, OctangularHolesAreJoinedAndKeepTheRegion) {
  // An octagon with holes (diamonds, octagons and boxes, counter-clockwise)
  // that overlap, touch and stick out of it: one clockwise ring per polygon
  // of the merge, covering exactly the cells of positive coverage, with the
  // area of the region.
  constexpr int kSpan = 48;
  std::mt19937 rng(47);
  auto even = [&](int lo, int hi) {
    return lo + 2 * static_cast<int>(rng() % ((hi - lo) / 2 + 1));
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Ring> in{OctagonCw(24, 24, 20)};
    const int holes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < holes; ++i) {
      const int cx = even(4, kSpan - 4);
      const int cy = even(4, kSpan - 4);
      const int r = 4 * (1 + static_cast<int>(rng() % 3));
      switch (rng() % 3) {
        case 0:
          in.push_back(DiamondCcw(cx, cy, r));
          break;
        case 1:
          in.push_back(Reversed(OctagonCw(cx, cy, r)));
          break;
        default:
          in.push_back(BoxCcw(cx - r / 2, cy - r / 2, cx + r / 2, cy + r / 2));
          break;
      }
    }
    std::vector<std::vector<Point<int>>*> ptrs;
    for (auto& r : in) ptrs.push_back(&r);
    const PolygonPtrSet set{ptrs};
    const auto got = ToIntRings(goa::RingsToSelfTouching(ptrs));
    auto want = CoverageRaster(set, -1, -1, kSpan + 2, kSpan + 2);
    for (int& c : want) c = c > 0 ? 1 : 0;
    ASSERT_EQ(ParityCover(got, -1, -1, kSpan + 2, kSpan + 2), want) << round << "\n" << Dump(got);
    PolygonSet merged;
    goa::BooleanOR(set, merged);
    ASSERT_EQ(got.size(), merged.size()) << round << "\n" << Dump(got);
    int64_t want_area = 0;
    for (const auto& polygon : merged) {
      for (const auto& r : polygon) want_area += TwiceAreaCw(r);
    }
    int64_t got_area = 0;
    for (const Ring& r : got) {
      EXPECT_GT(TwiceAreaCw(r), 0) << round << "\n" << Dump({r});
      got_area += TwiceAreaCw(r);
    }
    ASSERT_EQ(got_area, want_area) << round << "\n" << Dump(got);
  }
}

TEST(GoaSelfTouchTest, OctangularAddRingReadsTheRingAsClosed) {
  const Ring diamond = Reversed(DiamondCcw(0, 0, 4));  // clockwise
  OctangularVertexSet<int> plain;
  plain.AddRing(diamond.data(), diamond.data() + diamond.size(), true, false);
  EXPECT_TRUE(plain.dirty);
  EXPECT_FALSE(plain.sorted);
  ASSERT_EQ(plain.vertices.size(), 4u);
  // The first point's vertex comes last.
  EXPECT_EQ(plain.vertices.back().point, diamond[0]);

  Ring repeated{diamond[0], diamond[0], diamond[1], diamond[2], diamond[2], diamond[3], diamond[0]};
  OctangularVertexSet<int> again;
  again.AddRing(repeated.data(), repeated.data() + repeated.size(), true, false);
  ASSERT_EQ(again.vertices.size(), plain.vertices.size());
  for (size_t i = 0; i < plain.vertices.size(); ++i) {
    EXPECT_EQ(again.vertices[i].point, plain.vertices[i].point) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(again.vertices[i].count[k], plain.vertices[i].count[k]);
  }

  // Equal flags flip the weight: the same ring then removes its area.
  OctangularVertexSet<int> flipped;
  flipped.AddRing(diamond.data(), diamond.data() + diamond.size(), true, true);
  ASSERT_EQ(flipped.vertices.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(flipped.vertices[i].count[k], -plain.vertices[i].count[k]);
    }
  }

  const Ring point{{3, 3}, {3, 3}, {3, 3}};
  OctangularVertexSet<int> none;
  none.AddRing(point.data(), point.data() + point.size(), true, false);
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_FALSE(none.dirty);
  EXPECT_TRUE(none.sorted);

  // One diamond back as one ring of four points.
  std::vector<std::vector<std::pair<double, double>>> rings{{{9.0, 9.0}}, {{1.0, 1.0}}};
  plain.GetDoubleRings(rings);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_FALSE(plain.dirty);
  EXPECT_TRUE(plain.sorted);
}

TEST(GoaSelfTouchTest, OutputIsReplacedAndCornerSetsOfEveryStateWork) {
  Ring outer = BoxCw(0, 0, 10, 10);
  Ring hole = BoxCcw(3, 3, 7, 7);
  ManhattanCornerSet set;
  set.AddPolygons({{&outer, &hole}}, true, kNoCompress);
  // Stale rings in out are replaced, not extended.
  DoubleRings out{{{1, 1}, {2, 2}}, {{5, 5}}};
  set.MergeToSelfTouchingRings(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 10u);
  EXPECT_EQ(out[0].front(), (std::pair<double, double>{10, 0}));
  // Already sorted; then clean (the direct build); then empty.
  const DoubleRings first = out;
  EXPECT_EQ(SelfTouching(set), first);
  set.Clean();
  EXPECT_EQ(SelfTouching(set), first);
  EXPECT_TRUE(SelfTouching(ManhattanCornerSet()).empty());
}

TEST(GoaSelfTouchTest, UnbalancedCornersEndCleanly) {
  // Corners that close no region, dirty and handed to the direct build as if
  // clean: no crash, hang or leak, and every ring written is closed.
  std::mt19937 rng(47);
  for (int round = 0; round < 500; ++round) {
    ManhattanCornerSet set;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) {
      set.Push(static_cast<int32_t>(rng() % 6), static_cast<int32_t>(rng() % 6),
               static_cast<int32_t>(rng() % 5) - 2);
    }
    set.dirty = true;
    set.sorted = false;
    for (const auto& r : SelfTouching(set)) EXPECT_EQ(r.size() % 2, 0u);
    set.Sort();
    set.dirty = false;
    SelfTouching(set);
  }
}

}  // namespace
}  // namespace zoru2::test
