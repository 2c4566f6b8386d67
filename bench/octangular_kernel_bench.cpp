// The 45-degree kernel on one thread, as one block:
//  - RAM32x16 (the shared stress layout): met1 (68/20) merged to rings, met1
//    AND li1 (67/20) and met1 XOR li1, beside the Manhattan kernel doing the
//    same (the engine sends such Manhattan blocks there) and klayout;
//  - caravan_signal_routing (boxes and 45-degree polygons): every layer
//    merged to rings, beside klayout;
//  - the AND of two sets of 10^5 octagon vertices, once with all crossings
//    on the grid and once shifted by one unit so that half-unit crossings
//    force the doubled-coordinate pass, beside klayout on the same data.
// Figures are the best of N runs in ms; inputs are copied outside the timing.
//   octangular_kernel_bench [--runs N] [--no-peer]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "boolean/octangular_block_shapes.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "io/oasis/oasis_write_option.h"
#include "model/cell.h"
#include "model/layout.h"

namespace {

using zoru2::IntRings;
using zoru2::Layer;
using OctSet = zoru2::OctangularVertexSet<int>;

// Each of the runs calls setup outside the timed span, then times only run. The best time is kept
// in milliseconds, and result holds the value of the last run. With runs at 0 it returns 1e300 and
// leaves result unset, but main keeps runs at 1 or more.
double BestMs(int runs, const std::function<void()>& setup, const std::function<size_t()>& run,
              size_t* result) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    setup();
    const auto t0 = std::chrono::steady_clock::now();
    *result = run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

void Report(const char* job, double ms, size_t inputs, size_t outputs, const char* unit) {
  // inputs / (ms * 1e3) is vertices per microsecond, which is millions per second. For example,
  // 2,000,000 vertices in 100 ms gives 2e6 / 1e5 = 20 M vertices/s.
  std::printf("%-34s %10.1f ms  %8.2f M vertices/s  %9zu %s  (1 thread, 1 block)\n", job, ms,
              inputs / (ms * 1e3), outputs, unit);
}

// Collects the layer's shapes into a shape set, with copies kept alive until the set has been
// moved into the 45-degree vertex set.
OctSet LayerVertices(const zoru2::Cell& cell, const Layer& layer) {
  zoru2::bench::ExpandedShapes copies;
  zoru2::ShapeSet set = zoru2::bench::LayerShapeSet(cell, layer, copies);
  OctSet out;
  set.MoveInto(out);
  return out;
}

// Reads the same layer as LayerVertices but moves it into the Manhattan corner set, so both
// kernels start from the same shapes.
zoru2::ManhattanCornerSet LayerCorners(const zoru2::Cell& cell, const Layer& layer) {
  zoru2::bench::ExpandedShapes copies;
  zoru2::ShapeSet set = zoru2::bench::LayerShapeSet(cell, layer, copies);
  zoru2::ManhattanCornerSet out;
  set.MoveInto(out);
  return out;
}

void Ram32(int runs, bool peer) {
  const std::string path = zoru2::bench::StressLayoutPath();
  if (path.empty() || !std::filesystem::exists(path)) {
    std::printf("RAM32x16 not available (needs klayout and ../shared/data)\n");
    return;
  }
  // The read uses 8 threads, but every timed job below runs on one thread.
  zoru2::oasis::OasisReadOption option;
  option.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, option));
  if (!layout || layout->TopCell() == nullptr) return;
  const zoru2::Cell& top = *layout->TopCell();
  // Both forms of both layers are built once, before any timing. Each job's setup copies them into
  // a, b, ma or mb, so every run starts from the same input and the copy is not timed.
  const OctSet met1 = LayerVertices(top, Layer{68, 20});
  const OctSet li1 = LayerVertices(top, Layer{67, 20});
  const zoru2::ManhattanCornerSet mmet1 = LayerCorners(top, Layer{68, 20});
  const zoru2::ManhattanCornerSet mli1 = LayerCorners(top, Layer{67, 20});
  std::printf("RAM32x16: met1 %zu vertices, li1 %zu vertices\n", met1.vertices.size(),
              li1.vertices.size());
  const size_t both = met1.vertices.size() + li1.vertices.size();
  OctSet a, b;
  zoru2::ManhattanCornerSet ma, mb;
  size_t rings = 0;
  // The returned lambda holds a and b by reference, so it sees the copies that setup has just
  // made. It returns the number of rings of the Boolean result.
  auto oct_boolean = [&](zoru2::BooleanType type) {
    return [&a, &b, type]() {
      OctSet r;
      r.Boolean(a, b, type);
      IntRings out;
      r.GetRings(true, out);
      return out.size();
    };
  };
  auto copy_both = [&] {
    a = met1;
    b = li1;
  };
  double ms = BestMs(
      runs, [&] { a = met1; },
      [&] {
        IntRings out;
        a.GetRings(true, out);
        return out.size();
      },
      &rings);
  Report("45-degree merge met1", ms, met1.vertices.size(), rings, "rings");
  ms = BestMs(runs, copy_both, oct_boolean(zoru2::kBooleanIntersection), &rings);
  Report("45-degree met1 AND li1", ms, both, rings, "rings");
  ms = BestMs(runs, copy_both, oct_boolean(zoru2::kBooleanXor), &rings);
  Report("45-degree met1 XOR li1", ms, both, rings, "rings");
  ms = BestMs(
      runs, [&] { ma = mmet1; },
      [&] {
        IntRings out;
        ma.MergeToRings(out);
        return out.size();
      },
      &rings);
  // The met1 vertex count is passed as the input size, so this rate compares directly with the
  // 45-degree merge line.
  Report("Manhattan merge met1", ms, met1.vertices.size(), rings, "rings");
  for (auto type : {zoru2::kBooleanIntersection, zoru2::kBooleanXor}) {
    ms = BestMs(
        runs,
        [&] {
          ma = mmet1;
          mb = mli1;
        },
        [&] {
          IntRings out;
          zoru2::ManhattanBooleanToRings(type, ma, mb, out);
          return out.size();
        },
        &rings);
    // The row label is picked from the type, since the loop covers both AND and XOR.
    Report(type == zoru2::kBooleanXor ? "Manhattan met1 XOR li1" : "Manhattan met1 AND li1", ms,
           both, rings, "rings");
  }
  if (!peer) return;
  // klayout's rows for the same flat stress layout, run only when peers are on.
  zoru2::bench::RunKlayoutFlatStressJobs(path);
}

