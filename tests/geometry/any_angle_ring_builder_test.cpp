/*
 * Checks how any-angle segment data is turned back into outlines, for both int and long
 * coordinates. FromRings builds the data from plain rings, and a clockwise ring's chains get
 * weight -1. RingsOf reads the data back with GetRings as one ring per outline, with holes bridged
 * in. PolygonsOf runs union processing and then AnyAngleRingBuilder, which yields polygons of
 * outer ring plus holes. Tests compare exact vertex orders, or the summed twice-areas and winding
 * numbers.
 */
#include "geometry/kernels/any_angle_ring_builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "any_angle_oracle.h"
#include "geometry/kernels/any_angle_segment_data.h"

namespace zoru2 {
namespace {

using testing_any_angle::TwiceArea;
using testing_any_angle::Winding;

// The typed suite runs every test once with T = int and once with T = long.
template <typename T>
class AnyAngleRingBuild : public ::testing::Test {};
using Widths = ::testing::Types<int, long>;
TYPED_TEST_SUITE(AnyAngleRingBuild, Widths);

// Rings are added with the inside counting +1 whatever their orientation; a
// ring given clockwise (negative area) is taken as a hole here: its chains
// count -1.
template <typename T>
AnyAngleSegmentData<T> FromRings(const std::vector<std::vector<Point<T>>>& rings) {
  AnyAngleSegmentData<T> data;
  for (const auto& ring : rings) {
    // Recording the chain count before AddRing limits the weight flip below to the chains this
    // ring added.
    const size_t first = data.chains.size();
    data.AddRing(ring.data(), ring.size());
    // A zero or positive twice-area keeps weight +1, so only clockwise input rings act as holes.
    if (TwiceArea(ring) >= 0) continue;
    for (size_t i = first; i < data.chains.size(); ++i) data.chains[i].weight *= -1;
  }
  return data;
}

template <typename T>
std::vector<std::vector<Point<T>>> RingsOf(AnyAngleSegmentData<T> data) {
  AnyAngleRings<T> rings;
  data.GetRings(rings);
  std::vector<std::vector<Point<T>>> out;
  // Copying into plain vectors lets the tests compare rings with vector equality.
  for (const auto& ring : rings) out.emplace_back(ring.begin(), ring.end());
  return out;
}

template <typename T>
AnyAnglePolygons PolygonsOf(AnyAngleSegmentData<T> data) {
  // The union is processed on this copy of the data before BuildRings groups rings into polygons.
  data.Process(kBooleanUnion);
  AnyAnglePolygons polygons;
  AnyAngleRingBuilder<T> builder;
  builder.BuildRings(data, polygons);
  return polygons;
}

TYPED_TEST(AnyAngleRingBuild, TriangleStartsAtItsGreatestPointClockwise) {
  using T = TypeParam;
  const auto rings = RingsOf(FromRings<T>({{{0, 0}, {4, 0}, {2, 3}}}));
  ASSERT_EQ(rings.size(), 1u);
  // The clockwise order runs (4,0), (0,0), (2,3), which gives a twice-area of -12.
  EXPECT_EQ(rings[0], (std::vector<Point<T>>{{4, 0}, {0, 0}, {2, 3}}));
  const AnyAnglePolygons polygons = PolygonsOf(FromRings<T>({{{0, 0}, {4, 0}, {2, 3}}}));
  ASSERT_EQ(polygons.size(), 1u);
  // Polygon points are Point<int> for either T.
  EXPECT_EQ(polygons[0], (std::vector<std::vector<Point<int>>>{{{4, 0}, {0, 0}, {2, 3}}}));
}

TYPED_TEST(AnyAngleRingBuild, SquareWithHole) {
  using T = TypeParam;
  const std::vector<std::vector<Point<T>>> input = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                    {{3, 3}, {3, 7}, {7, 7}, {7, 3}}};
  const AnyAnglePolygons polygons = PolygonsOf(FromRings<T>(input));
  ASSERT_EQ(polygons.size(), 1u);
  // The outer ring is clockwise from (10,10), and the hole is counterclockwise from (7,7) with
  // twice-area +32.
  EXPECT_EQ(polygons[0], (std::vector<std::vector<Point<int>>>{{{10, 10}, {10, 0}, {0, 0}, {0, 10}},
                                                               {{7, 7}, {3, 7}, {3, 3}, {7, 3}}}));
  const auto rings = RingsOf(FromRings<T>(input));
  ASSERT_EQ(rings.size(), 1u);
  // One outline: clockwise area 100 less the hole, the hole's inside not
  // covered, the ring's inside covered.
  EXPECT_EQ(TwiceArea(rings[0]), -2.0 * (100 - 16));
  // (5.5,5.5) lies in the hole, so its winding is 0; points in the band around it wind -1.
  EXPECT_EQ(Winding(rings[0], 5.5, 5.5), 0);
  EXPECT_EQ(Winding(rings[0], 1.5, 5.5), -1);
  EXPECT_EQ(Winding(rings[0], 8.5, 5.5), -1);
}

TYPED_TEST(AnyAngleRingBuild, NestedAndTouchingShapes) {
  using T = TypeParam;
  struct Case {
    const char* name;
    std::vector<std::vector<Point<T>>> input;
    size_t rings;
    double twice_area;  // of all rings together, clockwise negative
  };
  // In island_in_hole, the bridged frame and the island give 2 rings. The slanted case is a
  // trapezoid of area 0.5·30·(3+20) = 345 less a triangle of 4.5.
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"two_disjoint", {{{0, 0}, {2, 0}, {1, 2}}, {{5, 0}, {7, 0}, {6, 2}}}, 2, -8},
      {"island_in_hole",
       {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
        {{4, 4}, {4, 16}, {16, 16}, {16, 4}},
        {{8, 8}, {12, 8}, {12, 12}, {8, 12}}},
       2,
       -2.0 * (400 - 144 + 16)},
      {"two_holes_one_above_other",
       {{{0, 0}, {20, 0}, {20, 20}, {0, 20}},
        {{5, 2}, {5, 8}, {15, 8}, {15, 2}},
        {{2, 11}, {2, 18}, {10, 14}}},
       1,
       -2.0 * (400 - 60 - 28)},
      {"slanted_hole_closing_inside_segment",
       {{{0, 0}, {30, 0}, {30, 3}, {0, 20}}, {{2, 2}, {3, 5}, {5, 2}}},
       1,
       -2.0 * (0.5 * 30 * 23 - 4.5)},
      {"corner_touching_squares",
       {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}},
       2,
       -16},
  };
  for (const Case& c : cases) {
    const auto rings = RingsOf(FromRings<T>(c.input));
    EXPECT_EQ(rings.size(), c.rings) << c.name;
    double sum = 0;
    for (const auto& ring : rings) sum += TwiceArea(ring);
    EXPECT_DOUBLE_EQ(sum, c.twice_area) << c.name;
    // Holes carry the opposite sign, so the polygon rings must sum to the same area.
    const AnyAnglePolygons polygons = PolygonsOf(FromRings<T>(c.input));
    double polygon_sum = 0;
    for (const auto& polygon : polygons) {
      for (const auto& ring : polygon) polygon_sum += TwiceArea(ring);
    }
    EXPECT_DOUBLE_EQ(polygon_sum, c.twice_area) << c.name;
  }
}

}  // namespace
}  // namespace zoru2
