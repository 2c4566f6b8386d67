// Writes, for one layout file, every any-angle layer of its top cell
// (a layer some polygon of the hierarchy below has a slanted side) merged
// (DoResize by 0, a binning) and sized by -50 and +50 at the default block
// size, on four threads: one text file per result, one polygon a line (boxes as four
// corners), lines sorted, so that two builds can be compared byte for byte.
//
//   any_angle_layers <out dir> <name> <layout file>
//
// Prints one line per result: "<name> <layer> <size> <status> <ms> <shapes>".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"

namespace {

std::unique_ptr<zoru2::Layout> ReadAny(const std::string& path) {
  if (zoru2::gdsii::IsGdsiiFile(path)) {
    return std::unique_ptr<zoru2::Layout>(
        zoru2::gdsii::Read(path, zoru2::gdsii::GdsiiReadOption()));
  }
  if (zoru2::oasis::IsOasisFile(path)) {
    return std::unique_ptr<zoru2::Layout>(
        zoru2::oasis::Read(path, zoru2::oasis::OasisReadOption()));
  }
  return nullptr;
}

// The layers on which some polygon anywhere in the layout has a slanted
// side.
std::set<zoru2::Layer> AnyAngleLayers(zoru2::Layout& layout) {
  std::set<zoru2::Layer> layers;
  for (const zoru2::Cell* cell : layout.GetAllCells()) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      for (const zoru2::Polygon<int>& p : shapes.Raw<zoru2::Polygon<int>>()) {
        if (p.ManhattanClass() == 3) {
          layers.insert(layer);
          break;
        }
      }
    }
  }
  return layers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: any_angle_layers <out dir> <name> <layout file>\n");
    return 1;
  }
  const std::string out = argv[1], name = argv[2];
  std::unique_ptr<zoru2::Layout> layout = ReadAny(argv[3]);
  if (layout == nullptr || layout->TopCell() == nullptr) {
    std::printf("%s - - unreadable 0 0\n", name.c_str());
    return 0;
  }
  // Four threads at the default block size (the results are those of any
  // thread count).
  layout->SetGeometryOperationOption(4, 500000);
  const zoru2::Layer scratch{4000000000u, 0};
  for (const zoru2::Layer& layer : AnyAngleLayers(*layout)) {
    for (const int size : {0, -50, 50}) {
      const auto start = std::chrono::steady_clock::now();
      const zoru2::ErrorCode status = layout->DoResize(layer, scratch, size);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      std::vector<std::string> lines;
      const zoru2::Cell* top = layout->TopCell();
      if (top->GetShapeMap().count(scratch) != 0) {
        const zoru2::Shapes& shapes = top->GetShapes(scratch);
        for (const zoru2::Polygon<int>& p : shapes.Raw<zoru2::Polygon<int>>()) {
          std::ostringstream line;
          for (uint64_t i = 0; i < p.VertexCount(); ++i) {
            line << (i == 0 ? "" : " ") << p.Vertex(i).x << ' ' << p.Vertex(i).y;
          }
          lines.push_back(line.str());
        }
        for (const zoru2::Box<int>& b : shapes.Raw<zoru2::Box<int>>()) {
          std::ostringstream line;
          line << b.low.x << ' ' << b.low.y << ' ' << b.low.x << ' ' << b.high.y << ' ' << b.high.x
               << ' ' << b.high.y << ' ' << b.high.x << ' ' << b.low.y;
          lines.push_back(line.str());
        }
        layout->RemoveLayer(scratch);
      }
      std::sort(lines.begin(), lines.end());
      const std::string tag = std::to_string(layer.layer) + "_" + std::to_string(layer.datatype) +
                              "_" + std::to_string(size);
      std::ofstream file(out + "/" + name + "__" + tag + ".txt");
      for (const std::string& l : lines) file << l << '\n';
      std::printf("%s %u/%u %d %d %.1f %zu\n", name.c_str(), layer.layer, layer.datatype, size,
                  static_cast<int>(status), ms, lines.size());
      std::fflush(stdout);
    }
  }
  return 0;
}
