#ifndef ZORU_BENCH_SUPPORT_STRESS_LAYOUT_H_
#define ZORU_BENCH_SUPPORT_STRESS_LAYOUT_H_

#include <string>

#include "boolean/shape_set.h"
#include "model/layer.h"
#include "model/shapes.h"

namespace zoru2 {
class Cell;
}  // namespace zoru2

namespace zoru2::bench {

// The build tree holding the running benchmark program
// (<build>/bench/<program>).
std::string BenchBuildDir();

// The three forms of the shared RAM32x16 stress layout, built by the bench
// script into the running program's build tree when missing; empty when it
// cannot be built.
struct StressLayoutFiles {
  std::string flat_oasis;  // strict, with CBLOCKs
  std::string flat_gdsii;
  std::string hier_oasis;  // the 4 x 4 array kept
};
StressLayoutFiles StressLayouts();

// The flat OASIS form alone.
std::string StressLayoutPath();

// The copies of repeated shapes of one layer, expanded; they back the
// pointers of a ShapeSet and must outlive it.
struct ExpandedShapes {
  ShapeVector<Box<int>> boxes;
  ShapeVector<Polygon<int>> polygons;
};

// Every area shape of the layer as a kernel input (boxes, polygons, path
// outlines, each copy of a repeated shape).
ShapeSet LayerShapeSet(const Cell& cell, const Layer& layer, ExpandedShapes& copies);

// klayout doing the three stress jobs (merge met1 68/20, met1 AND li1 67/20,
// met1 XOR li1) on flat Regions of the file at path, one thread, timed inside
// its script and printed one line each.
void RunKlayoutFlatStressJobs(const std::string& path);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_STRESS_LAYOUT_H_
