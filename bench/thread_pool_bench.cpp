// Thread-pool throughput: tasks submitted, run and collected per second, for
// one worker and for several, with an empty task (pure queue overhead) and a
// task of a few microseconds of arithmetic. There is no klayout job that
// exercises a bare task queue, so there is no peer figure here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "core/thread_pool.h"

namespace {

constexpr int kTasks = 20000;

uint64_t Work(uint64_t seed, int rounds) {
  uint64_t x = seed;
  for (int i = 0; i < rounds; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  return x;
}

// state.range(0): workers; state.range(1): arithmetic rounds per task.
void BM_ThreadPoolThroughput(benchmark::State& state) {
  const unsigned workers = static_cast<unsigned>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  std::vector<std::future<uint64_t>> futures;
  futures.reserve(kTasks);
  for (auto _ : state) {
    zoru2::ThreadPool pool(workers);
    futures.clear();
    for (int i = 0; i < kTasks; ++i) futures.push_back(pool.Enqueue(Work, uint64_t(i), rounds));
    uint64_t sum = 0;
    for (auto& f : futures) sum += f.get();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["threads"] = workers;
  state.counters["tasks/s"] = benchmark::Counter(static_cast<double>(kTasks) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void Arguments(benchmark::internal::Benchmark* b) {
  const int n = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (int rounds : {0, 5000}) {
    for (int workers : {1, 2, 4, n}) {
      if (workers <= n) b->Args({workers, rounds});
      if (workers == n) break;
    }
  }
  b->ArgNames({"threads", "rounds"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ThreadPoolThroughput)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