void CaravanSignalRouting(int runs, bool peer) {
  const std::string path =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/caravel/gds/caravan_signal_routing.gds.gz";
  if (!std::filesystem::exists(path)) {
    std::printf("caravan_signal_routing not available\n");
    return;
  }
  zoru2::gdsii::GdsiiReadOption option;
  option.thread_count = 4;
  // The read is followed by flattening, so the top cell holds every shape. If either step fails,
  // the function returns without printing a row.
  std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(path, option));
  if (!layout || layout->TopCell() == nullptr) return;
  if (layout->FlattenTopCell() != zoru2::kSuccess) return;
  std::vector<OctSet> sets;
  size_t total = 0;
  // One vertex set is built per layer. total sums their vertices as the input size for the rate.
  for (const Layer& l : layout->GetLayers(true)) {
    sets.push_back(LayerVertices(*layout->TopCell(), l));
    total += sets.back().vertices.size();
  }
  std::vector<OctSet> work;
  size_t rings = 0;
  const double ms = BestMs(
      runs, [&] { work = sets; },
      [&] {
        // A single timed run merges every layer and adds up their ring counts.
        size_t n = 0;
        for (OctSet& s : work) {
          IntRings out;
          s.GetRings(true, out);
          n += out.size();
        }
        return n;
      },
      &rings);
  std::printf("caravan_signal_routing: %zu layers, %zu vertices\n", sets.size(), total);
  Report("45-degree merge every layer", ms, total, rings, "rings");
  if (!peer) return;
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + path + R"PY(")
top = ly.top_cell()
top.flatten(True)
regions = [pya.Region(top.begin_shapes_rec(li)) for li in ly.layer_indexes()]
t0 = time.time()
n = sum(r.merged().count() for r in regions)
t = time.time() - t0
print("klayout %-26s %10.1f ms  %9d polygons  (flat Region)" % ("merge every layer", t * 1e3, n))
)PY");
}

// n octagons with even centres, sizes and cuts inside a square of side
// side, shifted by (dx, 0).
std::vector<std::vector<zoru2::Point<int>>> Octagons(uint32_t seed, int n, int side, int dx) {
  // The centres are 2 * c with c in [0, side / 2], so x and y are even and lie in [0, side],
  // before dx is added.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> c(0, side / 2);
  std::uniform_int_distribution<int> s(5, 40);
  std::vector<std::vector<zoru2::Point<int>>> out;
  for (int i = 0; i < n; ++i) {
    const int x = 2 * c(rng) + dx;
    const int y = 2 * c(rng);
    const int r = 2 * s(rng);
    // (r / 2) rounded down to even gives the corner cut. For example, s = 7 gives r = 14 and k =
    // 6, so the bottom edge runs from x - 8 to x + 8 and the cut edges rise 6 units in each axis.
    const int k = r / 2 & ~1;
    out.push_back({{x - r + k, y - r},
                   {x + r - k, y - r},
                   {x + r, y - r + k},
                   {x + r, y + r - k},
                   {x + r - k, y + r},
                   {x - r + k, y + r},
                   {x - r, y + r - k},
                   {x - r, y - r + k}});
  }
  return out;
}

