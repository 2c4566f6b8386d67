// Polygon decomposition, one thread, best of N runs:
//  - SplitPolygon of a Manhattan comb of 10^5 vertices at the limits 8000
//    and 100 (axis-parallel cuts);
//  - SplitPolygon of every polygon of more than 8000 vertices of
//    klayout/testdata/bool/special2_au5.oas (any angle: ear clipping and
//    triangle merging) at the limit 8000;
//  - gdsii::Write of that file at 1 and 8 threads (which splits those
//    polygons), next to klayout writing the same file as GDSII (its writer
//    splits polygons above 8000 points too);
//  - gdsii::Write of klayout/testdata/bool/special3_au5.oas (Manhattan
//    polygons over 8000 vertices) at 1 and 8 threads, next to klayout;
//  - SplitPolygon (with its piece counts) and gdsii::Write of the outlines
//    with thousands of holes of
//    converted/RAM32_1RW1R_strict_cblock.oas, prBoundary 235/4 minus met1
//    68/20 and minus li1 67/20 (one Manhattan outline each, split because of
//    their size), next to klayout computing and writing the same
//    differences.
//  - SplitPolygon of single polygons next to klayout writing each as
//    GDSII: the comb, stars of 20,000 and 10^5 points, the box of RAM32's
//    met1 minus met1 (one keyholed outline) as it is, as an exact
//    45-degree copy and rotated by 23 degrees, and the box of the IHP SRAM
//    macro's metal 1 minus metal 1 and its 45-degree copy; then
//    SplitPolygon of the polygons over 8000 points of special2_au5.oas
//    100/0 and special2.oas 2/0 (flat) (--split-only: these rows alone;
//    --no-stars: without the stars, whose klayout write runs for minutes
//    and is stopped after one or two).
//   decompose_bench [--runs N] [--no-peer] [--split-only] [--no-stars]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "geometry/decompose/split_polygon.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/boolean_type.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace {

using zoru2::Point;
using zoru2::Polygon;

double BestMs(int runs, const std::function<void()>& job) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    job();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// Python for klayout: `pieces`, the BOUNDARY records of the GDSII file at
// `path`, counted from its record headers (klayout's reader warns about
// every record longer than 32767 bytes, which its own writer makes).
const std::string kCountBoundaries =
    "data = open(path, 'rb').read()\n"
    "pieces, at = 0, 0\n"
    "while at + 4 <= len(data):\n"
    "    n = (data[at] << 8) | data[at + 1]\n"
    "    pieces += data[at + 2] == 0x08\n"
    "    if n < 4: break\n"
    "    at += n\n";

// 4 * teeth vertices: a spine and teeth of width 2, gaps of 3.
Polygon<int> Comb(int teeth, int height) {
  std::vector<Point<int>> ring{{0, 0}};
  for (int t = 0; t < teeth; ++t) {
    const int x = 5 * t;
    ring.emplace_back(x, height);
    ring.emplace_back(x + 2, height);
    if (t + 1 < teeth) {
      ring.emplace_back(x + 2, 10);
      ring.emplace_back(x + 5, 10);
    }
  }
  ring.emplace_back(5 * (teeth - 1) + 2, 0);
  return Polygon<int>(ring);
}

std::string Ram32Source() {
  return std::string(ZORU_SOURCE_DIR) + "/../shared/data/converted/RAM32_1RW1R_strict_cblock.oas";
}

// The RAM32 macro from the shared data, or null (with a line saying why) when
// it is absent or unreadable, so the rows that need it are skipped.
std::unique_ptr<zoru2::Layout> ReadRam32Macro(const char* rows) {
  const std::string source = Ram32Source();
  if (!std::filesystem::exists(source)) {
    std::printf("RAM32_1RW1R_strict_cblock.oas not found (%s): skipping the %s rows\n",
                source.c_str(), rows);
    return nullptr;
  }
  zoru2::oasis::OasisReadOption read_option;
  std::unique_ptr<zoru2::Layout> macro(zoru2::oasis::Read(source, read_option));
  if (!macro || macro->TopCell() == nullptr) {
    std::printf("cannot read %s\n", source.c_str());
    return nullptr;
  }
  return macro;
}

