// Any-angle sizing on one thread, next to klayout sizing the same shapes:
// 10^4 random circles (64-gons, radius 200 to 2000, many overlapping) grown
// and shrunk by 100 units:
//  - Resize (offset in place) and the union after it, then the polygons;
//  - ResizeEachPolygon (each merged polygon sized on its own, no union);
//  - goa::Resize per mode: plain +100 and -100, grow-shrink 100 (closing),
//    shrink-grow 100 (opening); klayout: sized(d, 3), and sized twice.
// Then Layout::DoResize +1000 of ../shared/data's d1.oas.gz layer 104/0 at
// block sizes 0 (one block), the default (0.5 mm), 10 mm and 2 mm on 1 and
// 8 threads, next to klayout's flat and tiled (10 mm) sized(1000, 3).
// Then the block grid against the sizing reach: a mixed 45-degree and
// any-angle layer of 106 x 105 um sized -200 at blocks 0, 173 and 37, and
// the IHP SRAM macro's metal 1 (8/0) sized +3000 at blocks 10,000 and 1000,
// on 1 thread, next to klayout's flat sized(d, 3) and sized(d, 2).
// Then a layer of 100 x 100 cells, two in three holding a cluster of
// overlapping 45-degree shapes and the others an any-angle triangle, apart
// from one another: the clusters go to the 45-degree engine, the triangles
// to the any-angle one; goa::Resize +13 and -9 and DoResize +13 (default
// block, 1 thread), next to klayout's sized(d, 3).
// "any_angle_resize_bench d1", "... grid" or "... cells" runs only those
// rows.
// Times are wall-clock milliseconds of the kernel work (input in memory),
// best of three runs. Each klayout run sizes a region built afresh: a region
// keeps its merged input once sized, so a second run on it would skip the
// input merge that every one of ours does (d1 prints that figure too).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/goa_resize.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"

namespace {

using zoru2::AnyAnglePolygons;
using zoru2::AnyAngleSegmentData;
using zoru2::Point;
using Clock = std::chrono::steady_clock;

double MillisecondsOf(const std::function<void()>& work, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

std::vector<std::vector<Point<int>>> Circles(int count) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> centre(0, 400000), radius(200, 2000);
  std::vector<std::vector<Point<int>>> rings;
  for (int i = 0; i < count; ++i) {
    const int cx = centre(rng), cy = centre(rng), r = radius(rng);
    std::vector<Point<int>> ring;
    for (int k = 0; k < 64; ++k) {
      const double angle = -2 * M_PI * k / 64;  // clockwise
      ring.emplace_back(cx + static_cast<int>(std::lround(r * std::cos(angle))),
                        cy + static_cast<int>(std::lround(r * std::sin(angle))));
    }
    rings.push_back(ring);
  }
  return rings;
}

AnyAngleSegmentData<int> Fill(const std::vector<std::vector<Point<int>>>& rings) {
  AnyAngleSegmentData<int> data;
  for (const auto& ring : rings) data.AddRing(ring.data(), ring.size());
  return data;
}

// klayout's lines that read the rings written to path (one ring per line,
// x y pairs) into the list polygons.
std::string KlayoutRings(const std::string& path) {
  return R"PY(
polygons = []
for line in open(")PY" +
         path + R"PY("):
    v = [int(t) for t in line.split()]
    polygons.append(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]))
)PY";
}

// klayout's lines that size a fresh region of polygons by each of sizes (a
// Python tuple) with sized(d, 3), best of three, and print it after label
// (a format taking d) with the time and the polygon count. A region keeps
// its merged input once sized: a later run on it would skip the merge that
// each of ours does.
std::string KlayoutSizedFresh(const std::string& sizes, const std::string& label) {
  return R"PY(
for d in )PY" +
         sizes +
         R"PY(:
    best = 1e9
    for k in range(3):
        r = pya.Region(polygons)
        t = time.time()
        s = r.sized(d, 3)
        best = min(best, time.time() - t)
    print((")PY" +
         label + R"PY(" % d) + ": %8.1f ms (%d polygons)" % (best * 1e3, s.count()))
)PY";
}

