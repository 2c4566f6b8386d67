// The polygon-set sizing entry: its refusals and messages, the size-0
// union, the Manhattan modes against a raster oracle (dilation, erosion,
// closing and opening by a square), and the slanted engines on cases whose
// result can be stated exactly or by containment.

#include "geometry/resize/goa_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/goa/goa_internal.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2 {
namespace {

using test::BoxCcw;
using test::BoxCw;
using test::PtrSetBuilder;
using test::Ring;
using M = goa::ResizeMode;

// Runs goa::Resize and returns what it printed.
std::string RunCaptured(const PolygonPtrSet& set, int size, M mode, PolygonSet& out) {
  testing::internal::CaptureStdout();
  goa::Resize(set, size, mode, out);
  return testing::internal::GetCapturedStdout();
}

// A polygon left in out before the call: tells "untouched" from "emptied".
PolygonSet Sentinel() { return PolygonSet{{BoxCw(-7, -7, -3, -3)}}; }

PolygonSet Sized(const PolygonPtrSet& set, int size, M mode) {
  PolygonSet out;
  goa::Resize(set, size, mode, out);
  return out;
}

struct RefusalCase {
  std::string name;
  std::vector<std::vector<Ring>> input;
  int size;
  M mode;
  bool untouched;       // out as it was (else out empty)
  std::string message;  // "" when nothing is printed
};

class GoaResizeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GoaResizeRefusal, LeavesOutAndLogs) {
  const RefusalCase& c = GetParam();
  PtrSetBuilder b;
  for (const auto& p : c.input) b.Add(p);
  PolygonSet out = Sentinel();
  const std::string printed = RunCaptured(b.set(), c.size, c.mode, out);
  if (c.untouched) {
    EXPECT_EQ(out, Sentinel()) << c.name;
  } else {
    EXPECT_TRUE(out.empty()) << c.name;
  }
  if (c.message.empty()) {
    EXPECT_EQ(printed, "") << c.name;
  } else {
    EXPECT_NE(printed.find("[ERROR]"), std::string::npos) << c.name << ": " << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
  }
}

constexpr int kNearMax = 2147483640;
// A triangle (any-angle) and a box whose right edge is near the top of the
// 32-bit range.
const Ring kFarTriangle = {{kNearMax - 100, 0}, {kNearMax - 50, 70}, {kNearMax, 0}};

INSTANTIATE_TEST_SUITE_P(
    Table, GoaResizeRefusal,
    ::testing::Values(
        RefusalCase{"empty_input", {}, 5, M::kPlain, true, ""},
        RefusalCase{"two_point_ring",
                    {{{{0, 0}, {5, 5}}}},
                    5,
                    M::kPlain,
                    true,
                    "The polygon ring points less than 3"},
        RefusalCase{"negative_closing", {{BoxCw(0, 0, 10, 10)}}, -5, M::kGrowShrink, true, ""},
        RefusalCase{"negative_opening", {{BoxCw(0, 0, 10, 10)}}, -5, M::kShrinkGrow, true, ""},
        RefusalCase{"box_grows_out_of_range",
                    {{BoxCw(0, 0, kNearMax, 10)}},
                    10,
                    M::kPlain,
                    false,
                    "calculate overflow. "},
        // Slanted edges are checked with the reach of their miters (about
        // 2.6 times the size), not with the size.
        RefusalCase{"miter_reach_out_of_range",
                    {{kFarTriangle}},
                    3,
                    M::kPlain,
                    false,
                    "calculate overflow. "},
        RefusalCase{"union_box_vanishes",
                    {{BoxCw(0, 0, 10, 40)}, {BoxCw(0, 50, 10, 90)}},
                    -5,
                    M::kPlain,
                    false,
                    ""}),
    [](const auto& info) { return info.param.name; });

TEST(GoaResize, ShrinkNearTheRangeLimitIsSized) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, kNearMax, 10)}).Add({kFarTriangle});
  PolygonSet out;
  EXPECT_EQ(RunCaptured(b.set(), -2, M::kPlain, out), "");
  EXPECT_FALSE(out.empty());
}

