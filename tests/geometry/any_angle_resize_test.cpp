// Any-angle sizing: the offset joins, the clean-up of offset rings, the
// polygon-level operations, and the ring builder's polygon output they rely
// on. Exact cases by hand; a peer check against klayout's sizing.

#include "geometry/resize/any_angle_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry/kernels/any_angle_ring_builder.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/geometry/any_angle_layer.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using Polygons = AnyAnglePolygons;

// Rings read as clockwise-filled: outer rings clockwise, holes
// counter-clockwise, as the ring builder writes them.
AnyAngleSegmentData<int> FromClockwise(const std::vector<Ring>& rings) {
  AnyAngleSegmentData<int> data;
  for (const Ring& ring : rings) {
    data.AddRingWalk(ring.size(), PointArrayAt<int>{ring.data()}, true);
  }
  return data;
}

Polygons Built(const std::vector<Ring>& rings) {
  AnyAngleSegmentData<int> data = FromClockwise(rings);
  Polygons out;
  data.GetPolygons(out);
  return out;
}

Ring Rect(int x0, int y0, int x1, int y1) {  // clockwise, from the top-right corner
  return {{x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}};
}
Ring HoleRect(int x0, int y0, int x1, int y1) {  // counter-clockwise
  return {{x1, y1}, {x0, y1}, {x0, y0}, {x1, y0}};
}

// Drops vertices that lie on the straight line through their neighbours. The
// merge leaves such vertices where chains were cut at each other's end
// points; they change no place.
Ring WithoutCollinear(Ring ring) {
  bool changed = true;
  while (changed && ring.size() > 3) {
    changed = false;
    for (size_t i = 0; i < ring.size() && ring.size() > 3; ++i) {
      const Point<int>& a = ring[(i + ring.size() - 1) % ring.size()];
      const Point<int>& v = ring[i];
      const Point<int>& b = ring[(i + 1) % ring.size()];
      const int64_t cross = int64_t{v.x - a.x} * (b.y - v.y) - int64_t{v.y - a.y} * (b.x - v.x);
      const int64_t dot = int64_t{v.x - a.x} * (b.x - v.x) + int64_t{v.y - a.y} * (b.y - v.y);
      if (cross == 0 && dot > 0) {
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        --i;
      }
    }
  }
  return ring;
}
AnyAngleRingList WithoutCollinear(AnyAngleRingList rings) {
  for (Ring& ring : rings) ring = WithoutCollinear(std::move(ring));
  return rings;
}
Polygons WithoutCollinear(Polygons polygons) {
  for (auto& polygon : polygons) polygon = WithoutCollinear(std::move(polygon));
  return polygons;
}

// ---- Ring builder: the polygon form -------------------------------------

