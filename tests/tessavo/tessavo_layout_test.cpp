// Clustering of real clips: markers on standard-cell instances of a real
// layout, clustered by similarity with the reference routines of
// routines_helper.cpp.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "io/gdsii/gdsii.h"
#include "model/cell.h"
#include "model/error_code.h"
#include "model/layout.h"
#include "model/placement.h"
#include "tessavo/tessavo.h"
#include "tests/support/test_env.h"
#include "tests/tessavo/routines_helper.h"

namespace tessavo {
namespace {

using zoru2::Box;
using zoru2::Point;

Ring RingOf(const zoru2::Polygon<int>& polygon, const Point<int>& offset) {
  Ring ring;
  for (uint64_t i = 0; i < polygon.VertexCount(); ++i) {
    const Point<int> p = polygon.Vertex(i);
    ring.emplace_back(p.x + offset.x, p.y + offset.y);
  }
  return ring;
}

Ring RingOf(const Box<int>& box, const Point<int>& offset) {
  return {{box.low.x + offset.x, box.low.y + offset.y},
          {box.high.x + offset.x, box.low.y + offset.y},
          {box.high.x + offset.x, box.high.y + offset.y},
          {box.low.x + offset.x, box.high.y + offset.y}};
}

// The boxes and polygons of one layer of a flat cell as a polygon set
// (repetitions expanded). The layers used here hold no paths.
PolygonSet LayerPolygons(const zoru2::Cell& cell, const zoru2::Layer& layer) {
  const zoru2::Shapes& shapes = cell.GetShapes(layer);
  PolygonSet out;
  for (const auto& box : shapes.Raw<Box<int>>()) out.push_back({RingOf(box, {0, 0})});
  for (const auto& polygon : shapes.Raw<zoru2::Polygon<int>>()) {
    out.push_back({RingOf(polygon, {0, 0})});
  }
  for (const auto& rep : shapes.Raw<zoru2::ShapeRepetition<Box<int>>>()) {
    for (uint64_t k = 0; k < rep.repetition.Size(); ++k) {
      out.push_back({RingOf(rep.shape, rep.repetition.Offset(k))});
    }
  }
  for (const auto& rep : shapes.Raw<zoru2::ShapeRepetition<zoru2::Polygon<int>>>()) {
    for (uint64_t k = 0; k < rep.repetition.Size(); ++k) {
      out.push_back({RingOf(rep.shape, rep.repetition.Offset(k))});
    }
  }
  return out;
}

TEST(TessavoLayoutTest, TwoStandardCellsGiveTwoClusters) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = zoru2::test::SharedDataDir() + "/caravel/gds/caravel_clocking.gds.gz";
  std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(path, {}));
  ASSERT_NE(layout, nullptr);
  zoru2::Cell* top = layout->TopCell();
  ASSERT_NE(top, nullptr);
  // Markers are the placed li1 boxes of the cells; the clips come from licon
  // (66/44), which only the standard cells hold (li1 itself also carries the
  // design's routing, which differs from instance to instance). Windows of
  // radius 200 around candidates a quarter inside the marker stay inside the
  // cell, clear of every neighbour.
  const zoru2::Layer li1{67, 20};
  const zoru2::Layer licon{66, 44};

  // Unrotated, unmirrored single placements of the two cells, four of each,
  // alternating.
  const std::string names[2] = {"sky130_fd_sc_hd__diode_2", "sky130_fd_sc_hd__mux2_1"};
  std::vector<Box<int>> found[2];
  for (const zoru2::Instance& instance : top->GetInstances()) {
    const zoru2::Placement* placement = instance.placement.get();
    if (placement == nullptr || placement->kind != zoru2::Placement::kSimple) continue;
    for (int k = 0; k < 2; ++k) {
      if (instance.cell->GetName() != names[k] || found[k].size() == 4) continue;
      const auto& t = placement->AsSingle<zoru2::SimpleTransformation>().trans;
      Box<int> box = instance.cell->GetOrCalculateBoundingBox(li1);
      found[k].emplace_back(box.low.x + t.dx, box.low.y + t.dy, box.high.x + t.dx,
                            box.high.y + t.dy);
    }
  }
  ASSERT_EQ(found[0].size(), 4u);
  ASSERT_EQ(found[1].size(), 4u);
  std::vector<Box<int>> markers;
  for (int i = 0; i < 4; ++i) {
    markers.push_back(found[0][i]);
    markers.push_back(found[1][i]);
  }

  ASSERT_EQ(layout->FlattenTopCell(), zoru2::kSuccess);
  PolygonSet polygons = LayerPolygons(*layout->TopCell(), licon);
  ASSERT_GT(polygons.size(), 1000u);

  test::UseReference();
  InputParams params;
  params.pattern_radius = 200;
  params.similarity_threshold = 0.99;
  params.max_clusters = 8;
  std::vector<Point<int>> centres;
  std::vector<std::vector<uint64_t>> clusters;
  Tessavo(polygons, markers, params, centres, clusters);

  ASSERT_EQ(centres.size(), markers.size());
  for (size_t i = 0; i < markers.size(); ++i)
    EXPECT_TRUE(IsPointInsideMarker(centres[i], markers[i]));
  ASSERT_EQ(clusters.size(), 2u);
  for (const auto& cluster : clusters) {
    ASSERT_EQ(cluster.size(), 4u);
    std::set<uint64_t> kinds;
    for (uint64_t index : cluster) kinds.insert(index % 2);
    EXPECT_EQ(kinds.size(), 1u) << "a cluster mixes the two cells";
  }
}

}  // namespace
}  // namespace tessavo