// Shapes whose arms (10 wide) vanish under a shrink of 30 give nothing, also
// beside the low end of the coordinate range, where the shrink carries an
// inner corner outward past that end: it must not come back from the other
// end as a ring across the whole range. The Manhattan L, an L with a 45-degree
// foot and one with an any-angle foot, for each engine.
TEST(GoaResize, ShrinkOfNarrowArmsAtTheLowEndDoesNotWrap) {
  struct Case {
    const char* name;
    Ring ring;  // at the origin
  };
  const Case cases[] = {
      {"manhattan", {{0, 0}, {0, 100}, {10, 100}, {10, 10}, {100, 10}, {100, 0}}},
      {"45-degree", {{0, 0}, {0, 100}, {10, 100}, {10, 10}, {100, 10}, {110, 0}}},
      {"any-angle", {{0, 0}, {0, 100}, {10, 100}, {10, 10}, {100, 10}, {120, 0}}},
  };
  for (const Case& c : cases) {
    for (const int x : {0, std::numeric_limits<int>::min() + 2}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(x));
      Ring ring = c.ring;
      for (Point<int>& p : ring) p = Point<int>(p.x + x, p.y);
      PtrSetBuilder b;
      b.Add({ring});
      PolygonSet out = Sentinel();
      EXPECT_EQ(RunCaptured(b.set(), -30, M::kPlain, out), "");
      EXPECT_TRUE(out.empty());
    }
  }
}

// An opening lies inside its input, so beside either end of the range it
// is computed as at the origin, moved: only a closing's or a growth's
// growth can leave the range. A shrink likewise: sizing does not depend on
// where the shapes stand (corners far from the origin once took the wrong
// side). For each engine: a box, a Manhattan L, an L with a 45-degree foot
// and one with an any-angle foot.
TEST(GoaResize, OpeningAndShrinkBesideTheRangeEnds) {
  const std::vector<Ring> shapes = {
      BoxCw(0, 0, 40, 30),
      {{0, 0}, {0, 100}, {30, 100}, {30, 30}, {100, 30}, {100, 0}},
      {{0, 0}, {0, 100}, {30, 100}, {30, 30}, {100, 30}, {130, 0}},
      {{0, 0}, {0, 100}, {30, 100}, {30, 30}, {100, 30}, {140, 0}},
  };
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  for (const auto& [size, mode] : {std::pair{5, M::kShrinkGrow}, std::pair{-5, M::kPlain}}) {
    for (size_t i = 0; i < shapes.size(); ++i) {
      PtrSetBuilder origin;
      origin.Add({shapes[i]});
      PolygonSet expected;
      ASSERT_EQ(RunCaptured(origin.set(), size, mode, expected), "");
      ASSERT_FALSE(expected.empty());
      const Box<int> box = goa::RingBoundingBox(shapes[i]);
      for (const Point<int> shift :
           {Point<int>(kMin - box.low.x, kMin - box.low.y), Point<int>(-1000000000, -1000000000),
            Point<int>(kMax - box.high.x, kMax - box.high.y)}) {
        SCOPED_TRACE("size " + std::to_string(size) + " shape " + std::to_string(i) + " moved by " +
                     std::to_string(shift.x));
        const auto moved = [&](Ring ring) {
          for (Point<int>& p : ring) p = Point<int>(p.x + shift.x, p.y + shift.y);
          return ring;
        };
        PtrSetBuilder b;
        b.Add({moved(shapes[i])});
        PolygonSet out = Sentinel();
        EXPECT_EQ(RunCaptured(b.set(), size, mode, out), "");
        PolygonSet want;
        for (const auto& polygon : expected) {
          std::vector<Ring> rings;
          for (const Ring& ring : polygon) rings.push_back(moved(ring));
          want.push_back(rings);
        }
        EXPECT_EQ(out, want);
      }
    }
  }
}

// A clockwise ring adds to the set wherever it stands, also as a later ring
// of a polygon. A box over nearly the whole range given so, grown by 100,
// leaves the range like the same box given as a polygon of its own: the
// call logs "calculate overflow. " and leaves out empty, rather than
// giving the box back smaller than it went in, without a message.
TEST(GoaResize, GrowthOfAClockwiseLaterRingChecksTheRange) {
  constexpr int kLo = -2147483645, kHi = 2147483645;
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 10, 10), BoxCw(kLo, kLo, kHi, kHi)});
  PolygonSet out = Sentinel();
  const std::string printed = RunCaptured(b.set(), 100, M::kPlain, out);
  EXPECT_NE(printed.find("calculate overflow. "), std::string::npos) << printed;
  EXPECT_TRUE(out.empty());
}

