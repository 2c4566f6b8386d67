// Splitting the polygons of a real file: gds/t166.oas.gz (35 any-angle
// polygons of up to 2514 vertices, some overlapping themselves) at limits 4,
// 16 and 64. Every piece is within the limit, and at each limit the pieces
// together cover as much as klayout's own 4-point decomposition of the file
// (t166_au.gds.gz): the region every polygon winds around.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/decompose/split_polygon.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/decompose/decompose_test_util.h"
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
    // comparison is of the areas covered, to a millionth.
    __int128 ours = 0;
    for (const Ring& r : pieces) ours += test::Abs(test::Area2(r));
    EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(theirs),
                1e-6 * static_cast<double>(theirs))
        << "limit " << limit;
  }
}

}  // namespace
}  // namespace zoru2