// DoResize of one layer of a layout at each block size on one thread (best
// of runs), printed with the name of the job.
void SizeAtBlocks(zoru2::Layout& layout, const zoru2::Layer& layer, int size,
                  std::initializer_list<uint32_t> blocks, const char* name, int runs) {
  for (const uint32_t block : blocks) {
    layout.SetGeometryOperationOption(1, block);
    const zoru2::Layer out{60001, 0};
    size_t count = 0;
    int status = 0;
    const double ms = MillisecondsOf(
        [&] {
          status = static_cast<int>(layout.DoResize(layer, out, size));
          const auto& shapes = layout.TopCell()->GetShapes(out);
          count = shapes.Raw<zoru2::Polygon<int>>().size() + shapes.Raw<zoru2::Box<int>>().size();
          layout.RemoveLayer(out);
        },
        runs);
    std::printf("%s DoResize %+d block %6u  1 thread: %8.1f ms (%zu shapes, status %d)\n", name,
                size, block, ms, count, status);
  }
}

// A mixed layer over 106 x 105 um (unit 1 nm): 45-degree octagons and
// wedges, any-angle triangles, boxes and long 45-degree bus stripes that
// cross hundreds of blocks of 173; written as rings to path for klayout.
std::unique_ptr<zoru2::Layout> MixedLayer(const zoru2::Layer& layer, const std::string& path) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> x(0, 106000), y(0, 105000), r(300, 2500), kind(0, 3);
  std::vector<std::vector<Point<int>>> rings;
  for (int i = 0; i < 3000; ++i) {
    const int cx = x(rng), cy = y(rng), a = r(rng), b = a * 5 / 12;
    switch (kind(rng)) {
      case 0:  // octagon, clockwise
        rings.push_back({{cx - b, cy - a},
                         {cx - a, cy - b},
                         {cx - a, cy + b},
                         {cx - b, cy + a},
                         {cx + b, cy + a},
                         {cx + a, cy + b},
                         {cx + a, cy - b},
                         {cx + b, cy - a}});
        break;
      case 1:  // 45-degree wedge
        rings.push_back({{cx, cy}, {cx + a, cy + a}, {cx + a, cy}});
        break;
      case 2:  // any-angle triangle
        rings.push_back({{cx, cy}, {cx + a / 3, cy + a}, {cx + a, cy + a / 7}});
        break;
      default:
        rings.push_back({{cx, cy}, {cx, cy + b}, {cx + a, cy + b}, {cx + a, cy}});
        break;
    }
  }
  for (int k = 0; k < 12; ++k) {  // 45-degree stripes 1.5 um wide
    const int c = -60000 + 15000 * k;
    rings.push_back({{c, 0}, {c + 105000, 105000}, {c + 107121, 105000}, {c + 2121, 0}});
  }
  auto layout = std::make_unique<zoru2::Layout>();
  layout->SetDatabaseUnit(0.001);
  zoru2::Cell* top = layout->GetOrCreateCell("TOP", true);
  auto& polygons = top->GetShapesForWrite(layer).Mutable<zoru2::Polygon<int>>();
  std::ofstream out(path);
  for (const auto& ring : rings) {
    polygons.emplace_back(ring.data(), static_cast<uint32_t>(ring.size()));
    for (const auto& p : ring) out << p.x << ' ' << p.y << ' ';
    out << '\n';
  }
  layout->SetTopCell("TOP");
  return layout;
}

