// LEF/DEF import: lef_def::Read of aes_bterms.def with Nangate45.lef, and of
// a 16-fold copy of the DEF (made here in the build tree), on one thread
// (the import's processor is not thread-safe): wall time, DEF MB/s and the
// peak RSS of the process; next to klayout loading the same files with the
// same LEF/DEF options, timed inside klayout.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/def_copy.h"
#include "bench/support/klayout_load.h"
#include "core/log.h"
#include "core/option.h"
#include "io/lef_def/lef_def.h"
#include "model/layout.h"

namespace {

namespace fs = std::filesystem;

// Paths are built from ZORU_SOURCE_DIR, which comes from the build.
const std::string kDataDir = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
const std::string kAes = kDataDir + "/openroad/src/psm/test/Nangate45_data/aes_bterms.def";
const std::string kLef = kDataDir + "/openroad/test/Nangate45/Nangate45.lef";
// Set in main to the 16-fold DEF. It is cleared when the copy cannot be made, and both x16
// benchmarks then skip.
std::string g_copy;

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB. It is the peak of the whole
// process so far, so a later benchmark never reports less than an earlier peak.
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// path points at storage that lives through RunSpecifiedBenchmarks. An empty path is the sign that
// the x16 copy failed.
void BM_LefDefImport(benchmark::State& state, const std::string* path) {
  if (path->empty() || !fs::exists(*path) || !fs::exists(kLef)) {
    state.SkipWithError("data missing");
    return;
  }
  for (auto _ : state) {
    // Read takes the LEF list and one DEF path and returns an owned layout. Null means the import
    // failed.
    std::unique_ptr<zoru2::Layout> layout(zoru2::lef_def::Read({kLef}, *path));
    if (!layout) {
      state.SkipWithError("import failed");
      return;
    }
    // Freeing the layout happens with timing paused, so only the import is measured.
    state.PauseTiming();
    layout.reset();
    state.ResumeTiming();
  }
  // Bytes are iterations times the DEF size, which gives the MB/s figure.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(*path)));
  state.counters["threads"] = 1;
  state.counters["peak_rss_MB"] = PeakRssMb();
}

// klayout's Layout.read with the comparison options of the import tests.
void BM_KlayoutLoad(benchmark::State& state, const std::string* path) {
  if (path->empty() || !fs::exists(*path) || !zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout or data missing");
    return;
  }
  // The process id in the name keeps concurrent runs from sharing one script in the current
  // directory.
  const std::string script = "./.klayout_lef_def_import_" + std::to_string(getpid()) + ".py";
  // The script uses lef and file, which are defined by -rd on the command line. It prints
  // klayout's own load seconds and peak RSS.
  std::ofstream(script) << "import pya, time, resource\n"
                           "opt = pya.LoadLayoutOptions()\n"
                           "c = opt.lefdef_config\n"
                           "c.lef_files = [lef]\n"
                           "c.read_lef_with_def = False\n"
                           "c.dbu = 0.0005\n"
                           "c.macro_resolution_mode = 1\n"
                           "c.via_cellname_prefix = ''\n"
                           "c.produce_lef_labels = False\n"
                           "c.produce_labels = False\n"
                           "c.routing_suffix = '.NET'\n"
                           "c.routing_datatype = 8\n"
                           "c.special_routing_suffix = '.SNET'\n"
                           "c.special_routing_datatype = 7\n"
                           "c.pins_suffix = '.PIN'\n"
                           "c.pins_datatype = 6\n"
                           "c.lef_pins_suffix = '.MACRO_PIN'\n"
                           "c.lef_pins_datatype = 1\n"
                           "c.obstructions_suffix = '.OBS'\n"
                           "c.obstructions_datatype = 2\n"
                           "c.via_geometry_suffix = '.VIA'\n"
                           "c.via_geometry_datatype = 3\n"
                           "c.blockages_suffix = '.BLOCKAGE'\n"
                           "c.blockages_datatype = 5\n"
                           "c.fills_suffix = '.FILL'\n"
                           "c.fills_datatype = 4\n"
                           "c.cell_outline_layer = 'TOP_VIEW'\n"
                           "c.placement_blockage_layer = 'PLACEMENT_BLOCKAGE'\n"
                           "c.region_layer = 'REGIONS'\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file, opt)\n"
                           "print('%.6f %.1f' % (time.time() - t, "
                           "resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))\n";
  // The RSS is kept across iterations, so the counter shows the last klayout run.
  double rss = 0;
  for (auto _ : state) {
    // The value stays -1 unless some output line parses, and that marks failure below.
    double seconds = -1;
    const std::string command =
        "klayout -b -r " + script + " -rd file='" + *path + "' -rd lef='" + kLef + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
      char buffer[256];
      // klayout's warnings share the output: the figures are the line that
      // parses.
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        // output keeps only the last line read. It is printed if no line parsed.
        output = buffer;
        double s = 0, r = 0;
        if (std::sscanf(buffer, "%lf %lf", &s, &r) == 2) {
          seconds = s;
          rss = r;
        }
      }
      pclose(pipe);
    }
    if (seconds < 0) {
      std::fprintf(stderr, "klayout said: %s\n", output.c_str());
      state.SkipWithError("klayout failed");
      break;
    }
    // Together with UseManualTime at registration, klayout's internal seconds become the reported
    // time, so process start-up is excluded.
    state.SetIterationTime(seconds);
  }
  // The script is removed even when a run failed, because the failure path breaks out of the loop
  // rather than returning.
  std::remove(script.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(*path)));
  state.counters["threads"] = 1;
  state.counters["peak_rss_MB"] = rss;
}

}  // namespace

int main(int argc, char** argv) {
  // The import warns per missing item; the bench measures, it does not log.
  zoru2::SetOption(zoru2::kLogLevel, 3);
  // The copy sits next to the executable and is made only when it is absent.
  g_copy = (fs::path(argv[0]).parent_path() / "aes_bterms_x16.def").string();
  // If the copy cannot be made, clearing g_copy makes both x16 benchmarks skip with "data
  // missing".
  if (!fs::exists(g_copy) && !zoru2::bench::MakeDefCopy(kAes, g_copy, 16)) g_copy.clear();
  // static storage keeps &aes valid while the registered benchmarks run.
  static const std::string aes = kAes;
  std::printf("DEF files: %s, %s; LEF %s\n", aes.c_str(), g_copy.c_str(), kLef.c_str());
  benchmark::RegisterBenchmark("LefDefImport/aes_bterms", BM_LefDefImport, &aes)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The 16-fold file is imported only twice, to bound the run time.
  benchmark::RegisterBenchmark("LefDefImport/aes_bterms_x16", BM_LefDefImport, &g_copy)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseRealTime();
  benchmark::RegisterBenchmark("KlayoutLoad/aes_bterms", BM_KlayoutLoad, &aes)
      ->UseManualTime()
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  // klayout loads the large copy once.
  benchmark::RegisterBenchmark("KlayoutLoad/aes_bterms_x16", BM_KlayoutLoad, &g_copy)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  // Registration comes first, so command-line filters apply to these names.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
