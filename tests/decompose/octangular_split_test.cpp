// Splitting 45-degree rings with the 45-degree kernel: outlines with holes
// spliced in (as inverted metal layers give them) and profiles, cut exactly
// into few pieces within the limit that tile the region.

#include "geometry/decompose/octangular_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/decompose/split_polygon.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/polygon.h"
#include "tests/decompose/decompose_test_util.h"

namespace zoru2 {
namespace {

using test::Ring;

// A sheet of cols square holes (side 6, pitch 10), staggered over `rows`
// heights, each joined to the top side by a vertical slit that the ring
// runs down and back up, as files store holes in one ring.
Ring KeyholedSheet(int rows, int cols) {
  const int width = 10 * cols + 4, height = 10 * rows + 4;
  Ring ring{{0, 0}, {0, height}};
  for (int c = 0; c < cols; ++c) {
    const int x = 10 * c + 4, y = 10 * (c % rows) + 4;
    for (const Point<int>& p :
         {Point<int>(x, height), Point<int>(x, y + 6), Point<int>(x, y), Point<int>(x + 6, y),
          Point<int>(x + 6, y + 6), Point<int>(x, y + 6), Point<int>(x, height)}) {
      ring.push_back(p);
    }
  }
  ring.push_back({width, height});
  ring.push_back({width, 0});
  return ring;
}

// (x, y) -> (x - y, x + y): axis-parallel edges become 45-degree ones.
Ring Diagonal(Ring ring) {
  for (Point<int>& p : ring) p = Point<int>(p.x - p.y, p.x + p.y);
  return ring;
}

using Vertices = OctangularVertexSet<int>::VertexVector;

std::string Describe(const Vertices& v) {
  std::string s;
  for (const auto& x : v) {
    s += "(" + std::to_string(x.point.x) + "," + std::to_string(x.point.y) + ":" +
         std::to_string(x.count[0]) + " " + std::to_string(x.count[1]) + " " +
         std::to_string(x.count[2]) + " " + std::to_string(x.count[3]) + ") ";
  }
  return s;
}

bool Same(const Vertices& a, const Vertices& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].point != b[i].point) return false;
    for (int k = 0; k < 4; ++k) {
      if (a[i].count[k] != b[i].count[k]) return false;
    }
  }
  return true;
}

// The kernel's intersection of a region (normal form) with a box.
Vertices Clipped(const Vertices& region, const Box<int>& box) {
  OctangularVertexSet<int> a, half, out;
  a.vertices = region;
  half.AddBox(box);
  half.Normalize();
  OctangularVertexSet<int>::Intersect(a, half, out);
  return out.vertices;
}

// Random 45-degree regions on a small grid: boxes, diamonds, right
// triangles at every turn and octagons, overlapping and touching at edges
// and at points (where a normal-form count is 2), merged by the kernel.
Vertices RandomRegion(std::mt19937& rng) {
  std::uniform_int_distribution<int> pos(0, 40), len(1, 8), kind(0, 3), turn(0, 3);
  OctangularVertexSet<int> set;
  const int shapes = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < shapes; ++i) {
    const int x = pos(rng), y = pos(rng), a = len(rng), b = len(rng);
    Ring r;
    switch (kind(rng)) {
      case 0:
        r = {{x, y}, {x, y + b}, {x + a, y + b}, {x + a, y}};
        break;
      case 1:
        r = {{x, y + a}, {x + a, y + 2 * a}, {x + 2 * a, y + a}, {x + a, y}};
        break;
      case 2: {
        const int t = turn(rng);
        const Point<int> c[4] = {{x, y}, {x, y + a}, {x + a, y + a}, {x + a, y}};
        r = {c[t], c[(t + 1) % 4], c[(t + 2) % 4]};
        break;
      }
      default: {
        // An octagon walked from its lower left side, clockwise.
        const Point<int> steps[8] = {{0, a},  {b, b},   {a, 0},  {b, -b},
                                     {0, -a}, {-b, -b}, {-a, 0}, {-b, b}};
        Point<int> p(x, y + b);
        for (const Point<int>& d : steps) {
          r.push_back(p);
          p = Point<int>(p.x + d.x, p.y + d.y);
        }
        break;
      }
    }
    const bool clockwise = test::Area2(r) < 0;
    set.AddRing(r.data(), r.data() + r.size(), true, !clockwise);
  }
  set.Normalize();
  return set.vertices;
}

