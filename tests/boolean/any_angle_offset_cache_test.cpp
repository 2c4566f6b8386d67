// The shared ring offsets of an any-angle sizing: a set sized through the
// cache ends exactly as the plain sizing leaves it, whether the cache is
// fresh, already holds the set's rings, or the offsets run on a pool; an
// offset beyond the 32-bit range fails as the plain sizing does.

#include "boolean/any_angle_offset_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/any_angle_resize.h"

namespace zoru2 {
namespace {

using Ring = std::vector<Point<int>>;

// A working box that holds no ring: every offset goes through the cache.
constexpr Box<int> kNoOwnBox(0, 0, 0, 0);

Ring RotatedBox(int cx, int cy, int w, int h, double degrees) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  Ring ring;
  for (const auto& [x, y] : {std::pair{-w, -h}, {-w, h}, {w, h}, {w, -h}}) {
    ring.emplace_back(cx + static_cast<int>(std::lround(x * c - y * s)),
                      cy + static_cast<int>(std::lround(x * s + y * c)));
  }
  return ring;
}

// Rings that merge into one polygon with a hole (a frame of four rotated
// bars), two overlapping bars, and a many-sided ring, apart from each other.
std::vector<Ring> Layout(int dx) {
  std::vector<Ring> rings = {
      RotatedBox(dx + 0, 0, 3000, 300, 8.9),       RotatedBox(dx + 0, 4000, 3000, 300, 8.9),
      RotatedBox(dx - 2500, 2000, 300, 2500, 8.9), RotatedBox(dx + 2500, 2400, 300, 2500, 8.9),
      RotatedBox(dx + 9000, 0, 2000, 200, 38.3),   RotatedBox(dx + 9000, 300, 2000, 200, 41.0)};
  Ring round;
  for (int k = 0; k < 4200; ++k) {
    const double a = -2 * M_PI * k / 4200;
    round.emplace_back(dx + 20000 + static_cast<int>(std::lround(9000 * std::cos(a))),
                       static_cast<int>(std::lround(9000 * std::sin(a))));
  }
  rings.push_back(round);
  return rings;
}

AnyAngleSegmentData<int> SetOf(const std::vector<Ring>& rings) {
  AnyAngleSegmentData<int> set;
  for (const Ring& r : rings) set.AddRing(r.data(), r.size());
  return set;
}

AnyAngleRings<int> Rings(AnyAngleSegmentData<int>& set) {
  AnyAngleRings<int> rings;
  set.GetRings(rings);
  return rings;
}

TEST(AnyAngleOffsetCache, SizesAsThePlainSizing) {
  ThreadPool pool(4);
  for (const int amount : {13, -50, 1000}) {
    for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
      SCOPED_TRACE(testing::Message() << "amount " << amount << (p ? " pool" : ""));
      AnyAngleSegmentData<int> plain = SetOf(Layout(0));
      ASSERT_TRUE(plain.Resize(amount, p));
      const AnyAngleRings<int> expected = Rings(plain);
      ASSERT_FALSE(expected.empty());
      AnyAngleOffsetCache cache(amount);
      // A fresh cache, the same rings again (every offset from the cache),
      // then a layout with the same rings moved beside new ones.
      for (int round = 0; round < 2; ++round) {
        AnyAngleSegmentData<int> cached = SetOf(Layout(0));
        ASSERT_TRUE(ResizeWithCache(cached, amount, kNoOwnBox, p, cache));
        EXPECT_EQ(Rings(cached), expected) << "round " << round;
      }
      std::vector<Ring> wider = Layout(0);
      for (const Ring& r : Layout(60000)) wider.push_back(r);
      AnyAngleSegmentData<int> plain_wider = SetOf(wider);
      ASSERT_TRUE(plain_wider.Resize(amount, p));
      AnyAngleSegmentData<int> cached_wider = SetOf(wider);
      ASSERT_TRUE(ResizeWithCache(cached_wider, amount, kNoOwnBox, p, cache));
      EXPECT_EQ(Rings(cached_wider), Rings(plain_wider));
    }
  }
}

TEST(AnyAngleOffsetCache, OffsetBeyondTheRangeFails) {
  const std::vector<Ring> rings = {RotatedBox(INT_MAX - 3000, 0, 2000, 200, 30.0)};
  AnyAngleOffsetCache cache(5000);
  AnyAngleSegmentData<int> plain = SetOf(rings);
  EXPECT_FALSE(plain.Resize(5000, nullptr));
  // Failing on the first offset and again from the cache.
  for (int round = 0; round < 2; ++round) {
    AnyAngleSegmentData<int> cached = SetOf(rings);
    EXPECT_FALSE(ResizeWithCache(cached, 5000, kNoOwnBox, nullptr, cache)) << "round " << round;
    EXPECT_TRUE(cached.chains.empty());
  }
}

}  // namespace
}  // namespace zoru2
