// Splitting the polygons of real files:
//  - gds/t166.oas.gz (35 any-angle polygons of up to 2514 vertices, some
//    overlapping themselves) at limits 4, 16 and 64. Every piece is within
//    the limit, and at each limit the pieces together cover as much as
//    klayout's own 4-point decomposition of the file (t166_au.gds.gz): the
//    region every polygon winds around, but for the notches narrower than
//    a unit that the snapping closes.
//  - a box over an SRAM macro's metal 1 minus the metal
//    (converted/RAM32_1RW1R_strict_cblock.oas, 68/20): one keyholed outline
//    of 92,152 points, as users get it inverting a layer, in its exact
//    45-degree copy at the GDSII limit 8000, and a smaller one at small
//    limits: every piece within the limit and on the 45-degree grid, and the
//    pieces tile the outline exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/decompose/split_polygon.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/decompose/decompose_test_util.h"
#include "tests/support/seam_sides.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using test::Ring;

// Every polygon and box of every cell, as rings.
std::vector<Ring> AllRings(const Layout& layout) {
  std::vector<Ring> out;
  for (Cell* cell : const_cast<Layout&>(layout).GetAllCells()) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) out.push_back(test::Vertices(p));
      for (const Box<int>& b : shapes.Raw<Box<int>>()) {
        out.push_back({b.low, {b.low.x, b.high.y}, b.high, {b.high.x, b.low.y}});
      }
    }
  }
  return out;
}

TEST(SplitPolygonRealFile, T166AtLimitsFourToSixtyFour) {
  const std::string data = test::SharedDataDir();
  if (data.empty()) GTEST_SKIP() << "../shared/data not found";
  const std::string dir = data + "/klayout/testdata/gds/";
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> source(oasis::Read(dir + "t166.oas.gz", option));
  ASSERT_TRUE(source);
  std::vector<Polygon<int>> polygons;
  for (Cell* cell : source->GetAllCells()) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) polygons.push_back(p);
    }
  }
  ASSERT_GE(polygons.size(), 30u);
  std::unique_ptr<Layout> reference(gdsii::Read(dir + "t166_au.gds.gz", gdsii::GdsiiReadOption{}));
  ASSERT_TRUE(reference);
  __int128 theirs = 0;
  for (const Ring& r : AllRings(*reference)) theirs += test::Abs(test::Area2(r));
  // Where a side passes within a unit of a vertex (SeamSides) the pieces
  // snap it to the vertex and close a notch narrower than a unit that
  // klayout's decomposition leaves open: up to a unit along every such side.
  std::vector<Ring> rings;
  for (const Polygon<int>& p : polygons) rings.push_back(test::Vertices(p));
  double seam_length = 0;
  for (const auto& [a, b] : test::SeamSides(rings)) {
    seam_length += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  }
  for (int limit : {4, 16, 64}) {
    std::vector<Ring> pieces;
    for (size_t i = 0; i < polygons.size(); ++i) {
      std::vector<Polygon<int>> out;
      SplitPolygon(polygons[i], out, limit);
      for (const Polygon<int>& piece : out) {
        ASSERT_LE(piece.VertexCount(), static_cast<uint64_t>(limit)) << i << " at " << limit;
        pieces.push_back(test::Vertices(piece));
      }
    }
    // klayout's trapezoids round their slanted sides to the grid, so the
    // comparison is of the areas covered, to a millionth, and the seams
    // (twice the area: twice the length).
    __int128 ours = 0;
    for (const Ring& r : pieces) ours += test::Abs(test::Area2(r));
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs),
                1e-6 * static_cast<double>(theirs) + 2 * seam_length)
        << "limit " << limit;
  }
}

// (x, y) -> (x - y, x + y): the exact 45-degree copy of a Manhattan ring.
Ring Diagonal(Ring ring) {
  for (Point<int>& p : ring) p = Point<int>(p.x - p.y, p.x + p.y);
  return ring;
}

TEST(SplitPolygonRealFile, KeyholedMetalOutlineInFortyFiveDegrees) {
  const std::string data = test::SharedDataDir();
  if (data.empty()) GTEST_SKIP() << "../shared/data not found";
  oasis::OasisReadOption option;
  std::unique_ptr<Layout> layout(
      oasis::Read(data + "/converted/RAM32_1RW1R_strict_cblock.oas", option));
  ASSERT_TRUE(layout && layout->TopCell());
  // A third of the metal's box each way from its lower left corner, and a
  // smaller box to its right for the small limits, minus the metal in one
  // run.
  const Layer metal{68, 20}, boxes{1000, 0}, result{1001, 0};
  const Box<int> all = layout->TopCell()->GetBoundingBox(metal);
  const int64_t w = int64_t{all.high.x} - all.low.x, h = int64_t{all.high.y} - all.low.y;
  const auto at = [&](int64_t fx, int64_t fy) {
    return Point<int>(static_cast<int>(all.low.x + w * fx / 24),
                      static_cast<int>(all.low.y + h * fy / 24));
  };
  auto& box_shapes = layout->TopCell()->GetShapesForWrite(boxes).Mutable<Box<int>>();
  const Box<int> small_box(at(10, 2), at(13, 5));
  box_shapes.push_back(Box<int>(at(0, 0), at(8, 8)));
  box_shapes.push_back(small_box);
  ASSERT_EQ(layout->DoBoolean(kBooleanDifference, {boxes, metal}, result), kSuccess);
  Ring large, small;
  for (const Polygon<int>& p : layout->TopCell()->GetShapes(result).Raw<Polygon<int>>()) {
    Ring& into = p.BoundingBox().low.x >= small_box.low.x ? small : large;
    if (p.VertexCount() > into.size()) into = test::Vertices(p);
  }
  ASSERT_GT(large.size(), 80000u);
  ASSERT_GT(small.size(), 1000u);
  struct Case {
    const Ring* outline;
    std::vector<int> limits;
  };
  for (const Case& c : {Case{&large, {8000}}, Case{&small, {8, 16, 100}}}) {
    const Ring ring = Diagonal(*c.outline);
    const Polygon<int> polygon(ring);
    ASSERT_EQ(polygon.ManhattanClass(), kHalfManhattan);
    for (const int limit : c.limits) {
      const std::string name =
          std::to_string(ring.size()) + " points, limit " + std::to_string(limit);
      std::vector<Polygon<int>> out;
      SplitPolygon(polygon, out, limit);
      for (const Polygon<int>& piece : out) {
        ASSERT_LE(piece.VertexCount(), static_cast<uint64_t>(limit)) << name;
        ASSERT_EQ(piece.ManhattanClass(), kHalfManhattan) << name;
      }
      std::string why;
      EXPECT_TRUE(test::TilesOctangularRegion({ring}, test::PieceRings(out), &why))
          << name << ": " << why;
    }
  }
}

}  // namespace
}  // namespace zoru2
