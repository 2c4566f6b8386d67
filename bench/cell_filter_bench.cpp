// The writers' cell filter with 16 regions, clipping on and off.
//
// Synthetic design: TOP holds a 200 x 200 array of CELL (20 boxes, 2
// polygons and a path each) and 100,000 boxes of its own; about 10^6
// shapes. The 16 regions are a 4 x 4 tiling, each tile a little larger than
// its share so that every region crosses cells and the array. Region clones
// are built and compressed (mode 2) on 1 thread and on all cores. Figures:
// milliseconds per selection and regions per second.
//
// RAM32x16 (the shared flat stress layout, 20.3 million shapes): oasis::Write
// of the same 4 x 4 tiling of its box to a file, clip on (boxes, polygons and
// paths cut at the borders) and off (crossing shapes copied whole), on 1 and
// 8 threads. Figures: milliseconds per write, MB written.
//
// Peer: when klayout is installed, Layout.multi_clip cuts the synthetic
// design into the same 16 clip cells (one thread), and for RAM32x16
// multi_clip plus an OASIS write of the 16 clips, timed inside the scripts.
// klayout always cuts; it has no "copy crossing shapes whole" mode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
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
  for (int64_t i = 0; i < kFlatBoxes; ++i) {
    const int x = static_cast<int>((i * 7919) % (kArray * kPitch));
    const int y = static_cast<int>((i * 104729) % (kArray * kPitch));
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
  const bool clip = state.range(1) != 0;
  const std::unique_ptr<Layout> layout = BuildDesign();
  const std::vector<Box<int>> regions = Regions();
  const CellFilter::LayerSet all_layers;
  size_t clones = 0;
  for (auto _ : state) {
    CellFilter::FilterResult result =
        CellFilter::GetCellsToWrite(*layout, all_layers, regions, clip, threads, 2);
    clones = result.clones.size();
    state.PauseTiming();
    result = CellFilter::FilterResult();
    state.ResumeTiming();
  }
  state.counters["threads"] = threads;
  state.counters["clip"] = clip;
  state.counters["clones"] = static_cast<double>(clones);
  state.counters["regions/s"] = benchmark::Counter(
      static_cast<double>(regions.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  b->ArgsProduct({{1, all}, {0, 1}})
      ->ArgNames({"threads", "clip"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
BENCHMARK(BM_CellFilter16Regions)->Apply(ThreadCounts);

// The flat stress layout, read once (null when it cannot be had).
Layout* StressLayout() {
  static std::unique_ptr<Layout> layout = [] {
    const std::string path = zoru2::bench::StressLayoutPath();
    zoru2::oasis::OasisReadOption option;
    option.thread_count = 8;
    return std::unique_ptr<Layout>(path.empty() ? nullptr : zoru2::oasis::Read(path, option));
  }();
  return layout.get();
}

// A 4 x 4 tiling of box, each tile 1 um (1000 units) larger on every side.
std::vector<Box<int>> Tiling(const Box<int>& box) {
  const int64_t w = (int64_t{box.high.x} - box.low.x) / 4,
                h = (int64_t{box.high.y} - box.low.y) / 4;
  std::vector<Box<int>> regions;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      regions.emplace_back(static_cast<int>(box.low.x + i * w - 1000),
                           static_cast<int>(box.low.y + j * h - 1000),
                           static_cast<int>(box.low.x + (i + 1) * w + 1000),
                           static_cast<int>(box.low.y + (j + 1) * h + 1000));
  return regions;
}

void BM_OasisWrite16RegionsRam32x16(benchmark::State& state) {
  Layout* layout = StressLayout();
  if (layout == nullptr || layout->TopCell() == nullptr) {
    state.SkipWithError("RAM32x16 not available");
    return;
  }
  zoru2::oasis::OasisWriteOption option;
  option.thread_count = static_cast<uint32_t>(state.range(0));
  option.filter_flag = state.range(1) != 0;
  option.regions = Tiling(layout->TopCell()->GetBoundingBox());
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("cell_filter_bench_" + std::to_string(getpid()) + ".oas"))
                               .string();
  for (auto _ : state) {
    if (!zoru2::oasis::Write(layout, path, option)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  std::filesystem::remove(path, ec);
  state.counters["threads"] = option.thread_count;
  state.counters["clip"] = option.filter_flag;
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_OasisWrite16RegionsRam32x16)
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->ArgNames({"threads", "clip"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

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
  const std::string stress = zoru2::bench::StressLayoutPath();
  if (stress.empty()) return;
  zoru2::bench::RunKlayoutPeer("stress = '" + stress + R"('
import pya, os, tempfile, time
ly = pya.Layout()
ly.read(stress)
top = ly.top_cell()
bb = top.bbox()
w, h = bb.width() // 4, bb.height() // 4
boxes = [pya.Box(bb.left + i * w - 1000, bb.bottom + j * h - 1000,
                 bb.left + (i + 1) * w + 1000, bb.bottom + (j + 1) * h + 1000)
         for j in range(4) for i in range(4)]
t0 = time.perf_counter()
clips = ly.multi_clip(top.cell_index(), boxes)
t1 = time.perf_counter()
regions = ly.create_cell("REGIONS")
for c in clips:
    regions.insert(pya.CellInstArray(c, pya.Trans()))
opt = pya.SaveLayoutOptions()
opt.format = "OASIS"
opt.oasis_write_cblocks = True
opt.oasis_strict_mode = True
opt.clear_cells()
opt.add_cell(regions.cell_index())
fd, out = tempfile.mkstemp(suffix=".oas")
os.close(fd)
ly.write(out, opt)
t2 = time.perf_counter()
size = os.path.getsize(out)
os.remove(out)
print("klayout RAM32x16 multi_clip 16 regions + OASIS write: clip %.0f ms, write %.0f ms, total %.0f ms, %.1f MB, 1 thread"
      % ((t1 - t0) * 1e3, (t2 - t1) * 1e3, (t2 - t0) * 1e3, size / 1e6))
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
