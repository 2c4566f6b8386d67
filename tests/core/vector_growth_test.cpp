// Growth of the large stores readers fill: room for a run of appends at
// once, large steps past 1 MiB, and never less room than the run needs.

#include "core/vector_growth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zoru2 {
namespace {

TEST(VectorGrowth, RunOfAppendsFindsRoom) {
  struct Case {
    size_t size;     // elements held (capacity equal)
    size_t extra;    // appends to come
    size_t minimum;  // capacity wanted at least
  };
  // 8-byte elements: 131072 of them fill 1 MiB.
  const Case cases[] = {
      {0, 1, 1},                   // empty
      {0, 5000, 5000},             // a run larger than twice nothing
      {1000, 1, 2000},             // small: doubles
      {1000, 3000, 4000},          // small: the run decides
      {131072, 1, 8 * 131072},     // 1 MiB full: eightfold
      {131072, 2000000, 2131072},  // the run beyond the large step
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> v(c.size);
    v.shrink_to_fit();
    ReserveLargeStep(v, c.extra);
    EXPECT_GE(v.capacity(), c.minimum) << c.size << " + " << c.extra;
    const size_t before = v.capacity();
    for (size_t i = 0; i < c.extra; ++i) v.push_back(i);
    EXPECT_EQ(v.capacity(), before) << "the run regrew the vector";
  }
  // Room already there: nothing moves.
  std::vector<uint64_t> roomy;
  roomy.reserve(100);
  const uint64_t* data = roomy.data();
  ReserveLargeStep(roomy, 100);
  EXPECT_EQ(roomy.data(), data);
}

}  // namespace
}  // namespace zoru2
