// The four spacing scanners on small hand-made cases whose answers are known:
// the pairs, their order and the edges reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "core/thread_pool.h"
#include "drc/drc_option.h"
#include "drc/drc_parallel.h"
#include "drc/general_scanner.h"
#include "drc/manhattan_c2c.h"
#include "drc/manhattan_e2e.h"
#include "drc/outline.h"

namespace zoru2 {
namespace {

using Pair = std::pair<Edge<int>, Edge<int>>;

Edge<int> E(int x0, int y0, int x1, int y1) { return Edge<int>{{x0, y0}, {x1, y1}}; }
Polygon<int> Poly(std::vector<Point<int>> points) { return Polygon<int>(points); }

DrcOption Option(double lower, bool li, double upper, bool ui, bool e2e, bool concave,
                 bool two_layers = false) {
  DrcOption o;
  o.first_layer = {1, 0};
  o.second_layer = {2, 0};
  o.second_layer_flag = two_layers;
  o.lower = lower;
  o.upper = upper;
  o.lower_inclusive = li;
  o.upper_inclusive = ui;
  o.edge_to_edge = e2e;
  o.concave = concave;
  return o;
}

// --- The outline rebuild of axis-parallel polygons ---------------------------

TEST(DrcOutlineTest, ManhattanRebuild) {
  struct Case {
    const char* name;
    std::vector<Point<int>> ring;
    std::vector<std::vector<std::vector<Point<int>>>> expected;  // up to the ring start
  } cases[] = {
      {"clockwise rectangle",
       {{0, 0}, {0, 1}, {2, 1}, {2, 0}},
       {{{{2, 0}, {0, 0}, {0, 1}, {2, 1}}}}},
      {"counter-clockwise rectangle",
       {{0, 0}, {2, 0}, {2, 1}, {0, 1}},
       {{{{2, 0}, {0, 0}, {0, 1}, {2, 1}}}}},
      // The two squares touch at (10, 10), the second up and right: +2, two
      // polygons, the lower left one first.
      {"touching up-right",
       {{0, 0}, {0, 10}, {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}},
       {{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, {{{10, 10}, {10, 20}, {20, 20}, {20, 10}}}}},
      // One up and left of the other: -2. The pieces come out as two
      // polygons as well, as every Manhattan merge of the library gives
      // touching solids (the corners at the point count as convex).
      {"touching up-left",
       {{0, 10}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 10}},
       {{{{10, 10}, {0, 10}, {0, 20}, {10, 20}}}, {{{20, 0}, {10, 0}, {10, 10}, {20, 10}}}}},
      // A ring overlapping itself with the same orientation: the covered
      // region, no inner edge.
      {"self-overlap",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, 0}, {5, 5}, {15, 5}, {15, 0}},
       {{{{0, 0}, {0, 10}, {10, 10}, {10, 5}, {15, 5}, {15, 0}}}}},
  };
  auto same_ring = [](std::vector<Point<int>> a, const std::vector<Point<int>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t s = 0; s < a.size(); ++s) {
      std::rotate(a.begin(), a.begin() + 1, a.end());
      if (a == b) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    DrcOutline out;
    NormaliseManhattanOutline(Poly(c.ring), out);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (size_t p = 0; p < out.size(); ++p) {
      ASSERT_EQ(out[p].size(), c.expected[p].size()) << c.name;
      for (size_t r = 0; r < out[p].size(); ++r) {
        EXPECT_TRUE(same_ring(out[p][r], c.expected[p][r])) << c.name << " polygon " << p;
      }
    }
  }
}

TEST(DrcOutlineTest, SquareWithHoleAndTwoRectangles) {
  // A square with a square hole, drawn as one self-touching ring through a
  // cut: the outer ring clockwise, the hole counter-clockwise.
  DrcOutline out;
  NormaliseManhattanOutline(Poly({{0, 0},
                                  {0, 10},
                                  {10, 10},
                                  {10, 0},
                                  {4, 0},
                                  {4, 3},
                                  {7, 3},
                                  {7, 7},
                                  {3, 7},
                                  {3, 3},
                                  {4, 3},
                                  {4, 0}}),
                            out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 2u);
  auto area2 = [](const std::vector<Point<int>>& r) {
    int64_t a = 0;
    for (size_t i = 0; i < r.size(); ++i) {
      const auto& p = r[i];
      const auto& q = r[(i + 1) % r.size()];
      a += int64_t{p.x} * q.y - int64_t{q.x} * p.y;
    }
    return a;
  };
  EXPECT_EQ(area2(out[0][0]), -200);  // clockwise
  EXPECT_EQ(area2(out[0][1]), 32);    // counter-clockwise, 4 x 4
}

