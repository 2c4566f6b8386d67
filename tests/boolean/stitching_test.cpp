// Border cuts, their linking across blocks and the shape merger: unit cases
// on hand-made rings, and the engine on shapes that block borders cut.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "boolean/partition_identical_shapes.h"
#include "boolean/shape_merger.h"
#include "boolean/touch_info.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/boolean/region_oracle.h"

namespace zoru2 {
namespace {
using namespace zoru2::test;  // NOLINT

IntRing Ring(std::vector<Point<int>> points) { return IntRing(points.begin(), points.end()); }

// The number of cut points met walking the links from c back to it; 0 when
// the walk does not close within limit steps.
size_t CycleLength(CutPointIter c, size_t limit) {
  CutPointIter p = c;
  for (size_t n = 1; n <= limit; ++n) {
    p = p->link_;
    if (p == c) return n;
  }
  return 0;
}

TEST(SeparateTouchedRingsTest, WhichRingsStayAndTheirCuts) {
  const BlockInfo block{Box<int>(0, 0, 100, 100), 0};
  struct Case {
    const char* what;
    ManhattanCompressType kind;
    IntRing ring;
    size_t stays;         // rings left in place
    size_t stays_points;  // points of the ring left in place
    size_t touched_points;
    std::vector<size_t> pairs;  // cut pairs per side
  };
  const std::vector<Case> cases = {
      {"Manhattan ring inside stays compressed",
       kHorizontalFirst,
       Ring({{10, 50}, {50, 10}}),
       1,
       2,
       0,
       {0, 0, 0, 0}},
      {"Manhattan ring with a stored point on the border",
       kHorizontalFirst,
       Ring({{10, 50}, {50, 0}}),
       0,
       0,
       4,
       {0, 1, 0, 0}},
      {"any-angle ring touching at one vertex stays",
       kNoCompress,
       Ring({{0, 50}, {50, 90}, {60, 10}}),
       1,
       3,
       0,
       {0, 0, 0, 0}},
      {"ring covering the block",
       kNoCompress,
       Ring({{0, 0}, {0, 50}, {0, 100}, {100, 100}, {100, 0}}),
       0,
       0,
       4,
       {1, 1, 1, 1}},
      {"ring cleaned to nothing stays empty",
       kNoCompress,
       Ring({{0, 0}, {10, 0}, {20, 0}}),
       1,
       0,
       0,
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    IntRings rings{c.ring};
    IntRings touched;
    TouchInfo info;
    SeparateTouchedRings(block, c.kind, rings, touched, info);
    ASSERT_EQ(rings.size(), c.stays) << c.what;
    if (c.stays != 0) {
      EXPECT_EQ(rings[0].size(), c.stays_points) << c.what;
    }
    ASSERT_EQ(touched.size(), 1 - c.stays) << c.what;
    if (!touched.empty()) {
      EXPECT_EQ(touched[0].size(), c.touched_points) << c.what;
    }
    size_t cuts = 0;
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(info.sides_[side].size(), 2 * c.pairs[side]) << c.what << " side " << side;
      cuts += info.sides_[side].size();
      // Every pair starts at its smaller coordinate along the border.
      for (size_t k = 0; k + 1 < info.sides_[side].size(); k += 2) {
        const Point<int> a = info.sides_[side][k]->Position();
        const Point<int> b = info.sides_[side][k + 1]->Position();
        EXPECT_TRUE(side < 2 ? a.x < b.x : a.y < b.y) << c.what << " side " << side;
      }
    }
    EXPECT_EQ(info.cut_points_.size(), cuts) << c.what;
    if (cuts != 0) {
      EXPECT_EQ(CycleLength(info.cut_points_.begin(), cuts), cuts) << c.what;
    }
  }
}

// Two pieces of the lower block that touch end to end at (5, 10) under one
// longer piece of the upper block join into one ring through a link of
// length zero.
TEST(LinkBlockBordersTest, PiecesTouchingEndToEndJoinUnderALongerPiece) {
  TouchInfoVec infos(2);
  IntRings lower_touched, upper_touched;
  lower_touched.reserve(2);
  IntRings lower{Ring({{1, 10}, {5, 10}, {3, 6}}), Ring({{5, 10}, {9, 10}, {7, 6}})};
  SeparateTouchedRings(BlockInfo{Box<int>(0, 0, 20, 10), 0}, kNoCompress, lower, lower_touched,
                       infos[0]);
  IntRings upper{Ring({{1, 10}, {1, 14}, {9, 14}, {9, 10}})};
  SeparateTouchedRings(BlockInfo{Box<int>(0, 10, 20, 20), 1}, kNoCompress, upper, upper_touched,
                       infos[1]);
  ASSERT_EQ(lower_touched.size(), 2u);
  ASSERT_EQ(upper_touched.size(), 1u);
  LinkBlockBorders(infos, 2, 1);
  const size_t cuts = infos[0].cut_points_.size() + infos[1].cut_points_.size();
  EXPECT_EQ(CycleLength(infos[0].cut_points_.begin(), cuts), cuts);
  MergedShapesVec result = ShapeMerger::ConvertToZoruShapeVec(infos, 2, 1, nullptr);
  ASSERT_EQ(result.size(), 1u);
  ASSERT_EQ(result[0].first.size(), 1u);
  EXPECT_TRUE(result[0].second.empty());
  EXPECT_EQ(Area(Region{{result[0].first[0]}, {}}), 48.0);
}

// A clockwise ring of n points with one edge on the bottom border y = 0: a
// strictly concave top, so cleaning keeps every point.
IntRing Comb(int x0, uint32_t n) {
  IntRing ring;
  ring.emplace_back(x0, 0);
  for (uint32_t k = 1; k + 1 < n; ++k) {
    const int64_t y = 100 + int64_t{k} * (n - 1 - k);
    ring.emplace_back(x0 + static_cast<int>(k), static_cast<int>(y));
  }
  ring.emplace_back(x0 + static_cast<int>(n - 1), 0);
  return ring;
}

TEST(ShapeMergerTest, RingsBatchByTheirPointCounts) {
  const BlockInfo block{Box<int>(-1, 0, 100000, 100000000), 0};
  TouchInfoVec infos(1);
  IntRings touched;
  touched.reserve(8);
  int x = 0;
  const std::vector<uint32_t> sizes = {600, 600, 5000, 600, 600};
  for (uint32_t n : sizes) {
    IntRings rings{Comb(x, n)};
    SeparateTouchedRings(block, kNoCompress, rings, touched, infos[0]);
    x += static_cast<int>(n) + 10;
  }
  ThreadPool pool(4);
  MergedShapesVec batches = ShapeMerger::ConvertToZoruShapeVec(infos, 1, 1, &pool);
  ASSERT_EQ(batches.size(), 3u);
  const std::vector<std::vector<uint64_t>> expected = {{600, 600}, {5000}, {600, 600}};
  for (size_t i = 0; i < batches.size(); ++i) {
    ASSERT_EQ(batches[i].first.size(), expected[i].size()) << i;
    EXPECT_TRUE(batches[i].second.empty());
    for (size_t k = 0; k < expected[i].size(); ++k) {
      EXPECT_EQ(batches[i].first[k].VertexCount(), expected[i][k]) << i << " " << k;
    }
  }
  EXPECT_TRUE(infos[0].cut_points_.empty());
}

TEST(ShapeMergerTest, NoPoolGivesOnePairAndOversizedRingsAreDropped) {
  const BlockInfo block{Box<int>(-1, 0, 100000, 100000000), 0};
  for (const uint64_t limit : {ShapeMerger::kMaxRingPoints, uint64_t{599}}) {
    TouchInfoVec infos(1);
    IntRings touched;
    touched.reserve(4);
    IntRings rings{Comb(0, 600), Comb(1000, 500)};
    SeparateTouchedRings(block, kNoCompress, rings, touched, infos[0]);
    MergedShapesVec result = ShapeMerger::ConvertToZoruShapeVec(infos, 1, 1, nullptr, limit);
    ASSERT_EQ(result.size(), 1u);
    // Over the limit the ring goes (after its message); the others stay.
    EXPECT_EQ(result[0].first.size(), limit == 599 ? 1u : 2u);
  }
  TouchInfoVec none(4);
  MergedShapesVec empty = ShapeMerger::ConvertToZoruShapeVec(none, 2, 2, nullptr);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].first.empty() && empty[0].second.empty());
}

