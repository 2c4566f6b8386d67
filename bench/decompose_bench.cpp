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
//   decompose_bench [--runs N] [--no-peer]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "geometry/decompose/split_polygon.h"
#include "io/gdsii/gdsii_write.h"
#include "io/oasis/oasis.h"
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

// gdsii::Write of prBoundary minus met1 and minus li1 of the RAM32 macro:
// two outlines of 437,714 and 880,922 vertices with their holes spliced in,
// split into pieces of at most 8000 on the way out.
void OutlineRows(int runs, bool peer, const std::string& target) {
  const std::string source =
      std::string(ZORU_SOURCE_DIR) + "/../shared/data/converted/RAM32_1RW1R_strict_cblock.oas";
  if (!std::filesystem::exists(source)) {
    std::printf("RAM32_1RW1R_strict_cblock.oas not found (%s): skipping the outline rows\n",
                source.c_str());
    return;
  }
  zoru2::oasis::OasisReadOption read_option;
  std::unique_ptr<zoru2::Layout> macro(zoru2::oasis::Read(source, read_option));
  if (!macro || macro->TopCell() == nullptr) {
    std::printf("cannot read %s\n", source.c_str());
    return;
  }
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
        "    best = min(best, time.time() - t0)\n"
        // The BOUNDARY records of the file, counted from its record
        // headers (klayout's reader warns about every record longer than
        // 32767 bytes, which its own writer makes).
        "data = open(path, 'rb').read()\n"
        "pieces, at = 0, 0\n"
        "while at + 4 <= len(data):\n"
        "    n = (data[at] << 8) | data[at + 1]\n"
        "    pieces += data[at + 2] == 0x08\n"
        "    if n < 4: break\n"
        "    at += n\n"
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

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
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
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
        if (p.VertexCount() > 8000) {
          big.push_back(&p);
          big_vertices += p.VertexCount();
        }
      }
    }
  }
  size_t pieces = 0;
  const double split_ms = BestMs(runs, [&] {
    pieces = 0;
    for (const Polygon<int>* p : big) {
      std::vector<Polygon<int>> out;
      zoru2::SplitPolygon(*p, out, 8000);
      pieces += out.size();
    }
  });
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
