// The writers' cell filter with 16 regions: a 4 x 4 tiling of the design,
// each tile a little larger than its share so that every region crosses
// cells and the array. Region clones are built (boxes cut, clip on) and
// compressed (mode 2) on 1 thread and on all cores. Figures: milliseconds
// per selection and regions per second.
//
// The design: TOP holds a 200 x 200 array of CELL (20 boxes, 2 polygons and
// a path each) and 100,000 boxes of its own; about 10^6 shapes.
//
// Peer: when klayout is installed, Layout.multi_clip cuts the same design
// into the same 16 clip cells (one thread), timed inside the script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "model/cell_filter.h"
#include "model/layout.h"
#include "model/placement_builder.h"

namespace {

using zoru2::Box;
using zoru2::Cell;
using zoru2::CellFilter;
using zoru2::Layer;
using zoru2::Layout;
using zoru2::Point;

constexpr int kArray = 200;
constexpr int kPitch = 100;
constexpr int kFlatBoxes = 100000;

std::unique_ptr<Layout> BuildDesign() {
  auto layout = std::make_unique<Layout>();
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* cell = layout->GetOrCreateCell("CELL", true);
  const Layer l1{1, 0}, l2{2, 0};
  for (int i = 0; i < 20; ++i)
    cell->GetShapesForWrite(l1).Mutable<Box<int>>().emplace_back(i * 4, 0, i * 4 + 2, 60);
  const Point<int> a[] = {{0, 70}, {40, 70}, {40, 80}, {10, 80}, {10, 95}, {0, 95}};
  const Point<int> b[] = {{50, 70}, {90, 70}, {60, 95}};
  cell->GetShapesForWrite(l2).Mutable<zoru2::Polygon<int>>().emplace_back(a, 6);
  cell->GetShapesForWrite(l2).Mutable<zoru2::Polygon<int>>().emplace_back(b, 3);
  const Point<int> line[] = {{0, 65}, {90, 65}};
  cell->GetShapesForWrite(l2).Mutable<zoru2::Path<int>>().emplace_back(line, 2, 4, 0, 0);

  zoru2::PlacementBuilder place(zoru2::SimpleTransformation{0, 0});
  place.SetRepetition(zoru2::ArrayInfo{kArray, kArray, {0, kPitch}, {kPitch, 0}});
  top->InsertInstance(zoru2::Instance(cell, place.GetPlacement()));
  auto& flat = top->GetShapesForWrite(Layer{3, 0}).Mutable<Box<int>>();
  for (int i = 0; i < kFlatBoxes; ++i) {
    const int x = (i * 7919) % (kArray * kPitch), y = (i * 104729) % (kArray * kPitch);
    flat.emplace_back(x, y, x + 30, y + 5);
  }
  layout->SetTopCell("TOP");
  return layout;
}

std::vector<Box<int>> Regions() {
  const int side = kArray * kPitch / 4;
  std::vector<Box<int>> regions;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      regions.emplace_back(i * side - 37, j * side - 37, (i + 1) * side + 37, (j + 1) * side + 37);
  return regions;
}

void BM_CellFilter16Regions(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  const std::unique_ptr<Layout> layout = BuildDesign();
  const std::vector<Box<int>> regions = Regions();
  const CellFilter::LayerSet all_layers;
  size_t clones = 0;
  for (auto _ : state) {
    CellFilter::FilterResult result =
        CellFilter::GetCellsToWrite(*layout, all_layers, regions, true, threads, 2);
    clones = result.clones.size();
    state.PauseTiming();
    result = CellFilter::FilterResult();
    state.ResumeTiming();
  }
  state.counters["threads"] = threads;
  state.counters["clones"] = static_cast<double>(clones);
  state.counters["regions/s"] = benchmark::Counter(
      static_cast<double>(regions.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  b->Arg(1)->Arg(all)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_CellFilter16Regions)->Apply(ThreadCounts);

void RunPeer() {
  zoru2::bench::RunKlayoutPeer(R"(
import pya, time
ly = pya.Layout()
top, cell = ly.create_cell("TOP"), ly.create_cell("CELL")
l1, l2, l3 = ly.layer(1, 0), ly.layer(2, 0), ly.layer(3, 0)
for i in range(20):
    cell.shapes(l1).insert(pya.Box(i * 4, 0, i * 4 + 2, 60))
cell.shapes(l2).insert(pya.Polygon([pya.Point(x, y) for x, y in ((0,70),(40,70),(40,80),(10,80),(10,95),(0,95))]))
cell.shapes(l2).insert(pya.Polygon([pya.Point(50, 70), pya.Point(90, 70), pya.Point(60, 95)]))
cell.shapes(l2).insert(pya.Path([pya.Point(0, 65), pya.Point(90, 65)], 4))
top.insert(pya.CellInstArray(cell.cell_index(), pya.Trans(), pya.Vector(100, 0), pya.Vector(0, 100), 200, 200))
for i in range(100000):
    x, y = (i * 7919) % 20000, (i * 104729) % 20000
    top.shapes(l3).insert(pya.Box(x, y, x + 30, y + 5))
side = 20000 // 4
boxes = [pya.Box(i * side - 37, j * side - 37, (i + 1) * side + 37, (j + 1) * side + 37)
         for j in range(4) for i in range(4)]
t0 = time.perf_counter()
clips = ly.multi_clip(top.cell_index(), boxes)
dt = time.perf_counter() - t0
print("klayout Layout.multi_clip, 16 regions: %.1f ms, %.3g regions/s, 1 thread" % (dt * 1e3, 16 / dt))
)");
}

}  // namespace

int main(int argc, char** argv) {
  RunPeer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