// --- Axis-parallel corner to corner -------------------------------------------

TEST(ManhattanC2CTest, FacingCornersOfTwoBoxes) {
  struct Case {
    const char* name;
    Box<int> second;
    DrcOption option;
    std::vector<Pair> expected;
  } cases[] = {
      {"5 apart",
       Box<int>(13, 14, 20, 20),
       Option(0, true, 6, true, false, false),
       {{E(10, 10, 0, 10), E(13, 14, 20, 14)}, {E(10, 10, 10, 0), E(13, 14, 13, 20)}}},
      // Corners that share a y: only the vertical arms face each other.
      {"sharing y",
       Box<int>(13, 10, 20, 20),
       Option(0, true, 6, true, false, false),
       {{E(10, 10, 10, 0), E(13, 10, 13, 20)}}},
      {"sharing x",
       Box<int>(10, 13, 20, 20),
       Option(0, true, 6, true, false, false),
       {{E(10, 10, 0, 10), E(10, 13, 20, 13)}}},
      {"sharing x below, on the band end",
       Box<int>(10, -16, 20, -6),
       Option(0, true, 6, true, false, false),
       {{E(10, 0, 0, 0), E(10, -6, 20, -6)}}},
      {"sharing y beyond the band",
       Box<int>(17, 10, 20, 20),
       Option(0, true, 6, true, false, false),
       {}},
      {"touching in a point", Box<int>(10, 10, 20, 20), Option(0, true, 6, true, false, false), {}},
      {"3-4-5 exclusive", Box<int>(13, 14, 20, 20), Option(0, true, 5, false, false, false), {}},
      {"3-4-5 inclusive",
       Box<int>(13, 14, 20, 20),
       Option(0, true, 5, true, false, false),
       {{E(10, 10, 0, 10), E(13, 14, 20, 14)}, {E(10, 10, 10, 0), E(13, 14, 13, 20)}}},
      {"down-right",
       Box<int>(13, -10, 20, -4),
       Option(0, true, 6, true, false, false),
       {{E(10, 0, 0, 0), E(13, -4, 20, -4)}, {E(10, 0, 10, 10), E(13, -4, 13, -10)}}},
      {"concave: boxes give nothing",
       Box<int>(13, 14, 20, 20),
       Option(0, true, 6, true, false, true),
       {}},
  };
  for (const auto& c : cases) {
    ManhattanC2CScanLine scan(c.option);
    scan.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
    scan.InsertBox(c.second, false, 1);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(ManhattanC2CTest, LayersAndTags) {
  // An L adds one concave corner; two Ls facing each other with their
  // notches: concave corners of different shapes are never paired.
  ManhattanC2CScanLine concave(Option(0, true, 100, true, false, true));
  concave.InsertPolygon(Poly({{0, 0}, {0, 10}, {5, 10}, {5, 5}, {10, 5}, {10, 0}}), false, 0);
  EXPECT_EQ(concave.Size(), 1u);
  concave.InsertPolygon(Poly({{6, 6}, {6, 16}, {16, 16}, {16, 11}, {11, 11}, {11, 6}}), false, 1);
  DrcResult out;
  concave.Scan(out, nullptr);
  EXPECT_TRUE(out.empty());

  // A two-layer check never pairs corners of one layer.
  ManhattanC2CScanLine two(Option(0, true, 6, true, false, false, true));
  two.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
  two.InsertBox(Box<int>(13, 14, 20, 20), false, 1);
  two.Scan(out, nullptr);
  EXPECT_TRUE(out.empty());
  ManhattanC2CScanLine mixed(Option(0, true, 6, true, false, false, true));
  mixed.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
  mixed.InsertBox(Box<int>(13, 14, 20, 20), true, 0);
  mixed.Scan(out, nullptr);
  EXPECT_EQ(out.size(), 2u);
}

TEST(ManhattanC2CTest, ConcaveNotchCornersOfOneShape) {
  // A square with notches at the lower left and the upper right: the two
  // concave corners (5, 5) and (15, 15) face each other across the material.
  const DrcOption option = Option(0, true, 15, true, false, true);
  ManhattanC2CScanLine one(option);
  one.InsertPolygon(Poly({{0, 5}, {0, 20}, {15, 20}, {15, 15}, {20, 15}, {20, 0}, {5, 0}, {5, 5}}),
                    false, 0);
  DrcResult out;
  one.Scan(out, nullptr);
  EXPECT_EQ(out, (std::vector<Pair>{{E(5, 5, 0, 5), E(15, 15, 20, 15)},
                                    {E(5, 5, 5, 0), E(15, 15, 15, 20)}}));
  // The same corners on two L shapes: not paired.
  ManhattanC2CScanLine two(option);
  two.InsertPolygon(Poly({{0, 5}, {0, 10}, {10, 10}, {10, 0}, {5, 0}, {5, 5}}), false, 0);
  two.InsertPolygon(Poly({{10, 10}, {10, 20}, {15, 20}, {15, 15}, {20, 15}, {20, 10}}), false, 1);
  out.clear();
  two.Scan(out, nullptr);
  EXPECT_TRUE(out.empty());
}

// --- Axis-parallel edge to edge ------------------------------------------------

TEST(ManhattanE2ETest, Examples) {
  struct Case {
    const char* name;
    std::vector<std::pair<Box<int>, bool>> boxes;  // box, layer bit
    DrcOption option;
    std::vector<Pair> expected;
  } cases[] = {
      {"spacing 5",
       {{Box<int>(0, 0, 10, 10), false}, {Box<int>(15, 0, 25, 10), false}},
       Option(0, true, 10, true, true, false),
       {{E(10, 0, 10, 10), E(15, 0, 15, 10)}}},
      {"touching",
       {{Box<int>(0, 0, 10, 10), false}, {Box<int>(10, 0, 20, 10), false}},
       Option(0, true, 10, true, true, false),
       {}},
      {"meeting in a point",
       {{Box<int>(0, 0, 10, 10), false}, {Box<int>(15, 10, 25, 20), false}},
       Option(0, true, 10, true, true, false),
       {}},
      {"width 4",
       {{Box<int>(0, 0, 10, 4), false}},
       Option(0, true, 5, true, true, true),
       {{E(0, 0, 10, 0), E(0, 4, 10, 4)}}},
      {"width of the inner box only",
       {{Box<int>(0, 0, 10, 10), false}, {Box<int>(2, 0, 4, 10), false}},
       Option(0, true, 5, true, true, true),
       {{E(2, 0, 2, 10), E(4, 0, 4, 10)}}},
      {"two layers",
       {{Box<int>(0, 0, 10, 10), false}, {Box<int>(13, 0, 20, 10), true}},
       Option(0, true, 5, true, true, false, true),
       {{E(10, 0, 10, 10), E(13, 0, 13, 10)}}},
      {"two layers exchanged",
       {{Box<int>(0, 0, 10, 10), true}, {Box<int>(13, 0, 20, 10), false}},
       Option(0, true, 5, true, true, false, true),
       {{E(10, 0, 10, 10), E(13, 0, 13, 10)}}},
      {"two layers, same layer",
       {{Box<int>(0, 0, 10, 10), true}, {Box<int>(13, 0, 20, 10), true}},
       Option(0, true, 5, true, true, false, true),
       {}},
      // Overlapping edges on one line (shapes as drawn): every overlapping
      // pair is found, also where the edges of one side overlap each other.
      {"overlapping drawn boxes",
       {{Box<int>(0, 0, 10, 10), false},
        {Box<int>(0, 1, 10, 3), false},
        {Box<int>(13, 2, 20, 5), false}},
       Option(0, true, 5, true, true, false),
       {{E(10, 0, 10, 10), E(13, 2, 13, 5)}, {E(10, 1, 10, 3), E(13, 2, 13, 5)}}},
  };
  for (const auto& c : cases) {
    ManhattanE2EScanLine scan(c.option);
    uint32_t index = 0;
    for (const auto& [box, bit] : c.boxes) scan.InsertBox(box, bit, index++);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(ManhattanE2ETest, NotchOfAU) {
  ManhattanE2EScanLine scan(Option(0, true, 5, true, true, false));
  scan.InsertPolygon(Poly({{0, 0}, {0, 10}, {3, 10}, {3, 2}, {7, 2}, {7, 10}, {10, 10}, {10, 0}}),
                     false, 0);
  DrcResult out;
  scan.Scan(out, nullptr);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Pair(E(3, 2, 3, 10), E(7, 2, 7, 10)));
}

// --- General scanners ----------------------------------------------------------

TEST(GeneralC2CTest, Examples) {
  Scanner<Corner> scan(Option(0, true, 6, true, false, false));
  scan.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
  scan.InsertBox(Box<int>(13, 14, 20, 20), false, 1);
  DrcResult out;
  scan.Scan(out, nullptr);
  EXPECT_EQ(out, (std::vector<Pair>{{E(0, 10, 10, 10), E(20, 14, 13, 14)},
                                    {E(10, 10, 10, 0), E(13, 14, 13, 20)}}));
}

TEST(GeneralE2ETest, Examples) {
  {
    Scanner<Segment> scan(Option(2, true, 4, true, true, false));
    scan.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
    scan.InsertPolygon(Poly({{13, 0}, {13, 10}, {20, 5}}), false, 1);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out, (std::vector<Pair>{{E(10, 10, 10, 0), E(13, 0, 13, 10)}}));
  }
  // The diamond: across the inside both pairs of opposite sides (7.07).
  for (bool concave : {true, false}) {
    Scanner<Segment> scan(Option(7, true, 8, true, true, concave));
    scan.InsertPolygon(Poly({{0, 5}, {5, 10}, {10, 5}, {5, 0}}), false, 0);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out.size(), concave ? 2u : 0u);
  }
  // Parallel 45-degree edges 5 apart.
  for (double lower : {4.0, 0.0}) {
    Scanner<Segment> scan(Option(lower, true, lower == 4.0 ? 6 : 4, true, true, false));
    scan.InsertPolygon(Poly({{0, 0}, {10, 10}, {0, 10}}), false, 0);
    // The line x - y = 0 moved by 5 * sqrt(2) along x: x - y = 5 * sqrt(2)
    // is not on the grid; use 45-degree distance 5 * sqrt(2) / sqrt(2) = 5:
    // the edge from (7, 0) to (17, 10) lies at (7 / sqrt(2)) = 4.95.
    scan.InsertPolygon(Poly({{7, 0}, {17, 0}, {17, 10}}), false, 1);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out.size(), lower == 4.0 ? 1u : 0u) << lower;
  }
  // Touching segments are reported at distance 0 with lower 0 inclusive.
  {
    Scanner<Segment> scan(Option(0, true, 1, true, true, false));
    scan.InsertBox(Box<int>(0, 0, 10, 10), false, 0);
    scan.InsertPolygon(Poly({{10, 0}, {10, 10}, {15, 5}}), false, 1);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out, (std::vector<Pair>{{E(10, 10, 10, 0), E(10, 0, 10, 10)}}));
  }
}