// A simple clockwise later ring grows like an outer ring: a box narrower
// than twice the size, given as the later ring of another box, comes back
// grown, not dropped as a hole too narrow to survive.
TEST(GoaResize, GrowthOfASimpleClockwiseLaterRingGrowsIt) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 10, 10), BoxCw(20, 0, 25, 10)});
  PolygonSet out;
  RunCaptured(b.set(), 5, M::kPlain, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(goa::RingBoundingBox(out[0][0]), Box<int>(-5, -5, 30, 15));
}

// An outer ring of two squares touching at a corner, run counter-clockwise,
// and a clockwise later box around both cover 163: the self-touching ring
// adds its lobes. Grown (or closed) by 10, the polygon gives what its union
// gives, which covers the input; the ring's turning must not shrink it.
TEST(GoaResize, GrowthOfAClockwiseLaterRingCoversTheInput) {
  const Ring touching = {{16, 8},  {16, 13}, {21, 13}, {21, 18},
                         {16, 18}, {16, 13}, {11, 13}, {11, 8}};
  PtrSetBuilder b;
  b.Add({touching, BoxCw(5, 10, 22, 19)});
  PolygonSet input;
  goa::BooleanOR(b.set(), input);
  PolygonSet input_store = input;
  PolygonPtrSet input_ptrs;
  PolygonToPtr(input_store, input_ptrs);
  for (const M mode : {M::kPlain, M::kGrowShrink}) {
    SCOPED_TRACE(static_cast<int>(mode));
    PolygonSet grown, of_union;
    RunCaptured(b.set(), 10, mode, grown);
    RunCaptured(input_ptrs, 10, mode, of_union);
    PolygonSet grown_store = grown, union_store = of_union;
    PolygonPtrSet grown_ptrs, union_ptrs;
    PolygonToPtr(grown_store, grown_ptrs);
    PolygonToPtr(union_store, union_ptrs);
    PolygonSet lost, differ;
    goa::Boolean(kBooleanDifference, input_ptrs, grown_ptrs, lost);
    EXPECT_TRUE(lost.empty()) << "the input is not inside its growth";
    goa::Boolean(kBooleanXor, grown_ptrs, union_ptrs, differ);
    EXPECT_TRUE(differ.empty()) << "not the growth of the union";
  }
}

TEST(GoaResize, SizeZeroMergesAndReplacesOut) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 20, 10)}).Add({BoxCw(10, 0, 30, 10)});
  for (const M mode : {M::kPlain, M::kGrowShrink, M::kShrinkGrow}) {
    PolygonSet out = Sentinel();
    goa::Resize(b.set(), 0, mode, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(goa::RingBoundingBox(out[0][0]), Box<int>(0, 0, 30, 10));
  }
}

// Rings given counter-clockwise count negative in every engine, boxes
// included: a lone one describes nothing, an L shape as much as a box.
TEST(GoaResize, CounterClockwiseInput) {
  const Ring ccw_l = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
  for (const Ring& ring : {BoxCcw(0, 0, 20, 20), ccw_l}) {
    for (const int size : {5, -5}) {
      for (const M mode : {M::kPlain, M::kGrowShrink, M::kShrinkGrow}) {
        if (mode != M::kPlain && size < 0) continue;
        PtrSetBuilder b;
        b.Add({ring});
        PolygonSet out = Sentinel();
        goa::Resize(b.set(), size, mode, out);
        EXPECT_TRUE(out.empty()) << ring.size() << " points, size " << size << " mode "
                                 << static_cast<int>(mode);
      }
    }
  }
}

// The area of a polygon set (outer rings minus holes), in dbu^2.
int64_t SetArea(const PolygonSet& set) {
  int64_t twice = 0;
  for (const auto& polygon : set) {
    for (const Ring& ring : polygon) twice += test::TwiceAreaCw(ring);
  }
  return twice / 2;
}

// XOR of two polygon sets.
PolygonSet Xor(const PolygonSet& a, const PolygonSet& b) {
  PolygonSet sa = a, sb = b, out;
  PolygonPtrSet pa, pb;
  PolygonToPtr(sa, pa);
  PolygonToPtr(sb, pb);
  goa::Boolean(kBooleanXor, pa, pb, out);
  return out;
}

