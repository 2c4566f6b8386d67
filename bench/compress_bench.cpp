// Repetition compression of one layer store of 10^6 boxes: input shapes per
// second and the ratio of input shapes to stored records (plain boxes plus
// repeated boxes) for vector detection (mode 1) and arrays then vectors
// (mode 2). One thread: writers compress different cells on different
// threads, one cell per thread.
//
// The boxes: eight sizes placed on a 50-unit grid over 2000 x 2000 sites,
// with a quarter of the sites left empty at random, so rows break into runs
// of assorted lengths. No klayout job compresses a store by itself (its
// OASIS writer does it while writing), so there is no peer figure.
#include <benchmark/benchmark.h>

#include <random>

#include "model/compress.h"
#include "model/shapes.h"

namespace {

using zoru2::Box;
using zoru2::Shapes;

constexpr int kBoxes = 1000000;

Shapes MakeBoxes() {
  Shapes shapes;
  auto& boxes = shapes.Mutable<Box<int>>();
  boxes.reserve(kBoxes);
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> fill(0, 3), size(0, 7);
  for (int y = 0; static_cast<int>(boxes.size()) < kBoxes; ++y) {
    for (int x = 0; x < 2000 && static_cast<int>(boxes.size()) < kBoxes; ++x) {
      if (fill(rng) == 0) continue;
      const int s = size(rng);
      boxes.emplace_back(x * 50, y * 50, x * 50 + 10 + s * 4, y * 50 + 10 + (s % 3) * 5);
    }
  }
  return shapes;
}

void BM_CompressBoxes(benchmark::State& state) {
  const unsigned mode = static_cast<unsigned>(state.range(0));
  const Shapes input = MakeBoxes();
  size_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Shapes work(input);
    state.ResumeTiming();
    zoru2::CompressShapes(work, mode);
    state.PauseTiming();
    records = work.Raw<Box<int>>().size() + work.Raw<zoru2::ShapeRepetition<Box<int>>>().size();
    state.ResumeTiming();
  }
  state.counters["threads"] = 1;
  state.counters["shapes/s"] =
      benchmark::Counter(static_cast<double>(kBoxes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["ratio"] = static_cast<double>(kBoxes) / static_cast<double>(records);
}
BENCHMARK(BM_CompressBoxes)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("mode")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
