// GDSII write throughput: gdsii::Write at 1, 2, 4 and all cores, next to
// klayout writing the same layout, for two inputs of ../shared/data read once
// into a Layout: the largest GDSII file, and the file with the most cells.
// The largest file is one design whose top cell holds nearly everything, so
// threads cannot share its work; the library with the most cells shows how
// cell encoding spreads over cores. MB/s counts the bytes of the written file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench/support/content_size.h"
#include "bench/support/klayout_load.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "model/layout.h"
#include "parser/common/gz_file.h"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::unique_ptr<zoru2::Layout> layout;
  std::string source;  // the file in ../shared/data
};
Input g_largest;
Input g_most_cells;
std::string g_output;  // where the writes go, removed at exit

zoru2::Layout* Read(const std::string& path) {
  zoru2::gdsii::GdsiiReadOption option;
  option.thread_count = std::max(1u, std::thread::hardware_concurrency());
  return zoru2::gdsii::Read(path, option);
}

void PickInputs(const std::string& data) {
  uint64_t best_size = 0;
  size_t best_cells = 0;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !(p.ends_with(".gds") || p.ends_with(".gds.gz"))) continue;
    const uint64_t size = zoru2::bench::ContentSize(p);
    if (size > best_size) {
      best_size = size;
      g_largest.source = p;
    }
    std::unique_ptr<zoru2::Layout> layout(Read(p));
    if (layout && layout->CellCount() > best_cells) {
      best_cells = layout->CellCount();
      g_most_cells.source = p;
      g_most_cells.layout = std::move(layout);
    }
  }
  g_largest.layout.reset(Read(g_largest.source));
}

// to_null: the bytes go to /dev/null, which leaves the encoding alone.
void BM_GdsWrite(benchmark::State& state, const Input* input, bool to_null) {
  zoru2::gdsii::GdsiiWriteOption option;
  option.thread_count = static_cast<uint32_t>(state.range(0));
  if (!zoru2::gdsii::Write(input->layout.get(), g_output, zoru2::gdsii::GdsiiWriteOption{})) {
    state.SkipWithError("write failed");
    return;
  }
  const uint64_t size = fs::file_size(g_output);
  const std::string path = to_null ? "/dev/null" : g_output;
  for (auto _ : state) {
    if (!zoru2::gdsii::Write(input->layout.get(), path, option)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["threads"] = static_cast<double>(option.thread_count);
  state.counters["cells"] = static_cast<double>(input->layout->CellCount());
}

// klayout writing the same file as GDSII (its writer has one thread): the file
// is loaded first, the time is the write alone, measured inside klayout.
void BM_KlayoutWrite(benchmark::State& state, const Input* input) {
  if (!zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout not installed");
    return;
  }
  const std::string script = g_output + ".klayout.py";
  const std::string out = g_output + ".klayout.gds";
  std::ofstream(script) << "import pya, time\n"
                           "ly = pya.Layout()\n"
                           "ly.read(src)\n"
                           "t = time.time()\n"
                           "ly.write(dst)\n"
                           "print('%.6f' % (time.time() - t))\n";
  for (auto _ : state) {
    const std::string command = "klayout -b -r '" + script + "' -rd src='" + input->source +
                                "' -rd dst='" + out + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (pipe != nullptr) {
      if (fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
      pclose(pipe);
    }
    if (seconds < 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  const uint64_t size = fs::exists(out) ? fs::file_size(out) : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["threads"] = 1;
  std::remove(script.c_str());
  std::remove(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::is_directory(data)) {
    std::cout << "gds_write_bench: ../shared/data not found, nothing to measure\n";
    return 0;
  }
  PickInputs(data);
  if (!g_largest.layout || !g_most_cells.layout) {
    std::cout << "gds_write_bench: cannot read the inputs\n";
    return 1;
  }
  g_output = (fs::temp_directory_path() / ("gds_write_bench_" + std::to_string(getpid()) + ".gds"))
                 .string();
  std::cout << "largest: " << g_largest.source << " (" << g_largest.layout->CellCount()
            << " cells)\nmost cells: " << g_most_cells.source << " ("
            << g_most_cells.layout->CellCount() << " cells)\n";
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::pair<const char*, const Input*> inputs[] = {{"Largest", &g_largest},
                                                         {"MostCells", &g_most_cells}};
  for (const auto& [name, input] : inputs) {
    for (bool to_null : {false, true}) {
      const std::string title = std::string("GdsWrite") + name + (to_null ? "ToDevNull" : "");
      auto* bench = benchmark::RegisterBenchmark(title.c_str(), BM_GdsWrite, input, to_null)
                        ->ArgName("threads")
                        ->UseRealTime()
                        ->Unit(benchmark::kMillisecond);
      for (unsigned t : {1u, 2u, 4u}) {
        if (t < cores) bench->Arg(t);
      }
      bench->Arg(cores);
    }
    benchmark::RegisterBenchmark((std::string("KlayoutWrite") + name).c_str(), BM_KlayoutWrite,
                                 input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(g_output.c_str());
  return 0;
}
