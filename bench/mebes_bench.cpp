// MEBES write and read throughput on the striped metal-1 layer of the shared
// RAM32x16 stress layout: klayout flattens layer 68/20, cuts it into
// segments of 32768 and stripes of 1024 database units and splits each
// window into horizontal trapezoids (cached as a GDSII of stripe cells under
// <build>/mebes_bench/). mebes::Write writes those stripes, mebes::Read reads
// the file back (one stripe per cell). Beside them: our GDSII and OASIS
// writers and readers on the same striped layout, and klayout loading and
// saving it as GDSII and OASIS (timed inside klayout, one thread). Figures:
// MB/s of the file written or read, figures (trapezoids and boxes) per
// second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/stress_layout.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/mebes/mebes.h"
#include "io/mebes/mebes_write.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace {

namespace fs = std::filesystem;

// The layer that the stripe shapes are looked up on in the fixture, and the layer mebes::Read
// writes into.
const zoru2::Layer kLayer{1, 0};

// The pointers in segments[segment - 1][stripe - 1] refer to shapes owned by layout, so they are
// valid only while layout lives. figures is the total shape count on kLayer.
struct Striped {
  std::string fixture;  // the striped GDSII
  std::unique_ptr<zoru2::Layout> layout;
  std::vector<std::vector<const zoru2::Shapes*>> segments;
  uint64_t figures = 0;
  uint32_t chip_width = 0, chip_height = 0;
};

// hardware_concurrency may return 0, so at least 1 is used.
unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Collects all of stdout in 4096-byte chunks. The result is empty if popen fails.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// The striped fixture of metal 1, made by klayout once and cached.
std::string StripedFixture(const std::string& build, const std::string& flat_oasis) {
  const std::string dir = build + "/mebes_bench";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string fixture = dir + "/RAM32x16_met1_mebes.gds";
  // Once the fixture exists, klayout is not run again.
  if (fs::exists(fixture)) return fixture;
  // klayout writes to a temporary name that is renamed only afterwards, so an interrupted build
  // never leaves a file that passes the existence check.
  const std::string temp = dir + "/RAM32x16_met1_mebes.tmp.gds";
  const std::string command = "klayout -b -r '" + std::string(ZORU_SOURCE_DIR) +
                              "/tests/io/mebes/mebes_stripe_fixture.py' -rd source='" + flat_oasis +
                              "' -rd layer=68/20 -rd stripe=1024 -rd fixture='" + temp +
                              "' -rd flat='" + dir + "/RAM32x16_met1_flat.gds' 2>&1";
  std::printf("building the striped fixture (once): %s\n", fixture.c_str());
  std::printf("%s", CommandOutput(command).c_str());
  // If klayout produced nothing, the rename fails, ec is set, the empty string comes back, and
  // Load returns null.
  fs::rename(temp, fixture, ec);
  return ec ? std::string() : fixture;
}

std::unique_ptr<Striped> Load() {
  const std::string build = zoru2::bench::BenchBuildDir();
  const std::string flat = zoru2::bench::StressLayoutPath();
  if (flat.empty() || !fs::exists(flat)) return nullptr;
  auto s = std::make_unique<Striped>();
  s->fixture = StripedFixture(build, flat);
  if (s->fixture.empty()) return nullptr;
  zoru2::gdsii::GdsiiReadOption option;
  option.thread_count = AllCores();
  s->layout.reset(zoru2::gdsii::Read(s->fixture, option));
  if (s->layout == nullptr) return nullptr;
  // Only cells named segment<N>_stripe<M> with N and M of at least 1 are used. For example,
  // "segment2_stripe5" fills segments[1][4]; other cells, such as the top, are skipped.
  for (zoru2::Cell* cell : s->layout->GetAllCells()) {
    unsigned segment = 0, stripe = 0;
    if (std::sscanf(cell->GetName().c_str(), "segment%u_stripe%u", &segment, &stripe) != 2 ||
        segment == 0 || stripe == 0) {
      continue;
    }
    // The vectors grow as names appear, so cells can come in any order. Missing stripes stay null.
    if (s->segments.size() < segment) s->segments.resize(segment);
    auto& stripes = s->segments[segment - 1];
    if (stripes.size() < stripe) stripes.resize(stripe, nullptr);
    auto it = cell->GetShapeMap().find(kLayer);
    // A stripe cell with no shapes on kLayer keeps its null entry.
    if (it == cell->GetShapeMap().end()) continue;
    stripes[stripe - 1] = &it->second;
    s->figures += it->second.Size(false);
  }
  // The chip size is the top cell's box, clamped to at least 1 so that an empty box still gives a
  // valid size.
  const zoru2::Box<int> box = s->layout->TopCell()->GetBoundingBox();
  s->chip_width = static_cast<uint32_t>(std::max<int64_t>(1, box.Width()));
  s->chip_height = static_cast<uint32_t>(std::max<int64_t>(1, box.Height()));
  return s;
}

