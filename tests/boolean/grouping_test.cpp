// Interaction grouping: which shapes end in one group, and the two-set form.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "boolean/shape_classifier.h"
#include "boolean/union_find.h"

namespace zoru2 {
namespace {

using Boxes = std::vector<Box<int>>;

// The set holds pointers into the vector's elements, so the vector must outlive the set unchanged;
// group members are indices in boxes_ order.
ShapeSet SetOf(const Boxes& boxes) {
  ShapeSet s;
  for (const Box<int>& b : boxes) s.boxes_.push_back(&b);
  return s;
}

// Group label per box: the smallest member index of its group.
std::vector<int> Groups(const Boxes& boxes) {
  // With an empty second set, member indices are plain positions in boxes.
  const ShapeSet a = SetOf(boxes);
  const ShapeSet empty;
  ShapeGroupMap groups;
  ShapeClassifier::ProcessBooleanOutUnionFind(a, empty, groups);
  std::vector<int> label(boxes.size(), -1);
  // Members are checked sorted, so front() is the smallest index; a box in no group would keep -1,
  // which never matches BruteGroups.
  for (const auto& [root, members] : groups) {
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
    for (int m : members) label[m] = members.front();
  }
  return label;
}

// Brute force: closed boxes that meet, transitively.
std::vector<int> BruteGroups(const Boxes& boxes) {
  // Quadratic reference: boxes failing IsValid never unite, and each label is the smallest index
  // with the same root, as Groups labels them.
  const size_t n = boxes.size();
  UnionFind uf(static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (boxes[i].IsValid() && boxes[j].IsValid() && boxes[i].Meets(boxes[j])) uf.Unite(i, j);
    }
  }
  std::vector<int> label(n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      if (uf.Find(j) == uf.Find(i)) {
        label[i] = static_cast<int>(j);
        break;
      }
    }
  }
  return label;
}

struct GroupCase {
  const char* name;
  Boxes boxes;
  std::vector<int> expected;
};

// Closed integer boxes: a shared corner or any part of an edge joins, and a one-unit gap does not.
// In the chain, box 3 links boxes 0 and 2 and box 4 links boxes 2 and 1.
TEST(GroupingTest, TouchingRelation) {
  const std::vector<GroupCase> cases = {
      {"corner only", {{0, 0, 10, 10}, {10, 10, 20, 20}}, {0, 0}},
      {"lower-right corner", {{0, 10, 10, 20}, {10, 0, 20, 10}}, {0, 0}},
      {"part of vertical edge", {{0, 0, 10, 10}, {10, 5, 20, 30}}, {0, 0}},
      {"part of horizontal edge", {{0, 0, 10, 10}, {5, 10, 30, 20}}, {0, 0}},
      {"strictly inside", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {0, 0}},
      {"one unit apart in y", {{0, 0, 10, 10}, {0, 11, 10, 20}}, {0, 1}},
      {"one unit apart in x", {{0, 0, 10, 10}, {11, 0, 20, 10}}, {0, 1}},
      {"chain",
       {{0, 0, 10, 10}, {40, 0, 50, 10}, {20, 0, 30, 10}, {10, 5, 20, 6}, {30, 0, 40, 1}},
       {0, 0, 0, 0, 0}},
      {"zero-area box stays alone", {{0, 0, 10, 10}, {5, 0, 5, 20}}, {0, 1}},
      {"crossing plus", {{0, 4, 10, 6}, {4, 0, 6, 10}, {20, 20, 30, 30}}, {0, 0, 2}},
  };
  for (const GroupCase& c : cases) {
    EXPECT_EQ(Groups(c.boxes), c.expected) << c.name;
  }
}

