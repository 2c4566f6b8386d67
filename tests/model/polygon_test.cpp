// Polygons, paths and the ring helpers: clean/classify/compress, compressed
// ring round trips, transformation of compressed rings against transforming
// every vertex, exact path outlines, and the engine-ring converter.
#include "model/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "model/path.h"
#include "model/point_array.h"
#include "model/polygon_convert.h"
#include "model/ring_clean.h"
#include "model/text.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;

// Expands the stored points, which may be compressed, into every vertex of the ring.
Ring Vertices(const Polygon<int>& p) {
  Ring r;
  p.AppendVertices(r);
  return r;
}
// The raw stored points: two opposite corners for a compressed rectangle.
Ring Stored(const Polygon<int>& p) { return Ring(p.points_, p.points_ + p.count_); }

struct InitCase {
  const char* name;
  Ring in;
  uint8_t flag;
  Ring stored;
  int klass;
  int kind;
};

// Cases with flag 16 are cleaned first; those with 0 are not. Class 1 is Manhattan, 2 is
// 45-degree, 3 is any angle, and 0 is empty. Kind 1 stores a ring whose first edge is horizontal,
// kind 2 one whose first edge is vertical, and 0 stores every vertex. The L shape shows the
// compressed form: each stored point is followed by (next x, own y), so (0, 0), (20, 10), (10, 20)
// expands to six vertices.
TEST(PolygonInitTest, CleanClassifyCompress) {
  const InitCase cases[] = {
      {"rectangle horizontal first",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       16,
       {{0, 0}, {10, 10}},
       1,
       1},
      {"rectangle vertical first",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}},
       16,
       {{0, 0}, {10, 10}},
       1,
       2},
      {"duplicate and collinear removed",
       {{0, 0}, {5, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       16,
       {{0, 0}, {10, 10}},
       1,
       1},
      {"three collinear points clean to nothing", {{0, 0}, {5, 0}, {10, 0}}, 16, {}, 0, 0},
      {"two points with clean", {{0, 0}, {5, 5}}, 16, {}, 0, 0},
      {"45-degree ring",
       {{0, 0}, {10, 0}, {20, 10}, {10, 10}},
       16,
       {{0, 0}, {10, 0}, {20, 10}, {10, 10}},
       2,
       0},
      {"any-angle ring", {{0, 0}, {10, 0}, {20, 5}}, 16, {{0, 0}, {10, 0}, {20, 5}}, 3, 0},
      // Without clean-up a collinear vertex makes the ring odd: it must be
      // kept whole rather than lose a vertex to compression.
      {"uncleaned odd Manhattan ring stored whole",
       {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}},
       0,
       {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}},
       1,
       0},
      {"uncleaned even ring with a zero edge stored whole",
       {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       0,
       {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       1,
       0},
      {"uncleaned ring of two straight edges in a row",
       {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}},
       0,
       {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}},
       1,
       0},
      {"compressed input taken as is", {{0, 0}, {10, 10}}, 1 | 16, {{0, 0}, {10, 10}}, 1, 1},
      {"known class skips classification",
       {{0, 0}, {10, 0}, {20, 5}},
       3 << 2,
       {{0, 0}, {10, 0}, {20, 5}},
       3,
       0},
      {"L shape compresses",
       {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
       16,
       {{0, 0}, {20, 10}, {10, 20}},
       1,
       1},
  };
  for (const auto& c : cases) {
    Polygon<int> p(c.in.data(), static_cast<uint32_t>(c.in.size()), PointsFlag(c.flag));
    EXPECT_EQ(Stored(p), c.stored) << c.name;
    EXPECT_EQ(p.ManhattanClass(), c.klass) << c.name;
    EXPECT_EQ(p.CompressType(), c.kind) << c.name;
    // The empty bit stays clear even when cleaning removes every point.
    EXPECT_EQ(p.flags_ & Polygon<int>::kEmptyBit, 0) << c.name;
    if (c.stored.empty()) {
      EXPECT_EQ(p.points_, nullptr) << c.name;
    }
  }
}

