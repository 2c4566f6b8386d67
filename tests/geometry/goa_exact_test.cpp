#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/ring_tail.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2::test {
namespace {

using goa::Boolean;
using goa::BooleanOR;

TEST(GoaBooleanTest, BoxUnionInEveryForm) {
  PtrSetBuilder in;
  in.Add({BoxCw(1, 2, 5, 7)});
  PolygonSet full;
  BooleanOR(in.set(), full);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0], (std::vector<Ring>{{{5, 2}, {1, 2}, {1, 7}, {5, 7}}}));

  PolygonSet h;
  goa::BooleanORManhattan(in.set(), kHorizontalFirst, h);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], (std::vector<Ring>{{{5, 2}, {1, 7}}}));
  PtrSetBuilder hv;
  hv.Add({{{5, 2}, {1, 7}}});
  PolygonSet h2;
  goa::BooleanORManhattan(hv.set(), kHorizontalFirst, h2);
  EXPECT_EQ(h2, h);  // compressed input reads back to the same region

  PolygonSet v;
  goa::BooleanORManhattan(in.set(), kVerticalFirst, v);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (std::vector<Ring>{{{1, 2}, {5, 7}}}));
}

TEST(GoaBooleanTest, BoxWithHoleInEveryForm) {
  PtrSetBuilder in;
  in.Add({BoxCw(0, 0, 10, 10), BoxCcw(3, 4, 6, 8)});
  const struct {
    ManhattanCompressType ct;
    std::vector<Ring> rings;
  } cases[] = {
      {kNoCompress, {{{10, 0}, {0, 0}, {0, 10}, {10, 10}}, {{3, 4}, {6, 4}, {6, 8}, {3, 8}}}},
      {kHorizontalFirst, {{{10, 0}, {0, 10}}, {{3, 4}, {6, 8}}}},
      {kVerticalFirst, {{{0, 0}, {10, 10}}, {{3, 8}, {6, 4}}}},
  };
  for (const auto& c : cases) {
    PolygonSet out;
    goa::BooleanORManhattan(in.set(), c.ct, out);
    ASSERT_EQ(out.size(), 1u) << int(c.ct);
    EXPECT_EQ(out[0], c.rings) << int(c.ct);
  }
}

TEST(GoaBooleanTest, HolesTouchingAtAVertexBecomeOneRing) {
  PtrSetBuilder in;
  in.Add({BoxCw(0, 0, 10, 10), BoxCcw(2, 2, 5, 5), BoxCcw(5, 5, 8, 8)});
  PolygonSet out;
  BooleanOR(in.set(), out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 2u);
  EXPECT_EQ(out[0][1].size(), 8u);
  EXPECT_EQ(TwiceAreaCw(out[0][1]), -2 * 18);
}

TEST(GoaBooleanTest, SolidsTouchingAtAVertexStaySeparate) {
  PtrSetBuilder in;
  in.Add({BoxCw(0, 0, 2, 2)}).Add({BoxCw(2, 2, 4, 4)});
  PolygonSet out;
  BooleanOR(in.set(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][0], (Ring{{2, 0}, {0, 0}, {0, 2}, {2, 2}}));
  EXPECT_EQ(out[1][0], (Ring{{4, 2}, {2, 2}, {2, 4}, {4, 4}}));
}

TEST(GoaBooleanTest, SquareMinusSquare) {
  PtrSetBuilder a;
  a.Add({BoxCw(0, 0, 10, 10)});
  PtrSetBuilder b;
  b.Add({BoxCw(3, 3, 7, 7)});
  PolygonSet out;
  Boolean(kBooleanDifference, a.set(), b.set(), out);
  ASSERT_EQ(out.size(), 1u);
  // The Manhattan writer starts an outer ring at the bottom of its closing
  // edge and a hole two vertices after its closing corner.
  EXPECT_EQ(out[0], (std::vector<Ring>{{{10, 0}, {0, 0}, {0, 10}, {10, 10}},
                                       {{3, 3}, {7, 3}, {7, 7}, {3, 7}}}));
}