// --- Sorting the records of parallel feeding ------------------------------------

// The records of several vectors, each with the parts other threads fed, come
// out as one plain sort of everything gives, with a pool or without, also
// with identical records, empty parts and vectors too small to split.
TEST(DrcSortTest, JobsGiveOnePlainSort) {
  using R = std::pair<int32_t, uint32_t>;
  using V = std::vector<R, Allocator<R>>;
  std::mt19937 rng(3);
  auto fill = [&rng](V& v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      v.emplace_back(static_cast<int32_t>(rng() % 5000) - 2500, static_cast<uint32_t>(rng() % 7));
    }
  };
  const size_t own[] = {30000, 0, 100};
  const size_t part_sizes[] = {0, 7000, 1, 0, 12000, 300, 9000};
  ThreadPool pool(8);
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    std::vector<V> records(3);
    std::vector<std::vector<V>> parts(3);
    std::vector<V> expected(3);
    std::vector<SortJob<V>> jobs;
    for (size_t j = 0; j < 3; ++j) {
      fill(records[j], own[j]);
      if (j < 2) {
        for (size_t n : part_sizes) fill(parts[j].emplace_back(), n);
      }
      expected[j] = records[j];
      for (const V& part : parts[j])
        expected[j].insert(expected[j].end(), part.begin(), part.end());
      std::sort(expected[j].begin(), expected[j].end());
      jobs.push_back({&records[j], &parts[j]});
    }
    SortJobs(p, jobs, [](const R& a, const R& b) { return a < b; });
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_TRUE(records[j] == expected[j]) << "job " << j << (p ? " on the pool" : "");
      EXPECT_TRUE(parts[j].empty());
    }
  }
}

