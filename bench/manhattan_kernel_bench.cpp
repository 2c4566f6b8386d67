// The Manhattan kernel on the shared stress layout RAM32x16 (RAM32_1RW1R as a
// 4 x 4 array, flattened, ~20 million shapes): on one thread, as one block,
// the rings of met1 (68/20) merged, of met1 AND li1 (67/20) and of met1 XOR
// li1, in ms and input corners per second, best of three runs.
//
// Peer: klayout (flat Regions, one thread) doing the same three jobs on the
// same file, timed inside its script, printed beside our figures.
//   manhattan_kernel_bench [--runs N] [--no-peer]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/support/stress_layout.h"
#include "boolean/manhattan_block_shapes.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"

namespace {

using zoru2::IntRings;
using zoru2::Layer;
using zoru2::ManhattanCornerSet;

// Every area shape of the layer, each copy of a repeated shape included.
ManhattanCornerSet LayerCorners(const zoru2::Cell& cell, const Layer& layer) {
  zoru2::bench::ExpandedShapes copies;
  zoru2::ShapeSet set = zoru2::bench::LayerShapeSet(cell, layer, copies);
  ManhattanCornerSet out;
  set.MoveInto(out);
  return out;
}

// Best of runs, in ms; the inputs are copied outside the timed part.
double BestMs(int runs, const std::function<void()>& setup,
              const std::function<void(IntRings&)>& run, size_t* ring_count) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    IntRings rings;
    setup();
    const auto t0 = std::chrono::steady_clock::now();
    run(rings);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    *ring_count = rings.size();
  }
  return best;
}

void Report(const char* job, double ms, size_t corners, size_t rings) {
  std::printf("%-22s %10.1f ms  %8.2f M corners/s  %9zu rings  (1 thread, 1 block)\n", job, ms,
              corners / (ms * 1e3), rings);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    }
  }
  const std::string path = zoru2::bench::StressLayoutPath();
  if (path.empty() || !std::filesystem::exists(path)) {
    std::fprintf(stderr, "RAM32x16 not available (needs klayout and ../shared/data)\n");
    return 1;
  }
  zoru2::oasis::OasisReadOption option;
  option.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, option));
  if (!layout || layout->TopCell() == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const ManhattanCornerSet met1 = LayerCorners(*layout->TopCell(), Layer{68, 20});
  const ManhattanCornerSet li1 = LayerCorners(*layout->TopCell(), Layer{67, 20});
  std::printf("RAM32x16: met1 %zu corners, li1 %zu corners\n", met1.corners.size(),
              li1.corners.size());

  size_t rings = 0;
  ManhattanCornerSet a;
  ManhattanCornerSet b;
  const double merge_ms = BestMs(
      runs, [&] { a = met1; }, [&](IntRings& out) { a.MergeToRings(out); }, &rings);
  Report("merge met1", merge_ms, met1.corners.size(), rings);
  const double and_ms = BestMs(
      runs,
      [&] {
        a = met1;
        b = li1;
      },
      [&](IntRings& out) {
        zoru2::ManhattanBooleanToRings(zoru2::kBooleanIntersection, a, b, out);
      },
      &rings);
  Report("met1 AND li1", and_ms, met1.corners.size() + li1.corners.size(), rings);
  const double xor_ms = BestMs(
      runs,
      [&] {
        a = met1;
        b = li1;
      },
      [&](IntRings& out) { zoru2::ManhattanBooleanToRings(zoru2::kBooleanXor, a, b, out); },
      &rings);
  Report("met1 XOR li1", xor_ms, met1.corners.size() + li1.corners.size(), rings);

  if (!peer) return 0;
  zoru2::bench::RunKlayoutFlatStressJobs(path);
  return 0;
}