// The block grid against the sizing reach (see the file comment).
void BlockGridRows() {
  const zoru2::Layer layer{1, 0};
  const std::string path = "/tmp/zoru_mixed_" + std::to_string(getpid()) + ".txt";
  {
    const auto layout = MixedLayer(layer, path);
    SizeAtBlocks(*layout, layer, -200, {0u, 173u, 37u}, "mixed 106x105 um", 3);
  }
  zoru2::bench::RunKlayoutPeer("import pya, time\n" + KlayoutRings(path) + R"PY(
best = 1e9
for k in range(3):
    r = pya.Region(polygons)  # a fresh region: sized keeps the merged input
    t = time.time()
    s = r.sized(-200, 3)
    best = min(best, time.time() - t)
print("mixed 106x105 um klayout sized(-200, 3) flat (1 thread): %8.1f ms (%d polygons)" % (best * 1e3, s.count()))
)PY");
  std::remove(path.c_str());
  const std::string sram = std::string(ZORU_SOURCE_DIR) +
                           "/../shared/data/orfs/flow/platforms/ihp-sg13g2/gds/"
                           "RM_IHPSG13_1P_1024x64_c2_bm_bist.gds";
  if (FILE* f = std::fopen(sram.c_str(), "rb")) {
    std::fclose(f);
    zoru2::gdsii::GdsiiReadOption option;
    std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(sram, option));
    if (layout != nullptr && layout->TopCell() != nullptr) {
      SizeAtBlocks(*layout, zoru2::Layer{8, 0}, 3000, {10000u, 1000u}, "SRAM metal1 8/0", 2);
    }
    zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + sram + R"PY(")
r = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(8, 0)))
t = time.time()
s = r.sized(3000, 2)
print("SRAM metal1 8/0 klayout sized(3000, 2) flat (1 thread): %8.1f ms (%d polygons)" % ((time.time() - t) * 1e3, s.count()))
)PY");
  } else {
    std::printf("the IHP SRAM macro is not available (needs ../shared/data)\n");
  }
}

// The layer of 45-degree clusters and any-angle triangles (see the file
// comment), also written as rings to path for klayout.
std::vector<std::vector<Point<int>>> MixedCells(const std::string& path) {
  std::mt19937 rng(58);
  std::uniform_int_distribution<int> kind(0, 2), corner(20, 180), pos(0, 120), len(20, 80),
      cut(1, 15), shape(0, 5), count(2, 5);
  std::vector<std::vector<Point<int>>> rings;
  for (int cell = 0; cell < 100 * 100; ++cell) {
    const int x0 = 300 * (cell % 100) + 40, y0 = 300 * (cell / 100) + 40;
    if (kind(rng) == 0) {
      std::vector<Point<int>> t;
      do {
        t = {{x0 + corner(rng), y0 + corner(rng)},
             {x0 + corner(rng), y0 + corner(rng)},
             {x0 + corner(rng), y0 + corner(rng)}};
      } while (int64_t{t[1].x - t[0].x} * (t[2].y - t[0].y) ==
               int64_t{t[2].x - t[0].x} * (t[1].y - t[0].y));
      rings.push_back(t);
      continue;
    }
    for (int i = count(rng); i > 0; --i) {
      const int x = x0 + pos(rng), y = y0 + pos(rng), w = len(rng), h = len(rng);
      const int k = shape(rng);
      if (k < 4) {
        const int a = std::min(w, h);
        const int sx = (k & 1) ? -1 : 1, sy = (k & 2) ? -1 : 1;
        const int cx = (k & 1) ? x + a : x, cy = (k & 2) ? y + a : y;
        rings.push_back({{cx, cy}, {cx + sx * a, cy}, {cx, cy + sy * a}});
      } else {
        const int d = std::min({cut(rng), w / 2 - 1, h / 2 - 1});
        rings.push_back({{x + d, y},
                         {x, y + d},
                         {x, y + h - d},
                         {x + d, y + h},
                         {x + w - d, y + h},
                         {x + w, y + h - d},
                         {x + w, y + d},
                         {x + w - d, y}});
      }
    }
  }
  // Clockwise, as goa reads rings.
  std::ofstream out(path);
  for (auto& ring : rings) {
    int64_t twice = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point<int>& a = ring[i];
      const Point<int>& b = ring[(i + 1) % ring.size()];
      twice += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    if (twice > 0) std::reverse(ring.begin(), ring.end());
    for (const auto& p : ring) out << p.x << ' ' << p.y << ' ';
    out << '\n';
  }
  return rings;
}