const Layer kA{1, 0};
const Layer kB{2, 0};

void AddBox(Cell& c, const Layer& l, const Box<int>& b) {
  c.GetShapesForWrite(l).Mutable<Box<int>>().push_back(b);
}
void AddPolygon(Cell& c, const Layer& l, std::vector<Point<int>> p) {
  c.GetShapesForWrite(l).Mutable<Polygon<int>>().emplace_back(p.data(),
                                                              static_cast<uint32_t>(p.size()));
}

Region RunTwoLayers(Cell& top, BooleanType type, unsigned block, ThreadPool* pool) {
  BooleanOperator op(block, pool);
  Shapes out;
  op.Boolean(type, top, kA, kB, out);
  return RegionOf(out);
}

// Outline minus a hole that block borders cut (A NOT B) in each edge class.
TEST(StitchingTest, HoleCutByBordersHangsOnItsOutline) {
  struct Case {
    const char* what;
    std::vector<Point<int>> hole;
  };
  const std::vector<Case> cases = {
      {"Manhattan", {{30, 30}, {30, 70}, {70, 70}, {70, 30}}},
      {"45-degree",
       {{30, 40}, {30, 60}, {40, 70}, {60, 70}, {70, 60}, {70, 40}, {60, 30}, {40, 30}}},
      {"any-angle", {{30, 30}, {40, 70}, {72, 50}}},
      {"two holes", {{30, 30}, {30, 40}, {70, 40}, {70, 30}}},
  };
  ThreadPool pool(4);
  for (const Case& c : cases) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    AddBox(*top, kA, {0, 0, 100, 100});
    AddPolygon(*top, kB, c.hole);
    if (std::string(c.what) == "two holes") AddBox(*top, kB, {20, 60, 80, 75});
    const Region one = RunTwoLayers(*top, kBooleanDifference, 0, nullptr);
    for (unsigned block : {0u, 17u, 37u}) {
      const Region got = RunTwoLayers(*top, kBooleanDifference, block, &pool);
      EXPECT_EQ(got.polygons.size(), 1u) << c.what << " block " << block;
      EXPECT_TRUE(got.boxes.empty()) << c.what << " block " << block;
      EXPECT_NEAR(Area(got), Area(one), std::string(c.what) == "any-angle" ? 60.0 : 0.0)
          << c.what << " block " << block;
      EXPECT_LE(XorArea(got, one), std::string(c.what) == "any-angle" ? 60.0 : 0.0)
          << c.what << " block " << block;
    }
  }
}