TEST(GoaBooleanTest, SquareMinusSquareAnyAngle) {
  PtrSetBuilder a;
  a.Add({BoxCw(0, 0, 10, 10)});
  PtrSetBuilder b;
  b.Add({BoxCw(3, 3, 7, 7)});
  PolygonSet out;
  goa::BooleanAnyAngle(kBooleanDifference, a.set(), b.set(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<Ring>{{{10, 10}, {10, 0}, {0, 0}, {0, 10}},
                                       {{7, 7}, {3, 7}, {3, 3}, {7, 3}}}));
  // The 45-degree engine describes the same region.
  PolygonSet octo;
  goa::BooleanOctangular(kBooleanDifference, a.set(), b.set(), octo);
  ASSERT_EQ(octo.size(), 1u);
  ASSERT_EQ(octo[0].size(), 2u);
  EXPECT_EQ(TwiceAreaCw(octo[0][0]), 200);
  EXPECT_EQ(TwiceAreaCw(octo[0][1]), -32);
}

TEST(GoaBooleanTest, OperationTable) {
  // Two overlapping boxes: a (0,0)-(4,4), b (2,2)-(6,6).
  PtrSetBuilder a;
  a.Add({BoxCw(0, 0, 4, 4)});
  PtrSetBuilder b;
  b.Add({BoxCw(2, 2, 6, 6)});
  const struct {
    uint8_t type;
    int64_t area;
    size_t polygons;
  } cases[] = {{0, 28, 1}, {1, 4, 1}, {2, 12, 1}, {3, 24, 2}, {7, 24, 2}};
  for (const auto& c : cases) {
    PolygonSet out;
    Boolean(static_cast<BooleanType>(c.type), a.set(), b.set(), out);
    int64_t area = 0;
    for (const auto& p : out) {
      for (const auto& r : p) area += TwiceAreaCw(r);
    }
    EXPECT_EQ(area, 2 * c.area) << int(c.type);
    EXPECT_EQ(out.size(), c.polygons) << int(c.type);
  }
}

TEST(GoaBooleanTest, EmptyOperandsClearOrUnite) {
  PtrSetBuilder box;
  box.Add({BoxCw(0, 0, 2, 2)});
  const PolygonPtrSet empty;
  const Ring kBox{{2, 0}, {0, 0}, {0, 2}, {2, 2}};
  const struct {
    uint8_t type;
    bool a_empty;
    bool result;
  } cases[] = {{0, true, true},  {1, true, false},  {2, true, false}, {3, true, true},
               {0, false, true}, {1, false, false}, {2, false, true}, {3, false, true}};
  for (const auto& c : cases) {
    PolygonSet out{{{{9, 9}, {9, 10}, {10, 10}}}};  // earlier content
    const PolygonPtrSet& a = c.a_empty ? empty : box.set();
    const PolygonPtrSet& b = c.a_empty ? box.set() : empty;
    Boolean(static_cast<BooleanType>(c.type), a, b, out);
    if (c.result) {
      ASSERT_EQ(out.size(), 2u) << int(c.type) << c.a_empty;
      EXPECT_EQ(out[1][0], kBox);
    } else {
      EXPECT_TRUE(out.empty()) << int(c.type) << c.a_empty;
    }
  }
}

TEST(GoaBooleanTest, OrientationDecidesCoverage) {
  PtrSetBuilder ccw;
  ccw.Add({BoxCcw(0, 0, 5, 5)});
  PolygonSet out;
  BooleanOR(ccw.set(), out);
  EXPECT_TRUE(out.empty());
  PtrSetBuilder twice;
  twice.Add({BoxCw(0, 0, 5, 5)}).Add({BoxCw(0, 0, 5, 5)});
  BooleanOR(twice.set(), out);
  ASSERT_EQ(out.size(), 1u);
  PolygonSet x;
  Boolean(kBooleanXor, twice.set(), twice.set(), x);
  EXPECT_TRUE(x.empty());
}

TEST(GoaBooleanTest, RepeatedAndCollinearPointsGiveTheCleanResult) {
  PtrSetBuilder dirty;
  dirty.Add({{{0, 0}, {0, 0}, {0, 3}, {0, 6}, {6, 6}, {6, 0}, {3, 0}, {0, 0}}});
  PtrSetBuilder clean;
  clean.Add({BoxCw(0, 0, 6, 6)});
  PolygonSet a;
  PolygonSet b;
  BooleanOR(dirty.set(), a);
  BooleanOR(clean.set(), b);
  EXPECT_EQ(a, b);
}

