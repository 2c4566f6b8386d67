// Raw GDSII record-reading throughput: the record reader with a Process that
// only counts, on the largest GDSII file of ../shared/data, at 1 thread and
// over byte ranges at 2, 4 and 8 threads; next to klayout loading the same
// file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/content_size.h"
#include "parser/common/gz_file.h"
#include "parser/gds/parser.h"

namespace {

namespace fs = std::filesystem;

// Counts elements so that the callbacks are not optimised away.
class CountingProcess : public parser::gds::Process {
 public:
  bool BoundaryProc(const parser::gds::Boundary& b) override { return Count(b.points.size()); }
  bool PathProc(const parser::gds::Path& p) override { return Count(p.points.size()); }
  bool SRefProc(const parser::gds::SRef&) override { return Count(1); }
  bool ARefProc(const parser::gds::ARef&) override { return Count(1); }
  bool TextProc(const parser::gds::Text&) override { return Count(1); }
  bool BoxProc(const parser::gds::Box&) override { return Count(1); }
  int64_t elements = 0;
  int64_t points = 0;

 private:
  bool Count(size_t n) {
    ++elements;
    points += static_cast<int64_t>(n);
    return true;
  }
};

// Quiet worker readers: the default log line per thread would disturb the table.
class QuietParser : public parser::gds::Parser {
 public:
  using Parser::Parser;
  void WriteLog(const parser::gds::LogLevel& level, const std::string& message) override {
    if (level == parser::gds::kLogError) Parser::WriteLog(level, message);
  }
};

std::string g_input;      // plain GDSII file to parse (decompressed when needed)
std::string g_shown;      // the file in ../shared/data
std::string g_temporary;  // our decompressed copy, removed at exit
uint64_t g_size = 0;

// The GDSII file of ../shared/data with the most content.
std::string LargestGds(const std::string& data) {
  std::string best;
  uint64_t best_size = 0;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !(p.ends_with(".gds") || p.ends_with(".gds.gz"))) continue;
    const uint64_t size = zoru2::bench::ContentSize(p);
    if (size > best_size) {
      best_size = size;
      best = p;
    }
  }
  return best;
}

void BM_GdsParse(benchmark::State& state) {
  const size_t threads = static_cast<size_t>(state.range(0));
  int64_t elements = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<CountingProcess>> processes;
    std::vector<std::unique_ptr<QuietParser>> readers;
    for (size_t i = 0; i < threads; ++i) {
      processes.push_back(std::make_unique<CountingProcess>());
      readers.push_back(std::make_unique<QuietParser>(processes.back().get()));
    }
    for (auto& r : readers) readers[0]->Readers().push_back(r.get());
    readers[0]->SetThreadCount(threads);
    readers[0]->SetPath(g_input);
    if (!readers[0]->Read()) {
      state.SkipWithError("read failed");
      return;
    }
    elements = 0;
    for (auto& p : processes) elements += p->elements;
    const size_t starts = readers[0]->RangeStarts().size();
    state.counters["ranges"] = static_cast<double>(starts <= 1 ? 1 : starts - 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["threads"] = static_cast<double>(threads);
}

// Our in-process gzip decompression of the same file, when it is compressed.
void BM_GzDecompress(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    if (!parser::common::DecompressGzFile(g_shown, out)) {
      state.SkipWithError("decompression failed");
      return;
    }
    std::remove(out.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
}

// klayout loading the same plain file on one thread (it builds its layout
// as it reads). The time is the load measured inside klayout, without its
// start-up; wall_ms is the whole `klayout -b -r` run.
void BM_KlayoutLoad(benchmark::State& state) {
  if (system("command -v klayout >/dev/null 2>&1") != 0) {
    state.SkipWithError("klayout not installed");
    return;
  }
  const std::string script = "./.gds_parse_bench_klayout.py";
  std::ofstream(script) << "import pya, time\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file)\n"
                           "print('%.6f' % (time.time() - t))\n";
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe =
        popen(("klayout -b -r " + script + " -rd file='" + g_input + "' 2>/dev/null").c_str(), "r");
    double load = -1;
    if (pipe != nullptr) {
      if (fscanf(pipe, "%lf", &load) != 1) load = -1;
      pclose(pipe);
    }
    wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (load < 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    state.SetIterationTime(load);
  }
  std::remove(script.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
  state.counters["threads"] = 1;
  state.counters["wall_ms"] = wall;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::is_directory(data)) {
    std::cout << "gds_parse_bench: ../shared/data not found, nothing to measure\n";
    return 0;
  }
  g_shown = LargestGds(data);
  g_input = g_shown;
  if (parser::common::IsGzFile(g_shown)) {
    if (!parser::common::DecompressGzFile(g_shown, g_temporary)) return 1;
    g_input = g_temporary;
  }
  g_size = fs::file_size(g_input);
  std::cout << "file: " << g_shown << " (" << g_size / 1e6 << " MB of GDSII)\n";
  benchmark::RegisterBenchmark("GdsParse", BM_GdsParse)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->Arg(4)
      ->Arg(8)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KlayoutLoad", BM_KlayoutLoad)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  if (!g_temporary.empty()) {
    benchmark::RegisterBenchmark("GzDecompress", BM_GzDecompress)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_temporary.empty()) std::remove(g_temporary.c_str());
  return 0;
}