// gdsii::Write of prBoundary minus met1 and minus li1 of the RAM32 macro:
// two outlines of 437,714 and 880,922 vertices with their holes spliced in,
// split into pieces of at most 8000 on the way out.
void OutlineRows(int runs, bool peer, const std::string& target) {
  const std::string source = Ram32Source();
  std::unique_ptr<zoru2::Layout> macro = ReadRam32Macro("outline");
  if (!macro) return;
  const zoru2::Layer boundary{235, 4};
  const zoru2::Layer outputs[2] = {{1000, 0}, {1001, 0}};
  const zoru2::Layer subtracted[2] = {{68, 20}, {67, 20}};
  zoru2::Layout outlines;
  outlines.SetDatabaseUnit(macro->GetDatabaseUnit());
  zoru2::Cell* top = outlines.GetOrCreateCell(macro->TopCell()->GetName(), true);
  uint64_t largest = 0;
  for (int i = 0; i < 2; ++i) {
    if (macro->DoBoolean(zoru2::kBooleanDifference, {boundary, subtracted[i]}, outputs[i]) !=
        zoru2::kSuccess) {
      std::printf("DoBoolean failed\n");
      return;
    }
    const zoru2::Shapes& shapes = macro->TopCell()->GetShapes(outputs[i]);
    auto& polygons = top->GetShapesForWrite(outputs[i]).Mutable<Polygon<int>>();
    for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
      largest = std::max(largest, p.VertexCount());
      polygons.push_back(p);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (const Polygon<int>& p : top->GetShapes(outputs[i]).Raw<Polygon<int>>()) {
      if (p.VertexCount() <= 8000) continue;
      size_t pieces = 0;
      const double ms = BestMs(runs, [&] {
        std::vector<Polygon<int>> out;
        zoru2::SplitPolygon(p, out, 8000);
        pieces = out.size();
      });
      std::printf(
          "SplitPolygon RAM32 235/4 - %d/20 outline %llu vertices, limit 8000, 1 thread: %.1f ms, "
          "%zu pieces\n",
          subtracted[i].layer, static_cast<unsigned long long>(p.VertexCount()), ms, pieces);
    }
  }
  for (uint32_t threads : {1u, 8u}) {
    zoru2::gdsii::GdsiiWriteOption option;
    option.thread_count = threads;
    bool ok = true;
    const double ms =
        BestMs(runs, [&] { ok = zoru2::gdsii::Write(&outlines, target, option) && ok; });
    std::printf(
        "gdsii::Write RAM32 235/4 - 68/20 and 235/4 - 67/20 (largest outline %llu vertices), "
        "%u thread%s: %.1f ms%s\n",
        static_cast<unsigned long long>(largest), threads, threads == 1 ? "" : "s", ms,
        ok ? "" : " (FAILED)");
  }
  std::filesystem::remove(target);
  if (peer) {
    zoru2::bench::RunKlayoutPeer(
        "import pya, time, os, tempfile\n"
        "src = pya.Layout()\n"
        "src.read('" +
        source +
        "')\n"
        "def flat(l, d):\n"
        "    r = pya.Region()\n"
        "    r.insert(src.top_cell().begin_shapes_rec(src.find_layer(l, d)))\n"
        "    return r\n"
        "a = flat(235, 4)\n"
        "outs = [a - flat(68, 20), a - flat(67, 20)]\n"
        "ly = pya.Layout()\n"
        "ly.dbu = src.dbu\n"
        "top = ly.create_cell('TOP')\n"
        "for i, r in enumerate(outs):\n"
        "    top.shapes(ly.layer(1000 + i, 0)).insert(r)\n"
        "path = os.path.join(tempfile.mkdtemp(), 'w.gds')\n"
        "best = 1e300\n"
        "for r in range(" +
        std::to_string(runs) +
        "):\n"
        "    t0 = time.time()\n"
        "    ly.write(path)\n"
        "    best = min(best, time.time() - t0)\n" +
        kCountBoundaries +
        "print('klayout write of the same outlines as GDSII, 1 thread: %.1f ms, %d pieces' % "
        "(best * 1000, pieces))\n"
        "os.remove(path)\n");
  }
}