TEST(AnyAngleRingBuilderPolygons, ListedCases) {
  struct Case {
    const char* name;
    std::vector<Ring> input;
    Polygons expected;
  };
  const Case cases[] = {
      {"square", {Rect(0, 0, 10, 10)}, {{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}}}},
      {"square_with_hole",
       {Rect(0, 0, 10, 10), HoleRect(3, 3, 7, 7)},
       {{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}, {{7, 7}, {3, 7}, {3, 3}, {7, 3}}}}},
      // Given in the other order: output follows the closing of the rings.
      {"two_disjoint_squares",
       {Rect(20, -5, 25, 5), Rect(0, 0, 10, 10)},
       {{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}}, {{{25, 5}, {25, -5}, {20, -5}, {20, 5}}}}},
      {"corner_touching_squares",
       {Rect(0, 0, 10, 10), Rect(10, 10, 20, 20)},
       {{{{10, 10}, {10, 0}, {0, 0}, {0, 10}}}, {{{20, 20}, {20, 10}, {10, 10}, {10, 20}}}}},
      // A notch from the left whose tip (8, 10) is met by two open rings,
      // one above the other with the outside between them: merged there, it
      // closes as one ring.
      {"notch_joins_two_open_rings",
       {{{20, 20}, {20, 0}, {0, 0}, {0, 8}, {8, 10}, {0, 12}, {0, 20}}},
       {{{{20, 20}, {20, 0}, {0, 0}, {0, 8}, {8, 10}, {0, 12}, {0, 20}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Built(c.input), c.expected) << c.name;
  }
}

// A hole closes at x = 10 while a chain of a second hole starts on x = 10
// between it and the outer boundary: the first hole waits for that event and
// goes with the ring the new chain belongs to; both end up in the one
// polygon, each ring starting at its top-right corner.
TEST(AnyAngleRingBuilderPolygons, HoleClosingBesideAStartingChain) {
  const Polygons out =
      Built({Rect(0, 0, 30, 30), HoleRect(5, 5, 10, 10), HoleRect(10, 15, 20, 20)});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 3u);
  EXPECT_EQ(out[0][0], Rect(0, 0, 30, 30));
  std::vector<Ring> holes(out[0].begin() + 1, out[0].end());
  std::sort(holes.begin(), holes.end());
  std::vector<Ring> expected = {HoleRect(5, 5, 10, 10), HoleRect(10, 15, 20, 20)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(holes, expected);
}

// ---- Joins ---------------------------------------------------------------

Point<double> Normal(Point<int> a, Point<int> b) {
  const double nx = -(b.y - a.y), ny = b.x - a.x, l = std::hypot(nx, ny);
  return {nx / l, ny / l};
}

AnyAngleOffsetPolyline Join(const Point<int>& prev, const Point<int>& cur, const Point<int>& next,
                            int amount) {
  AnyAngleCorner corner;
  corner.p = Normal(prev, cur);
  corner.c = Normal(cur, next);
  corner.d = corner.p.y * corner.c.x - corner.p.x * corner.c.y;
  corner.prev = &prev;
  corner.cur = &cur;
  corner.next = &next;
  AnyAngleOffsetPolyline out;
  corner.AddJoinPoints(amount, out);
  return out;
}

// Signed distance of q from the line through a and b, positive on the left.
double LeftDistance(Point<double> q, Point<int> a, Point<int> b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return (dx * (q.y - a.y) - dy * (q.x - a.x)) / std::hypot(dx, dy);
}

TEST(AnyAngleJoins, SmallTurnInnerCornerAndMiter) {
  // A collinear vertex on a horizontal edge: one point a unit back along the
  // offset line.
  EXPECT_EQ(Join({10, 0}, {5, 0}, {0, 0}, 3), (AnyAngleOffsetPolyline{{4, -3}}));
  // A small turn whose offset stays within a unit: vertex + a c, pushed off.
  EXPECT_EQ(Join({0, 0}, {1000, 1}, {2000, 1}, 1), (AnyAngleOffsetPolyline{{999, 2}}));
  // The square's corner (clockwise, convex): miter at (x + a, y + a).
  EXPECT_EQ(Join({0, 10}, {10, 10}, {10, 0}, 2), (AnyAngleOffsetPolyline{{12, 12}}));
  // A concave corner of a grown ring: end of the incoming offset, the vertex,
  // start of the outgoing offset.
  EXPECT_EQ(Join({5, 10}, {5, 5}, {10, 5}, 1), (AnyAngleOffsetPolyline{{6, 5}, {5, 5}, {5, 6}}));
  // Shrinking turns it into a miter.
  EXPECT_EQ(Join({5, 10}, {5, 5}, {10, 5}, -1), (AnyAngleOffsetPolyline{{4, 4}}));
}

TEST(AnyAngleJoins, SharpCornerWithAxisParallelEdgeGetsSquareExtension) {
  // Tip (100, 0) of the clockwise triangle (0, 10), (100, 0), (0, 0); the
  // outgoing edge is horizontal: its offset line y = -a runs on to x = 100 + a
  // and turns straight up to the incoming offset line.
  for (const int a : {1, 7, 40}) {
    const Point<int> prev{0, 10}, cur{100, 0}, next{0, 0};
    const AnyAngleOffsetPolyline out = Join(prev, cur, next, a);
    ASSERT_EQ(out.size(), 2u) << a;
    EXPECT_EQ(out[1], (Point<double>(100 + a, -a))) << a;
    EXPECT_DOUBLE_EQ(out[0].x, 100 + a) << a;
    EXPECT_NEAR(LeftDistance(out[0], prev, cur), a, 1e-9) << a;
  }
}

// A 45-degree wedge whose tip was rounded to the grid turns 135.01 degrees
// (edges about 3000 long): still mitered, one point. A clear 136-degree turn
// is cut (two points), and so is the 135.01-degree one at a size whose tip
// the rounding would carry beyond the reach of a 135-degree miter.
TEST(AnyAngleJoins, RoundedFortyFiveDegreeWedgeIsMitered) {
  struct Case {
    Point<int> next;
    int amount;
    size_t points;
  };
  const Point<int> prev{0, 0}, cur{3000, 0};
  const Case cases[] = {
      {{0, -2999}, 2, 1}, {{0, -2999}, 200, 1}, {{0, -2900}, 2, 2}, {{0, -2999}, 20000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.next.y) + " by " + std::to_string(c.amount));
    const AnyAngleOffsetPolyline out = Join(prev, cur, c.next, c.amount);
    ASSERT_EQ(out.size(), c.points);
    if (c.points != 1) continue;
    // The miter: on both offset lines, within half a unit of a 135-degree
    // miter's reach.
    EXPECT_NEAR(LeftDistance(out[0], prev, cur), c.amount, 1e-6);
    EXPECT_NEAR(LeftDistance(out[0], cur, c.next), c.amount, 1e-6);
    const double reach = std::hypot(out[0].x - cur.x, out[0].y - cur.y);
    EXPECT_LE(reach, c.amount * 2.6131259297527531 + 0.5);
  }
}

