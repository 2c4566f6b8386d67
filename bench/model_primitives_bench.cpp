// Model primitives: polygon Init (clean, classify, compress) in points/s,
// path outlines in outlines/s, and region queries on a 10^8-copy array (which
// must narrow, never expand). Single-threaded: these are per-shape costs.
//
// Peer: when klayout is installed, the same polygon and path jobs run once in
// klayout's Python API (SimplePolygon from points with compression, and
// Path.polygon()) and its rates are printed before the benchmarks. Its
// figures include the Python loop, so they bound klayout from below.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "model/path.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"

namespace {

using zoru2::Box;
using zoru2::Point;
using Ring = std::vector<Point<int>>;

// A ring of n vertices whose edges alternate horizontal and vertical, with a
// few collinear points inserted so the clean-up has work to do.
Ring ManhattanRing(std::mt19937& rng, int n) {
  // Each step is drawn from 1 to 1000, never 0, so no two consecutive points coincide.
  std::uniform_int_distribution<int> d(1, 1000);
  Ring r;
  int x = 0, y = 0;
  const int half = n / 2;
  // Each pass pushes two points and the tail below adds five, so the ring holds 2 * (n / 2 - 1) +
  // 5 points: n = 4 gives 7, n = 64 gives 67.
  for (int i = 0; i < half - 1; ++i) {
    r.push_back({x, y});
    x += d(rng);
    r.push_back({x, y});
    // The sign flips every pass, so vertical steps alternate up and down and each horizontal edge
    // is followed by a vertical one.
    y += (i % 2 == 0 ? 1 : -1) * d(rng);
  }
  // The tail closes the ring: the last point (0, -5000) lies straight below the first point (0,
  // 0), so the edge back to the start is also axis-parallel.
  r.push_back({x, y});
  r.push_back({x + 3, y});
  r.push_back({x + 7, y});  // collinear: removed by the clean-up
  r.push_back({x + 7, -5000});
  r.push_back({0, -5000});
  return r;
}

// Places n points at evenly spaced angles around the origin, each at a radius of 100000 scaled by
// a random factor in [0.8, 1.2], so edges run at arbitrary angles.
Ring AnyAngleRing(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n;
    const double rad = 100000 * jitter(rng);
    // The cast truncates toward zero, so the vertices are rounded onto the integer grid.
    r.push_back({static_cast<int>(rad * std::cos(a)), static_cast<int>(rad * std::sin(a))});
  }
  return r;
}

