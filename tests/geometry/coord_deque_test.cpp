#include "geometry/kernels/coord_deque.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace zoru2 {
namespace {

std::vector<int32_t> Values(const CoordDeque& d) { return {d.begin(), d.end()}; }
std::vector<int32_t> Values(const std::deque<int32_t>& d) { return {d.begin(), d.end()}; }

// Random pushes at both ends and joins of whole lists (in both size orders,
// so both the copy-after and the copy-in-front paths run, from inline and
// heap storage) against std::deque.
TEST(CoordDequeTest, MatchesDequeUnderRandomPushesAndJoins) {
  std::mt19937 rng(17);
  constexpr int kLists = 24;
  std::vector<std::unique_ptr<CoordDeque>> lists;
  std::vector<std::deque<int32_t>> oracle(kLists);
  for (int i = 0; i < kLists; ++i) lists.push_back(std::make_unique<CoordDeque>());
  int32_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    const int i = static_cast<int>(rng() % kLists);
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      lists[i]->push_back(next);
      oracle[i].push_back(next++);
    } else if (op < 8) {
      lists[i]->push_front(next);
      oracle[i].push_front(next++);
    } else if (op == 8) {
      const int j = static_cast<int>(rng() % kLists);
      lists[i]->AppendAll(*lists[j]);
      if (i != j) {
        oracle[i].insert(oracle[i].end(), oracle[j].begin(), oracle[j].end());
        oracle[j].clear();
      }
    } else if (rng() % 50 == 0) {
      lists[i]->clear();
      oracle[i].clear();
    }
    ASSERT_EQ(lists[i]->size(), oracle[i].size()) << "step " << step;
    if (!oracle[i].empty()) {
      ASSERT_EQ(lists[i]->front(), oracle[i].front()) << "step " << step;
      ASSERT_EQ(lists[i]->back(), oracle[i].back()) << "step " << step;
    }
  }
  for (int i = 0; i < kLists; ++i) EXPECT_EQ(Values(*lists[i]), Values(oracle[i])) << "list " << i;
}

TEST(CoordDequeTest, AppendingAListToItselfKeepsIt) {
  CoordDeque d;
  d.assign({1, 2, 3});
  d.AppendAll(d);
  EXPECT_EQ(Values(d), (std::vector<int32_t>{1, 2, 3}));
  for (int32_t v = 4; v < 40; ++v) d.push_back(v);
  d.AppendAll(d);
  EXPECT_EQ(d.size(), 39u);
  EXPECT_EQ(d.back(), 39);
}

// A long run grown at the front only, then joined behind a short one: the
// short list takes over the long buffer, so the values must land in front
// of it in order.
TEST(CoordDequeTest, ShortListTakesOverLongerBuffer) {
  CoordDeque small;
  small.assign({-2, -1});
  CoordDeque big;
  for (int32_t v = 999; v >= 0; --v) big.push_front(v);
  small.AppendAll(big);
  EXPECT_TRUE(big.empty());
  std::vector<int32_t> want{-2, -1};
  for (int32_t v = 0; v < 1000; ++v) want.push_back(v);
  EXPECT_EQ(Values(small), want);
  big.push_back(5);  // the emptied list is usable again
  EXPECT_EQ(Values(big), (std::vector<int32_t>{5}));
}

}  // namespace
}  // namespace zoru2
