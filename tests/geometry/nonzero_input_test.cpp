// Self-crossing input rings read by the non-zero rule: every lobe a ring
// draws is inside once, whichever way it turns, in each kernel's polygon
// input (the engine's path) and in goa's polygon sets; simple rings keep
// their reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/ring_simple.h"
#include "model/polygon.h"
#include "tests/geometry/goa_test_util.h"

namespace zoru2::test {
namespace {

// Twice the area a set of rings encloses: clockwise rings (y up) count
// positive, counter-clockwise ones (holes) negative.
template <typename Rings>
int64_t TwiceArea(const Rings& rings) {
  int64_t s = 0;
  for (const auto& r : rings) s += TwiceAreaCw(Ring(r.begin(), r.end()));
  return s;
}

int64_t TwiceArea(const PolygonSet& set) {
  int64_t s = 0;
  for (const auto& p : set) s += TwiceArea(p);
  return s;
}

struct Case {
  const char* name;
  Ring ring;
  int klass;        // 1 Manhattan, 2 45-degree, 3 any angle
  int64_t nonzero;  // twice the area of the region the ring winds around
  bool simple;
};

const Case kCases[] = {
    // Lobes [0,10]^2 clockwise and [10,20]^2 counter-clockwise, crossing at
    // (10, 10): signed coverage keeps one of them.
    {"manhattan_bow_tie", {{0, 0}, {0, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 0}}, 1, 400, false},
    // Lobes of 400 and 100 wound against each other.
    {"figure_eight", {{0, 0}, {0, 20}, {30, 20}, {30, 30}, {20, 30}, {20, 0}}, 1, 1000, false},
    // Two triangles of 25 crossing at (5, 5).
    {"octangular_bow_tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 2, 100, false},
    // An uneven any-angle bow-tie: the crossing (20, 14.1...) rounds.
    {"any_angle_bow_tie", {{0, 0}, {34, 24}, {34, 0}, {0, 34}}, 3, -1, false},
    // Simple rings are read as before.
    {"l_shape", {{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}}, 1, 600, true},
    {"diamond", {{0, 10}, {10, 20}, {20, 10}, {10, 0}}, 2, 400, true},
};

// The any-angle bow-tie's lobes: triangles (0,0)-(0,34)-X and
// (34,0)-(34,24)-X around the crossing X; the rounded crossing moves each
// by less than a unit, so twice the area stays within the lobes' perimeters.
bool NearAnyAngleBowTie(int64_t twice) {
  const double x = 34.0 * 34 / (34 + 24);
  const double exact = 34 * x + 24 * (34 - x);
  return twice > 0 && std::abs(static_cast<double>(twice) - exact) < 2 * 100;
}

void ExpectArea(const Case& c, int64_t got, const std::string& what) {
  if (c.nonzero < 0) {
    EXPECT_TRUE(NearAnyAngleBowTie(got)) << c.name << " " << what << " " << got;
  } else {
    EXPECT_EQ(got, c.nonzero) << c.name << " " << what;
  }
}

TEST(NonZeroInputTest, SimpleRingTest) {
  for (const Case& c : kCases) {
    EXPECT_EQ(RingIsSimple(c.ring.data(), c.ring.size()), c.simple) << c.name;
    const Polygon<int> p(c.ring);
    EXPECT_EQ(RingIsSimple(p), c.simple) << c.name;
  }
  // Touching at a vertex, folding back and long rings.
  const Ring touch{{0, 0}, {0, 10}, {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}};
  EXPECT_FALSE(RingIsSimple(touch.data(), touch.size()));
  const Ring fold{{0, 0}, {0, 10}, {0, 5}, {5, 5}};
  EXPECT_FALSE(RingIsSimple(fold.data(), fold.size()));
  Ring comb;  // a comb of 40 teeth: long and simple; then its first tooth
  for (int i = 0; i < 40; ++i) {
    comb.push_back({i * 10, 0});
    comb.push_back({i * 10, 50});
    comb.push_back({i * 10 + 5, 50});
    comb.push_back({i * 10 + 5, 1});
  }
  comb.push_back({400, 1});
  comb.push_back({400, -10});
  comb.push_back({0, -10});
  EXPECT_TRUE(RingIsSimple(comb.data(), comb.size()));
  comb[2] = {17, 50};  // the first tooth's top now crosses the second tooth
  EXPECT_FALSE(RingIsSimple(comb.data(), comb.size()));
}

// The engine's path: Polygon<int> (compressed where it can be) into each
// kernel that takes its edges, then the kernel's union.
TEST(NonZeroInputTest, KernelsCoverEveryLobe) {
  for (const Case& c : kCases) {
    for (const bool reversed : {false, true}) {
      Ring ring = c.ring;
      if (reversed) std::reverse(ring.begin(), ring.end());
      const Polygon<int> polygon(ring);
      const std::string way = reversed ? " reversed" : "";
      if (c.klass == 1) {
        ManhattanCornerSet set;
        set.AddPolygon(polygon);
        set.Merge();
        IntRings rings;
        set.MergeToRings(rings);
        // Rings in compressed form: every second vertex.
        int64_t twice = 0;
        for (const auto& r : rings) {
          Ring full;
          for (size_t k = 0; k < r.size(); ++k) {
            full.push_back(r[k]);
            full.emplace_back(r[k + 1 == r.size() ? 0 : k + 1].x, r[k].y);
          }
          twice += TwiceAreaCw(full);
        }
        ExpectArea(c, twice, "manhattan" + way);
      }
      if (c.klass <= 2) {
        OctangularVertexSet<int> set;
        set.AddPolygon(polygon);
        IntRings rings;
        set.GetRings(true, rings);
        ExpectArea(c, TwiceArea(rings), "octangular" + way);
      }
      AnyAngleSegmentData<int> data;
      data.AddPolygon(polygon);
      AnyAngleRings<int> rings;
      data.GetRings(rings);
      ExpectArea(c, TwiceArea(rings), "any angle" + way);
      AnyAngleSegmentData<int> plain;
      plain.AddRing(ring.data(), ring.size());
      AnyAngleRings<int> plain_rings;
      plain.GetRings(plain_rings);
      ExpectArea(c, TwiceArea(plain_rings), "any angle ring" + way);
    }
  }
}

// goa: a self-crossing outer ring covers every lobe whichever way it runs;
// a self-crossing hole removes every lobe; simple rings keep counting by
// their orientation (a lone counter-clockwise one describes nothing).
TEST(NonZeroInputTest, GoaReadsCrossingRingsByRole) {
  for (const Case& c : kCases) {
    for (const bool reversed : {false, true}) {
      Ring ring = c.ring;
      if (reversed) std::reverse(ring.begin(), ring.end());
      const bool cw = TwiceAreaCw(ring) > 0;
      PtrSetBuilder alone;
      alone.Add({ring});
      PolygonSet out;
      goa::BooleanOR(alone.set(), out);
      const std::string way = reversed ? " reversed" : "";
      if (c.simple && !cw) {
        EXPECT_TRUE(out.empty()) << c.name << way;
      } else {
        ExpectArea(c, TwiceArea(out), "union" + way);
      }
      if (c.simple) continue;
      // The ring as a hole of a frame around it.
      PtrSetBuilder framed;
      framed.Add({BoxCw(-10, -10, 50, 50), ring});
      out.clear();
      goa::BooleanOR(framed.set(), out);
      const int64_t frame = int64_t{2} * 60 * 60;
      if (c.nonzero >= 0) {
        EXPECT_EQ(TwiceArea(out), frame - c.nonzero) << c.name << way;
      } else {
        EXPECT_TRUE(NearAnyAngleBowTie(frame - TwiceArea(out))) << c.name << way;
      }
      // And through a boolean with a far box, which keeps the union.
      PtrSetBuilder far;
      far.Add({BoxCw(100, 100, 110, 110)});
      out.clear();
      goa::Boolean(kBooleanUnion, alone.set(), far.set(), out);
      ExpectArea(c, TwiceArea(out) - 200, "boolean" + way);
    }
  }
}

// The any-angle kernel reads a crossing ring as the union of the ring with
// its reverse, but never stores the reverse: each chain stands for both. The
// result must be the union with a stored reverse, chain for chain: same
// points, weights, y ranges and order. Random rings on small grids cross and
// touch themselves often and have vertical runs; the long ones give enough
// chains for the snap search to cut bands.
template <typename T>
std::string ChainText(const AnyAngleSegmentData<T>& data) {
  std::ostringstream out;
  for (const auto& c : data.chains) {
    out << c.operand << ' ' << c.weight << ' ' << c.ymin << ' ' << c.ymax << ':';
    for (const auto& p : c.points) out << ' ' << p.x << ',' << p.y;
    out << '\n';
  }
  return out.str();
}

template <typename T>
void ExpectNonZeroRingMatchesStoredReverse(const std::vector<Point<T>>& ring, int weight,
                                           const std::string& label) {
  AnyAngleSegmentData<T> got;
  got.AddNonZeroRing(ring.data(), ring.size(), weight);
  AnyAngleSegmentData<T> drawn;
  AnyAngleSegmentData<T> reversed;
  drawn.AddRingWalk(ring.size(), PointArrayAt<T>{ring.data()}, true);
  reversed.AddRingWalk(ring.size(), PointArrayAt<T>{ring.data()}, false);
  AnyAngleSegmentData<T> want;
  if (!drawn.chains.empty()) {
    drawn.Boolean(drawn, reversed, kBooleanUnion);
    for (auto& chain : drawn.chains) {
      chain.operand = 0;
      chain.weight *= weight;
      chain.UpdateYRange();
      want.chains.push_back(chain);
    }
  }
  ASSERT_EQ(ChainText(got), ChainText(want)) << label;
}

TEST(NonZeroInputTest, AnyAngleReverseIsNotStoredButCounted) {
  std::mt19937 rng(7);
  for (const int span : {6, 20, 200, 1 << 30}) {
    for (const int vertices : {4, 7, 30, 400}) {
      for (int round = 0; round < 6; ++round) {
        std::uniform_int_distribution<int> coord(-span / 2, span / 2);
        std::vector<Point<int>> ring;
        for (int i = 0; i < vertices; ++i) ring.emplace_back(coord(rng), coord(rng));
        // Now and then a vertical run and a vertex repeated.
        if (round % 2 == 1) {
          ring.insert(ring.begin() + 2, Point<int>(ring[1].x, ring[1].y + 3));
          const Point<int> repeated = ring[2];
          ring.insert(ring.begin() + 3, repeated);
        }
        const std::string label = "span " + std::to_string(span) + " vertices " +
                                  std::to_string(vertices) + " round " + std::to_string(round);
        ExpectNonZeroRingMatchesStoredReverse<int>(ring, round % 3 == 0 ? -1 : 1, label);
        std::vector<Point<long>> wide(ring.begin(), ring.end());
        ExpectNonZeroRingMatchesStoredReverse<long>(wide, 1, label + " long");
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  // Keyholes: a frame with holes joined to it by zero-width cuts, the ring
  // touching itself along every cut.
  std::vector<Point<int>> keyholed{{0, 0}, {0, 100}};
  for (int k = 0; k < 12; ++k) {
    const int x = 5 + 8 * k;
    keyholed.insert(keyholed.end(),
                    {{x, 100}, {x, 60}, {x + 3, 57}, {x + 6, 60}, {x, 60}, {x, 100}});
  }
  keyholed.insert(keyholed.end(), {{100, 100}, {100, 0}});
  ExpectNonZeroRingMatchesStoredReverse<int>(keyholed, 1, "keyholed");
}

}  // namespace
}  // namespace zoru2::test