// gdsii::Write of `layout` at 1 and 8 threads, next to klayout writing
// `source` as GDSII; `name` labels the rows.
void WriteRows(zoru2::Layout* layout, const std::string& source, const char* name, int runs,
               bool peer, const std::string& target) {
  for (uint32_t threads : {1u, 8u}) {
    zoru2::gdsii::GdsiiWriteOption option;
    option.thread_count = threads;
    bool ok = true;
    const double ms = BestMs(runs, [&] { ok = zoru2::gdsii::Write(layout, target, option) && ok; });
    std::printf("gdsii::Write %s, %u thread%s: %.1f ms%s\n", name, threads, threads == 1 ? "" : "s",
                ms, ok ? "" : " (FAILED)");
  }
  std::filesystem::remove(target);
  if (peer) {
    zoru2::bench::RunKlayoutPeer(
        "import pya, time, os, tempfile\n"
        "ly = pya.Layout()\n"
        "ly.read('" +
        source +
        "')\n"
        "path = os.path.join(tempfile.mkdtemp(), 'w.gds')\n"
        "best = 1e300\n"
        "for r in range(" +
        std::to_string(runs) +
        "):\n"
        "    t0 = time.time()\n"
        "    ly.write(path)\n"
        "    best = min(best, time.time() - t0)\n"
        "print('klayout write " +
        name +
        " as GDSII, 1 thread: %.1f ms' % (best * 1000))\n"
        "os.remove(path)\n");
  }
}

// gdsii::Write of a file whose Manhattan polygons exceed 8000 vertices
// (klayout/testdata/bool/special3_au5.oas), at 1 and 8 threads, next to
// klayout writing it as GDSII.
void ManhattanFileRows(int runs, bool peer, const std::string& target) {
  const std::string source =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/klayout/testdata/bool/special3_au5.oas";
  if (!std::filesystem::exists(source)) {
    std::printf("special3_au5.oas not found (%s): skipping its rows\n", source.c_str());
    return;
  }
  zoru2::oasis::OasisReadOption read_option;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(source, read_option));
  if (!layout) {
    std::printf("cannot read %s\n", source.c_str());
    return;
  }
  WriteRows(layout.get(), source, "special3_au5", runs, peer, target);
}

// A star of `points` vertices (an even count): spikes out to radius 10^6
// between inner vertices at radius 10^5, counter-clockwise.
Polygon<int> Star(int points) {
  std::vector<Point<int>> ring;
  ring.reserve(static_cast<size_t>(points));
  for (int i = 0; i < points; ++i) {
    const double a = 2 * M_PI * i / points;
    const double r = i % 2 ? 1e5 : 1e6;
    ring.emplace_back(static_cast<int>(std::lround(r * std::cos(a))),
                      static_cast<int>(std::lround(r * std::sin(a))));
  }
  return Polygon<int>(ring);
}

// The same ring turned into a 45-degree one, exactly: (x, y) -> (x - y,
// x + y) takes axis-parallel edges to diagonal ones (and scales by the
// square root of 2).
Polygon<int> Diagonal(const Polygon<int>& p) {
  std::vector<Point<int>> ring;
  p.AppendVertices(ring);
  for (Point<int>& q : ring) q = Point<int>(q.x - q.y, q.x + q.y);
  return Polygon<int>(ring);
}

// The same ring rotated by `degrees` about the origin, rounded to the grid.
Polygon<int> Rotated(const Polygon<int>& p, double degrees) {
  std::vector<Point<int>> ring;
  p.AppendVertices(ring);
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  for (Point<int>& q : ring) {
    q = Point<int>(static_cast<int>(std::lround(c * q.x - s * q.y)),
                   static_cast<int>(std::lround(s * q.x + c * q.y)));
  }
  return Polygon<int>(ring);
}

