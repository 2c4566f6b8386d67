/*
 * Finds the build tree from the running executable, runs the Python script that builds the stress
 * layouts and reads their paths back, and turns one layer of a cell into a ShapeSet of pointers
 * for the Boolean kernels. Expanded repetitions go into a caller-owned ExpandedShapes that the
 * returned set points into.
 */
#include "bench/support/stress_layout.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "model/cell.h"

namespace zoru2::bench {

std::string BenchBuildDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  // For /build/bench/prog, dropping the file name and then its directory gives /build.
  return std::filesystem::path(buf).parent_path().parent_path().string();
}

StressLayoutFiles StressLayouts() {
  const std::string command =
      "python3 " ZORU_SOURCE_DIR "/bench/support/ram32x16.py '" + BenchBuildDir() + "'";
  // The script prints the flat OASIS, the flat GDSII and the hierarchical
  // OASIS, one a line; every line is read so the script is not cut off.
  std::vector<std::string> lines;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      lines.push_back(s);
    }
    pclose(pipe);
  }
  // Padding to three lines gives empty paths when the script fails or prints fewer lines.
  lines.resize(3);
  return {lines[0], lines[1], lines[2]};
}

std::string StressLayoutPath() { return StressLayouts().flat_oasis; }

ShapeSet LayerShapeSet(const Cell& cell, const Layer& layer, ExpandedShapes& copies) {
  const Shapes& shapes = cell.GetShapes(layer);
  // Pointers into copies are taken only after every repetition of both kinds has been expanded.
  for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) r.GetAllShape(copies.boxes);
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    r.GetAllShape(copies.polygons);
  }
  ShapeSet set;
  for (const auto& b : shapes.Raw<Box<int>>()) set.boxes_.push_back(&b);
  for (const auto& b : copies.boxes) set.boxes_.push_back(&b);
  for (const auto& p : shapes.Raw<Polygon<int>>()) set.polygons_.push_back(&p);
  for (const auto& p : copies.polygons) set.polygons_.push_back(&p);
  for (const auto& path : shapes.Raw<Path<int>>()) {
    // The path's outline polygon is computed first so its polygon_ member can be pointed to.
    path.UpdatePolygon();
    set.polygons_.push_back(&path.polygon_);
  }
  return set;
}

void RunKlayoutFlatStressJobs(const std::string& path) {
  // The path is spliced into the Python source between double quotes.
  RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + path +
                 R"PY(")
top = ly.top_cell()
a = pya.Region(top.begin_shapes_rec(ly.layer(68, 20)))
b = pya.Region(top.begin_shapes_rec(ly.layer(67, 20)))
for name, job in (("merge met1", lambda: a.merged()), ("met1 AND li1", lambda: a & b),
                  ("met1 XOR li1", lambda: a ^ b)):
    t0 = time.time()
    r = job()
    t = time.time() - t0
    print("klayout %-14s %10.1f ms  %9d polygons  (flat Region, 1 thread)" % (name, t * 1e3, r.count()))
)PY");
}

}  // namespace zoru2::bench