TEST(GoaCheckTest, MessagesAndWhatIsLeftInOut) {
  PtrSetBuilder good;
  good.Add({BoxCw(0, 0, 2, 2)});
  PtrSetBuilder short_ring;
  short_ring.Add({BoxCw(0, 0, 2, 2), {{1, 1}, {1, 2}}});
  PolygonPtrSet no_rings(1);
  PolygonPtrSet null_ring{{nullptr}};

  EXPECT_FALSE(CheckPolygonsInvalid(PolygonPtrSet(), kNoCompress));
  EXPECT_FALSE(CheckPolygonsInvalid(good.set(), kNoCompress));
  EXPECT_TRUE(CheckPolygonsInvalid(short_ring.set(), kNoCompress));
  EXPECT_FALSE(CheckPolygonsInvalid(short_ring.set(), kHorizontalFirst));
  EXPECT_TRUE(CheckPolygonsInvalid(no_rings, kNoCompress));
  EXPECT_TRUE(CheckPolygonsInvalid(null_ring, kNoCompress));

  const PolygonSet before{{{{9, 9}, {9, 10}, {10, 10}}}};
  for (const PolygonPtrSet* bad :
       std::vector<const PolygonPtrSet*>{&short_ring.set(), &no_rings, &null_ring}) {
    PolygonSet out = before;
    BooleanOR(*bad, out);
    EXPECT_EQ(out, before);
    goa::BooleanORForInternalUse(*bad, out);
    EXPECT_EQ(out, before);
    EXPECT_FALSE(goa::Intersect(*bad, Box<int>(0, 0, 5, 5), out));
    EXPECT_EQ(out, before);
    Boolean(kBooleanUnion, good.set(), *bad, out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(GoaCheckTest, EngineChoiceByEdgeClass) {
  PtrSetBuilder manhattan;
  manhattan.Add({BoxCw(0, 0, 4, 4)});
  PtrSetBuilder octo;
  octo.Add({{{0, 0}, {0, 4}, {4, 4}, {8, 0}}});
  PtrSetBuilder any;
  any.Add({{{0, 0}, {0, 4}, {3, 4}, {4, 0}}});  // a 1:4 edge
  PtrSetBuilder three_four;
  three_four.Add({{{0, 0}, {3, 4}, {6, 0}}});  // 3:4 edges
  PolygonSet out;
  EXPECT_EQ(goa::BooleanORImpl(manhattan.set(), out), 1);
  EXPECT_EQ(goa::BooleanORImpl(octo.set(), out), 2);
  EXPECT_EQ(goa::BooleanORImpl(any.set(), out), 3);
  EXPECT_EQ(goa::BooleanORImpl(three_four.set(), out), 3);
  EXPECT_EQ(goa::BooleanORImpl(PolygonPtrSet(), out), 1);
}

TEST(GoaBooleanTest, InternalUsePassesThrough) {
  PtrSetBuilder self;
  self.Add({BoxCw(0, 0, 4, 4)});
  PolygonSet out;
  goa::BooleanORForInternalUse(self.set(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], BoxCw(0, 0, 4, 4));  // copied unchanged, not rebuilt
  PtrSetBuilder two_ccw;
  two_ccw.Add({BoxCcw(0, 0, 4, 4)}).Add({BoxCcw(5, 5, 6, 6)});
  out.clear();
  goa::BooleanORForInternalUse(two_ccw.set(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1][0], BoxCcw(5, 5, 6, 6));
}

TEST(GoaBooleanTest, IntersectDropsTouchingPolygons) {
  PtrSetBuilder in;
  in.Add({BoxCw(0, 0, 10, 10)}).Add({BoxCw(20, 0, 30, 10)});
  PolygonSet out;
  EXPECT_TRUE(goa::Intersect(in.set(), Box<int>(5, 5, 20, 20), out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], (Ring{{10, 5}, {5, 5}, {5, 10}, {10, 10}}));
  EXPECT_FALSE(goa::Intersect(in.set(), Box<int>(10, 10, 20, 20), out));
  EXPECT_TRUE(out.empty());
}

TEST(GoaCheckTest, PolygonToPtrShortensTheCallersRings) {
  PolygonSet polygons{{{{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{1, 1}, {2, 2}}}, {}};
  PolygonPtrSet ptrs{{nullptr}};
  PolygonToPtr(polygons, ptrs);
  ASSERT_EQ(ptrs.size(), 2u);
  ASSERT_EQ(ptrs[0].size(), 2u);
  EXPECT_EQ(ptrs[0][0], &polygons[0][0]);
  EXPECT_EQ(polygons[0][0], BoxCw(0, 0, 10, 10));
  EXPECT_TRUE(polygons[0][1].empty());
  EXPECT_TRUE(ptrs[1].empty());
}

TEST(GoaFractureTest, KnownShapes) {
  const struct {
    std::vector<Ring> rings;
    std::vector<Box<int>> boxes;
  } cases[] = {
      {{BoxCw(0, 0, 5, 3)}, {{0, 0, 5, 3}}},
      {{BoxCcw(0, 0, 5, 3)}, {{0, 0, 5, 3}}},
      {{{{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}}},
       {{0, 10, 10, 20}, {0, 0, 20, 10}}},
      {{BoxCw(0, 0, 30, 30), BoxCcw(10, 10, 20, 20)},
       {{0, 10, 10, 20}, {0, 0, 30, 10}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
      {{{{0, 0}, {0, 10}, {10, 0}}}, {}},
  };
  for (const auto& c : cases) {
    PtrSetBuilder in;
    in.Add(c.rings);
    std::vector<Box<int>> boxes{{-5, -5, -4, -4}};
    goa::FractureManhattanPolygon(in.set(), boxes);
    ASSERT_EQ(boxes.size(), c.boxes.size() + 1);
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(boxes[i + 1].low, c.boxes[i].low) << i;
      EXPECT_EQ(boxes[i + 1].high, c.boxes[i].high) << i;
    }
  }
}

TEST(GoaHoleTest, FramesAndNesting) {
  PtrSetBuilder frame;
  frame.Add({BoxCw(0, 0, 10, 2)})
      .Add({BoxCw(0, 8, 10, 10)})
      .Add({BoxCw(0, 0, 2, 10)})
      .Add({BoxCw(8, 0, 10, 10)});
  PolygonSet out;
  goa::Hole(frame.set(), {}, out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 1u);
  EXPECT_EQ(out[0][0], (Ring{{8, 2}, {2, 2}, {2, 8}, {8, 8}}));

  PtrSetBuilder nested;
  nested.Add({BoxCw(0, 0, 100, 100), BoxCcw(10, 10, 90, 90)})
      .Add({BoxCw(20, 20, 80, 80), BoxCcw(30, 30, 70, 70)});
  goa::GetHoleInPolygonsParams plain;
  goa::GetHoleInPolygonsParams with_holes;
  with_holes.drop_holes_with_holes = true;
  goa::GetHoleInPolygonsParams with_islands;
  with_islands.drop_holes_with_islands = true;
  const struct {
    const goa::GetHoleInPolygonsParams* params;
    std::vector<Ring> expected;
  } cases[] = {
      {&plain, {{{90, 10}, {10, 10}, {10, 90}, {90, 90}}}},
      {&with_holes, {{{70, 30}, {30, 30}, {30, 70}, {70, 70}}}},
      {&with_islands, {}},
  };
  for (const auto& c : cases) {
    PolygonSet got{{{{1, 1}, {1, 2}, {2, 2}}}};
    goa::Hole(nested.set(), *c.params, got);
    const size_t skip = (c.params == &plain) ? 1 : 0;  // appended vs replaced
    ASSERT_EQ(got.size(), c.expected.size() + skip);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      ASSERT_FALSE(got[i + skip].empty());
      // Rings may start anywhere: compare areas and bounding corners.
      EXPECT_EQ(TwiceAreaCw(got[i + skip][0]), TwiceAreaCw(c.expected[i]));
    }
  }
}

// A void that meets the outline at one corner: the merge writes it into the
// outline as a loop turning the other way, and Hole must still find it.
TEST(GoaHoleTest, VoidTouchingTheOutlineAtACorner) {
  // A frame around [10,20]^2 missing its top right square [20,30]^2: the
  // void's corner (20, 20) is a corner of the outline too.
  PtrSetBuilder frame;
  frame.Add({BoxCw(0, 0, 30, 10)})
      .Add({BoxCw(0, 10, 10, 30)})
      .Add({BoxCw(10, 20, 20, 30)})
      .Add({BoxCw(20, 10, 30, 20)});
  // The same with an any-angle outline (the left side slanted).
  PtrSetBuilder slanted;
  slanted.Add({{{0, 0}, {-3, 30}, {10, 30}, {10, 10}, {30, 10}, {30, 0}}})
      .Add({BoxCw(10, 20, 20, 30)})
      .Add({BoxCw(20, 10, 30, 20)});
  for (const PtrSetBuilder* set : {&frame, &slanted}) {
    PolygonSet holes;
    goa::Hole(set->set(), goa::GetHoleInPolygonsParams{}, holes);
    ASSERT_EQ(holes.size(), 1u);
    ASSERT_EQ(holes[0].size(), 1u);
    EXPECT_EQ(TwiceAreaCw(holes[0][0]), 200);
    goa::GetHoleInPolygonsParams nested;
    nested.drop_holes_with_islands = true;
    holes.clear();
    goa::Hole(set->set(), nested, holes);
    EXPECT_EQ(holes.size(), 1u);
  }
}

// Four voids around an island, each touching the next at a corner of the
// island (a checkerboard at every corner). The merge writes one ring around
// the four voids, with the island as a polygon of its own; the island is
// joined to the solid through its corners, so it is no void, and the voids
// are four holes with or without the island filters.
TEST(GoaHoleTest, VoidsTouchingAtTheCornersOfAnIsland) {
  PtrSetBuilder grid;  // a 5 x 5 board of 10-unit cells, 4 of them empty
  grid.Add({BoxCw(0, 0, 50, 10)})
      .Add({BoxCw(0, 40, 50, 50)})
      .Add({BoxCw(0, 10, 20, 20)})
      .Add({BoxCw(30, 10, 50, 20)})
      .Add({BoxCw(0, 20, 10, 30)})
      .Add({BoxCw(20, 20, 30, 30)})  // the island
      .Add({BoxCw(40, 20, 50, 30)})
      .Add({BoxCw(0, 30, 20, 40)})
      .Add({BoxCw(30, 30, 50, 40)});
  goa::GetHoleInPolygonsParams plain;
  goa::GetHoleInPolygonsParams with_islands;
  with_islands.drop_holes_with_islands = true;
  goa::GetHoleInPolygonsParams with_holes;
  with_holes.drop_holes_with_holes = true;
  goa::GetHoleInPolygonsParams sized;
  sized.filter_area = true;
  sized.min_area = 100;
  sized.max_area = 100;
  for (const auto* params : {&plain, &with_islands, &with_holes, &sized}) {
    PolygonSet holes;
    goa::Hole(grid.set(), *params, holes);
    int64_t area = 0;
    size_t rings = 0;
    for (const auto& polygon : holes) {
      for (const Ring& ring : polygon) {
        area += TwiceAreaCw(ring);
        ++rings;
        for (const Point<int>& p : ring) {
          EXPECT_FALSE(p.x > 20 && p.x < 30 && p.y > 20 && p.y < 30);
        }
      }
    }
    EXPECT_EQ(area, 800);  // four cells, never the island
    EXPECT_EQ(rings, 4u);
  }
}

TEST(GoaHoleTest, AreaFilter) {
  PtrSetBuilder in;
  in.Add({BoxCw(0, 0, 100, 100), BoxCcw(10, 10, 20, 20), BoxCcw(50, 50, 60, 70)});
  goa::GetHoleInPolygonsParams p;
  p.filter_area = true;
  p.exclude_equal_area = true;
  p.min_area = 100;
  PolygonSet out;
  goa::Hole(in.set(), p, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(TwiceAreaCw(out[0][0]), 400);

  goa::GetHoleInPolygonsParams empty_range;
  empty_range.filter_area = true;
  empty_range.min_area = 100;
  empty_range.max_area = 100;
  empty_range.min_area_exclusive = true;
  goa::Hole(in.set(), empty_range, out);
  EXPECT_EQ(out.size(), 1u);  // untouched
}

TEST(GoaSelfTouchTest, SquareWithHole) {
  Ring outer{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  Ring hole{{3, 3}, {7, 3}, {7, 7}, {3, 7}};
  const auto rings = goa::RingsToSelfTouching({&outer, &hole});
  const std::vector<std::pair<double, double>> expected{
      {10, 0}, {0, 0}, {0, 10}, {7, 10}, {7, 7}, {3, 7}, {3, 3}, {7, 3}, {7, 10}, {10, 10}};
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0], expected);
  double area = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& a = expected[i];
    const auto& b = expected[(i + 1) % expected.size()];
    area += a.first * b.second - b.first * a.second;
  }
  EXPECT_EQ(std::abs(area) / 2, 84);

  const auto single = goa::RingsToSelfTouching({&hole});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].size(), 4u);
  Ring two{{0, 0}, {1, 1}};
  EXPECT_TRUE(goa::RingsToSelfTouching({&outer, &two}).empty());
  EXPECT_TRUE(goa::RingsToSelfTouching({}).empty());
}

}  // namespace
}  // namespace zoru2::test