// --- Gaps between corners that share an x or a y ---------------------------------

// Unordered pairs of undirected edges, sorted, duplicates kept.
std::vector<Pair> Canon(const DrcResult& r) {
  std::vector<Pair> v;
  for (Pair p : r) {
    for (Edge<int>* e : {&p.first, &p.second}) {
      if (std::make_pair(e->second.x, e->second.y) < std::make_pair(e->first.x, e->first.y)) {
        std::swap(e->first, e->second);
      }
    }
    auto key = [](const Edge<int>& e) {
      return std::make_tuple(e.first.x, e.first.y, e.second.x, e.second.y);
    };
    if (key(p.second) < key(p.first)) std::swap(p.first, p.second);
    v.push_back(p);
  }
  std::sort(v.begin(), v.end(), [](const Pair& a, const Pair& b) {
    auto key = [](const Pair& p) {
      return std::make_tuple(p.first.first.x, p.first.first.y, p.first.second.x, p.first.second.y,
                             p.second.first.x, p.second.first.y, p.second.second.x,
                             p.second.second.y);
    };
    return key(a) < key(b);
  });
  return v;
}

// Edge to edge and corner to corner together, with the scanners S (edges)
// and C (corners).
template <typename S, typename C>
DrcResult BothChecks(const std::vector<Polygon<int>>& shapes, double upper, bool concave) {
  DrcResult out;
  for (bool e2e : {true, false}) {
    const DrcOption o = Option(0, true, upper, true, e2e, concave);
    if (e2e) {
      S scan(o);
      for (size_t i = 0; i < shapes.size(); ++i) scan.InsertPolygon(shapes[i], false, i);
      scan.Scan(out, nullptr);
    } else {
      C scan(o);
      for (size_t i = 0; i < shapes.size(); ++i) scan.InsertPolygon(shapes[i], false, i);
      scan.Scan(out, nullptr);
    }
  }
  return out;
}