// The cut rewrites the region's vertices instead of running the kernel: on
// random regions and at every line across them (through vertices, along
// edges, beside the box), each half must be exactly the kernel's
// intersection with that closed half, vertex for vertex.
TEST(CutOctangularRegion, EqualsTheKernelsIntersection) {
  std::mt19937 rng(11);
  std::vector<Vertices> regions;
  for (int i = 0; i < 60; ++i) regions.push_back(RandomRegion(rng));
  {
    OctangularVertexSet<int> sheet;
    const Ring r = Diagonal(KeyholedSheet(3, 12));
    sheet.AddRing(r.data(), r.data() + r.size(), true, test::Area2(r) >= 0);
    sheet.Normalize();
    regions.push_back(sheet.vertices);
  }
  // At the ends of the coordinate range, where lines through the region
  // meet a cut line beyond the 32-bit range.
  for (int i = 0; i < 4; ++i) {
    Vertices far = RandomRegion(rng);
    int64_t lx = INT32_MAX, ly = INT32_MAX, hx = INT32_MIN, hy = INT32_MIN;
    for (const auto& v : far) {
      lx = std::min<int64_t>(lx, v.point.x), hx = std::max<int64_t>(hx, v.point.x);
      ly = std::min<int64_t>(ly, v.point.y), hy = std::max<int64_t>(hy, v.point.y);
    }
    const int64_t dx = i % 2 ? int64_t{INT32_MIN} + 3 - lx : int64_t{INT32_MAX} - 3 - hx;
    const int64_t dy = i / 2 ? int64_t{INT32_MIN} + 3 - ly : int64_t{INT32_MAX} - 3 - hy;
    for (auto& v : far) {
      v.point = Point<int>(static_cast<int>(v.point.x + dx), static_cast<int>(v.point.y + dy));
    }
    regions.push_back(far);
  }
  size_t cuts = 0, pinches = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Vertices& region = regions[i];
    if (region.empty()) continue;
    for (const auto& v : region) pinches += std::abs(v.count[1]) == 2 || std::abs(v.count[3]) == 2;
    int lx = region.front().point.x, hx = region.back().point.x;
    int ly = region.front().point.y, hy = ly;
    for (const auto& v : region) {
      ly = std::min(ly, v.point.y);
      hy = std::max(hy, v.point.y);
    }
    for (const bool vertical : {true, false}) {
      const int lo = vertical ? lx : ly, hi = vertical ? hx : hy;
      for (int c = lo - 1; c <= hi + 1; ++c) {
        const std::string at = "region " + std::to_string(i) + (vertical ? " x = " : " y = ") +
                               std::to_string(c) + ": " + Describe(region);
        Vertices low, high;
        decompose::CutOctangularRegion(region, vertical, c, low, high);
        const Box<int> low_box =
            vertical ? Box<int>(lx - 2, ly - 2, c, hy + 2) : Box<int>(lx - 2, ly - 2, hx + 2, c);
        const Box<int> high_box =
            vertical ? Box<int>(c, ly - 2, hx + 2, hy + 2) : Box<int>(lx - 2, c, hx + 2, hy + 2);
        const Vertices want_low = Clipped(region, low_box);
        const Vertices want_high = Clipped(region, high_box);
        ASSERT_TRUE(Same(low, want_low))
            << at << "\nlow " << Describe(low) << "\nwant " << Describe(want_low);
        ASSERT_TRUE(Same(high, want_high))
            << at << "\nhigh " << Describe(high) << "\nwant " << Describe(want_high);
        ++cuts;
      }
    }
  }
  EXPECT_GT(cuts, 1000u);
  // Regions touching themselves at a point, where a count is 2, are among
  // them.
  EXPECT_GT(pinches, 0u);
}

TEST(SplitOctangularRing, FewExactPiecesWithinTheLimit) {
  std::mt19937 rng(5);
  struct Case {
    std::string name;
    Ring ring;
    bool few;  // axis-parallel cuts can leave few pieces
  };
  // The diagonal comb's teeth run across every axis-parallel line, so any
  // such cut frees dozens of tooth ends: only its tiling is checked.
  const std::vector<Case> cases = {
      {"45-degree keyholed sheet", Diagonal(KeyholedSheet(5, 60)), true},
      {"45-degree profile", test::OctangularProfile(rng, 1500), true},
      {"45-degree comb", Diagonal(test::Comb(400, 300)), false},
  };
  for (const Case& c : cases) {
    const Polygon<int> polygon(c.ring);
    ASSERT_EQ(polygon.ManhattanClass(), kHalfManhattan) << c.name;
    const uint64_t n = polygon.VertexCount();
    for (int limit : {16, 60, 400}) {
      SCOPED_TRACE(c.name + ", limit " + std::to_string(limit));
      std::vector<Polygon<int>> out;
      SplitPolygon(polygon, out, limit);
      ASSERT_FALSE(out.empty());
      for (const Polygon<int>& p : out) {
        EXPECT_LE(p.VertexCount(), static_cast<uint64_t>(limit));
        EXPECT_NE(p.ManhattanClass(), kAnyAngle) << "a cut left the 45-degree grid";
      }
      // Halving at the vertex median leaves pieces of a good part of the
      // limit; cutting piece by piece through the vertex nearest the middle
      // left the keyholed sheet in 51 pieces at the limit 60. Under a small
      // limit every cut frees slivers between the holes whatever the line.
      if (c.few && limit >= 60) {
        EXPECT_LE(out.size(), 4 * (n / limit + 1)) << n << " vertices";
      }
      std::string why;
      EXPECT_TRUE(test::CoversExactly({c.ring}, test::PieceRings(out), &why)) << why;
    }
  }
}

