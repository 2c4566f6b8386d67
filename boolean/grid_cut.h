#ifndef ZORU_BOOLEAN_GRID_CUT_H_
#define ZORU_BOOLEAN_GRID_CUT_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "model/ring_types.h"

namespace zoru2 {

// A grid of square blocks: block (row, column) covers x from
// x0 + column x side to that plus side, y likewise; rows counted from the
// bottom. Coordinates in database units.
struct GridLines {
  int64_t x0 = 0;
  int64_t y0 = 0;
  uint64_t side = 1;
  uint64_t rows = 1;
  uint64_t columns = 1;
};

// Cuts one closed ring along the grid lines in one walk per direction (first
// the rows, then each row's piece along the columns) and hands every block
// the ring meets its piece: emit(row, column, piece). A piece is the ring
// with every stretch outside the block replaced by straight runs along the
// block's border, so it winds around every point of the block exactly as
// the ring does; it may double back along the border and is not cleaned.
// Work and memory are linear in the ring's points plus its crossings of grid
// lines, whatever the number of blocks.
//
// Where an edge crosses a grid line between integer points, the crossing is
// rounded to the nearest integer (halves upward), computed from the edge's
// exact line, so both blocks beside the line get the same point whichever
// way the edge runs. Manhattan and 45-degree edges always cross exactly.
// Points outside the grid count to its outer blocks.
void CutRingAlongGrid(const IntRing& ring, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit);

// The two walks of CutRingAlongGrid apart, so that the rows of one ring can
// be cut on several threads: the ring's piece in every row it meets, rows
// ascending (pieces of fewer than 3 points left out); then one row's piece
// cut along the columns. With a runner and ranges > 1, a ring or row piece
// of many points (tens of thousands) is walked in that many ranges of its
// edges as tasks of the runner, the pieces the same point for point (the
// emit calls stay on the calling thread, in column order); the runner must
// not be a pool the caller is itself a task of.
std::vector<std::pair<uint64_t, IntRing>> CutRingIntoRows(
    const IntRing& ring, const GridLines& grid,
    const std::function<void(std::vector<std::function<void()>>&)>* run = nullptr,
    size_t ranges = 1);
void CutRowIntoBlocks(uint64_t row, const IntRing& piece, const GridLines& grid,
                      const std::function<void(uint64_t, uint64_t, IntRing&)>& emit,
                      const std::function<void(std::vector<std::function<void()>>&)>* run = nullptr,
                      size_t ranges = 1);

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_GRID_CUT_H_
