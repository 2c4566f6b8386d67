// The any-angle kernel on one thread, in its two coordinate widths, next to
// klayout doing the same job flat:
//  - the union (Process(OR) and the ring build) of 2 * 10^4 random triangles;
//  - XOR and OR of klayout's special2 test case (dense zigzag edges);
//  - the bridged ring build (GetRings) alone after four booleans of special2;
//  - the merge of RAM32x16 met1 (68/20, about 2.3 million Manhattan shapes)
//    through this engine (Manhattan blocks normally go to the Manhattan
//    kernel; this is the worst case for the any-angle one).
// Times are wall-clock milliseconds of the kernel work only (input already
// in memory), best of a few runs for the small cases.
//   any_angle_kernel_bench [--skip-ram | --only-ram]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace {

using zoru2::AnyAngleRings;
using zoru2::AnyAngleSegmentData;
using zoru2::Box;
using zoru2::Point;
using zoru2::Polygon;

using Clock = std::chrono::steady_clock;

// Runs work the given number of times and returns the fastest wall-clock time in milliseconds. The
// 1e300 start means the first run always replaces it, and with zero runs the caller gets 1e300
// back.
double MillisecondsOf(const std::function<void()>& work, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// The first operand's rings are in a and its boxes in boxes_a. b holds the second operand's rings
// only, since there is no box list for it.
struct Input {
  std::vector<std::vector<Point<int>>> a, b;
  std::vector<Box<int>> boxes_a;
};

// Each int ring is copied into a Point<T> buffer declared once outside the loop, then added as one
// ring. Boxes are converted to Box<T> one by one, so the same int input feeds both the int and
// long instantiations.
template <typename T>
void Fill(const std::vector<std::vector<Point<int>>>& rings, const std::vector<Box<int>>& boxes,
          AnyAngleSegmentData<T>& out) {
  std::vector<Point<T>> points;
  for (const auto& ring : rings) {
    points.assign(ring.begin(), ring.end());
    out.AddRing(points.data(), points.size());
  }
  for (const Box<int>& box : boxes) out.AddBox(Box<T>(box));
}

// Process(type) of a (and b) and the ring build; returns the ring count.
template <typename T>
size_t Run(const Input& in, zoru2::BooleanType type, bool two) {
  // Both segment sets are built inside Run, so every timed run includes filling them as well as
  // the boolean and the ring build. In the two-operand case a is both the receiver and the first
  // operand of Boolean.
  AnyAngleSegmentData<T> a, b;
  Fill<T>(in.a, in.boxes_a, a);
  if (two) {
    // The second operand gets an empty box list because Input stores no boxes for b.
    Fill<T>(in.b, {}, b);
    a.Boolean(a, b, type);
  } else {
    a.Process(type);
  }
  AnyAngleRings<T> rings;
  a.GetRings(rings);
  return rings.size();
}

void Report(const std::string& name, const Input& in, zoru2::BooleanType type, bool two,
            size_t edges, int runs) {
  // Each width is timed separately with the same run count. The rate divides edges by milliseconds
  // and by 1e3, which gives millions per second. For example, 60000 edges in 30 ms gives 60000 /
  // 30 / 1e3 = 2 Medges/s.
  size_t rings32 = 0, rings64 = 0;
  const double ms32 = MillisecondsOf([&] { rings32 = Run<int>(in, type, two); }, runs);
  const double ms64 = MillisecondsOf([&] { rings64 = Run<long>(in, type, two); }, runs);
  std::printf(
      "%-28s 1 thread  int: %9.1f ms (%.2f Medges/s, %zu rings)  long: %9.1f ms (%zu rings)\n",
      name.c_str(), ms32, static_cast<double>(edges) / ms32 / 1e3, rings32, ms64, rings64);
}

// mkstemps replaces the six X characters in place and leaves the last 4 characters (".txt") as
// they are. It needs the writable path.data(). On failure the empty string is returned; otherwise
// the created file is closed and only its name is kept.
std::string TempPath(const char* pattern) {
  std::string path = pattern;
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return "";
  close(fd);
  return path;
}

// Flattens one Shapes into in. Plain boxes go to boxes_a and plain polygons become vertex rings in
// a. Box and polygon repetitions are expanded through GetAllShape into temporary vectors, which
// are then appended the same way.
void AddShapes(const zoru2::Shapes& shapes, Input& in) {
  for (const Box<int>& box : shapes.Raw<Box<int>>()) in.boxes_a.push_back(box);
  const auto add_polygon = [&in](const Polygon<int>& p) {
    std::vector<Point<int>> ring;
    p.AppendVertices(ring);
    in.a.push_back(ring);
  };
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) add_polygon(p);
  std::vector<Box<int>, zoru2::Allocator<Box<int>>> boxes;
  for (const auto& rep : shapes.Raw<zoru2::ShapeRepetition<Box<int>>>()) rep.GetAllShape(boxes);
  in.boxes_a.insert(in.boxes_a.end(), boxes.begin(), boxes.end());
  std::vector<Polygon<int>, zoru2::Allocator<Polygon<int>>> polygons;
  for (const auto& rep : shapes.Raw<zoru2::ShapeRepetition<Polygon<int>>>()) {
    rep.GetAllShape(polygons);
  }
  for (const Polygon<int>& p : polygons) add_polygon(p);
}

