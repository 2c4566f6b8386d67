// Manhattan outlines with holes: cut with their holes kept whole and spliced
// into the pieces along slits. On outlines of up to thousands of holes
// (holes touching each other and the outer ring at corners included), as
// one keyholed ring through SplitPolygon and as separate rings: every piece
// within the limit, the pieces tile the polygon exactly, and the holes are
// not cut open one by one (a few pieces, not one per hole).

#include "geometry/decompose/manhattan_hole_split.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "geometry/decompose/split_polygon.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/manhattan_ring_scan.h"
#include "model/polygon.h"
#include "tests/decompose/decompose_test_util.h"

namespace zoru2 {
namespace {

using test::Ring;

Ring Box4(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

// A region as an outer box less holes, both as separate rings (outer first)
// and as the kernel's keyholed rings of it.
struct Outline {
  std::vector<Ring> rings;
  std::vector<Ring> keyholed;
};

Outline MakeOutline(const Ring& outer, const std::vector<Ring>& holes) {
  Outline o;
  o.rings.push_back(outer);
  ManhattanCornerSet set;
  set.AddRing(outer.data(), static_cast<uint32_t>(outer.size()));
  for (const Ring& h : holes) {
    o.rings.push_back(h);
    const size_t before = set.corners.size();
    set.AddRing(h.data(), static_cast<uint32_t>(h.size()));
    for (size_t k = before; k < set.corners.size(); ++k) {
      set.corners[k].weight = -set.corners[k].weight;
    }
  }
  set.Clean();
  ManhattanRingScan<SelfTouch>::Build(set.corners.data(), set.corners.data() + set.corners.size(),
                                      o.keyholed);
  return o;
}

// A box with a grid of n x n square holes; with touching set, each with a
// second one on its upper right that touches it at a corner.
Outline HoleGrid(int n, bool touching) {
  std::vector<Ring> holes;
  const int pitch = touching ? 20 : 10;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int x = 10 + c * pitch, y = 10 + r * pitch;
      holes.push_back(Box4(x, y, x + 5, y + 5));
      if (touching) holes.push_back(Box4(x + 5, y + 5, x + 10, y + 10));
    }
  }
  return MakeOutline(Box4(0, 0, 20 + n * pitch, 20 + n * pitch), holes);
}

// Random disjoint holes of random size in a wide box: columns of cells,
// most holding one hole.
Outline RandomHoles(std::mt19937& rng, int cells) {
  std::uniform_int_distribution<int> side(2, 18), pick(0, 9);
  std::vector<Ring> holes;
  const int rows = 40;
  for (int i = 0; i < cells; ++i) {
    const int cx = (i / rows) * 20, cy = (i % rows) * 20;
    if (pick(rng) == 0) continue;
    const int w = side(rng), h = side(rng);
    holes.push_back(Box4(cx + 1, cy + 1, cx + 1 + w, cy + 1 + h));
  }
  const int width = ((cells + rows - 1) / rows) * 20 + 1;
  return MakeOutline(Box4(0, 0, width, rows * 20 + 1), holes);
}

struct Case {
  std::string name;
  Outline outline;
};

std::vector<Case> Cases() {
  std::mt19937 rng(39);
  std::vector<Case> cases;
  cases.push_back({"grid of 30 x 30 holes", HoleGrid(30, false)});
  cases.push_back({"20 x 20 pairs of holes touching at a corner", HoleGrid(20, true)});
  cases.push_back({"3000 random holes", RandomHoles(rng, 3000)});
  cases.push_back({"4 x 4 pairs of holes touching at a corner", HoleGrid(4, true)});
  // An L whose inner corner touches a corner of its one hole.
  cases.push_back({"hole touching the outer ring at a point",
                   MakeOutline({{0, 0}, {0, 100}, {100, 100}, {100, 50}, {50, 50}, {50, 0}},
                               {Box4(30, 50, 50, 70)})});
  return cases;
}

// The pieces' areas add up to the source's and their union XOR the source
// is empty (through the Manhattan kernel, each ring read by the non-zero
// rule): they tile it without overlap.
bool TilesExactly(const std::vector<Ring>& source, const std::vector<Ring>& pieces,
                  std::string* why) {
  __int128 a = 0, b = 0;
  for (const Ring& r : source) a += test::Area2(r);
  for (const Ring& r : pieces) b += test::Abs(test::Area2(r));
  if (test::Abs(a) != b) {
    *why = "pieces' area differs from the source's";
    return false;
  }
  ManhattanCornerSet x, y, out;
  for (const Ring& r : source) x.AddRing(r.data(), static_cast<uint32_t>(r.size()));
  for (const Ring& r : pieces) y.AddRing(r.data(), static_cast<uint32_t>(r.size()));
  x.Clean();
  y.Clean();
  ManhattanCornerSet::Boolean(out, x, y, kBooleanXor);
  if (!out.corners.empty()) {
    *why = "xor leaves " + std::to_string(out.corners.size()) + " corners";
    return false;
  }
  return true;
}

size_t Vertices(const std::vector<Ring>& rings) {
  size_t n = 0;
  for (const Ring& r : rings) n += r.size();
  return n;
}

TEST(SplitManhattanWithHoles, PiecesWithinLimitTileTheOutline) {
  for (const Case& c : Cases()) {
    ASSERT_EQ(c.outline.keyholed.size(), 1u) << c.name;
    const Ring& keyholed = c.outline.keyholed.front();
    const size_t holes = c.outline.rings.size() - 1;
    for (int limit : {4, 8, 100, 8000}) {
      // Small limits on large outlines only add time under the sanitizers:
      // thousands of pieces of the same kind.
      if (limit < 100 && keyholed.size() > 2000) continue;
      const std::string where = c.name + " limit " + std::to_string(limit);
      // Through SplitPolygon, as the writer meets it: one ring.
      std::vector<Polygon<int>> out;
      SplitPolygon(Polygon<int>(keyholed), out, limit);
      std::vector<Ring> pieces = test::PieceRings(out);
      // Separate rings, as a cut piece of a polygon has them.
      std::vector<Ring> separate;
      ASSERT_TRUE(
          decompose::SplitManhattanWithHoles(c.outline.rings, static_cast<size_t>(limit), separate))
          << where;
      for (const std::vector<Ring>* got : {&pieces, &separate}) {
        const char* form = got == &pieces ? " (one ring)" : " (separate rings)";
        if (keyholed.size() > static_cast<size_t>(limit)) {
          ASSERT_GT(got->size(), 1u) << where << form;
        }
        for (const Ring& r : *got) {
          EXPECT_LE(r.size(), static_cast<size_t>(limit)) << where << form;
          EXPECT_LE(ClassifyRing(r.data(), static_cast<uint32_t>(r.size())), kManhattan)
              << where << form;
        }
        std::string why;
        EXPECT_TRUE(TilesExactly({keyholed}, *got, &why)) << where << form << ": " << why;
        // The holes stay whole: pieces come by the limit, not one or more
        // per hole as when every hole is cut open.
        if (limit >= 100 && holes >= 100) {
          EXPECT_LE(got->size(), 4 * (Vertices(c.outline.rings) + 3 * holes) / limit + 4)
              << where << form;
        }
      }
    }
  }
}

TEST(SplitManhattanWithHoles, RingsReadByTheNonZeroRule) {
  struct RingCase {
    const char* name;
    Ring ring;
    std::vector<Ring> region;
  };
  const std::vector<RingCase> cases = {
      // Two squares that share one corner point, drawn as one ring.
      {"figure eight touching at a point",
       {{0, 0}, {0, 10}, {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}},
       {Box4(0, 0, 10, 10), Box4(10, 10, 20, 20)}},
      // A square whose lower half is drawn twice: the ring winds twice there
      // and passes its corners twice.
      {"ring winding twice over half of it",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 5}, {10, 5}, {10, 0}},
       {Box4(0, 0, 10, 10)}},
      // The second lobe turns the other way: it counts all the same.
      {"lobes of opposite turn",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 0}},
       {Box4(0, 0, 20, 10)}},
  };
  for (const RingCase& c : cases) {
    for (int limit : {4, 6}) {
      std::vector<Ring> pieces;
      ASSERT_TRUE(decompose::SplitTouchingManhattanRing(c.ring, static_cast<size_t>(limit), pieces))
          << c.name;
      for (const Ring& r : pieces) EXPECT_LE(r.size(), static_cast<size_t>(limit)) << c.name;
      // Every lobe once, whichever way it turns.
      std::string why;
      EXPECT_TRUE(test::CoversExactly(c.region, pieces, &why)) << c.name << ": " << why;
    }
  }
  // A ring that passes every point once is left to the plain cuts; a ring
  // with a slanted edge is refused.
  std::vector<Ring> pieces;
  EXPECT_FALSE(decompose::SplitTouchingManhattanRing(Box4(0, 0, 10, 10), 4, pieces));
  EXPECT_FALSE(decompose::SplitTouchingManhattanRing(
      {{0, 0}, {0, 10}, {10, 0}, {0, 0}, {5, 5}, {5, 0}}, 4, pieces));
  EXPECT_FALSE(decompose::SplitManhattanWithHoles({{{0, 0}, {0, 10}, {10, 0}}}, 8, pieces));
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace zoru2
