// Layout building, name lookups, hierarchy queries.
//
//   BM_BuildLayout/100000      100k cells created by name, each with a box,
//                              placed in a 10-ary tree with InsertInstance,
//                              then 1M lookups of existing names.
//   BM_PolygonCountShared/N    GetPolygonCount on a shared hierarchy of N
//                              levels with two placements per level (2^N
//                              paths), leaf with 100 boxes and a 4 x 4 array.
//   BM_BoundingBoxTree         box of the top cell of the 100k-cell tree after
//                              a write at a leaf (the climb and recompute).
//   BM_KlayoutBuildLayout      the same build and lookups in klayout (Python),
//                              when klayout is installed; its own wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/layout.h"
#include "model/placement_builder.h"

namespace zoru2 {
namespace {

// Every box in these benchmarks goes onto this layer, and the polygon-count and bounding-box
// queries ask for the same layer, so writes and reads stay matched.
const Layer kLayer{1, 0};

// Wraps a pure translation of child by (dx, dy) into an Instance. PlacementBuilder turns the
// SimpleTransformation into the placement stored on the instance.
Instance PlaceAt(Cell* child, int dx, int dy) {
  Instance instance;
  instance.cell = child;
  instance.placement = PlacementBuilder(SimpleTransformation{dx, dy}).GetPlacement();
  return instance;
}

// The stem followed by the decimal index. For example, Name("CELL_", 42) gives "CELL_42", and
// Name("L", 3) gives the level name "L3".
std::string Name(const char* stem, size_t i) {
  std::string name(stem);
  name += std::to_string(i);
  return name;
}

// The names are built before any timing starts, so string formatting never counts toward build or
// lookup time. names[i] is "CELL_i".
std::vector<std::string> CellNames(size_t n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (size_t i = 0; i < n; ++i) names.push_back(Name("CELL_", i));
  return names;
}

// Cell i is placed by cell (i - 1) / 10.
void BuildTree(Layout& layout, const std::vector<std::string>& names) {
  // The cells are kept in index order, so the parent of cell i is found by position, (i - 1) / 10,
  // without a name lookup. For example, cells 1..10 hang under cell 0 and cells 11..20 under cell
  // 1.
  std::vector<Cell*> cells;
  cells.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Passing true creates the cell. The later lookups pass false and only find existing cells.
    // Each cell gets one 10 x 10 box.
    Cell* cell = layout.GetOrCreateCell(names[i], true);
    cell->GetShapesForWrite(kLayer).Mutable<Box<int>>().push_back(Box<int>(0, 0, 10, 10));
    cells.push_back(cell);
  }
  // Bottom-up, as readers see it: a parent without parents yet makes the
  // cycle check free.
  for (size_t i = names.size(); i-- > 1;) {
    // The child's slot among its siblings, i % 10, spaces the siblings 20 apart in x, all at y =
    // 20. For example, cell 13 goes into cell 1 at (60, 20).
    cells[(i - 1) / 10]->InsertInstance(PlaceAt(cells[i], static_cast<int>(i % 10) * 20, 20));
  }
  // Cell 0 is the only cell that is never inserted as a child, so it is the root.
  layout.SetTopCell(names[0]);
}

void BM_BuildLayout(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const size_t lookups = 1000000;
  const std::vector<std::string> names = CellNames(n);
  // The fixed seed gives the same lookup order on every run. The order is drawn once, outside the
  // loop, with indices in [0, n).
  std::mt19937 rng(7);
  std::vector<uint32_t> order(lookups);
  for (auto& k : order) k = rng() % n;
  double build_seconds = 0, lookup_seconds = 0;
  // Each iteration starts from an empty Layout. The build and the lookups are timed separately
  // with steady_clock, on top of the framework's own timing.
  for (auto _ : state) {
    Layout layout;
    auto t0 = std::chrono::steady_clock::now();
    BuildTree(layout, names);
    auto t1 = std::chrono::steady_clock::now();
    size_t found = 0;
    // With false, nothing is created. The sum counts hits, and DoNotOptimize keeps the loop from
    // being dropped.
    for (uint32_t k : order) found += layout.GetOrCreateCell(names[k], false) != nullptr;
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(found);
    build_seconds += std::chrono::duration<double>(t1 - t0).count();
    lookup_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The totals are averaged over the iterations. For example, 100000 cells built in 0.05 s per
  // iteration gives build_ms 50 and cells/s 2,000,000.
  const double iterations = static_cast<double>(state.iterations());
  state.counters["build_ms"] = 1000 * build_seconds / iterations;
  state.counters["cells/s"] = static_cast<double>(n) * iterations / build_seconds;
  state.counters["lookup_ms"] = 1000 * lookup_seconds / iterations;
  state.counters["lookups/s"] = static_cast<double>(lookups) * iterations / lookup_seconds;
  state.counters["threads"] = 1;
}
BENCHMARK(BM_BuildLayout)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PolygonCountShared(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Layout layout;
  // The leaf L0 gets 100 boxes, 10 wide and 20 apart along x.
  Cell* below = layout.GetOrCreateCell("L0", true);
  auto& boxes = below->GetShapesForWrite(kLayer).Mutable<Box<int>>();
  for (int i = 0; i < 100; ++i) boxes.emplace_back(i * 20, 0, i * 20 + 10, 10);
  // Cell A holds one 1 x 1 box. It is placed in L0 as a 4 x 4 array with steps (0, 5) and (5, 0),
  // which gives 16 copies.
  Cell* array_child = layout.GetOrCreateCell("A", true);
  array_child->GetShapesForWrite(kLayer).Mutable<Box<int>>().emplace_back(0, 0, 1, 1);
  PlacementBuilder array(SimpleTransformation{0, 0});
  ArrayInfo info;
  info.count_a = 4;
  info.count_b = 4;
  info.step_a = Point<int>(0, 5);
  info.step_b = Point<int>(5, 0);
  array.SetRepetition(info);
  below->InsertInstance(Instance(array_child, array.GetPlacement()));
  // Each level Li places the level below twice, at x = 0 and at x = 3000. The top therefore
  // reaches L0 through 2^depth paths while the layout holds only depth + 2 cells; at depth 10 that
  // is 1024 paths.
  for (int i = 1; i <= depth; ++i) {
    Cell* cell = layout.GetOrCreateCell(Name("L", static_cast<size_t>(i)), true);
    cell->InsertInstance(PlaceAt(below, 0, 0));
    cell->InsertInstance(PlaceAt(below, 3000, 0));
    below = cell;
  }
  // The last level built is the top.
  layout.SetTopCell(below->GetName());
  size_t count = 0;
  for (auto _ : state) {
    count = layout.GetPolygonCount(kLayer);
    benchmark::DoNotOptimize(count);
  }
  state.counters["polygons"] = static_cast<double>(count);
  // The cell count is the depth levels plus L0 plus A.
  state.counters["cells"] = depth + 2;
  state.counters["threads"] = 1;
}
BENCHMARK(BM_PolygonCountShared)->Arg(10)->Arg(40)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_BoundingBoxTree(benchmark::State& state) {
  // This is the same 100k-cell tree as in BM_BuildLayout, built once before timing.
  const std::vector<std::string> names = CellNames(100000);
  Layout layout;
  BuildTree(layout, names);
  Cell* top = layout.TopCell();
  // The last cell is one of the deepest. Its chain to the top is 99999, 9999, 999, 99, 9, 0, so a
  // change to it lies five levels below the top.
  Cell* leaf = layout.GetOrCreateCell(names.back(), false);
  // The first bounding box is computed once, outside the loop, and reported separately as
  // first_box_ms.
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(top->GetBoundingBox(kLayer));
  const double first_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  int k = 0;
  for (auto _ : state) {
    // Each iteration writes a new 1 x 1 box at x = k into the leaf. Since k grows, every write
    // differs, and the timed GetBoundingBox on the top must take in the change.
    leaf->GetShapesForWrite(kLayer).Mutable<Box<int>>().emplace_back(k, 0, k + 1, 1);
    ++k;
    benchmark::DoNotOptimize(top->GetBoundingBox(kLayer));
  }
  state.counters["first_box_ms"] = first_ms;
  state.counters["threads"] = 1;
}
BENCHMARK(BM_BoundingBoxTree)->Unit(benchmark::kMicrosecond);

// klayout does the same build and lookups through its Python API; the time is
// measured inside the script, so start-up is not counted.
void BM_KlayoutBuildLayout(benchmark::State& state) {
  // A non-zero exit from the shell's command -v means klayout is not on the PATH.
  if (std::system("command -v klayout > /dev/null 2>&1") != 0) {
    state.SkipWithError("klayout not installed");
    return;
  }
  const std::string script_path = "/tmp/zoru_layout_bench_klayout.py";
  FILE* script = std::fopen(script_path.c_str(), "w");
  if (script == nullptr) {
    state.SkipWithError("cannot write the klayout script");
    return;
  }
  // The script repeats the C++ work: n = 100000, the same names, seed 7, one million lookups, and
  // the same bottom-up parent and offset rule. It prints build ms, lookup ms and the hit count on
  // one line.
  std::fputs(
      "import random, time\n"
      "import pya\n"
      "n = 100000\n"
      "names = ['CELL_%d' % i for i in range(n)]\n"
      "random.seed(7)\n"
      "order = [random.randrange(n) for _ in range(1000000)]\n"
      "t0 = time.time()\n"
      "ly = pya.Layout()\n"
      "l = ly.layer(1, 0)\n"
      "cells = []\n"
      "for name in names:\n"
      "    c = ly.create_cell(name)\n"
      "    c.shapes(l).insert(pya.Box(0, 0, 10, 10))\n"
      "    cells.append(c)\n"
      "for i in range(n - 1, 0, -1):\n"
      "    cells[(i - 1) // 10].insert(pya.CellInstArray(cells[i].cell_index(),\n"
      "                                pya.Trans((i % 10) * 20, 20)))\n"
      "t1 = time.time()\n"
      "found = 0\n"
      "for k in order:\n"
      "    if ly.cell(names[k]) is not None:\n"
      "        found += 1\n"
      "t2 = time.time()\n"
      "print('%f %f %d' % ((t1 - t0) * 1000, (t2 - t1) * 1000, found))\n",
      script);
  std::fclose(script);
  double build_ms = 0, lookup_ms = 0;
  for (auto _ : state) {
    // -b runs klayout in batch mode and -r runs the script. stderr is discarded, so stdout holds
    // only the printed figures.
    FILE* pipe = popen(("klayout -b -r " + script_path + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("cannot run klayout");
      return;
    }
    char line[256] = {0};
    const bool ok = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    int found = 0;
    // The three values must all parse. build_ms and lookup_ms are overwritten on each iteration,
    // so the counters show the last run.
    if (!ok || std::sscanf(line, "%lf %lf %d", &build_ms, &lookup_ms, &found) != 3) {
      state.SkipWithError("unexpected klayout output");
      return;
    }
  }
  state.counters["build_ms"] = build_ms;
  state.counters["lookup_ms"] = lookup_ms;
  // One million lookups divided by the lookup time in seconds. For example, 500 ms gives 2,000,000
  // lookups/s.
  state.counters["lookups/s"] = 1e6 / (lookup_ms / 1000);
  state.counters["threads"] = 1;
}
// A single iteration is enough, because the figures come from inside the script; the framework's
// time includes klayout start-up.
BENCHMARK(BM_KlayoutBuildLayout)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zoru2

BENCHMARK_MAIN();
