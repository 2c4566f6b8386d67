// Cost of timing one step with ProfileScope, with profiling on (log level
// INFO) and off (WARNING), and of one memory sample (reads the process status
// file). ZORU_DEBUG in the environment forces profiling on for both.
#include <benchmark/benchmark.h>

#include "core/option.h"
#include "core/profiler.h"

namespace {

// state.range(0): the log level (1 profiles, 2 does not).
void BM_ProfileScope(benchmark::State& state) {
  zoru2::SetOption(zoru2::kLogLevel, state.range(0));
  for (auto _ : state) {
    zoru2::ProfileScope scope("BenchStep");
  }
  state.counters["profiling"] = state.range(0) <= 1 ? 1 : 0;
  state.counters["scopes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  zoru2::SetOption(zoru2::kLogLevel, 1);
}
BENCHMARK(BM_ProfileScope)->ArgName("log_level")->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

// A scope nested three deep, as the statistics program's steps are.
void BM_ProfileScopeNested(benchmark::State& state) {
  zoru2::SetOption(zoru2::kLogLevel, state.range(0));
  for (auto _ : state) {
    zoru2::ProfileScope outer("Outer");
    zoru2::ProfileScope middle("Middle");
    zoru2::ProfileScope inner("Inner");
  }
  state.counters["profiling"] = state.range(0) <= 1 ? 1 : 0;
  zoru2::SetOption(zoru2::kLogLevel, 1);
}
BENCHMARK(BM_ProfileScopeNested)
    ->ArgName("log_level")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kNanosecond);

// Samples go to a private engine so the list of the process engine stays
// small; the cost is the status file read.
void BM_ProfMemory(benchmark::State& state) {
  zoru2::SetOption(zoru2::kLogLevel, 1);
  for (auto _ : state) {
    state.PauseTiming();
    zoru2::ProfileEngine engine;
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) engine.ProfMemory("Sample");
  }
  state.counters["samples/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