// Bytes per iteration come from the file size. kIsIterationInvariantRate multiplies figures by the
// iterations and divides by the time, which gives figures per second.
void Report(benchmark::State& state, uint64_t bytes, uint64_t figures, unsigned threads) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["figures/s"] = benchmark::Counter(static_cast<double>(figures),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["threads"] = threads;
}

// These files are overwritten by each writer and read back by the matching reader.
const std::string kMebesPath = "/tmp/zoru_mebes_bench.mb";
const std::string kGdsPath = "/tmp/zoru_mebes_bench.gds";
const std::string kOasisPath = "/tmp/zoru_mebes_bench.oas";

zoru2::mebes::MebesWriteOption WriteOption(const Striped& s) {
  zoru2::mebes::MebesWriteOption o;
  o.unit = s.layout->GetDatabaseUnit();
  // 1024 matches stripe=1024, which StripedFixture passes to the script.
  o.stripe_height = 1024;
  o.chip_width = s.chip_width;
  o.chip_height = s.chip_height;
  o.pattern_name = "ram32x16";
  o.description = "RAM32x16 metal 1";
  return o;
}

// Times one write or read of the file at path per iteration.
template <typename Step>
void Run(benchmark::State& state, const Striped* s, const std::string& path, unsigned threads,
         Step step) {
  for (auto _ : state) {
    if (!step()) {
      state.SkipWithError("write or read failed");
      return;
    }
  }
  Report(state, fs::file_size(path), s->figures, threads);
}

template <typename Read>
bool ReadsLayout(Read read) {
  std::unique_ptr<zoru2::Layout> layout(read());
  return layout != nullptr;
}

// klayout on the same striped layout: load the GDSII, save it as GDSII and
// as OASIS (CBLOCKs), load that OASIS; each timed inside klayout.
void KlayoutPeer(const Striped& s) {
  if (std::system("which klayout > /dev/null 2>&1") != 0) {
    std::printf("klayout not found: no peer figures\n");
    return;
  }
  const std::string script = "/tmp/zoru_mebes_bench_klayout.py";
  {
    std::ofstream out(script);
    out << "import pya, time, os\n"
           "def timed(f):\n"
           "    t = time.time(); f(); return time.time() - t\n"
           "ly = pya.Layout()\n"
           "a = timed(lambda: ly.read(src))\n"
           "gds = '/tmp/zoru_mebes_bench_klayout.gds'\n"
           "oas = '/tmp/zoru_mebes_bench_klayout.oas'\n"
           "b = timed(lambda: ly.write(gds))\n"
           "opt = pya.SaveLayoutOptions()\n"
           "opt.format = 'OASIS'\n"
           "opt.oasis_write_cblocks = True\n"
           "opt.oasis_strict_mode = True\n"
           "c = timed(lambda: ly.write(oas, opt))\n"
           "ly2 = pya.Layout()\n"
           "d = timed(lambda: ly2.read(oas))\n"
           "print('%f %f %f %f %d %d' % (a, b, c, d, os.path.getsize(gds), os.path.getsize(oas)))\n"
           "os.remove(gds); os.remove(oas)\n";
  }
  double load_gds = 0, save_gds = 0, save_oas = 0, load_oas = 0;
  unsigned long long gds_size = 0, oas_size = 0;
  // src is passed with -rd and names the fixture GDSII.
  const std::string out =
      CommandOutput("klayout -b -r " + script + " -rd src='" + s.fixture + "' 2>/dev/null");
  std::remove(script.c_str());
  // All six values must parse: four times in seconds and the two file sizes.
  if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %llu %llu", &load_gds, &save_gds, &save_oas,
                  &load_oas, &gds_size, &oas_size) != 6) {
    std::printf("klayout peer failed: %s\n", out.c_str());
    return;
  }
  // MB/s uses klayout's own output sizes. Figures per second uses our figure count; for example,
  // 10 M figures in 2 s gives 5 M figures/s.
  auto line = [&](const char* what, double seconds, unsigned long long bytes) {
    std::printf("klayout %-12s %9.1f ms  %8.1f MB/s  %7.2f M figures/s  (1 thread)\n", what,
                seconds * 1e3, bytes / 1e6 / seconds, s.figures / 1e6 / seconds);
  };
  line("GDSII load", load_gds, gds_size);
  line("GDSII save", save_gds, gds_size);
  line("OASIS save", save_oas, oas_size);
  line("OASIS load", load_oas, oas_size);
}

