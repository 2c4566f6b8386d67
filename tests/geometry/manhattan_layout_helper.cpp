#include "manhattan_layout_helper.h"

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/geometry/layer_shapes_helper.h"

namespace zoru2::test {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::unique_ptr<Layout> ReadLayoutFile(const std::string& path) {
  if (EndsWith(path, ".oas")) {
    oasis::OasisReadOption option;
    option.thread_count = 4;
    return std::unique_ptr<Layout>(oasis::Read(path, option));
  }
  gdsii::GdsiiReadOption option;
  option.thread_count = 4;
  return std::unique_ptr<Layout>(gdsii::Read(path, option));
}

ManhattanCornerSet LayerCorners(const Cell& cell, const Layer& layer, size_t* skipped) {
  return LayerShapes<ManhattanCornerSet>(cell, layer, kManhattan, skipped);
}

bool WriteRingsOasis(const std::string& path, double unit,
                     const std::vector<std::pair<Layer, IntRings>>& layers) {
  return WriteLayerRingsOasis(path, unit, layers, PointsFlag(kHorizontalFirst, kManhattan, false));
}

}  // namespace zoru2::test
