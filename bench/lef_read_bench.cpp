// LEF reading throughput: our reader with callbacks that walk every geometry
// item, on the largest LEF of ../shared/data (sky130_fd_sc_hs_merged.lef),
// from memory and through the global API from the file; next to klayout
// loading the same LEF alone (which also builds its layout).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/support/klayout_load.h"
#include "compat/lef/lef_api.h"
#include "compat/lef/lef_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace zoru2::lef;

// g_path is the LEF path. g_text is the whole file, read once in main; it is the input of the
// memory benchmark and the byte count for all three.
std::string g_path;
std::string g_text;

// Passed to the parser as user data. objects counts callbacks fired; items counts geometry items
// and via layers.
struct Counts {
  int64_t objects = 0;
  int64_t items = 0;
};

// A rectangle item counts only if its xl is not 1e300; every other item type counts as one.
int CountGeometries(const lefiGeometries* g, Counts* c) {
  for (int i = 0; i < g->numItems(); ++i) {
    if (g->itemType(i) == lefiGeomRectE)
      c->items += g->getRect(i)->xl != 1e300;
    else
      c->items += 1;
  }
  return 0;
}

// None of the lambdas captures anything. Each casts the user data back to Counts, counts, and
// returns 0 through the comma expression.
void InstallCounting(LefCallbacks& cb) {
  cb.units = [](lefrCallbackType_e, lefiUnits*, lefiUserData d) {
    return ++static_cast<Counts*>(d)->objects, 0;
  };
  cb.layer = [](lefrCallbackType_e, lefiLayer*, lefiUserData d) {
    return ++static_cast<Counts*>(d)->objects, 0;
  };
  // A via adds its layer count to items as well as one object.
  cb.via = [](lefrCallbackType_e, lefiVia* v, lefiUserData d) {
    static_cast<Counts*>(d)->items += v->numLayers();
    return ++static_cast<Counts*>(d)->objects, 0;
  };
  cb.macro_begin = [](lefrCallbackType_e, const char*, lefiUserData d) {
    return ++static_cast<Counts*>(d)->objects, 0;
  };
  // A pin adds the geometry of every port.
  cb.pin = [](lefrCallbackType_e, lefiPin* p, lefiUserData d) {
    auto* c = static_cast<Counts*>(d);
    for (int i = 0; i < p->numPorts(); ++i) CountGeometries(p->port(i), c);
    return ++c->objects, 0;
  };
  cb.obstruction = [](lefrCallbackType_e, lefiObstruction* o, lefiUserData d) {
    auto* c = static_cast<Counts*>(d);
    CountGeometries(o->geometries(), c);
    return ++c->objects, 0;
  };
  cb.macro = [](lefrCallbackType_e, lefiMacro*, lefiUserData d) {
    return ++static_cast<Counts*>(d)->objects, 0;
  };
}

void BM_LefReadMemory(benchmark::State& state) {
  // One reader is reused. Counts are reset each pass, so the counters come from the last read.
  LefReader reader;
  InstallCounting(reader.callbacks());
  Counts counts;
  for (auto _ : state) {
    counts = Counts();
    // The reader parses from the string in memory; g_path only serves as the name. A non-zero
    // return is a failure.
    if (reader.Read(g_text, g_path, &counts) != 0) {
      state.SkipWithError("read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_text.size()));
  state.counters["objects"] = static_cast<double>(counts.objects);
  state.counters["items"] = static_cast<double>(counts.items);
  state.counters["threads"] = 1;
}

// The importer's road: init, callbacks, open, lefrRead, close, clear.
void BM_LefReadApiFile(benchmark::State& state) {
  Counts counts;
  for (auto _ : state) {
    counts = Counts();
    // Each pass goes through the global parser: init, register the callbacks, read, clear. scratch
    // exists only to lend the counting callbacks set up by InstallCounting.
    lefrInit();
    LefReader scratch;
    InstallCounting(scratch.callbacks());
    const LefCallbacks& cb = scratch.callbacks();
    lefrSetUnitsCbk(cb.units);
    lefrSetLayerCbk(cb.layer);
    lefrSetViaCbk(cb.via);
    lefrSetMacroBeginCbk(cb.macro_begin);
    lefrSetPinCbk(cb.pin);
    lefrSetObstructionCbk(cb.obstruction);
    lefrSetMacroCbk(cb.macro);
    lefrSetRelaxMode();
    FILE* f = std::fopen(g_path.c_str(), "r");
    // If the file does not open, status is 1 and the benchmark skips.
    const int status = f ? lefrRead(f, g_path.c_str(), &counts) : 1;
    if (f) std::fclose(f);
    lefrClear();
    if (status != 0) {
      state.SkipWithError("read failed");
      return;
    }
  }
  // Bytes come from the in-memory size of the same file, since the file is not held here.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_text.size()));
  state.counters["objects"] = static_cast<double>(counts.objects);
  state.counters["threads"] = 1;
}

// klayout reading the LEF alone into a layout, timed inside klayout.
void BM_KlayoutLefLoad(benchmark::State& state) {
  if (!zoru2::bench::HaveKlayout()) {
    state.SkipWithError("klayout not installed");
    return;
  }
  // KlayoutLoadSeconds fills wall through its argument; the last call's value becomes wall_ms.
  double wall = 0;
  for (auto _ : state) {
    // A negative load time means klayout failed.
    const double load = zoru2::bench::KlayoutLoadSeconds(g_path, wall);
    if (load < 0) {
      state.SkipWithError("klayout failed");
      break;
    }
    state.SetIterationTime(load);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_text.size()));
  state.counters["threads"] = 1;
  state.counters["wall_ms"] = wall;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize runs before the path check. A missing LEF exits with 0, so the absent data is not
  // reported as an error.
  benchmark::Initialize(&argc, argv);
  g_path = std::string(ZORU_SOURCE_DIR) +
           "/../shared/data/openroad/test/sky130hs/sky130_fd_sc_hs_merged.lef";
  if (!fs::is_regular_file(g_path)) {
    std::cout << "lef_read_bench: " << g_path << " not found, nothing to measure\n";
    return 0;
  }
  // Read in binary mode, so g_text.size() is the file's byte size.
  std::ifstream in(g_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  g_text = text.str();
  std::cout << "file: " << g_path << " (" << g_text.size() / 1e6 << " MB of LEF)\n";
  benchmark::RegisterBenchmark("LefReadMemory", BM_LefReadMemory)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LefReadApiFile", BM_LefReadApiFile)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KlayoutLefLoad", BM_KlayoutLefLoad)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