void Register(const Striped* s) {
  // Each benchmark captures copies of s, path, threads and step, and runs for at least 2 s of real
  // time.
  auto add = [s](const std::string& name, const std::string& path, unsigned threads,
                 std::function<bool()> step) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [s, path, threads, step](benchmark::State& state) { Run(state, s, path, threads, step); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  };
  // Order matters: each read benchmark reads what its writer left.
  const auto mebes_write = WriteOption(*s);
  // The write option is captured by copy.
  add("MebesWrite", kMebesPath, 1,
      [=] { return zoru2::mebes::Write(s->segments, kMebesPath, mebes_write); });
  // The read shapes go onto kLayer.
  zoru2::mebes::MebesReadOption mebes_read;
  mebes_read.layer = kLayer;
  add("MebesRead", kMebesPath, 1,
      [=] { return ReadsLayout([&] { return zoru2::mebes::Read(kMebesPath, mebes_read); }); });
  // Each format runs on one thread and on all cores, with the count in the name.
  for (unsigned threads : {1u, AllCores()}) {
    const std::string t = "/threads:" + std::to_string(threads);
    zoru2::gdsii::GdsiiWriteOption gds_write;
    gds_write.thread_count = threads;
    zoru2::gdsii::GdsiiReadOption gds_read;
    gds_read.thread_count = threads;
    zoru2::oasis::OasisWriteOption oas_write;
    oas_write.thread_count = threads;
    zoru2::oasis::OasisReadOption oas_read;
    oas_read.thread_count = threads;
    add("GdsiiWrite" + t, kGdsPath, threads,
        [=] { return zoru2::gdsii::Write(s->layout.get(), kGdsPath, gds_write); });
    add("GdsiiRead" + t, kGdsPath, threads,
        [=] { return ReadsLayout([&] { return zoru2::gdsii::Read(kGdsPath, gds_read); }); });
    add("OasisWrite" + t, kOasisPath, threads,
        [=] { return zoru2::oasis::Write(s->layout.get(), kOasisPath, oas_write); });
    add("OasisRead" + t, kOasisPath, threads,
        [=] { return ReadsLayout([&] { return zoru2::oasis::Read(kOasisPath, oas_read); }); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without a fixture, nothing is registered and the program exits 0.
  std::unique_ptr<Striped> striped = Load();
  if (striped == nullptr) {
    std::printf("no striped RAM32x16 fixture (needs ../shared/data, python3 and klayout)\n");
    return 0;
  }
  std::printf("striped RAM32x16 metal 1: %s, %zu segments, %llu figures, %u cores\n",
              striped->fixture.c_str(), striped->segments.size(),
              static_cast<unsigned long long>(striped->figures), AllCores());
  // Registration before Initialize lets command-line filters select these names.
  Register(striped.get());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // klayout runs only after all our benchmarks, so it never overlaps with them.
  KlayoutPeer(*striped);
  // The output files left by the last writers are removed.
  for (const std::string& p : {kMebesPath, kGdsPath, kOasisPath}) std::remove(p.c_str());
  return 0;
}