// The mixed cells (see the file comment).
void CellsRows() {
  const std::string path = "/tmp/zoru_cells_" + std::to_string(getpid()) + ".txt";
  auto rings = MixedCells(path);
  zoru2::PolygonPtrSet ptrs;
  for (auto& ring : rings) ptrs.push_back({&ring});
  for (const int size : {13, -9}) {
    size_t count = 0;
    const double ms = MillisecondsOf(
        [&] {
          zoru2::PolygonSet out;
          zoru2::goa::Resize(ptrs, size, zoru2::goa::ResizeMode::kPlain, out);
          count = out.size();
        },
        3);
    std::printf("cells 100x100 goa::Resize plain %+4d  1 thread: %8.1f ms (%zu polygons)\n", size,
                ms, count);
  }
  {
    zoru2::Layout layout;
    zoru2::Cell* top = layout.GetOrCreateCell("TOP", true);
    const zoru2::Layer layer{1, 0};
    auto& polygons = top->GetShapesForWrite(layer).Mutable<zoru2::Polygon<int>>();
    for (const auto& ring : rings) {
      polygons.emplace_back(ring.data(), static_cast<uint32_t>(ring.size()));
    }
    layout.SetTopCell("TOP");
    SizeAtBlocks(layout, layer, 13, {500000u}, "cells 100x100", 3);
  }
  zoru2::bench::RunKlayoutPeer(
      "import pya, time\n" + KlayoutRings(path) +
      KlayoutSizedFresh("(13, -9)", "cells 100x100 klayout sized(%d, 3) (1 thread)"));
  std::remove(path.c_str());
}

// DoResize +1000 of d1.oas.gz 104/0 (see the file comment).
void D1Rows() {
  const std::string d1 =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/klayout/testdata/other/d1.oas.gz";
  if (FILE* f = std::fopen(d1.c_str(), "rb")) {
    std::fclose(f);
    zoru2::oasis::OasisReadOption option;
    std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(d1, option));
    if (layout != nullptr) {
      // One block (block size 0), then blocks of 10 mm (klayout's tiles
      // below) and of 2 mm: a shape spanning many blocks is windowed to
      // each block's reach, not sized whole in each.
      for (const uint32_t block : {0u, 500000u, 10000000u, 2000000u}) {
        for (const uint32_t threads : {1u, 8u}) {
          layout->SetGeometryOperationOption(threads, block);
          const zoru2::Layer out{60000, 0};
          size_t count = 0;
          int status = 0;
          const double ms = MillisecondsOf(
              [&] {
                status = static_cast<int>(layout->DoResize(zoru2::Layer{104, 0}, out, 1000));
                const auto& shapes = layout->TopCell()->GetShapes(out);
                count =
                    shapes.Raw<zoru2::Polygon<int>>().size() + shapes.Raw<zoru2::Box<int>>().size();
                layout->RemoveLayer(out);
              },
              3);
          std::printf(
              "d1.oas.gz 104/0 DoResize +1000 block %8u  %u threads: %8.1f ms (%zu shapes, "
              "status %d)\n",
              block, threads, ms, count, status);
        }
      }
    }
    zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + d1 + R"PY(")
li = ly.find_layer(104, 0)
def fresh():
    r = pya.Region()
    for top in ly.top_cells():
        r += pya.Region(top.begin_shapes_rec(li))
    return r
best = 1e9
for k in range(3):
    r = fresh()
    t = time.time()
    s = r.sized(1000, 3)
    best = min(best, time.time() - t)
print("d1.oas.gz 104/0 klayout sized(1000, 3) flat (1 thread, best of 3): %8.1f ms (%d polygons)" % (best * 1e3, s.count()))
# The region keeps its merged form once sized: later runs skip the input
# merge that every run above (and every DoResize) does.
best = 1e9
for k in range(3):
    t = time.time()
    s = r.sized(1000, 3)
    best = min(best, time.time() - t)
