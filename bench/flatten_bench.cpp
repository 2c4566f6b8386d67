// Flattening throughput: shapes written per second when the top cell of a
// three-level hierarchy (arrays of arrays, one level rotated and mirrored)
// is flattened, on the calling thread and on the pool with all cores.
//
// Peer: when klayout is installed, the same hierarchy is built and flattened
// with Cell.flatten in klayout's Python API, timed inside the script (one
// thread), and its rate is printed before the benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "model/layout.h"
#include "model/placement_builder.h"

namespace {

using zoru2::Box;
using zoru2::Cell;
using zoru2::Layer;
using zoru2::Layout;
using zoru2::PlacementBuilder;
using zoru2::Point;

// TOP: a 20 x 20 array of MID, every other row rotated and mirrored;
// MID: a 25 x 25 array of LEAF; LEAF: 3 boxes and a polygon on two layers.
// 10^6 shapes after flattening.
constexpr int kTop = 20;
constexpr int kMid = 25;
constexpr int kLeafShapes = 4;

std::unique_ptr<Layout> BuildHierarchy(unsigned threads) {
  auto layout = std::make_unique<Layout>();
  layout->SetGeometryOperationOption(threads, 500000);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* mid = layout->GetOrCreateCell("MID", true);
  Cell* leaf = layout->GetOrCreateCell("LEAF", true);
  const Layer l1{1, 0}, l2{2, 0};
  auto& boxes = leaf->GetShapesForWrite(l1).Mutable<Box<int>>();
  boxes.emplace_back(0, 0, 40, 10);
  boxes.emplace_back(0, 20, 40, 30);
  leaf->GetShapesForWrite(l2).Mutable<Box<int>>().emplace_back(5, 0, 15, 30);
  const Point<int> tri[] = {{20, 0}, {35, 0}, {20, 15}};
  leaf->GetShapesForWrite(l2).Mutable<zoru2::Polygon<int>>().emplace_back(tri, 3);

  zoru2::ArrayInfo mid_array{kMid, kMid, {0, 50}, {50, 0}};
  PlacementBuilder in_mid(zoru2::SimpleTransformation{0, 0});
  in_mid.SetRepetition(mid_array);
  mid->InsertInstance(zoru2::Instance(leaf, in_mid.GetPlacement()));

  const int pitch = kMid * 50 + 100;
  for (int row = 0; row < kTop; ++row) {
    zoru2::ArrayInfo row_array{1, kTop, {0, 0}, {pitch, 0}};
    PlacementBuilder place;
    if (row % 2 == 0) {
      place.SetSimpleTransformation(zoru2::SimpleTransformation{0, row * pitch});
    } else {
      zoru2::Transformation t;
      t.dx = pitch;
      t.dy = row * pitch;
      t.magnification = -1.0;
      t.rotation = 1;
      place.SetTransformation(t);
    }
    place.SetRepetition(row_array);
    top->InsertInstance(zoru2::Instance(mid, place.GetPlacement()));
  }
  layout->SetTopCell("TOP");
  return layout;
}

void BM_FlattenTopCell(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Layout> layout = BuildHierarchy(threads);
    state.ResumeTiming();
    if (layout->FlattenTopCell() != zoru2::kSuccess) state.SkipWithError("flatten failed");
    state.PauseTiming();
    layout.reset();
    state.ResumeTiming();
  }
  state.counters["threads"] = threads;
  state.counters["shapes/s"] =
      benchmark::Counter(static_cast<double>(kTop) * kTop * kMid * kMid * kLeafShapes *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  b->Arg(1);
  if (all > 4) b->Arg(4);
  b->Arg(all)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_FlattenTopCell)->Apply(ThreadCounts);

void RunPeer() {
  const std::string script = R"(
import pya, time
ly = pya.Layout()
top, mid, leaf = ly.create_cell("TOP"), ly.create_cell("MID"), ly.create_cell("LEAF")
l1, l2 = ly.layer(1, 0), ly.layer(2, 0)
leaf.shapes(l1).insert(pya.Box(0, 0, 40, 10)); leaf.shapes(l1).insert(pya.Box(0, 20, 40, 30))
leaf.shapes(l2).insert(pya.Box(5, 0, 15, 30))
leaf.shapes(l2).insert(pya.Polygon([pya.Point(20, 0), pya.Point(35, 0), pya.Point(20, 15)]))
mid.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(), pya.Vector(50, 0), pya.Vector(0, 50), 25, 25))
pitch = 25 * 50 + 100
for row in range(20):
    t = pya.Trans(0, row * pitch) if row % 2 == 0 else pya.Trans(pya.Trans.M45, pitch, row * pitch)
    top.insert(pya.CellInstArray(mid.cell_index(), t, pya.Vector(pitch, 0), pya.Vector(0, 0), 20, 1))
t0 = time.perf_counter()
top.flatten(False)
dt = time.perf_counter() - t0
n = top.shapes(l1).size() + top.shapes(l2).size()
print("klayout Cell.flatten: %d shapes in %.1f ms, %.3g shapes/s, 1 thread" % (n, dt * 1e3, n / dt))
)";
  zoru2::bench::RunKlayoutPeer(script);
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