TEST(GroupingTest, RandomBoxesMatchBruteForce) {
  // The fixed seed makes rounds repeatable; the +1 gives every box width and height of at least 1,
  // and n cycles from 1 to 40.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<int> pos(0, 60), size(0, 12);
    Boxes boxes;
    const int n = 1 + round % 40;
    for (int i = 0; i < n; ++i) {
      const int x = pos(rng), y = pos(rng);
      boxes.emplace_back(x, y, x + size(rng) + 1, y + size(rng) + 1);
    }
    ASSERT_EQ(Groups(boxes), BruteGroups(boxes)) << "round " << round;
  }
}

// Above 40,000 events the sort takes its radix path: rows of edge-sharing
// boxes, rows one unit apart, one group per row.
TEST(GroupingTest, LargeSetGroupsByRow) {
  Boxes boxes;
  const int rows = 50, columns = 220;
  for (int r = 0; r < rows; ++r) {
    // Columns are inserted right to left, so input order is not sorted; each row's boxes share
    // edges on a pitch of 10, and rows of height 10 on a pitch of 11 leave one-unit gaps.
    for (int c = columns - 1; c >= 0; --c) {
      boxes.emplace_back(c * 10 - 1000, r * 11 - 200, c * 10 - 990, r * 11 - 190);
    }
  }
  const std::vector<int> label = Groups(boxes);
  for (int r = 0; r < rows; ++r) {
    // Every box of row r takes label r * columns, the row's first index, whatever its column.
    for (int c = 0; c < columns; ++c) ASSERT_EQ(label[r * columns + c], r * columns);
  }
}

// Indices run over a's polygons, then a's boxes, then b: poly 0, a_box 1, b_box 2, so {0, 2} joins
// at the corner (10, 10) and a_box stays alone.
TEST(GroupingTest, TwoSetsNumberPolygonsThenBoxesPerSet) {
  std::vector<Point<int>> ring = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const Polygon<int> poly(ring.data(), 4);
  const Box<int> a_box(100, 100, 110, 110);
  const Box<int> b_box(10, 10, 20, 20);  // touches the polygon's corner
  ShapeSet a, b;
  a.polygons_.push_back(&poly);
  a.boxes_.push_back(&a_box);
  b.boxes_.push_back(&b_box);
  ShapeGroupMap groups;
  ShapeClassifier::ProcessBooleanOutUnionFind(a, b, groups);
  std::vector<std::vector<int>> lists;
  for (const auto& [root, members] : groups) {
    EXPECT_NE(std::find(members.begin(), members.end(), root), members.end());
    lists.push_back(members);
  }
  // Map order is not relied on: the member lists are sorted before comparing.
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::vector<int>>{{0, 2}, {1}}));
}

TEST(GroupingTest, UniteOnEqualSizesPutsFirstUnderSecond) {
  UnionFind uf(4);
  // With equal sizes 0 goes under 1; next, 2's set of size 1 goes under root 1, giving size 3.
  uf.Unite(0, 1);
  EXPECT_EQ(uf.Find(0), 1u);
  uf.Unite(2, 0);  // size 1 under size 2
  EXPECT_EQ(uf.Find(2), 1u);
  EXPECT_EQ(uf.Size(1), 3u);
}

TEST(GroupingTest, RemovePositionsFillsGapsFromTheEnd) {
  struct Case {
    std::vector<int> v;
    std::vector<uint32_t> drop;
    std::vector<int> expected;
  };
  // Positions index the original vector: each gap is filled from the tail by the last element not
  // itself dropped, so for {1, 5} the 4 fills position 1 and the 5 is discarded.
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 4, 5}, {1}, {0, 5, 2, 3, 4}},
      {{0, 1, 2, 3, 4, 5}, {0, 2}, {5, 1, 4, 3}},
      {{0, 1, 2, 3, 4, 5}, {1, 5}, {0, 4, 2, 3}},
      {{0, 1, 2, 3, 4, 5}, {0, 4, 5}, {3, 1, 2}},
      {{0, 1, 2}, {0, 1, 2}, {}},
      {{0, 1, 2}, {}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int> v = c.v;
    RemovePositions(v, c.drop);
    EXPECT_EQ(v, c.expected);
  }
}

}  // namespace
}  // namespace zoru2