// The fixed seed 7 makes the triangles identical on every run. Each triangle gets a base in [0,
// 200000] per axis and each of its three vertices is offset from it by 0 to 3000, so triangles
// overlap only where their bases are close.
void Triangles() {
  constexpr int kCount = 20000;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> base(0, 200000), offset(0, 3000);
  Input in;
  const std::string path = TempPath("/tmp/zoru_triangles_XXXXXX.txt");
  std::ofstream out(path);
  for (int i = 0; i < kCount; ++i) {
    const int x = base(rng), y = base(rng);
    std::vector<Point<int>> tri;
    for (int k = 0; k < 3; ++k) tri.emplace_back(x + offset(rng), y + offset(rng));
    // Each triangle is written as six integers on one line. This is the format the klayout script
    // below parses with range(0, 6, 2).
    for (const auto& p : tri) out << p.x << ' ' << p.y << ' ';
    out << '\n';
    in.a.push_back(tri);
  }
  out.close();
  // Three edges per triangle make 60000 edges, and the best of 3 runs is reported for both
  // coordinate widths.
  Report("2e4 random triangles OR", in, zoru2::kBooleanUnion, false, 3 * kCount, 3);
  // The Python text is spliced around the temporary path, so klayout reads exactly the triangles
  // measured above and reports its best of 3 merges.
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
r = pya.Region()
for line in open(")PY" + path + R"PY("):
    v = [int(t) for t in line.split()]
    r.insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, 6, 2)]))
best = 1e9
for k in range(3):
    t = time.time()
    m = r.merged()
    best = min(best, time.time() - t)
print("%-28s klayout (1 thread): %9.1f ms (%d polygons)" % ("2e4 random triangles OR", best * 1e3, m.count()))
)PY");
  // The temporary file is removed only after the klayout peer has read it.
  std::remove(path.c_str());
}

// special2's layers 1/0 into in and 2/0 into b; false (with a line saying
// so) when the file is absent or unreadable.
bool ReadSpecial2(const std::string& source_dir, std::string& file, Input& in, Input& b) {
  // The test file is looked up relative to the source directory passed in by main.
  file = source_dir + "/../shared/data/klayout/testdata/bool/special2.oas";
  if (!std::filesystem::exists(file)) {
    std::cout << "special2.oas not found: skipped\n";
    return false;
  }
  zoru2::oasis::OasisReadOption option;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(file, option));
  if (layout == nullptr || layout->TopCell() == nullptr) return false;
  AddShapes(layout->TopCell()->GetShapes(zoru2::Layer(1, 0)), in);
  AddShapes(layout->TopCell()->GetShapes(zoru2::Layer(2, 0)), b);
  return true;
}

void Special2(const std::string& source_dir) {
  std::string file;
  Input in, b;
  if (!ReadSpecial2(source_dir, file, in, b)) return;
  // Only b's rings move into in.b, and Run fills the second operand from those rings alone.
  in.b = b.a;
  // The edge count is the number of vertices over all rings of both operands. Boxes in boxes_a add
  // nothing to it.
  size_t edges = 0;
  for (const auto& r : in.a) edges += r.size();
  for (const auto& r : in.b) edges += r.size();
  Report("special2 XOR", in, zoru2::kBooleanXor, true, edges, 2);
  Report("special2 OR", in, zoru2::kBooleanUnion, true, edges, 2);
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + file + R"PY(")
a = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(1, 0)))
b = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(2, 0)))
for name, op in (("special2 XOR", lambda: a ^ b), ("special2 OR", lambda: a + b)):
    best = 1e9
    for k in range(2):
        t = time.time()
        m = op().merged()
        best = min(best, time.time() - t)
    print("%-28s klayout (1 thread): %9.1f ms (%d polygons)" % (name, best * 1e3, m.count()))
)PY");
}

