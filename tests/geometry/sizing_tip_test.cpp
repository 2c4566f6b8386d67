// Sizing at tips: a miter that reaches through a closing hole and a thin
// wall, a 45-degree tip whose side ends at a rounded crossing, in
// goa::Resize, in the block kernel and through Layout::DoResize at several
// blocks and thread counts; and random layers mixing 45-degree and
// any-angle shapes, where the any-angle path must give the 45-degree
// engine's result on the 45-degree parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"
#include "geometry/resize/goa_resize.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/geometry/any_angle_layer.h"
#include "tests/geometry/sizing_compare.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;
using M = goa::ResizeMode;
using test::Area;
using test::Clockwise;
using test::FromXy;
using test::LayoutSized;
using test::Sized;
using test::XorBeyondRounding;

// The block kernel of DoResize on one set: offset in place, then merged.
PolygonSet KernelSized(const PolygonSet& set, int size) {
  AnyAngleSegmentData<int> data;
  for (const auto& polygon : set) {
    for (const Ring& r : polygon) data.AddRingWalk(r.size(), PointArrayAt<int>{r.data()}, true);
  }
  EXPECT_TRUE(data.Resize(size));
  PolygonSet out;
  data.GetPolygons(out);
  return out;
}

// One polygon around a hole that holds a 60-degree tip at (-183, 1302),
// pointing +x at a wall one unit thick, with an open notch beyond it. Grown
// by 13 the tip turns 119.6 degrees and its miter reaches (-157, 1303), past
// the wall's grown face at x = -167. klayout's sized(13, 3) of it is
// kTipInHoleGrownOuter and kTipInHoleGrownHole.
const std::vector<int> kTipInHole = {-212, 1252, -212, 1340, -181, 1340, -210, 1317, -183, 1302,
                                     -206, 1288, -181, 1282, -181, 1340, -212, 1340, -212, 1352,
                                     -164, 1352, -180, 1340, -180, 1282, -154, 1276, -145, 1290,
                                     -119, 1325, -146, 1352, -112, 1352, -112, 1252};
const std::vector<int> kTipInHoleGrownOuter = {-225, 1239, -225, 1365, -99, 1365, -99, 1239};
const std::vector<int> kTipInHoleGrownHole = {-160, 1291, -156, 1297, -136, 1324, -155, 1343, -167,
                                              1334, -167, 1308, -157, 1303, -167, 1297, -167, 1293};

TEST(SizingTip, MiterThroughAClosingHoleAndAThinWall) {
  const PolygonSet input{{Clockwise(FromXy(kTipInHole))}};
  Ring hole = Clockwise(FromXy(kTipInHoleGrownHole));
  std::reverse(hole.begin(), hole.end());
  const PolygonSet expected{{Clockwise(FromXy(kTipInHoleGrownOuter)), hole}};
  EXPECT_EQ(XorBeyondRounding(Sized(input, 13), expected), 0) << "goa::Resize";
  // The kernel reads the merged polygon: outer ring and hole.
  PolygonSet merged;
  {
    PolygonSet copy = input;
    PolygonPtrSet ptrs;
    PolygonToPtr(copy, ptrs);
    goa::BooleanOR(ptrs, merged);
  }
  ASSERT_EQ(merged.size(), 1u);
  ASSERT_EQ(merged[0].size(), 2u);
  EXPECT_EQ(XorBeyondRounding(KernelSized(merged, 13), expected), 0) << "kernel";
  for (const uint32_t block : {0u, 60u, 500000u}) {
    for (const uint32_t threads : {1u, 2u}) {
      EXPECT_EQ(XorBeyondRounding(LayoutSized(input, 13, threads, block), expected), 0)
          << "DoResize block " << block << " threads " << threads;
    }
  }
  // The same tip alone: its miter as above.
  const PolygonSet alone{
      {Clockwise(FromXy({-230, 1317, -210, 1317, -183, 1302, -206, 1288, -230, 1288}))}};
  const PolygonSet grown = Sized(alone, 13);
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_NE(std::find(grown[0][0].begin(), grown[0][0].end(), Point<int>(-157, 1303)),
            grown[0][0].end());
}

// The tip in the hole against klayout itself: sized(13, 3) and ours, XOR
// sized by -1, empty; the grown hole polygon of klayout written above is
// what this prints.
TEST(SizingTip, MiterThroughAClosingHoleAgainstKlayout) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const PolygonSet input{{Clockwise(FromXy(kTipInHole))}};
  const std::string dir = test::MakeTempDir("sizing_tip_peer");
  const std::string rings = dir + "/rings.txt";
  {
    std::ofstream out(rings);
    out << 'S';
    for (const int v : kTipInHole) out << ' ' << v;
    out << "\n";
    for (const auto& polygon : Sized(input, 13)) {
      for (size_t i = 0; i < polygon.size(); ++i) {
        out << (i == 0 ? 'P' : 'H');
        for (const Point<int>& q : polygon[i]) out << ' ' << q.x << ' ' << q.y;
        out << "\n";
      }
    }
  }
  const std::string script = dir + "/check.py";
  std::ofstream(script) << R"PY(