// SplitPolygon of one polygon at the limit 8000 (time, pieces, largest
// piece), next to klayout writing the same polygon as GDSII (its writer
// splits polygons above 8000 points too): the polygon goes to klayout
// through an OASIS file, and only klayout's write is timed.
// klayout's write of a star takes minutes (636 s for 20,000 points on this
// machine): with give_up_s > 0 the peer gets that long, one run, and a row
// without its figure means it did not finish in time.
void SplitRow(const char* name, const Polygon<int>& polygon, int runs, bool peer,
              const std::string& scratch, int give_up_s = 0) {
  size_t pieces = 0;
  uint64_t largest = 0;
  const double ms = BestMs(runs, [&] {
    std::vector<Polygon<int>> out;
    zoru2::SplitPolygon(polygon, out, 8000);
    pieces = out.size();
    largest = 0;
    for (const Polygon<int>& q : out) largest = std::max(largest, q.VertexCount());
  });
  std::printf(
      "SplitPolygon %s, %llu vertices, limit 8000, 1 thread: %.1f ms, %zu pieces (largest "
      "%llu)\n",
      name, static_cast<unsigned long long>(polygon.VertexCount()), ms, pieces,
      static_cast<unsigned long long>(largest));
  if (!peer) return;
  zoru2::Layout layout;
  layout.SetDatabaseUnit(0.001);
  zoru2::Cell* top = layout.GetOrCreateCell("TOP", true);
  top->GetShapesForWrite(zoru2::Layer{1, 0}).Mutable<Polygon<int>>().push_back(polygon);
  const std::string oas = scratch + ".oas";
  zoru2::oasis::OasisWriteOption option;
  if (!zoru2::oasis::Write(&layout, oas, option)) {
    std::printf("cannot write %s for klayout\n", oas.c_str());
    return;
  }
  zoru2::bench::RunKlayoutPeer(
      "import pya, time, os\n"
      "ly = pya.Layout()\n"
      "ly.read('" +
      oas +
      "')\n"
      "path = '" +
      scratch +
      ".gds'\n"
      "import signal, sys\n"
      "give_up = " +
      std::to_string(give_up_s) +
      "\n"
      "watchdog = 0\n"
      "if give_up > 0:\n"
      "    print('  klayout write of the same polygon as GDSII, 1 thread: given %d s "
      "(no figure below: not done in time)' % give_up)\n"
      "    sys.stdout.flush()\n"
      // klayout takes no alarm signal: a child process stops it instead.
      "    me = os.getpid()\n"
      "    watchdog = os.fork()\n"
      "    if watchdog == 0:\n"
      "        time.sleep(give_up)\n"
      "        os.kill(me, signal.SIGKILL)\n"
      "        os._exit(0)\n"
      "best = 1e300\n"
      "for r in range(1 if give_up > 0 else " +
      std::to_string(runs) +
      "):\n"
      "    t0 = time.time()\n"
      "    ly.write(path)\n"
      "    best = min(best, time.time() - t0)\n" +
      kCountBoundaries +
      "if watchdog > 0:\n"
      "    os.kill(watchdog, signal.SIGKILL)\n"
      "print('  klayout write of the same polygon as GDSII, 1 thread: %.1f ms, %d pieces' % "
      "(best * 1000, pieces))\n"
      "os.remove(path)\n");
  std::filesystem::remove(oas);
  std::filesystem::remove(scratch + ".gds");  // left by a peer stopped in time
}

