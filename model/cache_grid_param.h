#ifndef ZORU_MODEL_CACHE_GRID_PARAM_H_
#define ZORU_MODEL_CACHE_GRID_PARAM_H_

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "model/box.h"

namespace zoru2 {

// The tile grid over the union box of the tiled layouts (database units).
// Tile (r, c) has the index r * columns + c and the window from
// (origin_x + c * step_x, origin_y + r * step_y), width x height large: the
// pitch cell widened by twice the halo to the right and top, so neighbours
// share a band of twice the halo. Stored byte for byte by the tile cache.
struct CacheGridParam {
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  uint32_t step_x = 0;
  uint32_t step_y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;

  using Span = std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>>;

  // ((row_begin, column_begin), (row_end, column_end)): the half-open ranges
  // of the rows and columns whose windows strictly overlap the box (touching
  // edges excluded), limited to the grid. Exact (64-bit integer arithmetic);
  // an axis with step 0 gives an empty range.
  Span GetRelatedSpan(const Box<int>& box) const;

  uint64_t TileCount() const { return uint64_t{rows} * columns; }
  // The window of tile (row, column). The splitter only builds grids whose
  // windows all fit the 32-bit range.
  Box<int> Window(uint32_t row, uint32_t column) const;
  // "_r<row>c<column>", decimal, unpadded.
  static std::string TileName(uint32_t row, uint32_t column);
};

static_assert(sizeof(CacheGridParam) == 32 && std::is_standard_layout_v<CacheGridParam>);

// The strict overlap test of tiling: positive width and height in common.
// Unlike Box::Meets, touching edges do not count, while a zero-width box
// inside the window does.
inline bool StrictlyMeets(const Box<int>& window, const Box<int>& b) {
  return window.low.x < b.high.x && b.low.x < window.high.x && window.low.y < b.high.y &&
         b.low.y < window.high.y;
}

}  // namespace zoru2

#endif  // ZORU_MODEL_CACHE_GRID_PARAM_H_
