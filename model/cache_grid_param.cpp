// The tile grid: windows, names and the span of windows a box overlaps.

#include "model/cache_grid_param.h"

#include <algorithm>

namespace zoru2 {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

uint32_t Clamp(int64_t v, uint32_t limit) {
  if (v < 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(v, limit));
}

// Window k covers [origin + k*step, origin + k*step + size]. It strictly
// overlaps [low, high] exactly when floor((low - origin - size) / step) < k
// and k < ceil((high - origin) / step).
std::pair<uint32_t, uint32_t> AxisSpan(int64_t low, int64_t high, int64_t origin, uint32_t step,
                                       uint32_t size, uint32_t count) {
  if (step == 0) return {0, 0};
  const uint32_t begin = Clamp(FloorDiv(low - origin - size, step) + 1, count);
  const uint32_t end = Clamp(CeilDiv(high - origin, step), count);
  return {begin, end};
}

}  // namespace

CacheGridParam::Span CacheGridParam::GetRelatedSpan(const Box<int>& box) const {
  const auto rows_span = AxisSpan(box.low.y, box.high.y, origin_y, step_y, height, rows);
  const auto columns_span = AxisSpan(box.low.x, box.high.x, origin_x, step_x, width, columns);
  return {{rows_span.first, columns_span.first}, {rows_span.second, columns_span.second}};
}

Box<int> CacheGridParam::Window(uint32_t row, uint32_t column) const {
  const int64_t x0 = int64_t{origin_x} + int64_t{column} * step_x;
  const int64_t y0 = int64_t{origin_y} + int64_t{row} * step_y;
  return Box<int>(Point<int>(static_cast<int>(x0), static_cast<int>(y0)),
                  Point<int>(static_cast<int>(x0 + width), static_cast<int>(y0 + height)));
}

std::string CacheGridParam::TileName(uint32_t row, uint32_t column) {
  return "_r" + std::to_string(row) + "c" + std::to_string(column);
}

}  // namespace zoru2
