// tessavo: time per marker against the size of the polygon set, with the
// reference routines of the tests (clip by bounding box, even-odd raster,
// separable DCT-II, cosine). Every candidate centre clips a fresh deep copy
// of the whole set, so the centre search grows with the set; clustering by
// similarity costs two 400 x 400 rasters and transforms per comparison,
// whatever the set. No peer tool does this job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "tessavo/tessavo.h"
#include "tests/tessavo/routines_helper.h"

namespace {

using zoru2::Box;

// Runs the whole module over the markers and reports wall milliseconds per
// marker.
void RunAndReport(benchmark::State& state, tessavo::PolygonSet& set, std::vector<Box<int>>& markers,
                  tessavo::InputParams& params) {
  std::vector<zoru2::Point<int>> centres;
  std::vector<std::vector<uint64_t>> clusters;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) tessavo::Tessavo(set, markers, params, centres, clusters);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["polygons"] = static_cast<double>(set.size());
  state.counters["ms_per_marker"] =
      ms / (static_cast<double>(state.iterations()) * static_cast<double>(markers.size()));
}

// n unit-sized triangles scattered over a 100,000-unit square.
tessavo::PolygonSet MakeSet(int n) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> pos(0, 100000);
  tessavo::PolygonSet set;
  set.reserve(n);
  for (int i = 0; i < n; ++i) {
    const int x = pos(rng), y = pos(rng);
    set.push_back({{{x, y}, {x + 40, y}, {x, y + 30}}});
  }
  return set;
}

std::vector<Box<int>> MakeMarkers(int n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(0, 99000);
  std::vector<Box<int>> markers;
  for (int i = 0; i < n; ++i) {
    const int x = pos(rng), y = pos(rng);
    markers.emplace_back(x, y, x + 800, y + 800);
  }
  return markers;
}

// Centre search and clipping only: edge-movement clustering is free beside it.
void BM_MarkersByEdgeMovement(benchmark::State& state) {
  tessavo::test::UseReference();
  tessavo::PolygonSet set = MakeSet(static_cast<int>(state.range(0)));
  std::vector<Box<int>> markers = MakeMarkers(16);
  tessavo::InputParams params;
  params.pattern_radius = 500;
  params.edge_tolerance = 100;
  params.max_clusters = 4;
  RunAndReport(state, set, markers, params);
}
BENCHMARK(BM_MarkersByEdgeMovement)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

// The similarity path: 8 markers on a small set, so the rasters and
// transforms dominate.
void BM_MarkersBySimilarity(benchmark::State& state) {
  tessavo::test::UseReference();
  tessavo::PolygonSet set = MakeSet(1000);
  std::vector<Box<int>> markers = MakeMarkers(8);
  tessavo::InputParams params;
  params.pattern_radius = 500;
  params.similarity_threshold = 0.99;
  params.max_clusters = 8;
  RunAndReport(state, set, markers, params);
}
BENCHMARK(BM_MarkersBySimilarity)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