// A 45-degree tip whose short side ends at a rounded crossing: down to
// (0, 0), then to (-10, 11), turns 137.7 degrees, within what rounding an
// end of a side 15 long can do. It is mitered; where the miter would reach
// past a 135-degree one (beyond the block margins), it is cut square to its
// bisector one unit beyond that reach: two points, each on its offset line.
// A turn that rounding cannot explain (sides 1000 long) is cut as before.
TEST(AnyAngleJoins, RoundedShortSidedTipIsMiteredWithinTheReach) {
  const Point<int> prev{0, 1000}, cur{0, 0};
  for (const int amount : {1, 13, 3000}) {
    SCOPED_TRACE(amount);
    const Point<int> next{-10, 11};
    const AnyAngleOffsetPolyline out = Join(prev, cur, next, amount);
    ASSERT_EQ(out.size(), amount == 1 ? 1u : 2u);
    const double cap = amount * 2.6131259297527531 + 1;
    EXPECT_NEAR(LeftDistance(out.front(), prev, cur), amount, 1e-6);
    EXPECT_NEAR(LeftDistance(out.back(), cur, next), amount, 1e-6);
    for (const Point<double>& q : out) {
      EXPECT_LE(std::hypot(q.x - cur.x, q.y - cur.y), cap + 1e-6);
    }
    // Sides long enough that rounding cannot turn them so far: cut, its two
    // points within the reach of a 135-degree miter.
    const Point<int> far_next{-1000, 1100};
    const AnyAngleOffsetPolyline cut = Join(prev, cur, far_next, amount);
    ASSERT_EQ(cut.size(), 2u);
    for (const Point<double>& q : cut) {
      EXPECT_LE(std::hypot(q.x - cur.x, q.y - cur.y), amount * 2.6131259297527531);
    }
  }
}

TEST(AnyAngleJoins, SharpSlantedCornerCircumscribesTheArc) {
  // Tip of a thin clockwise wedge between slanted edges: two points, one on
  // each offset line, joined by a tangent of the circle of radius |a| around
  // the tip, at the bisector.
  const Point<int> prev{3, 20}, cur{100, 37}, next{0, 0};
  for (const int a : {5, 60}) {
    const AnyAngleOffsetPolyline out = Join(prev, cur, next, a);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(LeftDistance(out[0], prev, cur), a, 1e-9);
    EXPECT_NEAR(LeftDistance(out[1], cur, next), a, 1e-9);
    const double dx = out[1].x - out[0].x, dy = out[1].y - out[0].y;
    const double tangent =
        std::fabs(dx * (cur.y - out[0].y) - dy * (cur.x - out[0].x)) / std::hypot(dx, dy);
    EXPECT_NEAR(tangent, a, 1e-9);
    // Both points beyond the tip: the cap lies ahead of the vertex.
    EXPECT_GT(out[0].x, cur.x);
    EXPECT_GT(out[1].x, cur.x);
  }
}

// ---- Offsetting rings and polygons ---------------------------------------

