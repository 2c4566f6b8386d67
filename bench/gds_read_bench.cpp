// gdsii::Read throughput: a GDSII file of ../shared/data read into a Layout
// (records, shapes, instances, the join of the ranges and the hierarchy
// update) at 1, 2, 4 and 8 threads, next to klayout loading the same file.
// Two inputs: the largest plain file, and the file with the most content
// (read from its gzip form too, which adds the decompression).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/support/klayout_load.h"
#include "core/option.h"
#include "io/gdsii/gdsii.h"
#include "model/layout.h"
#include "parser/common/gz_file.h"

namespace {

namespace fs = std::filesystem;

// The size a gzip member stores in its last four bytes (modulo 2^32): enough
// to rank the files without decompressing them.
uint64_t StoredGzipSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(-4, std::ios::end);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
}

struct Input {
  std::string shown;  // the file in ../shared/data
  std::string path;   // what gdsii::Read reads (a decompressed copy for .gz)
  uint64_t bytes = 0;
};

Input g_plain;
Input g_largest;
Input g_largest_gz;
std::string g_temporary;

// The largest plain file and the file with the most GDSII content.
void FindInputs(const std::string& data) {
  uint64_t best = 0;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file()) continue;
    if (p.ends_with(".gds") && e.file_size() > g_plain.bytes) g_plain = {p, p, e.file_size()};
    const uint64_t content = p.ends_with(".gds.gz") ? StoredGzipSize(p)
                             : p.ends_with(".gds")  ? e.file_size()
                                                    : 0;
    if (content > best) {
      best = content;
      g_largest = {p, p, content};
    }
  }
  if (parser::common::IsGzFile(g_largest.shown) &&
      parser::common::DecompressGzFile(g_largest.shown, g_temporary)) {
    g_largest_gz = g_largest;
    g_largest.path = g_temporary;
    g_largest.bytes = fs::file_size(g_temporary);
    g_largest_gz.bytes = g_largest.bytes;
  }
}

void BM_GdsiiRead(benchmark::State& state, const Input* input) {
  zoru2::gdsii::GdsiiReadOption option;
  option.thread_count = static_cast<uint32_t>(state.range(0));
  size_t cells = 0;
  for (auto _ : state) {
    std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(input->path, option));
    if (layout == nullptr) {
      state.SkipWithError("read failed");
      return;
    }
    cells = layout->CellCount();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->bytes));
  state.counters["threads"] = static_cast<double>(option.thread_count);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["MB"] = static_cast<double>(input->bytes) / 1e6;
}

// klayout loading the same file on one thread, timed inside klayout without
// its start-up; wall_ms is the whole `klayout -b -r` run.
// klayout loading the same file on one thread, timed inside klayout without
// its start-up; wall_ms is the whole `klayout -b -r` run.
void BM_KlayoutLoad(benchmark::State& state, const Input* input) {
  if (!zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout not installed");
    return;
  }
  double wall = 0;
  for (auto _ : state) {
    const double load = zoru2::bench::KlayoutLoadSeconds(input->path, wall);
    if (load < 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    state.SetIterationTime(load);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->bytes));
  state.counters["threads"] = 1;
  state.counters["wall_ms"] = wall;
  state.counters["MB"] = static_cast<double>(input->bytes) / 1e6;
}

void Register(const std::string& name, const Input* input) {
  benchmark::RegisterBenchmark(("GdsiiRead/" + name).c_str(), BM_GdsiiRead, input)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->Arg(4)
      ->Arg(8)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("KlayoutLoad/" + name).c_str(), BM_KlayoutLoad, input)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::is_directory(data)) {
    std::cout << "gds_read_bench: ../shared/data not found, nothing to measure\n";
    return 0;
  }
  // Only errors: the start and success lines would break up the table.
  zoru2::SetOption(zoru2::kLogLevel, 3);
  FindInputs(data);
  std::cout << "plain: " << g_plain.shown << " (" << g_plain.bytes / 1e6 << " MB)\n";
  std::cout << "most content: " << g_largest.shown << " (" << g_largest.bytes / 1e6
            << " MB of GDSII)\n";
  Register("plain", &g_plain);
  if (g_largest.shown != g_plain.shown) Register("largest", &g_largest);
  if (!g_largest_gz.shown.empty()) {
    benchmark::RegisterBenchmark("GdsiiRead/largest_gz", BM_GdsiiRead, &g_largest_gz)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(8)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_temporary.empty()) std::remove(g_temporary.c_str());
  return 0;
}
