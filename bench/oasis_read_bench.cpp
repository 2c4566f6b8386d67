// oasis::Read throughput (MB/s of file) into a Layout at 1, 4, 8 and 16
// reader threads, on the largest strict OASIS file of ../shared/data (one
// whose CELLNAME table gives every cell's offset, so the threaded read runs),
// next to klayout loading the same file (its read time, measured inside
// klayout without start-up).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/klayout_load.h"
#include "core/option.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"

namespace {

namespace fs = std::filesystem;

std::string g_path;
uint64_t g_size = 0;

void FindLargestStrict() {
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::exists(data)) return;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !p.ends_with(".oas")) continue;
    const uint64_t size = e.file_size();
    if (size <= g_size) continue;
    std::vector<std::pair<std::string, unsigned long>> cells;
    if (zoru2::oasis::GetCellNameCellOffset(p, cells) && !cells.empty()) {
      g_path = p;
      g_size = size;
    }
  }
}

void BM_OasisRead(benchmark::State& state) {
  if (g_path.empty()) {
    state.SkipWithError("no strict OASIS file in ../shared/data");
    return;
  }
  zoru2::oasis::OasisReadOption option;
  option.thread_count = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(g_path, option));
    if (layout == nullptr) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(layout->CellCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.counters["MB"] = static_cast<double>(g_size) / 1e6;
}

void BM_KlayoutLoad(benchmark::State& state) {
  if (g_path.empty() || !zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout or data missing");
    return;
  }
  for (auto _ : state) {
    double wall_ms = 0;
    const double seconds = zoru2::bench::KlayoutLoadSeconds(g_path, wall_ms);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
  state.counters["threads"] = 1;
  state.counters["MB"] = static_cast<double>(g_size) / 1e6;
}

BENCHMARK(BM_OasisRead)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlayoutLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The reads' information lines would drown the figures.
  zoru2::SetOption(zoru2::kLogLevel, 3);
  FindLargestStrict();
  std::printf("OASIS file: %s (%.2f MB)\n", g_path.c_str(), g_size / 1e6);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