// One reading of orientation in all three engines and every mode: a
// counter-clockwise box (0,0)-(1000,1000) takes its area from a clockwise box
// (200,200)-(2000,900) as it does in BooleanOR (700,000 dbu^2 left), so the
// set sizes as its union does. A far 45-degree or any-angle triangle selects
// the engine.
TEST(GoaResize, CounterClockwiseBoxTakesAreaInEveryEngine) {
  struct Engine {
    const char* name;
    Ring far;  // empty: Manhattan
  };
  const Engine engines[] = {
      {"manhattan", {}},
      {"45-degree", {{100000, 100000}, {100000, 100100}, {100100, 100000}}},
      {"any-angle", {{100000, 100000}, {100030, 100100}, {100100, 100000}}},
  };
  for (const Engine& e : engines) {
    PtrSetBuilder b;
    b.Add({BoxCcw(0, 0, 1000, 1000)}).Add({BoxCw(200, 200, 2000, 900)});
    if (!e.far.empty()) b.Add({e.far});
    PolygonSet merged;
    goa::BooleanOR(b.set(), merged);
    const int64_t far_area = e.far.empty() ? 0 : 5000;
    ASSERT_EQ(SetArea(merged), 700000 + far_area) << e.name;
    PolygonSet merged_store = merged;
    PolygonPtrSet merged_ptrs;
    PolygonToPtr(merged_store, merged_ptrs);
    for (const int size : {40, -40, 400}) {
      for (const M mode : {M::kPlain, M::kGrowShrink, M::kShrinkGrow}) {
        if (mode != M::kPlain && size < 0) continue;
        const std::string at = std::string(e.name) + " size " + std::to_string(size) + " mode " +
                               std::to_string(static_cast<int>(mode));
        const PolygonSet sized = Sized(b.set(), size, mode);
        const PolygonSet of_union = Sized(merged_ptrs, size, mode);
        EXPECT_TRUE(Xor(sized, of_union).empty()) << at;
        if (e.far.empty() && mode == M::kPlain && size == 40) {
          EXPECT_EQ(SetArea(sized), 1080 * 780) << at;
        }
      }
    }
  }
}

// The sequential side moves read a lone counter-clockwise box as negative too.
TEST(GoaResize, SequentialMovesOfACounterClockwiseBox) {
  PtrSetBuilder b;
  b.Add({BoxCcw(0, 0, 100, 100)});
  goa::GrowOrShrinkParam param;
  param.sizes[0] = 10;
  PolygonSet out;
  goa::SequentialGrowOrShrink(b.set(), param, out);
  EXPECT_TRUE(out.empty());
}

// --- raster oracle for the Manhattan class ---------------------------

using test::Bits;
using test::Grid;
constexpr int kGrid = 40;
constexpr int kPad = 12;
constexpr int kW = kGrid + 2 * kPad;

Grid Morph(const Grid& in, int s, bool dilate) { return test::Morph(in, kW, kW, s, dilate); }

TEST(GoaResize, ManhattanModesEqualRasterMorphology) {
  std::mt19937 rng(23);
  for (int round = 0; round < 40; ++round) {
    PtrSetBuilder b = test::RandomBoxesOnGrid(rng, 7, true, kGrid);
    std::uniform_int_distribution<int> c(2, kGrid - 12);
    const int x = c(rng), y = c(rng);
    b.Add({BoxCw(x, y, x + 11, y + 10), BoxCcw(x + 3, y + 3, x + 4 + rng() % 5, y + 6)});
    // An L shape: a polygon that is no box.
    b.Add({{{x, y}, {x, y + 9}, {x + 3, y + 9}, {x + 3, y + 3}, {x + 9, y + 3}, {x + 9, y}}});
    const Grid in = Bits(test::CoverageRaster(b.set(), -kPad, -kPad, kW, kW));
    for (const int s : {1, 2, 3, 5}) {
      const std::string at = std::to_string(round) + " size " + std::to_string(s);
      const std::vector<int> grown =
          test::OutputRaster(Sized(b.set(), s, M::kPlain), -kPad, -kPad, kW, kW);
      EXPECT_LE(*std::max_element(grown.begin(), grown.end()), 1) << at;
      EXPECT_EQ(Bits(grown), Morph(in, s, true)) << at;
      const std::vector<int> shrunk =
          test::OutputRaster(Sized(b.set(), -s, M::kPlain), -kPad, -kPad, kW, kW);
      EXPECT_LE(*std::max_element(shrunk.begin(), shrunk.end()), 1) << at;
      EXPECT_EQ(Bits(shrunk), Morph(in, s, false)) << at;
      const PolygonSet closed = Sized(b.set(), s, M::kGrowShrink);
      EXPECT_EQ(Bits(test::OutputRaster(closed, -kPad, -kPad, kW, kW)),
                Morph(Morph(in, s, true), s, false))
          << at;
      // The opening's pieces may overlap: their union is the opening.
      const PolygonSet opened = Sized(b.set(), s, M::kShrinkGrow);
      EXPECT_EQ(Bits(test::OutputRaster(opened, -kPad, -kPad, kW, kW)),
                Morph(Morph(in, s, false), s, true))
          << at;
    }
  }
}

