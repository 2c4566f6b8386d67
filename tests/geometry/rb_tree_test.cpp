// The library's red-black tree and its positional map: invariants after
// random insertions and erasures checked against std::map, the header links,
// positional insertion without key comparison, and the forward cursor search.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "geometry/kernels/boolean_map.h"
#include "geometry/kernels/scan_ops.h"

namespace zoru2 {
namespace {

using IntMap = BooleanMap<int, int>;

// Black height of the subtree at x, or -1 when a red-black rule is broken.
int CheckSubtree(const RbTreeNodeBase* x, const RbTreeNodeBase* parent) {
  if (x == nullptr) return 1;
  if (x->parent != parent) return -1;
  if (x->color == RbTreeNodeBase::kRed) {
    if ((x->left != nullptr && x->left->color == RbTreeNodeBase::kRed) ||
        (x->right != nullptr && x->right->color == RbTreeNodeBase::kRed)) {
      return -1;
    }
  }
  const int l = CheckSubtree(x->left, x);
  const int r = CheckSubtree(x->right, x);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (x->color == RbTreeNodeBase::kBlack ? 1 : 0);
}

template <typename Map>
void ExpectValidTree(Map& map) {
  const RbTreeNodeBase& h = map.Header();
  EXPECT_EQ(h.color, RbTreeNodeBase::kRed);
  if (map.Size() == 0) {
    EXPECT_EQ(h.parent, nullptr);
    EXPECT_EQ(h.left, &h);
    EXPECT_EQ(h.right, &h);
    return;
  }
  ASSERT_NE(h.parent, nullptr);
  EXPECT_EQ(h.parent->color, RbTreeNodeBase::kBlack);
  EXPECT_GT(CheckSubtree(h.parent, &h), 0);
  EXPECT_EQ(h.left, RbTreeNodeBase::Minimum(h.parent));
  EXPECT_EQ(h.right, RbTreeNodeBase::Maximum(h.parent));
}

std::map<int, int> Contents(IntMap& map) {
  std::map<int, int> out;
  int64_t n = 0;
  int prev = 0;
  for (auto it = map.Begin(); it != map.End(); ++it, ++n) {
    if (n > 0) {
      EXPECT_LT(prev, it->key);
    }
    prev = it->key;
    out[it->key] = it->value;
  }
  EXPECT_EQ(n, map.Size());
  return out;
}

// Inserts key in order: the hint is the lower bound, found by a full walk.
IntMap::Iterator InsertSorted(IntMap& map, int key, int value) {
  auto it = map.Begin();
  while (it != map.End() && it->key < key) ++it;
  return map.EmplaceBefore(it, key, value);
}

TEST(RbTreeTest, RandomInsertEraseMatchesStdMap) {
  std::mt19937 rng(17);
  for (int round = 0; round < 4; ++round) {
    IntMap map;
    std::map<int, int> ref;
    for (int step = 0; step < 3000; ++step) {
      const int key = static_cast<int>(rng() % 800);
      if (rng() % 3 != 0) {
        if (ref.count(key) == 0) {
          InsertSorted(map, key, step);
          ref[key] = step;
        }
      } else if (!ref.empty()) {
        auto it = map.Begin();
        while (it != map.End() && it->key < key) ++it;
        if (it == map.End()) continue;
        const int erased = it->key;
        auto next = map.Erase(it);
        auto rnext = ref.upper_bound(erased);
        ref.erase(erased);
        if (rnext == ref.end()) {
          EXPECT_EQ(next, map.End());
        } else {
          ASSERT_NE(next, map.End());
          EXPECT_EQ(next->key, rnext->first);
        }
      }
      if (step % 97 == 0) ExpectValidTree(map);
    }
    ExpectValidTree(map);
    EXPECT_EQ(Contents(map), ref);
    // Erase everything, alternating ends.
    while (map.Size() > 0) {
      if (map.Size() % 2 == 0) {
        map.Erase(map.Begin());
      } else {
        map.Erase(--map.End());
      }
      ExpectValidTree(map);
    }
  }
}

TEST(RbTreeTest, EmplaceBeforeNeverComparesKeys) {
  IntMap map;
  // End() on an empty map: root, leftmost and rightmost, black.
  auto a = map.EmplaceBefore(map.End(), 10, 1);
  const RbTreeNodeBase& h = map.Header();
  EXPECT_EQ(h.parent, a.node());
  EXPECT_EQ(h.left, a.node());
  EXPECT_EQ(h.right, a.node());
  EXPECT_EQ(a.node()->color, RbTreeNodeBase::kBlack);
  // End() on a non-empty map: new rightmost even with a smaller key.
  auto b = map.EmplaceBefore(map.End(), 5, 2);
  EXPECT_EQ(h.right, b.node());
  // Begin(): new leftmost.
  auto c = map.EmplaceBefore(map.Begin(), 99, 3);
  EXPECT_EQ(h.left, c.node());
  // In-order sequence is the positional one: 99, 10, 5.
  auto it = map.Begin();
  EXPECT_EQ(it->key, 99);
  EXPECT_EQ((++it)->key, 10);
  EXPECT_EQ((++it)->key, 5);
  EXPECT_EQ(++it, map.End());
  // Before a node with a left subtree: right child of its predecessor.
  auto d = map.EmplaceBefore(b, 7, 4);
  auto p = d;
  EXPECT_EQ((--p)->key, 10);
  ExpectValidTree(map);
  // Predecessor of End() is the rightmost, successor of the rightmost End().
  auto e = map.End();
  EXPECT_EQ((--e)->key, 5);
  EXPECT_EQ(++e, map.End());
  // Cursor untouched by insertion.
  EXPECT_EQ(map.Cursor(), map.End());
}

TEST(RbTreeTest, EraseUpdatesHeaderLinks) {
  IntMap map;
  for (int k = 0; k < 9; ++k) map.EmplaceBefore(map.End(), k, k);
  // Leftmost, rightmost and a node with two children.
  map.Erase(map.Begin());
  EXPECT_EQ(map.Begin()->key, 1);
  auto last = map.End();
  --last;
  EXPECT_EQ(map.Erase(last), map.End());
  EXPECT_EQ((--map.End())->key, 7);
  auto root = IntMap::Iterator(map.Header().parent);
  ASSERT_NE(root->left, nullptr);
  ASSERT_NE(root->right, nullptr);
  const int root_key = root->key;
  auto next = map.Erase(root);
  EXPECT_EQ(next->key, root_key + 1);
  ExpectValidTree(map);
  std::map<int, int> expected;
  for (int k = 1; k < 8; ++k) {
    if (k != root_key) expected[k] = k;
  }
  EXPECT_EQ(Contents(map), expected);
  // The last node: header back to empty.
  while (map.Size() > 1) map.Erase(map.Begin());
  EXPECT_EQ(map.Erase(map.Begin()), map.End());
  ExpectValidTree(map);
}

TEST(RbTreeTest, LowerBoundFromCursor) {
  IntMap map;
  EXPECT_EQ(map.LowerBoundFromCursor(3), map.End());  // cursor at End()
  for (int k = 0; k < 200; k += 2) map.EmplaceBefore(map.End(), k, k);
  map.ResetCursor();
  // Key equal to the cursor's.
  EXPECT_EQ(map.LowerBoundFromCursor(0)->key, 0);
  // Increasing probes, forward only; each result becomes the cursor.
  for (int k = 1; k < 199; k += 7) {
    auto it = map.LowerBoundFromCursor(k);
    ASSERT_NE(it, map.End());
    EXPECT_EQ(it->key, (k + 1) / 2 * 2) << k;
    EXPECT_EQ(map.Cursor(), it);
  }
  // Never backwards: a smaller key returns the cursor.
  const auto cursor = map.Cursor();
  EXPECT_EQ(map.LowerBoundFromCursor(5), cursor);
  // Above every key: End(), and the cursor stays there.
  EXPECT_EQ(map.LowerBoundFromCursor(1000), map.End());
  EXPECT_EQ(map.LowerBoundFromCursor(0), map.End());
  // Every start node and every probe against a brute-force lower bound.
  for (auto start = map.Begin(); start != map.End(); ++start) {
    for (int k = start->key; k <= 200; k += 3) {
      map.SetCursor(start);
      auto got = map.LowerBoundFromCursor(k);
      if (k > 198) {
        EXPECT_EQ(got, map.End());
      } else {
        ASSERT_NE(got, map.End());
        EXPECT_EQ(got->key, (k + 1) / 2 * 2);
      }
    }
  }
}

TEST(RbTreeTest, ValueBeforeAndInstances) {
  BooleanMap<int, CountPair> pairs;
  auto a = pairs.EmplaceBefore(pairs.End(), 1, CountPair{2, 3});
  auto b = pairs.EmplaceBefore(pairs.End(), 4, CountPair{0, 0});
  EXPECT_EQ(pairs.ValueBefore(a), CountPair{});
  EXPECT_EQ(pairs.ValueBefore(b), (CountPair{2, 3}));
  BooleanMap<long, int> wide;
  wide.EmplaceBefore(wide.End(), 1L << 40, 1);
  wide.ResetCursor();
  EXPECT_EQ(wide.LowerBoundFromCursor(5)->key, 1L << 40);
  EXPECT_EQ(wide.ValueBefore(wide.Begin()), 0);
}

}  // namespace
}  // namespace zoru2
