// Layer operations through Layout on the shared stress layout RAM32x16
// (RAM32_1RW1R as a 4 x 4 array, flattened, ~20 million shapes): binning of
// met1 (68/20), met1 AND li1 (67/20), met1 XOR li1 and the density of both
// layers over a grid of 100 x 100 windows, at 1 and 8 threads, in ms.
//
// Sizing: met1 grown by 50 dbu (DoResize) at 1, 2, 4 and 8 threads.
//
// Peer, in the same run: klayout doing the three geometry jobs flat (one
// thread) and tiled (tiles 200 um, 8 threads), and the window densities
// tiled with one tile per window (8 threads); the largest difference between
// its densities and ours is printed. klayout sizes met1 by 50 dbu flat and
// tiled, and XORs our 8-thread sizing (written to a temporary OASIS file)
// with its own: the area of the difference must be 0.
//   layer_ops_bench [--no-peer] [--threads N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace {

using zoru2::Layer;

const Layer kMet1{68, 20};
const Layer kLi1{67, 20};
const Layer kOut{1000, 0};
constexpr int kWindows = 100;  // per side
constexpr int kSize = 50;      // dbu, the sizing job

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

double TimeMs(const std::function<void()>& job) {
  const auto t0 = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs one geometry job into kOut of the top cell, prints its time and
// output size, and drops the output again.
void RunJob(const char* name, zoru2::Layout& layout, unsigned threads,
            const std::function<zoru2::ErrorCode(zoru2::Layout&)>& job) {
  layout.SetGeometryOperationOption(threads, 500000);
  zoru2::ErrorCode status = 0;
  const double ms = TimeMs([&] { status = job(layout); });
  const zoru2::Shapes& out = layout.TopCell()->GetShapes(kOut);
  std::printf("%-14s %10.1f ms  %9zu polygons %9zu boxes  (%u threads, status %ld)\n", name, ms,
              out.Raw<zoru2::Polygon<int>>().size(), out.Raw<zoru2::Box<int>>().size(), threads,
              static_cast<long>(status));
  std::fflush(stdout);
  layout.RemoveLayer(kOut);
}

// The window grid: the layers' box widened to whole windows, so that both
// tools measure the same, equal windows.
zoru2::DensityOption DensityGrid(zoru2::Layout& layout) {
  zoru2::Box<int> box = layout.TopCell()->GetBoundingBox(kMet1);
  zoru2::BoxUnion(box, layout.TopCell()->GetBoundingBox(kLi1));
  zoru2::DensityOption option;
  option.layers = {kMet1, kLi1};
  option.window_width = static_cast<int32_t>((int64_t{box.Width()} + kWindows - 1) / kWindows);
  option.window_height = static_cast<int32_t>((int64_t{box.Height()} + kWindows - 1) / kWindows);
  option.region = zoru2::Box<int>(box.low.x, box.low.y, box.low.x + kWindows * option.window_width,
                                  box.low.y + kWindows * option.window_height);
  return option;
}

// Our 8-thread sizing of met1 in a file of its own (layer 68/20 of one top
// cell), for klayout's XOR; empty when it could not be written.
std::string WriteSized(zoru2::Layout& layout) {
  layout.SetGeometryOperationOption(8, 500000);
  if (layout.DoResize(kMet1, kOut, kSize) != zoru2::kSuccess) return "";
  zoru2::Layout result;
  result.SetDatabaseUnit(layout.GetDatabaseUnit());
  zoru2::Cell* top = result.GetOrCreateCell("TOP", true);
  result.SetTopCell("TOP");
  top->GetShapesForWrite(kMet1).Merge(std::move(layout.TopCell()->GetShapesForWrite(kOut)));
  layout.RemoveLayer(kOut);
  const std::string path =
      (std::filesystem::temp_directory_path() / "layer_ops_bench_sized.oas").string();
  zoru2::oasis::OasisWriteOption option;
  return zoru2::oasis::Write(&result, path, option) ? path : "";
}

std::string PeerScript(const std::string& path, const zoru2::DensityOption& grid,
                       const std::vector<double>& ours, const std::string& sized) {
  std::ostringstream s;
  s.precision(17);
  s << "import pya, time\n"
    << "ly = pya.Layout()\nly.read(\"" << path << "\")\ntop = ly.top_cell()\n"
    << "dbu = ly.dbu\n"
    << "sized_path = \"" << sized << "\"\n"
    << "size = " << kSize << "\n"
    << "ours = [";
  for (size_t i = 0; i < ours.size(); ++i) s << (i ? "," : "") << ours[i];
  s << "]\n"
    << "x0, y0, w, h, n = " << grid.region.low.x << ", " << grid.region.low.y << ", "
    << grid.window_width << ", " << grid.window_height << ", " << kWindows << "\n";
  s << R"PY(
def processor(threads, tile_w, tile_h):
    tp = pya.TilingProcessor()
    tp.input("a", ly, top.cell_index(), ly.layer(68, 20))
    tp.input("b", ly, top.cell_index(), ly.layer(67, 20))
    tp.threads = threads
    tp.tile_size(tile_w, tile_h)
    return tp

for name, expr in (("merge met1", "a.merged"), ("met1 AND li1", "a & b"), ("met1 XOR li1", "a ^ b")):
    tp = processor(8, 200.0, 200.0)
    out = pya.Region()
    tp.output("o", out)
    tp.queue("_output(o, " + expr + ")")
    t0 = time.time()
    tp.execute("bench")
    print("klayout %-14s %10.1f ms  %9d polygons  (tiles 200 um, 8 threads)" % (name, (time.time() - t0) * 1e3, out.count()))

t0 = time.time()
flat = pya.Region(top.begin_shapes_rec(ly.layer(68, 20))).sized(size)
print("klayout met1 sized +%d  %10.1f ms  %9d polygons  (flat, 1 thread)" % (size, (time.time() - t0) * 1e3, flat.count()))
tp = processor(8, 200.0, 200.0)
tp.tile_border(4 * size * dbu, 4 * size * dbu)
out = pya.Region()
tp.output("o", out)
tp.queue("_output(o, a.sized(" + str(size) + ") & _tile.bbox)")
t0 = time.time()
tp.execute("sized")
print("klayout met1 sized +%d  %10.1f ms  %9d polygons  (tiles 200 um, 8 threads)" % (size, (time.time() - t0) * 1e3, out.count()))
if sized_path:
    ours_ly = pya.Layout()
    ours_ly.read(sized_path)
    ours_sized = pya.Region(ours_ly.top_cell().begin_shapes_rec(ours_ly.layer(68, 20)))
    diff = ours_sized ^ flat
    print("klayout XOR of our met1 sized +%d with its own: area %d, %d polygons" % (size, diff.area(), diff.count()))

class Densities(pya.TileOutputReceiver):
    def __init__(self):
        self.values = {}
    def put(self, ix, iy, tile, obj, dbu, clip):
        self.values[(ix, iy)] = obj

worst = 0.0
t0 = time.time()
for k, layer in enumerate(("a", "b")):
    tp = processor(8, w * dbu, h * dbu)
    tp.tile_origin(x0 * dbu, y0 * dbu)
    tp.tiles(n, n)
    got = Densities()
    tp.output("o", got)
    tp.queue("_output(o, to_f((" + layer + " & _tile.bbox).area) / _tile.bbox.area)")
    tp.execute("density")
    for (ix, iy), v in got.values.items():
        worst = max(worst, abs(v - ours[k * n * n + iy * n + ix]))
print("klayout density      %10.1f ms  %d x %d windows, 2 layers, largest difference from ours %.3g  (one tile per window, 8 threads)" % ((time.time() - t0) * 1e3, n, n, worst))
)PY";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool peer = true;
  std::vector<unsigned> threads = {1, 8};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = {static_cast<unsigned>(std::atoi(argv[++i]))};
    }
  }
  const std::string path = zoru2::bench::StressLayoutPath();
  if (path.empty() || !std::filesystem::exists(path)) {
    std::fprintf(stderr, "RAM32x16 not available (needs klayout and ../shared/data)\n");
    return 1;
  }
  zoru2::oasis::OasisReadOption read_option;
  read_option.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, read_option));
  if (!layout || layout->TopCell() == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<unsigned> sizing_threads = {1, 2, 4, 8};
  if (threads.size() == 1) sizing_threads = threads;
  for (unsigned n : sizing_threads) {
    RunJob("met1 sized +50", *layout, n,
           [](zoru2::Layout& l) { return l.DoResize(kMet1, kOut, kSize); });
  }
  for (unsigned n : threads) {
    RunJob("binning met1", *layout, n,
           [](zoru2::Layout& l) { return l.LayerBinning(kMet1, kOut); });
    RunJob("met1 AND li1", *layout, n, [](zoru2::Layout& l) {
      return l.DoBoolean(zoru2::kBooleanIntersection, {kMet1, kLi1}, kOut);
    });
    RunJob("met1 XOR li1", *layout, n, [](zoru2::Layout& l) {
      return l.DoBoolean(zoru2::kBooleanXor, {kMet1, kLi1}, kOut);
    });
  }
  const zoru2::DensityOption grid = DensityGrid(*layout);
  std::vector<double> densities;
  for (unsigned n : threads) {
    layout->SetGeometryOperationOption(n, 500000);
    std::vector<double> values;
    zoru2::ErrorCode status = 0;
    const double ms = TimeMs([&] { status = layout->Density(grid, values); });
    double mean = 0;
    for (double v : values) mean += v;
    mean /= std::max<size_t>(values.size(), 1);
    std::printf(
        "density        %10.1f ms  %d x %d windows of %d x %d dbu, 2 layers, mean %.6f"
        "  (%u threads, status %ld)\n",
        ms, kWindows, kWindows, grid.window_width, grid.window_height, mean, n,
        static_cast<long>(status));
    std::fflush(stdout);
    if (!densities.empty() && densities != values) std::printf("  differs from the first run!\n");
    densities = std::move(values);
  }
  std::printf("peak resident memory %.0f MB (layout included)\n", PeakMb());
  if (!peer) return 0;
  const std::string sized = WriteSized(*layout);
  zoru2::bench::RunKlayoutFlatStressJobs(path);
  zoru2::bench::RunKlayoutPeer(PeerScript(path, grid, densities, sized));
  if (!sized.empty()) std::filesystem::remove(sized);
  return 0;
}
