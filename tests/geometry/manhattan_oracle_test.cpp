// The Manhattan kernel against a raster oracle: random rectilinear operands
// (boxes and polygons in every storage form and orientation), the five
// operations as corner sets and as rings, the area identity, and many threads
// against one.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/manhattan_ring_scan.h"
#include "manhattan_test_util.h"

namespace zoru2 {
namespace {

using test::Raster;
using test::RawPolygon;
using test::RingsToCorners;

constexpr int kGrid = 24;

// One random shape as its full vertex ring (counter-clockwise) from a few
// rectilinear templates, scaled and moved at random.
std::vector<Point<int>> RandomRing(std::mt19937& rng) {
  const int x = static_cast<int>(rng() % (kGrid - 6)) - 1;
  const int y = static_cast<int>(rng() % (kGrid - 6)) - 1;
  const int w = 1 + static_cast<int>(rng() % 6);
  const int h = 1 + static_cast<int>(rng() % 6);
  switch (rng() % 4) {
    case 0:  // box
      return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    case 1:  // L
      return {{x, y},         {x + w + 2, y},     {x + w + 2, y + 1},
              {x + 1, y + 1}, {x + 1, y + h + 1}, {x, y + h + 1}};
    case 2:  // U
      return {{x, y},         {x + 5, y},     {x + 5, y + h + 2}, {x + 4, y + h + 2},
              {x + 4, y + 1}, {x + 1, y + 1}, {x + 1, y + h + 2}, {x, y + h + 2}};
    default:  // stair
      return {{x, y},         {x + 3, y},     {x + 3, y + 1}, {x + 2, y + 1},
              {x + 2, y + 2}, {x + 1, y + 2}, {x + 1, y + 3}, {x, y + 3}};
  }
}

// Adds the ring to the set in a random storage form, direction and start.
void AddRandomForm(ManhattanCornerSet& set, std::vector<Point<int>> ring, std::mt19937& rng) {
  if (rng() % 2 == 0) std::reverse(ring.begin(), ring.end());
  std::rotate(ring.begin(), ring.begin() + rng() % ring.size(), ring.end());
  switch (rng() % 3) {
    case 0:
      set.AddPolygon(RawPolygon(ring, kNoCompress));
      break;
    case 1: {
      if (ring.size() == 4 && rng() % 2 == 0) {
        set.AddBox(Box<int>(ring[0], ring[2]));
        break;
      }
      std::vector<Point<int>> stored;
      for (size_t i = 0; i < ring.size(); i += 2) stored.push_back(ring[i]);
      set.AddPolygon(
          RawPolygon(stored, ring[0].y == ring[1].y ? kHorizontalFirst : kVerticalFirst));
      break;
    }
    default: {
      // A repeated point and the closing point: cleaned before use.
      ring.insert(ring.begin() + 1, ring[1]);
      ring.push_back(ring[0]);
      set.AddPolygon(RawPolygon(ring, kNoCompress));
      break;
    }
  }
}

// Crossing-number test of the cell centre (i + 0.5, j + 0.5).
bool CellInRing(const std::vector<Point<int>>& ring, int i, int j) {
  bool in = false;
  const double cx = i + 0.5;
  const double cy = j + 0.5;
  for (size_t k = 0; k < ring.size(); ++k) {
    const auto& a = ring[k];
    const auto& b = ring[(k + 1) % ring.size()];
    if (a.x != b.x) continue;  // horizontal edges never cross a horizontal ray
    if ((a.y > cy) != (b.y > cy) && a.x > cx) in = !in;
  }
  return in;
}

struct Operand {
  ManhattanCornerSet set;
  std::vector<int> count = std::vector<int>(kGrid * kGrid, 0);
};

Operand RandomOperand(std::mt19937& rng) {
  Operand op;
  const int shapes = 1 + static_cast<int>(rng() % 6);
  for (int s = 0; s < shapes; ++s) {
    const auto ring = RandomRing(rng);
    for (int j = 0; j < kGrid; ++j) {
      for (int i = 0; i < kGrid; ++i) op.count[j * kGrid + i] += CellInRing(ring, i, j) ? 1 : 0;
    }
    AddRandomForm(op.set, ring, rng);
  }
  return op;
}

bool Expected(BooleanType type, bool a, bool b) {
  switch (type) {
    case kBooleanUnion:
      return a || b;
    case kBooleanIntersection:
      return a && b;
    case kBooleanDifference:
      return a && !b;
    default:
      return a != b;
  }
}

size_t Area(const std::vector<uint8_t>& r) { return std::count(r.begin(), r.end(), 1); }

TEST(ManhattanOracleTest, RandomBooleansMatchRaster) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    const Operand a = RandomOperand(rng);
    const Operand b = RandomOperand(rng);
    size_t area[4] = {};
    for (uint8_t type = 0; type < 4; ++type) {
      std::vector<uint8_t> expected(kGrid * kGrid);
      for (size_t k = 0; k < expected.size(); ++k) {
        expected[k] = Expected(static_cast<BooleanType>(type), a.count[k] > 0, b.count[k] > 0);
      }
      // Corner set result.
      ManhattanCornerSet ca = a.set;
      ManhattanCornerSet cb = b.set;
      ManhattanCornerSet out;
      ManhattanCornerSet::Boolean(out, ca, cb, static_cast<BooleanType>(type));
      ASSERT_EQ(Raster(out, 0, 0, kGrid, kGrid), expected)
          << "round " << round << " type " << +type;
      for (size_t k = 1; k < out.corners.size(); ++k) {
        const auto& p = out.corners[k - 1];
        const auto& q = out.corners[k];
        ASSERT_TRUE(p.x < q.x || (p.x == q.x && p.y < q.y)) << "not normal form";
        ASSERT_NE(q.weight, 0);
      }
      area[type] = Area(expected);
      // Rings straight from the two dirty sets.
      ManhattanCornerSet ra = a.set;
      ManhattanCornerSet rb = b.set;
      IntRings rings;
      ManhattanBooleanToRings(static_cast<BooleanType>(type), ra, rb, rings);
      ASSERT_EQ(Raster(RingsToCorners(rings), 0, 0, kGrid, kGrid), expected)
          << "rings round " << round << " type " << +type;
      for (const auto& ring : rings) ASSERT_LT(test::CompressedRingDoubleArea(ring), 0);
    }
    // Single operand merge: dirty MergeToRings equals Boolean then Run.
    ManhattanCornerSet m = a.set;
    IntRings dirty_rings;
    m.MergeToRings(dirty_rings);
    ManhattanCornerSet clean = a.set;
    ManhattanCornerSet none;
    ManhattanCornerSet::Boolean(clean, clean, none, kBooleanUnion);
    IntRings clean_rings;
    ManhattanRingScan<Merge>::Run(clean.corners.data(), clean.corners.data() + clean.corners.size(),
                                  true, clean_rings);
    EXPECT_EQ(dirty_rings, clean_rings) << round;
    ManhattanCornerSet from_rings = RingsToCorners(dirty_rings);
    from_rings.Merge();
    EXPECT_EQ(from_rings.corners, clean.corners) << round;
    // |A u B| + |A n B| = |A| + |B|
    size_t area_a = 0;
    size_t area_b = 0;
    for (size_t k = 0; k < a.count.size(); ++k) {
      area_a += a.count[k] > 0;
      area_b += b.count[k] > 0;
    }
    EXPECT_EQ(area[kBooleanUnion] + area[kBooleanIntersection], area_a + area_b);
  }
}