import pya
src, ours, cur = None, pya.Region(), None
for line in open(rings):
    t = line.split()
    v = [int(x) for x in t[1:]]
    p = [pya.Point(v[i], v[i + 1]) for i in range(0, len(v), 2)]
    if t[0] == "S":
        src = pya.Region(pya.Polygon(p, True))
    elif t[0] == "P":
        if cur is not None:
            ours.insert(cur)
        cur = pya.Polygon(p, True)
    else:
        cur.insert_hole(p, True)
ours.insert(cur)
theirs = src.sized(13, 3)
for poly in theirs.each():
    print("klayout: %s" % poly)
print("XOR %d" % (ours ^ theirs).sized(-1).area())
)PY";
  const auto run =
      test::RunCommand("klayout -b -r '" + script + "' -rd rings='" + rings + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("XOR 0"), std::string::npos) << run.output;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// The union of two sets (a growth of far-apart parts sized on their own).
PolygonSet Union(PolygonSet a, const PolygonSet& b) {
  a.insert(a.end(), b.begin(), b.end());
  PolygonPtrSet ptrs;
  PolygonToPtr(a, ptrs);
  PolygonSet out;
  goa::BooleanOR(ptrs, out);
  return out;
}

// T = (0,0) (0,20000) (-20000,20000) turns exactly 135 degrees at (0,0); Q =
// (0,c) (0,25000) (-25000,25000) (-25000,-(25000-c)), c = 2k + 1, meets T's
// slanted side at a half unit. Alone the pair runs the 45-degree engine,
// exact at a hundredth of a unit (the input at twice the resolution would
// do): the tip is mitered. A far any-angle triangle in the same set, the
// same layer and the same block must not change that: a merge on the unit
// grid would round the crossing and turn T's short slanted side (by 2.7
// degrees at k = 10), and the offset carries that to the tip, by up to
// 0.1 size^2. Checked exactly (XOR sized by -1 empty) in every mode of
// goa::Resize and through DoResize at several blocks and thread counts.
TEST(SizingTip, RoundedFortyFiveDegreeTipIsMitered) {
  const Ring far = Clockwise({{200000, 200000}, {200100, 200003}, {200007, 200100}});
  for (const int k : {10, 100, 1000}) {
    const int c = 2 * k + 1;
    for (int turn = 0; turn < 4; ++turn) {
      // As given, mirrored in x, rotated by 90 and by 270 degrees.
      const auto place = [turn](Ring r) {
        for (Point<int>& q : r) {
          const int x = q.x, y = q.y;
          if (turn == 1) q = Point<int>(-x, y);
          if (turn == 2) q = Point<int>(-y, x);
          if (turn == 3) q = Point<int>(y, -x);
        }
        return Clockwise(r);
      };
      const PolygonSet pair{{place({{0, 0}, {0, 20000}, {-20000, 20000}})},
                            {place({{0, c}, {0, 25000}, {-25000, 25000}, {-25000, -(25000 - c)}})}};
      PolygonSet mixed = pair;
      mixed.push_back({far});
      for (const int size : {13, 50, 200, 1000, 3000}) {
        const std::string at = "k " + std::to_string(k) + " turn " + std::to_string(turn) +
                               " size " + std::to_string(size);
        for (const M mode : {M::kPlain, M::kGrowShrink, M::kShrinkGrow}) {
          // Closings and openings at two of the sizes.
          if (mode != M::kPlain && size != 50 && size != 1000) continue;
          PolygonSet exact = Sized(pair, size, mode);
          for (auto& p : Sized(PolygonSet{{far}}, size, mode)) exact.push_back(p);
          EXPECT_EQ(XorBeyondRounding(Sized(mixed, size, mode), exact), 0)
              << at << " mode " << static_cast<int>(mode);
        }
        const PolygonSet exact = Union(Sized(pair, size), Sized(PolygonSet{{far}}, size));
        // One block, blocks of 4000 (coarsened to four margins at the
        // larger sizes) and the default, on 1 and 2 threads.
        for (const auto& [block, threads] : {std::pair{0u, 2u}, {4000u, 1u}, {500000u, 2u}}) {
          EXPECT_EQ(XorBeyondRounding(LayoutSized(mixed, size, threads, block), exact), 0)
              << at << " DoResize block " << block << " threads " << threads;
        }
      }
    }
  }
}