// The box of a metal layer (or its lower left corner, 1 / fraction of it
// each way) minus the layer: one Manhattan outline with thousands of holes
// spliced in, as users get it inverting a metal layer; SplitRow of it and
// of its exact 45-degree copy, and with `rotated` also turned by 23
// degrees.
void KeyholedRowsOf(const char* name, zoru2::Layout& macro, const zoru2::Layer& metal, bool rotated,
                    int runs, bool peer, const std::string& scratch, int fraction = 1) {
  const zoru2::Layer box_layer{1000, 0}, result{1001, 0};
  zoru2::Box<int> box = macro.TopCell()->GetBoundingBox(metal);
  box.high.x = static_cast<int>(box.low.x + (int64_t{box.high.x} - box.low.x) / fraction);
  box.high.y = static_cast<int>(box.low.y + (int64_t{box.high.y} - box.low.y) / fraction);
  macro.TopCell()->GetShapesForWrite(box_layer).Mutable<zoru2::Box<int>>().push_back(box);
  if (macro.DoBoolean(zoru2::kBooleanDifference, {box_layer, metal}, result) != zoru2::kSuccess) {
    std::printf("DoBoolean failed\n");
    return;
  }
  const Polygon<int>* largest = nullptr;
  for (const Polygon<int>& p : macro.TopCell()->GetShapes(result).Raw<Polygon<int>>()) {
    if (largest == nullptr || p.VertexCount() > largest->VertexCount()) largest = &p;
  }
  if (largest == nullptr) {
    std::printf("no outline in the box minus the layer\n");
    return;
  }
  const std::string base = name;
  SplitRow((base + " (keyholed)").c_str(), *largest, runs, peer, scratch);
  SplitRow((base + ", 45-degree copy").c_str(), Diagonal(*largest), runs, peer, scratch);
  if (rotated) {
    SplitRow((base + ", rotated 23 degrees").c_str(), Rotated(*largest, 23), runs, peer, scratch);
  }
}

// RAM32's met1 (68/20), and the IHP SRAM macro's metal 1 (8/0) in the lower
// left quarter (each way) of its box.
void KeyholedRows(int runs, bool peer, const std::string& scratch) {
  if (std::unique_ptr<zoru2::Layout> macro = ReadRam32Macro("keyholed")) {
    KeyholedRowsOf("RAM32 box - met1", *macro, zoru2::Layer{68, 20}, true, runs, peer, scratch);
  }
  const std::string sram = std::string(ZORU_SOURCE_DIR) +
                           "/../shared/data/orfs/flow/platforms/ihp-sg13g2/gds/"
                           "RM_IHPSG13_1P_1024x64_c2_bm_bist.gds";
  if (!std::filesystem::exists(sram)) {
    std::printf("the IHP SRAM macro is not available (%s): skipping its rows\n", sram.c_str());
    return;
  }
  zoru2::gdsii::GdsiiReadOption option;
  std::unique_ptr<zoru2::Layout> layout(zoru2::gdsii::Read(sram, option));
  if (layout == nullptr || layout->TopCell() == nullptr) {
    std::printf("cannot read %s\n", sram.c_str());
    return;
  }
  KeyholedRowsOf("IHP SRAM quarter box - metal1", *layout, zoru2::Layer{8, 0}, false, runs, peer,
                 scratch, 4);
}

// Adds the polygons of shapes over 8000 points to big (their vertices to
// vertices).
void AddBigPolygons(const zoru2::Shapes& shapes, std::vector<const Polygon<int>*>& big,
                    uint64_t& vertices) {
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
    if (p.VertexCount() > 8000) {
      big.push_back(&p);
      vertices += p.VertexCount();
    }
  }
}

// SplitPolygon at 8000 of every polygon of big, best of runs: milliseconds,
// and the pieces of one run in pieces.
double SplitAllMs(const std::vector<const Polygon<int>*>& big, int runs, size_t& pieces) {
  return BestMs(runs, [&] {
    pieces = 0;
    for (const Polygon<int>* p : big) {
      std::vector<Polygon<int>> out;
      zoru2::SplitPolygon(*p, out, 8000);
      pieces += out.size();
    }
  });
}

