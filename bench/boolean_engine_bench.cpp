// The block boolean engine on the shared stress layout RAM32x16 (RAM32_1RW1R
// as a 4 x 4 array, flattened, ~20 million shapes): merge of met1 (68/20),
// met1 AND li1 (67/20) and met1 XOR li1 through BooleanOperator, at 1, 2, 4
// and 8 threads and block sizes of 50,000 and 500,000 dbu, in ms and output
// shapes; also met1 grown by 50 dbu (Resize), with the same phase figures;
// and the peak resident memory of the process.
//
// Peer: klayout doing the same three jobs on the same file, flat (one
// thread) and tiled (tiles 200 um, 8 threads), timed inside its script.
//   boolean_engine_bench [--no-peer] [--check] [--threads N] [--block B]
//                        [--job merge|AND|XOR|sized] [--shapes-only] [--no-shapes]
//                        [--repeat N] [--fine-only] [--requested-grid]
// --check also compares the regions of the three results with klayout's;
// --repeat runs every job of RAM32x16 N times (the machine may be shared:
// quote the smallest and the median).
//
// Before RAM32x16, shapes that stress the block grid rather than volume,
// each at the default block size (500,000 dbu) and as one block, at 8
// threads: two small boxes at opposite corners of the 32-bit plane (merge,
// AND, XOR); a 10^6-vertex staircase and a 10^6-vertex any-angle star
// (binning); and AND of a layer of 10^6 boxes with stripes, on the boxes and
// on the engine's own merge of them (one large ring with holes hung on it);
// then met1 of a real cell (caravel_clocking, 95 x 90 um) merged, ANDed
// with li1 and grown by 50 dbu at the default block size and at 37 dbu
// (millions of blocks over the cell, run as a few coarser ones), at 8
// threads and at one (--fine-only runs these rows alone).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "boolean/boolean_operator.h"
#include "core/thread_pool.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"

namespace {

using zoru2::Layer;

const Layer kMet1{68, 20};
const Layer kLi1{67, 20};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// An order-sensitive digest of the output (FNV-1a over every coordinate), so
// that two builds can be seen to write the same shapes in the same order.
uint64_t Digest(const zoru2::Shapes& out) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](int32_t v) {
    h ^= static_cast<uint32_t>(v);
    h *= 1099511628211ull;
  };
  for (const zoru2::Polygon<int>& p : out.Raw<zoru2::Polygon<int>>()) {
    mix(static_cast<int32_t>(p.count()));
    for (uint32_t i = 0; i < p.count(); ++i) {
      mix(p.points()[i].x);
      mix(p.points()[i].y);
    }
  }
  for (const zoru2::Box<int>& b : out.Raw<zoru2::Box<int>>()) {
    mix(b.low.x);
    mix(b.low.y);
    mix(b.high.x);
    mix(b.high.y);
  }
  return h;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Runs one job and prints its figures; with keep, the result is moved there.