TEST(AnyAngleResize, ExactRingsOfBoxesAndLShapes) {
  struct Case {
    const char* name;
    std::vector<Ring> input;
    int amount;
    Polygons expected;
  };
  const Ring l_shape = {{0, 0}, {0, 10}, {5, 10}, {5, 5}, {10, 5}, {10, 0}};
  const Case cases[] = {
      {"square_grows", {Rect(0, 0, 10, 10)}, 2, {{Rect(-2, -2, 12, 12)}}},
      {"square_shrinks", {Rect(0, 0, 10, 10)}, -2, {{Rect(2, 2, 8, 8)}}},
      {"square_vanishes", {Rect(0, 0, 10, 10)}, -6, {}},
      {"l_grows_concave_loop_removed",
       {l_shape},
       1,
       {{{{11, 6}, {11, -1}, {-1, -1}, {-1, 11}, {6, 11}, {6, 6}}}}},
      {"l_shrinks", {l_shape}, -1, {{{{9, 4}, {9, 1}, {1, 1}, {1, 9}, {4, 9}, {4, 4}}}}},
      {"hole_shrinks_when_polygon_grows",
       {Rect(0, 0, 10, 10), HoleRect(3, 3, 7, 7)},
       1,
       {{Rect(-1, -1, 11, 11), HoleRect(4, 4, 6, 6)}}},
      {"hole_grows_when_polygon_shrinks",
       {Rect(0, 0, 10, 10), HoleRect(3, 3, 7, 7)},
       -1,
       {{Rect(1, 1, 9, 9), HoleRect(2, 2, 8, 8)}}},
      {"hole_closes_up", {Rect(0, 0, 10, 10), HoleRect(4, 4, 6, 6)}, 1, {{Rect(-1, -1, 11, 11)}}},
  };
  for (const Case& c : cases) {
    // The block kernel: offset in place, merged by the next union.
    AnyAngleSegmentData<int> in_place = FromClockwise(c.input);
    ASSERT_TRUE(in_place.Resize(c.amount)) << c.name;
    Polygons got;
    in_place.GetPolygons(got);
    EXPECT_EQ(got, c.expected) << c.name << " (Resize)";
    // Per polygon (no union between polygons).
    AnyAngleSegmentData<int> each = FromClockwise(c.input);
    Polygons each_out;
    ASSERT_TRUE(each.ResizeEachPolygon(c.amount, each_out)) << c.name;
    EXPECT_EQ(each_out, c.expected) << c.name << " (ResizeEachPolygon)";
    // Into another set, merged there.
    AnyAngleSegmentData<int> source = FromClockwise(c.input);
    AnyAngleSegmentData<int> target;
    ASSERT_TRUE(source.ResizeInto(c.amount, target)) << c.name;
    Polygons into_out;
    target.OutputPolygons(into_out);
    EXPECT_EQ(into_out, c.expected) << c.name << " (ResizeInto)";
  }
}

TEST(AnyAngleResize, EachPolygonKeepsOverlapsIntoMergesThem) {
  const std::vector<Ring> input = {Rect(0, 0, 10, 10), Rect(12, 0, 22, 10)};
  AnyAngleSegmentData<int> each = FromClockwise(input);
  Polygons each_out;
  ASSERT_TRUE(each.ResizeEachPolygon(2, each_out));
  EXPECT_EQ(each_out, (Polygons{{Rect(-2, -2, 12, 12)}, {Rect(10, -2, 24, 12)}}));
  AnyAngleSegmentData<int> source = FromClockwise(input);
  AnyAngleSegmentData<int> target;
  ASSERT_TRUE(source.ResizeInto(2, target));
  Polygons merged;
  target.OutputPolygons(merged);
  EXPECT_EQ(WithoutCollinear(merged), (Polygons{{Rect(-2, -2, 24, 12)}}));
}

TEST(AnyAngleResize, OuterRingThatVanishesDropsItsHoles) {
  // A frame 1 wide around a large hole: shrinking by 3 removes the outer ring
  // and with it the polygon, although the hole's offset is a ring.
  Polygons out;
  ASSERT_TRUE(OffsetAnyAnglePolygon({Rect(0, 0, 4, 4), HoleRect(1, 1, 3, 3)}, -3, out));
  EXPECT_TRUE(out.empty());
  // An entry holds every ring produced, outer results first.
  // Hole results come back reversed from the clean-up's clockwise rings.
  ASSERT_TRUE(OffsetAnyAnglePolygon({Rect(0, 0, 10, 10), HoleRect(3, 3, 7, 7)}, -1, out));
  EXPECT_EQ(out, (Polygons{{Rect(1, 1, 9, 9), {{2, 8}, {2, 2}, {8, 2}, {8, 8}}}}));
}