TEST(AlignedGapTest, FoundOnceByOneOfTheTwoChecks) {
  auto box = [](int l, int b, int r, int t) { return Poly({{l, b}, {l, t}, {r, t}, {r, b}}); };
  struct Case {
    const char* name;
    std::vector<Polygon<int>> shapes;
    bool concave;
    bool manhattan;
    std::vector<Pair> expected;
  } cases[] = {
      {"sharing a y, up",
       {box(0, 0, 10, 10), box(13, 10, 20, 20)},
       false,
       true,
       {{E(10, 0, 10, 10), E(13, 10, 13, 20)}}},
      {"sharing a y, down",
       {box(0, 0, 10, 10), box(13, -10, 20, 0)},
       false,
       true,
       {{E(10, 0, 10, 10), E(13, -10, 13, 0)}}},
      {"sharing an x, up",
       {box(0, 0, 10, 10), box(10, 13, 20, 20)},
       false,
       true,
       {{E(0, 10, 10, 10), E(10, 13, 20, 13)}}},
      {"sharing an x, down",
       {box(0, 0, 10, 10), box(10, -13, 20, -3)},
       false,
       true,
       {{E(0, 0, 10, 0), E(10, -3, 20, -3)}}},
      // Two blocks joined across y = 10 between x = 10 and 13: the neck
      // measured across the inside between the notch corners.
      {"concave neck",
       {Poly({{0, 0}, {0, 10}, {10, 10}, {10, 20}, {30, 20}, {30, 10}, {13, 10}, {13, 0}})},
       true,
       true,
       {{E(10, 10, 10, 20), E(13, 0, 13, 10)}}},
      // A triangle whose vertical side starts level with the box's corner.
      {"slanted, sharing a y",
       {box(0, 0, 10, 10), Poly({{13, 10}, {13, 20}, {23, 20}})},
       false,
       false,
       {{E(10, 0, 10, 10), E(13, 10, 13, 20)}}},
      {"slanted, sharing an x",
       {box(0, 0, 10, 10), Poly({{10, 13}, {20, 23}, {20, 13}})},
       false,
       false,
       {{E(0, 10, 10, 10), E(10, 13, 20, 13)}}},
      // Only the box's arm is square to the gap: the slanted side faces the
      // box's side with a positive overlap, an edge pair as before.
      {"slanted, one square arm",
       {box(0, 0, 10, 10), Poly({{13, 10}, {20, 15}, {20, 5}})},
       false,
       false,
       {{E(10, 0, 10, 10), E(13, 10, 20, 5)}}},
  };
  for (const auto& c : cases) {
    const DrcResult general = BothChecks<Scanner<Segment>, Scanner<Corner>>(c.shapes, 5, c.concave);
    EXPECT_EQ(Canon(general), c.expected) << c.name << " (general)";
    if (c.manhattan) {
      const DrcResult axis =
          BothChecks<ManhattanE2EScanLine, ManhattanC2CScanLine>(c.shapes, 5, c.concave);
      EXPECT_EQ(Canon(axis), c.expected) << c.name << " (axis-parallel)";
    }
  }
}