namespace zoru2::test {
namespace {

TEST(GoaBooleanTest, OctangularOrientation) {
  const Ring cw{{2, 12}, {6, 12}, {6, 8}};
  const Ring ccw(cw.rbegin(), cw.rend());
  for (const Ring* r : {&cw, &ccw}) {
    PtrSetBuilder in;
    in.Add({*r});
    PolygonSet out;
    goa::BooleanOR(in.set(), out);
    if (r == &cw) {
      ASSERT_EQ(out.size(), 1u) << ::testing::PrintToString(out);
      EXPECT_EQ(TwiceAreaCw(out[0][0]), 16);
    } else {
      EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
    }
  }
}

}  // namespace
}  // namespace zoru2::test

namespace zoru2::test {
namespace {

TEST(GoaBooleanTest, AnyAngleAndOctangularOperations) {
  PtrSetBuilder a;
  a.Add({{{0, 0}, {0, 300}, {300, 0}}});
  PtrSetBuilder box;
  box.Add({BoxCw(0, 0, 300, 100)});
  PtrSetBuilder steep;
  steep.Add({{{0, 0}, {100, 300}, {200, 0}}});  // 1:3 edges
  // Twice the areas, worked out by hand.
  const struct {
    uint8_t type;
    int64_t any_angle;
    int64_t octangular;
  } cases[] = {{0, 97500, 100000}, {1, 52500, 50000}, {2, 37500, 40000}, {3, 45000, 50000}};
  auto area = [](const PolygonSet& out) {
    int64_t s = 0;
    for (const auto& p : out) {
      for (const auto& r : p) s += TwiceAreaCw(r);
    }
    return s;
  };
  for (const auto& c : cases) {
    PolygonSet any;
    goa::Boolean(static_cast<BooleanType>(c.type), a.set(), steep.set(), any);
    EXPECT_EQ(area(any), c.any_angle) << int(c.type);
    PolygonSet octo;
    goa::Boolean(static_cast<BooleanType>(c.type), a.set(), box.set(), octo);
    EXPECT_EQ(area(octo), c.octangular) << int(c.type);
  }
  // A thin triangle survives the union in its clockwise form only.
  const Ring thin{{210, 2389}, {-329, 2401}, {211, 2403}};
  PtrSetBuilder cw;
  cw.Add({thin});
  PolygonSet out;
  goa::BooleanOR(cw.set(), out);
  ASSERT_EQ(out.size(), 1u);
  PtrSetBuilder ccw;
  ccw.Add({Ring(thin.rbegin(), thin.rend())});
  out.clear();
  goa::BooleanOR(ccw.set(), out);
  EXPECT_TRUE(out.empty());
}

// A clockwise any-angle triangle spanning the 32-bit plane: its orientation
// sum is about -1.6e19, beyond 64 bits, and must still read as clockwise.
TEST(GoaBooleanTest, FarAnyAngleTriangleKeepsItsOrientation) {
  const Ring far{{-2000000000, -2000000000}, {0, 2000000000}, {2000000000, -2000000000}};
  PtrSetBuilder tri;
  tri.Add({far});
  PolygonSet merged;
  goa::BooleanOR(tri.set(), merged);
  ASSERT_EQ(merged.size(), 1u);
  ASSERT_EQ(merged[0].size(), 1u);
  EXPECT_EQ(merged[0][0].size(), 3u);
  PtrSetBuilder box;
  box.Add({BoxCw(-10, -10, 10, 10)});
  PolygonSet cut;
  goa::Boolean(kBooleanIntersection, tri.set(), box.set(), cut);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(TwiceAreaCw(cut[0][0]), 800);
}

// Crossings snapped onto a vertical make the route of a chain run down that
// vertical past a vertex of its own chain; the pieces must still meet only
// at end points, or the union loses the region (both cases came out empty).
// In the first the crossing at (0.5, 3.5) rounds to (1, 4) and the top side
// is routed through it: twice area 6 (klayout rounds the tiny region its own
// way, to 4). In the second the region's neck between (774,150) and
// (773,160) is 0.25 to 0.54 units wide, and each of the two vertices lies
// within a unit of the opposite side: the neck stays open where nothing
// splits those sides, one polygon of twice area 270 (klayout's 272).
TEST(GoaBooleanTest, SnappedRouteDownPastOwnVertex) {
  const struct {
    const char* name;
    std::vector<std::vector<Ring>> polygons;
    size_t count;
    int64_t twice_area;
  } cases[] = {
      {"route_passes_own_end",
       {{{{1, 2}, {1, 0}, {0, 3}, {0, 5}}}, {{{1, 1}, {1, 0}, {0, 7}}}},
       1,
       6},
      {"route_passes_own_start_next_to_hole",
       {{{{772, 166}, {772, 164}, {771, 169}, {771, 170}}},
        {{{775, 167}, {773, 160}, {775, 147}, {773, 137}, {775, 125}, {773, 122}, {772, 132},
          {772, 133}, {772, 135}, {774, 150}, {772, 166}, {772, 167}, {770, 169}, {770, 172},
          {770, 173}, {768, 174}, {768, 176}, {767, 169}, {769, 166}, {768, 164}, {766, 169},
          {768, 180}, {766, 183}, {768, 190}, {769, 184}, {771, 177}, {771, 182}, {773, 173}},
         {{772, 171}, {771, 171}, {772, 169}}}},
       1,
       270},
  };
  for (const auto& c : cases) {
    PtrSetBuilder in;
    for (const auto& polygon : c.polygons) in.Add(polygon);
    PolygonSet out;
    BooleanOR(in.set(), out);
    int64_t twice = 0;
    for (const auto& p : out) {
      for (const auto& r : p) twice += TwiceAreaCw(r);
    }
    EXPECT_EQ(out.size(), c.count) << c.name;
    EXPECT_EQ(twice, c.twice_area) << c.name;
  }
}

// The self-touching builder's ring output: a closed chain is written with
// every vertex from its first value; an open pair of chains is joined.
TEST(GoaSelfTouchTest, RingTailJoinAndOutputRings) {
  using Tail = RingTail<int>;
  std::vector<std::vector<Point<int>>> out;
  // One closed chain, list x0 y0 x1 y1: the clockwise square (0,10)-(10,0).
  auto [a, b] = Tail::CreatePair(0, 0);
  a->coords->assign({0, 10, 10, 0});
  EXPECT_EQ(a->JoinAndOutputRings(b, true, out), a);  // kept closed: a hole
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(a->JoinAndOutputRings(b, false, out), nullptr);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::vector<Point<int>>{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));
  // Two chains meeting: joined, nothing written; the far ends close later.
  auto [c, d] = Tail::CreatePair(0, 0);
  auto [e, f] = Tail::CreatePair(0, 0);
  c->coords->assign({0, 10, 10});
  e->coords->assign({0, 0});
  EXPECT_EQ(c->JoinAndOutputRings(e, false, out), nullptr);
  ASSERT_EQ(d->partner, f);
  ASSERT_EQ(d->coords, f->coords);
  EXPECT_EQ(d->coords->size(), 5u);
  d->OutputRing(f, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size(), 5u);
}

}  // namespace
}  // namespace zoru2::test
