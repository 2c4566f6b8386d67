// OASIS write throughput: two designs of ../shared/data (the largest, and a
// macro of many cells) are read once, then written by oasis::Write into
// memory and into a file, with compressed blocks on and off, at 1 thread and
// at all cores; next to klayout writing the same design as strict OASIS with
// CBLOCKs (its own write time, measured inside klayout). Figures: MB/s of
// output (wall time), output size and its ratio to the input size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/content_size.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "parser/common/gz_file.h"

namespace {

namespace fs = std::filesystem;

// One design read once and written by every run.
struct Design {
  std::string path;         // in ../shared/data
  uint64_t input_size = 0;  // its content size (decompressed)
  std::unique_ptr<zoru2::Layout> layout;
};

unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

std::unique_ptr<Design> Load(const std::string& path) {
  auto d = std::make_unique<Design>();
  d->path = path;
  d->input_size = zoru2::bench::ContentSize(path);
  zoru2::oasis::OasisReadOption option;
  option.thread_count = AllCores();
  d->layout.reset(zoru2::oasis::Read(path, option));
  if (d->layout == nullptr) return nullptr;
  return d;
}

// The largest OASIS design of ../shared/data (one cell holds most of it) and
// a design of many cells (RAM32 macro), where cells spread over threads.
std::vector<std::unique_ptr<Design>> LoadDesigns() {
  std::vector<std::unique_ptr<Design>> out;
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::exists(data)) return out;
  std::string largest;
  uint64_t largest_size = 0;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !(p.ends_with(".oas") || p.ends_with(".oas.gz"))) continue;
    const uint64_t size = zoru2::bench::ContentSize(p);
    if (size > largest_size) largest_size = size, largest = p;
  }
  for (const std::string& p : {largest, data + "/converted/RAM32_1RW1R_plain.oas"}) {
    if (p.empty() || !fs::exists(p)) continue;
    if (auto d = Load(p)) out.push_back(std::move(d));
  }
  return out;
}

void Report(benchmark::State& state, const Design& d, uint64_t output, unsigned threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output));
  state.counters["threads"] = threads;
  state.counters["out_MB"] = static_cast<double>(output) / 1e6;
  state.counters["in_MB"] = static_cast<double>(d.input_size) / 1e6;
  state.counters["out/in"] = d.input_size ? static_cast<double>(output) / d.input_size : 0;
}

zoru2::oasis::OasisWriteOption OptionFor(unsigned threads, bool cblock) {
  zoru2::oasis::OasisWriteOption o;
  o.thread_count = threads;
  o.use_cblock = cblock;
  return o;
}

void WriteMemory(benchmark::State& state, const Design* d, unsigned threads, bool cblock) {
  const auto option = OptionFor(threads, cblock);
  uint64_t output = 0;
  for (auto _ : state) {
    std::stringstream out;
    if (!zoru2::oasis::Write(d->layout.get(), out, option)) {
      state.SkipWithError("write failed");
      return;
    }
    output = out.str().size();
  }
  Report(state, *d, output, threads);
}

void WriteFile(benchmark::State& state, const Design* d, unsigned threads, bool cblock) {
  const auto option = OptionFor(threads, cblock);
  const std::string path = "/tmp/zoru_oasis_write_bench.oas";
  for (auto _ : state) {
    if (!zoru2::oasis::Write(d->layout.get(), path, option)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  Report(state, *d, fs::file_size(path), threads);
  fs::remove(path);
}

// klayout: Layout.write of the same design as strict OASIS with CBLOCKs.
void KlayoutWrite(benchmark::State& state, const Design* d) {
  if (std::system("which klayout > /dev/null 2>&1") != 0) {
    state.SkipWithError("klayout missing");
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
    FILE* pipe = popen(("klayout -b -r " + script + " -rd path='" + d->path + "' -rd out='" + out +
                        "' 2>/dev/null")
                           .c_str(),
                       "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    if (pipe != nullptr) pclose(pipe);
    state.SetIterationTime(seconds);
  }
  Report(state, *d, fs::exists(out) ? fs::file_size(out) : 0, 1);
  std::remove(script.c_str());
  std::remove(out.c_str());
}

void Register(const Design* d) {
  const std::string name = fs::path(d->path).filename().string();
  for (unsigned threads : {1u, AllCores()}) {
    for (bool cblock : {false, true}) {
      benchmark::RegisterBenchmark(("OasisWriteMemory/" + name + "/threads:" +
                                    std::to_string(threads) + "/cblock:" + (cblock ? "1" : "0"))
                                       .c_str(),
                                   WriteMemory, d, threads, cblock)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        ("OasisWriteFile/" + name + "/threads:" + std::to_string(threads) + "/cblock:1").c_str(),
        WriteFile, d, threads, true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(("KlayoutWrite/" + name).c_str(), KlayoutWrite, d)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<Design>> designs = LoadDesigns();
  for (const auto& d : designs) {
    std::printf("OASIS design: %s (%.2f MB of content), %u cores\n", d->path.c_str(),
                d->input_size / 1e6, AllCores());
    Register(d.get());
  }
  if (designs.empty()) std::printf("no OASIS design in ../shared/data\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