void RunJob(const char* job, zoru2::Cell& top, unsigned threads, unsigned block,
            zoru2::Shapes* keep = nullptr) {
  std::unique_ptr<zoru2::ThreadPool> pool;
  if (threads > 1) pool = std::make_unique<zoru2::ThreadPool>(threads);
  zoru2::Shapes out;
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  {
    zoru2::BooleanOperator op(block, pool.get());
    if (std::strcmp(job, "merge met1") == 0) {
      op.Binning(top, kMet1, out);
    } else if (std::strcmp(job, "met1 sized +50") == 0) {
      op.Resize(top, kMet1, 50, out);
    } else if (std::strcmp(job, "met1 AND li1") == 0) {
      op.Boolean(zoru2::kBooleanIntersection, top, kMet1, kLi1, out);
    } else {
      op.Boolean(zoru2::kBooleanXor, top, kMet1, kLi1, out);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double cpu_ms = (CpuSeconds() - cpu0) * 1e3;
    const auto& p = op.processor().phase_times();
    std::printf(
        "%-14s %8.1f ms (cpu %8.1f)  index %6.1f  blocks %7.1f  stitch %6.1f (%4.1f%%)  output "
        "%6.1f ms  %8zu polygons %8zu boxes  digest %016llx  (%u threads, block %u dbu, %llu "
        "blocks)\n",
        job, ms, cpu_ms, p.index * 1e3, p.blocks * 1e3, p.stitch * 1e3, 100.0 * p.stitch * 1e3 / ms,
        p.output * 1e3, out.Raw<zoru2::Polygon<int>>().size(), out.Raw<zoru2::Box<int>>().size(),
        static_cast<unsigned long long>(Digest(out)), threads, block,
        static_cast<unsigned long long>(p.slots));
  }
  std::fflush(stdout);
  if (keep != nullptr) *keep = std::move(out);
}

// Writes the three results of 8 threads and the largest block size into the
// layout on layers 1000/0 (merge), 1001/0 (AND), 1002/0 (XOR), saves those
// layers as OASIS beside the stress layout and has klayout XOR each against
// its own result of the same job (tiled: exact, the tiles clip the XOR).
// Shape counts may differ (our rings join holes through slits, klayout keeps
// holes); the regions must not: every line must read 0 polygons.
void CheckAgainstKlayout(zoru2::Layout& layout, const std::string& path, unsigned block) {
  zoru2::Cell& top = *layout.TopCell();
  const char* names[] = {"merge met1", "met1 AND li1", "met1 XOR li1"};
  std::unordered_set<Layer> layers;
  for (uint32_t k = 0; k < 3; ++k) {
    zoru2::Shapes result;
    RunJob(names[k], top, 8, block, &result);
    top.GetShapesForWrite(Layer{1000 + k, 0}) = std::move(result);
    layers.insert(Layer{1000 + k, 0});
  }
  const std::string ours =
      (std::filesystem::path(path).parent_path() / "boolean_engine_results.oas").string();
  zoru2::oasis::OasisWriteOption option;
  option.layers = layers;
  if (!zoru2::oasis::Write(&layout, ours, option)) {
    std::fprintf(stderr, "cannot write %s\n", ours.c_str());
    return;
  }
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya
ly = pya.Layout()
ly.read(")PY" + path + R"PY(")
ours = pya.Layout()
ours.read(")PY" + ours + R"PY(")
top = ly.top_cell()
otop = ours.top_cell()
jobs = (("merge met1", "a.merged", 1000), ("met1 AND li1", "a & b", 1001),
        ("met1 XOR li1", "a ^ b", 1002))
for name, expr, layer in jobs:
    tp = pya.TilingProcessor()
    tp.input("a", ly, top.cell_index(), ly.layer(68, 20))
    tp.input("b", ly, top.cell_index(), ly.layer(67, 20))
    tp.input("c", ours, otop.cell_index(), ours.layer(layer, 0))
    out = pya.Region()
    tp.output("o", out)
    tp.tile_size(200.0, 200.0)
    tp.threads = 8
    tp.queue("_output(o, (" + expr + ") ^ c)")
    tp.execute("check")
    print("check %-14s ours XOR klayout: %d polygons (%s)" %
          (name, out.count(), "same region" if out.is_empty() else "REGIONS DIFFER"))
)PY");
}

// --requested-grid: every grid runs as asked, never coarsened (the figures
// from before the coarse walk).
bool g_requested_grid = false;