// --- slanted classes ---------------------------------------------------

// A set's cells (union of its polygons) in a window.
Grid Cells(const PolygonSet& set, int x0, int y0, int w) {
  return Bits(test::OutputRaster(set, x0, y0, w, w));
}

bool Contains(const Grid& outer, const Grid& inner) {
  for (size_t k = 0; k < outer.size(); ++k) {
    if (inner[k] && !outer[k]) return false;
  }
  return true;
}

// Two triangles (any-angle) 6 apart: growing by 4 joins them, closing by 4
// joins them and stays within the growth, opening by 4 removes the thin one.
TEST(GoaResize, AnyAngleModes) {
  PtrSetBuilder b;
  b.Add({{{0, 0}, {20, 60}, {40, 0}}});   // wide triangle, clockwise
  b.Add({{{46, 0}, {48, 60}, {52, 0}}});  // thin triangle: 6 wide at its base
  const Grid in = Bits(test::CoverageRaster(b.set(), -20, -20, 100, 100));
  const PolygonSet grown = Sized(b.set(), 4, M::kPlain);
  ASSERT_EQ(grown.size(), 1u);
  const Grid g = Cells(grown, -20, -20, 100);
  EXPECT_TRUE(Contains(g, in));
  const PolygonSet closed = Sized(b.set(), 4, M::kGrowShrink);
  ASSERT_EQ(closed.size(), 1u);
  const Grid cl = Cells(closed, -20, -20, 100);
  EXPECT_TRUE(Contains(cl, in));
  EXPECT_TRUE(Contains(g, cl));
  const PolygonSet opened = Sized(b.set(), 4, M::kShrinkGrow);
  ASSERT_EQ(opened.size(), 1u);
  const Grid op = Cells(opened, -20, -20, 100);
  EXPECT_TRUE(Contains(in, op));
  EXPECT_GT(std::count(op.begin(), op.end(), 1), 500);
  const PolygonSet shrunk = Sized(b.set(), -4, M::kPlain);
  ASSERT_EQ(shrunk.size(), 1u);  // the thin triangle vanishes
  EXPECT_TRUE(Contains(op, Cells(shrunk, -20, -20, 100)));
}

// A clockwise square in the any-angle class (a slanted polygon elsewhere)
// grows by exactly the size on every side: 90-degree turns are mitered.
TEST(GoaResize, AnyAngleSquareGrowsExactly) {
  PtrSetBuilder b;
  b.Add({BoxCw(0, 0, 100, 100)});
  b.Add({{{300, 0}, {310, 30}, {320, 0}}});
  const PolygonSet out = Sized(b.set(), 10, M::kPlain);
  ASSERT_EQ(out.size(), 2u);
  bool found = false;
  for (const auto& p : out) {
    if (goa::RingBoundingBox(p[0]) == Box<int>(-10, -10, 110, 110)) {
      found = true;
      EXPECT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0].size(), 4u);
    }
  }
  EXPECT_TRUE(found);
}

// A 45-degree set: a chamfered square grown by 10 keeps its chamfer at 45
// degrees and grows its box by 10; shrunk by 10 it does the opposite.
TEST(GoaResize, OctangularGrowAndShrink) {
  PtrSetBuilder b;
  b.Add({{{0, 0}, {0, 100}, {80, 100}, {100, 80}, {100, 0}}});
  for (const int s : {10, -10}) {
    const PolygonSet out = Sized(b.set(), s, M::kPlain);
    ASSERT_EQ(out.size(), 1u) << s;
    EXPECT_EQ(goa::RingBoundingBox(out[0][0]), Box<int>(-s, -s, 100 + s, 100 + s)) << s;
    for (size_t i = 0; i < out[0][0].size(); ++i) {
      const Point<int>& p = out[0][0][i];
      const Point<int>& q = out[0][0][(i + 1) % out[0][0].size()];
      const int dx = std::abs(q.x - p.x), dy = std::abs(q.y - p.y);
      EXPECT_TRUE(dx == 0 || dy == 0 || dx == dy) << s;
    }
  }
}

}  // namespace
}  // namespace zoru2
