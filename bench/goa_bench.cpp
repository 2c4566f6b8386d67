// The polygon-set operations on real and synthetic sets, one thread, best of
// three runs:
//  - RAM32x16 (RAM32_1RW1R as a 4 x 4 array, flattened): met1 (68/20) as one
//    polygon set through BooleanOR, and Boolean AND / XOR with li1 (67/20);
//    FractureManhattanPolygon of the merged met1 polygons, in boxes/s;
//  - BooleanOR of 10^5 overlapping octagons (45-degree engine) and of 10^5
//    overlapping triangles (any-angle engine).
// Peer: klayout (flat Regions, one thread) doing the same jobs, timed inside
// its script, printed beside our figures.
// Every result carries an order-sensitive digest, so a faster build can show
// it writes the same output.
//   goa_bench [--runs N] [--no-peer] [--no-stress] [--only WORD]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "boolean/shape_set.h"
#include "geometry/goa/goa.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"

namespace {

using zoru2::Box;
using zoru2::Point;
using zoru2::PolygonPtrSet;
using zoru2::PolygonSet;
using Ring = std::vector<Point<int>>;

int64_t TwiceAreaCw(const Ring& r) {
  int64_t s = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const auto& a = r[i];
    const auto& b = r[(i + 1) % r.size()];
    s += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
  }
  return -s;
}

// Owns rings and hands out goa's pointer form, one polygon per ring.
struct RingSet {
  std::deque<Ring> rings;
  PolygonPtrSet set;
  size_t points = 0;
  void Add(Ring r) {
    if (TwiceAreaCw(r) < 0) std::reverse(r.begin(), r.end());
    points += r.size();
    rings.push_back(std::move(r));
    set.push_back({&rings.back()});
  }
};

// Every area shape of the layer as a clockwise ring.
RingSet LayerRings(const zoru2::Cell& cell, const zoru2::Layer& layer) {
  zoru2::bench::ExpandedShapes copies;
  zoru2::ShapeSet shapes = zoru2::bench::LayerShapeSet(cell, layer, copies);
  RingSet out;
  for (const auto* p : shapes.polygons_) {
    Ring r;
    p->AppendVertices(r);
    out.Add(std::move(r));
  }
  for (const auto* b : shapes.boxes_) {
    out.Add({{b->low.x, b->low.y},
             {b->low.x, b->high.y},
             {b->high.x, b->high.y},
             {b->high.x, b->low.y}});
  }
  return out;
}

// The synthetic shapes; the peer script builds the same ones with the same
// integer formulas.
void SyntheticCentre(int k, int& cx, int& cy, int& r) {
  cx = static_cast<int>((int64_t{k} * 7919) % 400000);
  cy = static_cast<int>((int64_t{k} * 104729) % 400000);
  r = 300 + (k % 50) * 20;
}

RingSet Octagons(int n) {
  RingSet out;
  for (int k = 0; k < n; ++k) {
    int cx, cy, r;
    SyntheticCentre(k, cx, cy, r);
    const int s = r / 2;
    out.Add({{cx - s, cy + r},
             {cx + s, cy + r},
             {cx + r, cy + s},
             {cx + r, cy - s},
             {cx + s, cy - r},
             {cx - s, cy - r},
             {cx - r, cy - s},
             {cx - r, cy + s}});
  }
  return out;
}

RingSet Triangles(int n) {
  RingSet out;
  for (int k = 0; k < n; ++k) {
    int cx, cy, r;
    SyntheticCentre(k, cx, cy, r);
    out.Add({{cx, cy}, {cx + r / 3, cy + r}, {cx + r, cy - r / 7}});
  }
  return out;
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of the best (by wall time) run of the last BestMs call: on a
// loaded machine a wall time well above it shows the job waited for a core.
double g_best_cpu_ms = 0;

// --only WORD: run only the jobs whose name holds WORD (for profiling).
const char* g_only = nullptr;

bool Wanted(const char* job) { return g_only == nullptr || std::strstr(job, g_only) != nullptr; }

double BestMs(int runs, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessCpuMs();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (ms < best) {
      best = ms;
      g_best_cpu_ms = c1 - c0;
    }
  }
  return best;
}

size_t RingCount(const PolygonSet& out) {
  size_t n = 0;
  for (const auto& p : out) n += p.size();
  return n;
}

// Order-sensitive FNV-1a digest of the output: polygons, rings and points
// in the order written, so a change of any vertex or of the output order
// shows.
uint64_t Digest(const PolygonSet& out) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (const auto& polygon : out) {
    mix(polygon.size());
    for (const auto& ring : polygon) {
      mix(ring.size());
      for (const auto& p : ring)
        mix(uint64_t{static_cast<uint32_t>(p.x)} << 32 | static_cast<uint32_t>(p.y));
    }
  }
  return h;
}

void Report(const char* job, double ms, size_t points, const PolygonSet& out) {
  std::printf(
      "%-24s %10.1f ms (cpu %8.1f ms)  %8.2f M points/s  %9zu polygons %9zu rings  digest "
      "%016llx  (1 thread)\n",
      job, ms, g_best_cpu_ms, points / (ms * 1e3), out.size(), RingCount(out),
      static_cast<unsigned long long>(Digest(out)));
}

// One job timed best of runs; out holds the last run's result.
double TimeJob(int runs, PolygonSet& out, const std::function<void(PolygonSet&)>& job) {
  return BestMs(runs, [&] {
    out.clear();
    job(out);
  });
}

