// The groups of a mixed set that the 45-degree engine sizes apart: a table
// of small arrangements, and random boxes against a brute-force grouping of
// every pair.

#include "geometry/resize/octangular_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace zoru2 {
namespace {

struct GroupCase {
  const char* name;
  std::vector<Box<int>> boxes;
  std::vector<uint8_t> classes;
  int64_t reach;
  std::vector<uint8_t> marks;
};

TEST(OctangularGroups, Arrangements) {
  const std::vector<GroupCase> cases = {
      {"45-degree alone beside an any-angle shape",
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {2, 3},
       0,
       {1, 0}},
      {"boxes sharing a side meet", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {2, 3}, 0, {0, 0}},
      {"boxes sharing a corner meet", {{0, 0, 10, 10}, {10, 10, 20, 20}}, {2, 3}, 0, {0, 0}},
      {"through a Manhattan box",
       {{0, 0, 10, 10}, {5, 5, 50, 8}, {45, 0, 60, 10}},
       {2, 1, 3},
       0,
       {0, 0, 0}},
      {"Manhattan groups stay",
       {{0, 0, 10, 10}, {5, 5, 20, 20}, {100, 0, 110, 10}},
       {1, 1, 3},
       0,
       {0, 0, 0}},
      {"45-degree with Manhattan",
       {{0, 0, 10, 10}, {5, 5, 20, 20}, {100, 0, 110, 10}},
       {2, 1, 3},
       0,
       {1, 1, 0}},
      {"a gap of twice the reach meets", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {2, 3}, 5, {0, 0}},
      {"a wider gap does not", {{0, 0, 10, 10}, {21, 0, 31, 10}}, {2, 3}, 5, {1, 0}},
      // The tall box covers the small one in y but ends first in x: a
      // later box meeting the small one beyond the tall one's end still
      // joins them.
      {"covered in y only",
       {{0, 4, 30, 6}, {1, 0, 10, 10}, {25, 4, 40, 6}},
       {2, 1, 3},
       0,
       {0, 0, 0}},
      {"a shape without a box is a group of its own",
       {{0, 0, 10, 10}, Box<int>(), {20, 0, 30, 10}},
       {2, 3, 2},
       0,
       {1, 0, 1}},
      {"no any-angle shape", {{0, 0, 10, 10}, {5, 5, 20, 20}}, {2, 1}, 0, {1, 1}},
  };
  for (const GroupCase& c : cases) {
    EXPECT_EQ(MarkOctangularGroups(c.boxes, c.classes, c.reach), c.marks) << c.name;
  }
}

// Every pair tested: the groups as unions of meeting grown boxes.
std::vector<uint8_t> BruteForce(const std::vector<Box<int>>& boxes,
                                const std::vector<uint8_t>& classes, int64_t reach) {
  const size_t n = boxes.size();
  std::vector<size_t> group(n);
  std::iota(group.begin(), group.end(), size_t{0});
  const auto meet = [&](const Box<int>& a, const Box<int>& b) {
    return a.IsValid() && b.IsValid() && a.low.x - reach <= b.high.x + reach &&
           b.low.x - reach <= a.high.x + reach && a.low.y - reach <= b.high.y + reach &&
           b.low.y - reach <= a.high.y + reach;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        if (group[i] != group[j] && meet(boxes[i], boxes[j])) {
          const size_t g = std::min(group[i], group[j]);
          changed = changed || group[i] != g || group[j] != g;
          group[i] = group[j] = g;
        }
      }
    }
  }
  std::vector<uint8_t> held(n, 0), marks(n, 0);
  for (size_t i = 0; i < n; ++i) held[group[i]] |= classes[i] == 2 ? 1 : classes[i] == 3 ? 2 : 0;
  for (size_t i = 0; i < n; ++i) marks[i] = held[group[i]] == 1 ? 1 : 0;
  return marks;
}

TEST(OctangularGroups, RandomBoxesMatchEveryPairTested) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(0, 2000), len(1, 120), klass(1, 3), wide(0, 9);
  // Both outcomes occur, many times over.
  int64_t marked = 0, unmarked = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<Box<int>> boxes;
    std::vector<uint8_t> classes;
    for (int i = 0; i < 150; ++i) {
      const int x = pos(rng), y = pos(rng);
      if (round % 2 == 0) {
        // Now and then a long one, across many others.
        const int w = wide(rng) == 0 ? 10 * len(rng) : len(rng);
        boxes.emplace_back(x, y, x + w, y + len(rng));
      } else if (i % 3 != 2) {
        // Rails and straps, thin and long, with boxes between.
        const int t = len(rng) / 20, l = 10 * len(rng);
        boxes.push_back(i % 3 == 0 ? Box<int>(x, y, x + l, y + t) : Box<int>(x, y, x + t, y + l));
      } else {
        boxes.emplace_back(x, y, x + len(rng) / 4 + 1, y + len(rng) / 4 + 1);
      }
      classes.push_back(static_cast<uint8_t>(klass(rng)));
    }
    for (const int64_t reach : {0, 7}) {
      const std::vector<uint8_t> marks = BruteForce(boxes, classes, reach);
      EXPECT_EQ(MarkOctangularGroups(boxes, classes, reach), marks)
          << "round " << round << " reach " << reach;
      marked += std::count(marks.begin(), marks.end(), 1);
      unmarked += std::count(marks.begin(), marks.end(), 0);
    }
  }
  EXPECT_GT(marked, 1000);
  EXPECT_GT(unmarked, 1000);
}

}  // namespace
}  // namespace zoru2