// SplitPolygon at 8000 of every polygon over 8000 points of one layer of the
// flattened top cell of a klayout test file; returns the milliseconds (best
// of runs), or a negative value when the file is absent.
double LayerSplitRow(const char* file, const zoru2::Layer& layer, int runs) {
  const std::string source =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/klayout/testdata/bool/" + file;
  if (!std::filesystem::exists(source)) {
    std::printf("%s not found (%s): skipping its row\n", file, source.c_str());
    return -1;
  }
  zoru2::oasis::OasisReadOption read_option;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(source, read_option));
  if (!layout || layout->FlattenTopCell() != zoru2::kSuccess) {
    std::printf("cannot read and flatten %s\n", source.c_str());
    return -1;
  }
  std::vector<const Polygon<int>*> big;
  uint64_t vertices = 0;
  AddBigPolygons(layout->TopCell()->GetShapes(layer), big, vertices);
  size_t pieces = 0;
  const double ms = SplitAllMs(big, runs, pieces);
  std::printf(
      "SplitPolygon %s %u/%u (flat): %zu polygons over 8000 vertices (%llu vertices), limit "
      "8000, 1 thread: %.1f ms, %zu pieces\n",
      file, layer.layer, layer.datatype, big.size(), static_cast<unsigned long long>(vertices), ms,
      pieces);
  return ms;
}

// The any-angle outlines of special2_au5.oas 100/0 and special2.oas 2/0.
void SpecialLayerRows(int runs) {
  const double a = LayerSplitRow("special2_au5.oas", zoru2::Layer{100, 0}, runs);
  const double b = LayerSplitRow("special2.oas", zoru2::Layer{2, 0}, runs);
  if (a >= 0 && b >= 0) std::printf("  the two together: %.1f ms\n", a + b);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  bool only_split = false;
  bool stars = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
    if (std::strcmp(argv[i], "--split-only") == 0) only_split = true;
    if (std::strcmp(argv[i], "--no-stars") == 0) stars = false;
  }
  const Polygon<int> comb = Comb(25000, 1000);
  for (int limit : {8000, 100}) {
    size_t pieces = 0;
    const double ms = BestMs(runs, [&] {
      std::vector<Polygon<int>> out;
      zoru2::SplitPolygon(comb, out, limit);
      pieces = out.size();
    });
    std::printf(
        "SplitPolygon manhattan comb %llu vertices, limit %d, 1 thread: %.1f ms, %zu pieces\n",
        static_cast<unsigned long long>(comb.VertexCount()), limit, ms, pieces);
  }

  const std::string scratch = std::filesystem::temp_directory_path().string() +
                              "/decompose_bench_split_" + std::to_string(getpid());
  SplitRow("manhattan comb", comb, runs, peer, scratch);
  KeyholedRows(runs, peer, scratch);
  SpecialLayerRows(runs);
  if (stars) {
    SplitRow("star", Star(20000), runs, peer, scratch, 120);
    SplitRow("star", Star(100000), runs, peer, scratch, 60);
  }
  if (only_split) return 0;

  const std::string source =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/klayout/testdata/bool/special2_au5.oas";
  if (!std::filesystem::exists(source)) {
    std::printf("special2_au5.oas not found (%s): skipping the file figures\n", source.c_str());
    return 0;
  }
  zoru2::oasis::OasisReadOption read_option;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(source, read_option));
  if (!layout) {
    std::printf("cannot read %s\n", source.c_str());
    return 1;
  }
  std::vector<const Polygon<int>*> big;
  uint64_t big_vertices = 0;
  for (zoru2::Cell* cell : layout->GetAllCells()) {
    for (const auto& [layer, shapes] : cell->GetShapeMap())
      AddBigPolygons(shapes, big, big_vertices);
  }
  size_t pieces = 0;
  const double split_ms = SplitAllMs(big, runs, pieces);
  std::printf(
      "SplitPolygon special2_au5: %zu polygons over 8000 vertices (%llu vertices), limit "
      "8000, 1 thread: %.1f ms, %zu pieces\n",
      big.size(), static_cast<unsigned long long>(big_vertices), split_ms, pieces);

  const std::string target = std::filesystem::temp_directory_path().string() + "/decompose_bench_" +
                             std::to_string(getpid()) + ".gds";
  WriteRows(layout.get(), source, "special2_au5", runs, peer, target);
  ManhattanFileRows(runs, peer, target);
  OutlineRows(runs, peer, target);
  return 0;
}