TEST(PolygonInitTest, TakesOwnershipOfUniquePointer) {
  // The polygon takes the array by move and leaves it null.
  PointArray pts(AllocatePoints(4));
  pts[0] = {0, 0};
  pts[1] = {0, 7};
  pts[2] = {3, 7};
  pts[3] = {3, 0};
  PointsFlag flag = kNoCompress;
  flag |= PointsFlag::kCleanPoints;
  Polygon<int> p(std::move(pts), 4, flag);
  EXPECT_EQ(pts, nullptr);
  EXPECT_EQ(Vertices(p), (Ring{{0, 0}, {0, 7}, {3, 7}, {3, 0}}));
  EXPECT_EQ(p.BoundingBox(), Box<int>(0, 0, 3, 7));
}

// A random ring whose edges strictly alternate horizontal and vertical.
Ring RandomAlternatingRing(std::mt19937& rng, int half) {
  std::uniform_int_distribution<int> d(-1000, 1000);
  std::vector<int> xs(half), ys(half);
  for (int i = 0; i < half; ++i) {
    do {
      xs[i] = d(rng);
    } while (i > 0 && xs[i] == xs[i - 1]);
    do {
      ys[i] = d(rng);
    } while (i > 0 && ys[i] == ys[i - 1]);
  }
  if (xs[0] == xs[half - 1]) xs[0] = xs[half - 1] + 1;
  if (ys[0] == ys[half - 1]) ys[0] = ys[half - 1] + 1;
  Ring r;
  // Each step adds a horizontal edge to (next x, y) and then a vertical edge, giving 2 * half
  // vertices, horizontal first.
  for (int i = 0; i < half; ++i) {
    r.push_back({xs[i], ys[i]});
    r.push_back({xs[(i + 1) % half], ys[i]});
  }
  return r;
}

TEST(PolygonInitTest, CompressedRingsRoundTrip) {
  std::mt19937 rng(3);
  for (int k = 0; k < 300; ++k) {
    Ring ring = RandomAlternatingRing(rng, 2 + k % 7);
    // Moving the first vertex to the end makes the first edge vertical.
    if (k % 2 == 1) std::rotate(ring.begin(), ring.begin() + 1, ring.end());  // vertical first
    Polygon<int> p(ring.data(), static_cast<uint32_t>(ring.size()), PointsFlag(0));
    // Even uncleaned, an alternating ring compresses to half its vertices.
    ASSERT_EQ(p.count_ * 2, ring.size()) << k;
    ASSERT_EQ(p.CompressType(), k % 2 == 0 ? 1 : 2) << k;
    ASSERT_EQ(Vertices(p), ring) << k;
    ASSERT_EQ(p.BoundingBox(), GetBoundingBox(ring.data(), ring.size())) << k;
  }
}

