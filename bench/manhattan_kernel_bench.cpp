// The Manhattan kernel on the shared stress layout RAM32x16 (RAM32_1RW1R as a
// 4 x 4 array, flattened, ~20 million shapes): on one thread, as one block,
// the rings of met1 (68/20) merged, of met1 AND li1 (67/20) and of met1 XOR
// li1, in ms and input corners per second, best of three runs.
//
// Peer: klayout (flat Regions, one thread) doing the same three jobs on the
// same file, timed inside its script, printed beside our figures.
//   manhattan_kernel_bench [--runs N] [--no-peer]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/support/klayout_peer.h"
#include "boolean/shape_set.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace {

using zoru2::IntRings;
using zoru2::Layer;
using zoru2::ManhattanCornerSet;

// The build tree holding this program (<build>/bench/manhattan_kernel_bench).
std::string BuildDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  return std::filesystem::path(buf).parent_path().parent_path().string();
}

// The flat OASIS form of RAM32x16, built by the shared script when missing.
std::string StressLayoutPath() {
  const std::string command =
      "python3 " ZORU_SOURCE_DIR "/bench/support/ram32x16.py '" + BuildDir() + "'";
  std::string first;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[4096];
    if (fgets(line, sizeof(line), pipe) != nullptr) first = line;
    while (fgets(line, sizeof(line), pipe) != nullptr) {
    }
    pclose(pipe);
  }
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  return first;
}

// Every area shape of the layer, each copy of a repeated shape included.
ManhattanCornerSet LayerCorners(const zoru2::Cell& cell, const Layer& layer) {
  const zoru2::Shapes& shapes = cell.GetShapes(layer);
  zoru2::ShapeVector<zoru2::Box<int>> boxes;
  zoru2::ShapeVector<zoru2::Polygon<int>> polygons;
  for (const auto& r : shapes.Raw<zoru2::ShapeRepetition<zoru2::Box<int>>>()) r.GetAllShape(boxes);
  for (const auto& r : shapes.Raw<zoru2::ShapeRepetition<zoru2::Polygon<int>>>()) {
    r.GetAllShape(polygons);
  }
  zoru2::ShapeSet set;
  for (const auto& b : shapes.Raw<zoru2::Box<int>>()) set.boxes_.push_back(&b);
  for (const auto& b : boxes) set.boxes_.push_back(&b);
  for (const auto& p : shapes.Raw<zoru2::Polygon<int>>()) set.polygons_.push_back(&p);
  for (const auto& p : polygons) set.polygons_.push_back(&p);
  for (const auto& path : shapes.Raw<zoru2::Path<int>>()) {
    path.UpdatePolygon();
    set.polygons_.push_back(&path.polygon_);
  }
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
  const std::string path = StressLayoutPath();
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
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + path + R"PY(")
top = ly.top_cell()
a = pya.Region(top.begin_shapes_rec(ly.layer(68, 20)))
b = pya.Region(top.begin_shapes_rec(ly.layer(67, 20)))
for name, job in (("merge met1", lambda: a.merged()), ("met1 AND li1", lambda: a & b),
                  ("met1 XOR li1", lambda: a ^ b)):
    t0 = time.time()
    r = job()
    t = time.time() - t0
    print("klayout %-14s %10.1f ms  %9d polygons  (flat Region)" % (name, t * 1e3, r.count()))
)PY");
  return 0;
}