void BM_PolygonInit(benchmark::State& state, bool manhattan) {
  // A fixed seed makes every run build the same rings, so figures stay comparable between runs.
  std::mt19937 rng(1);
  const int n = static_cast<int>(state.range(0));
  std::vector<Ring> rings;
  // All 64 rings are built before the timed loop, so building them is not timed, and the loop
  // cycles through them rather than reusing one ring.
  for (int i = 0; i < 64; ++i)
    rings.push_back(manhattan ? ManhattanRing(rng, n) : AnyAngleRing(rng, n));
  uint64_t points = 0;
  size_t k = 0;
  for (auto _ : state) {
    const Ring& r = rings[k++ % rings.size()];
    // Constructing the polygon from the raw point array is the timed work.
    zoru2::Polygon<int> p(r.data(), static_cast<uint32_t>(r.size()));
    benchmark::DoNotOptimize(p.count_);
    // Counts input vertices, before any clean-up, so points/s is measured against what the caller
    // passes in.
    points += r.size();
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["threads"] = 1;
}
// Each family runs from 4 to 16384 vertices, growing by a factor of 16.
BENCHMARK_CAPTURE(BM_PolygonInit, manhattan, true)->RangeMultiplier(16)->Range(4, 16384);
BENCHMARK_CAPTURE(BM_PolygonInit, any_angle, false)->RangeMultiplier(16)->Range(4, 16384);

// Builds an open line of n points starting at (0, 0). In Manhattan mode each step is at least 100
// along x on odd i and along y on even i, giving a rising staircase. Otherwise x always grows by
// at least 100 while y drifts by up to 1000 either way.
Ring RandomPathLine(std::mt19937& rng, int n, bool manhattan) {
  std::uniform_int_distribution<int> d(-1000, 1000);
  Ring r{{0, 0}};
  for (int i = 1; i < n; ++i) {
    Point<int> p = r.back();
    if (manhattan) {
      (i % 2 ? p.x : p.y) += 100 + std::abs(d(rng));
    } else {
      p.x += 100 + std::abs(d(rng));
      p.y += d(rng);
    }
    r.push_back(p);
  }
  return r;
}

void BM_PathOutline(benchmark::State& state, bool manhattan) {
  std::mt19937 rng(2);
  const int n = static_cast<int>(state.range(0));
  std::vector<zoru2::Path<int>> paths;
  for (int i = 0; i < 64; ++i) {
    const Ring line = RandomPathLine(rng, n, manhattan);
    // These are the same 50, 25, 25 arguments that the peer script passes to pya.Path.
    paths.emplace_back(line.data(), static_cast<uint32_t>(line.size()), 50, 25, 25);
  }
  size_t k = 0;
  uint64_t points = 0;
  for (auto _ : state) {
    const zoru2::Path<int>& p = paths[k++ % paths.size()];
    // The outline is reset on each pass, so every pass rebuilds it from scratch, although each
    // path is reused every 64 passes.
    p.ResetOutline();
    p.UpdatePolygon();
    benchmark::DoNotOptimize(p.polygon_.count_);
    // Sums the path's own point count, so path points/s scales with n while outlines/s counts one
    // per pass.
    points += p.count_;
  }
  state.counters["outlines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["path points/s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["threads"] = 1;
}
BENCHMARK_CAPTURE(BM_PathOutline, manhattan, true)->RangeMultiplier(8)->Range(2, 4096);
BENCHMARK_CAPTURE(BM_PathOutline, any_angle, false)->RangeMultiplier(8)->Range(2, 4096);

// A 10^4 x 10^4 array of 10^8 copies; state.range(0) is the query box side in
// multiples of the pitch (1: a handful of hits, 64: about 4000).
void BM_ArrayRegionQuery(benchmark::State& state) {
  // Both steps have a pitch of 1000, so copies span 0 to 9999000 on each axis, the same range the
  // query corners below are drawn from.
  const zoru2::Repetition grid = zoru2::ArrayInfo{10000, 10000, {0, 1000}, {1000, 0}};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(0, 9999000);
  // Argument 64 gives a 64000-unit side, about 64 x 64 pitches of copies.
  const int side = static_cast<int>(state.range(0)) * 1000;
  uint64_t hits = 0;
  for (auto _ : state) {
    const int x = c(rng), y = c(rng);
    auto v = grid.RegionQuery(Box<int>(x, y, x + side, y + side));
    // The number of offsets returned is summed to give offsets/s.
    hits += v.size();
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["offsets/s"] =
      benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
  state.counters["copies"] = static_cast<double>(grid.Size());
  state.counters["threads"] = 1;
}
BENCHMARK(BM_ArrayRegionQuery)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// A skewed array (neither step axis-parallel) exercises the exact row test.
void BM_SkewedArrayHasShapeIntersect(benchmark::State& state) {
  // Neither step vector is axis-parallel, so the rows of 100 x 100 boxes run on slants, and the 50
  // x 50 queries below can fall between copies.
  const zoru2::ShapeRepetition<Box<int>> rep{Box<int>(0, 0, 100, 100),
                                             zoru2::ArrayInfo{10000, 10000, {37, 1009}, {997, 41}}};
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> c(0, 10000000);
  uint64_t found = 0;
  for (auto _ : state) {
    const int x = c(rng), y = c(rng);
    // The bool result adds 0 or 1, so found divided by iterations is the hit ratio.
    found += rep.HasShapeIntersect(Box<int>(x, y, x + 50, y + 50));
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hit ratio"] =
      static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["threads"] = 1;
}
BENCHMARK(BM_SkewedArrayHasShapeIntersect)->Unit(benchmark::kMicrosecond);

// The polygon and path jobs in klayout, timed inside the script.
void RunKlayoutPeer() {
  // command -v exits non-zero when klayout is not on the PATH, and that skips the peer run.
  if (std::system("command -v klayout >/dev/null 2>&1") != 0) {
    std::cout << "klayout not found: no peer figures\n";
    return;
  }
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
  // string literal.
  char dir[] = "/tmp/zoru_model_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  const std::string script = std::string(dir) + "/peer.py";
  // The script builds the same ring and staircase shapes with Python's own generator, so
  // coordinates differ but vertex counts match. Each job repeats for at least 0.5 s and then
  // prints a rate.
  std::ofstream(script) << R"(
import pya, time, random
random.seed(1)
def ring(n):
    pts, x, y = [], 0, 0
    for i in range(n // 2 - 1):
        pts.append(pya.Point(x, y)); x += random.randint(1, 1000)
        pts.append(pya.Point(x, y)); y += (1 if i % 2 == 0 else -1) * random.randint(1, 1000)
    pts += [pya.Point(x, y), pya.Point(x + 3, y), pya.Point(x + 7, y), pya.Point(x + 7, -5000), pya.Point(0, -5000)]
    return pts
for n in (64, 1024):
    rings = [ring(n) for _ in range(64)]
    reps, t0 = 0, time.perf_counter()
    while time.perf_counter() - t0 < 0.5:
        for r in rings:
            p = pya.SimplePolygon(r, False)
        reps += len(rings)
    dt = time.perf_counter() - t0
    print("klayout SimplePolygon(points), manhattan, n=%d: %.3g points/s, 1 thread" % (n, reps * n / dt))
for n in (2, 64):
    lines = []
    for _ in range(64):
        pts, x, y = [pya.Point(0, 0)], 0, 0
        for i in range(1, n):
            if i % 2: x += 100 + random.randint(0, 1000)
            else: y += 100 + random.randint(0, 1000)
            pts.append(pya.Point(x, y))
        lines.append(pya.Path(pts, 50, 25, 25))
    reps, t0 = 0, time.perf_counter()
    while time.perf_counter() - t0 < 0.5:
        for l in lines:
            p = l.polygon()
        reps += len(lines)
    dt = time.perf_counter() - t0
    print("klayout Path.polygon(), manhattan, n=%d: %.3g outlines/s, 1 thread" % (n, reps / dt))
)";
  // Appending 2>&1 passes klayout's errors through the same pipe, so they are echoed too.
  const std::string cmd = "klayout -b -r " + script + " 2>&1";
  // Output is read line by line and echoed, so peer figures print ahead of the benchmark table.
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr) std::cout << line;
    pclose(f);
  }
  // The script is deleted first because rmdir only removes an empty directory.
  std::remove(script.c_str());
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before Initialize, so it prints whatever benchmark filter is given.
  RunKlayoutPeer();
  benchmark::Initialize(&argc, argv);
  // Leftover arguments that the library does not recognise end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