// No shared state: the same inputs on 8 threads at once give exactly the
// one-thread result.
TEST(ManhattanOracleTest, ThreadsAgreeWithOneThread) {
  std::mt19937 rng(99);
  std::vector<Operand> as;
  std::vector<Operand> bs;
  for (int i = 0; i < 40; ++i) {
    as.push_back(RandomOperand(rng));
    bs.push_back(RandomOperand(rng));
  }
  auto run = [&](std::vector<IntRings>& out) {
    for (size_t i = 0; i < as.size(); ++i) {
      for (uint8_t type = 0; type < 4; ++type) {
        ManhattanCornerSet a = as[i].set;
        ManhattanCornerSet b = bs[i].set;
        IntRings rings;
        ManhattanBooleanToRings(static_cast<BooleanType>(type), a, b, rings);
        ManhattanCornerSet m = as[i].set;
        m.MergeToRings(rings);
        out.push_back(std::move(rings));
      }
    }
  };
  std::vector<IntRings> reference;
  run(reference);
  std::vector<std::vector<IntRings>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&run, &r] { run(r); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, reference);
}

// Unbalanced and degenerate input never crashes, hangs or leaks (the
// sanitizer tree checks the leaks).
TEST(ManhattanOracleTest, BadInputIsSurvived) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    ManhattanCornerSet set;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      const int32_t pool[] = {INT32_MIN, -1, 0, 1, 2, 3, INT32_MAX};
      set.Push(pool[rng() % 7], pool[rng() % 7], static_cast<int32_t>(rng() % 5) - 2);
    }
    set.dirty = true;
    set.sorted = false;
    IntRings rings;
    ManhattanCornerSet copy = set;
    copy.MergeToRings(rings);
    ManhattanCornerSet b = set;
    ManhattanBooleanToRings(kBooleanXor, copy, b, rings);
    // A clean-marked set that is not in normal form goes straight to Run.
    ManhattanCornerSet raw = set;
    raw.Sort();
    raw.dirty = false;
    raw.MergeToRings(rings);
  }
  SUCCEED();
}

}  // namespace
}  // namespace zoru2
