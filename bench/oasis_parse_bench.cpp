// OASIS record-reading throughput: the record reader with a Process that only
// counts, on the largest OASIS file of ../shared/data (by content), at 1
// thread, from a memory image and from the file; next to klayout loading the
// same file (its own read time, measured inside klayout, without start-up).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/klayout_load.h"
#include "parser/common/gz_file.h"
#include "parser/oasis/parser.h"

namespace {

namespace fs = std::filesystem;
using parser::oasis::Process;

class CountingProcess : public Process {
 public:
  bool RectangleProc(const parser::oasis::Rectangle&) override { return Count(); }
  bool PolygonProc(const parser::oasis::Polygon& p) override { return Count(p.points.size()); }
  bool PathProc(const parser::oasis::Path& p) override { return Count(p.points.size()); }
  bool TextProc(const parser::oasis::Text&) override { return Count(); }
  bool PlacementProc(const parser::oasis::Placement&) override { return Count(); }
  bool TrapezoidProc(const parser::oasis::Trapezoid&) override { return Count(); }
  bool CTrapezoidProc(const parser::oasis::CTrapezoid&) override { return Count(); }
  bool CircleProc(const parser::oasis::Circle&) override { return Count(); }
  int64_t records = 0;
  int64_t points = 0;

 private:
  bool Count(size_t n = 0) {
    ++records;
    points += static_cast<int64_t>(n);
    return true;
  }
};

std::string g_path;     // the file in ../shared/data
std::string g_content;  // its (decompressed) bytes

// The bytes of a file, decompressed when it is gzip (by the gzip program: the
// benchmark's own fixed command over the data folder's file names).
std::string Content(const std::string& path) {
  std::string out;
  if (!parser::common::IsGzFile(path)) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  FILE* pipe = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

void FindLargest() {
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  if (!fs::exists(data)) return;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file() || !(p.ends_with(".oas") || p.ends_with(".oas.gz"))) continue;
    std::string c = Content(p);
    if (c.size() > g_content.size()) {
      g_content.swap(c);
      g_path = p;
    }
  }
}

bool ParseOnce(bool from_file, CountingProcess& counter) {
  parser::oasis::Parser p;
  p.SetProcess(&counter);
  if (from_file) {
    p.SetFileName(g_path);
  } else {
    p.SetBuffer(g_content.data(), g_content.size());
  }
  return p.Read();
}

void Run(benchmark::State& state, bool from_file) {
  if (g_content.empty()) {
    state.SkipWithError("no OASIS file in ../shared/data");
    return;
  }
  CountingProcess counter;
  for (auto _ : state) {
    counter = CountingProcess();
    if (!ParseOnce(from_file, counter)) {
      state.SkipWithError("read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_content.size()));
  state.counters["threads"] = 1;
  state.counters["records"] = static_cast<double>(counter.records);
  state.counters["MB"] = static_cast<double>(g_content.size()) / 1e6;
}

void BM_OasisParseImage(benchmark::State& state) { Run(state, false); }
void BM_OasisParseFile(benchmark::State& state) { Run(state, true); }

// klayout's Layout.read of the same file, timed inside klayout.
void BM_KlayoutLoad(benchmark::State& state) {
  if (g_content.empty() || !zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout or data missing");
    return;
  }
  for (auto _ : state) {
    double wall_ms = 0;
    const double seconds = zoru2::bench::KlayoutLoadSeconds(g_path, wall_ms);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_content.size()));
  state.counters["threads"] = 1;
}

BENCHMARK(BM_OasisParseImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OasisParseFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KlayoutLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  FindLargest();
  std::printf("OASIS file: %s (%.2f MB of content)\n", g_path.c_str(), g_content.size() / 1e6);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