OctSet SetOf(const std::vector<std::vector<zoru2::Point<int>>>& rings) {
  OctSet s;
  for (const auto& r : rings) {
    zoru2::Polygon<int> p(r.data(), static_cast<uint32_t>(r.size()));
    s.AddPolygon(p);
  }
  // The set is sorted once here, outside any timed span.
  s.Sort();
  return s;
}

void OctagonAnd(int runs, bool peer) {
  const int n = 12500;  // 8 vertices each: 10^5 vertices per set
  const int side = 20000;
  // rs uses the same seed as rb with dx = 1, so shifted is b moved one unit in x. All of its x
  // values are odd, while those of a stay even.
  const auto ra = Octagons(1, n, side, 0);
  const auto rb = Octagons(2, n, side, 0);
  const auto rs = Octagons(2, n, side, 1);
  const OctSet a = SetOf(ra);
  const OctSet b = SetOf(rb);
  const OctSet shifted = SetOf(rs);
  OctSet scratch;
  // These untimed TryIntersect calls only decide the row labels: whether the plain pass succeeds
  // without the doubled-coordinate retry. scratch is cleared before it is reused.
  const bool on_grid = a.TryIntersect(b, scratch);
  scratch.Clear();
  const bool shifted_on_grid = a.TryIntersect(shifted, scratch);
  size_t vertices = 0;
  // The setup is empty because a, b and shifted are const inputs that Intersect reads but never
  // changes.
  double ms = BestMs(
      runs, [] {},
      [&] {
        OctSet out;
        OctSet::Intersect(a, b, out);
        return out.vertices.size();
      },
      &vertices);
  Report(on_grid ? "octagons AND (on grid)" : "octagons AND (retried!)", ms,
         a.vertices.size() + b.vertices.size(), vertices, "vertices");
  ms = BestMs(
      runs, [] {},
      [&] {
        OctSet out;
        OctSet::Intersect(a, shifted, out);
        return out.vertices.size();
      },
      &vertices);
  Report(shifted_on_grid ? "octagons AND shifted (on grid!)" : "octagons AND shifted (doubled)", ms,
         a.vertices.size() + shifted.vertices.size(), vertices, "vertices");
  if (!peer) return;
  // The same octagons for klayout: layers 1/0, 2/0 and the shifted 3/0.
  zoru2::Layout layout;
  // The octagons go to layers 1/0, 2/0 and 3/0 of a top cell TOP, matching the layer numbers the
  // klayout script reads.
  layout.SetDatabaseUnit(0.001);
  zoru2::Cell* top = layout.GetOrCreateCell("TOP", true);
  layout.SetTopCell("TOP");
  const std::vector<std::vector<zoru2::Point<int>>>* sets[] = {&ra, &rb, &rs};
  for (uint32_t l = 0; l < 3; ++l) {
    zoru2::Shapes& shapes = top->GetShapesForWrite(Layer{l + 1, 0});
    auto& polygons = shapes.Mutable<zoru2::Polygon<int>>();
    for (const auto& r : *sets[l]) polygons.emplace_back(r.data(), static_cast<uint32_t>(8));
    // The shapes' box is flagged dirty after its polygon list has been filled directly.
    shapes.dirty_ |= zoru2::Shapes::kBoxDirty;
  }
  // The process id in the file name keeps two benchmark runs from sharing one temporary file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("octangular_bench_" + std::to_string(getpid()) + ".oas"))
                               .string();
  zoru2::oasis::OasisWriteOption wo;
  // If the write fails, the klayout rows for the octagons are left out.
  if (!zoru2::oasis::Write(&layout, file, wo)) return;
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + file + R"PY(")
top = ly.top_cell()
a = pya.Region(top.begin_shapes_rec(ly.layer(1, 0)))
b = pya.Region(top.begin_shapes_rec(ly.layer(2, 0)))
s = pya.Region(top.begin_shapes_rec(ly.layer(3, 0)))
for name, x in (("octagons AND", b), ("octagons AND shifted", s)):
    t0 = time.time()
    r = a & x
    t = time.time() - t0
    print("klayout %-26s %10.1f ms  %9d polygons  (flat Region)" % (name, t * 1e3, r.count()))
)PY");
  // The temporary file is removed only after klayout has read it.
  std::filesystem::remove(file);
}

}  // namespace

// --runs sets the number of runs, at least 1, and a trailing --runs with no value is ignored.
// --no-peer drops the klayout rows. Any other argument is skipped.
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
  // The jobs run in a fixed order: the synthetic octagons first, then the two files, each of which
  // prints a note and is skipped when its input is missing.
  OctagonAnd(runs, peer);
  CaravanSignalRouting(runs, peer);
  Ram32(runs, peer);
  return 0;
}