// The bridged ring build alone (GetRings: one ring per outline, each hole
// joined to it by a bridge) after each of four booleans of special2, next to
// klayout's boolean and its bridged form of the result (to_simple_polygon,
// which refuses some of special2's polygons: counted apart).
void Special2Rings(const std::string& source_dir) {
  std::string file;
  Input in, b;
  if (!ReadSpecial2(source_dir, file, in, b)) return;
  // Each case names its output row, says whether layer 2/0 takes part, and gives the boolean
  // applied.
  struct Case {
    const char* name;
    bool two;
    zoru2::BooleanType type;
  };
  const Case cases[] = {{"special2 merge 1/0 rings", false, zoru2::kBooleanUnion},
                        {"special2 OR rings", true, zoru2::kBooleanUnion},
                        {"special2 XOR rings", true, zoru2::kBooleanXor},
                        {"special2 1/0-2/0 rings", true, zoru2::kBooleanDifference}};
  for (const Case& c : cases) {
    // The boolean is computed once, outside the timing. Only GetRings is timed below.
    AnyAngleSegmentData<int> data, other;
    Fill<int>(in.a, in.boxes_a, data);
    if (c.two) {
      // Unlike Run, this path fills the second operand's boxes too, from b.boxes_a.
      Fill<int>(b.a, b.boxes_a, other);
      data.Boolean(data, other, c.type);
    } else {
      data.Process(c.type);
    }
    size_t rings = 0;
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
      // Each run ring-builds its own copy of the boolean result, so all five runs start from the
      // same input whatever GetRings does to its receiver. The copy happens before start, so
      // copying is not timed.
      AnyAngleSegmentData<int> copy = data;
      AnyAngleRings<int> out;
      const auto start = Clock::now();
      copy.GetRings(out);
      best =
          std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // The ring count is taken from the last run. Every run works on an identical copy.
      rings = out.size();
    }
    std::printf("%-28s 1 thread  int: %9.1f ms (ring build only, %zu rings)\n", c.name, best,
                rings);
  }
  zoru2::bench::RunKlayoutPeer(R"PY(
import os, pya, time
ly = pya.Layout()
ly.read(")PY" + file + R"PY(")
a = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(1, 0)))
b = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(2, 0)))
cases = (("special2 merge 1/0 rings", lambda: a.merged()), ("special2 OR rings", lambda: a | b),
         ("special2 XOR rings", lambda: a ^ b), ("special2 1/0-2/0 rings", lambda: a - b))
for name, op in cases:
    best_op = best_simple = 1e9
    for k in range(5):
        t = time.time()
        m = op()
        m.merged_semantics = False
        polygons = [p for p in m.each()]
        t1 = time.time()
        simple, failed = 0, 0
        # klayout logs each refusal on stderr: counted here instead.
        saved = os.dup(2)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        for p in polygons:
            try:
                p.to_simple_polygon()
                simple += 1
            except Exception:
                failed += 1
        os.dup2(saved, 2)
        os.close(saved)
        t2 = time.time()
        best_op = min(best_op, t1 - t)
        best_simple = min(best_simple, t2 - t1)
    print("%-28s klayout (1 thread): boolean %7.1f ms, bridged form %7.1f ms (%d polygons, %d not bridged)" % (name, best_op * 1e3, best_simple * 1e3, simple, failed))
)PY");
}

// Merges one large layer with a single timed run. The time and the shape rate cover the fill, the
// union and the ring build, but not the file read.
void RamMet1() {
  const std::string oas = zoru2::bench::StressLayoutPath();
  if (oas.empty() || !std::filesystem::exists(oas)) {
    std::cout << "RAM32x16 not available: skipped\n";
    return;
  }
  zoru2::oasis::OasisReadOption option;
  // The layer filter limits reading to layer 68 datatype 20, which is the only layer AddShapes
  // takes below.
  option.layer_filter[68] = {20};
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(oas, option));
  if (layout == nullptr || layout->TopCell() == nullptr) return;
  Input in;
  AddShapes(layout->TopCell()->GetShapes(zoru2::Layer(68, 20)), in);
  // Shapes counts polygon rings plus boxes after expanding repetitions. For example, 2.3 million
  // shapes in 1000 ms gives 2.3 Mshapes/s.
  const size_t shapes = in.a.size() + in.boxes_a.size();
  size_t rings = 0;
  const double ms = MillisecondsOf([&] { rings = Run<int>(in, zoru2::kBooleanUnion, false); }, 1);
  std::printf("%-28s 1 thread  int: %9.1f ms (%.2f Mshapes/s, %zu shapes, %zu rings)\n",
              "RAM32x16 met1 merge", ms, static_cast<double>(shapes) / ms / 1e3, shapes, rings);
  // klayout merges the same layer of the same file once, flattened through begin_shapes_rec, which
  // mirrors the single run above.
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
ly = pya.Layout()
ly.read(")PY" + oas + R"PY(")
r = pya.Region(ly.top_cell().begin_shapes_rec(ly.find_layer(68, 20)))
t = time.time()
m = r.merged()
print("%-28s klayout (1 thread): %9.1f ms (%d polygons)" % ("RAM32x16 met1 merge", (time.time() - t) * 1e3, m.count()))
)PY");
}

}  // namespace

int main(int argc, char** argv) {
  // ZORU_SOURCE_DIR must be defined when the benchmark is compiled. The special2 paths are built
  // from it.
  const std::string source_dir = ZORU_SOURCE_DIR;
  bool skip_ram = false, only_ram = false;
  // Every argument is compared against both flags and anything else is ignored. Giving both flags
  // runs nothing at all.
  for (int i = 1; i < argc; ++i) {
    skip_ram = skip_ram || std::string(argv[i]) == "--skip-ram";
    only_ram = only_ram || std::string(argv[i]) == "--only-ram";
  }
  // The small cases run in a fixed order before the large RAM case, so --skip-ram still covers all
  // of them.
  if (!only_ram) {
    Triangles();
    Special2(source_dir);
    Special2Rings(source_dir);
  }
  if (!skip_ram) RamMet1();
  return 0;
}
