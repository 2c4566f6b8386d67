// The tile grid: windows, names and the span of windows a box overlaps.

#include "model/cache_grid_param.h"

#include <gtest/gtest.h>

#include <random>

namespace zoru2 {
namespace {

// The grid of a 1000 x 500 extent at the origin, steps 300, halo 10.
CacheGridParam ExampleGrid() {
  // The 1000 x 500 extent at steps of 300 needs 4 columns and 2 rows. Each window is 320 = 300 + 2
  // x 10 on a side.
  CacheGridParam g;
  g.step_x = g.step_y = 300;
  g.width = g.height = 320;
  g.rows = 2;
  g.columns = 4;
  return g;
}

TEST(CacheGridParamTest, WindowsAndNames) {
  const CacheGridParam g = ExampleGrid();
  // Window(r, c) starts at (c * step_x, r * step_y) and spans width x height. Row 1, column 3
  // gives (900, 300) up to (900 + 320, 300 + 320).
  EXPECT_EQ(g.Window(1, 3), Box<int>(900, 300, 1220, 620));
  EXPECT_EQ(g.Window(0, 0), Box<int>(0, 0, 320, 320));
  EXPECT_EQ(CacheGridParam::TileName(1, 3), "_r1c3");
  EXPECT_EQ(CacheGridParam::TileName(12, 3), "_r12c3");
  // 2 rows x 4 columns.
  EXPECT_EQ(g.TileCount(), 8u);
}

TEST(CacheGridParamTest, RelatedSpans) {
  struct Case {
    const char* name;
    Box<int> box;
    CacheGridParam::Span expected;
  };
  // A span is {{first row, first column}, {end row, end column}}, with both ends exclusive. The
  // box x 610..650 meets column 1 (300..620) and column 2 (600..920) but not column 3 (900..1220).
  // A box that only touches an edge, such as x 320 against window 0's 0..320, does not meet that
  // window. Boxes outside the grid give empty spans, clamped at 0 or at rows/columns.
  const Case cases[] = {
      {"columns 1 and 2 of row 0", Box<int>(610, 10, 650, 50), {{0, 1}, {1, 3}}},
      {"touching the right edge of window 0 only", Box<int>(320, 10, 330, 20), {{0, 1}, {1, 2}}},
      {"touching the left edge of window 1 only", Box<int>(290, 10, 300, 20), {{0, 0}, {1, 1}}},
      {"left of and below the grid", Box<int>(-50, -50, -10, -10), {{0, 0}, {0, 0}}},
      {"beyond the grid", Box<int>(5000, 5000, 6000, 6000), {{2, 4}, {2, 4}}},
      {"everything", Box<int>(-10, -10, 2000, 2000), {{0, 0}, {2, 4}}},
  };
  const CacheGridParam g = ExampleGrid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g.GetRelatedSpan(c.box), c.expected);
  }
  // With zero rows and a zero y step, the row range must still end at 0 and cover no window.
  CacheGridParam flat = g;
  flat.step_y = 0;
  flat.rows = 0;
  EXPECT_EQ(flat.GetRelatedSpan(Box<int>(0, 0, 10, 10)).second.first, 0u);
}

// The span holds exactly the windows that strictly overlap the box.
TEST(CacheGridParamTest, SpanMatchesTheOverlapTestOnRandomBoxes) {
  CacheGridParam g;
  g.origin_x = -137;
  g.origin_y = 45;
  g.step_x = 70;
  g.step_y = 50;
  g.width = 90;
  g.height = 64;
  g.rows = 7;
  g.columns = 9;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coord(-300, 800);
  std::uniform_int_distribution<int> size(0, 200);
  for (int k = 0; k < 20000; ++k) {
    const int x = coord(rng), y = coord(rng);
    const Box<int> box(x, y, x + size(rng), y + size(rng));
    const auto span = g.GetRelatedSpan(box);
    for (uint32_t r = 0; r < g.rows; ++r) {
      for (uint32_t c = 0; c < g.columns; ++c) {
        // Membership in the half-open span, compared window by window with the overlap test.
        const bool in = span.first.first <= r && r < span.second.first && span.first.second <= c &&
                        c < span.second.second;
        ASSERT_EQ(in, StrictlyMeets(g.Window(r, c), box)) << box << " r" << r << " c" << c;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2