// One row of the grid cases: the job on a fresh operator, its time, the
// blocks of the grid, the blocks with shapes, the polygons cut along the
// grid and the output.
void GridRow(const char* name, zoru2::Cell& top, unsigned block, zoru2::ThreadPool* pool,
             const std::function<void(zoru2::BooleanOperator&, zoru2::Shapes&)>& job,
             zoru2::Shapes* keep = nullptr) {
  zoru2::Shapes out;
  zoru2::BooleanOperator op(block, pool);
  if (g_requested_grid) op.processor().set_block_edges(0);
  const double rss0 = PeakMb();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    job(op, out);
  } catch (const std::exception& e) {
    // A grid the machine cannot hold fails before it runs.
    std::printf("%-34s block %9u dbu  failed: %s\n", name, block, e.what());
    std::fflush(stdout);
    return;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const auto& p = op.processor().phase_times();
  std::printf(
      "%-34s block %9u dbu %10.1f ms  grid %10llu blocks, run as %6llu of %10llu dbu, %2llu cut  "
      "%7zu polygons %7zu boxes  peak +%.0f MB  (%u threads; index %.0f, grid %.0f, blocks %.0f, "
      "stitch %.0f, "
      "output %.0f ms)\n",
      name, block, ms, static_cast<unsigned long long>(p.grid_blocks),
      static_cast<unsigned long long>(p.slots), static_cast<unsigned long long>(p.block_side),
      static_cast<unsigned long long>(p.cut_polygons), out.Raw<zoru2::Polygon<int>>().size(),
      out.Raw<zoru2::Box<int>>().size(), PeakMb() - rss0, pool != nullptr ? 8u : 1u, p.index * 1e3,
      p.grid * 1e3, p.blocks * 1e3, p.stitch * 1e3, p.output * 1e3);
  (void)top;
  std::fflush(stdout);
  if (keep != nullptr) *keep = std::move(out);
}

void AddPolygon(zoru2::Cell& cell, const Layer& layer, const std::vector<zoru2::Point<int>>& p) {
  cell.GetShapesForWrite(layer).Mutable<zoru2::Polygon<int>>().emplace_back(
      p.data(), static_cast<uint32_t>(p.size()));
}

