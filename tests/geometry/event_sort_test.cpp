// Event sorting: the comparison and radix paths give the same signed (x, y)
// order, the switch at kRadixSortThreshold events, stability of the radix path, and the
// extreme coordinates.
#include "geometry/kernels/event_sort.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "geometry/kernels/manhattan_corner_set.h"

namespace zoru2 {
namespace {

using Corner = ManhattanCornerSet::Corner;

// Strict order by x, then y; the weight is ignored, so equal points tie. It both checks sortedness
// and serves as the std::stable_sort comparator that gives the reference order.
bool XYLessCorner(const Corner& a, const Corner& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Random corners over a value pool with many ties and the hard values; the
// weight records the input position so stability can be checked.
ManhattanCornerSet RandomSet(size_t n, uint32_t seed) {
  const int32_t pool[] = {INT32_MIN, INT32_MIN + 1, -65537, -65536,        -1,       0, 1,
                          65535,     65536,         65537,  INT32_MAX - 1, INT32_MAX};
  std::mt19937 rng(seed);
  ManhattanCornerSet set;
  for (size_t i = 0; i < n; ++i) {
    // One draw in three takes a hard value from the pool. The rest fall in [-1000, 1000]: rng() %
    // 2001 gives 0..2000, then 1000 is subtracted. The small range yields many ties.
    auto pick = [&]() -> int32_t {
      return rng() % 3 == 0 ? pool[rng() % std::size(pool)]
                            : static_cast<int32_t>(rng() % 2001) - 1000;
    };
    const int32_t x = pick();
    const int32_t y = pick();
    // The weight is the input index i, so among equal (x, y) corners a stable sort keeps the
    // weights rising.
    set.Push(x, y, static_cast<int32_t>(i));
  }
  // Marks the set unsorted before either sort runs, whatever state Push left in the flag.
  set.sorted = false;
  return set;
}

// Ties must show strictly rising weights. Since every weight is a distinct index, that means the
// input order was kept.
void ExpectSortedStable(const ManhattanCornerSet& set, bool stable) {
  for (size_t i = 1; i < set.corners.size(); ++i) {
    const Corner& a = set.corners[i - 1];
    const Corner& b = set.corners[i];
    ASSERT_FALSE(XYLessCorner(b, a)) << "at " << i;
    if (stable && a.x == b.x && a.y == b.y) {
      ASSERT_LT(a.weight, b.weight) << "at " << i;
    }
  }
}

TEST(EventSortTest, ThresholdAndSameOrder) {
  // Stability is required only above kRadixSortThreshold, where Sort takes the radix path. At
  // exactly the threshold, only the order is checked.
  for (size_t n : {kRadixSortThreshold, kRadixSortThreshold + 1, size_t{40001}}) {
    ManhattanCornerSet by_sort = RandomSet(n, 5);
    std::vector<Corner> input(by_sort.corners.begin(), by_sort.corners.end());
    by_sort.Sort();
    EXPECT_TRUE(by_sort.sorted);
    ExpectSortedStable(by_sort, /*stable=*/n > kRadixSortThreshold);

    // Seed 5 again, so both paths sort identical input.
    ManhattanCornerSet by_radix = RandomSet(n, 5);
    by_radix.RadixSort();
    ExpectSortedStable(by_radix, true);
    std::vector<Corner> expected = input;
    std::stable_sort(expected.begin(), expected.end(), XYLessCorner);
    // std::equal compares whole corners, weights included, so radix must match the stable
    // reference exactly.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), by_radix.corners.begin()));
    // Same keys from both paths.
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(by_sort.corners[i].x, by_radix.corners[i].x);
      ASSERT_EQ(by_sort.corners[i].y, by_radix.corners[i].y);
    }
  }
}

// Pairs such as -1 before 0 catch an unsigned comparison, under which -1 would sort last.
TEST(EventSortTest, SignedOrderOfHardValues) {
  struct Case {
    const char* name;
    Corner first;
    Corner second;
  };
  const Case cases[] = {
      {"-1 before 0 in x", {-1, 5, 0}, {0, 5, 0}},
      {"-1 before 0 in y", {3, -1, 0}, {3, 0, 0}},
      {"65535 before 65536", {65535, 0, 0}, {65536, 0, 0}},
      {"65535 before 65536 in y", {0, 65535, 0}, {0, 65536, 0}},
      {"INT32_MIN first", {INT32_MIN, INT32_MAX, 0}, {INT32_MIN + 1, INT32_MIN, 0}},
      {"INT32_MAX last", {INT32_MAX - 1, INT32_MAX, 0}, {INT32_MAX, INT32_MIN, 0}},
      {"x before y", {-5, 100, 0}, {-4, -100, 0}},
  };
  for (const Case& c : cases) {
    for (bool radix : {false, true}) {
      ManhattanCornerSet set;
      // Pushed in reverse, so a sort that leaves the order alone fails.
      set.Push(c.second);
      set.Push(c.first);
      set.sorted = false;
      radix ? set.RadixSort() : set.Sort();
      EXPECT_EQ(set.corners[0], c.first) << c.name << (radix ? " radix" : " sort");
      EXPECT_EQ(set.corners[1], c.second) << c.name << (radix ? " radix" : " sort");
    }
  }
}

// Empty and one-element sets: Sort still sets the flag, and RadixSort keeps a lone corner with its
// weight.
TEST(EventSortTest, EmptyAndTinySets) {
  ManhattanCornerSet set;
  set.sorted = false;
  set.Sort();
  EXPECT_TRUE(set.sorted);
  EXPECT_TRUE(set.corners.empty());
  set.RadixSort();
  EXPECT_TRUE(set.corners.empty());
  set.Push(1, 1, 7);
  set.RadixSort();
  EXPECT_EQ(set.corners[0], (Corner{1, 1, 7}));
}

// The generic template over another event type: a 64-bit key takes the
// comparison path whatever the size.
TEST(EventSortTest, TemplateOverOtherEvents) {
  // x lies in [-50, 49], giving many ties. y takes the full 64-bit range, negatives included.
  struct Vertex64 {
    Point<int64_t> p;
    int32_t count[4];
  };
  std::vector<Vertex64> v(50000);
  std::mt19937_64 rng(3);
  for (auto& e : v)
    e.p = Point<int64_t>(static_cast<int64_t>(rng() % 100) - 50, static_cast<int64_t>(rng()));
  SortByXY(v.data(), v.size(), [](const Vertex64& e) { return e.p; });
  for (size_t i = 1; i < v.size(); ++i) ASSERT_FALSE(v[i].p < v[i - 1].p);
}

}  // namespace
}  // namespace zoru2