TEST(PolygonTest, CopyMoveAndFlagBits) {
  Ring r{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Polygon<int> p(r.data(), 4);
  p.flags_ |= 0xA0;  // bits without meaning travel with the polygon
  // Fills the cached box, so the copy's box is checked too.
  p.BoundingBox();
  Polygon<int> c(p);
  EXPECT_EQ(c, p);
  EXPECT_NE(c.points_, p.points_);
  EXPECT_EQ(c.flags_, p.flags_);
  EXPECT_EQ(c.box_, p.box_);
  Polygon<int> m(std::move(p));
  EXPECT_EQ(m, c);
  // The moved-from polygon is left empty: null points, zero count, zero box. Its other flag bits
  // are kept and the empty bit is added.
  EXPECT_EQ(p.points_, nullptr);
  EXPECT_EQ(p.count_, 0u);
  EXPECT_EQ(p.box_, Box<int>());
  EXPECT_EQ(p.flags_, 0xA0 | Polygon<int>::kEmptyBit);
  c = c;  // self-assignment keeps the points
  EXPECT_EQ(c, m);
  Polygon<int> d;
  EXPECT_EQ(d.flags_, Polygon<int>::kEmptyBit);
  d = m;
  EXPECT_EQ(d, m);
  EXPECT_EQ(d.BoundingBox(), Box<int>(0, 0, 10, 10));
  EXPECT_EQ(Polygon<int>().BoundingBox(), Box<int>());
}

TEST(PolygonTest, DegenerateBoxStaysInvalid) {
  Ring line{{0, 5}, {10, 5}, {20, 5}, {3, 5}};
  // Collinear points are kept, and the box has no height.
  Polygon<int> p(line.data(), 4, PointsFlag(0));  // not cleaned
  EXPECT_EQ(p.BoundingBox(), Box<int>(0, 5, 20, 5));
  EXPECT_FALSE(p.box_.IsValid());
}

// Once queried on the calling thread, degenerate shapes answer const queries
// from many threads without writing their caches (checked by `make tsan`).
TEST(PolygonTest, DegenerateQueriesAreReadOnlyAfterTheFirst) {
  Ring line{{0, 5}, {10, 5}, {20, 5}, {3, 5}};
  Polygon<int> p(line.data(), 4, PointsFlag(0));
  Polygon<int> empty;
  Ring stub{{4, 4}, {4, 4}};
  Path<int> dot_path(stub.data(), 2, 0, 0, 0);  // zero width: no outline area
  // Each shape is queried once here so its caches are filled before the threads read them.
  p.BoundingBox();
  empty.BoundingBox();
  dot_path.UpdatePolygon();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(p.BoundingBox(), Box<int>(0, 5, 20, 5));
        EXPECT_EQ(empty.BoundingBox(), Box<int>());
        dot_path.UpdatePolygon();
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

// Ignores direction and starting vertex, since a transform may reverse the ring or start it at
// another vertex.
std::set<std::pair<Point<int>, Point<int>>> UndirectedEdges(const Ring& r) {
  std::set<std::pair<Point<int>, Point<int>>> s;
  for (size_t i = 0; i < r.size(); ++i) {
    Point<int> a = r[i], b = r[(i + 1) % r.size()];
    s.insert({std::min(a, b), std::max(a, b)});
  }
  return s;
}

// Transforming the stored points must describe the same ring as transforming
// every vertex: checks the reversal and the compressed-kind swap.
TEST(PolygonTransformTest, CompressedRingsMatchVertexwiseTransform) {
  std::mt19937 rng(5);
  for (int rot = 0; rot < 4; ++rot) {
    for (double mag : {1.0, -1.0, 2.0, -3.0}) {
      for (int k = 0; k < 20; ++k) {
        Ring ring = RandomAlternatingRing(rng, 2 + k % 5);
        if (k % 2) std::rotate(ring.begin(), ring.begin() + 1, ring.end());
        Polygon<int> p(ring.data(), static_cast<uint32_t>(ring.size()), PointsFlag(16));
        Transformation t{13.0, -7.0, mag, static_cast<uint8_t>(rot)};
        p.Transform(t);
        Ring expected = ring;
        for (auto& v : expected) t.Transform(v);
        // Transforming clears the cached box instead of transforming it.
        ASSERT_EQ(p.box_, Box<int>());
        ASSERT_EQ(UndirectedEdges(Vertices(p)), UndirectedEdges(expected))
            << "rot " << rot << " mag " << mag << " k " << k;
        ASSERT_EQ(p.BoundingBox(), GetBoundingBox(expected.data(), expected.size()));
      }
    }
  }
}

TEST(PolygonTransformTest, KindSwapTable) {
  struct Case {
    const char* name;
    Transformation t;
    int kind;
    bool reversed;
  };
  // Rot90 swaps which edge comes first. Mirroring reverses the stored points, which also swaps it,
  // so mirror with rot90 swaps twice and returns to kind 1.
  const Case cases[] = {
      {"identity", {0, 0, 1, 0}, 1, false}, {"mirror", {0, 0, -1, 0}, 2, true},
      {"rot90", {0, 0, 1, 1}, 2, false},    {"mirror rot90", {0, 0, -1, 1}, 1, true},
      {"rot180", {0, 0, 1, 2}, 1, false},   {"mirror rot270", {0, 0, -1, 3}, 1, true},
  };
  for (const auto& c : cases) {
    Ring r{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {0, 20}};
    Polygon<int> p(r.data(), 6);
    ASSERT_EQ(p.CompressType(), 1);
    Ring before = Stored(p);
    for (auto& v : before) c.t.Transform(v);
    if (c.reversed) std::reverse(before.begin(), before.end());
    p.Transform<Transformation>(c.t);  // the explicit form callers use
    EXPECT_EQ(p.CompressType(), c.kind) << c.name;
    EXPECT_EQ(Stored(p), before) << c.name;
  }
}

TEST(PolygonTransformTest, HalfManhattanReclassifiedOnlyWhenScaled) {
  Ring r{{0, 0}, {3, 0}, {4, 1}, {0, 1}};
  // The (3, 0) to (4, 1) edge is at 45 degrees, so the ring is class 2.
  Polygon<int> p(r.data(), 4);
  ASSERT_EQ(p.ManhattanClass(), 2);
  Polygon<int> q = p;
  p.Transform(Transformation{0, 0, 1.5, 0});  // (4,1) -> (6,1.5->2): edge (4.5,0)->(6,2)
  EXPECT_EQ(p.ManhattanClass(), 3);
  q.Transform(Transformation{0, 0, -1, 1});
  // A rotation with magnification -1 keeps 45-degree edges at 45 degrees, so the class is
  // unchanged.
  EXPECT_EQ(q.ManhattanClass(), 2);
}

TEST(PolygonTransformTest, TranslationMovesOnlyValidBoxes) {
  Ring r{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  Polygon<int> p(r.data(), 4);
  // A fresh polygon has no cached box. Translating it leaves the cache empty; after the cache is
  // filled, translation moves it.
  ASSERT_EQ(p.box_, Box<int>());
  p.Transform(SimpleTransformation{5, 5});
  EXPECT_EQ(p.box_, Box<int>());
  EXPECT_EQ(p.BoundingBox(), Box<int>(5, 5, 15, 15));
  p.Transform(SimpleTransformation{INT32_MAX - 10, 0});
  // Both caches clamp: 5 + (INT32_MAX - 10) = INT32_MAX - 5, and 15 + (INT32_MAX - 10) clamps to
  // INT32_MAX.
  EXPECT_EQ(p.box_, Box<int>(INT32_MAX - 5, 5, INT32_MAX, 15));
  EXPECT_EQ(Stored(p), (Ring{{INT32_MAX - 5, 5}, {INT32_MAX, 15}}));
}

struct CleanCase {
  const char* name;
  Ring in;
  Ring out;
};

TEST(RingCleanTest, RemoveDuplicateAndCollinearPoint) {
  // The ring is treated as closed: duplicates and points lying on a straight line are removed
  // across the wrap too. A flat spike or all-equal points leave nothing. Rings of two points are
  // left as they are. At the extreme coordinates the three points are not collinear and must all
  // stay.
  const CleanCase cases[] = {
      {"flat spike", {{0, 0}, {10, 0}, {20, 0}, {10, 0}}, {}},
      {"closing duplicate", {{0, 0}, {4, 0}, {0, 4}, {0, 0}}, {{0, 0}, {4, 0}, {0, 4}}},
      {"collinear across the wrap",
       {{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       {{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"spike inside a square",
       {{0, 0}, {10, 0}, {10, 5}, {20, 5}, {10, 5}, {10, 10}, {0, 10}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"two points untouched", {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
      {"all equal", {{3, 3}, {3, 3}, {3, 3}}, {}},
      {"extreme coordinates stay exact",
       {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX - 1}},
       {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX - 1}}},
  };
  for (const auto& c : cases) {
    Ring r = c.in;
    unsigned n = static_cast<unsigned>(r.size());
    // n is shrunk in place; the caller trims the vector to it.
    RemoveDuplicateAndCollinearPoint(r.data(), n);
    r.resize(n);
    EXPECT_EQ(r, c.out) << c.name;
  }
}

TEST(RingCleanTest, FilterPath) {
  // The path is open: the first and last points stay, duplicates go, and points that run straight
  // on go. A point where the path turns straight back stays. The last case has differences such as
  // INT32_MAX - INT32_MIN that only fit in 64 bits.
  const CleanCase cases[] = {
      {"duplicates and a straight point",
       {{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 5}},
       {{0, 0}, {10, 0}, {10, 5}}},
      {"single point", {{4, 4}}, {{4, 4}}},
      {"two equal points", {{4, 4}, {4, 4}}, {{4, 4}}},
      {"diagonal run", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
      // Dropping the turning point would shorten the drawn path to x <= 5.
      {"turn back kept", {{0, 0}, {10, 0}, {5, 0}}, {{0, 0}, {10, 0}, {5, 0}}},
      {"64-bit differences",
       {{INT32_MIN, 0}, {0, 0}, {INT32_MAX, 0}, {INT32_MAX, INT32_MAX}},
       {{INT32_MIN, 0}, {INT32_MAX, 0}, {INT32_MAX, INT32_MAX}}},
  };
  for (const auto& c : cases) {
    Ring r = c.in;
    unsigned n = static_cast<unsigned>(r.size());
    FilterPath(r.data(), n);
    r.resize(n);
    EXPECT_EQ(r, c.out) << c.name;
  }
}

struct PathCase {
  const char* name;
  Ring points;
  int32_t width, begin, end;
  Ring outline;  // the full ring of the cached polygon
};

TEST(PathOutlineTest, ExactOutlines) {
  // Each side gets width / 2 rounded down, so 21 gives 10 and 5 gives 2. Extensions lengthen each
  // end along the path. A single point needs an extension to have any area. At a 90-degree turn
  // the inner corner is (90, 10) and the outer one (110, -10). On the diagonal, the offset of 10
  // along the normal rounds to (-7, 7).
  const PathCase cases[] = {
      {"straight even width",
       {{0, 0}, {100, 0}},
       20,
       0,
       0,
       {{0, 10}, {100, 10}, {100, -10}, {0, -10}}},
      {"odd width loses one unit",
       {{0, 0}, {100, 0}},
       21,
       0,
       0,
       {{0, 10}, {100, 10}, {100, -10}, {0, -10}}},
      {"width 5", {{0, 0}, {10, 0}}, 5, 0, 0, {{0, 2}, {10, 2}, {10, -2}, {0, -2}}},
      {"extensions", {{0, 0}, {100, 0}}, 20, 3, 4, {{-3, 10}, {104, 10}, {104, -10}, {-3, -10}}},
      {"one point no extension", {{0, 0}}, 10, 0, 0, {}},
      {"one point with extensions", {{0, 0}}, 10, 3, 4, {{-3, 5}, {4, 5}, {4, -5}, {-3, -5}}},
      {"90-degree turn has one mitre per side",
       {{0, 0}, {100, 0}, {100, 100}},
       20,
       0,
       0,
       {{0, 10}, {90, 10}, {90, 100}, {110, 100}, {110, -10}, {0, -10}}},
      // Both sides go around the turning point, as klayout draws it.
      {"turning straight back",
       {{0, 0}, {10, 0}, {5, 0}},
       2,
       0,
       0,
       {{0, 1}, {11, 1}, {11, -1}, {5, -1}, {5, 1}, {11, 1}, {11, -1}, {0, -1}}},
      {"vertical", {{0, 0}, {0, 50}}, 10, 0, 0, {{-5, 0}, {-5, 50}, {5, 50}, {5, 0}}},
      {"diagonal", {{0, 0}, {100, 100}}, 20, 0, 0, {{-7, 7}, {93, 107}, {107, 93}, {7, -7}}},
  };
  for (const auto& c : cases) {
    Path<int> p(c.points.data(), static_cast<uint32_t>(c.points.size()), c.width, c.begin, c.end);
    p.UpdatePolygon();
    EXPECT_EQ(Vertices(p.polygon_), c.outline) << c.name;
  }
}

TEST(PathOutlineTest, SharpTurnIsCutOnTheOuterSide) {
  // Turning back by about 153 degrees counter-clockwise at (100, 0): the
  // right side is outside. A plain mitre would reach about 46 units out.
  Ring pts{{0, 0}, {100, 0}, {0, 50}};
  Path<int> p(pts.data(), 3, 20, 0, 0);
  p.UpdatePolygon();
  Ring ring = Vertices(p.polygon_);
  int near_turn = 0;
  for (const auto& v : ring) {
    const double dx = v.x - 100.0, dy = v.y;
    // Vertices within 30 of the turn must lie within 15. A plain mitre would put one near 46.
    if (dx * dx + dy * dy < 30.0 * 30.0) {
      ++near_turn;
      EXPECT_LE(dx * dx + dy * dy, 15.0 * 15.0) << v;
    }
  }
  // At least three vertices near the turn show the outer corner is cut rather than mitred.
  EXPECT_GE(near_turn, 3);
  EXPECT_GT(p.polygon_.BoundingBox().high.x, 100);
  EXPECT_LE(p.polygon_.BoundingBox().high.x, 111);
}

TEST(PathTest, CopyAndMoveDropTheOutline) {
  Ring pts{{0, 0}, {100, 0}};
  Path<int> p(pts.data(), 2, 20, 0, 0);
  p.UpdatePolygon();
  ASSERT_EQ(p.polygon_.count_, 2u);
  Path<int> c(p);
  EXPECT_EQ(c, p);
  // A copy has the same centre line but no cached outline: zero count and only the empty bit.
  EXPECT_EQ(c.polygon_.count_, 0u);
  EXPECT_EQ(c.polygon_.flags_, Polygon<int>::kEmptyBit);
  Path<int> m(std::move(p));
  EXPECT_EQ(m, c);
  EXPECT_EQ(m.polygon_.count_, 0u);
  // The moved-from path has no points and zero width.
  EXPECT_EQ(p.count_, 0u);
  EXPECT_EQ(p.points_, nullptr);
  EXPECT_EQ(p.width_, 0);
  EXPECT_EQ(p.polygon_.count_, 0u);
  m.UpdatePolygon();
  c = m;
  // Assignment drops the outline as well, even when the source had one.
  EXPECT_EQ(c.polygon_.count_, 0u);
  // Self-move-assignment must leave the path unchanged.
  m = std::move(m);
  EXPECT_EQ(m, c);
  Path<int> empty;
  empty.UpdatePolygon();
  EXPECT_EQ(empty.polygon_.count_, 0u);
}

TEST(ToZoruPolygonVecTest, RingsBecomeBoxesAndPolygons) {
  using Rings = std::vector<std::vector<Point<int>, Allocator<Point<int>>>,
                            Allocator<std::vector<Point<int>, Allocator<Point<int>>>>>;
  std::vector<Polygon<int>, Allocator<Polygon<int>>> polygons;
  std::vector<Box<int>, Allocator<Box<int>>> boxes;
  Rings plain{{{0, 0}, {0, 10}, {10, 10}, {10, 0}},
              {{0, 0}, {5, 5}},
              {{0, 0}, {10, 0}, {20, 10}, {10, 10}}};
  // Rectangles go to boxes and other rings to polygons. A two-point ring still adds an empty
  // polygon.
  ToZoruPolygonVec<OrdinaryType, int>(plain, kNoCompress, polygons, boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Box<int>(0, 0, 10, 10));
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0].count_, 0u);  // a 2-point ring leaves an empty polygon
  EXPECT_EQ(polygons[1].ManhattanClass(), 2);

  Rings compressed{{{10, 10}, {0, 0}}, {{0, 0}, {20, 10}, {10, 20}}};
  // Output vectors are appended to, not cleared. The compressed pair (10, 10), (0, 0) becomes the
  // box (0, 0, 10, 10), and the three-point ring expands horizontally first to six vertices.
  ToZoruPolygonVec<HalfManhattanType, int>(compressed, kHorizontalFirst, polygons, boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], Box<int>(0, 0, 10, 10));
  ASSERT_EQ(polygons.size(), 3u);
  EXPECT_EQ(Vertices(polygons[2]), (Ring{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}));
  EXPECT_EQ(polygons[2].CompressType(), 1);
}

TEST(TextTest, DefaultsAreUnset) {
  Text t;
  // -1 marks each of these fields as unset.
  EXPECT_EQ(t.font, -1);
  EXPECT_EQ(t.horizontal_align, -1);
  EXPECT_EQ(t.vertical_align, -1);
  EXPECT_EQ(t.transformation, Transformation());
}

}  // namespace
}  // namespace zoru2