// Corners whose distance is an integer of about 2e9 with a square of more
// than 53 bits, on a band of that single value: in doubles the distance
// rounds off it (one case below, one above).
TEST(CornerDistanceTest, OnTheBandEndFarApart) {
  struct Case {
    int x0, y0;  // the first box's upper right corner
    int dx, dy;
    double distance;
  } cases[] = {
      {-900000000, -1000000000, 931920911, 1710136080, 1947573361.0},
      {-1200000000, -1100000000, 1231382717, 1115221044, 1661331205.0},
  };
  for (const auto& c : cases) {
    const DrcOption o = Option(c.distance, true, c.distance, true, false, false);
    const Box<int> first(c.x0 - 10, c.y0 - 10, c.x0, c.y0);
    const Box<int> second(c.x0 + c.dx, c.y0 + c.dy, c.x0 + c.dx + 10, c.y0 + c.dy + 10);
    ManhattanC2CScanLine axis(o);
    Scanner<Corner> general(o);
    DrcResult a, g;
    for (const Box<int>* b : {&first, &second}) {
      axis.InsertBox(*b, false, b == &first ? 0 : 1);
      general.InsertBox(*b, false, b == &first ? 0 : 1);
    }
    axis.Scan(a, nullptr);
    general.Scan(g, nullptr);
    EXPECT_EQ(a.size(), 2u) << c.distance;
    EXPECT_EQ(g.size(), 2u) << c.distance;
  }
}

// A point beside a segment at 2^31 scale: the distance comes out exact, so
// a pair exactly on a band end is kept.
TEST(GeneralE2ETest, BandEndAtTheEdgeOfTheRange) {
  struct Case {
    double lower;
    bool li;
    double upper;
    bool ui;
    size_t pairs;
  } cases[] = {
      {1000, true, 3e9, false, 1}, {999, true, 1001, true, 1}, {1000, false, 3e9, false, 0},
      {0, true, 1000, true, 1},    {0, true, 1000, false, 0},
  };
  for (const auto& c : cases) {
    DrcOption o = Option(c.lower, c.li, c.upper, c.ui, true, false, true);
    Scanner<Segment> scan(o);
    // Bottom side of a shape on the second layer facing the top side of one
    // on the first, 1000 apart.
    scan.InsertPolygon(Poly({{-2147483646, 0}, {-2147483646, 1000}, {0, 1000}, {0, 0}}), false, 0);
    scan.InsertPolygon(
        Poly({{-2147483347, 2000}, {-2147483347, 2100}, {2147483347, 2100}, {2147483347, 2000}}),
        true, 1);
    DrcResult out;
    scan.Scan(out, nullptr);
    EXPECT_EQ(out.size(), c.pairs) << c.lower << ".." << c.upper;
  }
  EXPECT_NEAR(
      SegmentDistance({0, 1000}, {-2147483646, 1000}, {-2147483347, 2000}, {2147483347, 2000}),
      1000.0, 1e-9);
}

}  // namespace
}  // namespace zoru2
