/*
 * Checks the goa engines against independent oracles on seeded random inputs. Manhattan and
 * 45-degree booleans are compared with a per-cell raster of the inputs' coverage, and compressed
 * Manhattan forms with the full form. Fracture boxes are compared with the merged raster,
 * self-touching rings with the merged area, and runs on eight threads with runs on one.
 * RandomBoxes and RandomOctangular draw the shapes from std::mt19937 with fixed seeds, so every
 * run sees the same inputs. CheckedRaster checks each output's ring form before rasterizing it,
 * and Inside turns two coverage counts into the expected cover for one operation. Every raster
 * spans kGrid + 2 cells per side from -1: here 18 x 18 cells, one cell of margin around the grid.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2::test {
namespace {

// Grid side shared by the box generator and every raster window, so cell indexes line up between
// expected and computed rasters.
constexpr int kGrid = 16;

PtrSetBuilder RandomBoxes(std::mt19937& rng, int count, bool allow_ccw) {
  return RandomBoxesOnGrid(rng, count, allow_ccw, kGrid);
}

// Checks the output form: outer rings clockwise, holes counter-clockwise,
// no repeated closing point, only axis-parallel edges, no cell covered by
// two polygons; returns the covered cells.
std::vector<int> CheckedRaster(const PolygonSet& out) {
  for (const auto& polygon : out) {
    EXPECT_FALSE(polygon.empty());
    for (size_t r = 0; r < polygon.size(); ++r) {
      const Ring& ring = polygon[r];
      EXPECT_GE(ring.size(), 4u);
      // A ring under four points is already reported by the check above; skipping it keeps front()
      // and back() off an empty ring and the area and edge checks off degenerate rings.
      if (ring.size() < 4) continue;
      EXPECT_NE(ring.front(), ring.back());
      // TwiceAreaCw is positive for a clockwise ring, so ring 0 (the outline) must be positive and
      // each later ring (a hole) negative.
      if (r == 0) {
        EXPECT_GT(TwiceAreaCw(ring), 0);
      } else {
        EXPECT_LT(TwiceAreaCw(ring), 0);
      }
      // The modulo makes the last step run from the final point back to the first, so the closing
      // edge must be axis-parallel too.
      for (size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        EXPECT_TRUE(a.x == b.x || a.y == b.y);
      }
    }
  }
  // Same window as CoverageRaster in the tests, so index k names the same cell in the expected and
  // the computed raster.
  auto raster = OutputRaster(out, -1, -1, kGrid + 2, kGrid + 2);
  for (int c : raster) EXPECT_LE(c, 1);
  return raster;
}

// Expected cover from two coverage counts, a count above zero meaning covered: 0 union, 1
// intersection, 2 a minus b, anything else xor. The tests cast the same number to BooleanType, so
// this oracle holds only while the enum keeps that order.
bool Inside(uint8_t type, int a, int b) {
  switch (type) {
    case 0:
      return a > 0 || b > 0;
    case 1:
      return a > 0 && b > 0;
    case 2:
      return a > 0 && b <= 0;
    default:
      return (a > 0) != (b > 0);
  }
}

TEST(GoaOracleTest, RandomManhattanBooleansMatchTheRaster) {
  std::mt19937 rng(17);
  // a gets 1 + round % 7 boxes and b gets 1 + round % 5; since 7 and 5 are coprime, the first 35
  // of the 60 rounds already meet every size pair.
  for (int round = 0; round < 60; ++round) {
    PtrSetBuilder a = RandomBoxes(rng, 1 + round % 7, true);
    PtrSetBuilder b = RandomBoxes(rng, 1 + round % 5, true);
    const auto ca = CoverageRaster(a.set(), -1, -1, kGrid + 2, kGrid + 2);
    const auto cb = CoverageRaster(b.set(), -1, -1, kGrid + 2, kGrid + 2);
    for (uint8_t type = 0; type < 4; ++type) {
      PolygonSet out;
      goa::Boolean(static_cast<BooleanType>(type), a.set(), b.set(), out);
      const auto got = CheckedRaster(out);
      for (size_t k = 0; k < got.size(); ++k) {
        // ASSERT stops at the first wrong cell, so one bad round prints one message naming round,
        // operation and cell.
        ASSERT_EQ(got[k], Inside(type, ca[k], cb[k]) ? 1 : 0)
            << "round " << round << " type " << int(type) << " cell " << k;
      }
    }
    PolygonSet merged;
    // The union of a alone must match a's own coverage, whatever the box orientations and
    // overlaps.
    goa::BooleanOR(a.set(), merged);
    const auto got = CheckedRaster(merged);
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], ca[k] > 0 ? 1 : 0) << round;
  }
}

TEST(GoaOracleTest, CompressedFormsDescribeTheSameRegion) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder a = RandomBoxes(rng, 6, true);
    PtrSetBuilder b = RandomBoxes(rng, 4, true);
    PolygonSet full;
    goa::BooleanManhattan(kBooleanXor, a.set(), b.set(), kNoCompress, full);
    for (ManhattanCompressType ct : {kHorizontalFirst, kVerticalFirst}) {
      PolygonSet packed;
      goa::BooleanManhattan(kBooleanXor, a.set(), b.set(), ct, packed);
      // Compression keeps polygon and ring counts but stores each ring in half the vertices, e.g.
      // a 4-vertex rectangle in 2 points.
      ASSERT_EQ(packed.size(), full.size());
      for (size_t p = 0; p < full.size(); ++p) {
        ASSERT_EQ(packed[p].size(), full[p].size());
        for (size_t r = 0; r < full[p].size(); ++r) {
          ASSERT_EQ(packed[p][r].size() * 2, full[p][r].size());
        }
      }
      // Reading the compressed rings back gives the full-form union.
      PolygonPtrSet ptrs;
      // ptrs points into packed, so packed must stay alive and unmoved until both reads below are
      // done.
      for (auto& polygon : packed) {
        auto& pp = ptrs.emplace_back();
        for (auto& ring : polygon) pp.push_back(&ring);
      }
      PolygonSet back;
      // Merging the compressed rings under the same compression must give them back unchanged.
      goa::BooleanORManhattan(ptrs, ct, back);
      EXPECT_EQ(back, packed);
      PolygonSet back_full;
      ManhattanCornerSet corners;
      // Reading the same compressed rings into a corner set and merging must give the uncompressed
      // polygons, proving both forms hold one region.
      corners.AddPolygons(ptrs, true, ct);
      corners.MergeToPolygons(back_full);
      EXPECT_EQ(back_full, full);
    }
  }
}

TEST(GoaOracleTest, DirectBuildEqualsTheDirtyPath) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder a = RandomBoxes(rng, 8, true);
    ManhattanCornerSet dirty;
    dirty.AddPolygons(a.set(), true, kNoCompress);
    // The copy starts from exactly the same corners, so only Clean() separates the two paths.
    ManhattanCornerSet clean = dirty;
    clean.Clean();
    EXPECT_FALSE(clean.dirty);
    PolygonSet from_dirty;
    PolygonSet from_clean;
    dirty.MergeToPolygons(from_dirty);
    clean.MergeToPolygons(from_clean);
    EXPECT_EQ(from_dirty, from_clean) << round;
    // MergeToPolygons must not clean the set it reads from.
    EXPECT_TRUE(dirty.dirty);  // the dirty set keeps its corners
  }
}

TEST(GoaOracleTest, FractureBoxesAreDisjointAndCover) {
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    PtrSetBuilder a = RandomBoxes(rng, 1 + round % 9, true);
    PolygonSet merged;
    goa::BooleanOR(a.set(), merged);
    PolygonPtrSet ptrs;
    for (auto& polygon : merged) {
      auto& pp = ptrs.emplace_back();
      for (auto& ring : polygon) pp.push_back(&ring);
    }
    std::vector<Box<int>> boxes;
    goa::FractureManhattanPolygon(ptrs, boxes);
    std::vector<int> cover((kGrid + 2) * (kGrid + 2), 0);
    for (const auto& bx : boxes) {
      ASSERT_LT(bx.low.x, bx.high.x);
      ASSERT_LT(bx.low.y, bx.high.y);
      for (int y = bx.low.y; y < bx.high.y; ++y) {
        for (int x = bx.low.x; x < bx.high.x; ++x) ++cover[(y + 1) * (kGrid + 2) + x + 1];
      }
    }
    const auto want = OutputRaster(merged, -1, -1, kGrid + 2, kGrid + 2);
    ASSERT_EQ(cover, want) << round;
  }
}

TEST(GoaOracleTest, SelfTouchingRingsKeepTheArea) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder a = RandomBoxes(rng, 6, false);
    PolygonSet merged;
    goa::BooleanOR(a.set(), merged);
    for (auto& polygon : merged) {
      std::vector<std::vector<Point<int>>*> rings;
      int64_t want = 0;
      for (auto& r : polygon) {
        rings.push_back(&r);
        // want is the net twice area: outlines add, holes subtract.
        want += TwiceAreaCw(r);
      }
      const auto got = goa::RingsToSelfTouching(rings);
      double area = 0;
      for (const auto& ring : got) {
        for (size_t i = 0; i < ring.size(); ++i) {
          const auto& p = ring[i];
          const auto& q = ring[(i + 1) % ring.size()];
          // Shoelace term negated: the plain formula is positive for counter-clockwise rings, so
          // the sign makes clockwise positive like TwiceAreaCw. The clockwise square
          // (0,0),(0,1),(1,1),(1,0) sums to -2 and gives 2.
          area -= p.first * q.second - q.first * p.second;
        }
      }
      // Exact double comparison holds because every term is a small integer.
      EXPECT_EQ(area, static_cast<double>(want)) << round;
      if (polygon.size() > 1) {
        // A polygon with holes must come back as a single ring that joins the holes to the outline
        // at touching points.
        EXPECT_EQ(got.size(), 1u);
      }
    }
  }
}

TEST(GoaOracleTest, UnbalancedCornerSetsEndCleanly) {
  // Rings that do not close a region (odd corner counts, stray corners):
  // nothing may crash, hang or leak.
  std::mt19937 rng(31);
  for (int round = 0; round < 200; ++round) {
    ManhattanCornerSet set;
    // 1 to 12 corners on a 6 x 6 grid with random sign, so the counts seldom balance.
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      set.Push(static_cast<int32_t>(rng() % 6), static_cast<int32_t>(rng() % 6),
               (rng() % 2) ? 1 : -1);
    }
    // Marking the set dirty and unsorted sends it down the cleaning path, the counterpart of raw
    // below.
    set.dirty = true;
    set.sorted = false;
    PolygonSet out;
    // out is reused without clearing; only completion of the three calls is checked.
    set.MergeToPolygons(out);
    ManhattanCornerSet raw = set;
    raw.Sort();
    raw.dirty = false;  // hand the unbalanced corners to the direct build
    raw.MergeToPolygons(out);
    std::vector<std::vector<std::pair<double, double>>> rings;
    set.MergeToSelfTouchingRings(rings);
  }
}

TEST(GoaOracleTest, EightThreadsEqualOne) {
  std::mt19937 rng(37);
  std::vector<PtrSetBuilder> inputs;
  for (int i = 0; i < 8; ++i) inputs.push_back(RandomBoxes(rng, 40, true));
  // Both calls write into the same out. The inputs are shared read-only and each thread owns its
  // own multi[i], so any difference from single would come from state kept inside goa.
  auto run = [&](int i, PolygonSet& out) {
    goa::Boolean(kBooleanXor, inputs[i].set(), inputs[(i + 1) % 8].set(), out);
    goa::BooleanOR(inputs[i].set(), out);
  };
  std::vector<PolygonSet> single(8);
  for (int i = 0; i < 8; ++i) run(i, single[i]);
  std::vector<PolygonSet> multi(8);
  std::vector<std::thread> threads;
  // i is captured by value so each thread keeps its own index after the loop moves on.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { run(i, multi[i]); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(single, multi);
}

}  // namespace
}  // namespace zoru2::test

namespace zoru2::test {
namespace {

// Random 45-degree shapes on a small grid: right isosceles triangles and
// octagons (even coordinates, so crossings stay on the grid), some
// counter-clockwise.
PtrSetBuilder RandomOctangular(std::mt19937& rng, int count) {
  PtrSetBuilder b;
  // For kGrid 16 coord yields 0..6, doubled to even x and y in 0..12; s is 4 or 6, so every vertex
  // lands on even coordinates.
  std::uniform_int_distribution<int> coord(0, kGrid / 2 - 2);
  for (int i = 0; i < count; ++i) {
    const int x = 2 * coord(rng);
    const int y = 2 * coord(rng);
    const int s = 4 + 2 * static_cast<int>(rng() % 2);
    Ring r;
    switch (rng() % 3) {
      case 0:
        // Right triangle with legs on the left and bottom: x = y = 0, s = 4 gives
        // (0,0),(0,4),(4,0).
        r = {{x, y}, {x, y + s}, {x + s, y}};
        break;
      case 1:
        // Right triangle with legs on the top and right, hypotenuse from (x, y + s) to (x + s, y).
        r = {{x, y + s}, {x + s, y + s}, {x + s, y}};
        break;
      default: {
        const int h = 2;  // even, so every vertex stays on even coordinates
        // Octagon whose bounding square has side s + 2h, with corners cut by h: s = 4 gives an 8 x
        // 8 square with 2-unit diagonal cuts.
        r = {{x, y + h},
             {x, y + h + s},
             {x + h, y + 2 * h + s},
             {x + h + s, y + 2 * h + s},
             {x + 2 * h + s, y + h + s},
             {x + 2 * h + s, y + h},
             {x + h + s, y},
             {x + h, y}};
      }
    }
    // Normalized to clockwise first, so the flip below is the only source of counter-clockwise
    // rings.
    if (TwiceAreaCw(r) < 0) std::reverse(r.begin(), r.end());
    if (TwiceAreaCw(r) == 0) continue;
    // About one ring in five is then flipped to counter-clockwise to test reversed input.
    if (rng() % 5 == 0) std::reverse(r.begin(), r.end());
    b.Add({r});
  }
  return b;
}

TEST(GoaOracleTest, RandomOctangularBooleansMatchTheRaster) {
  std::mt19937 rng(41);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder a = RandomOctangular(rng, 1 + round % 6);
    PtrSetBuilder b = RandomOctangular(rng, 1 + round % 4);
    const auto ca = CoverageRaster(a.set(), -1, -1, kGrid + 2, kGrid + 2);
    const auto cb = CoverageRaster(b.set(), -1, -1, kGrid + 2, kGrid + 2);
    for (uint8_t type = 0; type < 4; ++type) {
      PolygonSet out;
      goa::BooleanOctangular(static_cast<BooleanType>(type), a.set(), b.set(), out);
      // Octagonal output is only rasterized here, not form-checked; the message prints the first
      // ring of a and of b to reproduce a failure.
      const auto got = OutputRaster(out, -1, -1, kGrid + 2, kGrid + 2);
      for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k], Inside(type, ca[k], cb[k]) ? 1 : 0)
            << "round " << round << " type " << int(type) << " cell " << k << "\n"
            << ::testing::PrintToString(a.set().size()) << " a0 "
            << ::testing::PrintToString(*a.set()[0][0]) << " b0 "
            << ::testing::PrintToString(*b.set()[0][0]) << " out " << ::testing::PrintToString(out);
      }
    }
  }
}

// Any-angle results are rounded to the grid: compare by area, which the
// rounding moves by well under one unit per vertex.
TEST(GoaOracleTest, RandomAnyAngleUnionsKeepTheArea) {
  std::mt19937 rng(43);
  for (int round = 0; round < 30; ++round) {
    PtrSetBuilder a;
    int64_t want2 = 0;
    for (int i = 0; i < 4; ++i) {
      // Disjoint triangles in their own columns, so the union's area is the sum.
      const int x = i * 1000;
      // The apex x lies in x+300..x+699 and the last vertex is at x+900, so every vertex stays
      // inside its column of width 1000.
      Ring r{{x, 0},
             {x + 300 + static_cast<int>(rng() % 400), 700 + static_cast<int>(rng() % 200)},
             {x + 900, static_cast<int>(rng() % 300)}};
      if (TwiceAreaCw(r) < 0) std::reverse(r.begin(), r.end());
      want2 += TwiceAreaCw(r);
      a.Add({r});
    }
    PolygonSet out;
    // The return value of BooleanORImpl is pinned for this any-angle input.
    EXPECT_EQ(goa::BooleanORImpl(a.set(), out), 3);
    int64_t got2 = 0;
    for (const auto& p : out) {
      for (const auto& r : p) got2 += TwiceAreaCw(r);
    }
    // Disjoint triangles must stay four separate polygons.
    EXPECT_EQ(out.size(), 4u);
    // 40 is the allowed drift in twice area from rounding twelve vertices to the grid.
    EXPECT_NEAR(static_cast<double>(got2), static_cast<double>(want2), 40.0) << round;
  }
}

// Every operation keeps nothing between calls: eight threads running the
// 45-degree, any-angle, fracture, hole and self-touching paths at once give
// what one thread gives.
TEST(GoaOracleTest, EightThreadsEqualOneInEveryEngine) {
  std::mt19937 rng(47);
  std::vector<PtrSetBuilder> octagonal;
  std::vector<PtrSetBuilder> any_angle;
  for (int i = 0; i < 8; ++i) {
    octagonal.push_back(RandomOctangular(rng, 6));
    PtrSetBuilder t;
    for (int k = 0; k < 6; ++k) {
      // Random triangles on 0..499; each is turned clockwise, and a collinear one (zero area) is
      // dropped.
      Ring r{{static_cast<int>(rng() % 500), static_cast<int>(rng() % 500)},
             {static_cast<int>(rng() % 500), static_cast<int>(rng() % 500)},
             {static_cast<int>(rng() % 500), static_cast<int>(rng() % 500)}};
      if (TwiceAreaCw(r) < 0) std::reverse(r.begin(), r.end());
      if (TwiceAreaCw(r) != 0) t.Add({r});
    }
    any_angle.push_back(std::move(t));
  }
  // Gathers every engine's output so one defaulted == compares them all at once.
  struct Result {
    PolygonSet octagonal, any_angle, holes;
    std::vector<Box<int>> boxes;
    std::vector<std::vector<std::pair<double, double>>> self_touching;
    bool operator==(const Result&) const = default;
  };
  PtrSetBuilder framed;
  // Two nested frames: a 100-square with a hole of side 80, and inside that hole a 60-square with
  // a hole of side 40; all threads read them at once.
  framed.Add({BoxCw(0, 0, 100, 100), BoxCcw(10, 10, 90, 90)});
  framed.Add({BoxCw(20, 20, 80, 80), BoxCcw(30, 30, 70, 70)});
  auto run = [&](int i, Result& r) {
    goa::Boolean(kBooleanXor, octagonal[i].set(), octagonal[(i + 1) % 8].set(), r.octagonal);
    goa::Boolean(kBooleanUnion, any_angle[i].set(), any_angle[(i + 3) % 8].set(), r.any_angle);
    goa::FractureManhattanPolygon(framed.set(), r.boxes);
    goa::Hole(framed.set(), goa::GetHoleInPolygonsParams{}, r.holes);
    // framed.set()[0] is the ring pointers of the first polygon: the outer frame and its hole.
    r.self_touching = goa::RingsToSelfTouching(framed.set()[0]);
  };
  std::vector<Result> single(8);
  for (int i = 0; i < 8; ++i) run(i, single[i]);
  std::vector<Result> multi(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { run(i, multi[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(single[i] == multi[i]) << i;
}

}  // namespace
}  // namespace zoru2::test