TEST(AnyAngleResize, RingsWithCollinearAndRepeatedPoints) {
  // A collinear vertex takes the small-turn point; a repeated closing point
  // adds nothing. Both give the plain grown square.
  const std::vector<Ring> rings = {{{10, 10}, {10, 0}, {5, 0}, {0, 0}, {0, 10}},
                                   {{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}}};
  for (const Ring& ring : rings) {
    AnyAngleRingList out = {{{1, 1}}};  // replaced
    ASSERT_TRUE(OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), 3, false, out));
    EXPECT_EQ(WithoutCollinear(out), (AnyAngleRingList{Rect(-3, -3, 13, 13)}));
    // The same ring as a hole (counter-clockwise): growing the polygon
    // shrinks the hole; the result is a hole ring again.
    const Ring hole(ring.rbegin(), ring.rend());
    ASSERT_TRUE(OffsetAnyAngleRing(hole.data(), hole.data() + hole.size(), 3, true, out));
    EXPECT_EQ(WithoutCollinear(out), (AnyAngleRingList{{{3, 7}, {3, 3}, {7, 3}, {7, 7}}}));
  }
}

TEST(AnyAngleResize, ShrinkSplitsADumbbellIntoTwoRings) {
  // Two 10 x 10 squares joined by a bar 2 high: shrinking by 2 leaves two
  // squares, one ring each from the one outer ring.
  const Ring dumbbell = {{0, 0},   {0, 10}, {10, 10}, {10, 6}, {20, 6}, {20, 10},
                         {30, 10}, {30, 0}, {20, 0},  {20, 4}, {10, 4}, {10, 0}};
  AnyAngleRingList rings;
  ASSERT_TRUE(
      OffsetAnyAngleRing(dumbbell.data(), dumbbell.data() + dumbbell.size(), -2, false, rings));
  EXPECT_EQ(WithoutCollinear(rings), (AnyAngleRingList{Rect(2, 2, 8, 8), Rect(22, 2, 28, 8)}));
}

TEST(AnyAngleResize, OffsetBeyondThe32BitRangeIsReported) {
  const int big = 2147483000;
  const std::vector<Ring> input = {Rect(big - 100, 0, big, 100)};
  AnyAngleSegmentData<int> in_place = FromClockwise(input);
  EXPECT_FALSE(in_place.Resize(1000));
  EXPECT_TRUE(in_place.chains.empty());
  AnyAngleSegmentData<int> each = FromClockwise(input);
  Polygons out = {{Rect(0, 0, 1, 1)}};
  EXPECT_FALSE(each.ResizeEachPolygon(1000, out));
  EXPECT_EQ(out, (Polygons{{Rect(0, 0, 1, 1)}}));  // unchanged
  AnyAngleSegmentData<int> source = FromClockwise(input);
  AnyAngleSegmentData<int> target;
  EXPECT_FALSE(source.ResizeInto(1000, target));
  EXPECT_TRUE(target.chains.empty());
  // Within range it works right up to the limit.
  AnyAngleSegmentData<int> near = FromClockwise(input);
  ASSERT_TRUE(near.Resize(647));
  Polygons got;
  near.GetPolygons(got);
  EXPECT_EQ(got, (Polygons{{Rect(big - 747, -647, 2147483647, 747)}}));
}

