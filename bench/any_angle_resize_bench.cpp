// Any-angle sizing on one thread, next to klayout sizing the same shapes:
// 10^4 random circles (64-gons, radius 200 to 2000, many overlapping) grown
// and shrunk by 100 units:
//  - Resize (offset in place) and the union after it, then the polygons;
//  - ResizeEachPolygon (each merged polygon sized on its own, no union).
// Times are wall-clock milliseconds of the kernel work (input in memory),
// best of three runs.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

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

}  // namespace

int main() {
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
  zoru2::bench::RunKlayoutPeer(R"PY(
import pya, time
r = pya.Region()
for line in open(")PY" + path + R"PY("):
    v = [int(t) for t in line.split()]
    r.insert(pya.Polygon([pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]))
for d in (100, -100):
    best = 1e9
    for k in range(3):
        t = time.time()
        s = r.sized(d, 3)
        best = min(best, time.time() - t)
    print("1e4 circles sized %+5d  klayout sized(d, 3) (1 thread): %8.1f ms (%d polygons)" % (d, best * 1e3, s.count()))
)PY");
  std::remove(path.c_str());
  return 0;
}
