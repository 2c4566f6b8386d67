// Builds the sample layout that `make run` reports on and writes it as GDSII
// to the path given: a small hierarchy with an array, rotated and mirrored
// placements, several layers, boxes, Manhattan and 45-degree polygons, paths
// and texts (a few hundred shapes). Deterministic: the same bytes apart from
// the GDSII time stamps on every run.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/placement_builder.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/text.h"

namespace {

using namespace zoru2;  // NOLINT(build/namespaces)

void AddPolygon(Cell& cell, Layer layer, std::vector<Point<int>> ring) {
  Polygon<int> p;
  p.Init(CopyPoints(ring.data(), ring.size()), static_cast<uint32_t>(ring.size()),
         PointsFlag(PointsFlag::kCleanPoints));
  cell.GetShapesForWrite(layer).Mutable<Polygon<int>>().push_back(std::move(p));
}

void AddPath(Cell& cell, Layer layer, std::vector<Point<int>> points, int width) {
  cell.GetShapesForWrite(layer).Mutable<Path<int>>().push_back(
      Path<int>(points.data(), static_cast<uint32_t>(points.size()), width, 0, 0));
}

void AddText(Cell& cell, Layer layer, const std::string& s, int x, int y) {
  Text t;
  t.string = s;
  t.transformation.dx = x;
  t.transformation.dy = y;
  cell.GetShapesForWrite(layer).Mutable<Text>().push_back(t);
}

void Place(Cell& parent, Cell& child, const PlacementBuilder& builder) {
  parent.InsertInstance(Instance(&child, builder.GetPlacement()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample_layout <out.gds>\n");
    return 1;
  }
  const Layer kActive{1, 0}, kPoly{5, 0}, kMetal1{10, 0}, kMetal2{11, 0}, kVia{12, 0},
      kLabel{10, 5};
  Layout layout;
  layout.SetDatabaseUnit(0.001);

  // A standard-cell-like leaf: wells, gates, contacts and pins.
  Cell& inv = *layout.GetOrCreateCell("INV_X1", true);
  inv.GetShapesForWrite(kActive).Mutable<Box<int>>().push_back(Box<int>(100, 200, 900, 700));
  inv.GetShapesForWrite(kActive).Mutable<Box<int>>().push_back(Box<int>(100, 1300, 900, 1800));
  AddPath(inv, kPoly, {{500, 100}, {500, 1000}, {600, 1000}, {600, 1900}}, 120);
  AddPolygon(inv, kMetal1, {{0, 0}, {1000, 0}, {1000, 150}, {550, 150}, {550, 600}, {450, 600},
                            {450, 150}, {0, 150}});
  AddPolygon(inv, kMetal1, {{0, 1850}, {1000, 1850}, {1000, 2000}, {0, 2000}});
  for (int i = 0; i < 4; ++i) {
    inv.GetShapesForWrite(kVia).Mutable<Box<int>>().push_back(
        Box<int>(200 + 150 * i, 300, 280 + 150 * i, 380));
  }
  AddText(inv, kLabel, "A", 500, 1000);
  AddText(inv, kLabel, "Y", 800, 1000);

  // A larger block with a 45-degree ring and a routed bus.
  Cell& block = *layout.GetOrCreateCell("BLOCK", true);
  AddPolygon(block, kMetal2, {{0, 400}, {400, 0}, {1600, 0}, {2000, 400}, {2000, 1600},
                              {1600, 2000}, {400, 2000}, {0, 1600}});
  for (int i = 0; i < 8; ++i) {
    AddPath(block, kMetal1, {{0, 2200 + 200 * i}, {3000, 2200 + 200 * i}, {3000, 4000}}, 100);
  }
  PlacementBuilder row;
  row.SetSimpleTransformation({0, 0});
  ArrayInfo row_array;
  row_array.count_a = 1;
  row_array.count_b = 8;
  row_array.step_b = {1000, 0};
  row.BuildRepetition(row_array);
  Place(block, inv, row);

  // The top: an array of blocks, rotated and mirrored copies, a pad ring.
  Cell& top = *layout.GetOrCreateCell("SAMPLE_TOP", true);
  PlacementBuilder grid;
  grid.SetSimpleTransformation({0, 0});
  ArrayInfo grid_array;
  grid_array.count_a = 3;
  grid_array.count_b = 4;
  grid_array.step_a = {0, 6000};
  grid_array.step_b = {9000, 0};
  grid.BuildRepetition(grid_array);
  Place(top, block, grid);
  for (int r = 0; r < 4; ++r) {
    Transformation t;
    t.dx = 40000 + 3000 * r;
    t.dy = 20000;
    t.rotation = static_cast<uint8_t>(r);
    t.magnification = r % 2 == 0 ? 1.0 : -1.0;
    Place(top, inv, PlacementBuilder(t));
  }
  for (int i = 0; i < 150; ++i) {
    top.GetShapesForWrite(kMetal2).Mutable<Box<int>>().push_back(
        Box<int>(-2000 + 1000 * i, -3000, -1400 + 1000 * i, -2400));
    top.GetShapesForWrite(kMetal1).Mutable<Box<int>>().push_back(
        Box<int>(-2000 + 1000 * i, 20000, -1500 + 1000 * i, 20500));
  }
  AddText(top, kLabel, "VDD", 0, 19000);
  AddText(top, kLabel, "VSS", 0, -2700);

  if (layout.Update(12) != kSuccess) return 1;
  gdsii::GdsiiWriteOption option;
  option.thread_count = 1;
  return gdsii::Write(&layout, argv[1], option) ? 0 : 1;
}