TEST(AnyAngleResize, ScaleDownRoundsAndRecutsChainsThatTurnBack) {
  AnyAngleSegmentData<long> set;
  MonotoneChain<long> steep;  // after division its first piece runs straight down
  steep.points = {{0, 1000}, {40, 0}, {100, 0}};
  steep.weight = 1;
  MonotoneChain<long> halves;
  halves.points = {{-150, -150}, {150, 250}};
  halves.weight = -1;
  set.chains.push_back(steep);
  set.chains.push_back(halves);
  set.dirty = false;
  set.ScaleDown(100);
  EXPECT_TRUE(set.dirty);
  ASSERT_EQ(set.chains.size(), 3u);
  // Halves go up: -1.5 -> -1, 1.5 -> 2, 2.5 -> 3.
  EXPECT_EQ(set.chains[0].points, (MonotoneChain<long>::PointVector{{-1, -1}, {2, 3}}));
  EXPECT_EQ(set.chains[0].weight, -1);
  EXPECT_EQ(set.chains[0].ymin, -1);
  EXPECT_EQ(set.chains[0].ymax, 3);
  // The steep chain: walked down (stored upward, mark -1), then along +x.
  EXPECT_EQ(set.chains[1].points, (MonotoneChain<long>::PointVector{{0, 0}, {0, 10}}));
  EXPECT_EQ(set.chains[1].weight, -1);
  EXPECT_EQ(set.chains[2].points, (MonotoneChain<long>::PointVector{{0, 0}, {1, 0}}));
  EXPECT_EQ(set.chains[2].weight, 1);
}

// Inner-corner loops cut off before the merge must leave exactly the rings
// the merge of the whole raw offset gives: the same points in the same order.
// A hole of a growing polygon may give filled rings after those (the miters
// that its closing offset no longer bounds), each within the reach of a
// miter of one of its vertices.
void ExpectLoopCutMatchesMerge(const Ring& ring, int amount, bool is_hole) {
  AnyAngleOffsetPolyline polyline;
  std::vector<uint32_t> loops;
  MakeOffsetPolyline(ring.data(), ring.data() + ring.size(), amount, polyline, loops);
  AnyAngleRingList merged, cut;
  ASSERT_TRUE(ResolveOffsetRing(polyline, merged, is_hole));
  ASSERT_TRUE(OffsetAnyAngleRing(ring.data(), ring.data() + ring.size(), amount, is_hole, cut));
  const std::string at = "amount " + std::to_string(amount) + (is_hole ? " hole" : " outer") +
                         ", " + std::to_string(ring.size()) + " points, " +
                         std::to_string(loops.size()) + " loops";
  if (!is_hole || amount < 0) {
    EXPECT_EQ(cut, merged) << at;
    return;
  }
  ASSERT_GE(cut.size(), merged.size()) << at;
  EXPECT_EQ(AnyAngleRingList(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(merged.size())),
            merged)
      << at;
  const double reach = amount * 2.6131259297527531 + 2;
  for (size_t i = merged.size(); i < cut.size(); ++i) {
    ASSERT_FALSE(cut[i].empty()) << at;
    const Point<int>& v = cut[i].front();
    EXPECT_NE(std::find(ring.begin(), ring.end(), v), ring.end()) << at << ": starts off a vertex";
    for (const Point<int>& q : cut[i]) {
      EXPECT_LE(std::hypot(q.x - v.x, q.y - v.y), reach) << at;
    }
  }
}