// DoResize at any block and thread count agrees with goa::Resize on the
// rounded tip: the miter, cut short at the reach the block margins cover,
// does not depend on where the blocks fall. A small any-angle triangle
// inside the tip sends every block that holds it to the any-angle engine.
TEST(SizingTip, RoundedTipIsTheSameOnEveryBlock) {
  const Ring inside = Clockwise({{-5, 20}, {-3, 26}, {-8, 27}});
  const PolygonSet layer{{Clockwise({{0, 0}, {0, 2000}, {-2000, 2000}})},
                         {Clockwise({{0, 21}, {0, 2500}, {-2500, 2500}, {-2500, -2479}})},
                         {inside}};
  for (const int size : {50, 300}) {
    const PolygonSet reference = Sized(layer, size);
    for (const uint32_t block : {0u, 700u, 2000u, 500000u}) {
      for (const uint32_t threads : {1u, 2u}) {
        EXPECT_EQ(XorBeyondRounding(LayoutSized(layer, size, threads, block), reference), 0)
            << "size " << size << " block " << block << " threads " << threads;
      }
    }
  }
}

// A random cluster of overlapping 45-degree shapes (right isosceles
// triangles and boxes with chamfered corners) within [x, x + 200] x [y, y +
// 200], on odd and even coordinates alike, so their sides cross on half
// units too.
void AddFortyFiveDegreeCluster(std::mt19937& rng, int x0, int y0, PolygonSet& out) {
  std::uniform_int_distribution<int> pos(0, 120), len(20, 80), cut(1, 15), kind(0, 5), count(2, 5);
  for (int i = count(rng); i > 0; --i) {
    const int x = x0 + pos(rng), y = y0 + pos(rng), w = len(rng), h = len(rng);
    const int k = kind(rng);
    if (k < 4) {
      // Its right angle in one of the four corners of a square within the
      // cluster's box.
      const int s = std::min(w, h);
      const int cx = (k & 1) ? x + s : x, cy = (k & 2) ? y + s : y;
      const int sx = (k & 1) ? -1 : 1, sy = (k & 2) ? -1 : 1;
      out.push_back({Clockwise({{cx, cy}, {cx + sx * s, cy}, {cx, cy + sy * s}})});
    } else {
      const int d = std::min({cut(rng), w / 2 - 1, h / 2 - 1});
      out.push_back({Clockwise({{x + d, y},
                                {x + w - d, y},
                                {x + w, y + d},
                                {x + w, y + h - d},
                                {x + w - d, y + h},
                                {x + d, y + h},
                                {x, y + h - d},
                                {x, y + d}})});
    }
  }
}

// Random layers over a grid of cells 300 units apart, each cell holding a
// cluster of 45-degree shapes or an any-angle triangle or quadrilateral,
// the shapes of different cells never meeting (their boxes neither): grown
// or shrunk, goa::Resize and DoResize at several blocks and thread counts
// give on every 45-degree cluster what the 45-degree engine gives on the
// clusters alone, miters of rounded 135-degree turns included; XOR sized by
// -1 against the 45-degree engine's result of the clusters united with the
// any-angle engine's of the rest is empty.
TEST(SizingTip, MixedLayersAgreeWithTheFortyFiveDegreeEngine) {
  std::mt19937 rng(58);
  std::uniform_int_distribution<int> kind(0, 2), corner(20, 180);
  for (int round = 0; round < 6; ++round) {
    PolygonSet octangular, any_angle;
    for (int cell = 0; cell < 16; ++cell) {
      const int x = 300 * (cell % 4) + 40, y = 300 * (cell / 4) + 40;
      if (kind(rng) != 0) {
        AddFortyFiveDegreeCluster(rng, x, y, octangular);
        continue;
      }
      // Three or four corners in the order of their angle around their
      // centre: a simple ring, of some area.
      Ring ring;
      while (ring.empty() || Area({{Clockwise(ring)}}) == 0) {
        ring.clear();
        for (int i = 3 + (corner(rng) & 1); i > 0; --i) {
          ring.emplace_back(x + corner(rng), y + corner(rng));
        }
        double mx = 0, my = 0;
        for (const Point<int>& q : ring) mx += q.x, my += q.y;
        mx /= static_cast<double>(ring.size());
        my /= static_cast<double>(ring.size());
        std::sort(ring.begin(), ring.end(), [mx, my](const Point<int>& a, const Point<int>& b) {
          return std::atan2(a.y - my, a.x - mx) < std::atan2(b.y - my, b.x - mx);
        });
      }
      any_angle.push_back({Clockwise(ring)});
    }
    PolygonSet mixed = octangular;
    mixed.insert(mixed.end(), any_angle.begin(), any_angle.end());
    for (const int size : {1, 5, 13, 40, -3, -9}) {
      const std::string at = "round " + std::to_string(round) + " size " + std::to_string(size);
      const PolygonSet exact = Union(Sized(octangular, size), Sized(any_angle, size));
      EXPECT_EQ(XorBeyondRounding(Sized(mixed, size), exact), 0) << at;
      for (const auto& [block, threads] : {std::pair{0u, 1u}, {300u, 2u}}) {
        EXPECT_EQ(XorBeyondRounding(LayoutSized(mixed, size, threads, block), exact), 0)
            << at << " DoResize block " << block << " threads " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