void RunGridCases() {
  using zoru2::Box;
  using zoru2::Point;
  const Layer a{1, 0}, b{2, 0}, merged{3, 0};
  zoru2::ThreadPool pool(8);
  const unsigned kDefault = 500000;
  {
    zoru2::Layout layout;
    zoru2::Cell& top = *layout.GetOrCreateCell("corners", true);
    auto& boxes_a = top.GetShapesForWrite(a).Mutable<Box<int>>();
    boxes_a.push_back(Box<int>(INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 648, INT32_MIN + 648));
    boxes_a.push_back(Box<int>(INT32_MAX - 648, INT32_MAX - 648, INT32_MAX - 1, INT32_MAX - 1));
    auto& boxes_b = top.GetShapesForWrite(b).Mutable<Box<int>>();
    boxes_b.push_back(Box<int>(INT32_MIN + 300, INT32_MIN + 1, INT32_MIN + 948, INT32_MIN + 648));
    boxes_b.push_back(Box<int>(INT32_MAX - 948, INT32_MAX - 648, INT32_MAX - 301, INT32_MAX - 1));
    GridRow("far-corner boxes merge", top, kDefault, &pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) { op.Merge(top, {a}, out); });
    GridRow("far-corner boxes AND", top, kDefault, &pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
              op.Boolean(zoru2::kBooleanIntersection, top, a, b, out);
            });
    GridRow("far-corner boxes XOR", top, kDefault, &pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
              op.Boolean(zoru2::kBooleanXor, top, a, b, out);
            });
  }
  {
    // 500,000 steps of 49 x 49 dbu: 10^6 vertices over 49 x 49 blocks.
    zoru2::Layout layout;
    zoru2::Cell& top = *layout.GetOrCreateCell("staircase", true);
    std::vector<Point<int>> p;
    p.reserve(1000002);
    int x = 0, y = 0;
    p.emplace_back(0, 0);
    for (int k = 0; k < 500000; ++k) {
      y += 49;
      p.emplace_back(x, y);
      x += 49;
      p.emplace_back(x, y);
    }
    p.emplace_back(x, 0);
    AddPolygon(top, a, p);
    for (unsigned block : {kDefault, 0u}) {
      GridRow("10^6-vertex staircase binning", top, block, &pool,
              [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) { op.Binning(top, a, out); });
    }
  }
  {
    // 10^6 vertices on radii alternating 12,000,000 and 11,990,000 dbu.
    zoru2::Layout layout;
    zoru2::Cell& top = *layout.GetOrCreateCell("star", true);
    std::vector<Point<int>> p;
    const int n = 1000000;
    p.reserve(n);
    for (int k = 0; k < n; ++k) {
      const double t = 2 * 3.14159265358979323846 * k / n;
      const double r = k % 2 == 0 ? 12000000.0 : 11990000.0;
      p.emplace_back(static_cast<int>(std::lround(r * std::cos(t))),
                     static_cast<int>(std::lround(r * std::sin(t))));
    }
    AddPolygon(top, a, p);
    for (unsigned block : {kDefault, 0u}) {
      GridRow("10^6-vertex any-angle binning", top, block, &pool,
              [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) { op.Binning(top, a, out); });
    }
  }
  {
    // 1000 x 1000 boxes of 9,000 dbu, rows 8,000 dbu apart and shifted by
    // half a pitch in turn: one connected region with a hole between every
    // four boxes. Stripes of 2,000 dbu every 50,000 dbu across it.
    zoru2::Layout layout;
    zoru2::Cell& top = *layout.GetOrCreateCell("boxes", true);
    auto& boxes = top.GetShapesForWrite(a).Mutable<Box<int>>();
    boxes.reserve(1000000);
    for (int j = 0; j < 1000; ++j) {
      for (int i = 0; i < 1000; ++i) {
        const int x0 = i * 10000 + (j % 2) * 5000, y0 = j * 8000;
        boxes.push_back(Box<int>(x0, y0, x0 + 9000, y0 + 10000));
      }
    }
    auto& stripes = top.GetShapesForWrite(b).Mutable<Box<int>>();
    for (int y = 0; y < 8000000; y += 50000)
      stripes.push_back(Box<int>(-1000, y, 10010000, y + 2000));
    zoru2::Shapes merged_out;
    GridRow(
        "merge of 10^6 boxes", top, kDefault, &pool,
        [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) { op.Merge(top, {a}, out); },
        &merged_out);
    uint64_t largest = 0;
    for (const auto& polygon : merged_out.Raw<zoru2::Polygon<int>>()) {
      largest = std::max<uint64_t>(largest, polygon.VertexCount());
    }
    std::printf("  (largest merged ring: %llu vertices)\n",
                static_cast<unsigned long long>(largest));
    top.GetShapesForWrite(merged) = std::move(merged_out);
    GridRow("AND boxes x stripes", top, kDefault, &pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
              op.Boolean(zoru2::kBooleanIntersection, top, a, b, out);
            });
    GridRow("AND merged boxes x stripes", top, kDefault, &pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
              op.Boolean(zoru2::kBooleanIntersection, top, merged, b, out);
            });
  }
}