void StressJobs(int runs, bool peer) {
  const std::string path = zoru2::bench::StressLayoutPath();
  if (path.empty() || !std::filesystem::exists(path)) {
    std::printf("RAM32x16 not available (needs klayout and ../shared/data): skipped\n");
    return;
  }
  zoru2::oasis::OasisReadOption option;
  option.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, option));
  if (!layout || layout->TopCell() == nullptr) {
    std::printf("cannot read %s\n", path.c_str());
    return;
  }
  const RingSet met1 = LayerRings(*layout->TopCell(), zoru2::Layer{68, 20});
  const RingSet li1 = LayerRings(*layout->TopCell(), zoru2::Layer{67, 20});
  std::printf("RAM32x16: met1 %zu rings %zu points, li1 %zu rings %zu points\n", met1.rings.size(),
              met1.points, li1.rings.size(), li1.points);
  PolygonSet merged;
  if (Wanted("BooleanOR met1")) {
    Report("BooleanOR met1",
           TimeJob(runs, merged, [&](PolygonSet& o) { zoru2::goa::BooleanOR(met1.set, o); }),
           met1.points, merged);
  }
  PolygonSet out;
  const std::pair<const char*, zoru2::BooleanType> booleans[] = {
      {"Boolean met1 AND li1", zoru2::kBooleanIntersection},
      {"Boolean met1 XOR li1", zoru2::kBooleanXor}};
  for (const auto& [job, type] : booleans) {
    if (!Wanted(job)) continue;
    Report(
        job,
        TimeJob(runs, out, [&](PolygonSet& o) { zoru2::goa::Boolean(type, met1.set, li1.set, o); }),
        met1.points + li1.points, out);
  }
  if (!Wanted("Fracture merged met1")) return;
  if (merged.empty()) zoru2::goa::BooleanOR(met1.set, merged);
  PolygonPtrSet merged_ptrs;
  zoru2::PolygonToPtr(merged, merged_ptrs);
  std::vector<Box<int>> boxes;
  const double fracture_ms = BestMs(runs, [&] {
    boxes.clear();
    zoru2::goa::FractureManhattanPolygon(merged_ptrs, boxes);
  });
  std::printf("%-24s %10.1f ms  %8.2f M boxes/s   %9zu boxes from %zu polygons  (1 thread)\n",
              "Fracture merged met1", fracture_ms, boxes.size() / (fracture_ms * 1e3), boxes.size(),
              merged.size());
  if (!peer) return;
  zoru2::bench::RunKlayoutFlatStressJobs(path);
  // Its nearest job to the fracture: the merged met1 cut into horizontal
  // trapezoids (boxes, for Manhattan polygons).
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + path + R"PY(")
m = pya.Region(ly.top_cell().begin_shapes_rec(ly.layer(68, 20))).merged()
t0 = time.time()
boxes = m.decompose_trapezoids_to_region(pya.Polygon.TD_htrapezoids)
t = time.time() - t0
print("klayout %-16s %10.1f ms  %8.2f M boxes/s   %9d trapezoids  (flat Region, 1 thread)" % ("htrapezoids met1", t * 1e3, boxes.count() / (t * 1e6), boxes.count()))
)PY");
}

void SyntheticJobs(int runs, bool peer) {
  constexpr int kCount = 100000;
  const RingSet octagons = Octagons(kCount);
  const RingSet triangles = Triangles(kCount);
  PolygonSet out;
  Report("BooleanOR 1e5 octagons",
         TimeJob(runs, out, [&](PolygonSet& o) { zoru2::goa::BooleanOR(octagons.set, o); }),
         octagons.points, out);
  Report("BooleanOR 1e5 triangles",
         TimeJob(runs, out, [&](PolygonSet& o) { zoru2::goa::BooleanOR(triangles.set, o); }),
         triangles.points, out);
  if (!peer) return;
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
def centre(k):
    return (k * 7919) % 400000, (k * 104729) % 400000, 300 + (k % 50) * 20
octagons = pya.Region()
triangles = pya.Region()
for k in range()PY" + std::to_string(kCount) +
                               R"PY():
    cx, cy, r = centre(k)
    s = r // 2
    octagons.insert(pya.Polygon([pya.Point(cx - s, cy + r), pya.Point(cx + s, cy + r), pya.Point(cx + r, cy + s), pya.Point(cx + r, cy - s), pya.Point(cx + s, cy - r), pya.Point(cx - s, cy - r), pya.Point(cx - r, cy - s), pya.Point(cx - r, cy + s)]))
    triangles.insert(pya.Polygon([pya.Point(cx, cy), pya.Point(cx + r // 3, cy + r), pya.Point(cx + r, cy - r // 7)]))
for name, region in (("merge 1e5 octagons", octagons), ("merge 1e5 triangles", triangles)):
    t0 = time.time()
    m = region.merged()
    t = time.time() - t0
    print("klayout %-20s %10.1f ms  %9d polygons  (flat Region, 1 thread)" % (name, t * 1e3, m.count()))
)PY");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  bool stress = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else if (std::strcmp(argv[i], "--no-stress") == 0) {
      stress = false;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      g_only = argv[++i];
    }
  }
  if (stress) StressJobs(runs, peer);
  if (Wanted("BooleanOR 1e5")) SyntheticJobs(runs, peer);
  return 0;
}
