// OASIS write throughput: the largest OASIS design of ../shared/data is read
// once, then written by oasis::Write into memory and into a file, with
// compressed blocks on and off, at 1 thread and at all cores; next to
// klayout writing the same design as strict OASIS with CBLOCKs (its own write
// time, measured inside klayout). Figures: MB/s of output, output size and
// its ratio to the input size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "parser/common/gz_file.h"

namespace {

namespace fs = std::filesystem;

std::string g_path;         // the design in ../shared/data
uint64_t g_input_size = 0;  // its content size (decompressed)
std::unique_ptr<zoru2::Layout> g_layout;

uint64_t ContentSize(const std::string& path) {
  if (!parser::common::IsGzFile(path)) return fs::file_size(path);
  FILE* pipe = popen(("gzip -dc '" + path + "' | wc -c").c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long n = 0;
  if (std::fscanf(pipe, "%llu", &n) != 1) n = 0;
  pclose(pipe);
  return n;
}

void LoadLargest() {
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::exists(data)) return;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !(p.ends_with(".oas") || p.ends_with(".oas.gz"))) continue;
    const uint64_t size = ContentSize(p);
    if (size > g_input_size) {
      g_input_size = size;
      g_path = p;
    }
  }
  if (g_path.empty()) return;
  zoru2::oasis::OasisReadOption option;
  option.thread_count = std::thread::hardware_concurrency();
  g_layout.reset(zoru2::oasis::Read(g_path, option));
}

unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

void Report(benchmark::State& state, uint64_t output, unsigned threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
  state.counters["threads"] = threads;
  state.counters["out_MB"] = static_cast<double>(output) / 1e6;
  state.counters["in_MB"] = static_cast<double>(g_input_size) / 1e6;
  state.counters["out/in"] = g_input_size ? static_cast<double>(output) / g_input_size : 0;
}

// range(0): 0 one thread, 1 all cores; range(1): CBLOCKs off/on.
zoru2::oasis::OasisWriteOption OptionFor(benchmark::State& state) {
  zoru2::oasis::OasisWriteOption o;
  o.thread_count = state.range(0) == 0 ? 1 : AllCores();
  o.use_cblock = state.range(1) != 0;
  return o;
}

void BM_OasisWriteMemory(benchmark::State& state) {
  if (!g_layout) {
    state.SkipWithError("no OASIS design in ../shared/data");
    return;
  }
  const auto option = OptionFor(state);
  uint64_t output = 0;
  for (auto _ : state) {
    std::stringstream out;
    if (!zoru2::oasis::Write(g_layout.get(), out, option)) {
      state.SkipWithError("write failed");
      return;
    }
    output = out.str().size();
  }
  Report(state, output, option.thread_count);
}

void BM_OasisWriteFile(benchmark::State& state) {
  if (!g_layout) {
    state.SkipWithError("no OASIS design in ../shared/data");
    return;
  }
  const auto option = OptionFor(state);
  const std::string path = "/tmp/zoru_oasis_write_bench.oas";
  for (auto _ : state) {
    if (!zoru2::oasis::Write(g_layout.get(), path, option)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  Report(state, fs::file_size(path), option.thread_count);
  fs::remove(path);
}

// klayout: Layout.write of the same design as strict OASIS with CBLOCKs.
void BM_KlayoutWrite(benchmark::State& state) {
  if (g_path.empty() || std::system("which klayout > /dev/null 2>&1") != 0) {
    state.SkipWithError("klayout or data missing");
    return;
  }
  const std::string script = "/tmp/zoru_oasis_write_bench_klayout.py";
  const std::string out = "/tmp/zoru_oasis_write_bench_klayout.oas";
  {
    std::ofstream s(script);
    s << "import pya, time\n"
         "ly = pya.Layout()\n"
         "ly.read(path)\n"
         "opt = pya.SaveLayoutOptions()\n"
         "opt.format = 'OASIS'\n"
         "opt.oasis_write_cblocks = True\n"
         "opt.oasis_strict_mode = True\n"
         "t = time.time()\n"
         "ly.write(out, opt)\n"
         "print('%.6f' % (time.time() - t))\n";
  }
  for (auto _ : state) {
    FILE* pipe = popen(
        ("klayout -b -r " + script + " -rd path='" + g_path + "' -rd out='" + out + "' 2>/dev/null")
            .c_str(),
        "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    if (pipe != nullptr) pclose(pipe);
    state.SetIterationTime(seconds);
  }
  Report(state, fs::exists(out) ? fs::file_size(out) : 0, 1);
  std::remove(script.c_str());
  std::remove(out.c_str());
}

BENCHMARK(BM_OasisWriteMemory)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"all_cores", "cblock"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OasisWriteFile)
    ->ArgsProduct({{0, 1}, {1}})
    ->ArgNames({"all_cores", "cblock"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlayoutWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LoadLargest();
  std::printf("OASIS design: %s (%.2f MB of content, %s), %u cores\n", g_path.c_str(),
              g_input_size / 1e6, g_layout ? "read" : "not read", AllCores());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_layout.reset();
  return 0;
}