// A real cell merged at the default block size and at a block size of 37
// dbu (millions of blocks over the cell), 8 threads: the fine grid's cost
// next to the default one's.
void RunFineGridRows() {
  struct Case {
    const char* file;  // in ../shared/data
    Layer layer;
  };
  const Case cases[] = {{"caravel/gds/caravel_clocking.gds.gz", Layer{68, 20}}};
  zoru2::ThreadPool eight(8);
  for (const Case& c : cases) {
    const std::string path = std::string(ZORU_SOURCE_DIR) + "/../shared/data/" + c.file;
    if (!std::filesystem::exists(path)) {
      std::printf("%s not available (../shared/data)\n", c.file);
      continue;
    }
    zoru2::gdsii::GdsiiReadOption option;
    std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(path, option));
    if (!layout || layout->TopCell() == nullptr) continue;
    zoru2::Cell& top = *layout->TopCell();
    const zoru2::Box<int> box = top.GetBoundingBox(c.layer);
    std::printf("%s %s: layer box %lld x %lld dbu\n", c.file, top.GetName().c_str(),
                static_cast<long long>(box.Width()), static_cast<long long>(box.Height()));
    const Layer other{67, 20};
    for (zoru2::ThreadPool* pool : {&eight, static_cast<zoru2::ThreadPool*>(nullptr)}) {
      for (unsigned block : {500000u, 37u}) {
        GridRow(
            "  merge, fine grid", top, block, pool,
            [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) { op.Merge(top, {c.layer}, out); });
      }
      for (unsigned block : {500000u, 37u}) {
        GridRow("  AND 67/20, fine grid", top, block, pool,
                [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
                  op.Boolean(zoru2::kBooleanIntersection, top, c.layer, other, out);
                });
      }
      for (unsigned block : {500000u, 37u}) {
        GridRow("  sized +50, fine grid", top, block, pool,
                [&](zoru2::BooleanOperator& op, zoru2::Shapes& out) {
                  op.Resize(top, c.layer, 50, out);
                });
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool peer = true;
  std::vector<unsigned> threads = {1, 2, 4, 8};
  std::vector<unsigned> blocks = {50000, 500000};
  bool check = false;
  int repeat = 1;
  bool shapes = true;
  bool stress = true;
  bool fine_only = false;
  std::vector<const char*> jobs = {"merge met1", "met1 AND li1", "met1 XOR li1", "met1 sized +50"};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else if (std::strcmp(argv[i], "--shapes-only") == 0) {
      stress = false;
    } else if (std::strcmp(argv[i], "--fine-only") == 0) {
      fine_only = true;
    } else if (std::strcmp(argv[i], "--requested-grid") == 0) {
      g_requested_grid = true;
    } else if (std::strcmp(argv[i], "--no-shapes") == 0) {
      shapes = false;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = {static_cast<unsigned>(std::atoi(argv[++i]))};
    } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
      blocks = {static_cast<unsigned>(std::atoi(argv[++i]))};
    } else if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) {
      const char* word = argv[++i];  // merge, AND, XOR or sized
      std::erase_if(jobs, [word](const char* job) { return std::strstr(job, word) == nullptr; });
    }
  }
  if (fine_only) {
    RunFineGridRows();
    return 0;
  }
  if (shapes) {
    RunGridCases();
    RunFineGridRows();
  }
  if (!stress) return 0;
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
  zoru2::Cell& top = *layout->TopCell();
  // Coarse blocks first: an index built for finer blocks is kept for coarser
  // ones, which would spare those runs their index build.
  std::sort(blocks.begin(), blocks.end(), std::greater<unsigned>());
  for (unsigned block : blocks) {
    for (unsigned n : threads) {
      for (const char* job : jobs) {
        for (int r = 0; r < repeat; ++r) RunJob(job, top, n, block);
      }
    }
  }
  std::printf("peak resident memory %.0f MB (layout included)\n", PeakMb());
  if (check) CheckAgainstKlayout(*layout, path, blocks.front());
  if (!peer) return 0;
  zoru2::bench::RunKlayoutFlatStressJobs(path);
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + path + R"PY(")
top = ly.top_cell()
for name, expr in (("merge met1", "a.merged"), ("met1 AND li1", "a & b"), ("met1 XOR li1", "a ^ b")):
    tp = pya.TilingProcessor()
    tp.input("a", ly, top.cell_index(), ly.layer(68, 20))
    tp.input("b", ly, top.cell_index(), ly.layer(67, 20))
    out = pya.Region()
    tp.output("o", out)
    tp.tile_size(200.0, 200.0)
    tp.threads = 8
    tp.queue("_output(o, " + expr + ")")
    t0 = time.time()
    tp.execute("bench")
    t = time.time() - t0
    print("klayout %-14s %10.1f ms  %9d polygons  (tiles 200 um, 8 threads)" % (name, t * 1e3, out.count()))
)PY");
  return 0;
}