// Cut at small limits, a 45-degree frame gives pieces of useful width: no
// strip of four points one unit wide (the frame has no part thinner than
// 4 * sqrt 2), however the earlier cuts fell; and exact pieces within the
// limit.
TEST(SplitOctangularRing, SmallLimitsCutNoThinStrips) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const Ring frame = test::DiagonalBoxOutline(seed);
    const Polygon<int> p(frame);
    ASSERT_EQ(p.ManhattanClass(), 2);
    for (int limit = 6; limit <= 16; ++limit) {
      const std::string at = "seed " + std::to_string(seed) + " limit " + std::to_string(limit);
      std::vector<Polygon<int>> out;
      SplitPolygon(p, out, limit);
      size_t thin = 0;
      for (const Polygon<int>& piece : out) {
        EXPECT_LE(piece.VertexCount(), static_cast<uint64_t>(limit)) << at;
        const Ring r = test::Vertices(piece);
        double perimeter = 0;
        for (size_t i = 0; i < r.size(); ++i) {
          const Point<int>& a = r[i];
          const Point<int>& b = r[(i + 1) % r.size()];
          perimeter += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        }
        // A strip of four points and width w has twice its area over its
        // perimeter near w; corner triangles cut off a staircase are no
        // strips.
        if (r.size() == 4 && std::fabs(static_cast<double>(test::Area2(r))) / perimeter <= 1.5) {
          ++thin;
        }
      }
      // Below 8 the general cutter runs, which the 45-degree cutter
      // refuses.
      if (limit >= 8) {
        EXPECT_EQ(thin, 0u) << at << ", " << out.size() << " pieces";
      }
      std::string why;
      EXPECT_TRUE(test::CoversExactly({frame}, test::PieceRings(out), &why)) << at << ": " << why;
    }
  }
}

Ring Shifted(Ring ring, int dx, int dy) {
  for (Point<int>& p : ring) p = Point<int>(p.x + dx, p.y + dy);
  return ring;
}

// One ring through both: a, back to a's first point, b from its first point
// and back, so the step between them is a slit run once each way.
Ring Joined(const Ring& a, const Ring& b) {
  Ring r = a;
  r.push_back(a.front());
  r.insert(r.end(), b.begin(), b.end());
  r.push_back(b.front());
  return r;
}

// Rings that wind around some points twice, or the other way, are read by
// the non-zero rule: their pieces tile everything they wind around, once.
// Above 16 times the limit the ring's corners are cut before they are
// merged, so the small limits check that the halves are read alike.
TEST(SplitOctangularRing, RingsReadByTheNonZeroRule) {
  const Ring sheet = Diagonal(KeyholedSheet(5, 60));
  const Ring small = Diagonal(KeyholedSheet(3, 20));
  Ring reversed_small = Shifted(small, 2000, 0);
  std::reverse(reversed_small.begin() + 1, reversed_small.end());
  struct Case {
    std::string name;
    Ring ring;
    std::vector<Ring> region;  // the rings whose union it covers
  };
  const std::vector<Case> cases = {
      {"sheet overlapping a copy of itself",
       Joined(sheet, Shifted(sheet, 8, 0)),
       {sheet, Shifted(sheet, 8, 0)}},
      {"sheet and a sheet wound the other way",
       Joined(sheet, reversed_small),
       {sheet, Shifted(small, 2000, 0)}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Polygon<int>(c.ring).ManhattanClass(), kHalfManhattan) << c.name;
    for (const size_t limit : {8u, 16u, 60u, 2000u}) {
      decompose::PointRings pieces;
      ASSERT_TRUE(decompose::SplitOctangularRing(c.ring, limit, pieces)) << c.name;
      std::vector<Ring> rings;
      for (const auto& r : pieces) {
        EXPECT_LE(r.size(), limit) << c.name;
        rings.emplace_back(r.begin(), r.end());
      }
      std::string why;
      EXPECT_TRUE(test::TilesOctangularRegion(c.region, rings, &why))
          << c.name << ", limit " << limit << ": " << why;
    }
  }
}

TEST(SplitOctangularRing, RefusesWhatItCannotCut) {
  decompose::PointRings pieces;
  const Ring slanted = {{0, 0}, {3, 100}, {100, 100}, {100, 0}};
  EXPECT_FALSE(decompose::SplitOctangularRing(slanted, 100, pieces));
  const Ring diamond = {{0, 10}, {10, 20}, {20, 10}, {10, 0}};
  EXPECT_FALSE(decompose::SplitOctangularRing(diamond, 7, pieces));
  EXPECT_TRUE(pieces.empty());
  // A figure eight: both lobes count, whichever way each turns.
  const Ring eight = {{0, 0}, {10, 10}, {20, 0}, {20, 10}, {10, 0}, {0, 10}};
  ASSERT_TRUE(decompose::SplitOctangularRing(Diagonal(eight), 8, pieces));
  __int128 area2 = 0;
  for (const Ring& r : pieces) area2 += test::Abs(test::Area2(r));
  // Each lobe is a triangle of twice-area 100 before the diagonal map,
  // which doubles areas.
  EXPECT_EQ(area2, 2 * 2 * 100);
}

}  // namespace
}  // namespace zoru2