print("d1.oas.gz 104/0 klayout sized(1000, 3) flat, input merge cached: %8.1f ms" % (best * 1e3))
r = fresh()
tp = pya.TilingProcessor()
tp.input("r", r)
tp.tile_size(10000.0, 10000.0)
tp.tile_border(2.7 * 1000 * ly.dbu, 2.7 * 1000 * ly.dbu)
tp.threads = 8
tp.dbu = ly.dbu
out = pya.Region()
tp.output("o", out)
tp.queue("_output(o, r.sized(1000, 3) & _tile.bbox)")
t = time.time()
tp.execute("size")
print("d1.oas.gz 104/0 klayout sized(1000, 3) tiles 10 mm, 8 threads: %8.1f ms (%d polygons)" % ((time.time() - t) * 1e3, out.count()))
)PY");
  } else {
    std::printf("d1.oas.gz not available (needs ../shared/data)\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "grid") {
    BlockGridRows();
    return 0;
  }
  if (only == "d1") {
    D1Rows();
    return 0;
  }
  if (only == "cells") {
    CellsRows();
    return 0;
  }
  constexpr int kCount = 10000;
  const auto rings = Circles(kCount);
  const std::string path = "/tmp/zoru_circles_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path);
    for (const auto& ring : rings) {
      for (const auto& p : ring) out << p.x << ' ' << p.y << ' ';
      out << '\n';
    }
  }
  for (const int amount : {100, -100}) {
    size_t resized = 0, each = 0;
    const double ms_resize = MillisecondsOf(
        [&] {
          AnyAngleSegmentData<int> data = Fill(rings);
          data.Resize(amount);
          AnyAnglePolygons out;
          data.GetPolygons(out);
          resized = out.size();
        },
        3);
    const double ms_each = MillisecondsOf(
        [&] {
          AnyAngleSegmentData<int> data = Fill(rings);
          AnyAnglePolygons out;
          data.ResizeEachPolygon(amount, out);
          each = out.size();
        },
        3);
    std::printf(
        "1e4 circles sized %+5d  1 thread  Resize+union: %8.1f ms (%zu polygons)  "
        "ResizeEachPolygon: %8.1f ms (%zu polygons)\n",
        amount, ms_resize, resized, ms_each, each);
  }
  {
    zoru2::PolygonSet polygons;
    for (const auto& ring : rings) polygons.push_back({ring});
    zoru2::PolygonPtrSet ptrs;
    for (auto& polygon : polygons) ptrs.push_back({&polygon[0]});
    using M = zoru2::goa::ResizeMode;
    struct Job {
      const char* name;
      int size;
      M mode;
    };
    for (const Job& job :
         {Job{"plain", 100, M::kPlain}, Job{"plain", -100, M::kPlain},
          Job{"grow-shrink", 100, M::kGrowShrink}, Job{"shrink-grow", 100, M::kShrinkGrow}}) {
      size_t count = 0;
      const double ms = MillisecondsOf(
          [&] {
            zoru2::PolygonSet out;
            zoru2::goa::Resize(ptrs, job.size, job.mode, out);
            count = out.size();
          },
          3);
      std::printf("1e4 circles goa::Resize %-11s %+5d  1 thread: %8.1f ms (%zu polygons)\n",
                  job.name, job.size, ms, count);
    }
  }
  D1Rows();
  zoru2::bench::RunKlayoutPeer(
      "import pya, time\n" + KlayoutRings(path) +
      KlayoutSizedFresh("(100, -100)", "1e4 circles sized %+5d  klayout sized(d, 3) (1 thread)") +
      R"PY(
for name, a, b in (("grow-shrink", 100, -100), ("shrink-grow", -100, 100)):
    best = 1e9
    for k in range(3):
        r = pya.Region(polygons)
        t = time.time()
        s = r.sized(a, 3).sized(b, 3)
        best = min(best, time.time() - t)
    print("1e4 circles klayout %-11s 100  sized twice (1 thread): %8.1f ms (%d polygons)" % (name, best * 1e3, s.count()))
)PY");
  std::remove(path.c_str());
  BlockGridRows();
  CellsRows();
  return 0;
}
