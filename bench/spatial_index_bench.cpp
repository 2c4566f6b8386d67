// Region queries through the spatial index against a linear scan, index
// building, and the layout update on one thread against all cores. Where
// klayout is installed, the same region queries run there as a peer
// (Shapes.each_touching over a flat layer of the same boxes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/cell_index.h"
#include "model/layout.h"
#include "model/layout_update.h"
#include "model/placement_builder.h"
#include "model/spatial_index.h"

namespace zoru2 {
namespace {

const Layer kL{1, 0};
constexpr int kWorld = 100000000;  // 100 mm at 1 nm

// "c<i>", built by appending (the operator+ form trips a GCC 12 -Wrestrict
// false positive).
std::string CellName(size_t i) {
  std::string name = "c";
  name += std::to_string(i);
  return name;
}

// One cell with n random boxes (up to 2 um) spread over the world.
std::unique_ptr<Layout> FlatLayout(size_t n, uint32_t seed) {
  auto layout = std::make_unique<Layout>();
  Cell* cell = layout->GetOrCreateCell("top", true);
  auto& boxes = cell->GetShapesForWrite(kL).Mutable<Box<int>>();
  boxes.reserve(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) {
    const int x = static_cast<int>(rng() % kWorld), y = static_cast<int>(rng() % kWorld);
    boxes.push_back(Box<int>(x, y, x + 1 + static_cast<int>(rng() % 2000),
                             y + 1 + static_cast<int>(rng() % 2000)));
  }
  layout->SetTopCell("top");
  return layout;
}

// Square regions of side `side` at random places.
std::vector<Box<int>> Regions(size_t count, int side, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Box<int>> out;
  for (size_t i = 0; i < count; ++i) {
    const int x = static_cast<int>(rng() % (kWorld - side)),
              y = static_cast<int>(rng() % (kWorld - side));
    out.push_back(Box<int>(x, y, x + side, y + side));
  }
  return out;
}

struct Flat {
  std::unique_ptr<Layout> layout;
  std::vector<Box<int>> regions;
};

Flat& SharedFlat() {
  static Flat flat = [] {
    Flat f;
    f.layout = FlatLayout(1000000, 1);
    f.layout->SetGeometryOperationOption(1, 500000);
    UpdateLayout(*f.layout, kUpdateBoundingBox | kUpdateSpatialIndex);
    f.regions = Regions(4096, 1000000, 2);  // 1 mm x 1 mm: 0.01 % of the area
    return f;
  }();
  return flat;
}

// Runs the shared regions one per iteration through a cell iterator and
// reports queries per second and boxes found per query.
void RunQueries(benchmark::State& state, const Cell& top, const char* label) {
  const std::vector<Box<int>>& regions = SharedFlat().regions;
  size_t q = 0, found = 0;
  for (auto _ : state) {
    CellElementIterator it(top, kL, kQueryShapes, regions[q++ % regions.size()], kQueryExact);
    for (it.Begin(); !it.IsEnd(); it.Next()) ++found;
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(q), benchmark::Counter::kIsRate);
  state.counters["boxes/query"] = static_cast<double>(found) / static_cast<double>(q);
  state.SetLabel(label);
}

// Region queries on 10^6 boxes with the automatic grid (23 x 23).
void BM_RegionQueryIndexed(benchmark::State& state) {
  RunQueries(state, *SharedFlat().layout->TopCell(), "1e6 boxes, automatic grid, 1 thread");
}
BENCHMARK(BM_RegionQueryIndexed)->Unit(benchmark::kMicrosecond);

// The same queries with an explicit 200 um grid, to show the grid-size
// trade-off.
void BM_RegionQueryGrid(benchmark::State& state) {
  static std::unique_ptr<Layout> layout = [] {
    auto l = FlatLayout(1000000, 1);
    SpatialIndexOption option;
    option.grid_size = 200000;
    CreateSpatialIndex(*l->TopCell(), option, {kL}, false);
    return l;
  }();
  RunQueries(state, *layout->TopCell(), "1e6 boxes, grid 200 um (500 x 500), 1 thread");
}
BENCHMARK(BM_RegionQueryGrid)->Unit(benchmark::kMicrosecond);

// Without an index: one box test per element.
void BM_RegionQueryScan(benchmark::State& state) {
  static std::unique_ptr<Layout> layout = FlatLayout(1000000, 1);
  layout->TopCell()->GetBoundingBox(kL);
  RunQueries(state, *layout->TopCell(), "1e6 boxes, linear scan, 1 thread");
}
BENCHMARK(BM_RegionQueryScan)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BuildIndex(benchmark::State& state) {
  static std::unique_ptr<Layout> layout = FlatLayout(1000000, 1);
  Cell& top = *layout->TopCell();
  for (auto _ : state) {
    top.SetDirty();
    CreateSpatialIndex(top, SpatialIndexOption(), {kL}, false);
  }
  state.counters["boxes/s"] = benchmark::Counter(1e6 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetLabel("1e6 boxes, automatic grid");
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// A layout of n cells in six levels (1, 10, 100, 1000, 10000 cells and the
// rest as leaves): every cell of a level is placed by one cell of the level
// above and by up to three more at random, each cell holds a few boxes on one
// of seven layers, and every 997th cell enough boxes for an index. Instances
// are appended unlinked and the parents rebuilt by the update, as the readers
// do.
std::unique_ptr<Layout> HierarchyLayout(size_t n, uint32_t threads) {
  auto layout = std::make_unique<Layout>();
  layout->SetGeometryOperationOption(threads, 500000);
  std::mt19937 rng(3);
  std::vector<std::vector<Cell*>> levels;
  size_t made = 0;
  for (size_t size = 1; made < n; size *= 10) {
    const size_t count = size >= 10000 ? n - made : std::min(size, n - made);
    levels.emplace_back();
    for (size_t i = 0; i < count; ++i, ++made) {
      Cell* c = layout->GetOrCreateCell(CellName(made), true);
      levels.back().push_back(c);
      Shapes& s = c->GetShapesForWrite(Layer{static_cast<uint32_t>(made % 7), 0});
      const size_t boxes = made % 997 == 0 ? 5000 : 4;
      for (size_t k = 0; k < boxes; ++k) {
        const int x = static_cast<int>(rng() % 100000), y = static_cast<int>(rng() % 100000);
        s.Mutable<Box<int>>().push_back(Box<int>(x, y, x + 100, y + 60));
      }
    }
  }
  auto place = [&](Cell* parent, Cell* child) {
    parent->AppendInstanceUnlinked(
        Instance(child, PlacementBuilder(SimpleTransformation{static_cast<int>(rng() % 1000000),
                                                              static_cast<int>(rng() % 1000000)})
                            .GetPlacement()));
  };
  for (size_t k = 0; k + 1 < levels.size(); ++k) {
    const auto& above = levels[k];
    const auto& below = levels[k + 1];
    for (size_t j = 0; j < below.size(); ++j) {
      place(above[j % above.size()], below[j]);
      for (size_t extra = rng() % 4; extra > 0; --extra)
        place(above[rng() % above.size()], below[j]);
    }
  }
  if (UpdateLayout(*layout, kUpdateParents) != kSuccess) std::abort();
  return layout;
}

void BM_UpdateBoxesAndIndexes(benchmark::State& state) {
  const auto threads = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Layout> layout = HierarchyLayout(100000, threads);
    state.ResumeTiming();
    if (UpdateLayout(*layout, kUpdateSpatialIndex) != kSuccess)
      state.SkipWithError("update failed");
    state.PauseTiming();
    layout.reset();
    state.ResumeTiming();
  }
  state.counters["cells/s"] = benchmark::Counter(1e5 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  state.SetLabel("Update(2), 1e5 cells");
}
BENCHMARK(BM_UpdateBoxesAndIndexes)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The peer: the same 4096 region queries on the same 10^6 boxes in klayout,
// timed inside its Python (layout building excluded).
void BM_KlayoutRegionQuery(benchmark::State& state) {
  if (std::system("command -v klayout > /dev/null 2>&1") != 0) {
    state.SkipWithError("klayout not installed");
    return;
  }
  std::string stem = "/tmp/zoru_spatial_bench_";
  stem += std::to_string(::getpid());
  const std::string script = stem + ".py", result = stem + ".txt";
  {
    std::ofstream py(script);
    py << "import pya, random, time\n"
          "rng = random.Random(1)\n"
          "W = "
       << kWorld
       << "\n"
          "ly = pya.Layout()\n"
          "top = ly.create_cell('top')\n"
          "li = ly.layer(1, 0)\n"
          "shapes = top.shapes(li)\n"
          "for i in range(1000000):\n"
          "  x = rng.randrange(W); y = rng.randrange(W)\n"
          "  shapes.insert(pya.Box(x, y, x + 1 + rng.randrange(2000), y + 1 + "
          "rng.randrange(2000)))\n"
          "regions = []\n"
          "for i in range(4096):\n"
          "  x = rng.randrange(W - 1000000); y = rng.randrange(W - 1000000)\n"
          "  regions.append(pya.Box(x, y, x + 1000000, y + 1000000))\n"
          "t = time.time(); n = 0\n"
          "for r in regions:\n"
          "  for s in shapes.each_touching(r):\n"
          "    n += 1\n"
          "dt = time.time() - t\n"
          "open('"
       << result << "', 'w').write('%f %d' % (dt, n))\n";
  }
  for (auto _ : state) {
    const std::string cmd = "klayout -b -r " + script + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    double seconds = 0;
    long found = 0;
    std::ifstream in(result);
    in >> seconds >> found;
    state.SetIterationTime(seconds);
    state.counters["queries/s"] = 4096.0 / seconds;
    state.counters["boxes/query"] = static_cast<double>(found) / 4096.0;
  }
  std::remove(script.c_str());
  std::remove(result.c_str());
  state.SetLabel("klayout each_touching, 1e6 boxes, 1 thread");
}
BENCHMARK(BM_KlayoutRegionQuery)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zoru2

BENCHMARK_MAIN();