// How pieces on the two sides of a border join: the same interval, one
// interval inside a longer one, intervals that only touch at a point.
TEST(StitchingTest, IntervalsOnASharedBorder) {
  struct Case {
    const char* what;
    std::vector<Box<int>> boxes;
    size_t polygons, boxes_out, vertices;
  };
  // Block size 20 over a region starting at -1: a horizontal border at
  // y = 19.
  const std::vector<Case> cases = {
      {"same interval", {{0, 0, 10, 30}}, 0, 1, 0},
      {"narrow on wide", {{0, 0, 10, 19}, {4, 19, 6, 30}}, 1, 0, 8},
      {"touching at a point", {{0, 0, 10, 19}, {10, 19, 15, 30}}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    for (const Box<int>& b : c.boxes) AddBox(*top, kA, b);
    BooleanOperator op(20, nullptr);
    Shapes out;
    op.Binning(*top, kA, out);
    const Region got = RegionOf(out);
    EXPECT_EQ(got.polygons.size(), c.polygons) << c.what;
    EXPECT_EQ(got.boxes.size(), c.boxes_out) << c.what;
    if (c.polygons == 1) {
      EXPECT_EQ(got.polygons[0].VertexCount(), c.vertices) << c.what;
    }
  }
}

// Vertices of a ring that bound it: not repeated (slit ends), not on the
// segment between their neighbours.
std::vector<Point<int>> Corners(const Polygon<int>& p) {
  const uint64_t n = p.VertexCount();
  std::multiset<std::pair<int, int>> seen;
  for (uint64_t i = 0; i < n; ++i) seen.insert({p.Vertex(i).x, p.Vertex(i).y});
  std::vector<Point<int>> out;
  for (uint64_t i = 0; i < n; ++i) {
    const Point<int> a = p.Vertex((i + n - 1) % n), v = p.Vertex(i), b = p.Vertex((i + 1) % n);
    if (seen.count({v.x, v.y}) > 1) continue;
    const __int128 cross = static_cast<__int128>(int64_t{v.x} - a.x) * (int64_t{b.y} - a.y) -
                           static_cast<__int128>(int64_t{v.y} - a.y) * (int64_t{b.x} - a.x);
    if (cross == 0) continue;
    out.push_back(v);
  }
  return out;
}

std::set<std::pair<int, int>> VertexSet(const Region& r) {
  std::set<std::pair<int, int>> out;
  for (const Polygon<int>& p : r.polygons) {
    for (uint64_t i = 0; i < p.VertexCount(); ++i) out.insert({p.Vertex(i).x, p.Vertex(i).y});
  }
  for (const Box<int>& b : r.boxes) {
    out.insert({b.low.x, b.low.y});
    out.insert({b.low.x, b.high.y});
    out.insert({b.high.x, b.low.y});
    out.insert({b.high.x, b.high.y});
  }
  return out;
}

// Edges crossing block borders keep no vertex there: every corner of the
// result is a corner of the merge of the same shapes in one block. The
// any-angle band has slope-2 edges that cross the vertical borders of a one
// row grid at whole units.
TEST(StitchingTest, NoVertexWhereAnEdgeCrossesABorder) {
  struct Case {
    const char* what;
    std::vector<std::vector<Point<int>>> polygons;
    std::vector<Box<int>> boxes;
  };
  std::vector<Point<int>> band{{0, 0}, {0, 10}};
  for (int x = 0; x < 300; x += 10) {
    band.push_back({x + 5, 20});
    band.push_back({x + 10, 10});
  }
  band.push_back({300, 0});
  const std::vector<Case> cases = {
      {"Manhattan",
       {{{0, 0}, {0, 90}, {50, 90}, {50, 60}, {120, 60}, {120, 0}}},
       {{60, 40, 200, 50}, {10, 100, 20, 250}}},
      {"45-degree",
       {{{0, 0}, {0, 50}, {50, 100}, {100, 50}, {100, 0}},
        {{150, 0}, {250, 100}, {260, 90}, {160, -10}}},
       {{40, 10, 210, 20}}},
      {"any-angle", {band}, {}},
  };
  ThreadPool pool(4);
  for (const Case& c : cases) {
    Layout layout;
    Cell* top = layout.GetOrCreateCell("top", true);
    for (const auto& p : c.polygons) AddPolygon(*top, kA, p);
    for (const Box<int>& b : c.boxes) AddBox(*top, kA, b);
    BooleanOperator single(0, nullptr);
    Shapes whole;
    single.Binning(*top, kA, whole);
    const Region one = RegionOf(whole);
    const std::set<std::pair<int, int>> allowed = VertexSet(one);
    // The band is 22 units high with its region: blocks above that form one
    // row, so no horizontal border cuts its slanted edges.
    const bool band = std::string(c.what) == "any-angle";
    for (unsigned block :
         band ? std::vector<unsigned>{23, 37, 61} : std::vector<unsigned>{7, 23, 37}) {
      BooleanOperator op(block, &pool);
      Shapes out;
      op.Binning(*top, kA, out);
      const Region got = RegionOf(out);
      EXPECT_EQ(got.polygons.size() + got.boxes.size(), one.polygons.size() + one.boxes.size())
          << c.what << " block " << block;
      EXPECT_EQ(XorArea(got, one), 0.0) << c.what << " block " << block;
      for (const Polygon<int>& p : got.polygons) {
        for (const Point<int>& v : Corners(p)) {
          EXPECT_TRUE(allowed.count({v.x, v.y}))
              << c.what << " block " << block << ": vertex " << v.x << "," << v.y;
        }
      }
    }
  }
}

TEST(PartitionIdenticalShapesTest, SplitsByValue) {
  const Box<int> b1(0, 0, 10, 10), b1_copy(0, 0, 10, 10), b2(5, 5, 20, 20), b3(1, 1, 2, 2);
  std::vector<const Box<int>*, Allocator<const Box<int>*>> a{&b1, &b1_copy, &b3}, b{&b1_copy, &b2};
  ShapeSet only_a, only_b, common;
  PartitionIdenticalShapes(a, b, only_a, only_b, common);
  ASSERT_EQ(common.boxes_.size(), 1u);
  EXPECT_EQ(*common.boxes_[0], b1);
  ASSERT_EQ(only_a.boxes_.size(), 1u);
  EXPECT_EQ(*only_a.boxes_[0], b3);
  ASSERT_EQ(only_b.boxes_.size(), 1u);
  EXPECT_EQ(*only_b.boxes_[0], b2);

  const std::vector<Point<int>> tri{{0, 0}, {5, 9}, {9, 1}};
  const std::vector<Point<int>> rotated{{5, 9}, {9, 1}, {0, 0}};
  const Polygon<int> p(tri.data(), 3), p_copy(tri.data(), 3), p_rotated(rotated.data(), 3);
  std::vector<const Polygon<int>*, Allocator<const Polygon<int>*>> pa{&p}, pb{&p_copy, &p_rotated};
  ShapeSet qa, qb, qc;
  PartitionIdenticalShapes(pa, pb, qa, qb, qc);
  EXPECT_EQ(qc.polygons_.size(), 1u);
  EXPECT_TRUE(qa.polygons_.empty());
  // Another start vertex is another polygon.
  ASSERT_EQ(qb.polygons_.size(), 1u);
  EXPECT_EQ(qb.polygons_[0], &p_rotated);
}

// Comparison: an identical shape overlapping a differing one hides the
// overlap; a polygon stored from another start vertex cancels in the sweep.
TEST(StitchingTest, CompareCases) {
  Layout layout;
  Cell* a = layout.GetOrCreateCell("a", true);
  Cell* b = layout.GetOrCreateCell("b", true);
  AddBox(*a, kA, {0, 0, 50, 50});
  AddBox(*b, kA, {0, 0, 50, 50});
  AddBox(*a, kA, {40, 10, 90, 20});  // only in a, half under the shared box
  AddPolygon(*a, kA, {{100, 0}, {130, 40}, {160, 5}});
  AddPolygon(*b, kA, {{130, 40}, {160, 5}, {100, 0}});
  for (unsigned block : {0u, 13u}) {
    BooleanOperator op(block, nullptr);
    Shapes out;
    std::vector<Shapes*> outs{&out};
    op.Compare(*a, *b, {kA}, {kA}, outs);
    const Region got = RegionOf(out);
    EXPECT_EQ(Area(got), 40.0 * 10) << block;
    EXPECT_EQ(got.polygons.size() + got.boxes.size(), 1u) << block;
  }
}

// Unequal lists, empty layers and shapes at the coordinate limits: no crash,
// no hang, sensible results.
TEST(StitchingTest, BadInput) {
  Layout layout;
  Cell* top = layout.GetOrCreateCell("top", true);
  const int kMax = 2147483647;
  AddBox(*top, kA, {-kMax, -kMax, kMax, kMax});
  AddBox(*top, kB, {-kMax, -5, kMax, 5});
  AddPolygon(*top, kB, {{-kMax, -kMax}, {kMax, kMax - 3}, {kMax, -kMax}});
  ThreadPool pool(4);
  for (unsigned block : {0u, 1u << 30, 1u << 31}) {
    BooleanOperator op(block, block == 0 ? nullptr : &pool);
    Shapes merged;
    op.Merge(*top, {kA}, merged);
    ASSERT_EQ(merged.Raw<Box<int>>().size(), 1u) << block;
    EXPECT_EQ(merged.Raw<Box<int>>()[0], Box<int>(-kMax, -kMax, kMax, kMax)) << block;
    EXPECT_TRUE(merged.Raw<Polygon<int>>().empty()) << block;
    Shapes difference, both;
    op.Boolean(kBooleanDifference, *top, kA, kB, difference);
    EXPECT_FALSE(difference.IsEmpty()) << block;
    op.Boolean(kBooleanUnion, *top, kA, kB, both);
    EXPECT_EQ(both.Raw<Box<int>>().size(), 1u) << block;
    // Unequal cell and layer lists: the shorter one decides.
    Shapes one, two;
    std::vector<Shapes*> outs{&one};
    op.Compare(*top, *top, {kA, kB}, {kB}, outs);
    EXPECT_FALSE(one.IsEmpty()) << block;
    op.processor().CreateSpatialIndex({top, top}, {{kA}});
    op.Merge(*top, {Layer{7, 7}, Layer{8, 8}}, two);
    EXPECT_TRUE(two.IsEmpty()) << block;
  }
}

}  // namespace
}  // namespace zoru2