TEST(AnyAngleResize, CuttingInnerCornerLoopsGivesTheMergedRings) {
  // Clockwise outer rings: a staircase (loops one after another), a comb
  // whose gaps a growth closes (loops crossing beyond their corner), a plus
  // (each loop's crossing on an edge that runs on along the same vertical),
  // a notch two units from closing, and a slanted polygon with a fine arc.
  Ring staircase = {{0, 0}, {0, 400}};
  for (int k = 0; k < 8; ++k) {
    staircase.push_back({50 * k + 50, 400 - 50 * k});
    staircase.push_back({50 * k + 50, 350 - 50 * k});
  }
  staircase.push_back({400, 0});
  Ring comb = {{0, 0}, {0, 100}};
  for (int k = 0; k < 10; ++k) {
    const int x = 30 * k;
    comb.insert(comb.end(), {{x + 20, 100}, {x + 20, 20}, {x + 30, 20}, {x + 30, 100}});
  }
  comb.insert(comb.end(), {{320, 100}, {320, 0}});
  const Ring plus = {{30, 0},  {30, 30}, {0, 30},  {0, 40},  {30, 40}, {30, 70},
                     {40, 70}, {40, 40}, {70, 40}, {70, 30}, {40, 30}, {40, 0}};
  const Ring notch = {{0, 0},   {0, 100},  {48, 100},  {48, 40},
                      {52, 40}, {52, 100}, {100, 100}, {100, 0}};
  Ring arc = {{0, 0}, {-300, 700}};
  for (int k = 0; k <= 24; ++k) {
    const double a = 3.14159265358979 * k / 24;
    arc.push_back({static_cast<int>(std::lround(300 - 250 * std::cos(a))),
                   static_cast<int>(std::lround(700 - 250 * std::sin(a)))});
  }
  arc.insert(arc.end(), {{650, 710}, {600, -20}});
  for (const Ring& outer : {staircase, comb, plus, notch, arc}) {
    const Ring hole(outer.rbegin(), outer.rend());
    for (const int amount : {-40, -7, -1, 1, 2, 7, 26, 40, 300}) {
      ExpectLoopCutMatchesMerge(outer, amount, false);
      ExpectLoopCutMatchesMerge(hole, amount, true);
    }
  }
  // Random rings (merged first, as the sizing reads them): stars, jagged
  // and wobbly circles, at any size.
  std::mt19937 random(7);
  for (int r = 0; r < 120; ++r) {
    const int n = 3 + static_cast<int>(random() % 90);
    const double radius = 50 + random() % 4000;
    const int kind = static_cast<int>(random() % 3);
    Ring ring;
    for (int k = 0; k < n; ++k) {
      const double a = -2 * 3.14159265358979 * k / n;
      const double r_k = kind == 0   ? radius * (0.3 + 0.7 * (random() % 1000) / 1000.0)
                         : kind == 1 ? (k % 2 != 0 ? radius : radius / 2)
                                     : radius * (1 + 0.05 * std::sin(7.0 * k));
      ring.push_back({static_cast<int>(std::lround(r_k * std::cos(a))),
                      static_cast<int>(std::lround(r_k * std::sin(a)))});
    }
    int amount = 1 + static_cast<int>(random() % 1500);
    if (random() % 2 != 0) amount = -amount;
    AnyAngleSegmentData<int> set;
    set.AddRing(ring.data(), ring.size());
    Polygons polygons;
    set.GetPolygons(polygons);
    for (const auto& polygon : polygons) {
      for (size_t i = 0; i < polygon.size(); ++i) {
        ExpectLoopCutMatchesMerge(polygon[i], amount, i != 0);
      }
    }
  }
}

TEST(AnyAngleResize, CuttingInnerCornerLoopsOnD1GivesTheMergedRings) {
  // A real layer of tens of thousands of inner corners, grown and shrunk.
  SKIP_WITHOUT_SHARED_DATA();
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> layout(
      oasis::Read(test::SharedDataDir() + "/klayout/testdata/other/d1.oas.gz", option));
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->FlattenTopCell(), kSuccess);
  AnyAngleSegmentData<int> data;
  test::AddLayer(layout->TopCell()->GetShapes(Layer{104, 0}), data);
  Polygons polygons;
  data.GetPolygons(polygons);
  ASSERT_GT(polygons.size(), 100u);
  // Every other polygon keeps the run short under the sanitizers.
  for (size_t p = 0; p < polygons.size(); p += 2) {
    for (size_t i = 0; i < polygons[p].size(); ++i) {
      for (const int amount : {1000, -1000}) {
        ExpectLoopCutMatchesMerge(polygons[p][i], amount, i != 0);
      }
    }
  }
}

// ---- Peer: klayout's sizing ----------------------------------------------

using test::AddLayer;

// Sizes one layer (1/0 by default) of a klayout test file with Resize and the union
// after it, and has klayout compare with Region.sized(d, 3): the XOR sized by
// -1 must be empty except within 3 |d| of a vertex where the outline turns by
// more than 135 degrees (there the two cut their tips differently).
void CheckAgainstKlayout(const std::string& file, const std::vector<int>& amounts,
                         Layer layer = Layer{1, 0}) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/klayout/testdata/" + file;
  const std::string dir = test::MakeTempDir("aa_resize");
  const std::string rings_file = dir + "/rings.txt";
  {
    oasis::OasisReadOption option;
    std::unique_ptr<Layout> layout(oasis::Read(source, option));
    ASSERT_NE(layout, nullptr) << source;
    ASSERT_EQ(layout->FlattenTopCell(), kSuccess);
    std::ofstream out(rings_file);
    for (const int amount : amounts) {
      AnyAngleSegmentData<int> data;
      AddLayer(layout->TopCell()->GetShapes(layer), data);
      ASSERT_FALSE(data.chains.empty()) << source;
      ASSERT_TRUE(data.Resize(amount)) << amount;
      Polygons polygons;
      data.GetPolygons(polygons);
      out << "CASE " << amount << "\n";
      for (const auto& polygon : polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) {
          out << (i == 0 ? 'P' : 'H');
          for (const auto& p : polygon[i]) out << ' ' << p.x << ' ' << p.y;
          out << "\n";
        }
      }
    }
    out << "END\n";
  }
  const std::string script = dir + "/check.py";
  std::ofstream(script) << R"PY(
import math
import pya
ly = pya.Layout()
ly.read(source)
li = ly.find_layer(int(layer), int(datatype))
src = pya.Region(ly.top_cell().begin_shapes_rec(li)).merged()
# Vertices where the merged outline turns by more than 135 degrees.
sharp = []
for poly in src.each():
    contours = [list(poly.each_point_hull())]
    for h in range(poly.holes()):
        contours.append(list(poly.each_point_hole(h)))
    for pts in contours:
        n = len(pts)
        for i in range(n):
            a, v, b = pts[i - 1], pts[i], pts[(i + 1) % n]
            ux, uy = v.x - a.x, v.y - a.y
            wx, wy = b.x - v.x, b.y - v.y
            lu, lw = math.hypot(ux, uy), math.hypot(wx, wy)
            if lu == 0 or lw == 0:
                continue
            if (ux * wx + uy * wy) / (lu * lw) < -math.sqrt(0.5) + 1e-12:
                sharp.append(v)
checked = 0
def finish(amount, ours, current):
    global checked
    if amount is None:
        return
    if current is not None:
        ours.insert(current)
    checked += 1
    expected = src.sized(amount, 3)
    diff = (ours ^ expected).sized(-1)
    g = 3 * abs(amount)
    near = pya.Region()
    for v in sharp:
        near.insert(pya.Box(v.x - g, v.y - g, v.x + g, v.y + g))
    left = diff - near
    print("CASE %d: ours %d polygons, klayout %d, xor %d, sharp vertices %d" % (
        amount, ours.count(), expected.merged().count(), diff.count(), len(sharp)))
    if not left.is_empty():
        print("MISMATCH %d: %d polygons left, area %d, first %s" % (
            amount, left.count(), left.area(), [str(p) for p in left.each()][:3]))
amount, ours, current = None, None, None
for line in open(rings_file):
    if line.startswith("CASE") or line.startswith("END"):
        finish(amount, ours, current)
        if line.startswith("END"):
            break
        amount, ours, current = int(line.split()[1]), pya.Region(), None
        continue
    tag, v = line[0], [int(t) for t in line[1:].split()]
    points = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    if tag == "P":
        if current is not None:
            ours.insert(current)
        current = pya.Polygon(points, True)
    else:
        current.insert_hole(points, True)
print("CHECKED %d" % checked)
)PY";
  const auto run = test::RunCommand("klayout -b -r '" + script + "' -rd source='" + source +
                                    "' -rd rings_file='" + rings_file +
                                    "' -rd layer=" + std::to_string(layer.layer) +
                                    " -rd datatype=" + std::to_string(layer.datatype) + " 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("CHECKED " + std::to_string(amounts.size())), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("MISMATCH"), std::string::npos) << run.output;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// size1: one spiky polygon of 216 points, 72 tips sharper than 45 degrees;
// shrinking cuts it into tens of pieces. size6: three polygons, thin parts.
// size8: two large polygons, no sharp tips.
TEST(AnyAngleResizeKlayout, Size1) { CheckAgainstKlayout("bool/size1.oas", {30, 200, -1, -3, -6}); }
TEST(AnyAngleResizeKlayout, Size6) { CheckAgainstKlayout("bool/size6.oas", {50, -1, -3}); }
TEST(AnyAngleResizeKlayout, Size8) { CheckAgainstKlayout("bool/size8.oas", {30, -12, -100}); }
// t166 101/0: 35 polygons of 61,000 points (curves). d1 110/0: 931 merged
// polygons over 200 mm, coordinates in the tens of millions.
TEST(AnyAngleResizeKlayout, T166) {
  CheckAgainstKlayout("gds/t166.oas.gz", {50, -30}, Layer{101, 0});
}
TEST(AnyAngleResizeKlayout, D1) {
  CheckAgainstKlayout("other/d1.oas.gz", {1000, -500}, Layer{110, 0});
}

}  // namespace
}  // namespace zoru2
